mewdrift_test(ask_seal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskSealTest.cpp LIBS ask)
