mewdrift_bench(furniture_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/FurnitureBench.cpp LIBS cat bench_offscreen_main)
