/*
 * Inspects the active window, pushes it sideways, asks the accessibility bus which kind of object
 * has the focus in it, and types into whatever has the focus. Window queries go through x_, typing
 * through a libxdo handle opened on first need, and accessibility calls through at_, which is
 * joined once trust is given. Two things last between calls: the push in progress and the focused
 * object found last. When input state cannot be read, inputHeld() and keyboardGrabbed() answer
 * true, the cautious side.
 */
#include "platform/x11/X11Mischief.h"

#include "platform/x11/GlibError.h"
#include "platform/Platform.h"
#include "platform/x11/AtSpiTrustWatch.h"
#include "platform/x11/XConnection.h"

#include <QTimer>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/x11/LazyXdo.h" // last: Xlib's macros

namespace {

// Indexes into atoms_. The order has to match the names array in the constructor.
enum { NetActiveWindow, NetWmState, NetWmStateFullscreen, NetMoveResizeWindow, WmClass, NetWmPid, AtomCount };

// Every AT-SPI message waits at most this long, and one role check at most
// the total: an application that hangs must not freeze the cat.
constexpr int kMessageMs = 150;
constexpr qint64 kCheckMs = 400;
constexpr int kMaxNodes = 300;
// Pushes in a row (frames) the frame may lag before the move counts as refused.
constexpr int kMaxUnmoved = 20;

// Owns one malloc'ed XCB reply and frees it at the end of the scope. A null reply is allowed, so
// test it before using ->.
template <class T> struct Reply {
    T* p;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

using GlibError::ok;

bool hasState(const LazyApis::AtSpi* at, AtspiAccessible* a, AtspiStateType s)
{
    // The state set is a reference of our own and is released here. No set at all counts as not
    // having the state.
    AtspiStateSet* set = at->atspi_accessible_get_state_set(a);
    const bool has = set && at->atspi_state_set_contains(set, s);
    if (set)
        at->g_object_unref(set);
    return has;
}

} // namespace

X11Mischief::X11Mischief()
{
    x_ = XConnection::open();
    if (x_) {
        const char* names[AtomCount] = {"_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
            "_NET_MOVERESIZE_WINDOW", "WM_CLASS", "_NET_WM_PID"};
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(x_->get(), 0, uint16_t(strlen(names[i])), names[i]);
        for (int i = 0; i < AtomCount; ++i) {
            if (Reply<xcb_intern_atom_reply_t> r {xcb_intern_atom_reply(x_->get(), cookies[i], nullptr)})
                atoms_[i] = r->atom;
        }
    }
    // focusedRole() measures its deadline on this clock, so it must be running before the first
    // check.
    clock_.start();
    // The focus check runs only when trusted: join then (see AtSpiTrustWatch).
    AtSpiTrustWatch::shared().whenTrusted(&context_, [this] { joinAtSpi(); });
}

void X11Mischief::joinAtSpi()
{
    // Both the trust notice and the timer in focusedRole() may call this; once joined, a further
    // call changes nothing.
    if (!at_)
        at_ = LazyApis::joinedAtSpi();
}

X11Mischief::~X11Mischief()
{
    // Releasing the cached object goes through at_, and the handle below through LazyApis::xdo();
    // each is non-null if there is something to release.
    dropFocused();
    if (xdo_)
        LazyApis::xdo()->xdo_free(xdo_);
}

xdo_t* X11Mischief::xdoHandle()
{
    // libxdo opens its own display connection: only once typing is near.
    if (!xdoAsked_) {
        // Set before the attempt, so a failed one is not repeated on each call.
        xdoAsked_ = true;
        if (const LazyApis::Xdo* x = LazyApis::xdo())
            xdo_ = x->xdo_new(nullptr);
    }
    return xdo_;
}

std::int32_t X11Mischief::pidOf(std::uint32_t window)
{
    Reply<xcb_get_property_reply_t> r {xcb_get_property_reply(x_->get(),
        xcb_get_property(x_->get(), 0, window, atoms_[NetWmPid], XCB_ATOM_CARDINAL, 0, 1), nullptr)};
    // The length is in bytes, so 4 means one whole 32-bit value. Otherwise the result is 0, which
    // cannot equal our own process id and which focusedRole() turns down.
    if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 4)
        return *static_cast<std::int32_t*>(xcb_get_property_value(r.p));
    return 0;
}

std::uint32_t X11Mischief::frameOf(std::uint32_t client)
{
    // The window manager's frame is the root's child that holds the client.
    std::uint32_t w = client;
    // Climbs until the parent is the root. A client inside a decoration inside a frame takes three
    // queries and yields the frame; a client without a frame yields itself. After 16 levels
    // without reaching the root the result is 0, meaning none.
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> t {xcb_query_tree_reply(x_->get(), xcb_query_tree(x_->get(), w), nullptr)};
        if (!t)
            return 0;
        if (t->parent == t->root || t->parent == XCB_NONE)
            return w;
        w = t->parent;
    }
    return 0;
}

std::optional<Rect> X11Mischief::pixelFrame(std::uint32_t frame)
{
    Reply<xcb_get_geometry_reply_t> g {xcb_get_geometry_reply(x_->get(), xcb_get_geometry(x_->get(), frame), nullptr)};
    if (!g)
        return std::nullopt;
    // X reports the size without the border, which lies on both sides: width 800 with a border of
    // 2 gives 804.
    const double b = 2.0 * g->border_width;
    return Rect {double(g->x), double(g->y), g->width + b, g->height + b};
}

std::optional<ActiveWindow> X11Mischief::activeWindow()
{
    if (!x_ || x_->hasError() || !atoms_[NetActiveWindow])
        return std::nullopt;
    xcb_connection_t* c = x_->get();
    std::uint32_t id = 0;
    {
        Reply<xcb_get_property_reply_t> r {xcb_get_property_reply(c,
            xcb_get_property(c, 0, x_->root(), atoms_[NetActiveWindow], XCB_ATOM_WINDOW, 0, 1), nullptr)};
        if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 4)
            id = *static_cast<std::uint32_t*>(xcb_get_property_value(r.p));
    }
    // Our own windows are turned down both by id and by process id, so the cat does not act on
    // itself.
    if (id == 0 || Platform::ownWindows().count(id) || pidOf(id) == ::getpid())
        return std::nullopt;

    ActiveWindow out;
    out.id = id;
    // Both requests go out before either reply is awaited. The lengths count 32-bit units: up to
    // 64 atoms here and 1024 bytes of class text below.
    auto stateCookie = xcb_get_property(c, 0, id, atoms_[NetWmState], XCB_ATOM_ATOM, 0, 64);
    auto classCookie = xcb_get_property(c, 0, id, atoms_[WmClass], XCB_ATOM_STRING, 0, 256);
    if (Reply<xcb_get_property_reply_t> r {xcb_get_property_reply(c, stateCookie, nullptr)}) {
        if (r->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.p));
            const int n = xcb_get_property_value_length(r.p) / 4;
            for (int i = 0; i < n; ++i)
                out.fullScreen = out.fullScreen || atoms[i] == atoms_[NetWmStateFullscreen];
        }
    }
    if (Reply<xcb_get_property_reply_t> r {xcb_get_property_reply(c, classCookie, nullptr)}) {
        if (r->format == 8) {
            // Two NUL-terminated strings: instance, then class.
            const QByteArray v(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
            // "term\0Term\0" splits into "term", "Term" and an empty part, and part 1 is the
            // class. A value without any NUL has one part and leaves wmClass unset.
            const QList<QByteArray> parts = v.split('\0');
            if (parts.size() >= 2)
                out.wmClass = QString::fromLocal8Bit(parts[1]);
        }
    }
    const std::uint32_t frame = frameOf(id);
    const std::optional<Rect> px = frame ? pixelFrame(frame) : std::nullopt;
    if (!px)
        return std::nullopt;
    // X geometry is in native pixels; callers get the converted frame, and pushWindow() converts
    // back the same way.
    out.frame = PixelSpace::current().fromNative(*px);
    return out;
}

bool X11Mischief::pushWindow(std::uint32_t id, double dx)
{
    if (!x_ || x_->hasError() || !atoms_[NetMoveResizeWindow])
        return false;
    // A different window starts a new push: its frame and starting position are read once and kept
    // for the calls that follow.
    if (push_.id != id) {
        push_ = Push {};
        push_.frame = frameOf(id);
        const std::optional<Rect> px = push_.frame ? pixelFrame(push_.frame) : std::nullopt;
        // The id is not stored yet, so the next call for this window starts over.
        if (!px)
            return false;
        const Rect r = PixelSpace::current().fromNative(*px);
        push_.id = id;
        push_.x = r.x;
        push_.y = r.y;
        push_.seenX = int(px->x);
    }
    // The move is asynchronous: the frame read back now shows the earlier
    // pushes. One that stays put while we keep pushing was refused.
    const std::optional<Rect> now = pixelFrame(push_.frame);
    if (!now) {
        push_ = Push {};
        return false;
    }
    // Compared in whole native pixels. Any change clears the count; with the count starting at 0,
    // twenty pushes in a row without one are let through and the next returns false.
    if (int(now->x) != push_.seenX) {
        push_.seenX = int(now->x);
        push_.unmoved = 0;
    } else if (++push_.unmoved > kMaxUnmoved) {
        push_ = Push {};
        return false;
    }
    // Adds to the kept position, not the one read back, so lag does not undo pushes and fractions
    // build up: at scale 1, from 100 with dx 0.4, the targets are 100.4, 100.8 and 101.2, sent as
    // 100, 101 and 101.
    push_.x += dx;
    const Rect to = PixelSpace::current().toNative(Rect {push_.x, push_.y, 1, 1});
    xcb_client_message_event_t ev {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = id;
    ev.type = atoms_[NetMoveResizeWindow];
    // North-west gravity (the frame's top-left), x and y given, from a pager.
    ev.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
    // The signed cast comes first so that a position left of the screen survives: -5 is sent as
    // 0xFFFFFFFB. Width and height are not flagged, so their slots stay 0.
    ev.data.data32[1] = std::uint32_t(std::int32_t(std::lround(to.x)));
    ev.data.data32[2] = std::uint32_t(std::int32_t(std::lround(to.y)));
    // Sent to the root with the substructure masks, which is how the request reaches the window
    // manager; ev.window names the window meant.
    xcb_send_event(x_->get(), 0, x_->root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
    xcb_flush(x_->get());
    return true;
}

void X11Mischief::dropFocused()
{
    // focused_ is only set after at_ was found non-null, so at_ can be used here without a test.
    if (focused_)
        at_->g_object_unref(focused_);
    focused_ = nullptr;
    focusedPid_ = 0;
}

std::optional<QString> X11Mischief::focusedRole(std::uint32_t window)
{
    if (!x_)
        return std::nullopt;
    if (!at_) {
        // Trust came without notice: join from the event loop, and until then
        // give no answer, which means "not safe".
        QTimer::singleShot(0, &context_, [this] { joinAtSpi(); });
        return std::nullopt;
    }
    const LazyApis::AtSpi* at = at_;
    const std::int32_t pid = pidOf(window);
    if (pid <= 0)
        return std::nullopt;
    const qint64 deadline = clock_.elapsed() + kCheckMs;
    // Run before bus calls: false once the time is up, else it cuts the message timeout to what is
    // left. After 310 of the 400 ms, 90 remain, so the next message may wait 90 ms and not 150.
    auto spend = [&] {
        const qint64 left = deadline - clock_.elapsed();
        if (left <= 0)
            return false;
        at->atspi_set_timeout(int(std::min<qint64>(left, kMessageMs)), int(std::min<qint64>(left, kMessageMs)));
        return true;
    };
    auto roleOf = [&](AtspiAccessible* a) -> std::optional<QString> {
        GError* err = nullptr;
        if (!spend())
            return std::nullopt;
        const AtspiRole role = at->atspi_accessible_get_role(a, &err);
        if (!ok(err))
            return std::nullopt;
        gchar* name = at->atspi_role_get_name(role);
        const QString out = name ? QString::fromUtf8(name) : QString();
        g_free(name);
        if (out.isEmpty())
            return std::nullopt;
        return out;
    };

    // The object found last time, when it still has the focus in that application.
    if (focused_ && focusedPid_ == pid && spend() && hasState(at_, focused_, ATSPI_STATE_FOCUSED))
        return roleOf(focused_);
    // Reached when there was no cached object, the process differs, the focus has moved on or the
    // time ran out. The search below then starts from the top.
    dropFocused();

    if (!spend())
        return std::nullopt;
    AtspiAccessible* desktop = at->atspi_get_desktop(0);
    if (!desktop)
        return std::nullopt;
    GError* err = nullptr;
    AtspiAccessible* app = nullptr;
    const int apps = at->atspi_accessible_get_child_count(desktop, &err);
    for (int i = 0; ok(err) && i < apps && i < 512 && !app && spend(); ++i) {
        // Each child comes with a reference of our own: the matching application keeps it in app,
        // the others are released at once.
        AtspiAccessible* a = at->atspi_accessible_get_child_at_index(desktop, i, &err);
        if (!ok(err) || !a)
            continue;
        if (spend() && std::int32_t(at->atspi_accessible_get_process_id(a, &err)) == pid && ok(err))
            app = a;
        else
            at->g_object_unref(a);
    }
    at->g_object_unref(desktop);
    if (!app)
        return std::nullopt;

    // Breadth first, within a bounded count, for the object holding the focus.
    std::vector<AtspiAccessible*> queue {app};
    AtspiAccessible* found = nullptr;
    for (std::size_t i = 0; i < queue.size() && i < std::size_t(kMaxNodes) && !found; ++i) {
        AtspiAccessible* node = queue[i];
        if (!spend())
            break;
        // Entry 0 is the application object itself and is not accepted as the focused one.
        if (i > 0 && hasState(at_, node, ATSPI_STATE_FOCUSED)) {
            found = node;
            break;
        }
        if (!spend())
            break;
        const int n = at->atspi_accessible_get_child_count(node, &err);
        if (!ok(err))
            continue;
        // At most 64 children of a node are queued, so one huge list cannot use up the whole
        // search.
        for (int k = 0; k < n && k < 64 && spend(); ++k) {
            AtspiAccessible* child = at->atspi_accessible_get_child_at_index(node, k, &err);
            if (ok(err) && child)
                queue.push_back(child);
        }
    }
    // The loop below gives up the queue's references; this extra one keeps the found object alive
    // for focused_ until dropFocused().
    if (found)
        (at->g_object_ref)(found);
    for (AtspiAccessible* a : queue)
        at->g_object_unref(a);
    if (!found)
        return std::nullopt;
    // Cached before its role is asked: if roleOf() fails for lack of time, the next call can begin
    // at this object instead of searching again.
    focused_ = found;
    focusedPid_ = pid;
    return roleOf(found);
}

// True also means "cannot tell": without a connection, a libxdo handle or a reply, input counts as
// held.
bool X11Mischief::inputHeld()
{
    if (!x_ || x_->hasError() || !xdoHandle())
        return true;
    Reply<xcb_query_pointer_reply_t> p {
        xcb_query_pointer_reply(x_->get(), xcb_query_pointer(x_->get(), x_->root()), nullptr)};
    if (!p)
        return true;
    // Caps Lock and Num Lock are latched states, not held keys.
    const std::uint16_t held = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4
        | XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    if (p->mask & held)
        return true;
    // Any key the keymap counts as a modifier that is down now.
    charcodemap_t* keys = nullptr;
    int n = 0;
    if (LazyApis::xdo()->xdo_get_active_modifiers(xdo_, &keys, &n) != XDO_SUCCESS) {
        // keys starts as null, so freeing it is fine even if the failed call allocated nothing.
        free(keys);
        return true;
    }
    free(keys);
    return n > 0;
}

bool X11Mischief::keyboardGrabbed()
{
    if (!x_ || x_->hasError())
        return true;
    // The only way X tells whether someone else holds the keyboard is to try.
    Reply<xcb_grab_keyboard_reply_t> g {xcb_grab_keyboard_reply(x_->get(),
        xcb_grab_keyboard(x_->get(), 0, x_->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr)};
    if (!g)
        return true;
    if (g->status != XCB_GRAB_STATUS_SUCCESS)
        return true;
    // Released and flushed at once; while we held the grab, keystrokes would come to us and not to
    // the window being used.
    xcb_ungrab_keyboard(x_->get(), XCB_CURRENT_TIME);
    xcb_flush(x_->get());
    return false;
}

bool X11Mischief::typeCharacter(const QString& character)
{
    if (character.isEmpty() || !xdoHandle())
        return false;
    const QByteArray utf8 = character.toUtf8();
    // CURRENTWINDOW sends the keys to whatever has the focus at that moment, so checks of the
    // target belong directly before this call. The delay is in microseconds: 8000 is 8 ms.
    return LazyApis::xdo()->xdo_enter_text_window(xdo_, CURRENTWINDOW, utf8.constData(), 8000) == XDO_SUCCESS;
}
