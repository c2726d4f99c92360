# `make install` puts the nine programs, the shipped examples and the device
# table beside them under the prefix and nothing else. A stray file is left in the build's bin/ first,
# as a developer's runs may leave one there; it must not travel with the
# programs.
# Run as: cmake -DBUILD=<build tree> -DPREFIX=<scratch prefix> -DSOURCE=<source tree> -P install_check.cmake
set(stray "${BUILD}/bin/install-check-stray.INI")
file(REMOVE_RECURSE "${PREFIX}")
file(WRITE "${stray}" "[harnexgui]\nSourceFile=mine.asm\n")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${stray}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${out}${err}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected bin/harnexgui bin/plimbo bin/tessary bin/zorarc bin/zorbind bin/zorpre bin/zorvan
    bin/zorvan-extended bin/zorvan-traditional share/zorvan/examples/devices.txt)
file(GLOB_RECURSE examples LIST_DIRECTORIES false RELATIVE "${SOURCE}/examples" "${SOURCE}/examples/*")
foreach(example IN LISTS examples)
  list(APPEND expected "share/zorvan/examples/${example}")
endforeach()
list(SORT expected)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
