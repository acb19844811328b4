mewdrift_test(cat_behavior_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatBehaviorTest.cpp LIBS cat NO_QT_MAIN)
mewdrift_test(cat_controller_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatControllerTest.cpp LIBS cat platform_fake)
mewdrift_test(cat_life_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatLifeTest.cpp LIBS cat platform_fake)
mewdrift_test(cat_controller_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatControllerX11Test.cpp LIBS cat platform_x11 X11)
