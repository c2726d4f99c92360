// Configuration settings: loading the selected device's configuration
// bytes, the name lookups of "#pragma config" and the "--help-config"
// listing.

#include "compiler/front/pragma_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/cerror.h"

config_byte* config_bytes = nullptr;
std::uint32_t number_of_config_bytes = 0;

void pragma_config_initialize() {
  number_of_config_bytes = 0;
  config_bytes = get_config_bytes(processor, &number_of_config_bytes);
  // Keeps the count at zero whenever there is no table, since the loops test only the count before
  // indexing.
  if (config_bytes == nullptr) number_of_config_bytes = 0;
}

// Searches the bytes in table order and returns the first setting with this name, or null. The
// caller owns the returned node, but not the table entries it points to.
config_choice* s_locate_setting(const char* name) {
  for (std::uint32_t i = 0; i < number_of_config_bytes; ++i) {
    config_byte* byte = &config_bytes[i];
    // A null description ends the settings array; an entry with a null name is merely skipped.
    for (const config_setting* setting = byte->settings; setting != nullptr && setting->description != nullptr;
         ++setting) {
      if (setting->name != nullptr && std::strcmp(setting->name, name) == 0) {
        config_choice* choice = static_cast<config_choice*>(std::calloc(1, sizeof(config_choice)));
        if (choice == nullptr) post_error(101);
        choice->byte = byte;
        choice->setting = setting;
        return choice;
      }
    }
  }
  return nullptr;
}

int s_locate_value(config_choice* choice, const char* name) {
  for (const config_value* value = choice->setting->values; value != nullptr && value->name != nullptr; ++value) {
    if (std::strcmp(value->name, name) == 0) {
      choice->value = value;
      break;
    }
  }
  // The node comes zeroed from calloc, so value is still null here unless the loop found the name.
  return choice->value != nullptr;
}

void config_choice_free_list(config_choice* choice) {
  while (choice != nullptr) {
    // Read before the node is freed, because the link is inside it.
    config_choice* next = choice->next;
    std::free(choice);
    choice = next;
  }
}

void pragma_config_print_listing(const char* device_name, const config_byte* bytes, std::uint32_t count) {
  std::printf("Configuration settings available for processor %s\n", device_name);
  for (std::uint32_t i = 0; bytes != nullptr && i < count; ++i) {
    for (const config_setting* setting = bytes[i].settings; setting != nullptr && setting->description != nullptr;
         ++setting) {
      std::printf("  %s:\n", setting->description);
      for (const config_value* value = setting->values; value != nullptr && value->name != nullptr; ++value) {
        const std::string pair = std::string(setting->name) + " = " + value->name;
        std::printf("    %-15s\t%s\n", pair.c_str(), value->description);
      }
      std::fputs("\n", stdout);
    }
  }
  std::fflush(stdout);
}

void pragma_config_help() {
  std::uint32_t count = 0;
  const config_byte* bytes = get_config_bytes(processor, &count);
  pragma_config_print_listing(getDvsProcName(static_cast<device_id>(processor)), bytes, count);
}

void pragma_config_generate_info() {
  symbol_t* deprecated = sym_lookup_sym("_configuration", 0);
  // Taken before the loop, which enters a new section for each byte, so that the section can be
  // entered again at the end.
  section_t* romdata = sym_get_current_romdata_scn();
  const std::string object_name = pathfile(ofile.c_str());
  bool reported = false;
  for (std::uint32_t i = 0; i < number_of_config_bytes; ++i) {
    const config_byte& byte = config_bytes[i];
    if (byte.specified_mask == 0) continue;
    if (deprecated != nullptr) {
      // Both ways of declaring configuration data: reported once, at the
      // old-style declaration, and no configuration data is made.
      if (!reported) {
        // post_error reports at the scanner's current position, so that is moved to the old
        // declaration and then put back.
        const int saved_line = yylineno;
        const std::string saved_file = yyfilename;
        yylineno = static_cast<int>(deprecated->line);
        yyfilename = deprecated->file != nullptr ? deprecated->file : "";
        post_error(1226);
        yylineno = saved_line;
        yyfilename = saved_file;
        reported = true;
      }
      continue;
    }
    char address[16];
    std::snprintf(address, sizeof address, "%lx", static_cast<unsigned long>(byte.address));
    // The address is in hex without a prefix: 0x300001 gives ".config_300001_" followed by the
    // object name.
    const std::string name = std::string(".config_") + address + "_" + object_name;
    sym_enter_section(SCN_ROMDATA, name.c_str(), 0, 0, 0, 1, static_cast<long>(byte.address));
    symbol_t* variable = sym_config_symbol();
    idata* init = static_cast<idata*>(std::calloc(1, sizeof(idata)));
    if (variable == nullptr || init == nullptr) _assert("configuration variable", __FILE__, __LINE__);
    init->type = VALUE_INITIALIZER;
    init->data.value = byte.value;
    variable->data.var.init = init;
    variable->data.var.is_initialized = 1;
    sym_declare_symbol(variable, 1, 0, "");
  }
  if (romdata != nullptr) {
    // Unpacks the attribute bits into the separate 0 or 1 arguments that sym_enter_section takes,
    // so later constants go to the earlier section with its attributes unchanged.
    const unsigned a = romdata->attributes;
    sym_enter_section(SCN_ROMDATA, romdata->name, (a & SCN_ATTR_SHARE) ? 1 : 0, (a & SCN_ATTR_OVERLAY) ? 1 : 0,
                      (a & SCN_ATTR_ACCESS) ? 1 : 0, 0, 0);
  }
}
