mewdrift_test(ask_seal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskSealTest.cpp LIBS ask)
mewdrift_test(ask_client_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskClientTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h
  LIBS ask)
mewdrift_test(ask_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskSettingsTest.cpp LIBS ask platform_fake)
mewdrift_test(ask_service_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelayServer.h
  LIBS ask platform_fake)
mewdrift_test(ask_keyring_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyringTest.cpp LIBS ask platform_x11 X11)
# The same suite with no session bus at all: no Secret Service to talk to.
add_test(NAME ask_keyring_absent_test COMMAND ask_keyring_test --gtest_filter=NoKeyring.*)
set_tests_properties(ask_keyring_absent_test PROPERTIES LABELS unit TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MEWDRIFT_NO_KEYRING=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
