# The C front end: scanner, grammar, syntax tree, symbols, sections and types,
# and the two translator services it needs (the default program-memory range
# and the basic type singletons). Included by CMakeLists.txt beside this file.

flex_target(zv_c_scanner ${CMAKE_CURRENT_SOURCE_DIR}/scan.l
  ${CMAKE_CURRENT_BINARY_DIR}/scan.cpp)
bison_target(zv_c_grammar ${CMAKE_CURRENT_SOURCE_DIR}/cparse.y
  ${CMAKE_CURRENT_BINARY_DIR}/cparse.cpp
  COMPILE_FLAGS "-Wall")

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
