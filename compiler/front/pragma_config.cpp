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
#include "diagnostics/cerror.h"

config_byte* config_bytes = nullptr;
std::uint32_t number_of_config_bytes = 0;

void pragma_config_initialize() {
  number_of_config_bytes = 0;
  config_bytes = get_config_bytes(processor, &number_of_config_bytes);
  if (config_bytes == nullptr) number_of_config_bytes = 0;
}

config_choice* s_locate_setting(const char* name) {
  for (std::uint32_t i = 0; i < number_of_config_bytes; ++i) {
    config_byte* byte = &config_bytes[i];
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
  return choice->value != nullptr;
}

void config_choice_free_list(config_choice* choice) {
  while (choice != nullptr) {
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
