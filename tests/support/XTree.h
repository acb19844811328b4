#pragma once
// The X window tree as the window manager left it, for tests that judge
// stacking and reparenting from outside.
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace testsupport {

// The root's children, bottom of the stacking order first.
inline std::vector<xcb_window_t> rootChildren(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!t)
        return out;
    const xcb_window_t* kids = xcb_query_tree_children(t);
    out.assign(kids, kids + xcb_query_tree_children_length(t));
    std::free(t);
    return out;
}

// The root's child that holds `w`: its frame when the window manager reparented it.
inline xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
{
    for (;;) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!t)
            return 0;
        const xcb_window_t parent = t->parent;
        std::free(t);
        if (parent == root)
            return w;
        w = parent;
    }
}

} // namespace testsupport
