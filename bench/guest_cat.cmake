mewdrift_bench(guest_cat_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/GuestCatBench.cpp LIBS cat bench_offscreen_main)
