#pragma once
// STACK directive of a linker command file: the software stack's size in
// bytes and the data-memory region that holds it (empty: any data bank).

#include <cstdint>
#include <string>

class StackDesc {
 public:
  StackDesc(uint32_t size, const std::string& runMemory) : cSize(size), cRunMemory(runMemory) {}

  uint32_t getSize() const { return cSize; }
  std::string getRunMemory() const { return cRunMemory; }

 private:
  uint32_t cSize;
  std::string cRunMemory;
};
