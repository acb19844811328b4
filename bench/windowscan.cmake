# Needs a running X session, so it is run by window_scan.sh rather than with the
# display-free benchmarks.
add_executable(window_scan ${CMAKE_CURRENT_LIST_DIR}/WindowScanBench.cpp)
target_link_libraries(window_scan PRIVATE benchmark::benchmark cat platform_x11)
