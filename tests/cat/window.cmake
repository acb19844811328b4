mewdrift_test(cat_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatWindowTest.cpp LIBS cat)
mewdrift_test(cat_bubble_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BubbleWindowTest.cpp LIBS cat)
mewdrift_test(cat_window_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatWindowX11Test.cpp LIBS cat platform_x11 X11)
mewdrift_test(cat_overlay_platform_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverlayPlatformTest.cpp LIBS cat platform_x11 X11)
