pkg_check_modules(LOOK_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
mewdrift_test(config_look_atspi_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LookAtspiTest.cpp X11
  LIBS config platform PkgConfig::ATSPI PkgConfig::LOOK_GOBJECT)
