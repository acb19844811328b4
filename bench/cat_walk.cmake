# Needs an X server: run by bench/cat-walk.sh, not directly by `make bench`.
add_executable(cat_walk_x11 ${CMAKE_CURRENT_LIST_DIR}/CatWalkX11.cpp)
target_link_libraries(cat_walk_x11 PRIVATE cat platform_x11)
