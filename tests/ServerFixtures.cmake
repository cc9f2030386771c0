# The tests that need a display server share one private server of each kind: a CTest fixture
# starts it before the first of them and stops it after the last. They take the fixture's lock
# as well, so that they run one at a time under ctest -j, and find the server through the state
# file that the fixture's script writes.
include(GoogleTest)

set(DOLVANE_XVFB_STATE ${CMAKE_BINARY_DIR}/tests/desktop/xvfb.state)
set(DOLVANE_SWAY_STATE ${CMAKE_BINARY_DIR}/tests/wayland/sway.state)

# PREFIX.start and PREFIX.stop run `sh SCRIPT start|stop STATE` as FIXTURE's setup and cleanup.
function(dolvane_server_fixture prefix fixture script state)
  add_test(NAME ${prefix}.start COMMAND sh ${script} start ${state})
  add_test(NAME ${prefix}.stop COMMAND sh ${script} stop ${state})
  set_tests_properties(${prefix}.start PROPERTIES FIXTURES_SETUP ${fixture})
  set_tests_properties(${prefix}.stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# The properties of a test on FIXTURE's server, whose state file the variable STATE_VARIABLE
# (DOLVANE_XVFB_STATE or DOLVANE_SWAY_STATE) names, in the environment as in CMake.
function(dolvane_server_test_properties out fixture state_variable timeout)
  set(${out}
    FIXTURES_REQUIRED ${fixture}
    RESOURCE_LOCK ${fixture}
    ENVIRONMENT ${state_variable}=${${state_variable}}
    TIMEOUT ${timeout}
    PARENT_SCOPE)
endfunction()

# Each GoogleTest test of TARGET as a test on FIXTURE's server.
function(dolvane_discover_server_tests target fixture state_variable timeout)
  dolvane_server_test_properties(properties ${fixture} ${state_variable} ${timeout})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
