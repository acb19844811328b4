mewdrift_test(platform_atspi_join_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AtSpiJoinX11Test.cpp X11
  LIBS ask platform_x11 TIMEOUT 120)
add_dependencies(platform_atspi_join_x11_test ask_context_client)
