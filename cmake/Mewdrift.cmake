# mewdrift_library(NAME DIR <dir> [EXCLUDE <regex>...] [DEPS <targets>...])
# A static library of every .cpp under DIR (an interface library while it has none).
function(mewdrift_library name)
  cmake_parse_arguments(A "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h)
  foreach(rx IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${srcs})
    if(name IN_LIST MEWDRIFT_BUILT_FOR_SIZE)
      target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# mewdrift_test(NAME SOURCES <files>... [LIBS <targets>...] [X11] [NO_QT_MAIN])
# One GoogleTest executable registered with CTest. X11 tests run inside a private
# X session (scripts/x11-session) and carry the label x11; the rest carry unit and
# run on Qt's offscreen platform.
function(mewdrift_test name)
  cmake_parse_arguments(A "X11;NO_QT_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_NO_QT_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${A_LIBS})
  else()
    target_link_libraries(${name} PRIVATE test_support GTest::gtest GTest::gmock ${A_LIBS})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(A_X11)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/x11-session $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS x11 TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_XCB_NO_MITSHM=1;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR}")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()

# mewdrift_x11_variant(NAME TARGET [SESSION <x11-session options>...] [ENV <VAR=value>...]
#                      [FILTER <gtest filter>] [TIMEOUT <seconds>])
# Runs an x11 test executable once more on another kind of desktop: another
# window manager, a compositor, a scaled screen.
function(mewdrift_x11_variant name target)
  cmake_parse_arguments(A "" "FILTER;TIMEOUT" "SESSION;ENV" ${ARGN})
  set(args)
  if(A_FILTER)
    list(APPEND args --gtest_filter=${A_FILTER})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/x11-session ${A_SESSION} $<TARGET_FILE:${target}> ${args})
  set_tests_properties(${name} PROPERTIES LABELS x11 TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_XCB_NO_MITSHM=1;MEWDRIFT_SOURCE_DIR=${PROJECT_SOURCE_DIR};MEWDRIFT_BINARY_DIR=${PROJECT_BINARY_DIR};${A_ENV}")
endfunction()

# A module the program loads on first use: built into <build>/lib/mewdrift/,
# installed to lib/mewdrift/, exporting only what it marks.
#   mewdrift_module(target OUTPUT name SOURCES ... LIBS ...)
function(mewdrift_module target)
  cmake_parse_arguments(M "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${M_OUTPUT}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/mewdrift
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/mewdrift)
endfunction()
