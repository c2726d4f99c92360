# One ctest test per GoogleTest test suite, not per test case.
#
# A sanitized test process takes a tenth of a second or more to start, and
# most test cases run in milliseconds: one process per case spent several
# times the suite's own work on starting processes. Each suite now runs in
# one process (`--gtest_filter=Suite.*`), named "executable:Suite"; a suite
# of whole programs is cut into shards of PER_PROCESS cases (GoogleTest's
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), named "executable:Suite:k", so
# that a long suite still spreads over the processors. A failing test's
# output names the failed cases; `executable --gtest_filter=...` runs one.
#
# The suites are listed after each build of the executable (the executable's
# --gtest_list_tests, read by zv_list_suites.sh) into NAME_suites.cmake; the
# file ctest reads, NAME_ctest.cmake, is written here at configure time.

set(ZV_LIST_SUITES ${CMAKE_CURRENT_LIST_DIR}/zv_list_suites.sh)

#
# ONE_PROCESS runs all the suites of an executable in one ctest test, named
# after the executable: for executables that test libraries in their own
# process, whose suites take milliseconds each. Starting such a sanitized
# executable costs 0.2 to 0.35 s of CPU time (it links the libraries it
# tests), more than most of its suites: traditional_grammar_test's 29
# suites took 15.5 s of CPU one process each and 3.8 s in one process.
#
#
# COST starts the tests of the executable before those of lower cost (ctest
# runs the costliest first when it runs several at once). A clean tree has
# no figures of an earlier run, so without it ctest starts the tests in
# their order, and a suite of half a minute may start last and keep one
# processor busy while the other waits.
#
# zv_add_suite_tests(NAME PER_PROCESS TIMEOUT ENVIRONMENT <list> [FIXTURES <list>] [COST n] [ONE_PROCESS])
function(zv_add_suite_tests name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "PER_PROCESS;TIMEOUT;COST" "ENVIRONMENT;FIXTURES" ${ARGN})
  set(exe $<TARGET_FILE:${name}>)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_ctest.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND sh ${ZV_LIST_SUITES} ${exe} ${suites_file}
    BYPRODUCTS ${suites_file}
    VERBATIM)

  set(properties "TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT_MODIFICATION [==[DISPLAY=set:]==]")
  if(ARG_FIXTURES)
    string(APPEND properties " FIXTURES_REQUIRED [==[${ARG_FIXTURES}]==]")
  endif()
  if(ARG_COST)
    string(APPEND properties " COST ${ARG_COST}")
  endif()
  if(NOT ARG_PER_PROCESS)
    set(ARG_PER_PROCESS 0)
  endif()
  if(ARG_ONE_PROCESS)
    file(GENERATE OUTPUT ${ctest_file} CONTENT "\
# Written by CMake: all suites of ${name} in one test (see cmake/ZvTestSuites.cmake).
if(EXISTS [==[${suites_file}]==])
  add_test([==[${name}]==] [==[${exe}]==])
  set_tests_properties([==[${name}]==] PROPERTIES ${properties} ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
    return()
  endif()
  file(GENERATE OUTPUT ${ctest_file} CONTENT "\
# Written by CMake: one test per suite of ${name} (see cmake/ZvTestSuites.cmake).
if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  set(zv_env [==[${ARG_ENVIRONMENT}]==])
  while(zv_suites)
    list(POP_FRONT zv_suites zv_suite zv_count)
    set(zv_shards 1)
    if(${ARG_PER_PROCESS} GREATER 0)
      math(EXPR zv_shards \"(\${zv_count} + ${ARG_PER_PROCESS} - 1) / ${ARG_PER_PROCESS}\")
    endif()
    if(zv_shards EQUAL 1)
      add_test(\"${name}:\${zv_suite}\" [==[${exe}]==] \"--gtest_filter=\${zv_suite}.*\")
      set_tests_properties(\"${name}:\${zv_suite}\" PROPERTIES ${properties} ENVIRONMENT \"\${zv_env}\")
    else()
      math(EXPR zv_last \"\${zv_shards} - 1\")
      foreach(zv_shard RANGE \${zv_last})
        add_test(\"${name}:\${zv_suite}:\${zv_shard}\" [==[${exe}]==] \"--gtest_filter=\${zv_suite}.*\")
        set(zv_shard_env \${zv_env} GTEST_TOTAL_SHARDS=\${zv_shards} GTEST_SHARD_INDEX=\${zv_shard})
        set_tests_properties(\"${name}:\${zv_suite}:\${zv_shard}\" PROPERTIES ${properties}
                             ENVIRONMENT \"\${zv_shard_env}\")
      endforeach()
    endif()
  endwhile()
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
