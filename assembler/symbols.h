#pragma once
// The symbol table: one tree of every user-visible name of the run, its
// definition rules across the two passes, lookups, cross-reference records
// and the exports (listing section, cross-reference file, COD tables).

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace harnex {

enum SymbolKind : uint8_t {
  kSymLabel = 46,
  kSymConstant = 47,
  kSymDefineWithParams = 62,
  kSymMacro = 63,
  kSymDefine = 64,
  kSymLocal = 137,
  kSymUnknown = 138,
  kSymVariable = 139,
  kSymExternal = 140,
  kSymGlobal = 141,
  kSymSection = 142,
};

void DefineSymbol(const std::string& name, uint8_t kind, int32_t value);
void DefineLabel(const std::string& name);
bool FindSymbol(std::string& name);  // may decorate a LOCAL name
int32_t SymbolValue(std::string& name);
uint8_t SymbolKindOf(const std::string& name);
bool IsSymbolDefined(const std::string& name);
// What an expression takes from a symbol operand: SymbolValue, then
// SymbolKindOf and SymbolObjectInfo of the name SymbolValue leaves, with
// their messages and cross-reference marks, in one step. `name` is left as
// SymbolObjectInfo leaves it.
struct OperandSymbolFacts {
  int32_t value = 0;
  uint8_t kind = kSymUnknown;
  int32_t sectionNumber = -1;
  int32_t objectIndex = -1;
};
OperandSymbolFacts OperandSymbol(std::string& name);
// OperandSymbol's search without its messages and marks, for an evaluation
// that wants a value alone and gives up where anything would be reported:
// the entry of `name` (at most kNameMax characters) and its facts, or null
// when OperandSymbol would report the name undefined or would find it under
// a LOCAL spelling. The entry stays valid until the table next changes.
struct SymbolNode;
SymbolNode* PeekOperandSymbol(std::string_view name, OperandSymbolFacts& facts);
// The cross-reference marks OperandSymbol makes, for the entries
// PeekOperandSymbol found, in their order.
void MarkOperandUses(SymbolNode* const* nodes, size_t count);
// Whether this pass records cross references.
bool RecordingXrefs();
inline bool IsUnusableInOperand(uint8_t kind) {
  return !(kind == kSymLabel || kind == kSymConstant || (kind >= kSymLocal && kind <= kSymSection));
}
void DeleteSymbol(const std::string& name);
void DeletePassSymbols();
void DeleteMacroLocals();
// Replaces in a macro argument every name that is a LOCAL name of the
// calling expansion (number `caller`) by its decorated name.
void LocalizeMacroLine(std::string& text, int32_t caller);
void AddXref(const std::string& name, int markKind);  // 1 definition, 2 use
void SetXrefFileName(const std::string& name);
void ListSymbolTable();
void WriteXrefFile();
void WriteCodSymbolTable();
void WriteCodLongSymbolTable();
void FreeSymbolTree();
void SetSymbolTableOn(bool on);
void InitSymbols();

}  // namespace harnex
