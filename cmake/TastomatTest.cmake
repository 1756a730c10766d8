# SPDX-License-Identifier: MIT
# tastomat_add_test(NAME SOURCES... LIBS ... [LABELS ...] [PROPERTIES ...]):
# one GoogleTest executable, registered with CTest test by test.
include(GoogleTest)
function(tastomat_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A cross build lists its tests when ctest runs (under Wine), not while building.
  set(mode POST_BUILD)
  if(CMAKE_CROSSCOMPILING)
    set(mode PRE_TEST)
  endif()
  # No session bus unless the test starts its own (tests/platform_qt/bus_fixture.h):
  # none of the tester's, and none autolaunched for a display, which would
  # outlive the test.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${mode}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:;${T_ENVIRONMENT}")
endfunction()
