// The cat_* functions (placeholder bodies until the engine lands).
#include "cat_core.h"

struct CatHandle {
  double buf[CAT_BUF_LEN] = {};
  double pose[CAT_POSE_LEN] = {};
};

extern "C" {

CatHandle* cat_new(uint32_t) { return new CatHandle(); }
double* cat_buf(CatHandle* h) { return h->buf; }
uint32_t cat_buf_len(void) { return CAT_BUF_LEN; }
void cat_param(CatHandle*, uint32_t, double) {}
void cat_set_areas(CatHandle*, uint32_t) {}
void cat_set_boxes(CatHandle*, uint32_t) {}
uint32_t cat_step(CatHandle*, double) { return 0; }
const double* cat_pose(CatHandle* h) { return h->pose; }
void cat_place(CatHandle*, double, double) {}
void cat_walk_to(CatHandle*, int32_t, double) {}
void cat_walk_off(CatHandle*, int32_t, double) {}
void cat_stop(CatHandle*) {}
void cat_face(CatHandle*, int32_t) {}
void cat_grab(CatHandle*, double, double) {}
void cat_drag(CatHandle*, double, double) {}
void cat_release(CatHandle*, double, double) {}
void cat_fix_at(CatHandle*, double, double) {}
void cat_unfix(CatHandle*) {}
void cat_fly_fix(CatHandle*, double, double) {}
void cat_hop_to(CatHandle*, double, double) {}
int32_t cat_climb_auto(CatHandle*) { return 0; }
void cat_poke(CatHandle*, double) {}
uint32_t cat_think(CatHandle*, int32_t, double, double, double) { return 0; }

}
