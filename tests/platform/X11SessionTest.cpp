// The private X session is real: a window manager manages our windows, lists them
// in the EWMH stacking list and frames them.
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Passing 0 as only_if_exists makes the server create a missing atom, so XCB_ATOM_NONE comes back
// only when the request itself fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Reads at most 4096 units of 32 bits. An absent property has format 0 and one of another type
// carries no value bytes, so both give an empty vector. The length counts bytes: 16 bytes make
// four values.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr);
    std::vector<uint32_t> out;
    if (r && r->format == 32) {
        auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
}

TEST(X11Session, ManagedWindowIsStackedAndFramed)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t stacking = atom(c, "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");

    QWidget w;
    w.setWindowTitle("session probe");
    w.setGeometry(200, 150, 320, 240);
    w.show();
    const auto id = uint32_t(w.winId());

    // The window manager updates this root property in its own time after show(), so the list is
    // polled.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (uint32_t v : cardinals(c, root, stacking, XCB_ATOM_WINDOW))
            if (v == id)
                return true;
        return false;
    })) << "window not in _NET_CLIENT_LIST_STACKING";

    std::vector<uint32_t> ext;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ext = cardinals(c, id, extents, XCB_ATOM_CARDINAL);
        // The extents come in the order left, right, top, bottom, so ext[2] is the title bar's
        // side.
        return ext.size() == 4 && ext[2] > 0; // openbox draws a title bar
    }));

    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    // Once the window is framed, its geometry gives x and y relative to its parent, so its origin
    // is translated to the root instead.
    auto* tr = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    ASSERT_TRUE(geo && tr);
    // Outer frame = client area in root coordinates grown by the extents.
    const int fx = tr->dst_x - int(ext[0]);
    const int fy = tr->dst_y - int(ext[2]);
    // With extents 1, 1, 20 and 5, the 320x240 client area makes a frame of 322x265.
    const int fw = geo->width + int(ext[0] + ext[1]);
    const int fh = geo->height + int(ext[2] + ext[3]);
    EXPECT_EQ(geo->width, 320);
    EXPECT_EQ(geo->height, 240);
    // Qt learns the frame's size from X events, which may still be on their way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.frameGeometry().height() == fh; }));
    EXPECT_EQ(w.frameGeometry(), QRect(fx, fy, fw, fh));
    free(geo);
    free(tr);
    xcb_disconnect(c);
}

} // namespace
