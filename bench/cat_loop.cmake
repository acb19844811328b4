mewdrift_bench(cat_loop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatLoopBench.cpp LIBS cat platform_fake)
