#include "objfile/Version.h"

const char* Version::linker() { return "Zorbind 4.00, Linker"; }
const char* Version::librarian() { return "Zorarc 4.00, Librarian"; }
const char* Version::coff2cod() { return "Tessary 4.00, COFF to COD File Converter"; }
const char* Version::coff2cod_short() { return "Tessary 4.00"; }
const char* Version::coff2hex() { return "Plimbo 4.00, COFF to HEX File Converter"; }
uint32_t Version::linker_stamp() { return 40000; }
const char* Version::notice() { return "Copyright (c) Quarnel.  All rights reserved."; }
