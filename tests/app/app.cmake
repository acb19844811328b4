mewdrift_test(app_quit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppQuitTest.cpp LIBS app platform_fake)
