mewdrift_test(platform_geometry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/GeometryTest.cpp LIBS platform)
