mewdrift_test(app_shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlRouteTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusMenuTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MenuBarIconTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LegacyBundleTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HotkeysTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SingleInstanceTest.cpp
  LIBS app)
mewdrift_test(app_presence_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresenceBeaconTest.cpp LIBS app TIMEOUT 120)
