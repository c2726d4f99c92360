#pragma once
// Small string utilities shared by the linker, the converters and the librarian.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// A number: base 16 after the first two characters when the text has at least
// three and its second is 'x' or 'X', else base 10; never fails.
uint32_t str2ul(const std::string& text);
// `text` in double quotes, nothing escaped.
std::string quote(const std::string& text);
// `text` without any double-quote character.
std::string unquote(const std::string& text);
// Pieces between delimiters; empty pieces stay except an empty last one.
std::vector<std::string> split(const std::string& text, char delimiter);
// The next white-space separated token; double quotes group and are dropped.
// False when nothing was read or a quoted part is left open.
bool extractToken(std::istream& in, std::string& token);
// The four bytes in reverse order.
uint32_t swapBytes(uint32_t value);
// "0x" and 2*width lowercase hex digits of the low `width` bytes (width 1-4);
// "<NaN>" for any other width.
std::string hexPrint(uint32_t value, int width);
