#pragma once
// The hex output writer: the program image as INHX32, INHX8M, INHX8S,
// INHX16, S-records or an ASCII dump.

#include <string>

namespace harnex {

void SetHexFileName(const std::string& name);
bool WriteHexFile();

}  // namespace harnex
