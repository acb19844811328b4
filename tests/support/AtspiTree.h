#pragma once
// What assistive technologies see of an application: its accessible tree in
// the session's AT-SPI registry, read on a thread of its own while this
// thread's event loop answers the registry's requests.
#include "tests/support/TestSupport.h"

#include <atspi/atspi.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace atspitree {

struct Seen {
    std::string role;
    bool checked = false;
    bool selected = false;
};

inline void collect(AtspiAccessible* node, std::map<std::string, Seen>& out, int depth, int maxDepth, bool states)
{
    if (depth > maxDepth)
        return;
    gchar* name = atspi_accessible_get_name(node, nullptr);
    gchar* role = atspi_accessible_get_role_name(node, nullptr);
    AtspiStateSet* set = states ? atspi_accessible_get_state_set(node) : nullptr;
    if (name && *name) {
        Seen& s = out[name];
        s.role = role ? role : "";
        s.checked = set && atspi_state_set_contains(set, ATSPI_STATE_CHECKED);
        s.selected = set && atspi_state_set_contains(set, ATSPI_STATE_SELECTED);
    }
    g_free(name);
    g_free(role);
    if (set)
        g_object_unref(set);
    const int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            collect(child, out, depth + 1, maxDepth, states);
            g_object_unref(child);
        }
    }
}

// The named objects of the application called `appName` down to `maxDepth`
// (their checked and selected states too, when `states`), empty until it
// registers.
inline std::map<std::string, Seen> read(const std::string& appName, int maxDepth, int timeoutMs, bool states)
{
    std::atomic<bool> done{false};
    std::map<std::string, Seen> seen;
    std::thread reader([&] {
        atspi_init();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            gchar* name = atspi_accessible_get_name(app, nullptr);
            if (name && appName == name)
                collect(app, seen, 0, maxDepth, states);
            g_free(name);
            g_object_unref(app);
        }
        g_object_unref(desktop);
        done = true;
    });
    testsupport::waitUntil([&] { return done.load(); }, timeoutMs);
    // The reader asks this very process for its objects, and the answers come
    // from this thread's event loop: blocking in join() while it still reads
    // would leave each of its calls to time out in turn. Serve it to the end;
    // libatspi's own call time-outs bound that.
    while (!done.load())
        testsupport::waitUntil([&] { return done.load(); }, 1000);
    reader.join();
    return seen;
}

} // namespace atspitree
