// The non-extended program's translation of locals and parameters, its
// call lists and its default ranges, installed in the translator's variant
// hooks.

#include "compiler/traditional/storage.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/emit_variant.h"
#include "compiler/translate/default_rom_range.h"
#include "compiler/translate/trn_variant.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnzu.h"
#include "diagnostics/cerror.h"

namespace {

// Auto locals and auto parameters each stay within this many bytes, so that
// every frame offset is reached by PLUSW2 with a signed byte in W.
constexpr unsigned kMaxFrame = 120;

// The module's state, from the start of its translation to the writing of
// its object file.
struct module_state {
  std::vector<symbol_t*> static_functions;      // oldest first
  std::vector<symbol_t*> non_static_functions;  // oldest first
  // The members of each list, so that remembering a function costs the same
  // however many the module declares.
  std::unordered_set<const symbol_t*> in_static_functions;
  std::unordered_set<const symbol_t*> in_non_static_functions;
  std::unordered_map<const symbol_t*, std::vector<call_record>> calls;
  std::unordered_set<const symbol_t*> overlay_locals;
  std::unordered_map<const symbol_t*, symbol_t*> parameter_aliases;
  std::unordered_map<const type_param*, symbol_t*> descriptor_aliases;
  std::unordered_set<const symbol_t*> aliases;
  unsigned argument_temporaries = 0;  // names given so far
  // The frame bytes [first, end) of each function's autos that are volatile
  // or hold a volatile part, and the function whose body is being read.
  std::unordered_map<const symbol_t*, std::vector<std::pair<long, long>>> volatile_frame_bytes;
  const symbol_t* body_function = nullptr;
};

module_state s_module;

[[noreturn]] void s_broken(const char* expression) { _assert(expression, "ptrans", 0); }

bool s_is_function(const type_t* t) { return t != nullptr && t->type == FUNCTION_TYPE; }

// The first function type of a type chain (through pointers and arrays).
const type_t* s_function_in(const type_t* t) {
  while (t != nullptr && (t->type == POINTER_TYPE || t->type == ARRAY_TYPE)) t = t->next;
  return s_is_function(t) ? t : nullptr;
}

bool s_is_static_class(int sclass) { return sclass == SCLASS_STATIC || sclass == SCLASS_OVERLAY; }

void s_remember(std::vector<symbol_t*>& list, std::unordered_set<const symbol_t*>& members, symbol_t* function) {
  if (members.insert(function).second) list.push_back(function);
}

// --- the translator's variant hooks ------------------------------------------------

void s_begin_module() { s_module = module_state{}; }

int s_storage_class(const char* name, const type_t* type, int sclass, bool file_scope, bool parameter, bool report) {
  const bool function = s_is_function(type);
  if (sclass == SCLASS_NONE && !file_scope && !function) {
    sclass = default_local_storage_class;
    if (parameter && sclass == SCLASS_OVERLAY) sclass = SCLASS_STATIC;
  }
  if (parameter && sclass == SCLASS_OVERLAY) {
    if (report) post_error(2071, name);
    sclass = SCLASS_STATIC;
  }
  if (!file_scope && function && sclass == SCLASS_STATIC) {
    post_error(2072, name);
    sclass = SCLASS_NONE;
  }
  if ((file_scope || function) && sclass == AUTO) {
    post_error(2072, name);
    sclass = SCLASS_NONE;
  }
  if (function && sclass == SCLASS_NONE) sclass = SCLASS_EXTERN;
  return sclass;
}

// The parameter descriptors of the function type that a declared function
// or pointer to a function has: aliases for the static ones of a function,
// message 1175 (and auto) for those of a pointer. False when a descriptor
// was refused.
bool s_declare_function(symbol_t* sym, bool report) {
  const type_t* ftype = s_function_in(sym->data.var.type);
  if (ftype == nullptr) return true;
  const bool function = s_is_function(sym->data.var.type);
  if (function) {
    const bool internal = sym->data.var.linkage == LINKAGE_INTERNAL;
    s_remember(internal ? s_module.static_functions : s_module.non_static_functions,
               internal ? s_module.in_static_functions : s_module.in_non_static_functions, sym);
  }
  bool accepted = true;
  // Only the declared function's own parameters have storage of their own.
  // Every other function type of the chain (the pointer's target, a
  // function pointer that a function or pointer returns, however deeply
  // nested) is reached only through a pointer, so a call through it has no
  // alias to store into and must push its arguments.
  for (; ftype != nullptr; ftype = s_function_in(ftype->next)) {
    const bool own = function && ftype == sym->data.var.type;
    int position = 0;
    for (type_param* param = ftype->data.function.params; param != nullptr; param = param->next, ++position) {
      if (!s_is_static_class(param->sclass)) continue;
      if (!own) {
        if (report) post_error(1175, sym->name);
        param->sclass = AUTO;
        accepted = false;
        continue;
      }
      if (s_module.descriptor_aliases.count(param) == 0)
        s_module.descriptor_aliases[param] =
            s_declare_param_alias(sym, param->type, param->sclass, position, sym->line, sym->file);
    }
  }
  return accepted;
}

bool s_check_declaration(symbol_t* sym, bool file_scope, bool parameter, bool report, symbol_t* current_function) {
  const type_t* t = sym->data.var.type;
  const bool function = s_is_function(t);
  int& sclass = sym->data.var.sclass;
  bool accepted = true;
  if (function && sclass == SCLASS_OVERLAY) {
    if (report) post_error(1506, sym->name);
    accepted = false;
  }
  if (parameter && sclass == SCLASS_EXTERN) {
    if (report) post_error(1509, sym->name);
    accepted = false;
  }
  if (sclass == SCLASS_OVERLAY && !function && t->range == NEAR_RANGE) {
    if (report) post_error(1507, sym->name);
    accepted = false;
  }
  if (parameter && t->location == ROM_LOC) {
    if (report) post_error(1173, sym->name);
    accepted = false;
  }
  if (!file_scope && !function && t->location == ROM_LOC && sclass != SCLASS_STATIC) {
    if (report) post_error(1174, sym->name);
    accepted = false;
  }
  if (!accepted) return false;
  if (sclass == SCLASS_OVERLAY && !function) {
    if (file_scope) {
      // An overlay variable needs a function whose record holds it.
      post_error(1155, sym->name);
      sclass = SCLASS_STATIC;
      sym->data.var.linkage = LINKAGE_INTERNAL;
    } else if (current_function != nullptr) {
      s_module.overlay_locals.insert(current_function);
    }
  }
  return s_declare_function(sym, report);
}

void s_parameter(symbol_t* parameter, int number, symbol_t* function, unsigned* param_frame_size, long line,
                 const char* file) {
  if (parameter->data.var.sclass == AUTO) {
    // Below the saved frame pointer, the first parameter nearest to it.
    *param_frame_size += static_cast<unsigned>(ll_sizeof_type(parameter->data.var.type));
    parameter->data.var.offset = -static_cast<long>(*param_frame_size) - ll_get_frame_pointer_size();
    if (*param_frame_size > kMaxFrame) post_error(1301);
    return;
  }
  if (!s_is_static_class(parameter->data.var.sclass) || function == nullptr) return;
  if (s_module.parameter_aliases.count(parameter) == 0)
    s_module.parameter_aliases[parameter] = s_declare_param_alias(
        function, parameter->data.var.type, parameter->data.var.sclass, number, line, file);
}

void s_local(symbol_t* local, unsigned* stack_frame_size) {
  local->data.var.offset = static_cast<long>(*stack_frame_size);
  *stack_frame_size += static_cast<unsigned>(ll_sizeof_type(local->data.var.type));
  if (s_module.body_function != nullptr && type_holds_volatile(local->data.var.type))
    s_module.volatile_frame_bytes[s_module.body_function].emplace_back(local->data.var.offset,
                                                                        static_cast<long>(*stack_frame_size));
  if (*stack_frame_size > kMaxFrame) post_error(1300);
}

void s_begin_function_body(symbol_t* function, unsigned* param_frame_size) {
  s_module.body_function = function;
  if (function == nullptr || !s_is_function(function->data.var.type)) return;
  const type_t* returns = type_function_return_type(function->data.var.type);
  if (returns == nullptr || (returns->type == BASIC_TYPE && returns->data.basic.base == BT_VOID)) return;
  // A value of more than 4 bytes is returned in the caller's stack area,
  // which the parameter frame must cover.
  const unsigned size = static_cast<unsigned>(ll_sizeof_type(returns));
  if (size > 4 && size > *param_frame_size) *param_frame_size = size;
}

// The first variable that the called expression names (the pointer, or
// the structure holding it), for a message; "" when it names none.
const char* s_callee_name(const pcodell_t* callee) {
  if (callee == nullptr) return "";
  if (isPcodellIdentifier(callee) && callee->data.expr.var.sym != nullptr && callee->data.expr.var.sym->name != nullptr)
    return callee->data.expr.var.sym->name;
  const char* left = s_callee_name(callee->left);
  return *left != '\0' ? left : s_callee_name(callee->right);
}

pcodell_t* s_argument(pcodell_t* argument, type_param* parameter, const pcodell_t* callee, long line,
                      const char* file) {
  if (parameter == nullptr || !s_is_static_class(parameter->sclass)) return nullptr;
  symbol_t* alias = type_param_alias(parameter);
  if (alias == nullptr) {
    // A function type that no declared function owns (the target of a
    // structure member or of a cast) reached the call unchecked: its static
    // parameter has no storage, as for any function pointer. Reported once
    // per parameter; the argument is pushed.
    post_error(1175, s_callee_name(callee));
    parameter->sclass = AUTO;
    return nullptr;
  }
  // The callee's storage is named after its position: the caller stores
  // the argument there and pushes nothing. The store initialises the
  // parameter (a const one too) with a value already checked and converted
  // against the parameter's type, so it is not checked again as an
  // assignment the program wrote.
  pcodell_t* target = trnIdent(alias->name, 1, 0, line, file);
  return ll_arg(trnAssign(target, argument, 0, line, file), 1, line, file);
}

bool s_is_argument(const pcodell_t* p) { return p->opcode >= I_ARGNOP && p->opcode <= I_ARGX; }

bool s_makes_call(const pcodell_t* node) {
  return pcodellAnyNode(node, [](const pcodell_t* p) { return p->opcode >= I_CALL && p->opcode <= I_CALLX; });
}

// A local of the current function, of the default class of locals and the
// type's value (unqualified, in data memory anywhere), that holds an
// argument until the static parameter takes it. Its name cannot be an
// identifier of the program.
symbol_t* s_argument_temporary(const type_t* type, long line, const char* file) {
  const std::string name = "__arg:" + std::to_string(s_module.argument_temporaries++);
  type_t* copy = type_copy(type);
  if (copy == nullptr) s_broken("argument type");
  copy->is_const = 0;
  copy->is_volatile = 0;
  copy->location = RAM_LOC;
  copy->range = FAR_RANGE;
  symbol_t* temporary = trn_declare_sym(name.c_str(), copy, SCLASS_NONE, 0, 0, line, file);
  if (temporary == nullptr) s_broken("argument temporary");
  // Without an initializer the statements are a lone no-operation.
  stmtFreeList(trnProcessInitializers(temporary, nullptr));
  return temporary;
}

// The variable's value at its own type (not promoted).
pcodell_t* s_value_of(const symbol_t* variable, long line, const char* file) {
  pcodell_t* value = trnLvalueToRvalue(trnIdent(variable->name, 1, 0, line, file), line, file);
  const type_t* type = variable->data.var.type;
  return is_type_scalar(type) != 0 ? trnCast(value, type, line, file) : value;
}

// An argument for a static parameter is stored into the parameter as it
// is evaluated, and the arguments are evaluated from the last to the first.
// A call made while a later argument is evaluated may reach the same
// function (or store into its parameters some other way) and overwrite a
// parameter stored before it. So every store evaluated before the last
// argument that makes a call goes after it: a store of a value without a
// call simply moves; a value with a call is evaluated where it stood into a
// temporary, which the parameter takes afterwards. A list without a call,
// or with every store already after the last call, is left as it is. The
// pushes of auto parameters keep their order, and C leaves the order in
// which arguments are evaluated open.
pcodell_t* s_arguments(pcodell_t* chain, long, const char*) {
  if (!trnInFunctionBody()) return chain;
  std::vector<pcodell_t*> order;
  pcodell_t* end = chain;
  for (; end != nullptr && s_is_argument(end); end = end->left) order.push_back(end);
  if (end == nullptr || end->opcode != I_NOP) return chain;
  std::reverse(order.begin(), order.end());
  std::vector<bool> calls(order.size());
  std::size_t last_call = order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    calls[i] = s_makes_call(order[i]->right);
    if (calls[i]) last_call = i;
  }
  if (last_call == order.size()) return chain;
  bool exposed = false;
  for (std::size_t i = 0; i < last_call; ++i) {
    if (order[i]->opcode != I_ARGNOP) continue;
    const pcodell_t* store = order[i]->right;
    // Only the stores into a parameter that this hook's s_argument made.
    if (store == nullptr || store->opcode < I_MOV8 || store->opcode > I_MOVX || store->type == nullptr) return chain;
    exposed = true;
  }
  if (!exposed) return chain;
  std::vector<pcodell_t*> now, later;
  for (std::size_t i = 0; i < order.size(); ++i) {
    pcodell_t* a = order[i];
    if (i >= last_call || a->opcode != I_ARGNOP) {
      now.push_back(a);
    } else if (!calls[i]) {
      later.push_back(a);
    } else {
      pcodell_t* store = a->right;
      symbol_t* temporary = s_argument_temporary(store->type, a->line, a->file);
      pcodell_t* value = store->right;
      store->right = s_value_of(temporary, a->line, a->file);
      pcodell_t* target = trnIdent(temporary->name, 1, 0, a->line, a->file);
      now.push_back(ll_arg(trnAssign(target, value, 0, a->line, a->file), 1, a->line, a->file));
      later.push_back(a);
    }
  }
  now.insert(now.end(), later.begin(), later.end());
  // The argument evaluated last stands at the top of the chain.
  pcodell_t* top = end;
  for (pcodell_t* a : now) {
    a->left = top;
    top = a;
  }
  return top;
}

void s_post_process() {
  for (auto it = s_module.non_static_functions.rbegin(); it != s_module.non_static_functions.rend(); ++it) {
    symbol_t* function = *it;
    if (function->data.var.is_defined) continue;
    const type_t* ftype = function->data.var.type;
    if (!s_is_function(ftype)) continue;
    for (const type_param* param = ftype->data.function.params; param != nullptr; param = param->next) {
      if (!s_is_static_class(param->sclass)) continue;
      symbol_t* alias = type_param_alias(param);
      if (alias == nullptr) s_broken("param->alias");
      // The storage is the defining module's.
      alias->data.var.sclass = SCLASS_EXTERN;
    }
  }
}

}  // namespace

void set_default_range(int location, int range) {
  if (location == RAM_LOC)
    option_default_ram_range = range;
  else if (location == ROM_LOC)
    set_default_rom_range(range);
  else
    _assert("0", "ptrans", __LINE__);
}

int trnGetDefaultRange(int location) {
  if (location == RAM_LOC) return option_default_ram_range;
  if (location == ROM_LOC) return get_default_rom_range();
  _assert("0", "ptrans", __LINE__);
}

void sym_add_call(symbol_t* caller, symbol_t* callee) {
  if (caller == nullptr) return;
  // A function defined under the name of an earlier object keeps that
  // object's symbol once its inconsistent linkage has been reported; the
  // compilation fails anyway, so its calls need no records.
  const bool caller_is_function = caller->type == VARIABLE && s_is_function(caller->data.var.type);
  if (!caller_is_function && get_error_count() > 0) return;
  if (caller->type != VARIABLE) s_broken("caller->type == VARIABLE");
  if (!s_is_function(caller->data.var.type)) s_broken("is_type_function (caller->data.var.type)");
  if (callee != nullptr && callee->type != VARIABLE) s_broken("!callee || callee->type == VARIABLE");
  if (callee != nullptr && !s_is_function(callee->data.var.type))
    s_broken("!callee || is_type_function (callee->data.var.type)");
  const int kind = callee != nullptr ? CALL_RECORD_DIRECT : CALL_RECORD_INDIRECT;
  std::vector<call_record>& list = s_module.calls[caller];
  for (call_record& c : list) {
    if (c.kind == kind && c.callee == callee) {
      ++c.count;
      return;
    }
  }
  list.insert(list.begin(), call_record{kind, callee, 1});
}

const std::vector<call_record>& sym_call_list(const symbol_t* function) {
  static const std::vector<call_record> kNone;
  auto it = s_module.calls.find(function);
  return it != s_module.calls.end() ? it->second : kNone;
}

bool sym_has_overlay_locals(const symbol_t* function) { return s_module.overlay_locals.count(function) != 0; }

bool sym_frame_byte_is_volatile(const symbol_t* function, long offset) {
  const auto found = s_module.volatile_frame_bytes.find(function);
  if (found == s_module.volatile_frame_bytes.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [offset](const std::pair<long, long>& r) { return offset >= r.first && offset < r.second; });
}

symbol_t* s_declare_param_alias(symbol_t* function, type_t* type, int sclass, int position, long line,
                                const char* file) {
  const std::string name = "__" + std::string(function->name) + ":" + std::to_string(position);
  if (symbol_t* existing = sym_lookup_sym(name.c_str(), 2)) return existing;
  type_t* copy = type_copy(type);
  if (copy == nullptr) s_broken("name");
  symbol_t* alias = sym_create_symbol(name.c_str(), copy, function->data.var.linkage, sclass);
  s_module.aliases.insert(alias);
  sym_declare_symbol(alias, 1, line, file);
  return alias;
}

symbol_t* sym_param_alias(const symbol_t* parameter) {
  auto it = s_module.parameter_aliases.find(parameter);
  return it != s_module.parameter_aliases.end() ? it->second : nullptr;
}

symbol_t* type_param_alias(const type_param* parameter) {
  auto it = s_module.descriptor_aliases.find(parameter);
  return it != s_module.descriptor_aliases.end() ? it->second : nullptr;
}

bool sym_is_param_alias(const symbol_t* sym) { return s_module.aliases.count(sym) != 0; }

std::vector<symbol_t*> trad_static_functions() {
  return {s_module.static_functions.rbegin(), s_module.static_functions.rend()};
}

std::vector<symbol_t*> trad_non_static_functions() {
  return {s_module.non_static_functions.rbegin(), s_module.non_static_functions.rend()};
}

void trad_install_object_writer() {
  emit_variant.non_extended_code = true;
  emit_variant.has_overlay_locals = sym_has_overlay_locals;
  emit_variant.callees = [](const symbol_t* function) {
    std::vector<const symbol_t*> callees;
    for (const call_record& c : sym_call_list(function))
      callees.push_back(c.kind == CALL_RECORD_DIRECT ? c.callee : nullptr);
    return callees;
  };
  emit_variant.written_elsewhere = sym_is_param_alias;
  emit_variant.alias_of = [](const symbol_t* variable) -> const symbol_t* { return sym_param_alias(variable); };
}

void trad_install_translation() {
  trn_variant.begin_module = s_begin_module;
  trn_variant.storage_class = s_storage_class;
  trn_variant.check_declaration = s_check_declaration;
  trn_variant.parameter = s_parameter;
  trn_variant.local = s_local;
  trn_variant.begin_function_body = s_begin_function_body;
  trn_variant.argument = s_argument;
  trn_variant.arguments = s_arguments;
  trn_variant.call = sym_add_call;
  trn_variant.post_process = s_post_process;
  trn_variant.default_range = trnGetDefaultRange;
  trn_variant.address_keeps_range = true;
}
