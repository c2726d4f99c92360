#pragma once
// Small objects and libraries for link tests, made through the object-file
// library, and helpers to read what zorbind wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "objfile/ArFile.h"
#include "objfile/Coff.h"
#include "coff_builder.h"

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

class Obj : public zvtest::CoffBuilder {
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
    return CoffBuilder::section(name, flags, size, paddr, std::move(bytes));
  }

  void write(const std::string& path) { ASSERT_TRUE(writeFile(path)) << path; }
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
  // Links, with command file `lkr`, one object for `device` holding the
  // absolute code section 'c' at `at` with `bytes` and the relocations
  // (r_vaddr, r_type) against the static symbol 'tgt' of value `target`,
  // each with `offset`. The link either refuses with `error` (after the
  // file and section it names) or leaves `expected` in 'c'.
  void checkRelocated(const char* what, device_id device, const std::string& lkr, uint32_t at,
                      const std::vector<uint8_t>& bytes, uint32_t target,
                      const std::vector<std::pair<uint32_t, uint16_t>>& relocs, int16_t offset,
                      const std::vector<uint8_t>& expected, const std::string& error) {
    Obj obj(device);
    obj.section("c", STYP_TEXT | STYP_ABS, bytes, at);
    const uint32_t tgt = obj.symbol("tgt", target, -1, Coff::C_STAT);
    for (const auto& [vaddr, type] : relocs) obj.relocation("c", vaddr, tgt, offset, type);
    obj.write(path("a.o"));
    std::remove(path("a.out").c_str());
    auto r = link(lkr, {"a.o"});
    if (!error.empty()) {
      EXPECT_EQ(r.out, failed("file './a.o', section 'c', " + error)) << what;
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_FALSE(zvtest::exists(path("a.out"))) << what;
      return;
    }
    ASSERT_EQ(r.out, kLinked) << what;
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(bytesOf(*out, "c"), expected) << what;
  }
  uint32_t addressOf(const Coff& coff, const std::string& section) {
    auto it = coff.cScnHdr.find(section);
    EXPECT_NE(it, coff.cScnHdr.end()) << section;
    return it == coff.cScnHdr.end() ? 0xFFFFFFFF : it->second.s_paddr;
  }
};

}  // namespace linktest
