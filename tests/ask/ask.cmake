mewdrift_test(ask_seal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskSealTest.cpp LIBS ask)
mewdrift_test(ask_client_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskClientTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h
  LIBS ask)
mewdrift_test(ask_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskSettingsTest.cpp LIBS ask platform_fake)
mewdrift_test(ask_service_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h
  LIBS ask platform_fake)
