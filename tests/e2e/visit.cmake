# Two users' programs on one desktop, a visit between them through the loopback
# friends server; the driver stands in for the friends tab.
add_executable(visit_driver ${CMAKE_CURRENT_LIST_DIR}/VisitDriver.cpp)
target_link_libraries(visit_driver PRIVATE friends)
mewdrift_test(visit_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/VisitDesktopTest.cpp LIBS desktop_support Qt6::Widgets Qt6::Network X11 TIMEOUT 600)
target_compile_definitions(visit_desktop_test PRIVATE VISIT_DRIVER="$<TARGET_FILE:visit_driver>")
add_dependencies(visit_desktop_test visit_driver)
