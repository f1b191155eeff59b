# kv_add_test(NAME <name> LABELS unit|integration|slow SOURCES <files...>
#             [LIBS <targets...>] [TIMEOUT <seconds>] [RESOURCE_LOCK <locks...>]
#             [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable registered as one CTest test, with the project's
# test policy: offscreen Qt, fixed locale and zone, bounded time, sanitizer
# options, and the source resources folder known to the test.
function(kv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;LABELS" "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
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
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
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
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env}")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()
