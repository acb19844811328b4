// Engine costs per frame: one cat_step + cat_pose pair, and one automatic climbing choice.
#include "cat_core.h"
#include "cat_core/src/Engine.h"

#include <benchmark/benchmark.h>

namespace {

// Two screens side by side; windows (flags 7) tiled over them front to back, and one
// furniture item (flags 3) at the back of the list.
CatHandle* world(int windows, bool furniture) {
  CatHandle* h = cat_new(2024);
  double* b = cat_buf(h);
  const double areas[8] = {0, 0, 1920, 1080, 1920, 0, 3840, 1080};
  for (int i = 0; i < 8; ++i) b[i] = areas[i];
  cat_set_areas(h, 2);
  int n = 0;
  for (; n < windows; ++n) {
    // Every third window stands on the second screen's floor; the others float above
    // the furniture's top, so that it stays visible.
    const bool tall = n % 3 == 0;
    const double x = tall ? 1960 + (n * 97) % 1500 : 60 + (n * 137) % 3500;
    const double y = 80 + (n * 53) % 400;
    const double rec[6] = {double(n + 1), x, y, x + 320, tall ? 1080 : y + 240 + (n % 5) * 40, 7};
    for (int k = 0; k < 6; ++k) b[n * 6 + k] = rec[k];
  }
  if (furniture) {
    const double rec[6] = {9999, 200, 900, 1700, 1080, 3};
    for (int k = 0; k < 6; ++k) b[n * 6 + k] = rec[k];
    ++n;
  }
  cat_set_boxes(h, static_cast<uint32_t>(n));
  return h;
}

void walkLoop(benchmark::State& state, CatHandle* h, double lo, double hi) {
  bool right = true;
  cat_walk_to(h, 0, hi);
  double moving = 0;
  for (auto _ : state) {
    const uint32_t ev = cat_step(h, 1.0 / 60);
    const double* p = cat_pose(h);
    moving += p[CAT_POSE_MOVING];
    if (ev & CAT_EV_GOAL) {
      right = !right;
      cat_walk_to(h, 0, right ? hi : lo);
    }
  }
  // Share of the measured frames in which the cat was walking (should be close to 1).
  state.counters["walking"] = moving / static_cast<double>(state.iterations());
}

void settle(CatHandle* h, double x, double y) {
  cat_place(h, x, y);
  for (int i = 0; i < 600 && cat_pose(h)[CAT_POSE_STATE] != CAT_S_GROUND; ++i) cat_step(h, 1.0 / 60);
}

// A cat walking to and fro on the floor.
void BM_WalkOnFloor(benchmark::State& state) {
  CatHandle* h = world(static_cast<int>(state.range(0)), false);
  settle(h, 1000, 1080);
  walkLoop(state, h, 200, 3600);
  state.SetLabel("step+pose");
  delete h;
}
BENCHMARK(BM_WalkOnFloor)->Arg(0)->Arg(50)->Arg(512);

// A cat walking on the furniture at the back of the list: every step looks its box up
// and tests the top against all the windows in front.
void BM_WalkOnFurniture(benchmark::State& state) {
  CatHandle* h = world(static_cast<int>(state.range(0)), true);
  settle(h, 900, 880);
  walkLoop(state, h, 300, 1600);
  state.SetLabel("step+pose");
  delete h;
}
BENCHMARK(BM_WalkOnFurniture)->Arg(0)->Arg(50)->Arg(511);

// One automatic climbing choice from the floor; the body is put back on the floor after
// each call so that every call chooses from the same place with fresh draws.
void BM_ClimbAuto(benchmark::State& state) {
  CatHandle* h = world(static_cast<int>(state.range(0)), false);
  settle(h, 1000, 1080);
  catcore::Cat& c = h->cat;
  const catcore::Support floor = c.support;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cat_climb_auto(h));
    c.state = catcore::State::Ground;
    c.support = floor;
    c.x = 1000;
    c.y = 1080;
    c.vx = c.vy = 0;
    cat_stop(h);
  }
  delete h;
}
BENCHMARK(BM_ClimbAuto)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
