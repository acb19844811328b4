mewdrift_test(cat_behavior_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatBehaviorTest.cpp LIBS cat NO_QT_MAIN)
mewdrift_test(cat_controller_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatControllerTest.cpp LIBS cat platform_fake)
mewdrift_test(cat_controller_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatControllerX11Test.cpp LIBS cat platform_x11 X11)
mewdrift_test(cat_mischief_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatMischiefTest.cpp LIBS cat platform_fake)
add_executable(mischief_client ${CMAKE_CURRENT_LIST_DIR}/MischiefClient.cpp)
target_link_libraries(mischief_client PRIVATE Qt6::Widgets)
mewdrift_test(cat_mischief_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/MischiefX11Test.cpp X11
  LIBS cat platform_x11 platform_fake TIMEOUT 180)
add_dependencies(cat_mischief_x11_test mischief_client)
