mewdrift_test(cat_furniture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FurnitureTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FurnitureUseTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FurnitureCatTest.cpp
  LIBS cat platform_fake)
