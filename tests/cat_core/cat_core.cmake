mewdrift_test(cat_core_test NO_QT_MAIN LIBS cat_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ApiTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BodyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClimbTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PoseTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrainTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CClient.c)
target_include_directories(cat_core_test PRIVATE ${PROJECT_SOURCE_DIR})

# Own executable: it replaces the global allocation functions to count them.
mewdrift_test(cat_core_alloc_test NO_QT_MAIN LIBS cat_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/AllocTest.cpp)
target_include_directories(cat_core_alloc_test PRIVATE ${PROJECT_SOURCE_DIR})
