/*
 * Holds the state that the cat's body and the guest brain carry from one call to the next. Cat
 * keeps the world as areas and boxes, a single current State, and an optional walk goal with an
 * optional climb to follow it. Brain::think reads the body through pose() and bounds(), then
 * steers it with walk goals, fly or climbAuto. Body and brain each own an Rng, so draws made by
 * one do not shift the other's sequence. CatHandle keeps one cat and one brain together with their
 * buffers.
 */
#pragma once
// The engine's internal records: world, body, brain and the handle behind the C interface.

#include "cat_core.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace catcore {

// y grows downward, so y0 is the top edge and y1 the bottom.
struct Area {
  double x0, y0, x1, y1;
};

// The id is not the position in Cat::boxes. occluded and standable take the position, while
// Support, Wall and PendingClimb store the id, so the two must not be mixed.
struct Box {
  double x0, y0, x1, y1;
  uint32_t id;
  uint32_t flags;
};

// xorshift32 (13, 17, 5); a draw returns the new state / 2^32.
struct Rng {
  // The state must not be 0: the shifts would keep it there and every draw would return 0.
  uint32_t s = 0x9e3779b9u;
  // From a non-zero state the result is above 0 and below 1, so a test such as next() < 0.7 passes
  // about 70% of the time.
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s / 4294967296.0;
  }
};

// Side 0: the wall is at the cat's left; side 1: at its right.
struct Wall {
  bool box = false;
  uint32_t id = 0;  // box id, or area index
  // A cat on the left face of a box has the wall at its right, so its side is 1.
  int side = 0;
};

enum class State { Ground = 0, Air = 1, Climb = 2, Held = 3, Fixed = 4, Flying = 5 };

struct Support {
  bool box = false;
  uint32_t id = 0;  // box id, or area index
};

struct ClimbState {
  double c = 0, target = 0, pauseUntil = 0, top = 0;
  Wall wall;
  bool follow = false;
  uint32_t followBox = 0;
};

struct Flight {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, t0 = 0, dur = 1;
  bool fix = false;
};

struct WalkGoal {
  double x;
  bool run;
  bool offscreen;
};

// area and height matter for kinds 0 and 1, box for kinds 1 and 2; the climbing code fills the
// rest with 0.
struct PendingClimb {
  int kind;  // 0 edge to a height, 1 edge then leap onto a box, 2 box face
  uint32_t area;
  int side;
  double height;
  uint32_t box;
};

struct LastWall {
  uint32_t id;
  int side;
};

struct Soft {
  double s = 0, v = 0;
};

enum class BlendKind { GroundToWall, WallToGround, OverTheTop, AirToWall, WallToAir };

struct Blend {
  BlendKind kind;
  double t0, dur, p0x, p0y, a0, cx, cy;
};

struct Range {
  // The ends may need ordering before a clamp, as Brain::think does.
  double lo, hi;
};

struct Pose {
  double cx = 0, cy = 0, angle = 0;
  bool flip = false;
  double sx = 1, sy = 1, fx = 0, fy = 0;
  int state = 1;
  int moving = 0;
  double support = -2;
  double vx = 0, vy = 0;
  bool boxFace = false;
  bool left = false;
  double hx = 0, hy = 0;
};

// Candidates of the automatic climbing phases, kept in the body so that
// choosing a move allocates nothing.
struct FaceCandidate {
  uint32_t id;
  int side;
  // Where the cat's centre stands to touch the face, half a width outside it.
  double approach;
};
struct LeapCandidate {
  uint32_t id;
  int side;
  double wallX, bt, bb, dist;
  // Position in Cat::boxes, used to break ties between equal distances.
  uint32_t order;
};
struct LeapTarget {
  uint32_t id;
  double top;
};

struct Cat {
  Cat();

  std::vector<Area> areas;
  std::vector<Box> boxes;
  double p[CAT_P_COUNT];

  State state = State::Air;
  Support support;
  double offset = 0;
  ClimbState climb;
  Flight flight;

  double x = 640, y = 0, vx = 0, vy = 0;
  double grabDx = 0, grabDy = 0;
  std::optional<WalkGoal> walk;
  // Belongs to the current walk goal, so whoever sets an unrelated goal must clear it, as the
  // brain's walkTo does.
  std::optional<PendingClimb> pending;
  std::optional<LastWall> lastWall;

  Soft soft;
  std::optional<Blend> blend;
  double gait = 1, phase = 0;
  double clock = 0;
  double lastFx = 640, lastFy = 0, lastAngle = 0;
  std::optional<double> lastWallLine;
  double holdUntil = 0;
  bool prevGround = false, prevAir = false, prevClimb = false;
  uint32_t events = 0;
  Rng rng;
  bool left = false;

  // Each search clears its list before filling it, so nothing in these lists may be relied on
  // after the search that built it.
  std::vector<FaceCandidate> faceCands;
  std::vector<LeapCandidate> leapCands;
  std::vector<LeapTarget> leapTargets;

  double w() const { return p[CAT_P_WIDTH]; }
  double h() const { return p[CAT_P_HEIGHT]; }
  bool passThrough() const { return p[CAT_P_PASS_THROUGH] != 0; }

  // World queries.
  uint32_t areaIndex(double px, double py) const;
  const Area& area(uint32_t i) const;
  bool occluded(uint32_t i, double px, double py) const;
  bool standable(uint32_t i, double px) const;
  std::optional<double> wallLine(const Wall& wall) const;
  int findBox(uint32_t id) const;

  // Body.
  Range bounds() const;
  void newGait();
  double gaitWobble() const;
  double walkSpeed(bool run) const;
  double climbSpeed() const;
  void setWalk(const WalkGoal& goal);
  void landOn(const Support& s);
  void groundOnFloor(uint32_t index);
  void leaveWall();
  void fallFromRest();
  void startClimb(const Wall& wall, bool follow, uint32_t followBox, double a, double b);
  void runPending(const PendingClimb& pc);
  void jumpTo(double tx, double ty);
  void jumpOffWall(int side);
  void fly(bool fix, double tx, double ty);
  uint32_t step(double dt);

  // Automatic climbing.
  bool climbAuto();

  // Spring and pose.
  void springStep(double dt, bool inAir, double vyNow);
  Pose basePose() const;
  Pose pose() const;

 private:
  void stepFlying();
  void stepGroundBox(double dt);
  void stepGroundFloor(double dt);
  void walkStep(double dt);
  void stepAir(double dt);
  void stepClimb(double dt);
  void stepClimbBox(double dt);
  void stepClimbEdge(double dt);
  void endOfClimbChoice(double c, double lo, double hi);
  void bookkeeping();
  void startBlend(BlendKind kind, double dur, double cx, double cy);
  bool climbFace();
  bool leapAtFace();
  void headForEdge();
};

struct Brain {
  // Time since the current act began; code that changes act restarts it, except for the switch to
  // 8 off the ground.
  double t = 0;
  double dur = 1.5;
  // Either 1 or -1. For acts 6 and 7 the cat's place is hx - R * dir, so 1 puts it left of the
  // host; a play leap lands on the side dir points to.
  double dir = 1;
  // Time left until play may start again; it runs down in every body state.
  double cooldown = 0;
  // Time until the next play leap, counted only on the ground near the host.
  double hop = 0;
  Rng rng;
  // 1 is a walk, 2 a run, 3 to 5 are stationary, 6 stays beside the host, 7 follows it, 8 is a
  // climb or time off the ground, and 9 is play. 0 is a short idle spell.
  uint32_t act = 0;

  uint32_t think(Cat& cat, bool host, double dt, double hx, double hy);

 private:
  void startPlay();
  uint32_t newAct(Cat& cat, bool near, double hx, double R, double lo, double hi);
};

}  // namespace catcore

struct CatHandle {
  explicit CatHandle(uint32_t seed);

  catcore::Cat cat;
  double buf[CAT_BUF_LEN] = {};
  std::vector<catcore::Area> scratchAreas;
  std::vector<catcore::Box> scratchBoxes;
  catcore::Brain brain;
  double pose[CAT_POSE_LEN] = {};
};
