mewdrift_test(platform_window_list_filter_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowListFilterTest.cpp
  LIBS platform_x11 NO_QT_MAIN)
# Needs the root's client list to stay as written: no window manager rewrites it.
mewdrift_test(platform_x11_lying_list_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/X11LyingListTest.cpp X11
  LIBS platform_x11 PkgConfig::XCB)
set_property(TEST platform_x11_lying_list_test APPEND PROPERTY ENVIRONMENT X11_SESSION_NO_WM=1)
