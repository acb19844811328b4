mewdrift_test(platform_reduce_motion_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReduceMotionTest.cpp LIBS platform)
