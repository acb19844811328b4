mewdrift_bench(ask_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskBench.cpp LIBS ask)
