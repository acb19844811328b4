mewdrift_test(house_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HouseRulesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FrameCardTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HouseViewsTest.cpp
  LIBS house)
