mewdrift_test(app_presence_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresenceBeaconTest.cpp LIBS app TIMEOUT 120)
