/*
 * Implements a byte buffer that owns its storage and keeps the pointer null exactly when the size
 * is 0. Copies duplicate the bytes, while moves take over the allocation and reset the source's
 * size so it is validly empty.
 */
#include "objfile/Data.h"

#include <cstring>
#include <cstdint>
#include <ostream>
#include <stdexcept>

Data::Data(uint32_t size, const void* bytes) : cSize(size) {
  if (size != 0) {
    cBytes = std::make_unique<uint8_t[]>(size);
    std::memcpy(cBytes.get(), bytes, size);
  }
}

Data::Data(uint32_t size) : cSize(size) {
  if (size != 0) cBytes = std::make_unique<uint8_t[]>(size);  // value-initialised: zeros
}

Data::Data(const Data& other) : Data(other.cSize, other.cBytes.get()) {}

Data& Data::operator=(const Data& other) {
  if (this != &other) {
    // Copying first means that a failed allocation leaves this buffer unchanged.
    Data copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Data::Data(Data&& other) noexcept : cSize(other.cSize), cBytes(std::move(other.cBytes)) { other.cSize = 0; }

Data& Data::operator=(Data&& other) noexcept {
  if (this != &other) {
    cSize = other.cSize;
    cBytes = std::move(other.cBytes);
    other.cSize = 0;
  }
  return *this;
}

void Data::append(const Data& other) {
  if (other.cSize == 0) return;
  // A section never comes near 4 GiB; refuse to wrap rather than overrun.
  if (other.cSize > UINT32_MAX - cSize) throw std::length_error("Data::append");
  uint32_t total = cSize + other.cSize;
  auto joined = std::make_unique<uint8_t[]>(total);
  if (cSize != 0) std::memcpy(joined.get(), cBytes.get(), cSize);
  // The old buffer is released only after both copies, so appending a 4-byte buffer to itself
  // reads valid memory and gives 8 bytes.
  std::memcpy(joined.get() + cSize, other.cBytes.get(), other.cSize);
  cBytes = std::move(joined);
  cSize = total;
}

void Data::print(std::ostream& os) const {
  static const char digits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < cSize; ++i) {
    if (i != 0 && i % 4 == 0) os << ' ';
    // Byte 32 meets both tests, so a full line ends in a space before its newline.
    if (i != 0 && i % 32 == 0) os << '\n';
    os << digits[cBytes[i] >> 4] << digits[cBytes[i] & 0xF];
  }
  os << '\n';
}
