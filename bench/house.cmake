mewdrift_bench(house_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/HouseBench.cpp LIBS house)
