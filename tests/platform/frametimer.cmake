mewdrift_test(platform_frame_timer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameTimerTest.cpp LIBS platform)
