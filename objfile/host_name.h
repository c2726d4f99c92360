#pragma once
// File names reach us with either separator; the host takes '/'.

#include <string>

inline std::string host_name(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}
