mewdrift_test(ask_talk_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TalkRulesTest.cpp LIBS ask platform_fake)
