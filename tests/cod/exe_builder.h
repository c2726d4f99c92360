#pragma once
// Builds executable object files for the COD converter's tests through the
// object-file library: sections with their bytes and line entries, symbols,
// and the .file/.eof/.list/.nolist entries a listing follows.

#include <cstdint>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "objfile/Coff.h"
#include "objfile/CoffFile.h"

namespace codtest {

class ExeBuilder {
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
    int number = static_cast<int>(coff_.cScnNum.size()) + 1;
    coff_.cScnNum[number] = name;
    scnhdr& h = coff_.cScnHdr[name];
    if (name.size() > NAME_LEN) addString(name);
    Coff::setName(h, coff_.cStrTbl, name);
    h.s_paddr = address;
    h.s_vaddr = address;
    h.s_flags = flags;
    coff_.cRawData[name] = Data(static_cast<uint32_t>(bytes.size()), bytes.data());
    coff_.cLineNums[name];
    return number;
  }

  // Program words of 16 bits, little-endian.
  static std::vector<uint8_t> words(const std::vector<uint16_t>& w) {
    std::vector<uint8_t> b;
    for (uint16_t x : w) {
      b.push_back(static_cast<uint8_t>(x & 0xFF));
      b.push_back(static_cast<uint8_t>(x >> 8));
    }
    return b;
  }

  // A plain symbol; answers its index.
  uint32_t symbol(const std::string& name, uint32_t value, int16_t scnum, int8_t sclass) {
    syment s;
    if (name.size() > NAME_LEN) addString(name);
    Coff::setName(s, coff_.cStrTbl, name);
    s.n_value = value;
    s.n_scnum = scnum;
    s.n_sclass = sclass;
    return push(s);
  }

  // A ".file" entry naming `file`; answers its index (for line entries).
  // `sclass` other than C_FILE makes an entry that has the name only.
  uint32_t file(const std::string& file, uint32_t includedAtLine = 0, uint8_t flags = 0,
                int8_t sclass = Coff::C_FILE) {
    syment s;
    Coff::setName(s, coff_.cStrTbl, ".file");
    s.n_scnum = -2;
    s.n_sclass = sclass;
    s.n_numaux = 1;
    uint32_t index = push(s);
    aux_file a;
    a.x_offset = addString(file);
    a.x_incline = includedAtLine;
    a.x_flags = flags;
    coff_.cSymTbl.emplace_back(a);
    coff_.cAuxKinds.push_back(AUX_FILE);
    return index;
  }

  void eof() { symbol(".eof", 0, -2, 107); }
  void list(uint32_t line) { symbol(".list", line, -2, 108); }
  void nolist(uint32_t line) { symbol(".nolist", line, -2, 108); }

  // A line entry of section `name`: line `line` of the file whose ".file"
  // entry is `fileIndex`, code at program address `address`.
  void line(const std::string& name, uint32_t fileIndex, uint16_t line, uint32_t address) {
    coff_line l;
    l.l_srcndx = fileIndex;
    l.l_lnno = line;
    l.l_paddr = address;
    coff_.cLineNums[name].push_back(l);
  }

  // Writes the executable under `path`.
  bool write(const std::string& path) {
    coff_.cName = path;
    coff_.preWrite();
    return coff_.write();
  }

 private:
  using coff_line = coff_lineno;

  uint32_t push(const syment& s) {
    coff_.cSymTbl.emplace_back(s);
    coff_.cAuxKinds.push_back(AUX_NONE);
    return static_cast<uint32_t>(coff_.cSymTbl.size() - 1);
  }

  // The string's offset in the string table, adding it at the end.
  uint32_t addString(const std::string& text) {
    for (const auto& [offset, s] : coff_.cStrTbl)
      if (s == text) return offset;
    uint32_t offset = 4;
    for (const auto& [o, s] : coff_.cStrTbl) offset = o + static_cast<uint32_t>(s.size()) + 1;
    coff_.cStrTbl[offset] = text;
    return offset;
  }

  Coff coff_;
};

}  // namespace codtest
