mewdrift_test(cat_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatStoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WardrobeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AlbumTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LifeRecordTest.cpp
  LIBS cat)
