#pragma once
// Small objects and libraries for link tests, made through the object-file
// library, and helpers to read what zorbind wrote.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "objfile/ArFile.h"
#include "objfile/Coff.h"

namespace linktest {

// A device of the given core (and, for Zunda, extended mode).
inline device_id deviceOf(int instSet, bool extended = false, int skip = 0) {
  for (device_id id = 1; id <= DEVICE_COUNT; ++id) {
    if (getInstSet(id) != instSet) continue;
    if (instSet == _Zunda && (supports_extended_mode(id) != 0) != extended) continue;
    if (skip-- > 0) continue;
    return id;
  }
  return 0;
}

constexpr uint32_t CODE = STYP_TEXT, IDATA = STYP_DATA, UDATA = STYP_BSS, ROMDATA = STYP_DATA_ROM;
constexpr uint32_t ABS = STYP_ABS, SHARED = STYP_SHARED, OVERLAY = STYP_OVERLAY, ACCESS = STYP_ACCESS;

class Obj {
 public:
  explicit Obj(device_id device = deviceOf(_Zunda), uint16_t flags = 0) {
    coff_.cFileHdr.f_magic = COFF_MAGIC;
    coff_.cFileHdr.f_opthdr = OPTHSZ;
    coff_.cFileHdr.f_flags = flags;
    coff_.cOptHdr.magic = 0x5678;
    coff_.cOptHdr.proc_type = getDvsProcType(device);
    coff_.cOptHdr.rom_width_bits = getRomWidth(device);
    coff_.cOptHdr.ram_width_bits = getRamWidth(device);
  }

  // Adds a section; `bytes` are its contents (or, for udata, only its size).
  int section(const std::string& name, uint32_t flags, const std::vector<uint8_t>& bytes,
              uint32_t paddr = 0) {
    return sectionOfSize(name, flags, static_cast<uint32_t>(bytes.size()), paddr, bytes);
  }
  int sectionOfSize(const std::string& name, uint32_t flags, uint32_t size, uint32_t paddr = 0,
                    std::vector<uint8_t> bytes = {}) {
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
  // A ".file" entry naming `file`.
  uint32_t fileSymbol(const std::string& file) {
    aux_file aux;
    aux.x_offset = str(file);
    return symbol(".file", 0, -2, Coff::C_FILE, 0, {SymEntry(aux)});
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

  void line(const std::string& section, uint32_t srcndx, uint16_t lnno, uint32_t paddr,
            uint32_t fcnndx = 0, uint16_t flags = 0) {
    coff_.cLineNums[section].push_back({srcndx, lnno, paddr, flags, fcnndx});
  }

  Coff& coff() { return coff_; }

  void write(const std::string& path) {
    coff_.cName = path;
    coff_.preWrite();
    ASSERT_TRUE(coff_.write()) << path;
  }

 private:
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
    if (name.size() > 8) str(name);
    Coff::setName(record, coff_.cStrTbl, name);
  }

  Coff coff_;
};

// A library of the given members, each stored under its cName.
inline void writeLibrary(const std::string& path, std::vector<Obj*> members) {
  Archive archive;
  archive.cName = path;
  for (Obj* member : members) {
    member->coff().preWrite();
    archive.cCoff.push_back(std::make_unique<Coff>(member->coff()));
  }
  ASSERT_TRUE(archive.write()) << path;
}

// The symbol of `coff` named `name`; fails the test when there is none.
inline syment findSymbol(const Coff& coff, const std::string& name) {
  for (size_t i = 0; i < coff.cSymTbl.size();) {
    syment sym = coff.cSymTbl[i].as<syment>();
    if (Coff::getName(sym, coff.cStrTbl) == name) return sym;
    i += 1 + sym.n_numaux;
  }
  ADD_FAILURE() << "no symbol " << name;
  return syment{};
}

inline std::vector<uint8_t> bytesOf(const Coff& coff, const std::string& section) {
  auto it = coff.cRawData.find(section);
  if (it == coff.cRawData.end() || it->second.size() == 0) return {};
  return std::vector<uint8_t>(it->second.bytes(), it->second.bytes() + it->second.size());
}

}  // namespace linktest

#include "objfile/Version.h"
#include "testsupport.h"

namespace linktest {

// Regions of a small Zunda device: 32K of program memory, the access bank
// and three data banks.
inline const char* const kZundaLkr =
    "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
    "ACCESSBANK NAME=accessram START=0x0 END=0x5F\n"
    "DATABANK NAME=gpr0 START=0x60 END=0xFF\n"
    "DATABANK NAME=gpr1 START=0x100 END=0x1FF\n"
    "DATABANK NAME=gpr2 START=0x200 END=0x2FF\n";

inline const std::string kBanner = std::string(Version::linker()) + "\n" + Version::notice() + "\n";

inline std::string failed(const std::string& message) {
  return kBanner + "Error - " + message + "\nErrors    : 1\n\n";
}
inline const std::string kLinked = kBanner + "Errors    : 0\n\n";

class LinkTest : public zvtest::TempDirTest {
 protected:
  // Runs zorbind in the test directory with command file `lkr` and `args`.
  zvtest::RunResult link(const std::string& lkr, const std::vector<std::string>& args) {
    zvtest::write_file(path("x.lkr"), lkr);
    std::vector<std::string> all{"x.lkr"};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool("zorbind", all);
  }
  // Reads and checks an executable the link wrote.
  std::unique_ptr<Coff> output(const std::string& name = "a.out") {
    std::unique_ptr<Coff> coff = Coff::make(path(name));
    EXPECT_TRUE(coff) << name;
    if (coff) {
      EXPECT_TRUE(coff->verify()) << name;
    }
    return coff;
  }
  uint32_t addressOf(const Coff& coff, const std::string& section) {
    auto it = coff.cScnHdr.find(section);
    EXPECT_NE(it, coff.cScnHdr.end()) << section;
    return it == coff.cScnHdr.end() ? 0xFFFFFFFF : it->second.s_paddr;
  }
};

}  // namespace linktest
