/*
 * Wraps one engine body: sends it tuning, screens and boxes, and turns its pose into screen
 * coordinates. screens() and windows() fill the same engine buffer and hand it over at once, so
 * neither relies on what the other left there. screens() must run before windows() and pose(),
 * because it sets the top that flips every y. When the top changes, the boxes need sending again,
 * since those in the engine were flipped with the old one.
 */
#include "cat_core/host/CatCore.h"

#include "config/BehaviorConfig.h"
#include "config/SharedConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The engine's own feel, used when the configuration has none.
constexpr BehaviorConfig::Feel kDefaultFeel{420, 13, 0.85, 1.5, 300, 6.5, 4.5, 1.5, 500, 5,
                                            0.16, 9000, 0.7, 1.35, 0.28, 1.4, 260, 0.55, 1.12};
// Air speed keeps 0.995 of itself per 60 Hz frame: 0.995^60.
constexpr double kAirDrag = 0.7402609576967045;

CatHandle* newHandle(std::uint32_t seed)
{
    CatHandle* h = cat_new(seed);
    if (!h) {
        std::fputs("Mewdrift: the motion engine could not make a body\n", stderr);
        std::abort();
    }
    return h;
}

} // namespace

CatCore::CatCore(std::uint32_t seed) : CatCore(seed, SharedConfig::behavior()) {}

CatCore::CatCore(std::uint32_t seed, const BehaviorConfig& cfg) : h(newHandle(seed))
{
    // Ids that parameters() does not list, such as the body's width and height, keep the engine's
    // defaults.
    for (const auto& [id, value] : parameters(cfg))
        cat_param(h, id, value);
}

// A visiting friend's cat gets a body per visit: it goes with the visit.
CatCore::~CatCore()
{
    cat_free(h);
}

std::vector<std::pair<std::uint32_t, double>> CatCore::parameters(const BehaviorConfig& cfg)
{
    const BehaviorConfig::Feel& f = cfg.feel ? *cfg.feel : kDefaultFeel;
    // Order matters: the values get consecutive ids from CAT_P_SPRING_K (10) to CAT_P_FALL_GRAVITY
    // (28), so these 19 must follow the enum.
    const double feel[] = {f.springK,      f.springDamping,      f.squashWidth, f.landBase, f.landPerSpeed,
                           f.landMax,      f.jumpStretch,        f.wallBase,    f.wallPerSpeed, f.wallMax,
                           f.airStretchMax, f.airStretchPerSpeed, f.gaitMin,     f.gaitMax,  f.gaitWobble,
                           f.gaitWobbleHz, f.apexBand,           f.apexGravity, f.fallGravity};
    std::vector<std::pair<std::uint32_t, double>> out;
    out.reserve(24);
    std::uint32_t id = CAT_P_SPRING_K;
    for (double v : feel)
        out.emplace_back(id++, v);
    out.emplace_back(CAT_P_WALK_SPEED, cfg.motion.walkSpeed);
    out.emplace_back(CAT_P_RUN_SPEED, cfg.motion.runSpeed);
    out.emplace_back(CAT_P_GRAVITY, cfg.motion.gravity);
    out.emplace_back(CAT_P_CLIMB_SPEED, cfg.motion.climbSpeed);
    out.emplace_back(CAT_P_AIR_DRAG, kAirDrag);
    return out;
}

CatCore::Pose CatCore::poseFrom(const double* s, double top)
{
    Pose p;
    // With top 900, an engine y of 700 becomes 200. Angle, scales and the x range pass unchanged.
    p.center = {s[CAT_POSE_CX], top - s[CAT_POSE_CY]};
    p.angle = s[CAT_POSE_ANGLE];
    p.flip = s[CAT_POSE_FLIP] == 1.0;
    p.sx = s[CAT_POSE_SX];
    p.sy = s[CAT_POSE_SY];
    p.feet = {s[CAT_POSE_FX], top - s[CAT_POSE_FY]};
    // A value outside 0 to 5, or not a number, becomes air instead of an invalid enum value.
    const double state = s[CAT_POSE_STATE];
    p.state = state >= 0 && state < 6 ? State(int(state)) : State::air;
    p.moving = int(s[CAT_POSE_MOVING]);
    p.support = int(s[CAT_POSE_SUPPORT]);
    p.head = {s[CAT_POSE_HX], top - s[CAT_POSE_HY]};
    p.lo = s[CAT_POSE_LO];
    p.hi = s[CAT_POSE_HI];
    p.left = s[CAT_POSE_LEFT] == 1.0;
    return p;
}

CatCore::Pose CatCore::pose() const { return poseFrom(cat_pose(h), top); }

void CatCore::screens(const std::vector<Rect>& visible, const std::vector<Rect>& all)
{
    top = 0;
    // Starts from the first screen rather than 0, so screens lying wholly below 0 still give their
    // true top.
    for (std::size_t i = 0; i < all.size(); ++i)
        top = i == 0 ? all[i].maxY() : std::max(top, all[i].maxY());
    double* buf = cat_buf(h);
    // The buffer holds 3072 / 4 = 768 records; further screens are dropped.
    const std::size_t n = std::min<std::size_t>(visible.size(), cat_buf_len() / CAT_AREA_DOUBLES);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& r = visible[i];
        double* a = buf + i * CAT_AREA_DOUBLES;
        a[0] = r.minX();
        // The flip swaps the edges: maxY 850 with top 900 becomes 50, the smaller y.
        a[1] = top - r.maxY();
        a[2] = r.maxX();
        a[3] = top - r.minY();
    }
    cat_set_areas(h, std::uint32_t(n));
}

void CatCore::windows(const std::vector<ExternalWindow>& list)
{
    double* buf = cat_buf(h);
    // Room for 3072 / 6 = 512 boxes; the rearmost are the ones left out.
    const std::size_t n = std::min<std::size_t>(list.size(), cat_buf_len() / CAT_BOX_DOUBLES);
    for (std::size_t i = 0; i < n; ++i) {
        const ExternalWindow& w = list[i];
        double* b = buf + i * CAT_BOX_DOUBLES;
        b[0] = w.id;
        b[1] = w.frame.minX();
        b[2] = top - w.frame.maxY();
        b[3] = w.frame.maxX();
        b[4] = top - w.frame.minY();
        b[5] = w.flags.value_or(CAT_BOX_STAND | CAT_BOX_CLIMB | CAT_BOX_HIDE);
    }
    cat_set_boxes(h, std::uint32_t(n));
}
