# Every directory of the layout is one static library made of all the sources in it;
# adding a source file needs no edit here.
set(QX_WARNINGS -Wall -Wextra -Werror)
if(QX_FUZZ)
  # The fuzzing build uses clang, whose further warnings must not stop a developer's run;
  # the gcc builds keep them fatal.
  set(QX_WARNINGS -Wall -Wextra)
endif()

function(qx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;GLOBS;EXCLUDE" ${ARGN})
  if(NOT ARG_GLOBS)
    set(ARG_GLOBS *.cpp)
  endif()
  set(globs)
  foreach(g IN LISTS ARG_GLOBS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${g})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(x IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest binary per area; each test runs in its own process so that
# process-wide state (settings location, logger) cannot leak between tests.
function(qx_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PROPERTIES" ${ARGN})
  set(globs)
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${QX_WARNINGS})
  target_link_libraries(${name} PRIVATE qx_testsupport ${ARG_DEPS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QX_TEST_SUPPORT_DIR=${PROJECT_SOURCE_DIR}/tests/support" ${ARG_PROPERTIES})
endfunction()
