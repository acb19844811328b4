mewdrift_test(config_loader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigLoaderTest.cpp LIBS config)
mewdrift_test(config_formats_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigFormatsTest.cpp LIBS config)
