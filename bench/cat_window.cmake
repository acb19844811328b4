mewdrift_bench(cat_window_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatWindowBench.cpp LIBS cat bench_offscreen_main)
