#pragma once
// Tool banners, the COD version text, the executable's version stamp and the
// notice line printed under each banner.

#include <cstdint>

class Version {
 public:
  static const char* linker();
  static const char* librarian();
  static const char* coff2cod();
  static const char* coff2cod_short();
  static const char* coff2hex();
  static uint32_t linker_stamp();
  static const char* notice();
};
