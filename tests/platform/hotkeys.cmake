mewdrift_test(platform_x11_hotkeys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/X11HotKeysTest.cpp X11
  LIBS platform_x11 X11)
