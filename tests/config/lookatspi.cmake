pkg_check_modules(LOOK_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
mewdrift_test(config_look_atspi_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LookAtspiTest.cpp X11
  LIBS config platform PkgConfig::ATSPI PkgConfig::LOOK_GOBJECT)
# A screen reader would switch the bridge on; nothing in the test session does,
# and waiting for the registry to announce itself is slow on a loaded machine.
set_property(TEST config_look_atspi_test APPEND PROPERTY ENVIRONMENT QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
