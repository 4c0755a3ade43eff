# Lists the test functions of a Qt Test program and writes one ctest entry for each,
# <TEST_TARGET>.<function>, which runs the program with that function's name: Qt Test then runs
# only that function (with initTestCase and cleanupTestCase around it).
# Run after each build of the program (kelvor_discover_qt_tests in tests/CMakeLists.txt):
#   cmake -D TEST_TARGET=<name> -D TEST_EXECUTABLE=<path> -D TEST_WORKING_DIR=<dir>
#         -D CTEST_FILE=<file to write> -P qt_test_discovery.cmake
# A program that cannot list its functions, or lists none, fails the build: a suite that ran no
# function would otherwise pass.

foreach(variable TEST_TARGET TEST_EXECUTABLE TEST_WORKING_DIR CTEST_FILE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "qt_test_discovery.cmake: ${variable} is not set")
  endif()
endforeach()

# A list left from an earlier build would run functions that no longer exist, or miss new ones.
file(REMOVE "${CTEST_FILE}")

# The programs make a QApplication before they read their arguments: no display is needed for
# that offscreen. The listing is not a test run, so LeakSanitizer's report of what Qt keeps at exit
# (the test presets' suppressions are not in the build's environment) must not fail it.
set(ENV{QT_QPA_PLATFORM} offscreen)
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()

execute_process(
  COMMAND "${TEST_EXECUTABLE}" -functions
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed (${result}):\n${output}${errors}")
endif()

# One function a line, "name()".
string(REPLACE "\n" ";" lines "${output}")
set(functions "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    list(APPEND functions "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed no test function:\n${output}")
endif()

set(script "")
foreach(function IN LISTS functions)
  set(name "${TEST_TARGET}.${function}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[${function}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES\n"
    "  WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]\n"
    "  ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
