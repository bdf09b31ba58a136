# Test registration. Natively every GoogleTest case of a program becomes its own ctest entry,
# named <program>.<Suite>.<Case> and listed by the program itself when ctest runs (and, where
# asked, the whole program runs again under qemu-x86_64 with a given processor model). In the
# 32-bit build every program runs whole under qemu-i386, once per processor model it names, so
# the level-dependent code meets real processors without paying qemu's start-up per case; under
# the sanitizers every program runs whole too, for their start-up and exit.
if(NOT VENTHRA_BUILD_TESTS AND NOT VENTHRA_BUILD_BENCH)
  return()
endif()

if(VENTHRA_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
  if(CMAKE_CROSSCOMPILING OR VENTHRA_32BIT)
    # Debian ships GoogleTest as source for other architectures.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(VENTHRA_GTEST_MAIN gtest_main)
    set(VENTHRA_GTEST gtest)
  else()
    find_package(GTest REQUIRED)
    set(VENTHRA_GTEST_MAIN GTest::gtest_main)
    set(VENTHRA_GTEST GTest::gtest)
  endif()
endif()

if(VENTHRA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The name a processor model gets inside a test name: "athlon,-sse" becomes "athlon-nosse".
function(venthra_cpu_tag cpu out)
  string(REPLACE ",-" "-no" tag "${cpu}")
  string(REPLACE "," "-" tag "${tag}")
  set(${out} "${tag}" PARENT_SCOPE)
endfunction()

# venthra_add_test(<target> [SHARED_INPUTS] [CPUS_32 model...] [CPUS_64 model...] [ARGS arg...])
# CPUS_32 defaults to pentium2. VENTHRA_TEST_CPU tells the test which model it runs on. A
# --gtest_filter among ARGS selects the cases in every form of registration. SHARED_INPUTS: the
# cases, each a ctest entry of its own, share inputs made once per test run (see
# MakeSharedInputs in testing/program_harness.h) by a fixture of three entries ahead of them.
set(VENTHRA_TEST_INPUTS_DIR "${CMAKE_BINARY_DIR}/test-inputs")
function(venthra_add_test target)
  cmake_parse_arguments(T "SHARED_INPUTS" "" "CPUS_32;CPUS_64;ARGS" ${ARGN})
  if(VENTHRA_32BIT)
    if(NOT T_CPUS_32)
      set(T_CPUS_32 pentium2)
    endif()
    foreach(cpu IN LISTS T_CPUS_32)
      venthra_cpu_tag("${cpu}" tag)
      # qemu's athlon also reports SSE2, and the 32-bit C library picks SSE2 string functions
      # from that bit; a 3DNow!-without-SSE processor must lose both.
      set(model "${cpu}")
      if(model STREQUAL "athlon,-sse")
        set(model "athlon,-sse,-sse2")
      endif()
      add_test(NAME ${target}.${tag} COMMAND qemu-i386 -cpu ${model} $<TARGET_FILE:${target}> ${T_ARGS})
      set_tests_properties(${target}.${tag} PROPERTIES ENVIRONMENT "VENTHRA_TEST_CPU=${cpu}")
    endforeach()
  elseif(VENTHRA_SANITIZE)
    # Every process under the sanitizers pays their start-up and, at exit, a leak scan of all it
    # loaded (a third of a second or more with FFmpeg's libraries): as in the 32-bit build, each
    # program runs whole, one ctest entry, and gtest names a failing case in its output. Not
    # under qemu-user: the sanitizers' runtimes do not run there.
    add_test(NAME ${target} COMMAND ${target} ${T_ARGS})
  else()
    set(filter "*")
    set(extra_args "")
    foreach(arg IN LISTS T_ARGS)
      if(arg MATCHES "^--gtest_filter=(.*)$")
        set(filter "${CMAKE_MATCH_1}")
      else()
        list(APPEND extra_args "${arg}")
      endif()
    endforeach()
    # SharedInputs.MadeBeforeTheCases (testing/program_harness.cpp) is the shared inputs'
    # fixture, never a case of its own.
    if(filter MATCHES "-")
      string(APPEND filter ":SharedInputs.*")
    else()
      string(APPEND filter "-SharedInputs.*")
    endif()
    set(properties "")
    if(T_SHARED_INPUTS)
      # Emptied, filled by the program's SharedInputs case, and removed after the cases.
      set(inputs "${VENTHRA_TEST_INPUTS_DIR}/${target}")
      add_test(NAME ${target}.inputs_cleared COMMAND ${CMAKE_COMMAND} -E rm -rf ${inputs})
      add_test(NAME ${target}.inputs_made
        COMMAND ${target} --gtest_filter=SharedInputs.MadeBeforeTheCases)
      add_test(NAME ${target}.inputs_removed COMMAND ${CMAKE_COMMAND} -E rm -rf ${inputs})
      set_tests_properties(${target}.inputs_cleared ${target}.inputs_made PROPERTIES
        FIXTURES_SETUP ${target}_inputs)
      set_tests_properties(${target}.inputs_made PROPERTIES
        DEPENDS ${target}.inputs_cleared ENVIRONMENT "VENTHRA_TEST_INPUTS=${inputs}")
      set_tests_properties(${target}.inputs_removed PROPERTIES FIXTURES_CLEANUP ${target}_inputs)
      set(properties PROPERTIES ENVIRONMENT "VENTHRA_TEST_INPUTS=${inputs}"
        FIXTURES_REQUIRED ${target}_inputs)
    endif()
    gtest_discover_tests(${target}
      TEST_PREFIX "${target}."
      TEST_FILTER "${filter}"
      EXTRA_ARGS ${extra_args}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 30
      ${properties})
    foreach(cpu IN LISTS T_CPUS_64)
      venthra_cpu_tag("${cpu}" tag)
      add_test(NAME ${target}.${tag} COMMAND qemu-x86_64 -cpu ${cpu} $<TARGET_FILE:${target}> ${T_ARGS})
      set_tests_properties(${target}.${tag} PROPERTIES ENVIRONMENT "VENTHRA_TEST_CPU=${cpu}")
    endforeach()
  endif()
endfunction()

# venthra_test_executable(<target> sources...): a GoogleTest program linked with the filter.
function(venthra_test_executable target)
  add_executable(${target} ${ARGN} ${PROJECT_SOURCE_DIR}/testing/heap_kept.cpp)
  target_link_libraries(${target} PRIVATE venthra_filter venthra_testing ${VENTHRA_GTEST_MAIN})
  if(VENTHRA_32BIT)
    # qemu-i386 runs the program with the host's dynamic loader search paths; keep the C++
    # runtime inside the executable so nothing depends on 32-bit library lookup.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
