mewdrift_test(cat_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatDesktopTest.cpp LIBS Qt6::Widgets X11 TIMEOUT 900)
mewdrift_test(cat_life_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatLifeDesktopTest.cpp LIBS Qt6::Widgets X11 TIMEOUT 900)
