// Declarations: storage classes, parameter adjustment, linkage,
// redeclarations, symbol creation and the completion of a declarator.

#include <cstring>

#include "compiler/front/size.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"
#include "compiler/translate/trn_variant.h"

namespace {

bool s_file_scope(int in_prototype) { return !trn_ctx.in_function && !in_prototype; }

// An array parameter becomes a pointer to its element, a function
// parameter a pointer to the function; the pointer itself is a writable
// object on the stack.
type_t* s_adjust_parameter_type(type_t* type) {
  if (trn_is_array(type)) {
    type_t* pointer = type_reference(type_copy(type->next));
    pointer->is_const = 0;
    return pointer;
  }
  if (trn_is_function(type)) {
    type_t* pointer = type_reference(type);
    pointer->is_const = 0;
    pointer->location = RAM_LOC;
    pointer->range = FAR_RANGE;
    return pointer;
  }
  return type;
}

int s_process_sclass(const char* name, const type_t* type, int sclass, bool file_scope,
                     bool parameter, bool report_obsolete) {
  bool function = trn_is_function(type);
  if (sclass == SCLASS_NONE && !file_scope && !function) sclass = AUTO;
  if (parameter) {
    if (sclass == SCLASS_STATIC) {
      sclass = AUTO;
      if (report_obsolete) post_error(2101, name);
    }
    if (sclass == SCLASS_OVERLAY) {
      sclass = AUTO;
      if (report_obsolete) post_error(2100, name);
    }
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

int s_determine_linkage(const symbol_t* prior, int sclass, const type_t* type, bool file_scope) {
  if (file_scope && sclass == SCLASS_STATIC) return LINKAGE_INTERNAL;
  if (sclass == SCLASS_EXTERN) {
    return prior != nullptr && prior->type == VARIABLE && prior->data.var.linkage == LINKAGE_INTERNAL
               ? LINKAGE_INTERNAL
               : LINKAGE_EXTERNAL;
  }
  if (file_scope && !trn_is_function(type) && sclass == SCLASS_NONE) return LINKAGE_EXTERNAL;
  return LINKAGE_NONE;
}

// 1 when the redeclaration is accepted.
int s_check_redeclaration(const symbol_t* prior, int linkage, const char* name) {
  int prior_linkage = prior->type == VARIABLE ? prior->data.var.linkage : LINKAGE_NONE;
  if (linkage == LINKAGE_EXTERNAL || linkage == LINKAGE_INTERNAL) {
    int other = linkage == LINKAGE_EXTERNAL ? LINKAGE_INTERNAL : LINKAGE_EXTERNAL;
    if (prior_linkage == other) {
      post_error(1508, name);
      return 0;
    }
    if (prior_linkage == LINKAGE_NONE) {
      post_error(1505, name);
      return 0;
    }
    return 1;
  }
  if (prior->data.var.level == sym_get_nesting_level()) {
    post_error(1505, name);
    return 0;
  }
  return 1;
}

void s_process_redeclaration(symbol_t* prior, type_t* type, int sclass, int linkage, long line,
                             const char* file) {
  type_t* old = prior->data.var.type;
  if (!are_types_compatible(type, old, 1)) post_error(1109, prior->name);
  if (trn_is_array(type) && trn_is_array(old) && old->data.array.count == 0) {
    old->data.array.count = type->data.array.count;
  }
  if (trn_is_function(type) && trn_is_function(old) && !old->data.function.is_prototype) {
    old->data.function.is_prototype = 1;
    old->data.function.params = type->data.function.params;
    old->data.function.is_ellipsis = type->data.function.is_ellipsis;
  }
  // The symbol takes the new type; what the earlier declaration knew and the
  // new one leaves open (a dimension, a prototype) stays known.
  if (trn_is_array(type) && trn_is_array(old) && type->data.array.count == 0) {
    type->data.array.count = old->data.array.count;
  }
  if (trn_is_function(type) && trn_is_function(old) && !type->data.function.is_prototype &&
      old->data.function.is_prototype) {
    type->data.function.is_prototype = 1;
    type->data.function.params = old->data.function.params;
    type->data.function.is_ellipsis = old->data.function.is_ellipsis;
  }
  int old_class = prior->data.var.sclass;
  prior->data.var.type = type;
  // An extern redeclaration refers to the object; it never turns a defined
  // or static object into a reference to one defined elsewhere.
  if (sclass != SCLASS_EXTERN) prior->data.var.sclass = sclass;
  prior->data.var.linkage = linkage;
  // A symbol first declared extern is in no section list yet; its
  // definition puts it there. Any other redeclaration is already listed.
  if (sclass != SCLASS_EXTERN && old_class == SCLASS_EXTERN) sym_declare_symbol(prior, 0, line, file);
}

}  // namespace

int trnResolveSclass(const typehl* type_list) {
  int sclass = SCLASS_NONE;
  bool given = false;
  for (const typenodehl* node = type_list != nullptr ? type_list->head : nullptr; node != nullptr;
       node = node->next) {
    int word;
    switch (node->code) {
      case TN_EXTERN: word = SCLASS_EXTERN; break;
      case TN_STATIC: word = SCLASS_STATIC; break;
      case TN_REGISTER:
      case TN_AUTO: word = AUTO; break;
      case TN_OVERLAY: word = SCLASS_OVERLAY; break;
      case TN_TYPEDEF: post_error(100, "unhandled typedef declaration"); continue;
      default: continue;
    }
    if (given) post_error(1160);
    given = true;
    sclass = word;
  }
  return sclass;
}

symbol_t* trn_declare_sym(const char* name, type_t* type, int sclass, int in_prototype,
                          int is_definition_parameter, long line, const char* file) {
  if (name == nullptr || type == nullptr) trn_broken("name && type");
  bool file_scope = s_file_scope(in_prototype);
  bool parameter = (trn_ctx.in_function && !trn_ctx.in_function_body) || is_definition_parameter ||
                   in_prototype;
  // A function definition's parameters are declared twice: in the prototype
  // of its declarator, and again (with every prototype inside their types)
  // between the start of the definition and its body. The second pass meets
  // the faults of each declaration again and decides the same way, but only
  // the first reports them, so each fault counts once. (A name declared
  // twice among the parameters is seen by the second pass alone, which
  // reports that.)
  const bool report = !(trn_ctx.in_function && !trn_ctx.in_function_body);
  if ((trn_ctx.in_function && !trn_ctx.in_function_body) || is_definition_parameter) {
    type = s_adjust_parameter_type(type);
  }
  sclass = trn_variant.storage_class != nullptr
               ? trn_variant.storage_class(name, type, sclass, file_scope, parameter, report)
               : s_process_sclass(name, type, sclass, file_scope, parameter, in_prototype && report);
  if (sclass == AUTO && type->range == NEAR_RANGE) {
    type->range = FAR_RANGE;
    if (in_prototype && report) post_error(2102, name);
  }
  if (trn_is_void(type)) {
    if (report) post_error(1178);
    type_t* replacement = type_copy(int_type);
    replacement->location = type->location;
    replacement->range = type->range;
    replacement->is_const = type->is_const;
    replacement->is_volatile = type->is_volatile;
    type = replacement;
  }
  symbol_t* prior = sym_lookup_sym(name, 0);
  int linkage = s_determine_linkage(prior, sclass, type, file_scope);
  if (prior != nullptr && !s_check_redeclaration(prior, linkage, name)) return nullptr;
  if (std::strcmp(name, "main") == 0 && trn_is_function(type) && linkage != LINKAGE_INTERNAL &&
      !are_types_compatible(type, void_function_type, 1)) {
    post_error(1157);
  }
  symbol_t* sym;
  if (prior != nullptr && linkage != LINKAGE_NONE) {
    s_process_redeclaration(prior, type, sclass, linkage, line, file);
    sym = prior;
  } else {
    if (!report && sclass == AUTO && type->location == ROM_LOC) {
      // The move to data memory that creating the symbol makes, without its
      // message (1174), which the first pass gave.
      type->location = RAM_LOC;
      type->range = FAR_RANGE;
    }
    sym = sym_create_symbol(name, type, linkage, sclass);
    if (!in_prototype) sym_declare_symbol(sym, 0, line, file);
    else {
      sym->line = line;
      sym->file = file;
    }
  }
  bool rejected = false;
  type_t* t = sym->data.var.type;
  bool function = trn_is_function(t);
  if (trn_variant.check_declaration != nullptr) {
    rejected = !trn_variant.check_declaration(sym, file_scope, parameter, report, trn_ctx.current_function);
  } else if (function && sym->data.var.sclass == SCLASS_OVERLAY) {
    if (report) post_error(1304, name);
    sym->data.var.sclass = SCLASS_NONE;
    rejected = true;
  }
  if (trn_variant.check_declaration == nullptr) {
    if (parameter && sym->data.var.sclass == SCLASS_EXTERN) {
      if (report) post_error(1509, name);
      rejected = true;
    }
    if (sym->data.var.sclass == SCLASS_OVERLAY && !file_scope) {
      if (report) post_error(2100, name);
      sym->data.var.sclass = AUTO;
    }
    if (parameter && t->location == ROM_LOC) {
      if (report) post_error(1173, name);
      rejected = true;
    }
    if (!file_scope && !function && t->location == ROM_LOC && sym->data.var.sclass != SCLASS_STATIC) {
      if (report) post_error(1174, name);
      rejected = true;
    }
  }
  if (rejected) return nullptr;
  if (function && sym->data.var.linkage == LINKAGE_INTERNAL) trn_push_static_function(sym);
  if (parameter) {
    if (trn_variant.parameter == nullptr && sym->data.var.sclass != AUTO) trn_broken("sym->data.var.sclass == AUTO");
    sym->data.var.is_prototype_parameter = in_prototype;
    sym->data.var.type = s_adjust_parameter_type(sym->data.var.type);
    if (!in_prototype && trn_variant.parameter != nullptr)
      trn_variant.parameter(sym, trn_ctx.cur_param_number, trn_ctx.current_function, &trn_ctx.param_frame_size, line,
                            file);
    else if (!in_prototype)
      trn_push_parameter(sym);
    // Positions count the defined function's own parameters: not those of a
    // function type inside one (a pointer to a function), whose static
    // parameters would otherwise shift every later position.
    if (!in_prototype) ++trn_ctx.cur_param_number;
  }
  return sym;
}

pcodell_stmt* trnDeclareType(type_t* type, long, const char*) {
  for (const type_t* t = type; t != nullptr; t = t->next) {
    if (t->type == SUE_TYPE) {
      if (t->data.sue.tag != nullptr && t->data.sue.tag->type != nullptr && t->next != nullptr) {
        trn_broken("t->next == NULL");
      }
      break;
    }
  }
  return nullptr;
}

pcodell_stmt* trnProcessInitializers(symbol_t* symbol, init_desc* initializer) {
  const type_t* type = symbol->data.var.type;
  if (initializer != nullptr &&
      !(type != nullptr && (type->type == SUE_TYPE || trn_is_array(type) || trn_is_scalar(type)))) {
    post_error(1218);
    initializer = nullptr;
  }
  if (sym_get_nesting_level() == 0) {
    if (initializer != nullptr) {
      if (symbol->data.var.is_initialized) post_error(1504, symbol->name);
      else symbol->data.var.is_initialized = 1;
      // An initialised extern declaration at file scope defines the object:
      // it gets storage here, so it joins the module's symbols as a
      // definition without a storage class (its linkage stays).
      if (symbol->data.var.sclass == SCLASS_EXTERN && !trn_is_function(symbol->data.var.type)) {
        symbol->data.var.sclass = SCLASS_NONE;
        sym_declare_symbol(symbol, 0, symbol->line, symbol->file);
      }
    } else if (symbol->data.var.sclass == SCLASS_NONE || symbol->data.var.sclass == SCLASS_STATIC) {
      symbol->data.var.is_tentative = 1;
    }
  } else if (symbol->data.var.sclass == SCLASS_EXTERN && initializer != nullptr) {
    post_error(1510, symbol->name);
  }
  // Overlay storage is an activation record's, in data memory: outside a
  // function a variable in program memory cannot have it either, and is
  // refused as one in data memory is (its initializer would otherwise be
  // translated as code outside every function). The non-extended program's
  // declaration check refuses it already.
  if (trn_variant.check_declaration == nullptr && symbol->data.var.sclass == SCLASS_OVERLAY &&
      !trn_ctx.in_function && symbol->data.var.type != nullptr &&
      symbol->data.var.type->location != RAM_LOC && !trn_is_function(symbol->data.var.type)) {
    post_error(1304, symbol->name);
    symbol->data.var.sclass = SCLASS_NONE;
  }
  pcodell_stmt* result = ll_process_initializers(symbol, initializer);
  type = symbol->data.var.type;
  if (type != nullptr && type->location == RAM_LOC && !trn_is_function(type) &&
      !symbol->data.var.is_enum_constant) {
    switch (symbol->data.var.sclass) {
      case SCLASS_OVERLAY:
        if (trn_ctx.in_function) {
          symbol->data.var.has_section = 1;
          symbol->data.var.section_name =
              sym_make_act_rec_scn_name(trn_ctx.current_function != nullptr ? trn_ctx.current_function->name : "");
          break;
        }
        post_error(1304, symbol->name);
        symbol->data.var.sclass = SCLASS_NONE;
        [[fallthrough]];
      case SCLASS_NONE:
      case SCLASS_STATIC:
        symbol->data.var.has_section = 1;
        symbol->data.var.section_name = symbol->data.var.init != nullptr
                                            ? sym_get_current_idata_scn_name()
                                            : sym_get_current_udata_scn_name();
        break;
      case SCLASS_EXTERN:
      case AUTO:
        break;
      default:
        trn_broken("storage class");
    }
  }
  if (symbol->data.var.sclass == AUTO && trn_ctx.in_function_body) trn_layout_local(symbol);
  return result;
}
