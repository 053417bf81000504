# velkor_layer(<name> [DEPS <targets>...] [DIRS <subdirs>...])
# One object library per layer, made of the .cpp files of the current folder
# and of the given subfolders (driver folders of the data-access layer).
# velkor_core (top level) archives every layer for the module. A layer's
# objects reference only its own layer and those below (scripts/check-layers
# checks it), so each layer links and tests with its lower layers alone.
function(velkor_layer name)
  cmake_parse_arguments(L "" "" "DEPS;DIRS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d IN LISTS L_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/Export\\.cpp$")
  if(sources)
    add_library(${name} OBJECT ${sources})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY VELKOR_LAYERS ${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# velkor_tests(<name> LABEL <label> [DEPS <targets>...] [ENVIRONMENT <VAR=value>...]
#              [PROPERTIES <name> <value>...])
# One GoogleTest program of the current folder's *_test.cpp files; every test
# gets the label, so that `ctest -L <label>` runs one group. DEPS are layers
# (object libraries) or velkor_core for everything; ENVIRONMENT and the
# PROPERTIES pairs are set for every test of the program.
function(velkor_tests name)
  cmake_parse_arguments(T "" "LABEL" "DEPS;ENVIRONMENT;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(properties LABELS ${T_LABEL})
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  list(APPEND properties ${T_PROPERTIES})
  gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()

# The environment of test programs that load ODBC drivers: the leaks of the
# client libraries are suppressed, and allocation stacks are unwound fully
# so that the suppressions can find the libraries' frames.
set(VELKOR_ODBC_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-odbc.supp:fast_unwind_on_malloc=0")

# The test properties of programs that open Firebird databases (server or
# in-process engine): LeakSanitizer passes over what the client library and
# the engine keep for the life of the process; ThreadSanitizer over the
# client's own locks and sockets, and without its lock order checker, which
# the engine's deeply recursive locks crash (added to the caller's
# TSAN_OPTIONS; races are still found, lock order is checked by the other
# programs). Name-value pairs, each value one item, as gtest_discover_tests
# passes them on.
set(VELKOR_FB_TEST_PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-firebird.supp"
    ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=string_append::detect_deadlocks=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan-firebird.supp")
