mewdrift_test(cat_core_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatCoreTest.cpp LIBS cat_core_host NO_QT_MAIN)
