// Output-code nodes: constructors, back links, numbering, predicates and
// the listing line.

#include "compiler/codegen/ocode.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <unordered_map>

#include "compiler/codegen/record_pool.h"
#include "compiler/front/front_services.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"

namespace {

// The symbol record has no field for its node, so the back links live here,
// keyed by the symbol. They are dropped when the node they name is freed.
std::unordered_map<const symbol_t*, ocode*>& s_label_links() {
  // A function-local static is built on the first call, so the map exists however early a node is
  // made. Callers share this one map through the reference.
  static std::unordered_map<const symbol_t*, ocode*> links;
  return links;
}
std::unordered_map<const symbol_t*, ocode*>& s_function_links() {
  static std::unordered_map<const symbol_t*, ocode*> links;
  return links;
}

// The link goes only if it still names this node. When a second label node has been made for the
// same symbol, the link points at the newer one, and freeing the older one must leave it in place.
void s_forget(std::unordered_map<const symbol_t*, ocode*>& links, const symbol_t* sym, const ocode* node) {
  auto it = links.find(sym);
  if (it != links.end() && it->second == node) links.erase(it);
}

// Common start of the constructors that take a line and a file. The file pointer is stored as it
// is, so the name must outlive the node, and the line is narrowed to 32 bits.
ocode* s_node(int type, long line, const char* file) {
  ocode* node = ocodeCreate();
  node->type = type;
  node->line = static_cast<int32_t>(line);
  node->file = file;
  return node;
}

// A branch's target: `n` words on, or the label `sym`.
ocode* s_literal_target(ocode* node, int32_t n) {
  // Only the target fields are written, so this can be applied to a bit-test branch whose tested
  // register is already filled in. The node is returned to let the calls nest.
  node->data.branch.type = LITERAL_BRANCH;
  node->data.branch.data.literal = n;
  return node;
}

ocode* s_symbol_target(ocode* node, symbol_t* sym) {
  node->data.branch.type = SYMBOL_BRANCH;
  node->data.branch.data.sym = sym;
  return node;
}

ocode* s_branch_literal(int kind, int32_t n, long line, const char* file) {
  return s_literal_target(s_node(kind, line, file), n);
}

ocode* s_branch_symbol(int kind, symbol_t* sym, long line, const char* file) {
  return s_symbol_target(s_node(kind, line, file), sym);
}

// Fills in the tested byte and bit but leaves the target unset. The caller wraps the result in
// s_literal_target or s_symbol_target, which write other fields of the same branch record. The
// access and bit values are narrowed to 8 bits.
ocode* s_bit_branch_sym(int kind, symbol_t* reg, int32_t offset, int access, int bit, long line, const char* file) {
  ocode* node = s_node(kind, line, file);
  node->data.branch.data.src_type = SRC_SYM;
  node->data.branch.data.reg = reg;
  node->data.branch.data.reg_offset = offset;
  node->data.branch.data.access = access;
  node->data.branch.data.bit = bit;
  return node;
}

// The counterpart for a byte of the stack frame, which needs no register symbol. As in
// s_bit_branch_sym, the target is still to be set by the caller.
ocode* s_bit_branch_idx(int kind, int32_t k, int bit, long line, const char* file) {
  ocode* node = s_node(kind, line, file);
  node->data.branch.data.src_type = SRC_IDX;
  node->data.branch.data.reg_idx = k;
  // On the PIC18 the indexed form [k] is encoded with the access bit clear.
  node->data.branch.data.access = 0;
  node->data.branch.data.bit = bit;
  return node;
}

// Returns 0 for a null node, for a node of another kind and for an OC_INST node without an
// instruction, so the predicates below can pass any node without testing it first. They depend on
// 0 matching none of the opcodes they list.
int s_inst_opcode(const ocode* oc) {
  if (oc == nullptr || oc->type != OC_INST || oc->data.inst.ins == nullptr) return 0;
  return oc->data.inst.ins->opcode;
}

bool s_opcode_in(int opcode, std::initializer_list<int> set) {
  for (int o : set)
    if (o == opcode) return true;
  return false;
}

// Handing a null pointer to printf's %s is undefined, so a missing symbol or a missing name is
// printed as the word NULL.
const char* s_name_or_null(const symbol_t* sym) {
  return (sym != nullptr && sym->name != nullptr) ? sym->name : "NULL";
}

const char* s_label_target_name(const ocode* label) {
  return label != nullptr ? s_name_or_null(label->data.label.sym) : "NULL";
}

// The number the optimiser keeps in the first word of its block record.
int32_t s_block_number(const basic_block* block) {
  // The block's type is only declared here, so its number is read through a cast. This holds as
  // long as the number stays the first member of the record. A null block is listed as -1.
  if (block == nullptr) return -1;
  return *reinterpret_cast<const int32_t*>(block);
}

const char* s_branch_name(int type) {
  switch (type) {
    case OC_BRANCH: return "OC_BRANCH";
    case OC_BZ: return "OC_BZ";
    case OC_BNZ: return "OC_BNZ";
    case OC_BC: return "OC_BC";
    case OC_BNC: return "OC_BNC";
    case OC_BOV: return "OC_BOV";
    case OC_BNOV: return "OC_BNOV";
    case OC_BN: return "OC_BN";
    case OC_BNN: return "OC_BNN";
    case OC_BTFBS: return "OC_BTFBS";
    case OC_BTFBC: return "OC_BTFBC";
    default: return "";
  }
}

}  // namespace

namespace {

record_pool<sizeof(ocode), alignof(ocode)>& s_pool() {
  static auto* pool = new record_pool<sizeof(ocode), alignof(ocode)>;  // nodes may be freed at exit
  return *pool;
}

// Stamped on each node by ocodeCreate, so it must be set before the rule's action makes its nodes
// and put back to 0 afterwards.
int32_t s_making_rule = 0;

// Known list ends by first node, and the first node of each known end; both
// empty while disabled.
bool s_list_ends_enabled = false;
std::unordered_map<const ocode*, ocode*>& s_ends() {
  static auto* ends = new std::unordered_map<const ocode*, ocode*>;
  return *ends;
}
std::unordered_map<const ocode*, const ocode*>& s_heads() {
  static auto* heads = new std::unordered_map<const ocode*, const ocode*>;
  return *heads;
}

// Drops each pair the node takes part in, as first node or as last node, from both maps. A list of
// one node is its own end: the first block then removes both entries, and the second finds
// nothing.
void s_forget_node(const ocode* node) {
  // Entries enter and leave the two maps in pairs, so one being empty means the other is too. This
  // makes freeing a node cheap while list ends are disabled.
  if (s_ends().empty()) return;
  if (auto end = s_ends().find(node); end != s_ends().end()) {
    // The partner entry has to go first, since its key is read through the iterator that the next
    // statement invalidates.
    s_heads().erase(end->second);
    s_ends().erase(end);
  }
  if (auto head = s_heads().find(node); head != s_heads().end()) {
    s_ends().erase(head->second);
    s_heads().erase(head);
  }
}

}  // namespace

void ocode_set_making_rule(int32_t rule) { s_making_rule = rule; }

// Both maps are cleared when switching on as well as when switching off, so an end remembered in
// one enabled stretch is not used in the next, when its list may have been cut or freed.
void ocode_enable_list_ends(bool enable) {
  s_list_ends_enabled = enable;
  s_ends().clear();
  s_heads().clear();
}

bool ocode_list_ends_enabled() { return s_list_ends_enabled; }

void ocode_forget_list_end(ocode* head) { s_forget_node(head); }

void ocode_note_list_end(ocode* head, ocode* end) {
  if (!s_list_ends_enabled || head == nullptr || end == nullptr) return;
  // Old pairs of both nodes are dropped first, which keeps the two maps exact inverses. Say A..B
  // and C..D are known and then joined into one list: noting A with D removes the pair A-B through
  // A and the pair C-D through D, leaving only A-D.
  s_forget_node(head);
  s_forget_node(end);
  s_ends()[head] = end;
  s_heads()[end] = head;
}

// A remembered end may be out of date after an append, but it is still a node of the list, so the
// walk continues from it. With C remembered and D and E linked on since, two steps reach E, which
// then replaces C. This relies on the remembered node not having been cut off without being freed
// or forgotten.
ocode* ocode_list_end(ocode* head) {
  if (head == nullptr) return nullptr;
  ocode* end = head;
  if (auto known = s_ends().find(head); known != s_ends().end()) end = known->second;
  while (end->next != nullptr) end = end->next;
  ocode_note_list_end(head, end);
  return end;
}

// The pool's storage is raw, so the node is constructed in place. Its type starts as 0, which is
// OC_NOP, and its links start null.
ocode* ocodeCreate() {
  void* record = s_pool().allocate();
  if (record == nullptr) fe_out_of_memory();
  ocode* node = new (record) ocode{};
  node->rule = s_making_rule;
  return node;
}

// Removes the references kept in this file's maps, then gives the storage back to the pool. The
// neighbours' prev and next are not touched, so the caller must have unlinked the node or be
// discarding the whole list.
void ocodeFree(ocode* node) {
  if (node == nullptr) return;
  s_forget_node(node);
  // The kind decides which member of the shared data is valid, so it is tested before the symbol
  // is read. OC_EFUNCT and OC_FUNCTION nodes also hold a function symbol, but their constructors
  // set no back link.
  if (node->type == OC_LABEL && node->data.label.sym != nullptr)
    s_forget(s_label_links(), node->data.label.sym, node);
  if (node->type == OC_BFUNCT && node->data.func.sym != nullptr)
    s_forget(s_function_links(), node->data.func.sym, node);
  // This comes last because the steps above still read the node.
  s_pool().release(node);
}

// Since the pointer set here leads into the node itself, copying a whole node by assignment would
// leave the copy pointing at the source's word. Pass the source's instruction through a record of
// its own instead.
void ocode_set_inst(ocode* node, inst* ins) {
  // The node's own word is not a separate record and must not reach inst_free below.
  if (ins == &node->data.record) return;
  if (ins == nullptr) {
    node->data.inst.ins = nullptr;
    // The word shares its bytes with the label, function and branch data, so what those held is
    // overwritten too. Call this before filling in the fields of the new kind, not after.
    node->data.record = {};
    return;
  }
  // The copy has to be made before inst_free, after which the caller's pointer is no longer valid.
  node->data.record = *ins;
  node->data.inst.ins = &node->data.record;
  inst_free(ins);
}

ocode* sym_label_ocode(const symbol_t* sym) {
  // Uses find rather than the index operator, so asking about a symbol that has no node adds no
  // entry to the map.
  auto it = s_label_links().find(sym);
  return it == s_label_links().end() ? nullptr : it->second;
}
ocode* sym_function_ocode(const symbol_t* sym) {
  auto it = s_function_links().find(sym);
  return it == s_function_links().end() ? nullptr : it->second;
}
void sym_set_label_ocode(const symbol_t* sym, ocode* node) {
  // Null removes the entry instead of storing a null pointer, so the map holds only symbols that
  // have a node. A non-null node replaces an earlier one.
  if (node == nullptr)
    s_label_links().erase(sym);
  else
    s_label_links()[sym] = node;
}
void sym_set_function_ocode(const symbol_t* sym, ocode* node) {
  if (node == nullptr)
    s_function_links().erase(sym);
  else
    s_function_links()[sym] = node;
}

// Needs no further step because a new node already has the kind OC_NOP. Its line stays 0 and its
// file null.
ocode* ocodeNop() { return ocodeCreate(); }

ocode* ocodeLabel(symbol_t* sym, long line, const char* file) {
  ocode* node = s_node(OC_LABEL, line, file);
  node->data.label.sym = sym;
  // A label without a symbol gets no back link and can be reached only through its node, as
  // ocodeBLabel does. If the symbol already had a label node, the link moves to this one.
  if (sym != nullptr) sym_set_label_ocode(sym, node);
  return node;
}

// Unlike ocodeBFunct, this sets neither the keep mark nor the symbol's back link.
ocode* ocodeFunction(symbol_t* sym, long line, const char* file) {
  ocode* node = s_node(OC_FUNCTION, line, file);
  node->data.func.sym = sym;
  return node;
}

ocode* ocodeBFunct(symbol_t* sym, long line, const char* file) {
  ocode* node = s_node(OC_BFUNCT, line, file);
  node->data.func.sym = sym;
  node->flags = OCODE_KEEP;
  if (sym != nullptr) sym_set_function_ocode(sym, node);
  return node;
}

// Sets no back link: the function symbol's link belongs to the opening OC_BFUNCT node, and setting
// it here would displace that one.
ocode* ocodeEFunct(symbol_t* sym, long line, const char* file) {
  ocode* node = s_node(OC_EFUNCT, line, file);
  node->data.func.sym = sym;
  node->flags = OCODE_KEEP;
  return node;
}

// Takes over the record: its contents are copied into the node and the record is freed. With null
// the node is still an OC_INST but holds no instruction until ocode_set_inst is called.
ocode* ocodeInst(inst* ins, long line, const char* file) {
  ocode* node = s_node(OC_INST, line, file);
  if (ins != nullptr) ocode_set_inst(node, ins);
  return node;
}

// Records the symbol only, without looking up its label node, so a branch can be made before the
// label it goes to.
ocode* ocodeBranchSymbol(symbol_t* sym, long line, const char* file) {
  return s_branch_symbol(OC_BRANCH, sym, line, file);
}
ocode* ocodeBranchLiteral(int32_t n, long line, const char* file) {
  return s_branch_literal(OC_BRANCH, n, line, file);
}
ocode* ocodeBranchBlock(basic_block* block, long line, const char* file) {
  ocode* node = s_node(OC_BRANCH, line, file);
  node->data.branch.type = BLOCK_BRANCH;
  node->data.branch.data.block = block;
  return node;
}
// The caller picks the branch kind, and the value is stored unchecked. The branch holds a plain
// pointer to the label node, and ocodeFree does not look for branches that use it, so such
// branches must be retargeted or removed before the label is freed.
ocode* ocodeBLabel(int kind, ocode* label, long line, const char* file) {
  ocode* node = s_node(kind, line, file);
  node->data.branch.type = LABEL_BRANCH;
  node->data.branch.data.label = label;
  return node;
}

ocode* ocodeBZLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BZ, n, line, file); }
ocode* ocodeBNZLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BNZ, n, line, file); }
ocode* ocodeBCLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BC, n, line, file); }
ocode* ocodeBNCLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BNC, n, line, file); }
ocode* ocodeBVLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BOV, n, line, file); }
ocode* ocodeBNVLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BNOV, n, line, file); }
ocode* ocodeBNLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BN, n, line, file); }
ocode* ocodeBNNLiteral(int32_t n, long line, const char* file) { return s_branch_literal(OC_BNN, n, line, file); }

ocode* ocodeBZSymbol(symbol_t* sym, long line, const char* file) { return s_branch_symbol(OC_BZ, sym, line, file); }
ocode* ocodeBNZSymbol(symbol_t* sym, long line, const char* file) { return s_branch_symbol(OC_BNZ, sym, line, file); }
ocode* ocodeBCSymbol(symbol_t* sym, long line, const char* file) { return s_branch_symbol(OC_BC, sym, line, file); }
ocode* ocodeBNCSymbol(symbol_t* sym, long line, const char* file) { return s_branch_symbol(OC_BNC, sym, line, file); }
ocode* ocodeBNSymbol(symbol_t* sym, long line, const char* file) { return s_branch_symbol(OC_BN, sym, line, file); }

// The inner call fills in the tested bit and the outer one the target. The seven bit-test
// constructors that follow are built the same way, varying the kind, the form of the tested byte
// and the form of the target.
ocode* ocodeBTFBSLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line,
                         const char* file) {
  return s_literal_target(s_bit_branch_sym(OC_BTFBS, reg, offset, access, bit, line, file), n);
}
ocode* ocodeBTFBCLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line,
                         const char* file) {
  return s_literal_target(s_bit_branch_sym(OC_BTFBC, reg, offset, access, bit, line, file), n);
}
ocode* ocodeBTFBSSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                        const char* file) {
  return s_symbol_target(s_bit_branch_sym(OC_BTFBS, reg, offset, access, bit, line, file), sym);
}
ocode* ocodeBTFBCSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                        const char* file) {
  return s_symbol_target(s_bit_branch_sym(OC_BTFBC, reg, offset, access, bit, line, file), sym);
}
ocode* ocodeBTFBSLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file) {
  return s_literal_target(s_bit_branch_idx(OC_BTFBS, k, bit, line, file), n);
}
ocode* ocodeBTFBCLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file) {
  return s_literal_target(s_bit_branch_idx(OC_BTFBC, k, bit, line, file), n);
}
ocode* ocodeBTFBSSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file) {
  return s_symbol_target(s_bit_branch_idx(OC_BTFBS, k, bit, line, file), sym);
}
ocode* ocodeBTFBCSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file) {
  return s_symbol_target(s_bit_branch_idx(OC_BTFBC, k, bit, line, file), sym);
}

// This marker and the two below carry no data beyond their kind and source position.
ocode* ocodePushTemps(long line, const char* file) { return s_node(OC_PUSHTEMPS, line, file); }
ocode* ocodePopTemps(long line, const char* file) { return s_node(OC_POPTEMPS, line, file); }
ocode* ocodePiece(long line, const char* file) { return s_node(OC_PIECE, line, file); }

// Checks the links on both sides before numbering, so a splice that updated only one direction is
// caught at the next enumeration. A null link at either end of the list is accepted.
void ocode_enumerate_one(ocode* node, int32_t index) {
  if (node->prev != nullptr && node->prev->next != node) _assert("ocode->prev->next == ocode", "ocode", __LINE__);
  if (node->next != nullptr && node->next->prev != node) _assert("ocode->next->prev == ocode", "ocode", __LINE__);
  node->index = index;
}

int ocode_enumerate(ocode* list) {
  int count = 0;
  // The count before the increment is the node's index, so three nodes get 0, 1 and 2 and the
  // result is 3. An empty list gives 0.
  for (ocode* node = list; node != nullptr; node = node->next) ocode_enumerate_one(node, count++);
  return count;
}

// The kind selects which member of the node's data is read. Each line starts with the source line
// padded to four places, and a null symbol, label or block is printed as a placeholder.
int printOcode(const ocode* node, int newline_flag) {
  const long line = node->line;
  int result = 0;
  switch (node->type) {
    case OC_NOP:
      std::printf("(%4ld): OC_NOP", line);
      break;
    case OC_PIECE:
      std::printf("(%4ld): OC_PIECE", line);
      break;
    case OC_LABEL:
      if (node->data.label.sym != nullptr)
        std::printf("(%4ld): OC_LABEL: %s", line, s_name_or_null(node->data.label.sym));
      else
        std::printf("(%4ld): OC_LABEL", line);
      break;
    case OC_BFUNCT:
      std::printf("(%4ld): OC_BFUNCT: %s", line, s_name_or_null(node->data.func.sym));
      break;
    case OC_EFUNCT:
      std::printf("(%4ld): OC_EFUNCT: %s", line, s_name_or_null(node->data.func.sym));
      break;
    case OC_INST:
      std::printf("(%4ld): %-25s", line, inst_print(node->data.inst.ins));
      result = 1;
      break;
    case OC_BRANCH:
    case OC_BZ:
    case OC_BNZ:
    case OC_BC:
    case OC_BNC:
    case OC_BOV:
    case OC_BNOV: {
      const char* name = s_branch_name(node->type);
      const auto& b = node->data.branch;
      switch (b.type) {
        case LITERAL_BRANCH: std::printf("(%4ld): %s %ld", line, name, static_cast<long>(b.data.literal)); break;
        case SYMBOL_BRANCH: std::printf("(%4ld): %s %s", line, name, s_name_or_null(b.data.sym)); break;
        case LABEL_BRANCH: std::printf("(%4ld): %s %s", line, name, s_label_target_name(b.data.label)); break;
        case BLOCK_BRANCH:
          std::printf("(%4ld): %s block #%" PRId32, line, name, s_block_number(b.data.block));
          break;
        default: std::printf("(%4ld): %s xxxx", line, name); break;
      }
      result = 1;
      break;
    }
    case OC_BN:
    case OC_BNN: {
      // These listing lines end with a newline of their own.
      const char* name = s_branch_name(node->type);
      const auto& b = node->data.branch;
      switch (b.type) {
        case LITERAL_BRANCH: std::printf("(%4ld): %s %ld\n", line, name, static_cast<long>(b.data.literal)); break;
        case SYMBOL_BRANCH: std::printf("(%4ld): %s %s\n", line, name, s_name_or_null(b.data.sym)); break;
        case BLOCK_BRANCH:
          std::printf("(%4ld): %s block #%" PRId32 "\n", line, name, s_block_number(b.data.block));
          break;
        default: std::printf("(%4ld): %s xxxx\n", line, name); break;
      }
      result = 1;
      break;
    }
    case OC_BTFBS:
    case OC_BTFBC: {
      const char* name = s_branch_name(node->type);
      const auto& b = node->data.branch;
      std::printf("(%4ld): %s ", line, name);
      if (b.data.src_type == SRC_SYM)
        std::printf("%s+%d, %d, %d ", s_name_or_null(b.data.reg), static_cast<int>(b.data.reg_offset),
                    static_cast<int>(b.data.bit), static_cast<int>(b.data.access));
      else if (b.data.src_type == SRC_IDX)
        std::printf("[%d], %d ", static_cast<int>(b.data.reg_idx), static_cast<int>(b.data.bit));
      else
        _assert("ocode->data.branch.data.src_type == SRC_IDX", "ocode", __LINE__);
      switch (b.type) {
        case LITERAL_BRANCH: std::printf("--> %ld", static_cast<long>(b.data.literal)); break;
        case SYMBOL_BRANCH: std::printf("--> %s", s_name_or_null(b.data.sym)); break;
        case LABEL_BRANCH: std::printf("--> %s", s_label_target_name(b.data.label)); break;
        case BLOCK_BRANCH: std::printf("--> block #%" PRId32, s_block_number(b.data.block)); break;
        default: std::printf("(%4ld): %s xxxx", line, name); break;
      }
      result = 1;
      break;
    }
    default:
      // OC_FUNCTION and the temporaries' markers never reach a listing.
      _assert("printable ocode", "ocode", __LINE__);
  }
  if (newline_flag) std::printf("\n");
  return result;
}

// These are the PIC18 instructions that may step over the one after them, so the instruction
// following such a node runs only on some paths.
int is_skip_conditional(const ocode* oc) {
  return s_opcode_in(s_inst_opcode(oc), {TSTFSZ, CPFSLT, CPFSGT, CPFSEQ, BTFSC, BTFSS, DECFSZ, DCFSNZ, INCFSZ, INFSNZ})
             ? 1
             : 0;
}

// ADDULNK and SUBULNK count because they adjust the frame pointer and return in one instruction.
// RESET counts because control does not go on to the instruction after it.
int is_return(const ocode* oc) {
  return s_opcode_in(s_inst_opcode(oc), {RETURN, RETFIE, RETLW, ADDULNK, SUBULNK, RESET}) ? 1 : 0;
}

int is_call(const ocode* oc) { return s_inst_opcode(oc) == CALL ? 1 : 0; }
int is_rcall(const ocode* oc) { return s_inst_opcode(oc) == RCALL ? 1 : 0; }
int is_callw(const ocode* oc) { return s_inst_opcode(oc) == CALLW ? 1 : 0; }

int is_unconditional_branch(const ocode* oc) {
  // The null test is needed here because the kind is read before s_inst_opcode gets to do its own
  // test.
  if (oc == nullptr) return 0;
  if (oc->type == OC_BRANCH) return 1;
  return s_opcode_in(s_inst_opcode(oc), {BRA, GOTO}) ? 1 : 0;
}

int is_conditional_branch(const ocode* oc) {
  if (oc == nullptr) return 0;
  // The range test relies on the numbering of ocode_type: OC_BZ is 6 and OC_BTFBC is 15, with the
  // other conditional kinds between them and OC_BRANCH just below at 5. A kind inserted inside
  // that range would count as a conditional branch.
  if (oc->type >= OC_BZ && oc->type <= OC_BTFBC) return 1;
  return s_opcode_in(s_inst_opcode(oc), {BC, BNC, BN, BNN, BOV, BNOV, BZ, BNZ}) ? 1 : 0;
}

// Calls and ordinary returns are not branches here: CALL, RCALL and RETURN give 0. RESET is the
// one member of is_return's set that gives 1.
int is_branch(const ocode* oc) {
  if (oc == nullptr) return 0;
  if (oc->type >= OC_BRANCH && oc->type <= OC_BTFBC) return 1;
  if (oc->type != OC_INST) return 0;
  return (is_skip_conditional(oc) || is_unconditional_branch(oc) || is_conditional_branch(oc) ||
          s_inst_opcode(oc) == RESET)
             ? 1
             : 0;
}

// Labels, function brackets and markers take no part in the count, so adding or removing one does
// not change where a literal branch leads. For a branch with n = 2 followed by a label,
// instruction A and instruction B, the target is B. The node must not be null.
bool ocode_counts_in_literal_branch(const ocode* oc) {
  return oc->type == OC_INST || (oc->type >= OC_BRANCH && oc->type <= OC_BTFBC);
}

// The distance is written only when the result is true, so the caller must not read it after
// false. The node must not be null, and an OC_INST node must already hold its instruction.
bool ocode_literal_branch_distance(const ocode* oc, int32_t* distance) {
  if (oc->type >= OC_BRANCH && oc->type <= OC_BTFBC) {
    if (oc->data.branch.type != LITERAL_BRANCH) return false;
    *distance = oc->data.branch.data.literal;
    return true;
  }
  if (oc->type != OC_INST) return false;
  const inst* ins = oc->data.inst.ins;
  switch (ins->opcode) {
    // Only relative instructions are listed. GOTO and CALL carry an absolute address, from which
    // no distance can be read.
    case BRA: case RCALL: case BC: case BNC: case BN: case BNN: case BOV: case BNOV: case BZ: case BNZ:
      // An operand of another type gives no number to count by. With a literal, BRA with
      // displacement 3 gives 4, and BRA with displacement -1 gives 0, the instruction itself.
      if (ins->operand[0].type != LITERAL_OP) return false;
      // The instruction's own displacement counts from the next instruction.
      *distance = ins->operand[0].data.literal + 1;
      return true;
    default:
      return false;
  }
}
