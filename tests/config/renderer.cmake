mewdrift_test(config_renderer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpriteRendererTest.cpp LIBS config platform)
