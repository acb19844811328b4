mewdrift_test(platform_safefile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SafeFileTest.cpp LIBS platform)
