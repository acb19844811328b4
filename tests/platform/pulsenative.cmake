mewdrift_test(platform_pulse_native_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PulseNativeTest.cpp
  LIBS platform_x11 NO_QT_MAIN TIMEOUT 120)
