#pragma once
// An owned byte buffer: the raw contents of one section.

#include <cstdint>
#include <iosfwd>
#include <memory>

class Data {
 public:
  Data() = default;
  // A copy of `size` bytes at `bytes` (nothing is read when size is 0).
  Data(uint32_t size, const void* bytes);
  // `size` zero bytes.
  explicit Data(uint32_t size);
  Data(const Data& other);
  Data& operator=(const Data& other);
  Data(Data&& other) noexcept;
  Data& operator=(Data&& other) noexcept;
  ~Data() = default;

  // The first byte, writable in place; null for an empty buffer.
  uint8_t* bytes() { return cBytes.get(); }
  const uint8_t* bytes() const { return cBytes.get(); }
  uint32_t size() const { return cSize; }

  // Adds the other buffer's bytes at the end (appending itself doubles it).
  void append(const Data& other);
  // Hexadecimal dump: groups of 4 bytes, 32 bytes a line.
  void print(std::ostream& os) const;

 private:
  uint32_t cSize = 0;
  std::unique_ptr<uint8_t[]> cBytes;  // null exactly when cSize is 0
};
