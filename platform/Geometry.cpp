#include "platform/Geometry.h"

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
