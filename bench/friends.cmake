mewdrift_bench(friends_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/FriendsBench.cpp LIBS friends)
target_compile_definitions(friends_bench PRIVATE MEWDRIFT_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
mewdrift_bench(friends_tab_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/FriendsTabBench.cpp LIBS friends bench_offscreen_main)
