#pragma once
// The hex output writer: the program image as INHX32, INHX8M, INHX8S,
// INHX16, S-records or an ASCII dump.

#include <string>
#include <vector>

namespace harnex {

void SetHexFileName(const std::string& name);
// The names the hex output of the current format is written under.
std::vector<std::string> HexFileNames();
bool WriteHexFile();

}  // namespace harnex
