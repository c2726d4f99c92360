# The C front end: scanner, grammar, syntax tree, symbols, sections and types,
# and the two translator services it needs (the default program-memory range
# and the basic type singletons). Included by CMakeLists.txt beside this file.

flex_target(zv_c_scanner ${CMAKE_CURRENT_SOURCE_DIR}/scan.l
  ${CMAKE_CURRENT_BINARY_DIR}/scan.cpp)
bison_target(zv_c_grammar ${CMAKE_CURRENT_SOURCE_DIR}/cparse.y
  ${CMAKE_CURRENT_BINARY_DIR}/cparse.cpp
  COMPILE_FLAGS "-Wall")

# Under AddressSanitizer the generated parser is compiled without its
# use-after-scope checks. GCC marks every local of the parser function as
# in scope again at each label a goto reaches, and the parser's step loop is
# made of such labels: each step cleared the shadow of the value stack
# (200 values of 176 bytes, up to 4.4 KB of shadow) and set it again, 300,000
# times for a 480-line source (670 MB of shadow written). The stacks keep
# their redzones, the heap and the globals all their checks.
if(ZV_SANITIZE)
  set_source_files_properties(${BISON_zv_c_grammar_OUTPUTS} PROPERTIES
    COMPILE_OPTIONS -fno-sanitize-address-use-after-scope)
endif()

target_sources(compiler_front PRIVATE
  ${FLEX_zv_c_scanner_OUTPUTS}
  ${BISON_zv_c_grammar_OUTPUTS}
  front_services.cpp
  pcodehl.cpp
  record_arena.cpp
  interhl.cpp
  asm.cpp
  symtbl.cpp
  section.cpp
  type.cpp
  size.cpp
  ${CMAKE_SOURCE_DIR}/compiler/translate/default_rom_range.cpp
  ${CMAKE_SOURCE_DIR}/compiler/translate/basic_types.cpp
)

# The reporter, the containers and the device database.
target_link_libraries(compiler_front PUBLIC diagnostics LanguageToolShared platform)
