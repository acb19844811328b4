mewdrift_bench(ask_panel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskPanelBench.cpp LIBS ask platform_fake bench_offscreen_main)
