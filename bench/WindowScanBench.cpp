// Window scans against the running X session: a full scan (the stacking list,
// then everything about every window) and a frame refresh of known windows.
// Run inside scripts/x11-session (bench/window_scan.sh does).
#include "cat/SystemSensors.h"

#include "platform/Platform.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11WindowServer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kWindows = 50;
X11WindowServer* gServer = nullptr;
std::vector<std::uint32_t> gIds;
xcb_connection_t* gClients = nullptr;

// Maps `n` ordinary top-level windows on a connection of their own, spread
// over the screen, and waits until the window manager lists and maps them all.
bool mapClientWindows(xcb_connection_t* c, int n)
{
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (int i = 0; i < n; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, std::int16_t(20 * (i % 40)), std::int16_t(12 * (i % 40)),
                          300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
        xcb_map_window(c, w);
        gIds.push_back(w);
    }
    xcb_flush(c);
    for (int tries = 0; tries < 200; ++tries) {
        int mapped = 0;
        for (const WindowDescription& d : gServer->windowList().windows) {
            for (std::uint32_t id : gIds)
                mapped += d.id == id && d.viewable;
        }
        if (mapped == n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// One scan of the window list a frame, and what it asks of the X server.
void scanWindows(benchmark::State& state)
{
    const std::uint64_t before = gServer->roundTrips();
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<ExternalWindow> w = SystemSensors::windows();
        found = w.size();
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["round_trips"] = double(gServer->roundTrips() - before) / double(state.iterations());
    state.counters["windows"] = double(found);
}

void BM_WindowScan(benchmark::State& state)
{
    scanWindows(state);
}
BENCHMARK(BM_WindowScan)->Unit(benchmark::kMicrosecond);

void BM_FrameRefresh(benchmark::State& state)
{
    const std::uint64_t before = gServer->roundTrips();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto frames = SystemSensors::frames(gIds);
        found = frames.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["round_trips"] = double(gServer->roundTrips() - before) / double(state.iterations());
    state.counters["windows"] = double(found);
}
BENCHMARK(BM_FrameRefresh)->Unit(benchmark::kMicrosecond);

// A client list forged by another X client: 65,536 entries of duplicates, the
// root, 0 and ids of nothing, with the real windows on top. Costs what the
// honest scan above costs once the ids that are not windows are known.
void BM_ForgedListScan(benchmark::State& state)
{
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(gClients)).data;
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(
        gClients, xcb_intern_atom(gClients, 0, 25, "_NET_CLIENT_LIST_STACKING"), nullptr);
    std::vector<std::uint32_t> forged;
    for (std::uint32_t i = 0; forged.size() < 65536 - gIds.size(); ++i) {
        const std::uint32_t kinds[] = {gIds[i % gIds.size()], s->root, 0, 0x200000 + (i * 7919u) % 0x100000, i * 2654435761u};
        forged.push_back(kinds[i % 5]);
    }
    forged.insert(forged.end(), gIds.begin(), gIds.end());
    xcb_change_property(gClients, XCB_PROP_MODE_REPLACE, s->root, a->atom, XCB_ATOM_WINDOW, 32,
                        std::uint32_t(forged.size()), forged.data());
    std::free(xcb_get_input_focus_reply(gClients, xcb_get_input_focus(gClients), nullptr));
    std::free(a);

    scanWindows(state);
}
BENCHMARK(BM_ForgedListScan)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    auto server = std::make_unique<X11WindowServer>();
    if (!server->isConnected()) {
        std::fputs("window scan: no X display\n", stderr);
        return 1;
    }
    gServer = server.get();
    Platform::setWindowServer(std::move(server));
    Platform::setScreens(std::make_unique<X11Screens>());

    xcb_connection_t* clients = xcb_connect(nullptr, nullptr);
    gClients = clients;
    if (!mapClientWindows(clients, kWindows)) {
        std::fputs("window scan: the window manager did not map the test windows\n", stderr);
        return 1;
    }
    std::printf("window scan: %d mapped client windows, %zu reported\n", kWindows, SystemSensors::windows().size());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Platform::setScreens(nullptr);
    Platform::setWindowServer(nullptr);
    xcb_disconnect(clients);
    return 0;
}
