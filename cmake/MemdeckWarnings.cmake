# memdeck_warnings(target): the project's warning set on one target.
function(memdeck_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(MEMDECK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# memdeck_gtest(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(memdeck_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE MEMDECK_SAMPLES_DIR="${MEMDECK_SAMPLES_DIR}")
  memdeck_warnings(${name})
  # Discovered tests get their properties as one flat list, so a property holding a list (two
  # ENVIRONMENT entries) would be torn apart: each variable goes through a property of its own.
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(MEMDECK_SANITIZE)
    target_link_libraries(${name} PRIVATE memdeck_keep_gl_driver)
    # Third-party leaks are suppressed so that a leak report means ours.
    list(APPEND properties ENVIRONMENT_MODIFICATION
         "LSAN_OPTIONS=set:suppressions=${MEMDECK_LSAN_SUPPRESSIONS}:print_suppressions=0")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
