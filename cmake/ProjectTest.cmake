# kv_add_test(NAME <name> LABELS unit|integration|slow SOURCES <files...>
#             [LIBS <targets...>] [TIMEOUT <seconds>] [RESOURCE_LOCK <locks...>]
#             [ENVIRONMENT <VAR=value...>] [SHARDS <count>])
# One GoogleTest executable registered as one CTest test, with the project's
# test policy: offscreen Qt, fixed locale and zone, bounded time, sanitizer
# options, and the source resources folder known to the test. With SHARDS the
# executable is registered as that many tests, <name>_1 to <name>_<count>, each
# running its share of the cases (GoogleTest's sharding) within the time-out,
# so a long suite runs side by side and a slow machine does not add up its cases
# against one bound.
function(kv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;LABELS;SHARDS" "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS MATCHES "^(unit|integration|slow)$")
    message(FATAL_ERROR "${T_NAME}: LABELS must be one of unit, integration, slow")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    KV_RESOURCES_DIR="${KV_RESOURCES_DIR}"
    KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(env
    QT_QPA_PLATFORM=offscreen
    LANG=C.UTF-8
    LC_ALL=C.UTF-8
    TZ=UTC
    AVAHI_COMPAT_NOWARN=1
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
    ${T_ENVIRONMENT})
  if(T_SHARDS)
    set(tests)
    foreach(shard RANGE 1 ${T_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${T_NAME}_${shard} COMMAND ${T_NAME})
      set_tests_properties(${T_NAME}_${shard} PROPERTIES ENVIRONMENT
        "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND tests ${T_NAME}_${shard})
    endforeach()
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
    set(tests ${T_NAME})
  endif()
  set_tests_properties(${tests} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()
