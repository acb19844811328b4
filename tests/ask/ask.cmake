mewdrift_test(ask_seal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskSealTest.cpp LIBS ask)
mewdrift_test(ask_client_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskClientTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h
  LIBS ask)
