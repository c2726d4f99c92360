#pragma once
// A (section name, address) pair, ordered by address alone.

#include <cstdint>
#include <string>

class ScnAddr {
 public:
  ScnAddr() = default;
  ScnAddr(const std::string& name, uint32_t address) : cName(name), cAddress(address) {}

  std::string cName;
  uint32_t cAddress = 0;
};

bool scnaddr_less(const ScnAddr& a, const ScnAddr& b);
bool scnaddr_greater(const ScnAddr& a, const ScnAddr& b);
