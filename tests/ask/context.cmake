mewdrift_test(ask_context_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskContextTest.cpp LIBS ask platform_fake)
