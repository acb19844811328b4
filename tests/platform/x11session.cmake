mewdrift_test(platform_x11_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/X11SessionTest.cpp X11
  LIBS platform PkgConfig::XCB)
