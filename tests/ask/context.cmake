mewdrift_test(ask_context_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskContextTest.cpp LIBS ask platform_fake)
add_executable(ask_context_client ${CMAKE_CURRENT_LIST_DIR}/ContextClient.cpp)
target_link_libraries(ask_context_client PRIVATE Qt6::Widgets)
mewdrift_test(ask_context_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/AskContextX11Test.cpp X11
  LIBS ask platform_x11 TIMEOUT 120)
add_dependencies(ask_context_x11_test ask_context_client)
