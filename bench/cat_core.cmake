mewdrift_bench(cat_core_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatCoreBench.cpp LIBS cat_core)
target_include_directories(cat_core_bench PRIVATE ${PROJECT_SOURCE_DIR})
