#pragma once
// The low-level expression trees the translator builds, one per statement,
// and the module's statement list that carries them to code generation.
//
// A node is a plain record (allocated zero-filled with std::calloc, freed
// with pcodellFreeTree); a node uses the `data` group of its operator. The
// expression group is a field of its own; the groups of the statements and
// control operators overlay each other. The instruction
// selector reads the fields through LEFT_CHILD / RIGHT_CHILD and paths such
// as `data.expr.cnst.value.value.int8()` (the constant's narrow views are
// accessors of the front end's value slot, so they do not depend on the
// host's byte order).

#include <cstdint>

#include "compiler/front/const.h"
#include "compiler/front/pcodehl.h"  // kMaxExpressionDepth
#include "compiler/front/pragma.h"

struct symbol_t;
struct type_t;
struct section_t;
struct hinst;
struct brg_state;  // the selector's labelling state of a node

// Operator codes. Each name is built from an operation, a width (8, 16, 24,
// 32 bits, F float, X a block of any other size), for some families a memory
// space with an address width (RAM8 access RAM, RAM16 banked RAM, ROM16 and
// ROM24 program memory with 16- and 24-bit addresses) and for some a
// signedness (S, U); `A` marks a compound assignment whose left kid is the
// destination. The values are fixed: the selector's tables index by them.
enum pcodell_opcode : int {
  I_NOP = 100,
  I_PREINC8RAM = 101, I_PREINC16RAM = 102, I_PREINC24RAM = 103, I_PREINC32RAM = 104, I_PREINCFRAM = 105,
  I_PSTINC8RAM = 106, I_PSTINC16RAM = 107, I_PSTINC24RAM = 108, I_PSTINC32RAM = 109, I_PSTINCFRAM = 110,
  I_PREDEC8RAM = 111, I_PREDEC16RAM = 112, I_PREDEC24RAM = 113, I_PREDEC32RAM = 114, I_PREDECFRAM = 115,
  I_PSTDEC8RAM = 116, I_PSTDEC16RAM = 117, I_PSTDEC24RAM = 118, I_PSTDEC32RAM = 119, I_PSTDECFRAM = 120,
  I_PREINC8ROM = 121, I_PREINC16ROM = 122, I_PREINC24ROM = 123, I_PREINC32ROM = 124, I_PREINCFROM = 125,
  I_PSTINC8ROM = 126, I_PSTINC16ROM = 127, I_PSTINC24ROM = 128, I_PSTINC32ROM = 129, I_PSTINCFROM = 130,
  I_PREDEC8ROM = 131, I_PREDEC16ROM = 132, I_PREDEC24ROM = 133, I_PREDEC32ROM = 134, I_PREDECFROM = 135,
  I_PSTDEC8ROM = 136, I_PSTDEC16ROM = 137, I_PSTDEC24ROM = 138, I_PSTDEC32ROM = 139, I_PSTDECFROM = 140,
  I_cop8 = 141, I_cop16 = 142, I_cop24 = 143, I_cop32 = 144, I_ADDF = 145,
  I_cop8A = 146, I_cop16A = 147, I_cop24A = 148, I_cop32A = 149, I_ADDFA = 150,
  I_SUB8 = 151, I_MUL8S = 152, I_MUL8U = 153, I_DIV8S = 154, I_DIV8U = 155, I_MOD8S = 156, I_MOD8U = 157,
  I_SUB16 = 158, I_MUL16S = 159, I_MUL16U = 160, I_DIV16S = 161, I_DIV16U = 162, I_MOD16S = 163, I_MOD16U = 164,
  I_SUB24 = 165, I_MUL24S = 166, I_MUL24U = 167, I_DIV24S = 168, I_DIV24U = 169, I_MOD24S = 170, I_MOD24U = 171,
  I_SUB32 = 172, I_MUL32S = 173, I_MUL32U = 174, I_DIV32S = 175, I_DIV32U = 176, I_MOD32S = 177, I_MOD32U = 178,
  I_SUBF = 179, I_MULF = 180, I_DIVF = 181,
  I_SUB8A = 182, I_MUL8AS = 183, I_MUL8AU = 184, I_DIV8AS = 185, I_DIV8AU = 186, I_MOD8AS = 187, I_MOD8AU = 188,
  I_SUB16A = 189, I_MUL16AS = 190, I_MUL16AU = 191, I_DIV16AS = 192, I_DIV16AU = 193, I_MOD16AS = 194, I_MOD16AU = 195,
  I_SUB24A = 196, I_MUL24AS = 197, I_MUL24AU = 198, I_DIV24AS = 199, I_DIV24AU = 200, I_MOD24AS = 201, I_MOD24AU = 202,
  I_SUB32A = 203, I_MUL32AS = 204, I_MUL32AU = 205, I_DIV32AS = 206, I_DIV32AU = 207, I_MOD32AS = 208, I_MOD32AU = 209,
  I_SUBFA = 210, I_MULFA = 211, I_DIVFA = 212,
  I_MOV8 = 213, I_MOV16 = 214, I_MOV24 = 215, I_MOV32 = 216, I_MOVX = 217,
  I_COND = 218, I_COND8 = 219, I_COND16 = 220, I_COND24 = 221, I_COND32 = 222, I_CONDX = 223, I_CONDSEP = 224,
  I_IDROM16 = 225, I_IDROM24 = 226, I_IDRAM8 = 227, I_IDRAM16 = 228, I_IDSTK = 229,
  I_IND8RAM8 = 230, I_IND16RAM8 = 231, I_IND24RAM8 = 232, I_IND32RAM8 = 233, I_INDXRAM8 = 234,
  I_IND8RAM16 = 235, I_IND16RAM16 = 236, I_IND24RAM16 = 237, I_IND32RAM16 = 238, I_INDXRAM16 = 239,
  I_IND8ROM16 = 240, I_IND16ROM16 = 241, I_IND24ROM16 = 242, I_IND32ROM16 = 243, I_INDXROM16 = 244,
  I_IND8ROM24 = 245, I_IND16ROM24 = 246, I_IND24ROM24 = 247, I_IND32ROM24 = 248, I_INDXROM24 = 249,
  I_BITFROM16 = 250, I_BITFROM24 = 251, I_BITFRAM8 = 252, I_BITFRAM16 = 253,
  I_MEMBERRAM8 = 254, I_MEMBERRAM16 = 255, I_MEMBERROM16 = 256, I_MEMBERROM24 = 257,
  I_SHR8 = 258, I_SHR16 = 259, I_SHR24 = 260, I_SHR32 = 261,
  I_SHR8A = 262, I_SHR16A = 263, I_SHR24A = 264, I_SHR32A = 265,
  I_SHL8 = 266, I_SHL16 = 267, I_SHL24 = 268, I_SHL32 = 269,
  I_SHL8A = 270, I_SHL16A = 271, I_SHL24A = 272, I_SHL32A = 273,
  I_COM8 = 274, I_COM16 = 275, I_COM24 = 276, I_COM32 = 277,
  I_EQ8 = 278, I_EQ16 = 279, I_EQ24 = 280, I_EQ32 = 281, I_EQF = 282,
  I_GT8S = 283, I_GT16S = 284, I_GT24S = 285, I_GT32S = 286,
  I_GT8U = 287, I_GT16U = 288, I_GT24U = 289, I_GT32U = 290, I_GTF = 291,
  I_LT8S = 292, I_LT16S = 293, I_LT24S = 294, I_LT32S = 295,
  I_LT8U = 296, I_LT16U = 297, I_LT24U = 298, I_LT32U = 299, I_LTF = 300,
  I_TST8 = 301, I_TST16 = 302, I_TST24 = 303, I_TST32 = 304, I_TSTF = 305,
  I_LOR = 306, I_LAND = 307, I_LNOT = 308, I_JMP = 309,
  I_CALL = 310, I_CALL8 = 311, I_CALL16 = 312, I_CALL24 = 313, I_CALL32 = 314, I_CALLX = 315,
  I_SWITCH8 = 316, I_SWITCH16 = 317, I_SWITCH24 = 318, I_SWITCH32 = 319,
  I_ARGNOP = 320, I_ARG8 = 321, I_ARG16 = 322, I_ARG24 = 323, I_ARG32 = 324, I_ARGX = 325,
  I_C8TO16S = 326, I_C8TO16U = 327, I_C8TO24S = 328, I_C8TO24U = 329, I_C8TO32S = 330, I_C8TO32U = 331,
  I_C16TO24S = 332, I_C16TO24U = 333, I_C16TO32S = 334, I_C16TO32U = 335, I_C24TO32S = 336, I_C24TO32U = 337,
  I_C8UTOF = 338, I_C8STOF = 339, I_C16UTOF = 340, I_C16STOF = 341, I_C24UTOF = 342, I_C24STOF = 343,
  I_C32UTOF = 344, I_C32STOF = 345,
  I_CFTO8 = 346, I_CFTO16 = 347, I_CFTO24 = 348, I_CFTO32 = 349,
  I_C16TO8 = 350, I_C24TO8 = 351, I_C32TO8 = 352, I_C24TO16 = 353, I_C32TO16 = 354, I_C32TO24 = 355,
  I_CNST8 = 356, I_CNST16 = 357, I_CNST24 = 358, I_CNST32 = 359, I_CNSTF = 360,
  I_INITX = 361, I_RIGHT = 362, I_LEFT = 363, I_PRAGMA = 364, I_IF = 365, I_LABEL = 366, I_GOTO = 367,
  I_RET = 368, I_RET8 = 369, I_RET16 = 370, I_RET24 = 371, I_RET32 = 372, I_RETX = 373,
  I_ASM = 374, I_BFUNCT = 375, I_EFUNCT = 376, I_SECTION = 377,
};

// Sub-operator of the commutative operators I_cop8 .. I_cop32A.
enum pcodell_cop : int { B_ADD = 0, B_AND = 1, B_OR = 2, B_XOR = 3 };

// Bit 0 of data.expr.flags of an indirection: the addressed object is a
// memory object (1), not the temporary result of a call, an assignment, a
// conditional or a comma expression (0).
constexpr std::uint8_t PCODELL_LVALUE = 1u << 0;

// One element of a static variable's initial data (symbol data.var.init),
// and of the block an I_INITX node copies onto the stack. VALUE and ADDRESS
// elements stand for one byte each, in ascending address order.
enum idata_kind : int {
  VALUE_INITIALIZER = 0,       // data.value: the byte (low 8 bits)
  ADDRESS_INITIALIZER = 1,     // data.sym: byte `byte` of the symbol's address plus `offset`
  EXPRESSION_INITIALIZER = 2,  // data.tree: a statement tree (auto variables)
};
struct pcodell_t;
struct idata {
  int type;  // idata_kind
  union {
    std::uint32_t value;
    symbol_t* sym;
    pcodell_t* tree;
  } data;
  std::int32_t offset;  // ADDRESS_INITIALIZER: bytes added to the address
  std::int32_t byte;    // ADDRESS_INITIALIZER: 0 the lowest byte of the address
  idata* next;
};

// Frees a list of initial data (the trees of expression elements included).
void idata_free_list(idata* list);

// One entry of an interrupt function's save list.
enum save_entry_kind : int { SAVE_ENTRY_VARIABLE = 0, SAVE_ENTRY_SECTION = 1 };
struct save_entry {
  int kind;          // save_entry_kind
  symbol_t* sym;     // the variable, or the symbol named "." plus the section name
  std::int32_t size; // bytes (variables)
  save_entry* next;
  save_entry* prev;
};

// The descriptor of an interrupt function, made from its interrupt pragma
// and linked to the function symbol (data.var.interrupt) once the function
// is defined. The nosave flags are indexed by nosave_index.
struct interrupt_descriptor {
  symbol_t* function;
  char* tmp_section_name;  // the interrupt's temporary-data section
  int fast;                // high priority: shadow registers and RETFIE 1
  save_entry* save_list;   // in reverse order of the pragma
  int nosave[NOSAVE_COUNT];
};

// One case of a switch statement.
struct case_node {
  std::int32_t value;  // converted to the control type, read signed or unsigned by it
  symbol_t* label;     // the internal label the case places
  case_node* next;
};

// The record of one switch statement, built by the translator and owned by
// the switch statement's tree (data.sw.cases); freed with that tree.
struct switch_record {
  type_t* control_type;     // copy of the promoted control expression's type
  symbol_t* exit_label;     // "switchexit"
  symbol_t* default_label;  // null when the switch has no default
  case_node* cases;         // the case added last first
  switch_record* enclosing; // the switch around this one while translating
};

struct pcodell_t {
  long line;         // source line of the construct
  const char* file;  // source file name, shared, not owned
  pcodell_t* left;   // owned
  pcodell_t* right;  // owned
  type_t* type;      // type of the value; null for statements; not owned
  std::int32_t is_rvalue;  // 1 once converted to an rvalue
  std::int32_t opcode;     // pcodell_opcode (beside is_rvalue: no padding)
  type_t* rvalue_type;     // the type copy made at that conversion
  struct {
    struct {
      struct {
        typed_constant value;  // const_type and value slot
      } cnst;
      struct {
        symbol_t* sym;
      } var;
      std::int32_t step;  // increments and decrements: amount added or subtracted
      std::int32_t size;  // moves and indirections: bytes moved or read
      std::uint8_t flags; // PCODELL_LVALUE
      struct {
        std::int32_t offset;      // bytes
        std::int32_t bit_offset;  // first bit of a bit field in its byte
        std::int32_t bit_size;    // width in bits; 0 for a whole member
        std::int32_t is_signed;
      } member;
      std::int32_t cop;  // pcodell_cop
    } expr;
    // The groups of statements and control operators below share their
    // place: each is set and read only on the operators named with it.
    union {
      struct {
        symbol_t* else_label;
        symbol_t* end_label;
      } cond;
      struct {
        symbol_t* label;
      } logic;
      struct {
        idata* data;  // I_INITX: the bytes of the block, not owned
      } init;
      struct {
        symbol_t* label;
        std::int32_t size;              // returns: bytes returned, 0 when none
        std::int32_t param_frame_size;  // returns: bytes of the parameter frame
      } jmp;
      struct {
        std::int32_t arg_size;  // bytes of all arguments of the chain
      } call;
      struct {
        symbol_t* sym;
      } label;
      struct {
        symbol_t* sym;
        std::int32_t stack_frame_size;  // bytes of the local frame
        std::int32_t param_frame_size;  // bytes of the parameters
        std::int32_t return_size;       // bytes of the returned value
      } func;
      struct {
        hinst* stmt;  // the in-line assembly block, not owned
      } asm_;         // (data.asm: `asm` is a keyword of C++)
      struct {
        switch_record* cases;  // owned
      } sw;
      pragma_record* pragma;  // I_PRAGMA: a copy of the record, owned; kept out of
                              // the node, which every expression would carry
      section_t* section;     // I_SECTION: the section entered
    };
  } data;
  std::int32_t size;  // bytes of the value produced or moved
  brg_state* state;   // labelling state; owned, freed with the node
};

// One element of a statement list.
struct pcodell_stmt {
  pcodell_t* tree;  // owned
  pcodell_stmt* next;
  pcodell_stmt* prev;
  // On an element that headed a list: an element of that list at or before
  // its last (null: none yet), so that the last is found without a walk
  // over the whole list each time one is appended to it.
  pcodell_stmt* tail_hint;
};

#define LEFT_CHILD(p) ((p)->left)
#define RIGHT_CHILD(p) ((p)->right)

// The module's statement list, built by the translator.
extern pcodell_stmt* sPcodeLL;

// Nodes.
pcodell_t* pcodell_create(int opcode, pcodell_t* left, pcodell_t* right, long line, const char* file);
pcodell_t* pcodell_copy(const pcodell_t* node);
void pcodellFreeTree(pcodell_t* node);
void set_pcodell_lvalue(pcodell_t* node);
const char* pcodell_get_opcode_name(int opcode);
void pcodell_dbg_dump_tree(const pcodell_t* node);

// How a labelling state is released when its node is freed. The selector
// registers its own release function; until it does, states are released
// with std::free (the selector allocates them with std::calloc).
void pcodell_set_state_release(void (*release)(brg_state*));

// Predicates: 1 or 0.
int isPcodellNop(const pcodell_t* p);
int is_pcodell_constant(const pcodell_t* p);
int isPcodellIdentifier(const pcodell_t* p);
int is_identifier(const pcodell_t* p);
int isPcodellSimpleAssignment(const pcodell_t* p);
int isPcodellIndirection(const pcodell_t* p);
int isPcodellBitfield(const pcodell_t* p);
int is_pcodell_commutativeOperator(const pcodell_t* p);
int is_opcode_cast(int opcode);
int isPcodellZero(const pcodell_t* p);
// Whether a node of the tree (the root included) passes the test; walks
// with a work list, so the depth of the tree costs no stack.
bool pcodellAnyNode(const pcodell_t* tree, bool (*test)(const pcodell_t*));
// Visits every node of the tree (the root included), each after its kids
// are known, so that the visit may free it; walks with a work list.
void pcodellEachNode(pcodell_t* tree, void (*visit)(pcodell_t*));

// Statement lists.
pcodell_stmt* stmtCreate(pcodell_t* tree);
pcodell_stmt* stmtAppend(pcodell_stmt* list, pcodell_stmt* element);
// The last element of a non-empty list.
pcodell_stmt* stmtLast(pcodell_stmt* list);
void stmtInsertAfter(pcodell_stmt* element, pcodell_stmt* added);
void stmtFreeList(pcodell_stmt* list);
