#pragma once
// Output-code lists: the code generator's output, one doubly linked list of
// `ocode` nodes per function and per section. A node is a label, a function
// bracket, an instruction (holding its `inst` record), a branch
// pseudo-instruction whose target the optimiser resolves later, or a marker
// for saving compiler temporaries around a call. A list is a pointer to its
// first node; the empty list is null.
//
// This header holds the node and its constructors, the predicates over
// nodes and the listing line. The `obj` layer that the rule actions and the
// templates call (objAppend, objInsertLabel, objInlineAssembly, objInst ...)
// is olayer.h.

#include <cstdint>

#include "compiler/codegen/inst.h"

struct symbol_t;
// A record of the optimiser that nodes refer to; declared by the optimiser.
struct basic_block;  // its first member is its number, a signed 32-bit word

// Node kinds. Kinds OC_BRANCH .. OC_BTFBC are branch pseudo-instructions.
enum ocode_type : int32_t {
  OC_NOP = 0,
  OC_LABEL = 1,
  OC_BFUNCT = 2,
  OC_EFUNCT = 3,
  OC_INST = 4,
  OC_BRANCH = 5,  // unconditional
  OC_BZ = 6,
  OC_BNZ = 7,
  OC_BC = 8,
  OC_BNC = 9,
  OC_BOV = 10,
  OC_BNOV = 11,
  OC_BN = 12,
  OC_BNN = 13,
  OC_BTFBS = 14,  // branch when the bit is set
  OC_BTFBC = 15,  // branch when the bit is clear
  OC_FUNCTION = 16,
  OC_PUSHTEMPS = 17,
  OC_POPTEMPS = 18,
  // The start of a piece of a code section too large for one section of an
  // object file: the nodes after it go into a section of their own.
  OC_PIECE = 19,
};

// Target kinds of a branch pseudo-instruction.
enum branch_target_type : int32_t {
  LITERAL_BRANCH = 0,  // a displacement counted in instructions from the branch
  SYMBOL_BRANCH = 1,
  LABEL_BRANCH = 2,
  BLOCK_BRANCH = 3,
};

// The tested register of OC_BTFBS and OC_BTFBC.
enum branch_src_type : int32_t {
  SRC_IDX = 0,  // an indexed byte of the software stack frame: [k]
  SRC_SYM = 1,  // a symbol plus offset
};

// data.branch.resolved of a branch that the optimiser has not resolved yet.
inline constexpr int32_t NOT_RESOLVED = 0;

// Bits of an ocode's flags.
// The keep mark: the optimiser neither removes nor rewrites the node.
inline constexpr int16_t OCODE_KEEP = 1;
// A bit-test branch (OC_BTFBS, OC_BTFBC) whose tested byte is a volatile
// object the optimiser cannot tell from its operand (a byte of the stack
// frame, one reached through a pointer): the test is a read the program
// makes, so the branch stays even where both its ways lead to one place.
// Its target and form stay the optimiser's to choose.
inline constexpr int16_t OCODE_VOLATILE_TEST = 2;
// Kept (with OCODE_KEEP) because its statement accesses a volatile object:
// the node may move, with every other node of its statement and in order,
// into a procedure that procedural abstraction shares, which makes the same
// accesses once each. OCODE_STATEMENT_FIRST and OCODE_STATEMENT_LAST mark
// the first and the last such node of a statement: a shared sequence
// starts and ends only at those bounds, never inside a statement's accesses.
inline constexpr int16_t OCODE_VOLATILE_STATEMENT = 4;
inline constexpr int16_t OCODE_STATEMENT_FIRST = 8;
inline constexpr int16_t OCODE_STATEMENT_LAST = 16;

// The fields are ordered so that no padding is left between them: a
// module's code is held as these nodes until its object file is written,
// and their size is much of the compiler's memory.
struct ocode {
  int32_t type;   // ocode_type
  int32_t index;  // position in its list, set by ocode_enumerate
  int32_t pa_key; // procedural abstraction's key; 0 when made
  // Marks of the node (OCODE_KEEP, OCODE_VOLATILE_TEST). OCODE_KEEP on
  // OC_BFUNCT and OC_EFUNCT nodes, nothing on the others made here.
  int16_t flags;
  // Data-flow working field of the optimiser, empty when made.
  uint8_t marks;  // bit 0 essential, bit 1 processed
  // OC_LABEL: 1 on the labels that the optimiser's branch resolution keeps
  // because instructions refer to them through a relocation; 0 when made.
  // Here rather than with the label's symbol, in a byte the fields above
  // leave free.
  uint8_t label_used_in_relocation;
  // The links come before the data: a walk over the list reads the type,
  // the keep mark and the links, which then share the node's first cache
  // line (the passes walk a function's list many times in each round).
  ocode* prev;
  ocode* next;
  struct {
    struct {
      // OC_INST: the node's instruction word, which is `record` below (the
      // node holds it: no record of its own for each instruction); null on
      // other kinds.
      inst* ins;
    } inst;
    // A node is one of a label, a function bracket, an instruction or a
    // branch: what each kind holds shares the node's bytes with the others.
    // A node that changes kind clears them (ocode_set_inst(node, nullptr),
    // data.branch = {}).
    union {
      struct {
        symbol_t* sym;  // OC_LABEL: the label symbol, or null
      } label;
      struct {
        symbol_t* sym;  // OC_BFUNCT, OC_EFUNCT, OC_FUNCTION: the function
      } func;
      struct {
        int32_t type;      // branch_target_type
        int32_t resolved;  // NOT_RESOLVED until the optimiser resolves the branch
        struct {
          symbol_t* sym;      // SYMBOL_BRANCH: the target symbol
          ocode* label;       // LABEL_BRANCH: the target OC_LABEL node
          basic_block* block; // BLOCK_BRANCH: the optimiser's target block
          symbol_t* reg;      // OC_BTFBS, OC_BTFBC with SRC_SYM: the register symbol
          int32_t literal;    // LITERAL_BRANCH: the displacement, signed
          // OC_BTFBS, OC_BTFBC: the tested register and bit.
          int32_t reg_idx;    // SRC_IDX: the stack offset k
          int32_t reg_offset; // SRC_SYM: bytes added to the register symbol
          int8_t src_type;    // branch_src_type
          int8_t access;      // RAM access bit of the tested register
          int8_t bit;         // 0-7
        } data;
      } branch;
      ::inst record;  // OC_INST: the word that inst.ins points to
    };
  } data;
  int32_t line;      // source line
  int32_t rule;      // the selector rule whose action made the node (ocode_set_making_rule); else 0
  const char* file;  // source file name (not owned)
};
static_assert(sizeof(ocode) == 120, "no padding between the fields of a node but the union's last bytes");

// A zero-filled node but for its rule (ocode_set_making_rule); out of
// memory is the fatal message 101.
ocode* ocodeCreate();
// The selector rule whose action runs: the nodes made from now on carry
// it. 0 outside the actions.
void ocode_set_making_rule(int32_t rule);

// The known last nodes of lists, so that appending to a long list does not
// walk it: a chain of binary operators appends a short list to the long
// list of its left operand at every level. Kept only while enabled (the
// reduction of one statement, whose actions join lists and free nodes but
// never cut a list without freeing what they cut off); ocodeFree forgets
// a freed node. ocode_list_end gives the last node of the list that starts
// at `head` (walking from the known end, or from the head when none is
// known) and remembers it.
void ocode_enable_list_ends(bool enable);
bool ocode_list_ends_enabled();
ocode* ocode_list_end(ocode* head);
void ocode_note_list_end(ocode* head, ocode* end);
void ocode_forget_list_end(ocode* head);
// Frees the node (with the instruction word it holds).
void ocodeFree(ocode* node);
// Gives an OC_INST node the instruction `ins`: the node takes a copy into
// its own word and frees the record `ins`, which the caller no longer
// uses. Null clears the node's word, for a node about to become another
// kind.
void ocode_set_inst(ocode* node, inst* ins);

// Node constructors: each returns one new unlinked node with line and file
// set.
ocode* ocodeNop();
ocode* ocodeLabel(symbol_t* sym, long line, const char* file);  // sym's back link = the node
ocode* ocodeFunction(symbol_t* sym, long line, const char* file);
ocode* ocodeBFunct(symbol_t* sym, long line, const char* file);  // sym's back link = the node
ocode* ocodeEFunct(symbol_t* sym, long line, const char* file);
ocode* ocodeInst(inst* ins, long line, const char* file);
ocode* ocodeBranchSymbol(symbol_t* sym, long line, const char* file);
ocode* ocodeBranchLiteral(int32_t n, long line, const char* file);
ocode* ocodeBranchBlock(basic_block* block, long line, const char* file);
ocode* ocodeBLabel(int kind, ocode* label, long line, const char* file);
ocode* ocodeBZLiteral(int32_t n, long line, const char* file);
ocode* ocodeBNZLiteral(int32_t n, long line, const char* file);
ocode* ocodeBCLiteral(int32_t n, long line, const char* file);
ocode* ocodeBNCLiteral(int32_t n, long line, const char* file);
ocode* ocodeBVLiteral(int32_t n, long line, const char* file);   // OC_BOV
ocode* ocodeBNVLiteral(int32_t n, long line, const char* file);  // OC_BNOV
ocode* ocodeBNLiteral(int32_t n, long line, const char* file);
ocode* ocodeBNNLiteral(int32_t n, long line, const char* file);
ocode* ocodeBZSymbol(symbol_t* sym, long line, const char* file);
ocode* ocodeBNZSymbol(symbol_t* sym, long line, const char* file);
ocode* ocodeBCSymbol(symbol_t* sym, long line, const char* file);
ocode* ocodeBNCSymbol(symbol_t* sym, long line, const char* file);
ocode* ocodeBNSymbol(symbol_t* sym, long line, const char* file);
ocode* ocodeBTFBSLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line,
                         const char* file);
ocode* ocodeBTFBCLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line,
                         const char* file);
ocode* ocodeBTFBSSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                        const char* file);
ocode* ocodeBTFBCSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                        const char* file);
ocode* ocodeBTFBSLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file);
ocode* ocodeBTFBCLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file);
ocode* ocodeBTFBSSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file);
ocode* ocodeBTFBCSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file);
ocode* ocodePushTemps(long line, const char* file);
ocode* ocodePopTemps(long line, const char* file);
ocode* ocodePiece(long line, const char* file);

// Back links from symbols to their nodes: a label symbol to its OC_LABEL
// node, a function symbol to its OC_BFUNCT node, so that a branch to a
// symbol can find the node. Set by ocodeLabel and ocodeBFunct; null for a
// symbol that has none. They last for the whole run.
ocode* sym_label_ocode(const symbol_t* sym);
ocode* sym_function_ocode(const symbol_t* sym);
void sym_set_label_ocode(const symbol_t* sym, ocode* node);
void sym_set_function_ocode(const symbol_t* sym, ocode* node);

// Numbers the nodes 0, 1, 2 ... in `index` along `next` and returns their
// count; broken prev/next links are an internal compiler error.
int ocode_enumerate(ocode* list);
// The same for one node, numbered `index`, of a list walked in order.
void ocode_enumerate_one(ocode* node, int32_t index);

// Prints the node's listing line on standard output, then a newline when
// `newline_flag` is nonzero. Returns 1 for OC_INST and the branch kinds, 0
// for the others. OC_FUNCTION, OC_PUSHTEMPS and OC_POPTEMPS cannot be
// printed: an internal compiler error.
int printOcode(const ocode* node, int newline_flag);

// Predicates over nodes (1 or 0).
int is_skip_conditional(const ocode* oc);      // TSTFSZ CPFSLT CPFSGT CPFSEQ BTFSC BTFSS DECFSZ DCFSNZ INCFSZ INFSNZ
int is_return(const ocode* oc);                // RETURN RETFIE RETLW ADDULNK SUBULNK RESET
int is_call(const ocode* oc);                  // CALL
int is_rcall(const ocode* oc);                 // RCALL
int is_callw(const ocode* oc);                 // CALLW
int is_unconditional_branch(const ocode* oc);  // OC_BRANCH, BRA, GOTO; null gives 0
int is_conditional_branch(const ocode* oc);    // OC_BZ .. OC_BTFBC, BC BNC BN BNN BOV BNOV BZ BNZ
int is_branch(const ocode* oc);                // OC_BRANCH .. OC_BTFBC, skips, the two above, RESET

// Branches by a count of instructions (the selector's loop and skip
// templates). A count runs over instruction words and branch
// pseudo-instructions only (ocode_counts_in_literal_branch). The distance
// of a literal branch is counted from the branch itself: n > 0 reaches the
// counted node n on, n < 0 the one -n before; a relative branch
// instruction (BRA, RCALL, BC .. BNZ) with a literal word displacement d
// reaches d + 1 counted nodes on. False for any other node.
bool ocode_counts_in_literal_branch(const ocode* oc);
bool ocode_literal_branch_distance(const ocode* oc, int32_t* distance);
