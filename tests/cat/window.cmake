mewdrift_test(cat_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatWindowTest.cpp LIBS cat)
mewdrift_test(cat_bubble_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BubbleWindowTest.cpp LIBS cat)
mewdrift_test(cat_window_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatWindowX11Test.cpp LIBS cat platform_x11 X11)
mewdrift_test(cat_overlay_platform_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverlayPlatformTest.cpp LIBS cat platform_x11 X11)

# The window-level behaviour (click-through, the bubble, never focused, above
# everything, no dark boxes) under another window manager and with compositors.
mewdrift_x11_variant(cat_window_x11_xfwm4_test cat_window_x11_test SESSION --wm xfwm4 --compositor xfwm4)
mewdrift_x11_variant(cat_window_x11_picom_test cat_window_x11_test SESSION --compositor picom)
# Scaled screens, each way a desktop asks for it.
mewdrift_x11_variant(cat_window_x11_scale125_test cat_window_x11_test FILTER "CatWindowScaled.*"
  ENV "QT_SCALE_FACTOR=1.25;MEWDRIFT_EXPECT_SCALE=1.25")
mewdrift_x11_variant(cat_window_x11_scale15_test cat_window_x11_test FILTER "CatWindowScaled.*"
  ENV "QT_SCREEN_SCALE_FACTORS=1.5;MEWDRIFT_EXPECT_SCALE=1.5")
mewdrift_x11_variant(cat_window_x11_scale2_test cat_window_x11_test FILTER "CatWindowScaled.*"
  SESSION --dpi 192 ENV "MEWDRIFT_EXPECT_SCALE=2")
