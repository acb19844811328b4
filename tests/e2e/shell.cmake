# The shell on a real desktop: once with the session's tray host, once without one.
mewdrift_test(shell_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellDesktopTest.cpp LIBS desktop_support Qt6::Widgets X11 TIMEOUT 600)
set_tests_properties(shell_desktop_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=xcb;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR};GTEST_FILTER=-NoTray*")
add_test(NAME shell_desktop_notray_test COMMAND ${PROJECT_SOURCE_DIR}/scripts/x11-session $<TARGET_FILE:shell_desktop_test>)
set_tests_properties(shell_desktop_notray_test PROPERTIES LABELS x11 TIMEOUT 300 ENVIRONMENT
  "QT_QPA_PLATFORM=xcb;X11_SESSION_NO_TRAY=1;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR};GTEST_FILTER=NoTray*")
