#pragma once
// Helpers for driving one engine handle with fixed steps in tests.

#include "cat_core.h"
#include "cat_core/src/Engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

namespace cattest {

constexpr double kDt = 1.0 / 60;

// The engine's random source, written out again so that tests predict its draws.
struct RefRng {
  uint32_t s;
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s / 4294967296.0;
  }
  std::vector<double> take(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(next());
    return v;
  }
};

// The first state whose next draws satisfy the conditions in order.
inline uint32_t stateWhere(std::initializer_list<std::function<bool(double)>> conds) {
  for (uint32_t s = 1;; ++s) {
    RefRng r{s};
    bool ok = true;
    for (const auto& c : conds)
      if (!c(r.next())) {
        ok = false;
        break;
      }
    if (ok) return s;
  }
}

struct BoxRec {
  double id, x0, y0, x1, y1, flags;
};

struct Eng {
  CatHandle* h;
  explicit Eng(uint32_t seed = 1) : h(cat_new(seed)) {}
  ~Eng() { cat_free(h); }
  Eng(const Eng&) = delete;
  Eng& operator=(const Eng&) = delete;

  catcore::Cat& cat() { return h->cat; }
  catcore::Brain& brain() { return h->brain; }

  void areas(std::initializer_list<std::array<double, 4>> list) {
    double* b = cat_buf(h);
    uint32_t n = 0;
    for (const auto& a : list)
      for (double v : a) b[n++] = v;
    cat_set_areas(h, n / 4);
  }
  void boxes(std::span<const BoxRec> list) {
    double* b = cat_buf(h);
    uint32_t n = 0;
    for (const auto& r : list) {
      for (double v : {r.id, r.x0, r.y0, r.x1, r.y1, r.flags}) b[n++] = v;
    }
    cat_set_boxes(h, n / 6);
  }
  void boxes(std::initializer_list<BoxRec> list) { boxes(std::span<const BoxRec>(list.begin(), list.size())); }
  const double* pose() { return cat_pose(h); }
  double slot(int i) { return cat_pose(h)[i]; }
  int state() { return static_cast<int>(slot(CAT_POSE_STATE)); }
  uint32_t step(double dt = kDt) { return cat_step(h, dt); }
  // Steps until an event with any of the bits arrives; returns that step's bits (0: none).
  uint32_t runUntil(uint32_t bits, int maxSteps = 2000, double dt = kDt) {
    for (int i = 0; i < maxSteps; ++i) {
      const uint32_t ev = step(dt);
      if (ev & bits) return ev;
    }
    return 0;
  }
  uint32_t run(int steps, double dt = kDt) {
    uint32_t all = 0;
    for (int i = 0; i < steps; ++i) all |= step(dt);
    return all;
  }
  // Puts the feet on the floor or box top just below (x, y) and lands there.
  void landAt(double x, double y) {
    cat_place(h, x, y);
    ASSERT_NE(runUntil(CAT_EV_LANDED), 0u);
  }
  // Throws the body from (x, y) with the given velocity.
  void throwFrom(double x, double y, double vx, double vy) {
    cat_place(h, x, y);
    cat_grab(h, x, y);
    cat_release(h, vx, vy);
  }
};

}  // namespace cattest
