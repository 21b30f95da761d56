# Helpers shared by every folder's CMakeLists.txt.

# Warnings for the project's own code (never for third-party headers).
add_library(talvex_warnings INTERFACE)
target_compile_options(talvex_warnings INTERFACE -Wall -Wextra -Werror
  # GCC 12 reports overlapping copies inside libstdc++'s own string concatenation at -O2
  # (a false positive in the standard headers, not in our code).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# talvex_library(NAME SOURCES ...): one static library of the tree.
function(talvex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE talvex_warnings)
endfunction()

# talvex_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one GoogleTest program.
# Tests are labelled "unit" unless told otherwise ("lab" needs the namespace lab, "slow" is long).
function(talvex_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main talvex_warnings)
  # Parameterised cases are named by their own name generators; the printed parameter value
  # (raw bytes, pointers) would make CTest names long and different on every run.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()

# talvex_bench(NAME SOURCES ... LIBS ...): one Google Benchmark program (built, never run by the tests).
function(talvex_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark talvex_warnings)
endfunction()
