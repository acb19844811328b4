mewdrift_test(cat_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatDesktopTest.cpp LIBS desktop_support Qt6::Widgets X11 TIMEOUT 900)
mewdrift_test(cat_life_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatLifeDesktopTest.cpp LIBS desktop_support Qt6::Widgets X11 TIMEOUT 900)
# The same desktop-level checks under xfwm4 with its compositor, under openbox
# with picom, and on a screen scaled by two (Xft.dpi 192; the test itself runs
# unscaled and measures in the server's pixels).
mewdrift_x11_variant(cat_desktop_xfwm4_test cat_desktop_test SESSION --wm xfwm4 --compositor xfwm4 TIMEOUT 900)
mewdrift_x11_variant(cat_desktop_picom_test cat_desktop_test SESSION --compositor picom TIMEOUT 900)
mewdrift_x11_variant(cat_desktop_scale2_test cat_desktop_test SESSION --dpi 192
  ENV "QT_ENABLE_HIGHDPI_SCALING=0;MEWDRIFT_TEST_SCALE=2" TIMEOUT 900)
add_dependencies(cat_desktop_test mischief_client)
