mewdrift_test(app_shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlRouteTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusMenuTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MenuBarIconTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LegacyBundleTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HotkeysTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SingleInstanceTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SingleInstanceSocketTest.cpp
  LIBS app Qt6::Network)
mewdrift_test(app_presence_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresenceBeaconTest.cpp LIBS app TIMEOUT 120)
mewdrift_test(app_updater_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdaterTest.cpp LIBS app OpenSSL::Crypto TIMEOUT 120)
mewdrift_test(app_quit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppQuitTest.cpp LIBS app platform_fake)
add_test(NAME app_update_e2e COMMAND ${PROJECT_SOURCE_DIR}/scripts/x11-session ${CMAKE_CURRENT_LIST_DIR}/update-e2e.sh)
set_tests_properties(app_update_e2e PROPERTIES LABELS x11 TIMEOUT 180
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR}")

add_test(NAME app_startup_libraries
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/startup_libraries.py $<TARGET_FILE:mewdrift>)
set_tests_properties(app_startup_libraries PROPERTIES LABELS unit TIMEOUT 60)
