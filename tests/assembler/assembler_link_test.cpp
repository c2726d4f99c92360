// Object files of harnexgui through the rest of the tool chain: a library
// module goes into a library with zorarc, zorbind links it with the main
// module under a command file, and plimbo converts the executable. The
// program bytes must be those an absolute assembly of the same code at the
// same addresses gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

#include "LanguageToolShared/mginst.h"

#include "objfile/Coff.h"
#include "tests/assembler/asm_language_support.h"

namespace {

using asmtest::HexBytes;

std::string HexNumber(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

class LinkRoundTrip : public asmtest::AsmTest {
 protected:
  void AssembleModule(const std::string& name, const std::string& source) {
    zvtest::write_file(path(name + ".asm"), source);
    zvtest::RunResult r = run_tool("harnexgui", {name + ".asm", "/o=" + name + ".o", "/q"});
    ASSERT_EQ(r.status, 0) << Read(name + ".ERR");
  }

  // Links main.o with lib.lib (holding lib.o) and util.o, converts the
  // executable, and returns its program bytes.
  std::map<uint32_t, uint8_t> LinkAndConvert(const std::string& lkr) {
    zvtest::RunResult ar = run_tool("zorarc", {"/q", "/c", "lib.lib", "lib.o"});
    EXPECT_EQ(ar.status, 0) << ar.out;
    zvtest::write_file(path("prog.lkr"), lkr);
    zvtest::RunResult ld =
        run_tool("zorbind", {"/q", "prog.lkr", "main.o", "util.o", "lib.lib", "/l", ".", "/o", "prog.cof"});
    EXPECT_EQ(ld.status, 0) << ld.out;
    zvtest::RunResult hx = run_tool("plimbo", {"/q", "prog.cof"});
    EXPECT_EQ(hx.status, 0) << hx.out;
    return HexBytes(Read("prog.hex"));
  }

  // The executable's start address of a section, and the bytes the linker
  // put there on its own (its .cinit table).
  uint32_t SectionAddress(const std::string& section) {
    std::unique_ptr<Coff> exe = Coff::make(path("prog.cof"));
    EXPECT_TRUE(exe);
    if (!exe || exe->cScnHdr.count(section) == 0) return 0;
    return exe->cScnHdr[section].s_paddr;
  }

  std::map<uint32_t, uint8_t> LinkerOwnBytes(uint32_t bytesPerAddress) {
    std::map<uint32_t, uint8_t> own;
    std::unique_ptr<Coff> exe = Coff::make(path("prog.cof"));
    if (!exe) return own;
    scnhdr& cinit = exe->cScnHdr[".cinit"];
    for (uint32_t i = 0; i < cinit.s_size; ++i) own[cinit.s_paddr * bytesPerAddress + i] = 0;
    return own;
  }

  std::map<uint32_t, uint8_t> AssembleAbsolute(const std::string& source) {
    zvtest::write_file(path("abs.asm"), source);
    zvtest::RunResult r = run_tool("harnexgui", {"abs.asm", "/q"});
    EXPECT_EQ(r.status, 0) << Read("abs.ERR");
    return HexBytes(Read("abs.HEX"));
  }

  // The linked image holds every byte of the absolute image at its address
  // and nothing else but the linker's own table.
  void ExpectSameProgram(const std::map<uint32_t, uint8_t>& linked, const std::map<uint32_t, uint8_t>& absolute,
                         const std::map<uint32_t, uint8_t>& linkerOwn) {
    ASSERT_FALSE(absolute.empty());
    for (const auto& [address, value] : absolute) {
      auto it = linked.find(address);
      ASSERT_NE(it, linked.end()) << "address " << address;
      EXPECT_EQ(it->second, value) << "address " << address;
    }
    for (const auto& [address, value] : linked)
      if (absolute.count(address) == 0) {
        EXPECT_EQ(linkerOwn.count(address), 1u) << "address " << address;
      }
  }
};

const char* const kMorvaLkr =
    "CODEPAGE NAME=page0 START=0x0 END=0x7FF\n"
    "CODEPAGE NAME=page1 START=0x800 END=0xFFF\n"
    "CODEPAGE NAME=page2 START=0x1000 END=0x17FF\n"
    "CODEPAGE NAME=page3 START=0x1800 END=0x1FFF\n"
    "DATABANK NAME=gpr0 START=0x20 END=0x7F\n"
    "DATABANK NAME=gpr1 START=0xA0 END=0xEF\n"
    "DATABANK NAME=gpr2 START=0x110 END=0x16F\n"
    "DATABANK NAME=gpr3 START=0x190 END=0x1EF\n";

TEST_F(LinkRoundTrip, FourteenBitModulesLinkToTheAbsoluteProgram) {
  AssembleModule("main",
                 "        processor MRVF03\n"
                 "        extern  helper, counter, table, twice\n"
                 "        global  start\n"
                 "boot    code    0x0010\n"
                 "start\n"
                 "        banksel counter\n"
                 "        clrf    counter\n"
                 "        pagesel helper\n"
                 "        call    helper\n"
                 "        lcall   twice\n"
                 "        movlw   low table\n"
                 "        movlw   high table\n"
                 "        movwf   counter\n"
                 "        bankisel counter\n"
                 "        goto    start\n"
                 "        end\n");
  AssembleModule("util",
                 "        processor MRVF03\n"
                 "        global  twice\n"
                 "util    code\n"
                 "twice   addwf   0x20,w\n"
                 "        return\n"
                 "        end\n");
  AssembleModule("lib",
                 "        processor MRVF03\n"
                 "        global  helper, counter, table\n"
                 "vars    udata   0x1A0\n"
                 "counter res     1\n"
                 "tables  code    0x0900\n"
                 "helper  retlw   0x42\n"
                 "table   dt      1, 2, 3\n"
                 "        end\n");
  std::map<uint32_t, uint8_t> linked = LinkAndConvert(kMorvaLkr);
  uint32_t util = SectionAddress("util");
  std::map<uint32_t, uint8_t> absolute = AssembleAbsolute(
      "        processor MRVF03\n"
      "counter equ     0x1A0\n"
      "        org     0x10\n"
      "start\n"
                 "        banksel counter\n"
      "        clrf    counter\n"
      "        pagesel helper\n"
      "        call    helper\n"
      "        lcall   twice\n"
      "        movlw   low table\n"
      "        movlw   high table\n"
      "        movwf   counter\n"
      "        bankisel counter\n"
      "        goto    start\n"
      "        org     " + HexNumber(util) + "\n"
      "twice   addwf   0x20,w\n"
      "        return\n"
      "        org     0x900\n"
      "helper  retlw   0x42\n"
      "table   dt      1, 2, 3\n"
      "        end\n");
  ExpectSameProgram(linked, absolute, LinkerOwnBytes(2));

  // The line numbers and file names of the objects lead the COD
  // converter's listing back to the assembly sources.
  zvtest::RunResult cod = run_tool("tessary", {"/q", "prog.cof"});
  ASSERT_EQ(cod.status, 0) << cod.out;
  std::string listing = Read("prog.lst");
  EXPECT_NE(listing.find("twice   addwf   0x20,w"), std::string::npos) << listing;
  EXPECT_NE(listing.find("helper  retlw   0x42"), std::string::npos) << listing;
  EXPECT_NE(listing.find(dir() + "/lib.asm"), std::string::npos) << listing;
}

const char* const kZundaLkr =
    "CODEPAGE NAME=page START=0x0 END=0x1FFF\n"
    "CODEPAGE NAME=idlocs START=0x200000 END=0x200007 PROTECTED\n"
    "CODEPAGE NAME=config START=0x300000 END=0x30000D PROTECTED\n"
    "ACCESSBANK NAME=accessram START=0x0 END=0x5F\n"
    "DATABANK NAME=gpr0 START=0x60 END=0xFF\n"
    "DATABANK NAME=gpr1 START=0x100 END=0x1FF\n";

TEST_F(LinkRoundTrip, ByteAddressedModulesLinkToTheAbsoluteProgram) {
  AssembleModule("main",
                 "        processor ZNDC01\n"
                 "        extern  helper, counter, fast, twice\n"
                 "        __config 0x300000, 0x11\n"
                 "        __config 0x300001, 0x22\n"
                 "        __idlocs 0x200000, 0x12\n"
                 "        __idlocs 0x200001, 0x34\n"
                 "main    code    0x0010\n"
                 "start   call    helper\n"
                 "        rcall   twice\n"
                 "        banksel counter\n"
                 "        movwf   counter\n"
                 "        movwf   fast\n"
                 "        movff   counter, fast\n"
                 "        lfsr    1, counter\n"
                 "        movlw   high helper\n"
                 "        movlw   upper helper\n"
                 "        bra     start\n"
                 "        goto    start\n"
                 "        db      low helper, 9\n"
                 "        dw      helper\n"
                 "        end\n");
  AssembleModule("util",
                 "        processor ZNDC01\n"
                 "        global  twice\n"
                 "util    code\n"
                 "twice   addwf   0x20, w\n"
                 "        return\n"
                 "        end\n");
  AssembleModule("lib",
                 "        processor ZNDC01\n"
                 "        global  helper, counter, fast\n"
                 "vars    udata   0x120\n"
                 "counter res     1\n"
                 "quick   udata_acs 0x10\n"
                 "fast    res     1\n"
                 "libc    code    0x0200\n"
                 "helper  retlw   0x42\n"
                 "        end\n");
  std::map<uint32_t, uint8_t> linked = LinkAndConvert(kZundaLkr);
  uint32_t util = SectionAddress("util");
  std::map<uint32_t, uint8_t> absolute = AssembleAbsolute(
      "        processor ZNDC01\n"
      "        __config 0x300000, 0x11\n"
      "        __config 0x300001, 0x22\n"
      "        __idlocs 0x200000, 0x12\n"
      "        __idlocs 0x200001, 0x34\n"
      "counter equ     0x120\n"
      "fast    equ     0x10\n"
      "        org     0x10\n"
      "start   call    helper\n"
      "        rcall   twice\n"
      "        banksel counter\n"
      "        movwf   counter\n"
      "        movwf   fast\n"
      "        movff   counter, fast\n"
      "        lfsr    1, counter\n"
      "        movlw   high helper\n"
      "        movlw   upper helper\n"
      "        bra     start\n"
      "        goto    start\n"
      "        db      low helper, 9\n"
      "        dw      helper\n"
      "        org     " + HexNumber(util) + "\n"
      "twice   addwf   0x20, w\n"
      "        return\n"
      "        org     0x200\n"
      "helper  retlw   0x42\n"
      "        end\n");
  ExpectSameProgram(linked, absolute, LinkerOwnBytes(1));
  EXPECT_EQ(linked[0x300000], 0x11);
  EXPECT_EQ(linked[0x300001], 0x22);
  EXPECT_EQ(linked[0x200001], 0x34);
}

}  // namespace

namespace {

// Every register instruction of the Zunda core (those with an access
// operand), from the instruction tables: its mnemonic and whether its middle
// operand is a bit number (BSF f, b, a) rather than a destination.
struct AccessForm {
  std::string mnemonic;
  int operands;  // 2: f, a; 3: f, d, a or f, b, a
  bool bit;
};

std::vector<AccessForm> ZundaAccessForms() {
  std::vector<AccessForm> forms;
  for (int type = 1; type <= INST_TYPE_COUNT; ++type) {
    int found = 0;
    const char* name = getInstName(type);
    if (mnemonic2type(name, &found, _Zunda, 1) != 1 || found != type) continue;
    uint16_t word = 0;
    setInstType(&word, type, _Zunda);
    const int access = getAccessOperand(word, _Zunda);
    if (access == 0) continue;
    const std::string mnemonic = name;
    const bool bit = mnemonic == "BCF" || mnemonic == "BSF" || mnemonic == "BTFSC" || mnemonic == "BTFSS" ||
                     mnemonic == "BTG";
    forms.push_back({mnemonic, access, bit});
  }
  return forms;
}

// The linker's warnings, each the symbol it names.
std::set<std::string> WarnedSymbols(const std::string& out) {
  std::set<std::string> names;
  for (const std::string& line : asmtest::Lines(out)) {
    const std::string lead = "Warning - Symbol '";
    if (line.rfind(lead, 0) != 0) continue;
    EXPECT_NE(line.find("is access RAM below 0x60, which extended mode addresses as an offset from FSR2."),
              std::string::npos)
        << line;
    names.insert(line.substr(lead.size(), line.find('\'', lead.size()) - lead.size()));
  }
  return names;
}

}  // namespace

// In an extended-mode link, an instruction whose access bit ends up 0 and
// whose register operand names a symbol of access RAM below 0x60 reads
// FSR2 plus an offset, not the symbol: the linker warns of each such
// symbol once (in verbose mode). Every register instruction of the core, with
// its access operand left out (the linker chooses it), 0 and 1, on a
// variable below 0x60 and one above, in both modes; literal operands,
// MOVFF and LFSR name the same low symbols and are never warned of.
TEST_F(LinkRoundTrip, ExtendedAccessOperandsBelow0x60AreWarnedOf) {
  const std::vector<AccessForm> forms = ZundaAccessForms();
  // The register forms of the core, from its tables; with the three other
  // variables they fit below 0x60.
  ASSERT_GE(forms.size(), 30u);
  ASSERT_LE(forms.size() + 3, 0x60u);
  zvtest::write_file(path("acs.lkr"),
                     "CODEPAGE NAME=page START=0x0 END=0x3FFF\n"
                     "ACCESSBANK NAME=accessram START=0x0 END=0x7F\n"
                     "DATABANK NAME=gpr1 START=0x100 END=0x1FF\n");
  int links = 0;
  for (const bool extended : {false, true}) {
    for (const char* access : {"", ", 0", ", 1"}) {
      SCOPED_TRACE(std::string(extended ? "extended" : "not extended") + ", access operand '" + access + "'");
      // The variables an instruction names lie below 0x60, each its own;
      // `above` lies at 0x60.
      std::string data = "ACSLOW  UDATA_ACS 0x0\n", code = "        CODE\n";
      std::set<std::string> expected;
      for (std::size_t i = 0; i < forms.size(); ++i) {
        const AccessForm& f = forms[i];
        const std::string low = "v" + std::to_string(i);
        data += low + " RES 1\n";
        const std::string middle = f.operands == 3 ? (f.bit ? ", 3" : ", F") : "";
        code += "        " + f.mnemonic + " " + low + middle + access + "\n";
        code += "        " + f.mnemonic + " above" + middle + access + "\n";
        if (extended && std::string(access) != ", 1") expected.insert(low);
      }
      code += "        MOVWF v0" + std::string(access) + "\n";  // v0 a second time
      data += "lit RES 1\nff RES 1\nfsr RES 1\nACSHIGH UDATA_ACS 0x60\nabove   RES 1\n";
      code +=
          "        MOVLW lit\n        ADDLW lit\n        MOVFF ff, above\n        MOVFF above, ff\n"
          "        LFSR 0, fsr\n";
      zvtest::write_file(path("acs.asm"), "        LIST P=ZNDE23X\n" + data + code + "        END\n");
      zvtest::RunResult as = run_tool("harnexgui", {"acs.asm", "/o", "/q", extended ? "/y" : "/y-"});
      ASSERT_EQ(as.status, 0) << Read("acs.ERR");
      zvtest::RunResult ld = run_tool("zorbind", {"acs.lkr", "acs.O", "/v", "/o", "acs.cof"});
      ASSERT_EQ(ld.status, 0) << ld.out;
      ++links;
      EXPECT_EQ(WarnedSymbols(ld.out), expected) << ld.out;
      // One warning a symbol, however many instructions name it.
      EXPECT_NE(ld.out.find("Warnings  : " + std::to_string(expected.size())), std::string::npos) << ld.out;
    }
  }
  EXPECT_EQ(links, 6);
}
