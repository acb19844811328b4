# One executable, one private X session per group, so the slow waits for the
# cat's own choices run side by side.
mewdrift_test(furniture_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FurnitureDesktopTest.cpp
  LIBS desktop_support Qt6::Widgets X11 TIMEOUT 600)
set_tests_properties(furniture_desktop_test PROPERTIES ENVIRONMENT_MODIFICATION
  "GTEST_FILTER=set:FurnitureDesktop.*-FurnitureDesktop.TheCat*")
foreach(use Sleeps Hides UsesTheLitter)
  add_test(NAME furniture_desktop_cat_${use}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/x11-session $<TARGET_FILE:furniture_desktop_test>
            --gtest_filter=FurnitureDesktop.TheCat${use}*)
  set_tests_properties(furniture_desktop_cat_${use} PROPERTIES LABELS x11 TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR}")
endforeach()
