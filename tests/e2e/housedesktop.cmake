# The installed program's cat house on a real desktop with a tray host.
mewdrift_test(house_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/HouseDesktopTest.cpp LIBS desktop_support Qt6::Widgets X11 TIMEOUT 600)
set_tests_properties(house_desktop_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=xcb;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR}")
# Under xfwm4 a click on the bare desktop moves no focus: only the press
# monitor sees it.
mewdrift_x11_variant(house_desktop_xfwm4_test house_desktop_test SESSION --wm xfwm4
  FILTER HouseDesktop.ClicksElsewhere* TIMEOUT 300)
