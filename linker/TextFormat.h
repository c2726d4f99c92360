#pragma once
// Field padding for the map files: the tables are columns of fixed width in
// which a longer text is written whole and pushes the rest of the line right.

#include <string>

inline std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

inline std::string padRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
