mewdrift_test(config_look_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LookTest.cpp LIBS config platform Qt6::Test)
