/*
 * Describes the windows of the stacking list and reports changes to them, over an xcb connection
 * that is replaced after an error. Requests for all windows are sent before the first of their
 * replies is read, so a scan costs a few round trips, not a few per window. A full scan keeps the
 * decoration sizes for the short queries of describe. After startFollowing, scans also choose
 * which windows send events; drain gathers those in changes_, onChanges announces them and
 * takeChanges hands them over.
 */
#include "platform/x11/X11WindowServer.h"

#include "platform/x11/XConnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/screensaver.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

// Frees an xcb reply when it goes out of scope.
template <class T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    // The caller owns an xcb reply and must free it; free accepts the null of a failed request.
    // Copying is off because two owners would free the same reply twice.
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

using PropertyReply = Reply<xcb_get_property_reply_t>;

// The 32-bit items of a property reply.
struct Longs {
    // Points into the reply or vector it was read from, so it must not outlive that.
    const std::uint32_t* data = nullptr;
    int count = 0;
};

Longs longs(const PropertyReply& r)
{
    // A failed request, an unset property or items of another width read as an empty list. A
    // property of another type than the one asked for arrives with no value, so it ends up empty
    // too.
    if (!r || r->format != 32 || r->type == XCB_NONE)
        return {};
    // The length is in bytes: 16 bytes are 4 items.
    return {static_cast<const std::uint32_t*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p) / 4};
}

std::optional<std::uint32_t> cardinal(const PropertyReply& r)
{
    const Longs l = longs(r);
    if (l.count < 1)
        return std::nullopt;
    return l.data[0];
}

WindowDescription::Extents extents(const PropertyReply& r, double scale)
{
    const Longs l = longs(r);
    // Fewer than four values count as no extents at all, not as partly filled ones. At scale 2 the
    // values 2, 2, 56, 2 become 1, 1, 28, 1.
    if (l.count < 4)
        return {};
    return {l.data[0] / scale, l.data[1] / scale, l.data[2] / scale, l.data[3] / scale};
}

xcb_get_property_cookie_t property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs)
{
    // Only queues the request; the reply is read later through the cookie. The last argument
    // limits the reply in 32-bit units, and a longer value is cut, with the rest counted in
    // bytes_after.
    return xcb_get_property(c, 0, w, name, type, 0, longs);
}

// The topmost part of the stacking list. Only the first kMaxWindows entries were
// asked for; a longer list (real or forged) costs one more request for its top.
Longs topOfList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t name, const PropertyReply& head,
                std::vector<std::uint32_t>& tail)
{
    const Longs l = longs(head);
    // With nothing left over, the head is the whole list. A property of the wrong type has bytes
    // left over but no items, and must not lead to a second request.
    if (!head || head->bytes_after == 0 || l.count <= 0)
        return l;
    // If kMaxWindows were 100 and the list had 130 windows, the head would hold 100 and leave 120
    // bytes: the total is 130, the offset 30, and items 30 to 129 are read.
    const std::uint32_t total = std::uint32_t(l.count) + head->bytes_after / 4;
    const std::uint32_t offset = total - std::uint32_t(WindowListFilter::kMaxWindows);
    const PropertyReply top(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, name, XCB_ATOM_WINDOW, offset, WindowListFilter::kMaxWindows), nullptr));
    const Longs t = longs(top);
    // Copied because top is freed on return; the result points into tail and holds until the
    // caller changes that.
    tail.assign(t.data, t.data + std::max(t.count, 0));
    return {tail.data(), int(tail.size())};
}

} // namespace

// One window's cookies between the two passes of fetch. Geometry and origin are set in every call,
// the two frame cookies only when decoration is null, the others only in a full scan. The entries
// are reused between calls, so a cookie this call did not set may be an old one and must not be
// read.
struct X11WindowServer::Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, state, desktop, type, opacity, frame, gtkFrame;
    const Decoration* decoration; // known from the last scan: not asked again
};

X11WindowServer::X11WindowServer(const char* display, double scale)
    : x_(XConnection::open(display)), scale_(scale)
{
}

X11WindowServer::~X11WindowServer()
{
    // Deleted outright, while x_ still exists. The notifier is also the context of the lambda and
    // the timer that capture this, so neither can run afterwards.
    delete notifier_;
    notifier_ = nullptr;
}

bool X11WindowServer::isConnected() const { return x_ && !x_->hasError(); }

bool X11WindowServer::ensureConnection()
{
    // A broken connection (server restart) is replaced on the next call.
    if (x_ && x_->hasError())
        x_.reset();
    if (!x_)
        x_ = XConnection::open();
    return x_ != nullptr;
}

WindowList X11WindowServer::windowList()
{
    WindowList out;
    if (!ensureConnection())
        return out;
    xcb_connection_t* c = x_->get();
    const xcb_window_t root = x_->root();

    // Round trip 1: the stacking order (bottom to top) and the current desktop.
    const xcb_atom_t stackingAtom = x_->atom(XConnection::NetClientListStacking);
    // Both requests are queued before either reply is awaited, which is why they share one round
    // trip.
    const auto stackingCookie = property(c, root, stackingAtom, XCB_ATOM_WINDOW, WindowListFilter::kMaxWindows);
    const auto desktopCookie = property(c, root, x_->atom(XConnection::NetCurrentDesktop), XCB_ATOM_CARDINAL, 1);
    ++roundTrips_;
    const PropertyReply stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    const PropertyReply desktop(xcb_get_property_reply(c, desktopCookie, nullptr));
    out.currentDesktop = cardinal(desktop);

    if (stacking && stacking->bytes_after > 0)
        ++roundTrips_; // the list is longer than we look at: its top is asked for
    const Longs l = topOfList(c, root, stackingAtom, stacking, listTail_);
    listed_.filter(l.data, std::size_t(l.count), root, ids_);
    if (ids_.empty())
        return out;

    // Round trip 2: everything about every window.
    fetch(ids_, true, out.windows);
    // Rebuilt from this scan alone, so closed windows drop out. For a window without an entry
    // here, describe asks the server for the extents.
    decorations_.clear();
    for (const WindowDescription& d : out.windows)
        decorations_[d.id] = {d.frameExtents, d.clientSideExtents};
    follow(ids_);
    // Comes last because the replies awaited in both fetch and follow may have pulled in events.
    announceQueued();
    return out;
}

// Fills in geometry and decoration only; the other fields keep their defaults. Windows that have
// gone are left out, so match the result to ids by id, not by position.
std::vector<WindowDescription> X11WindowServer::describe(const std::vector<std::uint32_t>& ids)
{
    std::vector<WindowDescription> out;
    if (ids.empty() || !ensureConnection())
        return out;
    fetch(ids, false, out);
    announceQueued();
    return out;
}

// Makes two passes over ids: the first sends every request, the second reads the replies in the
// same order. Descriptions are appended to out in the order of ids, with the windows that did not
// answer missing.
void X11WindowServer::fetch(const std::vector<std::uint32_t>& ids, bool full, std::vector<WindowDescription>& out)
{
    xcb_connection_t* c = x_->get();
    const xcb_window_t root = x_->root();
    auto atom = [this](XConnection::Atom a) { return x_->atom(a); };

    pending_.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const xcb_window_t w = ids[i];
        Pending& p = pending_[i];
        p.geometry = xcb_get_geometry(c, w);
        // The geometry reply gives a position relative to the parent, which is the frame once a
        // window manager has reparented the window. Translating the window's own 0, 0 to the root
        // gives its place on the desktop.
        p.origin = xcb_translate_coordinates(c, w, root, 0, 0);
        p.decoration = nullptr;
        if (!full) {
            const auto known = decorations_.find(w);
            if (known != decorations_.end()) {
                // Points into decorations_, which must not change until the second pass is over.
                p.decoration = &known->second;
                continue;
            }
        }
        p.frame = property(c, w, atom(XConnection::NetFrameExtents), XCB_ATOM_CARDINAL, 4);
        p.gtkFrame = property(c, w, atom(XConnection::GtkFrameExtents), XCB_ATOM_CARDINAL, 4);
        if (!full)
            continue;
        p.attributes = xcb_get_window_attributes(c, w);
        p.pid = property(c, w, atom(XConnection::NetWmPid), XCB_ATOM_CARDINAL, 1);
        p.state = property(c, w, atom(XConnection::NetWmState), XCB_ATOM_ATOM, 64);
        p.desktop = property(c, w, atom(XConnection::NetWmDesktop), XCB_ATOM_CARDINAL, 1);
        p.type = property(c, w, atom(XConnection::NetWmWindowType), XCB_ATOM_ATOM, 64);
        p.opacity = property(c, w, atom(XConnection::NetWmWindowOpacity), XCB_ATOM_CARDINAL, 1);
    }
    xcb_flush(c);
    ++roundTrips_;

    // A positive scale_ sets one factor for everything; otherwise the current screens decide.
    const PixelSpace space = scale_ > 0 ? PixelSpace::uniform(scale_) : PixelSpace::current();
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Pending& p = pending_[i];
        // Every reply is read, even of a window that has gone, so none is left queued.
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        // For a known decoration nothing was asked, so there is no reply to wait for.
        const PropertyReply frame(p.decoration ? nullptr : xcb_get_property_reply(c, p.frame, nullptr));
        const PropertyReply gtkFrame(p.decoration ? nullptr : xcb_get_property_reply(c, p.gtkFrame, nullptr));
        // Stay empty in a short query, so they may be dereferenced only where full is set.
        std::optional<Reply<xcb_get_window_attributes_reply_t>> attributes;
        std::optional<PropertyReply> pid, state, desktop, type, opacity;
        if (full) {
            attributes.emplace(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
            pid.emplace(xcb_get_property_reply(c, p.pid, nullptr));
            state.emplace(xcb_get_property_reply(c, p.state, nullptr));
            desktop.emplace(xcb_get_property_reply(c, p.desktop, nullptr));
            type.emplace(xcb_get_property_reply(c, p.type, nullptr));
            opacity.emplace(xcb_get_property_reply(c, p.opacity, nullptr));
        }
        if (!geometry || !origin) {
            if (full && !x_->hasError())
                listed_.markNotWindow(ids[i]); // destroyed since it was listed, or never a window
            continue;
        }

        WindowDescription d;
        d.id = ids[i];
        // Each window by the factor of the screen it is on (monitors may differ).
        const Rect native{double(origin->dst_x), double(origin->dst_y), double(geometry->width), double(geometry->height)};
        d.client = space.fromNative(native);
        if (p.decoration) {
            d.frameExtents = p.decoration->frame;
            d.clientSideExtents = p.decoration->clientSide;
        } else {
            // The factor at the window's top left corner applies to its decoration.
            const double factor = space.factorAt(native.origin());
            d.frameExtents = extents(frame, factor);
            d.clientSideExtents = extents(gtkFrame, factor);
        }
        if (full) {
            if (!*attributes) {
                if (!x_->hasError()) // a lost connection says nothing about the window
                    listed_.markNotWindow(ids[i]);
                continue;
            }
            d.viewable = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE;
            // Clients set this property themselves, so the number can be anything. Zero and values
            // above 2147483647, which would turn negative in the cast, leave pid at its default.
            if (const auto v = cardinal(*pid); v && *v > 0 && *v <= std::uint32_t(std::numeric_limits<std::int32_t>::max()))
                d.pid = std::int32_t(*v);
            const Longs states = longs(*state);
            for (int k = 0; k < states.count; ++k)
                d.hidden = d.hidden || states.data[k] == atom(XConnection::NetWmStateHidden);
            d.desktop = cardinal(*desktop);
            const Longs types = longs(*type);
            // Clients list their types in order of preference, so the first one known here
            // decides: an unknown type followed by TypeDialog gives Dialog. If none is known, kind
            // keeps its default.
            for (int k = 0; k < types.count; ++k) {
                const xcb_atom_t t = types.data[k];
                if (t == XCB_ATOM_NONE)
                    continue;
                if (t == atom(XConnection::TypeNormal)) {
                    d.kind = WindowDescription::Kind::Normal;
                    break;
                }
                if (t == atom(XConnection::TypeDialog)) {
                    d.kind = WindowDescription::Kind::Dialog;
                    break;
                }
                bool known = false;
                // Relies on the type atoms standing together in XConnection::Atom, from
                // TypeDesktop to TypeDnd.
                for (int a = XConnection::TypeDesktop; a <= XConnection::TypeDnd; ++a)
                    known = known || t == atom(XConnection::Atom(a));
                if (known) {
                    d.kind = WindowDescription::Kind::Other;
                    break;
                }
            }
            // The full 32-bit range maps to 0 to 1: 0xCCCCCCCC gives 0.8. Without the property the
            // default stays.
            if (const auto v = cardinal(*opacity))
                d.opacity = *v / double(0xFFFFFFFFu);
        }
        out.push_back(d);
    }
}

double X11WindowServer::idleSeconds()
{
    // Without the extension, and likewise when the query fails, the answer is 0, the same as for
    // input that came just now.
    if (!ensureConnection() || !x_->hasScreenSaver())
        return 0;
    xcb_connection_t* c = x_->get();
    const Reply<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, x_->root()), nullptr));
    if (!info)
        return 0;
    return info->ms_since_user_input / 1000.0;
}

// Following --------------------------------------------------------------------

bool X11WindowServer::startFollowing()
{
    // A socket notifier needs the application's event dispatcher, so without an application
    // nothing can be followed.
    if (!QCoreApplication::instance() || !ensureConnection())
        return false;
    following_ = true;
    // The empty list selects on the root alone; windows join at the next scan that finds some.
    // Calling this again while following lets go of the windows until then.
    follow({});
    return notifier_ != nullptr;
}

// Brings the selected windows in line with ids: sets up a new connection if there is one, lets go
// of windows no longer listed, then finds the frames of new ones and selects on both. frameOf_
// maps a client to its frame; followed_ maps both back to the client, so that an event on either
// names the window callers know.
void X11WindowServer::follow(const std::vector<std::uint32_t>& ids)
{
    if (!following_ || !x_)
        return;
    xcb_connection_t* c = x_->get();
    const xcb_window_t root = x_->root();
    if (followedOn_ != x_.get()) {
        // A new connection (the first, or after a server restart) has selected nothing yet.
        stopFollowing();
        followedOn_ = x_.get();
        // Event masks are per client: selecting on the root takes nothing from anyone else.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readEvents(); });
    }

    // Windows no longer listed are let go.
    const std::uint32_t none = 0;
    for (auto it = frameOf_.begin(); it != frameOf_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) != ids.end()) {
            ++it;
            continue;
        }
        // If the window is already destroyed this only produces an error, which drain discards.
        xcb_change_window_attributes(c, it->first, XCB_CW_EVENT_MASK, &none);
        followed_.erase(it->first);
        // A window without a separate frame is its own frame and has a single entry in followed_.
        if (it->second != it->first) {
            xcb_change_window_attributes(c, it->second, XCB_CW_EVENT_MASK, &none);
            followed_.erase(it->second);
        }
        it = frameOf_.erase(it);
    }

    // New ones: their frame is the ancestor that is a child of the root,
    // found one level per round trip for all of them together.
    fresh_.clear();
    for (std::uint32_t id : ids) {
        // Windows already followed are skipped, so an unchanged list costs no tree queries. The
        // search in fresh_ keeps an id listed twice from being walked twice.
        if (id != 0 && id != root && !frameOf_.contains(id) && std::find(fresh_.begin(), fresh_.end(), id) == fresh_.end())
            fresh_.push_back(id);
    }
    walk_ = fresh_;
    std::vector<xcb_query_tree_cookie_t> cookies(fresh_.size());
    std::vector<bool> done(fresh_.size(), false);
    // Take client 0x50 inside 0x40, a child of the root: level 0 moves walk_ from 0x50 to 0x40,
    // level 1 finds the root as parent and stops, so the frame is 0x40. The limit bounds the round
    // trips however deep the nesting is.
    for (int level = 0; level < 8; ++level) {
        bool asked = false;
        for (std::size_t i = 0; i < fresh_.size(); ++i) {
            if (!done[i]) {
                cookies[i] = xcb_query_tree(c, walk_[i]);
                asked = true;
            }
        }
        if (!asked)
            break;
        ++roundTrips_;
        for (std::size_t i = 0; i < fresh_.size(); ++i) {
            if (done[i])
                continue;
            const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies[i], nullptr));
            if (!tree) {
                done[i] = true; // gone: the next list will say so
                walk_[i] = 0;
            } else if (tree->parent == root || tree->parent == XCB_NONE) {
                done[i] = true;
            } else {
                walk_[i] = tree->parent;
            }
        }
    }
    // The frame is selected too because moving it leaves the client at the same place inside it,
    // for which the server sends the client no ConfigureNotify. Properties are watched on the
    // client only.
    const std::uint32_t clientMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    const std::uint32_t frameMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (std::size_t i = 0; i < fresh_.size(); ++i) {
        const std::uint32_t client = fresh_[i], frame = walk_[i];
        // Windows that went, or whose frame lies beyond the last level, get no entry in frameOf_,
        // so the next scan that lists them tries again.
        if (!done[i] || frame == 0)
            continue;
        xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &clientMask);
        followed_[client] = client;
        if (frame != client) {
            xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &frameMask);
            followed_[frame] = client;
        }
        frameOf_[client] = frame;
    }
    xcb_flush(c);
}

// Hands over what has gathered since the last call and starts afresh. Draining first includes
// events that are still waiting on the socket.
void X11WindowServer::takeChanges(WindowChanges& out)
{
    out.clear();
    if (notifier_)
        drain();
    out.list = changes_.list;
    out.moved.swap(changes_.moved);
    changes_.clear();
}

// Sorts the waiting events into changes_ without calling onChanges; that is left to the callers.
// Returns whether an event that matters was read now, even if changes_ already held the same
// change.
bool X11WindowServer::drain()
{
    if (!x_ || followedOn_ != x_.get())
        return false;
    xcb_connection_t* c = x_->get();
    bool any = false;
    // Also what earlier replies pulled off the socket, which the notifier never sees.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        // The top bit marks events another client sent with SendEvent, as window managers do for
        // configure events. Errors come through the same queue with type 0 and reach the default
        // case.
        switch (e->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* cn = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
            const auto it = followed_.find(cn->window);
            if (it != followed_.end()) {
                // A drag brings many of these, and client and frame may both report the same move.
                // Both lead to the client's id, which is listed once.
                if (std::find(changes_.moved.begin(), changes_.moved.end(), it->second) == changes_.moved.end())
                    changes_.moved.push_back(it->second);
                any = true;
            }
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY: {
            // Every one of these starts with the event window and then the window.
            const auto* un = reinterpret_cast<const xcb_unmap_notify_event_t*>(e);
            if (followed_.contains(un->window)) {
                changes_.list = true;
                any = true;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            // On the root the list and the desktop; on a window what decides
            // whether it counts (minimised, its desktop, its type, its decoration).
            const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            const xcb_atom_t a = pn->atom;
            const bool matters = pn->window == x_->root()
                ? a == x_->atom(XConnection::NetClientListStacking) || a == x_->atom(XConnection::NetCurrentDesktop)
                : followed_.contains(pn->window)
                    && (a == x_->atom(XConnection::NetWmState) || a == x_->atom(XConnection::NetWmDesktop)
                        || a == x_->atom(XConnection::NetWmWindowType) || a == x_->atom(XConnection::NetWmWindowOpacity)
                        || a == x_->atom(XConnection::NetFrameExtents) || a == x_->atom(XConnection::GtkFrameExtents));
            if (matters) {
                changes_.list = true;
                any = true;
            }
            break;
        }
        default:
            break; // errors of windows that went before we selected on them, and the rest
        }
        std::free(e);
    }
    return any;
}

void X11WindowServer::readEvents()
{
    const bool any = drain();
    if (x_ && x_->hasError()) {
        // The server went away; the next call reconnects and follows again.
        stopFollowing();
        // Changes made while disconnected are never reported, so the whole list counts as changed.
        changes_.list = true;
    }
    // The second test covers a lost connection, which marks the list without any event having been
    // read.
    if ((any || !changes_.empty()) && onChanges)
        onChanges();
}

void X11WindowServer::announceQueued()
{
    // Replies waited for may have read events off the socket, which the
    // notifier then never reports: hand them on from the event loop.
    if (notifier_ && drain())
        QTimer::singleShot(0, notifier_, [this] {
            // takeChanges may have collected the changes before this runs, and then there is
            // nothing to announce.
            if (onChanges && !changes_.empty())
                onChanges();
        });
}

void X11WindowServer::stopFollowing()
{
    if (notifier_) {
        // Also reached from the notifier's own signal, so it is not deleted at once.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    // Makes the next follow select everything again. following_ stays set, so this needs no new
    // startFollowing.
    followedOn_ = nullptr;
    followed_.clear();
    frameOf_.clear();
}
