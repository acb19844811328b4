# Needs a running X session, so it is run by cat-moves.sh rather than with the
# display-free benchmarks.
add_executable(cat_moves ${CMAKE_CURRENT_LIST_DIR}/CatMovesBench.cpp)
target_link_libraries(cat_moves PRIVATE cat platform_x11)
