# Fails when the environment has MIRKEL_TEST_FAIL=1, as a stage is started
# to show that one failing test fails it (no test is run twice).
if("$ENV{MIRKEL_TEST_FAIL}" STREQUAL "1")
  message(FATAL_ERROR "MIRKEL_TEST_FAIL=1: this test fails, as asked")
endif()
