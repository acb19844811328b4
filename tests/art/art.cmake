mewdrift_test(shipped_art_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShippedArtTest.cpp LIBS config)
