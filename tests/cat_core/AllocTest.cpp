// The per-frame calls must not allocate: count every global allocation around them.
#include "cat_core.h"
#include "cat_core/src/Engine.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

using testsupport::allocations;

// Each box takes six doubles in the handle's buffer: a number from 1, left, top, right, bottom and
// a last value of 3 or 7. For i = 12 and no shift, x is 280 and y is 260, so the box ends at 480
// and 520. The buffer must be filled before cat_set_boxes is called.
void writeBoxes(CatHandle* h, int n, double shift) {
  double* b = cat_buf(h);
  for (int i = 0; i < n; ++i) {
    const double x = 40 + (i % 10) * 120 + shift, y = 150 + (i / 10) * 110;
    const double rec[6] = {double(i + 1), x, y, x + 200, y + 260, i % 3 ? 7.0 : 3.0};
    for (int k = 0; k < 6; ++k) b[i * 6 + k] = rec[k];
  }
  cat_set_boxes(h, static_cast<uint32_t>(n));
}

}  // namespace

TEST(CatAllocation, StepsPosesCommandsAndSetCallsAllocateNothing) {
  const long atStart = allocations.load();
  CatHandle* h = cat_new(1234);
  ASSERT_GT(allocations.load(), atStart);  // the counter sees the engine's allocations
  double* b = cat_buf(h);
  const double areas[8] = {0, 0, 1280, 800, 1280, 0, 2560, 900};
  for (int i = 0; i < 8; ++i) b[i] = areas[i];
  cat_set_areas(h, 2);
  writeBoxes(h, 50, 0);
  cat_place(h, 640, 700);

  // Read after creation and the first set calls, so their allocations do not count.
  const long before = allocations.load();
  uint32_t events = 0;
  double sum = 0;
  // The differing intervals and offsets interleave the commands with ordinary steps.
  for (int i = 0; i < 10000; ++i) {
    cat_param(h, CAT_P_WIDTH, 96);
    cat_param(h, CAT_P_HEIGHT, 64);
    cat_param(h, CAT_P_WALK_SPEED, 60);
    cat_think(h, i % 1200 < 600, 1.0 / 60, 900, 800);
    events |= cat_step(h, 1.0 / 60);
    sum += cat_pose(h)[CAT_POSE_FX];
    if (i % 700 == 0) cat_climb_auto(h);
    if (i % 900 == 450) cat_walk_to(h, 1, 1500);
    if (i % 1300 == 1) cat_hop_to(h, 400, 600);
    if (i % 2000 == 100) {
      cat_grab(h, 500, 500);
      cat_drag(h, 520, 480);
      cat_release(h, 900, -400);
    }
    if (i % 2500 == 200) {
      cat_fix_at(h, 300, 300);
      cat_unfix(h);
      cat_poke(h, 1.2);
    }
    if (i % 60 == 0) {
      writeBoxes(h, 50, (i / 60) % 7);
      cat_set_areas(h, 2);
    }
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_NE(events, 0u);
  // False only for NaN, which would persist in the sum once any pose had produced it.
  EXPECT_TRUE(sum == sum);
  cat_free(h);
}
