#pragma once
// Builds executable object files for the COD converter's tests through the
// object-file library: sections with their bytes and line entries, symbols,
// and the .file/.eof/.list/.nolist entries a listing follows.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "objfile/Coff.h"
#include "objfile/CoffFile.h"
#include "coff_builder.h"

namespace codtest {

class ExeBuilder : public zvtest::CoffBuilder {
 public:
  // An executable for the device named `device` (a row of the device table).
  explicit ExeBuilder(const std::string& device, bool extended = false) {
    device_id id = 0;
    if (convertDvsProcName(device.c_str(), &id) == 0) throw std::runtime_error("no device " + device);
    coff_.cOptHdr.proc_type = getDvsProcType(id);
    coff_.cOptHdr.rom_width_bits = getRomWidth(id);
    coff_.cOptHdr.ram_width_bits = 8;
    coff_.cFileHdr.f_flags = static_cast<uint16_t>(F_EXEC | (extended ? F_EXTENDED : 0));
  }

  // A section of `flags` (STYP_TEXT, STYP_DATA_ROM, ...) at program address
  // `address` holding `bytes`; answers its section number.
  int section(const std::string& name, uint32_t flags, uint32_t address, const std::vector<uint8_t>& bytes) {
    const int number = CoffBuilder::section(name, flags, static_cast<uint32_t>(bytes.size()), address, bytes);
    coff_.cScnHdr[name].s_vaddr = address;
    coff_.cLineNums[name];
    return number;
  }

  // A ".file" entry naming `file`; answers its index (for line entries).
  // `sclass` other than C_FILE makes an entry that has the name only.
  uint32_t file(const std::string& file, uint32_t includedAtLine = 0, uint8_t flags = 0,
                int8_t sclass = Coff::C_FILE) {
    return fileSymbol(file, includedAtLine, flags, sclass);
  }

  void eof() { symbol(".eof", 0, -2, 107); }
  void list(uint32_t line) { symbol(".list", line, -2, 108); }
  void nolist(uint32_t line) { symbol(".nolist", line, -2, 108); }

  // Writes the executable under `path`.
  bool write(const std::string& path) { return writeFile(path); }
};

}  // namespace codtest
