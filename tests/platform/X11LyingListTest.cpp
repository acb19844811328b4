// Any X client can write the root's client list. A forged list of 65,536
// entries (duplicates, the root, 0, ids of nothing, impossible ids) must cost a
// scan no more than an honest one: the scanner's CPU and the X server's, over
// 10 s of scans at the sensing rate, stay within twice the honest figure.
#include "platform/x11/X11WindowServer.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The session's X server is a sibling of this process (both children of the
// session script); its CPU is read from /proc.
pid_t xServerPid()
{
    std::ifstream children("/proc/" + std::to_string(getppid()) + "/task/" + std::to_string(getppid()) + "/children");
    pid_t pid = 0;
    while (children >> pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (comm >> name && name == "Xvfb")
            return pid;
    }
    return 0;
}

double pidCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double own = 0, server = 0;
    std::size_t found = 0;
    std::size_t duplicates = 0;
};

// Ten seconds of scans four times a second, as the sensing loop runs.
Figures scanFor10Seconds(X11WindowServer& server, pid_t xserver, const std::set<std::uint32_t>& ours)
{
    Figures f;
    const double own0 = processCpuSeconds();
    const double x0 = xserver ? pidCpuSeconds(xserver) : 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(250 * i));
        const WindowList list = server.windowList();
        std::set<std::uint32_t> seen;
        std::size_t found = 0;
        for (const WindowDescription& d : list.windows) {
            f.duplicates += !seen.insert(d.id).second;
            found += ours.count(d.id);
        }
        f.found = found;
    }
    f.own = processCpuSeconds() - own0;
    f.server = xserver ? pidCpuSeconds(xserver) - x0 : 0;
    return f;
}

TEST(X11LyingList, AForgedClientListCostsNoMoreThanAnHonestOne)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_intern_atom_cookie_t ac = xcb_intern_atom(c, 0, 25, "_NET_CLIENT_LIST_STACKING");
    xcb_intern_atom_reply_t* ar = xcb_intern_atom_reply(c, ac, nullptr);
    ASSERT_NE(ar, nullptr);
    const xcb_atom_t stacking = ar->atom;
    std::free(ar);

    // A desktop of twelve ordinary windows, listed honestly.
    std::vector<std::uint32_t> honest;
    for (int i = 0; i < 12; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, std::int16_t(40 * i), std::int16_t(30 * i), 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
        xcb_map_window(c, w);
        honest.push_back(w);
    }
    auto setList = [&](const std::vector<std::uint32_t>& ids) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, stacking, XCB_ATOM_WINDOW, 32, std::uint32_t(ids.size()),
                            ids.data());
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // sync
    };
    setList(honest);
    const std::set<std::uint32_t> ours(honest.begin(), honest.end());

    X11WindowServer server;
    ASSERT_TRUE(server.isConnected());
    const pid_t xserver = xServerPid();
    server.windowList(); // warm up: atoms, buffers
    const Figures normal = scanFor10Seconds(server, xserver, ours);
    EXPECT_EQ(normal.found, honest.size());

    // The forgery: every kind of lie, with the real windows on top.
    std::mt19937 rng(14);
    std::vector<std::uint32_t> forged;
    forged.reserve(65536);
    while (forged.size() < 65536 - honest.size()) {
        switch (forged.size() % 5) {
        case 0: forged.push_back(honest[rng() % honest.size()]); break;
        case 1: forged.push_back(s->root); break;
        case 2: forged.push_back(0); break;
        case 3: forged.push_back(rng()); break;                   // often past 29 bits
        case 4: forged.push_back(0x200000 + rng() % 0x100000); break; // plausible but nothing
        }
    }
    forged.insert(forged.end(), honest.begin(), honest.end());
    setList(forged);
    const Figures lying = scanFor10Seconds(server, xserver, ours);
    EXPECT_EQ(lying.found, honest.size()) << "the real windows are still seen";
    EXPECT_EQ(lying.duplicates, 0u);

    std::printf("honest list: scanner %.3f s, X server %.3f s of CPU over 10 s\n", normal.own, normal.server);
    std::printf("forged 65,536-entry list: scanner %.3f s, X server %.3f s of CPU over 10 s\n", lying.own, lying.server);
    // Clock ticks are 10 ms: a small floor keeps an almost idle figure from failing on noise.
    constexpr double kFloor = 0.05;
    EXPECT_LE(lying.own, 2 * normal.own + kFloor);
    if (xserver)
        EXPECT_LE(lying.server, 2 * normal.server + kFloor);
    else
        ADD_FAILURE() << "the session's X server was not found";
    xcb_disconnect(c);
}

} // namespace
