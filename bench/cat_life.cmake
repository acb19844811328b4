mewdrift_bench(cat_life_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatLifeBench.cpp LIBS cat platform_fake)
