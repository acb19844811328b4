#pragma once
// One cat body as the application sees it: owns one engine handle, sends the
// tuning once, hands the engine screens and boxes, and reads the pose back in
// screen coordinates (y up). The engine is y-down from `top`, the highest top
// edge of all screens; every y crosses as `top - y`, both ways.
#include "platform/ExternalWindow.h"
#include "platform/Geometry.h"

#include "cat_core.h"

#include <cstdint>
#include <utility>
#include <vector>

struct BehaviorConfig;

class CatCore final {
public:
    enum class State { ground = 0, air = 1, climb = 2, held = 3, fixed = 4, flying = 5 };

    struct Pose {
        Point center;
        double angle = 0; // degrees, in the engine's y-down sense
        bool flip = false;
        double sx = 1;
        double sy = 1;
        Point feet;
        State state = State::air;
        int moving = 0;   // 0 still, 1 walking or climbing, 2 running
        int support = -2; // box id, -1 on a floor, -2 not on the ground
        Point head;
        double lo = 0;
        double hi = 0;
        bool left = false;
    };

    // Tuned from SharedConfig::behavior().
    explicit CatCore(std::uint32_t seed);
    CatCore(std::uint32_t seed, const BehaviorConfig& cfg);
    ~CatCore();
    CatCore(const CatCore&) = delete;
    CatCore& operator=(const CatCore&) = delete;

    CatHandle* const h;
    double top = 0;

    Pose pose() const;
    // Visible and full frames of the screens, in the platform's screen order.
    void screens(const std::vector<Rect>& visible, const std::vector<Rect>& all);
    // Boxes front to back: other applications' windows, then furniture.
    void windows(const std::vector<ExternalWindow>& list);

    // The parameters sent at creation, in the order they are sent.
    static std::vector<std::pair<std::uint32_t, double>> parameters(const BehaviorConfig& cfg);
    // The pose slots of the engine, read with the given top.
    static Pose poseFrom(const double* slots, double top);
};
