/*
 * Turns key combinations into passive grabs on the root window and reports their presses through
 * onPressed. The constructor reads the keymap, which grab() needs to find a key code, and installs
 * the event filter that matches incoming key events against grabs_. A keymap change releases the
 * grabs, reads the tables again and grabs anew. Without an X11 connection c_ stays null and grab()
 * returns false.
 */
#include "platform/x11/X11HotKeyGrabber.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Alt is taken as Mod1 and Meta as Mod4, whatever the keymap says. Ctrl+Alt gives 0x04 | 0x08 =
// 0x0C.
uint16_t maskOf(Qt::KeyboardModifiers m)
{
    uint16_t mask = 0;
    if (m & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (m & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11HotKeyGrabber::X11HotKeyGrabber()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    c_ = x11->connection();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    readKeyboard();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    if (!c_)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    for (const Grab& g : grabs_)
        ungrabKey(g);
    // The connection is Qt's and stays open after us, so the server would not drop the grabs by
    // itself; the queued ungrabs have to go out.
    xcb_flush(c_);
}

void X11HotKeyGrabber::readKeyboard()
{
    const xcb_setup_t* setup = xcb_get_setup(c_);
    minCode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // Both requests are sent before either reply is awaited, which saves a round trip.
    auto mapCookie = xcb_get_keyboard_mapping(c_, minCode_, uint8_t(count));
    auto modCookie = xcb_get_modifier_mapping(c_);
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(c_, mapCookie, nullptr), &std::free);
    Reply<xcb_get_modifier_mapping_reply_t> mods(xcb_get_modifier_mapping_reply(c_, modCookie, nullptr), &std::free);
    keysyms_.clear();
    perCode_ = 0;
    if (map) {
        perCode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    }
    // Num Lock sits on whichever modifier the keymap gives it (usually Mod2).
    if (mods && perCode_ > 0) {
        // Eight rows of `per` key codes, one for each modifier from Shift (row 0) to Mod5 (row 7).
        // Row m stands for the mask 1 << m, so Num Lock found in row 4 gives 0x10, which is Mod2.
        // If no row has it, numLock_ keeps its former value.
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        const int per = mods->keycodes_per_modifier;
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < per; ++k) {
                const xcb_keycode_t code = codes[m * per + k];
                // Unused slots hold 0; without this test they would give a negative offset into
                // the table.
                if (code < minCode_)
                    continue;
                // keysyms_ is flat, perCode_ entries to a key: with minCode_ 8 and 7 entries each,
                // code 77 starts at (77 - 8) * 7 = 483.
                const size_t base = size_t(code - minCode_) * size_t(perCode_);
                for (int col = 0; col < perCode_ && base + col < keysyms_.size(); ++col)
                    if (keysyms_[base + col] == kNumLock)
                        numLock_ = uint16_t(1u << m);
            }
    }
}

xcb_keycode_t X11HotKeyGrabber::keycodeFor(Qt::Key key) const
{
    // Only A to Z are looked up. 0 means no key, which grab() reports as failure.
    if (key < Qt::Key_A || key > Qt::Key_Z || perCode_ <= 0)
        return 0;
    const xcb_keysym_t upper = xcb_keysym_t(key); // Latin capitals share their codes
    const xcb_keysym_t lower = upper + 0x20;
    const size_t codes = keysyms_.size() / size_t(perCode_);
    // The key that types the letter unshifted, else any key that has it.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < codes; ++i)
            for (int col = 0; col < (pass == 0 ? 1 : perCode_); ++col) {
                const xcb_keysym_t s = keysyms_[i * size_t(perCode_) + size_t(col)];
                if (s == lower || s == upper)
                    return xcb_keycode_t(minCode_ + i);
            }
    return 0;
}

bool X11HotKeyGrabber::grab(int id, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!c_)
        return false;
    Grab g;
    g.id = id;
    g.key = key;
    g.modifiers = modifiers;
    g.code = keycodeFor(key);
    g.mask = maskOf(modifiers);
    if (g.code == 0 || !grabKey(g))
        return false;
    grabs_.push_back(g);
    return true;
}

bool X11HotKeyGrabber::grabKey(Grab& g)
{
    // A passive grab matches the exact modifier state, so each lock state needs its own. For
    // Ctrl+Alt (0x0C) with Num Lock on 0x10 these are 0x0C, 0x0E, 0x1C and 0x1E.
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock_, uint16_t(XCB_MOD_MASK_LOCK | numLock_)};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_grab_key_checked(c_, 1, root_, uint16_t(g.mask | locks[i]), g.code, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    bool ok = true;
    for (auto cookie : cookies)
        if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
            ok = false; // BadAccess: another client has it
            std::free(e);
        }
    // All or nothing: if one of the four was refused, those that succeeded are given back.
    if (!ok)
        ungrabKey(g);
    xcb_flush(c_);
    return ok;
}

void X11HotKeyGrabber::ungrabKey(const Grab& g)
{
    // Only our own grabs go: ungrabbing another client's combination is a no-op.
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock_, uint16_t(XCB_MOD_MASK_LOCK | numLock_)};
    for (uint16_t lock : locks)
        xcb_ungrab_key(c_, g.code, root_, uint16_t(g.mask | lock));
}

bool X11HotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events made by SendEvent; the type is in the other seven.
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
        if (m->request == XCB_MAPPING_POINTER)
            return false;
        // Another layout: the letters may sit on other keys now.
        for (const Grab& g : grabs_)
            ungrabKey(g);
        // The ungrabs above need the old codes and the old numLock_, so the tables are replaced
        // only after them.
        readKeyboard();
        for (Grab& g : grabs_) {
            // A letter missing from the new layout gets code 0 but stays in grabs_, so a later
            // layout can bring it back.
            g.code = keycodeFor(g.key);
            g.down = false;
            if (g.code != 0)
                grabKey(g);
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    if (key->event != root_)
        return false;
    // The low eight bits are modifiers, the higher ones mouse buttons. Ctrl+Alt with Num Lock on
    // arrives as 0x1C and becomes 0x0C, equal to the stored mask.
    const uint16_t state = key->state & 0xff & ~uint16_t(XCB_MOD_MASK_LOCK | numLock_);
    for (Grab& g : grabs_) {
        if (g.code != key->detail)
            continue;
        // A release is matched by key code alone, since the modifiers may have been let go first.
        if (type == XCB_KEY_RELEASE) {
            if (g.down) {
                g.down = false;
                g.releasedAt = key->time;
                return true;
            }
            continue;
        }
        if (state != g.mask)
            continue;
        // Auto-repeat: either no release came (detectable auto-repeat) or the
        // release carries the very time of the next press.
        const bool repeat = g.down || (g.releasedAt != 0 && key->time == g.releasedAt);
        // Repeats are swallowed as well, but do not call onPressed. After a release at time 5000,
        // a press at 5000 is a repeat and one at 5030 is new.
        g.down = true;
        if (!repeat && onPressed) {
            // The callback runs from the event loop, outside the filter. It gets copies and not
            // `this`, so it does not depend on the grabber still being there.
            const int id = g.id;
            auto pressed = onPressed;
            QTimer::singleShot(0, QCoreApplication::instance(), [pressed, id] { pressed(id); });
        }
        return true;
    }
    return false;
}
