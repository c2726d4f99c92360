# Tests of the C front end. Included by CMakeLists.txt beside this file.

# A small program that parses one file with the front end and prints the
# syntax tree, the scanner's tokens or the declared type lists; the tests run
# it on real files.
add_executable(front_dump front_dump.cpp)
target_link_libraries(front_dump PRIVATE compiler_front diagnostics LanguageToolShared platform popt_ext)
set_target_properties(front_dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

zv_add_test(front_end_test
  SOURCES front_scan_test.cpp front_parse_test.cpp front_badinput_test.cpp front_support.cpp
  DEPENDS front_dump)
target_compile_definitions(front_end_test PRIVATE FRONT_DUMP="$<TARGET_FILE:front_dump>")

zv_add_test(front_tables_test
  SOURCES front_tables_test.cpp record_arena_test.cpp
  LIBS compiler_front diagnostics LanguageToolShared platform popt_ext)

# The compiler programs on real sources, through the preprocessor (once the
# preprocessor is part of the build).
if(TARGET zorpre)
  zv_add_test(front_e2e_test
    SOURCES front_e2e_test.cpp
    DEPENDS zorvan-extended zorvan-traditional zorpre)
endif()
