# GoogleTest, compiled from Debian's sources with the cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# tonwick_add_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT seconds] [DESKTOP])
# Builds one test executable and registers it with ctest as a single test:
# the executable runs once under Wine, whatever number of cases it holds.
# TIMEOUT: its time limit, 180 s unless given: the slowest programs take
# about a minute and a quarter in a parallel run on a busy machine, so a
# hang costs three minutes; a program that takes longer names its own.
# DESKTOP: its windows take the keyboard focus, so it runs while no other
# such test does.
function(tonwick_add_test)
  cmake_parse_arguments(T "DESKTOP" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support gmock gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TONWICK_OUTPUT_DIR})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1 WORKING_DIRECTORY ${TONWICK_OUTPUT_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_DESKTOP)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()
