mewdrift_test(platform_x11_sensing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/X11SensingTest.cpp
  LIBS cat platform_x11 Qt6::Test X11)
mewdrift_test(platform_call_sensors_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CallSensorsTest.cpp
  LIBS platform_x11 NO_QT_MAIN)
