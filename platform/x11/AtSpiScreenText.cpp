#include "platform/x11/AtSpiScreenText.h"

#include "platform/x11/GlibError.h"
#include "platform/x11/LazyApis.h"
#include "platform/x11/AtSpiTrustWatch.h"
#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "platform/StackingWatcher.h"
#include "platform/x11/XConnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <poll.h>
#include <QStringDecoder>
#include <unistd.h>

namespace {

enum { NetActiveWindow, NetWmName, Utf8String, NetWmPid, WmClass, Clipboard, Incr, ClipProperty, AtomCount };

constexpr int kMaxChildren = 64;
constexpr int kFocusSearchNodes = 150;

AXElement wrap(AtspiAccessible* a)
{
    if (!a)
        return {};
    return AXElement {std::shared_ptr<void>(a, [](void* p) { LazyApis::atSpi()->g_object_unref(p); })};
}

AtspiAccessible* raw(const AXElement& e)
{
    return static_cast<AtspiAccessible*>(e.handle.get());
}

QString take(gchar* s)
{
    const QString out = s ? QString::fromUtf8(s) : QString();
    g_free(s);
    return out;
}

using GlibError::ok;

} // namespace

AtSpiScreenText::AtSpiScreenText()
{
    x_ = XConnection::open();
    if (x_) {
        const char* names[AtomCount] = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID",
            "WM_CLASS", "CLIPBOARD", "INCR", "_MEWDRIFT_CLIPBOARD"};
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(x_->get(), 0, uint16_t(strlen(names[i])), names[i]);
        for (int i = 0; i < AtomCount; ++i) {
            if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(x_->get(), cookies[i], nullptr)) {
                atoms_[i] = r->atom;
                free(r);
            }
        }
    }
    // The Ask panel takes the focus, so remember who had it before: the active
    // window is read whenever the window manager restacks or changes it.
    QObject::connect(&StackingWatcher::shared(), &StackingWatcher::restacked, &context_, [this] { noteActiveWindow(); });
    noteActiveWindow();
    clock_.start();
    // Captures read other applications only when trusted: join then, early
    // enough that the first question sees them whole.
    AtSpiTrustWatch::shared().whenTrusted(&context_, [this] { ensureAtSpi(); });
}

void AtSpiScreenText::ensureAtSpi()
{
    if (!at_)
        at_ = LazyApis::joinedAtSpi();
}

AtSpiScreenText::~AtSpiScreenText() = default;

std::optional<QString> AtSpiScreenText::clipboardText(int maxBytes, int timeoutMs)
{
    xcb_connection_t* c = x_->get();
    const auto ownerCookie = xcb_get_selection_owner(c, atoms_[Clipboard]);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, ownerCookie, nullptr);
    const bool hasOwner = owner && owner->owner != XCB_NONE;
    free(owner);
    if (!hasOwner)
        return std::nullopt;
    if (!clipWindow_) {
        clipWindow_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, clipWindow_, x_->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_convert_selection(c, clipWindow_, atoms_[Clipboard], atoms_[Utf8String], atoms_[ClipProperty], XCB_CURRENT_TIME);
    xcb_flush(c);

    // Wait for the owner's answer, but never longer than asked: an owner that
    // hangs must not hang us.
    QElapsedTimer waited;
    waited.start();
    xcb_selection_notify_event_t notify {};
    bool answered = false;
    while (!answered) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (!ev) {
            const qint64 left = timeoutMs - waited.elapsed();
            if (left <= 0 || xcb_connection_has_error(c))
                break;
            pollfd p {xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, int(left));
            continue;
        }
        if ((ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
            if (n->requestor == clipWindow_) {
                notify = *n;
                answered = true;
            }
        }
        free(ev);
    }
    if (!answered || notify.property == XCB_NONE)
        return std::nullopt;
    const auto cookie = xcb_get_property(c, 1, clipWindow_, atoms_[ClipProperty], XCB_GET_PROPERTY_TYPE_ANY, 0,
        uint32_t(maxBytes + 3) / 4);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    std::optional<QString> text;
    if (r && r->type != atoms_[Incr] && r->format == 8) {
        const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(r)),
            std::min(xcb_get_property_value_length(r), maxBytes));
        // A cut inside a character keeps only the complete ones.
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(bytes);
    }
    free(r);
    return text;
}

void AtSpiScreenText::setAskPanelWindow(std::uint32_t windowId)
{
    askPanel_ = windowId;
    // Trust may have come without notice: join while the panel opens at the
    // latest, before its first question (see AtSpiTrustWatch).
    QTimer::singleShot(0, &context_, [this] {
        if (!at_ && Platform::accessibility().isTrusted())
            ensureAtSpi();
    });
}

void AtSpiScreenText::beginCapture(int budgetMs)
{
    ensureAtSpi();
    deadlineMs_ = clock_.elapsed() + budgetMs;
    calls_ = 0;
}

bool AtSpiScreenText::spend()
{
    const qint64 left = deadlineMs_ - clock_.elapsed();
    if (!at_ || left <= 0)
        return false;
    ++calls_;
    // Each message waits no longer than what is left of the capture's budget.
    at_->atspi_set_timeout(int(std::min<qint64>(left, 300)), int(std::min<qint64>(left, 300)));
    return true;
}

std::uint32_t AtSpiScreenText::activeWindow()
{
    if (!x_ || !atoms_[NetActiveWindow])
        return 0;
    auto cookie = xcb_get_property(x_->get(), 0, x_->root(), atoms_[NetActiveWindow], XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(x_->get(), cookie, nullptr);
    std::uint32_t id = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        id = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
    free(r);
    return id;
}

void AtSpiScreenText::noteActiveWindow()
{
    const std::uint32_t id = activeWindow();
    if (id && !Platform::ownWindows().count(id) && windowPid(id) != ::getpid())
        lastForeign_ = id;
}

std::int32_t AtSpiScreenText::windowPid(std::uint32_t window)
{
    if (!x_ || !window)
        return 0;
    auto cookie = xcb_get_property(x_->get(), 0, window, atoms_[NetWmPid], XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(x_->get(), cookie, nullptr);
    std::int32_t pid = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        pid = *static_cast<std::int32_t*>(xcb_get_property_value(r));
    free(r);
    return pid;
}

QString AtSpiScreenText::windowName(std::uint32_t window)
{
    if (!x_ || !window)
        return {};
    auto cookie = xcb_get_property(x_->get(), 0, window, atoms_[NetWmName], atoms_[Utf8String], 0, 1024);
    xcb_get_property_reply_t* r = xcb_get_property_reply(x_->get(), cookie, nullptr);
    QString name;
    if (r && r->format == 8)
        name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return name;
}

QString AtSpiScreenText::windowClass(std::uint32_t window)
{
    if (!x_ || !window)
        return {};
    auto cookie = xcb_get_property(x_->get(), 0, window, atoms_[WmClass], XCB_ATOM_STRING, 0, 256);
    xcb_get_property_reply_t* r = xcb_get_property_reply(x_->get(), cookie, nullptr);
    QString cls;
    if (r && r->format == 8) {
        // Two NUL-terminated strings: instance, then class.
        const QByteArray v(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        const QList<QByteArray> parts = v.split('\0');
        if (parts.size() >= 2)
            cls = QString::fromLocal8Bit(parts[1]);
    }
    free(r);
    return cls;
}

AXElement AtSpiScreenText::applicationOf(std::int32_t pid)
{
    if (pid <= 0 || !spend())
        return {};
    AtspiAccessible* desktop = at_->atspi_get_desktop(0);
    if (!desktop)
        return {};
    const AXElement desk = wrap(desktop);
    GError* err = nullptr;
    const int n = at_->atspi_accessible_get_child_count(desktop, &err);
    if (!ok(err))
        return {};
    for (int i = 0; i < n && i < 512; ++i) {
        if (!spend())
            return {};
        AXElement app = wrap(at_->atspi_accessible_get_child_at_index(desktop, i, &err));
        if (!ok(err) || !app)
            continue;
        const guint appPid = at_->atspi_accessible_get_process_id(raw(app), &err);
        if (ok(err) && std::int32_t(appPid) == pid)
            return app;
    }
    return {};
}

std::optional<ScreenText::FrontWindow> AtSpiScreenText::frontWindow(int maxChars)
{
    std::uint32_t window = activeWindow();
    if (window && (Platform::ownWindows().count(window) || windowPid(window) == ::getpid())) {
        // Our Ask panel stands in front of the window the question is about;
        // any other window of ours (the cat house) means we are the front.
        if (window != askPanel_)
            return std::nullopt;
        window = lastForeign_;
    } else if (window) {
        lastForeign_ = window;
    }
    if (!window)
        return std::nullopt;
    const std::int32_t pid = windowPid(window);
    FrontWindow out;
    const AXElement app = applicationOf(pid);
    out.app = app && spend() ? take(at_->atspi_accessible_get_name(raw(app), nullptr)) : QString();
    if (out.app.isEmpty())
        out.app = windowClass(window);
    if (out.app.isEmpty())
        out.app = QStringLiteral("App");

    const QString xTitle = windowName(window);
    AXElement frame;
    if (app && spend()) {
        GError* err = nullptr;
        const int n = at_->atspi_accessible_get_child_count(raw(app), &err);
        for (int i = 0; ok(err) && i < n && i < kMaxChildren && spend(); ++i) {
            AXElement child = wrap(at_->atspi_accessible_get_child_at_index(raw(app), i, &err));
            if (!child)
                continue;
            if (!spend())
                break;
            AtspiStateSet* states = at_->atspi_accessible_get_state_set(raw(child));
            const bool active = states && at_->atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
            if (states)
                at_->g_object_unref(states);
            if (active || (!frame && spend() && take(at_->atspi_accessible_get_name(raw(child), nullptr)) == xTitle))
                frame = child;
            if (active)
                break;
        }
    }
    if (frame && spend())
        out.title = take(at_->atspi_accessible_get_name(raw(frame), nullptr));
    if (!out.title || out.title->isEmpty())
        out.title = xTitle.isEmpty() ? std::nullopt : std::optional<QString>(xTitle);

    // The focused object, searched breadth-first within a bounded count. While
    // our Ask panel is active the application reports no focus, so a text
    // object holding a selection stands in for it.
    if (frame) {
        std::vector<AXElement> queue {frame};
        std::vector<AXElement> selectable;
        AXElement focused;
        for (size_t i = 0; i < queue.size() && i < size_t(kFocusSearchNodes) && !focused; ++i) {
            const AXElement node = queue[i];
            if (!spend())
                break;
            GError* err = nullptr;
            const AtspiRole role = at_->atspi_accessible_get_role(raw(node), &err);
            if (!ok(err) || role == ATSPI_ROLE_PASSWORD_TEXT)
                continue;
            if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PARAGRAPH
                || role == ATSPI_ROLE_DOCUMENT_TEXT)
                selectable.push_back(node);
            if (!spend())
                break;
            AtspiStateSet* states = at_->atspi_accessible_get_state_set(raw(node));
            const bool isFocused = states && at_->atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
            if (states)
                at_->g_object_unref(states);
            if (isFocused && i > 0) {
                focused = node;
                break;
            }
            if (auto kids = children(node))
                queue.insert(queue.end(), kids->begin(), kids->end());
        }
        if (focused)
            selectable.insert(selectable.begin(), focused);
        for (size_t i = 0; i < selectable.size() && i < 8 && !out.selected; ++i)
            out.selected = selection(selectable[i], maxChars);
    }
    return out;
}

std::optional<QString> AtSpiScreenText::selection(const AXElement& node, int maxChars)
{
    if (!spend())
        return std::nullopt;
    AtspiText* text = at_->atspi_accessible_get_text_iface(raw(node));
    if (!text)
        return std::nullopt;
    std::optional<QString> out;
    GError* err = nullptr;
    if (spend() && at_->atspi_text_get_n_selections(text, &err) > 0 && ok(err) && spend()) {
        AtspiRange* range = at_->atspi_text_get_selection(text, 0, &err);
        if (ok(err) && range && range->end_offset > range->start_offset && spend()) {
            // Fetch no more of a selection than may go out.
            const int end = std::min(range->end_offset, range->start_offset + maxChars);
            const QString selected = take(at_->atspi_text_get_text(text, range->start_offset, end, &err));
            if (ok(err) && !selected.isEmpty())
                out = selected;
        }
        if (range)
            g_free(range);
    }
    ok(err);
    at_->g_object_unref(text);
    return out;
}

AXElement AtSpiScreenText::elementAt(std::uint32_t, std::int32_t pid, double rootX, double rootY)
{
    const AXElement app = applicationOf(pid);
    if (!app)
        return {};
    // AT-SPI speaks device pixels.
    const double ratio = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1.0;
    const int px = int(rootX * ratio);
    const int py = int(rootY * ratio);
    GError* err = nullptr;
    AXElement hit;
    if (!spend())
        return {};
    const int n = at_->atspi_accessible_get_child_count(raw(app), &err);
    for (int i = 0; ok(err) && i < n && i < kMaxChildren && !hit; ++i) {
        if (!spend())
            return {};
        AXElement frame = wrap(at_->atspi_accessible_get_child_at_index(raw(app), i, &err));
        if (!ok(err) || !frame || !spend())
            continue;
        AtspiComponent* comp = at_->atspi_accessible_get_component_iface(raw(frame));
        if (!comp)
            continue;
        if (spend() && at_->atspi_component_contains(comp, px, py, ATSPI_COORD_TYPE_SCREEN, &err) && ok(err))
            hit = frame;
        ok(err);
        at_->g_object_unref(comp);
    }
    // Down to the deepest object at the point.
    for (int depth = 0; hit && depth < 32; ++depth) {
        if (!spend())
            break;
        AtspiComponent* comp = at_->atspi_accessible_get_component_iface(raw(hit));
        if (!comp || !spend()) {
            if (comp)
                at_->g_object_unref(comp);
            break;
        }
        AXElement deeper = wrap(at_->atspi_component_get_accessible_at_point(comp, px, py, ATSPI_COORD_TYPE_SCREEN, &err));
        at_->g_object_unref(comp);
        if (!ok(err) || !deeper || deeper.handle == hit.handle)
            break;
        hit = deeper;
    }
    return hit;
}

QString AtSpiScreenText::applicationName(std::uint32_t windowId, std::int32_t pid)
{
    const AXElement app = applicationOf(pid);
    QString name = app && spend() ? take(at_->atspi_accessible_get_name(raw(app), nullptr)) : QString();
    if (name.isEmpty())
        name = windowClass(windowId);
    return name;
}

std::optional<QString> AtSpiScreenText::string(const AXElement& e, Attribute a)
{
    if (!e || !spend())
        return std::nullopt;
    GError* err = nullptr;
    QString out;
    switch (a) {
    case Attribute::Value: {
        AtspiText* text = at_->atspi_accessible_get_text_iface(raw(e));
        if (!text)
            return std::nullopt;
        const int count = spend() ? at_->atspi_text_get_character_count(text, &err) : -1;
        if (ok(err) && count > 0 && spend())
            out = take(at_->atspi_text_get_text(text, 0, std::min(count, 3000), &err));
        at_->g_object_unref(text);
        break;
    }
    case Attribute::Title:
        out = take(at_->atspi_accessible_get_name(raw(e), &err));
        break;
    case Attribute::Description:
        out = take(at_->atspi_accessible_get_description(raw(e), &err));
        break;
    }
    if (!ok(err))
        return std::nullopt;
    return out;
}

bool AtSpiScreenText::isPassword(const AXElement& e)
{
    // Unknown counts as a password: never read what we cannot classify.
    if (!e || !spend())
        return true;
    GError* err = nullptr;
    const AtspiRole role = at_->atspi_accessible_get_role(raw(e), &err);
    if (!ok(err))
        return true;
    return role == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<std::vector<AXElement>> AtSpiScreenText::children(const AXElement& e)
{
    if (!e || !spend())
        return std::nullopt;
    GError* err = nullptr;
    const int n = at_->atspi_accessible_get_child_count(raw(e), &err);
    if (!ok(err))
        return std::nullopt;
    std::vector<AXElement> out;
    for (int i = 0; i < n && i < kMaxChildren; ++i) {
        if (!spend())
            break;
        AXElement child = wrap(at_->atspi_accessible_get_child_at_index(raw(e), i, &err));
        if (!ok(err))
            break;
        if (child)
            out.push_back(child);
    }
    return out;
}

std::optional<AXElement> AtSpiScreenText::parent(const AXElement& e)
{
    if (!e || !spend())
        return std::nullopt;
    GError* err = nullptr;
    AXElement p = wrap(at_->atspi_accessible_get_parent(raw(e), &err));
    if (!ok(err) || !p)
        return std::nullopt;
    return p;
}
