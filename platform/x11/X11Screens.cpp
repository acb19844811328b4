/*
 * Reports the screens as frames and work areas, and signals when their layout or the current
 * desktop changes. Layout changes come from Qt's own signals, which need a QGuiApplication;
 * desktop switches come from property events on an X connection of its own, read through a socket
 * notifier. Without that connection the screen list and its signals still work.
 */
#include "platform/x11/X11Screens.h"

#include "platform/x11/XConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <cstdlib>

namespace {

Rect toRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

} // namespace

X11Screens::X11Screens(const char* display, QObject* parent) : Screens(parent), x_(XConnection::open(display))
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* s : QGuiApplication::screens())
            watch(s);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            watch(s);
            emit screensChanged();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, &Screens::screensChanged);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, &Screens::screensChanged);
    }
    if (!x_)
        return;
    // Event masks are per client: selecting on the root takes nothing from anyone else.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->get(), x_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_->get());
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(x_->get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11Screens::readEvents);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &X11Screens::stopWatching);
}

// x_ is destroyed only after this body, so the notifier is off before its connection goes.
X11Screens::~X11Screens() { stopWatching(); }

bool X11Screens::watchesDesktops() const { return notifier_ != nullptr; }

void X11Screens::watch(QScreen* screen)
{
    // UniqueConnection keeps a second call for the same screen from doubling its signals.
    connect(screen, &QScreen::geometryChanged, this, &Screens::screensChanged, Qt::UniqueConnection);
    connect(screen, &QScreen::availableGeometryChanged, this, &Screens::screensChanged, Qt::UniqueConnection);
}

void X11Screens::stopWatching()
{
    // Also called from the notifier's own signal, so it is not deleted at once.
    if (!notifier_)
        return;
    // Switched off right away: until the deferred deletion runs, a closed socket stays readable
    // and would keep firing.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
}

void X11Screens::readEvents()
{
    // Several switches read in one batch give a single desktopChanged.
    bool switched = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(x_->get())) {
        // The top bit marks events another client sent with SendEvent; masking it off lets both
        // kinds match.
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            switched = switched || p->atom == x_->atom(XConnection::NetCurrentDesktop);
        }
        std::free(e);
    }
    // Polling returns null both for an empty queue and for a broken connection, so the error is
    // asked for separately.
    if (x_->hasError())
        stopWatching(); // the server went away; nothing more will come
    if (switched)
        emit desktopChanged();
}

std::vector<ScreenFrames> X11Screens::screens() const
{
    std::vector<ScreenFrames> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return out;
    const ScreenSpace s = space();
    auto add = [&](const QScreen* q) { out.push_back({s.toScreen(toRect(q->geometry())), s.toScreen(toRect(q->availableGeometry()))}); };
    // The primary screen goes first, whatever Qt's order: screens A and B with B primary give B,
    // A.
    add(primary);
    for (const QScreen* q : QGuiApplication::screens()) {
        if (q != primary)
            add(q);
    }
    return out;
}

ScreenSpace X11Screens::space() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return ScreenSpace::current();
}
