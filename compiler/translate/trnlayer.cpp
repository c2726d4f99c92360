// Function definitions and the translation context: opening and closing a
// function, the layout of its stack frame, the module epilogue and the
// compiler's internal label names.

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/front/size.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"
#include "compiler/translate/trn_variant.h"

// Carries each function definition through the shared trn_ctx: trn_begin_function resets the sizes
// and finds the symbol, trn_begin_function_body places the pushed parameters, trn_layout_local
// adds locals one by one, and trnFunction wraps the finished statements and clears the context for
// the next function. The order matters, since local offsets build on the parameter size. Where a
// trn_variant hook is set, it takes over the layout. trnPostProcess closes the module once the
// functions are done.
trn_context trn_ctx;
trn_variant_hooks trn_variant;

namespace {

// The counter of internal label names runs for the whole module.
int s_label_counter = 0;
// Backs the pointer sGetInternalLabelName returns, so a name is good only until the next call.
std::string s_label_name;

void s_check_frame(unsigned bytes) {
  if (bytes > kMaxStackFrame) post_error(1300);
}

}  // namespace

pcodell_t* trn_typed(pcodell_t* p, const type_t* t) {
  p->type = type_copy(t);
  return p;
}

// Clears the qualifiers of the outermost type record only; types it refers to keep theirs.
type_t* trn_unqualified_copy(const type_t* t) {
  type_t* copy = type_copy(t);
  if (copy != nullptr) {
    copy->is_const = 0;
    copy->is_volatile = 0;
  }
  return copy;
}

bool trn_is_zero(const pcodell_t* p) { return isPcodellZero(p) != 0; }

bool trn_is_one(const pcodell_t* p) {
  if (!is_pcodell_constant(p)) return false;
  const typed_constant& c = p->data.expr.cnst.value;
  if (c.type == CT_FLOAT) return c.value.fl() == 1.0f;
  return get_unsigned_constant_value(c.type, c.value) == 1u;
}

void trn_push_static_function(symbol_t* function) { trn_ctx.static_functions.push_back(function); }

void trn_push_parameter(symbol_t* parameter) { trn_ctx.param_list.push_back(parameter); }

void trn_layout_local(symbol_t* local) {
  if (trn_variant.local != nullptr) {
    trn_variant.local(local, &trn_ctx.stack_frame_size);
    return;
  }
  unsigned fp = static_cast<unsigned>(ll_get_frame_pointer_size());
  // The offset is taken before the frame grows. With 3 bytes of parameters and a 2-byte frame
  // pointer, a first local of 2 bytes lands at 0 + 3 + 2 = 5 and the next one at 7.
  local->data.var.offset = static_cast<long>(trn_ctx.param_frame_size + trn_ctx.stack_frame_size + fp);
  trn_ctx.stack_frame_size += static_cast<unsigned>(ll_sizeof_type(local->data.var.type));
  s_check_frame(trn_ctx.param_frame_size + trn_ctx.stack_frame_size + fp);
}

signed char trnInFunction() { return trn_ctx.in_function ? 1 : 0; }
signed char trnInFunctionBody() { return trn_ctx.in_function_body ? 1 : 0; }
int trn_param_frame_size() { return static_cast<int>(trn_ctx.param_frame_size); }
int trn_stack_frame_size() { return static_cast<int>(trn_ctx.stack_frame_size); }

const char* sGetInternalLabelName(const char* prefix) {
  // The 13 covers "___" (3), "_lbl" (4), five digits and the terminating null.
  if (std::strlen(prefix) + 13 >= 256) trn_broken("strlen (prefix) + 13 < sizeof (name)");
  char number[16];
  // Five digits is a minimum width: counter 7 with prefix "return" gives "___return_lbl00007".
  std::snprintf(number, sizeof number, "%05d", s_label_counter++);
  s_label_name = std::string("___") + prefix + "_lbl" + number;
  return s_label_name.c_str();
}

symbol_t* trn_begin_function(const char* name) {
  if (trn_ctx.current_function != nullptr) trn_broken("s_current_function == NULL");
  trn_ctx.cur_param_number = 0;
  trn_ctx.param_frame_size = 0;
  trn_ctx.stack_frame_size = 0;
  trn_ctx.in_function = true;
  trn_ctx.return_label = sym_create_label(sGetInternalLabelName("return"));
  trn_ctx.current_function = sym_lookup_sym(name, 0);
  if (trn_ctx.current_function == nullptr) trn_broken("s_current_function != NULL");
  symbol_t* f = trn_ctx.current_function;
  // A second definition is reported, but translation goes on with the same symbol.
  if (f->data.var.is_defined) post_error(1504, f->name);
  else f->data.var.is_defined = 1;
  const type_t* ft = f->data.var.type;
  // A symbol whose type is not a function gets a void return type, so return_type is set on both
  // paths.
  trn_ctx.return_type = trn_is_function(ft) ? type_function_return_type(ft) : type_copy(void_type);
  if (!trn_ctx.label_forward_refs.empty()) trn_broken("sLabelForwardReferenceList == NULL");
  return f;
}

void trn_begin_function_body() {
  trn_ctx.in_function_body = true;
  // The size is not reset before the hook, because the variant's parameter hook may already have
  // counted the auto parameters into it.
  if (trn_variant.begin_function_body != nullptr) {
    trn_variant.begin_function_body(trn_ctx.current_function, &trn_ctx.param_frame_size);
    trn_ctx.param_list.clear();
    trn_ctx.stack_frame_size = 0;
    return;
  }
  trn_ctx.param_frame_size = 0;
  // The last parameter lies at offset 0, each earlier one above it.
  for (auto it = trn_ctx.param_list.rbegin(); it != trn_ctx.param_list.rend(); ++it) {
    symbol_t* parameter = *it;
    parameter->data.var.offset = static_cast<long>(trn_ctx.param_frame_size);
    trn_ctx.param_frame_size += static_cast<unsigned>(ll_sizeof_type(parameter->data.var.type));
    s_check_frame(trn_ctx.param_frame_size);
  }
  trn_ctx.param_list.clear();
  trn_ctx.stack_frame_size = 0;
}

// Builds the list in the order function begin, declarations, body, return label, function end. It
// must run after the body is translated, when both frame sizes are final.
pcodell_stmt* trnFunction(symbol_t* f, pcodell_stmt* declarations, pcodell_stmt* body, long l1,
                          const char* f1, long l2, const char* f2) {
  pcodell_stmt* return_stmt = stmtCreate(ll_label(trn_ctx.return_label, l2, f2));
  if (trn_ctx.return_label != nullptr) trn_ctx.return_label->data.label.stmt = return_stmt;
  int pfs = static_cast<int>(trn_ctx.param_frame_size);
  int sfs = static_cast<int>(trn_ctx.stack_frame_size);
  pcodell_stmt* list = stmtCreate(ll_function_begin(f, pfs, sfs, l1, f1));
  trn_ctx.in_function = false;
  trn_ctx.in_function_body = false;
  if (declarations != nullptr) stmtAppend(list, declarations);
  if (body != nullptr) stmtAppend(list, body);
  stmtAppend(list, return_stmt);
  stmtAppend(list, stmtCreate(ll_function_end(f, pfs, sfs, l2, f2)));
  const char* fname = trn_ctx.current_function != nullptr ? trn_ctx.current_function->name : "";
  // Labels still in this list were referenced but not placed by the end of the function. Clearing
  // it afterwards matters, as trn_begin_function insists on an empty list.
  for (auto it = trn_ctx.label_forward_refs.rbegin(); it != trn_ctx.label_forward_refs.rend(); ++it) {
    post_error(1111, (*it)->name, fname);
  }
  trn_ctx.label_forward_refs.clear();
  trn_ctx.param_list.clear();
  // Until this is null, trn_begin_function refuses to open another function.
  trn_ctx.current_function = nullptr;
  return list;
}

namespace {

// A static function that is both referenced and defined passes silently; each of the other three
// combinations has its own message.
void sPostProcessStaticFunctions() {
  for (auto it = trn_ctx.static_functions.rbegin(); it != trn_ctx.static_functions.rend(); ++it) {
    const symbol_t* f = *it;
    bool referenced = f->data.var.referenced != 0;
    bool defined = f->data.var.is_defined != 0;
    if (referenced && !defined) post_error(1212, f->name);
    else if (defined && !referenced) post_error(2065, f->name);
    else if (!referenced && !defined) post_error(2064, f->name);
  }
}

}  // namespace

pcodell_stmt* trnPostProcess(pcodell_stmt* list) {
  sPostProcessInterruptList();
  sPostProcessStaticFunctions();
  if (trn_variant.post_process != nullptr) trn_variant.post_process();
  pcodell_t* table = sPostProcessStringLiteralTable();
  if (table != nullptr) {
    pcodell_stmt* element = stmtCreate(table);
    // With no statements so far, the string table element becomes the list itself, so callers must
    // use the returned pointer.
    list = list != nullptr ? stmtAppend(list, element) : element;
  }
  return list;
}
