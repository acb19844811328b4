// The open Ask panel following the cat, once per rendered frame: the placement
// rule and the move, with the cat standing still and walking.
#include "ask/AskPanel.h"
#include "ask/TalkRules.h"
#include "platform/Platform.h"
#include "platform/fake/FakeScreens.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

std::vector<ScreenFrames> screens()
{
    return {{{0, 0, 1920, 1080}, {0, 40, 1920, 1040}}, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
}

void BM_PlacementRule(benchmark::State& state)
{
    const auto list = screens();
    double x = 100;
    for (auto _ : state) {
        x = x > 1800 ? 100 : x + 1;
        benchmark::DoNotOptimize(TalkRules::panelOrigin({x, 40, 64, 48}, {428, 70}, list));
    }
}
BENCHMARK(BM_PlacementRule);

struct OpenPanel {
    OpenPanel()
    {
        auto s = std::make_unique<FakeScreens>();
        s->list = screens();
        s->conversion.primaryRoot = {0, 0, 1920, 1080};
        Platform::setScreens(std::move(s));
        panel.present(cat);
    }
    ~OpenPanel()
    {
        panel.dismiss();
        Platform::setScreens(nullptr);
    }
    CatController cat;
    AskPanel panel;
};

void BM_FollowStill(benchmark::State& state)
{
    OpenPanel open;
    const Rect frame{900, 40, 64, 48};
    open.panel.follow(frame);
    for (auto _ : state)
        open.panel.follow(frame);
}
BENCHMARK(BM_FollowStill);

void BM_FollowWalking(benchmark::State& state)
{
    OpenPanel open;
    double x = 100;
    for (auto _ : state) {
        x = x > 1800 ? 100 : x + 1; // a walking cat moves about a point a frame
        open.panel.follow({x, 40, 64, 48});
    }
}
BENCHMARK(BM_FollowWalking);

} // namespace
