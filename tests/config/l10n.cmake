mewdrift_test(config_l10n_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/L10nTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StringTableTest.cpp
  LIBS config platform)
