#pragma once
// Small object files for tests, made through the object-file library:
// sections with their bytes, symbols with their auxiliary entries, ".file"
// entries, relocations and line entries. Callers fill in the headers their
// tests need (device, flags) and link the objfile library.

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/Coff.h"
#include "objfile/CoffFile.h"
#include "platform/run_files.h"

namespace zvtest {

class CoffBuilder {
 public:
  Coff& coff() { return coff_; }

  // The file and optional headers of a small image for processor type
  // 0x6A10 with program words of `romWidth` bits and data of 8 bits.
  void headers(uint32_t romWidth, uint16_t fileFlags = 0) {
    coff_.cFileHdr.f_magic = COFF_MAGIC;
    coff_.cFileHdr.f_opthdr = OPTHSZ;
    coff_.cFileHdr.f_flags = fileFlags;
    coff_.cOptHdr.proc_type = 0x6A10;
    coff_.cOptHdr.rom_width_bits = romWidth;
    coff_.cOptHdr.ram_width_bits = 8;
  }

  // Program words of 16 bits as section bytes, least significant first.
  static std::vector<uint8_t> words(const std::vector<uint16_t>& w) {
    std::vector<uint8_t> b;
    for (uint16_t x : w) {
      b.push_back(static_cast<uint8_t>(x & 0xFF));
      b.push_back(static_cast<uint8_t>(x >> 8));
    }
    return b;
  }

  // Adds a section of `flags` whose contents are `bytes` padded (or cut)
  // to `size` bytes, at program address `paddr`; gives its section number.
  int section(const std::string& name, uint32_t flags, uint32_t size, uint32_t paddr,
              std::vector<uint8_t> bytes) {
    const int number = static_cast<int>(coff_.cScnNum.size()) + 1;
    coff_.cScnNum[number] = name;
    scnhdr hdr;
    setName(hdr, name);
    hdr.s_flags = flags;
    hdr.s_paddr = paddr;
    hdr.s_size = size;
    coff_.cScnHdr[name] = hdr;
    bytes.resize(size);
    coff_.cRawData[name] = Data(size, bytes.data());
    return number;
  }

  // Adds a symbol with its auxiliary entries; gives its index.
  uint32_t symbol(const std::string& name, uint32_t value, int16_t scnum, int8_t sclass,
                  uint32_t type = 0, const std::vector<SymEntry>& aux = {}) {
    const uint32_t index = static_cast<uint32_t>(coff_.cSymTbl.size());
    syment sym;
    setName(sym, name);
    sym.n_value = value;
    sym.n_scnum = scnum;
    sym.n_type = type;
    sym.n_sclass = sclass;
    sym.n_numaux = static_cast<uint8_t>(aux.size());
    coff_.cSymTbl.push_back(SymEntry(sym));
    coff_.cAuxKinds.push_back(AUX_NONE);
    for (size_t i = 0; i < aux.size(); ++i) {
      coff_.cSymTbl.push_back(aux[i]);
      coff_.cAuxKinds.push_back(i == 0 ? hasAux(sym) : AUX_FCN_CALLS);
    }
    return index;
  }

  // A ".file" entry naming `file`, included at line `includedAtLine` (0 for
  // the main file); gives its index, which line entries name. A `sclass`
  // other than C_FILE makes an entry that has the file's name only.
  uint32_t fileSymbol(const std::string& file, uint32_t includedAtLine = 0, uint8_t flags = 0,
                      int8_t sclass = Coff::C_FILE) {
    aux_file aux;
    aux.x_offset = str(file);
    aux.x_incline = includedAtLine;
    aux.x_flags = flags;
    const uint32_t index = symbol(".file", 0, -2, sclass, 0, {SymEntry(aux)});
    coff_.cAuxKinds.back() = AUX_FILE;  // whatever the storage class says
    return index;
  }

  void relocation(const std::string& section, uint32_t vaddr, uint32_t symndx, int16_t offset,
                  uint16_t type) {
    reloc r;
    r.r_vaddr = vaddr;
    r.r_symndx = symndx;
    r.r_offset = offset;
    r.r_type = type;
    coff_.cRelocs[section].push_back(r);
  }

  // A line entry of `section`: line `lnno` of the file whose ".file" entry
  // is `srcndx`, code at program address `paddr`.
  void line(const std::string& section, uint32_t srcndx, uint16_t lnno, uint32_t paddr,
            uint32_t fcnndx = 0, uint16_t flags = 0) {
    coff_.cLineNums[section].push_back({srcndx, lnno, paddr, flags, fcnndx});
  }

  // Writes the file under `path`, stamped with the time of writing unless
  // `stampNow` is false (the headers then keep what the caller set).
  // A fixture is written between the runs of a test, so what earlier runs
  // in this process read does not hold it back.
  bool writeFile(const std::string& path, bool stampNow = true) {
    platform::forget_run_files();
    coff_.cName = path;
    if (stampNow) coff_.preWrite();
    return coff_.write();
  }

 protected:
  Coff coff_;

 private:
  // The string's offset in the string table, adding it at the end.
  uint32_t str(const std::string& text) {
    for (const auto& [offset, s] : coff_.cStrTbl)
      if (s == text) return offset;
    uint32_t next = 4;
    if (!coff_.cStrTbl.empty())
      next = coff_.cStrTbl.rbegin()->first + static_cast<uint32_t>(coff_.cStrTbl.rbegin()->second.size()) + 1;
    coff_.cStrTbl[next] = text;
    return next;
  }

  template <class R>
  void setName(R& record, const std::string& name) {
    if (name.size() > NAME_LEN) str(name);
    Coff::setName(record, coff_.cStrTbl, name);
  }
};

}  // namespace zvtest
