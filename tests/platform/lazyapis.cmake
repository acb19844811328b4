mewdrift_test(platform_lazy_apis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LazyApisTest.cpp LIBS platform_x11)
target_compile_definitions(platform_lazy_apis_test PRIVATE MEWDRIFT_APP_BINARY="$<TARGET_FILE:mewdrift>")
add_dependencies(platform_lazy_apis_test mewdrift)
