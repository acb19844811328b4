/* Compiled as C: the interface must be usable without C++. */
#include "cat_core.h"

int cat_core_c_client(CatHandle** out) {
  CatHandle* h = cat_new(42u);
  *out = h;
  double* b = cat_buf(h);
  const double* p;
  int i;
  b[0] = 0;
  b[1] = 0;
  b[2] = 1280;
  b[3] = 800;
  cat_set_areas(h, 1u);
  cat_set_boxes(h, 0u);
  cat_param(h, CAT_P_WALK_SPEED, 60);
  cat_place(h, 640, 700);
  cat_poke(h, 0.1);
  cat_face(h, 1);
  cat_stop(h);
  cat_grab(h, 640, 700);
  cat_drag(h, 640, 700);
  cat_release(h, 0, 0);
  cat_fix_at(h, 640, 700);
  cat_unfix(h);
  cat_fly_fix(h, 600, 700);
  cat_hop_to(h, 600, 700); /* replaces the fixed flight with one that ends falling */
  (void)cat_think(h, 0, 0.016, 0, 0);
  (void)cat_climb_auto(h);
  for (i = 0; i < 600 && cat_buf_len() == CAT_BUF_LEN; ++i) {
    (void)cat_step(h, 1.0 / 60);
    if (i == 300) {
      cat_walk_to(h, 0, 500);
      cat_walk_off(h, 1, -1);
    }
  }
  p = cat_pose(h);
  cat_free((CatHandle*)0); /* null is ignored; the caller frees h */
  return (int)p[CAT_POSE_FY];
}
