mewdrift_test(cat_sensing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemSensorsTest.cpp LIBS cat platform_fake)
