mewdrift_test(ask_talk_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TalkRulesTest.cpp LIBS ask platform_fake)
mewdrift_test(ask_talk_views_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TalkViewsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h
  LIBS ask platform_fake)
# The installed program's Ask panel under openbox, against the loopback relay.
mewdrift_test(ask_panel_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskPanelDesktopTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h LIBS ask platform_fake desktop_support PkgConfig::ATSPI X11 TIMEOUT 600)
