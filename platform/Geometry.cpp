/*
 * Takes snapshots of Qt's screens for the coordinate conversions; they don't follow later layout
 * changes, so a kept copy goes stale.
 */
#include "platform/Geometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

ScreenSpace ScreenSpace::current()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    const QRect g = primary->geometry();
    return {Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}};
}

PixelSpace PixelSpace::current()
{
    PixelSpace out;
    // With no GUI application the count stays 0, and conversions then use factor 1.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return out;
    auto add = [&](const QScreen* s) {
        // Screens beyond the array's eight are dropped; places on them take the first screen's
        // factor.
        if (!s || out.count >= int(out.screens.size()))
            return;
        const QRect g = s->geometry();
        const double f = s->devicePixelRatio();
        out.screens[size_t(out.count++)] = {Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                                            f > 0 ? f : 1};
    };
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Goes first because screenAt() falls back to screens[0].
    add(primary);
    const QList<QScreen*> all = QGuiApplication::screens(); // shared, not copied
    for (const QScreen* s : all)
        if (s != primary)
            add(s);
    return out;
}
