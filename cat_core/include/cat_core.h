#pragma once
/* The cat motion engine's C interface.
 *
 * One opaque handle holds one cat body in a world of screen areas and boxes.
 * Coordinates are points with y growing downward; the body's reference point is
 * its feet (the middle of the bottom edge of the upright body). Nothing here
 * allocates per frame, owns a thread, or keeps global state. A handle lives until
 * the process ends. Usable from C and C++. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CatHandle CatHandle;

/* Sizes. */
#define CAT_BUF_LEN 3072u   /* doubles in the input buffer */
#define CAT_POSE_LEN 20u    /* doubles written by cat_pose */
#define CAT_MAX_AREAS 768u
#define CAT_MAX_BOXES 512u
#define CAT_AREA_DOUBLES 4u /* x0, y0, x1, y1 */
#define CAT_BOX_DOUBLES 6u  /* id, x0, y0, x1, y1, flags */

/* Box flags. */
#define CAT_BOX_STAND 1u /* the top can be stood on */
#define CAT_BOX_CLIMB 2u /* the left and right faces can be climbed */
#define CAT_BOX_HIDE 4u  /* hides what lies behind it (boxes later in the list) */

/* Parameter ids for cat_param. */
enum {
  CAT_P_WIDTH = 0,
  CAT_P_HEIGHT = 1,
  CAT_P_WALK_SPEED = 2,
  CAT_P_RUN_SPEED = 3,
  CAT_P_GRAVITY = 4,
  CAT_P_CLIMB_SPEED = 5,
  CAT_P_CATCH_CHANCE = 6,
  CAT_P_CATCH_MAX_SPEED = 7,
  CAT_P_PASS_THROUGH = 8,
  CAT_P_AIR_DRAG = 9,
  CAT_P_SPRING_K = 10,
  CAT_P_SPRING_DAMPING = 11,
  CAT_P_SQUASH_WIDTH = 12,
  CAT_P_LAND_BASE = 13,
  CAT_P_LAND_PER_SPEED = 14,
  CAT_P_LAND_MAX = 15,
  CAT_P_JUMP_STRETCH = 16,
  CAT_P_WALL_BASE = 17,
  CAT_P_WALL_PER_SPEED = 18,
  CAT_P_WALL_MAX = 19,
  CAT_P_AIR_STRETCH_MAX = 20,
  CAT_P_AIR_STRETCH_PER_SPEED = 21,
  CAT_P_GAIT_MIN = 22,
  CAT_P_GAIT_MAX = 23,
  CAT_P_GAIT_WOBBLE = 24,
  CAT_P_GAIT_WOBBLE_HZ = 25,
  CAT_P_APEX_BAND = 26,
  CAT_P_APEX_GRAVITY = 27,
  CAT_P_FALL_GRAVITY = 28,
  CAT_P_COUNT = 29
};

/* Event bits returned by cat_step. */
#define CAT_EV_LANDED 0x01u      /* on a box top, an area floor, or over a climbed box */
#define CAT_EV_GOAL 0x02u        /* the walk goal was reached */
#define CAT_EV_WALL_CATCH 0x04u  /* a wall was caught from the air */
#define CAT_EV_CLIMB_OVER 0x08u  /* climbed over a box's top (with CAT_EV_LANDED) */
#define CAT_EV_LOST 0x10u        /* the support was lost; falls from rest */
#define CAT_EV_LEAP 0x20u        /* leapt off a wall or from a screen edge onto a box */
#define CAT_EV_STEP_OFF 0x21u    /* stepped off at the foot of a wall (LEAP | LANDED) */
#define CAT_EV_FLIGHT_END 0x40u  /* a flight ended */

/* Body states (pose slot 8; plain numbers so they compare with the double slots). */
#define CAT_S_GROUND 0
#define CAT_S_AIR 1
#define CAT_S_CLIMB 2
#define CAT_S_HELD 3
#define CAT_S_FIXED 4
#define CAT_S_FLYING 5

/* Pose slots written by cat_pose. */
enum {
  CAT_POSE_CX = 0,
  CAT_POSE_CY = 1,
  CAT_POSE_ANGLE = 2,
  CAT_POSE_FLIP = 3,
  CAT_POSE_SX = 4,
  CAT_POSE_SY = 5,
  CAT_POSE_FX = 6,
  CAT_POSE_FY = 7,
  CAT_POSE_STATE = 8,
  CAT_POSE_MOVING = 9,
  CAT_POSE_SUPPORT = 10,
  CAT_POSE_VX = 11,
  CAT_POSE_VY = 12,
  CAT_POSE_ON_BOX_FACE = 13,
  CAT_POSE_LEFT = 14,
  CAT_POSE_HX = 15,
  CAT_POSE_HY = 16,
  CAT_POSE_LO = 17,
  CAT_POSE_HI = 18,
  CAT_POSE_ZERO = 19
};

/* Guest brain act codes (cat_think). */
enum {
  CAT_ACT_IDLE = 0,
  CAT_ACT_WALK = 1,
  CAT_ACT_RUN = 2,
  CAT_ACT_SIT = 3,
  CAT_ACT_GROOM = 4,
  CAT_ACT_SLEEP = 5,
  CAT_ACT_BESIDE = 6,
  CAT_ACT_FOLLOW = 7,
  CAT_ACT_CLIMB = 8,
  CAT_ACT_PLAY = 9
};

/* Makes a handle; a seed of 0 is replaced by 0x9e3779b9. Never returns null. */
CatHandle* cat_new(uint32_t seed);

/* Releases a handle from cat_new; null is ignored. */
void cat_free(CatHandle* h);

/* The input buffer (CAT_BUF_LEN doubles) read by cat_set_areas and cat_set_boxes. */
double* cat_buf(CatHandle* h);
uint32_t cat_buf_len(void);

/* Stores a parameter; id 8 stores whether value != 0; ids above 28 are ignored. */
void cat_param(CatHandle* h, uint32_t id, double value);

/* n = 0 keeps the old list; otherwise the first min(n, 768) area records. */
void cat_set_areas(CatHandle* h, uint32_t n);
/* The first min(n, 512) box records, front to back; n = 0 empties the list. */
void cat_set_boxes(CatHandle* h, uint32_t n);

/* Advances by dt clamped to 0 ... 0.05 s; returns and clears the event bits. */
uint32_t cat_step(CatHandle* h, double dt);
/* Writes and returns the CAT_POSE_LEN pose slots, valid until the next call. */
const double* cat_pose(CatHandle* h);

void cat_place(CatHandle* h, double x, double y);
void cat_walk_to(CatHandle* h, int32_t run, double x);
void cat_walk_off(CatHandle* h, int32_t run, double direction);
void cat_stop(CatHandle* h);
void cat_face(CatHandle* h, int32_t left);
void cat_grab(CatHandle* h, double x, double y);
void cat_drag(CatHandle* h, double x, double y);
void cat_release(CatHandle* h, double vx, double vy);
void cat_fix_at(CatHandle* h, double x, double y);
void cat_unfix(CatHandle* h);
void cat_fly_fix(CatHandle* h, double x, double y);
void cat_hop_to(CatHandle* h, double x, double y);
/* Starts an automatic climbing move; 1 when the body was on the ground, else 0. */
int32_t cat_climb_auto(CatHandle* h);
/* Adds to the squash spring's velocity; positive squashes. */
void cat_poke(CatHandle* h, double amount);
/* One guest-brain decision; the host point is ignored when host is 0. */
uint32_t cat_think(CatHandle* h, int32_t host, double dt, double host_x, double host_y);

#ifdef __cplusplus
}
#endif
