// What a whole link writes: headers and flags, the initialisation table,
// the linker's own symbols, the symbol table and line numbers of several
// inputs, library members, the processor checks, and the faults of inputs.

#include <cstring>
#include <sys/stat.h>

#include "link_support.h"

namespace {

using namespace linktest;

constexpr uint32_t kFunction = 2u << 5;  // derived type: function

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

class LinkOutput : public LinkTest {};

TEST_F(LinkOutput, HeadersAndFlags) {
  struct Case {
    bool extended;
    bool strip;
    uint16_t flags;
  } cases[] = {{false, false, 0x0002}, {true, false, 0x4002}, {false, true, 0x0086},
               {true, true, 0x4086}};
  for (const auto& c : cases) {
    const device_id device = deviceOf(_Zunda, c.extended);
    Obj obj(device, c.extended ? F_EXTENDED : 0);
    obj.fileSymbol("main.c");
    obj.section("code", CODE, {0x12, 0x00, 0x34, 0x00});
    obj.symbol("main", 0, 1, Coff::C_EXT);
    obj.line("code", 0, 7, 0);
    obj.write(path("a.o"));
    std::vector<std::string> args{"a.o", "/o", "out.cof"};
    if (c.strip) args.push_back("/s");
    ASSERT_EQ(link(kZundaLkr, args).out, kLinked);
    auto out = output("out.cof");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->cFileHdr.f_magic, COFF_MAGIC);
    EXPECT_EQ(out->cFileHdr.f_opthdr, OPTHSZ);
    EXPECT_EQ(out->cFileHdr.f_flags, c.flags);
    EXPECT_EQ(out->cOptHdr.magic, 0x5678);
    EXPECT_EQ(out->cOptHdr.vstamp, 40000u);
    EXPECT_EQ(out->cOptHdr.proc_type, getDvsProcType(device));
    EXPECT_EQ(out->cOptHdr.rom_width_bits, 8u);
    EXPECT_EQ(out->cOptHdr.ram_width_bits, 8u);
    EXPECT_EQ(out->cScnNum, (std::map<int, std::string>{{1, "code"}, {2, ".cinit"}}));
    EXPECT_EQ(out->cScnHdr["code"].s_flags, uint32_t{STYP_TEXT});
    EXPECT_EQ(out->cScnHdr[".cinit"].s_flags, uint32_t{STYP_DATA_ROM});
    EXPECT_EQ(out->cSymTbl.empty(), c.strip);
    EXPECT_EQ(out->cLineNums["code"].empty(), c.strip);
    if (!c.strip) {
      EXPECT_EQ(findSymbol(*out, "main").n_value, addressOf(*out, "code"));
    }
  }
}

TEST_F(LinkOutput, DefaultOutputNameAndAFailedWrite) {
  Obj obj;
  obj.section("code", CODE, {0, 0});
  obj.write(path("a.o"));
  ASSERT_EQ(link(kZundaLkr, {"a.o"}).out, kLinked);
  EXPECT_TRUE(zvtest::exists(path("a.out")));
  auto r = link(kZundaLkr, {"a.o", "/o", "nodir/out.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, failed("Could not open Coff file 'nodir/out.cof' for writing: No such file or directory."));
}

TEST_F(LinkOutput, InitialisedDataAndItsTable) {
  Obj obj;
  obj.section("idat", IDATA, {0x01, 0x02, 0xFF});
  obj.section("B", IDATA, {0xAA, 0xBB});
  obj.sectionOfSize("zero", IDATA, 0);
  obj.section("init_values", IDATA, {0x55});
  obj.section("ptr", ROMDATA, {0, 0, 0, 0});
  const uint32_t cinit = obj.symbol("_cinit", 0, 0, Coff::C_EXT);
  const uint32_t data = obj.symbol(".idat", 0, 0, Coff::C_EXT);
  obj.relocation("ptr", 0, cinit, 0, RELOCT_ALL);
  obj.relocation("ptr", 2, data, 0, RELOCT_ALL);
  obj.write(path("a.o"));
  ASSERT_EQ(link(kZundaLkr, {"a.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);

  // Every initialised-data section is directly followed by its image.
  EXPECT_EQ(out->cScnNum, (std::map<int, std::string>{{1, "idat"},
                                                      {2, "idat_i"},
                                                      {3, "B"},
                                                      {4, "B_i"},
                                                      {5, "zero"},
                                                      {6, "zero_i"},
                                                      {7, "init_values"},
                                                      {8, "init_values_i"},
                                                      {9, "ptr"},
                                                      {10, ".cinit"}}));
  EXPECT_EQ(bytesOf(*out, "idat_i"), (std::vector<uint8_t>{0x01, 0x02, 0xFF}));
  EXPECT_EQ(out->cScnHdr["idat_i"].s_flags, uint32_t{STYP_DATA_ROM});
  EXPECT_EQ(out->cScnHdr["idat"].s_flags, uint32_t{STYP_DATA});
  EXPECT_TRUE(Coff::needsString(out->cScnHdr["init_values_i"]));

  // The Zunda devices use the wide form: a 16-bit count, then per non-empty
  // section in name order its image address, its address and its length,
  // 32 bits each.
  const auto table = bytesOf(*out, ".cinit");
  ASSERT_EQ(table.size(), 2u + 3 * 12);
  EXPECT_EQ(le16(table, 0), 3u);
  const char* order[] = {"B", "idat", "init_values"};
  const uint32_t lengths[] = {2, 3, 1};
  for (int k = 0; k < 3; ++k) {
    const std::string name = order[k];
    EXPECT_EQ(le32(table, 2 + 12 * k), addressOf(*out, name + "_i")) << name;
    EXPECT_EQ(le32(table, 6 + 12 * k), addressOf(*out, name)) << name;
    EXPECT_EQ(le32(table, 10 + 12 * k), lengths[k]) << name;
  }
  const auto ptr = bytesOf(*out, "ptr");
  EXPECT_EQ(le16(ptr, 0), addressOf(*out, ".cinit"));
  EXPECT_EQ(le16(ptr, 2), addressOf(*out, "idat"));
}

// Where a program location is 14 bits wide, initial values and the table
// become RETLW words, and the table takes its narrow form.
TEST_F(LinkOutput, WordAddressedCoresGetRetlwImages) {
  Obj obj(deviceOf(_Morva));
  obj.section("idat", IDATA, {0x01, 0x02, 0xFF});
  obj.write(path("a.o"));
  ASSERT_EQ(link("CODEPAGE NAME=page START=0 END=0x7FF\nDATABANK NAME=gpr START=0x20 END=0x7F\n",
                 {"a.o"})
                .out,
            kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->cOptHdr.rom_width_bits, 14u);
  EXPECT_EQ(bytesOf(*out, "idat_i"), (std::vector<uint8_t>{0x01, 0x34, 0x02, 0x34, 0xFF, 0x34}));
  EXPECT_EQ(addressOf(*out, ".cinit"), 0u);
  EXPECT_EQ(addressOf(*out, "idat"), 0x20u);
  EXPECT_EQ(addressOf(*out, "idat_i"), 8u);  // behind the 8-location table
  // count 1; image at 8, data at 0x20, 3 bytes; each byte one RETLW word
  EXPECT_EQ(bytesOf(*out, ".cinit"),
            (std::vector<uint8_t>{0x01, 0x34, 0x00, 0x34, 0x08, 0x34, 0x00, 0x34, 0x20, 0x34, 0x00,
                                  0x34, 0x03, 0x34, 0x00, 0x34}));
}

TEST_F(LinkOutput, StackSymbolsAndTheirDefinitions) {
  {
    Obj obj;
    obj.section("ptrs", ROMDATA, {0, 0, 0, 0});
    obj.relocation("ptrs", 0, obj.symbol("_stack", 0, 0, Coff::C_EXT), 0, RELOCT_ALL);
    obj.relocation("ptrs", 2, obj.symbol("_stksize", 0, 0, Coff::C_EXT), 0, RELOCT_ALL);
    obj.write(path("a.o"));
  }
  ASSERT_EQ(link(std::string(kZundaLkr) + "STACK SIZE=0x40 RAM=gpr1\n", {"a.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->cScnNum.rbegin()->second, ".stack");
  EXPECT_EQ(out->cScnHdr[".stack"].s_flags, uint32_t{STYP_BSS});
  EXPECT_EQ(out->cScnHdr[".stack"].s_size, 0x40u);
  const auto ptrs = bytesOf(*out, "ptrs");
  EXPECT_EQ(le16(ptrs, 0), 0x100u);
  EXPECT_EQ(le16(ptrs, 2), 0x40u);

  EXPECT_EQ(link(kZundaLkr, {"a.o"}).out,
            failed("could not find definition of symbol '_stack' in file './a.o'."));

  Obj defines;
  defines.section("code", CODE, {0, 0});
  defines.symbol("_stack", 0, 1, Coff::C_EXT);
  defines.write(path("d.o"));
  EXPECT_EQ(link(kZundaLkr, {"d.o"}).out, kLinked);  // without a stack it is the input's own
  EXPECT_EQ(link(std::string(kZundaLkr) + "STACK SIZE=1\n", {"d.o"}).out,
            failed("symbol '_stack' has multiple definitions."));
}

TEST_F(LinkOutput, SymbolAndLineIndicesMoveWithTheirFile) {
  Obj a, b;
  a.fileSymbol("a.c");
  a.section("code", CODE, {0, 0, 0, 0});
  a.symbol("fa", 0, 1, Coff::C_EXT, kFunction);
  a.write(path("a.o"));

  b.fileSymbol("b.c");  // entries 0, 1
  b.section("code", CODE, {0, 0});
  aux_fcn fcn;
  fcn.x_tagndx = 0;
  fcn.x_endndx = 4;
  aux_fcn_calls call;
  call.x_calleendx = 2;
  aux_fcn_calls viaPointer;
  viaPointer.x_calleendx = NO_CALLEE;
  b.symbol("fb", 0, 1, Coff::C_EXT, kFunction, {SymEntry(fcn), SymEntry(call), SymEntry(viaPointer)});
  b.symbol("after", 2, 1, Coff::C_STAT);  // entry 6
  b.line("code", 0, 12, 0, 2, LINENO_HASFCN);
  b.write(path("b.o"));

  ASSERT_EQ(link(kZundaLkr, {"a.o", "b.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  const uint32_t base = 3;  // a.o has three entries
  ASSERT_EQ(out->cSymTbl.size(), base + 7);
  const aux_fcn moved = out->cSymTbl[base + 3].as<aux_fcn>();
  EXPECT_EQ(moved.x_tagndx, base + 0);
  EXPECT_EQ(moved.x_endndx, base + 4);
  EXPECT_EQ(out->cSymTbl[base + 4].as<aux_fcn_calls>().x_calleendx, base + 2);
  EXPECT_EQ(out->cSymTbl[base + 5].as<aux_fcn_calls>().x_calleendx, NO_CALLEE);
  EXPECT_EQ(out->cSymTbl[base].as<syment>().n_scnum, -2);
  EXPECT_EQ(out->cSymTbl[base + 2].as<syment>().n_scnum, 1);

  const uint32_t start = addressOf(*out, "code");
  EXPECT_EQ(findSymbol(*out, "fb").n_value, start + 4);
  EXPECT_EQ(findSymbol(*out, "after").n_value, start + 6);
  ASSERT_EQ(out->cLineNums["code"].size(), 1u);
  const coff_lineno line = out->cLineNums["code"].front();
  EXPECT_EQ(line.l_srcndx, base + 0);
  EXPECT_EQ(line.l_fcnndx, base + 2);
  EXPECT_EQ(line.l_paddr, start + 4);
  EXPECT_EQ(line.l_lnno, 12);
}

TEST_F(LinkOutput, LibraryMembersAreImportedInNameOrderFromTheFirstLibrary) {
  auto member = [](const std::string& name, const std::string& defines,
                   const std::string& section, const std::vector<std::string>& refs = {}) {
    auto obj = std::make_unique<Obj>();
    obj->coff().cName = name;
    obj->section(section, CODE, {0, 0});
    obj->symbol(defines, 0, 1, Coff::C_EXT);
    for (const auto& ref : refs) obj->symbol(ref, 0, 0, Coff::C_EXT);
    return obj;
  };
  auto mainUsing = [&](const std::vector<std::string>& refs) {
    Obj obj;
    obj.section("code", CODE, {0, 0});
    for (const auto& ref : refs) obj.symbol(ref, 0, 0, Coff::C_EXT);
    obj.write(path("main.o"));
  };
  const std::string lkr = std::string(kZundaLkr) + "LIBPATH .\n";

  {
    auto alpha = member("ma.o", "alpha", "sa");
    auto zeta = member("mz.o", "Zeta", "sz");
    writeLibrary(path("one.lib"), {alpha.get(), zeta.get()});
    auto dupTwo = member("m2.o", "dup", "s2");
    writeLibrary(path("two.lib"), {dupTwo.get()});
  }
  mainUsing({"alpha", "Zeta"});
  ASSERT_EQ(link(lkr, {"main.o", "one.lib"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->cScnNum,
            (std::map<int, std::string>{{1, "code"}, {2, "sz"}, {3, "sa"}, {4, ".cinit"}}));

  {
    auto dupOne = member("m1.o", "dup", "s1");
    auto y = member("my.o", "y", "sy");
    writeLibrary(path("one.lib"), {dupOne.get(), y.get()});
    auto x = member("mx.o", "x", "sx", {"y"});
    auto dupTwo = member("m2.o", "dup", "s2");
    writeLibrary(path("two.lib"), {x.get(), dupTwo.get()});
  }
  mainUsing({"x", "dup"});
  ASSERT_EQ(link(lkr, {"main.o", "one.lib", "two.lib"}).out, kLinked);
  out = output();
  ASSERT_TRUE(out);
  // dup from the first library; then x, whose reference to y reaches back
  // to the first library in the next pass.
  EXPECT_EQ(out->cScnNum, (std::map<int, std::string>{
                              {1, "code"}, {2, "s1"}, {3, "sx"}, {4, "sy"}, {5, ".cinit"}}));

  EXPECT_EQ(link(std::string(kZundaLkr), {"main.o", "one.lib"}).out,
            failed("could not find file 'one.lib'."));
}

// A library whose members define one symbol twice is still read and the
// link goes on, but the counted errors make it a failed run.
TEST_F(LinkOutput, ASymbolDefinedTwiceInALibraryFailsTheRun) {
  {
    Obj one, two;
    one.coff().cName = "m1.o";
    two.coff().cName = "m2.o";
    for (Obj* member : {&one, &two}) {
      member->section(member == &one ? "s1" : "s2", CODE, {0, 0});
      member->symbol("dup", 0, 1, Coff::C_EXT);
    }
    writeLibrary(path("dup.lib"), {&one, &two});
  }
  Obj main;
  main.section("code", CODE, {0, 0});
  main.symbol("dup", 0, 0, Coff::C_EXT);
  main.write(path("main.o"));
  const std::string reported = "Error - Symbol 'dup' has multiple external definitions.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"main.o", "dup.lib", "/l", "."}, kBanner + reported + "Errors    : 1\n\n"},
      {{"main.o", "dup.lib", "/l", ".", "/q"}, ""},
  };
  for (const auto& c : cases) {
    auto r = link(kZundaLkr, c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
  }
}

TEST_F(LinkOutput, MembersOfTheSameNameAreTwoInputs) {
  auto member = [](const std::string& defines) {
    auto obj = std::make_unique<Obj>();
    obj->coff().cName = "m.o";
    obj->section("code", CODE, {0, 0});
    const uint32_t sym = obj->symbol(defines, 0, 1, Coff::C_EXT);
    obj->relocation("code", 0, sym, 0, RELOCT_ALL);
    return obj;
  };
  {
    auto p = member("p");
    auto q = member("q");
    writeLibrary(path("one.lib"), {p.get()});
    writeLibrary(path("two.lib"), {q.get()});
  }
  Obj main;
  main.section("code", CODE, {0xAA, 0xAA});
  main.symbol("q", 0, 0, Coff::C_EXT);
  main.symbol("p", 0, 0, Coff::C_EXT);
  main.write(path("main.o"));
  ASSERT_EQ(link(std::string(kZundaLkr) + "LIBPATH .\n", {"main.o", "one.lib", "two.lib"}).out,
            kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  const uint32_t start = addressOf(*out, "code");
  const auto code = bytesOf(*out, "code");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(le16(code, 0), 0xAAAAu);
  EXPECT_EQ(le16(code, 2), start + 2);  // p's member, imported first
  EXPECT_EQ(le16(code, 4), start + 4);
}

// Each input's piece of a merged section is checked against the pieces
// loaded before it, and each name against the names given before it: with
// lists, the link grew with the square of the objects. The guard links
// kObjects objects and kScale times as many, each size the least of two
// links, and compares their CPU times, made in the same run: sanitized, the
// link grew 2.9 to 5.5 times on a machine loaded three times over; the lists
// made 8,000 objects take four times as long as linear. How long thousands
// of objects take bench/run.sh measures (case linkmany). Every piece lands
// in order.
TEST_F(LinkOutput, ThousandsOfObjectsLinkInLinearTime) {
  constexpr int kObjects = 1000, kScale = 4;
  Obj obj;
  obj.section("code", CODE, {0, 0});
  obj.write(path("o.o"));
  std::vector<uint8_t> image = zvtest::read_bytes(path("o.o"));
  const uint32_t at = Coff::make(path("o.o"))->cScnHdr["code"].s_scnptr;
  std::vector<std::string> args;
  double seconds[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    const int n = round == 0 ? kObjects : kObjects * kScale;
    for (int i = static_cast<int>(args.size()); i < n; ++i) {
      image[at] = static_cast<uint8_t>(i);
      image[at + 1] = static_cast<uint8_t>(i >> 8);
      args.push_back("o" + std::to_string(i) + ".o");
      zvtest::write_bytes(path(args.back()), image);
    }
    seconds[round] = zvtest::least_children_cpu_seconds([&] {
      std::remove(path("a.out").c_str());
      ASSERT_EQ(link("CODEPAGE NAME=page START=0x0 END=0x7FFF\nDATABANK NAME=gpr0 START=0x60 END=0xFF\n", args).out,
                kLinked);
    });
    auto out = output();
    ASSERT_TRUE(out);
    const auto code = bytesOf(*out, "code");
    ASSERT_EQ(code.size(), 2u * n);
    for (int i : {0, 1, n / 2, n - 1}) EXPECT_EQ(le16(code, 2 * i), static_cast<uint32_t>(i)) << i;
  }
  EXPECT_LT(seconds[1], 2 * kScale * seconds[0])
      << kObjects << " objects took " << seconds[0] << " s of CPU, " << kScale << " times as many " << seconds[1]
      << " s";
}

// SECTION directions and the regions they name are found by name, not by a
// walk of the lists: the link of thousands of both grows with their number
// (sanitized, 2.8 to 3.4 times for kScale times as many on a loaded
// machine), not its square (walking the lists, 8,000 took nine times the
// time of a linear link).
TEST_F(LinkOutput, ManyDirectedSectionsFindTheirRegionsByName) {
  constexpr int kSections = 1000, kScale = 4;
  // n sections directed, in reverse order, into n code pages of their own,
  // so that neither list's order finds a name early; and one more into the
  // first page.
  auto commands = [](int n) {
    std::string lkr = "CODEPAGE NAME=page START=0x0 END=0xFF\n" + std::string(kZundaLkr).substr(40);
    for (int i = 0; i < n; ++i) {
      lkr += "CODEPAGE NAME=p" + std::to_string(i) + " START=" + std::to_string(0x100 + 2 * i) +
             " END=" + std::to_string(0x101 + 2 * i) + "\n";
    }
    for (int i = 0; i < n; ++i)
      lkr += "SECTION NAME=s" + std::to_string(i) + " ROM=p" + std::to_string(n - 1 - i) + "\n";
    return lkr + "SECTION NAME=v ROM=page\n";
  };
  auto object = [this](int n) {
    Obj obj;
    for (int i = 0; i < n; ++i) obj.section("s" + std::to_string(i), CODE, {0, 0});
    obj.section("v", CODE, {0, 0});
    obj.write(path("a.o"));
  };
  double seconds[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    const int n = round == 0 ? kSections : kSections * kScale;
    object(n);
    const std::string lkr = commands(n);
    seconds[round] = zvtest::least_children_cpu_seconds([&] {
      std::remove(path("a.out").c_str());
      ASSERT_EQ(link(lkr, {"a.o"}).out, kLinked) << n;
    });
    auto out = output();
    ASSERT_TRUE(out);
    for (int i : {0, 1, n / 2, n - 1})
      EXPECT_EQ(addressOf(*out, "s" + std::to_string(i)), 0x100u + 2 * (n - 1 - i)) << i;
    EXPECT_LT(addressOf(*out, "v"), 0x100u);
  }
  EXPECT_LT(seconds[1], 2 * kScale * seconds[0])
      << kSections << " directed sections took " << seconds[0] << " s of CPU, " << kScale << " times as many "
      << seconds[1] << " s";
  const std::string lkr = commands(kSections * kScale);

  // A second direction of one section is still refused, and a name that
  // only a share bank carries is no code page.
  auto r = link(lkr + "SECTION NAME=s5 ROM=p0\n", {"a.o"});
  EXPECT_NE(r.out.find("duplicate definitions of SECTION 's5'"), std::string::npos) << r.out;
  r = link(std::string(kZundaLkr) + "SHAREBANK NAME=sb START=0x300 END=0x30F\nSECTION NAME=v ROM=sb\n",
           {"a.o"});
  EXPECT_NE(r.out.find("undefined CODEPAGE 'sb' for SECTION 'v'"), std::string::npos) << r.out;
}

TEST_F(LinkOutput, ProcessorAndModeMustAgree) {
  const device_id zunda = deviceOf(_Zunda);
  const device_id other = deviceOf(_Zunda, false, 1);
  const device_id morva = deviceOf(_Morva);
  struct Case {
    device_id first;
    uint16_t firstFlags;
    device_id second;
    uint16_t secondFlags;
    std::string message;  // empty: links
  } cases[] = {
      {zunda, 0, other, 0, "processor types do not agree across all input files."},
      {zunda, 0, zunda, F_EXTENDED, "mixing extended and non-extended mode modules not allowed."},
      {other, F_GENERIC, zunda, 0, ""},
      {morva, F_GENERIC, zunda, 0, "processor types do not agree across all input files."},
  };
  for (const auto& c : cases) {
    Obj a(c.first, c.firstFlags), b(c.second, c.secondFlags);
    a.section("ca", CODE, {0, 0});
    b.section("cb", CODE, {0, 0});
    a.write(path("a.o"));
    b.write(path("b.o"));
    auto r = link(kZundaLkr, {"a.o", "b.o"});
    if (c.message.empty()) {
      ASSERT_EQ(r.out, kLinked);
      auto out = output();
      ASSERT_TRUE(out);
      EXPECT_EQ(out->cOptHdr.proc_type, getDvsProcType(c.second));
    } else {
      EXPECT_EQ(r.out, failed(c.message));
    }
  }
  Obj unknown;
  unknown.coff().cOptHdr.proc_type = 0;
  unknown.write(path("u.o"));
  EXPECT_EQ(link(kZundaLkr, {"u.o"}).out, failed("Unsupported processor type in file './u.o'"));
}

// Configuration settings come from one of three sources, the _CONFIG_DECL
// macro's symbol, ".config_" sections (one per address) or the ".config"
// section, and no address is set twice. Each input is written with the
// sources it names.
TEST_F(LinkOutput, ConfigurationSettingsComeFromOneSource) {
  enum Source { macro = 1, configAt1 = 2, configAt2 = 4, config = 8 };
  auto write = [this](const std::string& name, int sources) {
    Obj obj;
    obj.section("code", CODE, {0, 0});
    if (sources & macro) obj.symbol("_configuration", 0, 1, Coff::C_EXT);
    if (sources & configAt1) obj.section(".config_300001", ROMDATA | ABS, {0}, 0x300001);
    if (sources & configAt2) obj.section(".config_300002", ROMDATA | ABS, {0}, 0x300002);
    if (sources & config) obj.section(".config", ROMDATA, {0, 0});
    obj.write(path(name));
  };
  const std::string pragma =
      "cannot be used with either Steloq Vantic's #pragma config directive or Harnex's CONFIG "
      "directive (found in '";
  const struct {
    std::vector<int> inputs;  // sources of a.o, b.o, ...
    std::string message;      // empty: the link succeeds
  } cases[] = {
      {{macro, macro},
       "The _CONFIG_DECL macro can only be specified in one module.  Found in './b.o', "
       "previously found in './a.o'"},
      {{macro, configAt1}, "The _CONFIG_DECL macro (found in './a.o') " + pragma + "./b.o')"},
      {{configAt1, macro}, "The _CONFIG_DECL macro (found in './b.o') " + pragma + "./a.o')"},
      {{macro, config},
       "The _CONFIG_DECL macro (found in './a.o') cannot be used with Harnex's __CONFIG "
       "directive (found in './b.o')"},
      {{config | configAt1}, "Harnex's __CONFIG directive (found in './a.o') " + pragma + "./a.o')"},
      {{config, macro | configAt1},
       "Harnex's __CONFIG directive (found in './a.o') " + pragma + "./b.o')"},
      {{configAt1, configAt1},
       "Configuration settings have been specified for address 0x00300001 in more than one "
       "object module.  Found in './b.o', previously found in './a.o'"},
      {{configAt1, configAt2}, ""},
      {{config, config}, ""},
      {{macro}, ""},
  };
  const std::string lkr = std::string(kZundaLkr) + "CODEPAGE NAME=config START=0x300000 END=0x30000D\n";
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".o";
      write(name, c.inputs[i]);
      args.push_back(name);
    }
    auto r = link(lkr, args);
    EXPECT_EQ(r.out, c.message.empty() ? kLinked : failed(c.message)) << c.message;
  }
}

// On this host an absolute path starts with '/' like a switch: a word that
// names an existing file is a file, any other word starting with '/' a switch.
TEST_F(LinkOutput, AbsolutePathsAreInputs) {
  Obj obj;
  obj.section("code", CODE, {0, 0});
  obj.write(path("a.o"));
  zvtest::write_file(path("x.lkr"), kZundaLkr);
  ASSERT_EQ(path("x.lkr")[0], '/');
  auto r = run_tool("zorbind", {path("x.lkr"), path("a.o"), "/o", path("out.cof")});
  EXPECT_EQ(r.out, kLinked);
  EXPECT_TRUE(output("out.cof"));
  r = run_tool("zorbind", {path("x.lkr"), "/zz-no-such-dir/a.o"});
  EXPECT_EQ(r.out, failed("unknown switch: /zz-no-such-dir/a.o"));
}

TEST_F(LinkOutput, InputsAreFoundInTheCurrentDirectoryThenTheLibraryPath) {
  ASSERT_EQ(mkdir(path("objs").c_str(), 0755), 0);
  Obj obj;
  obj.section("code", CODE, {0, 0});
  obj.write(path("objs/a.o"));
  EXPECT_EQ(link(kZundaLkr, {"a.o"}).out, failed("could not find file 'a.o'."));
  EXPECT_EQ(link(kZundaLkr, {"a.o", "/l", "objs"}).out, kLinked);
  EXPECT_EQ(link(kZundaLkr, {"/l", "objs"}).out, failed("no input object files specified."));
  // A backslash separates directories, in names and in LIBPATH entries.
  EXPECT_EQ(link(kZundaLkr, {"objs\\a.o", "/m", "objs\\a.map"}).out, kLinked);
  EXPECT_TRUE(zvtest::exists(path("objs/a.map")));
  EXPECT_EQ(link(kZundaLkr, {"a.o", "/l", "objs\\"}).out, kLinked);
}

// A relative name with a '/' directory part is searched like a plain name:
// "." first (object files only), then each LIBPATH directory; the name it is
// found under is the one messages give. Absolute names and names with a
// backslash are used as given.
TEST_F(LinkOutput, NamesWithADirectoryPartAreSearched) {
  for (const char* dir : {"lp", "lp/sub", "sub"}) ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
  Obj obj;
  obj.section("code", CODE, {0, 0});
  obj.write(path("lp/sub/d2.o"));
  writeLibrary(path("lp/sub/d.lib"), {});
  writeLibrary(path("sub/here.lib"), {});
  // Not object files: the reader's message shows which file was opened.
  zvtest::write_file(path("sub/j.o"), "junk");
  zvtest::write_file(path("lp/sub/j.o"), "junk");
  zvtest::write_file(path("lp/sub/k.o"), "junk");
  const std::string abs = path("lp/sub/d2.o");
  const auto notCoff = [](const std::string& name) {
    return failed("Coff file '" + name + "' could not read file header.");
  };

  struct Case {
    std::string lkr;  // after the regions
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"FILES sub/d2.o\nLIBPATH lp\n", {}, kLinked},
      {"", {"sub/d2.o", "/l", "none;lp/"}, kLinked},
      {"FILES ./sub/d2.o\nLIBPATH lp\n", {}, kLinked},
      {"FILES sub/d2.o sub/d.lib\nLIBPATH lp\n", {}, kLinked},
      {"FILES " + abs + "\nLIBPATH lp\n", {}, kLinked},
      {"FILES lp\\sub\\d2.o\n", {}, kLinked},
      {"FILES sub/d2.o\n", {}, failed("could not find file 'sub/d2.o'.")},
      {"FILES sub/d2.o\nLIBPATH sub\n", {}, failed("could not find file 'sub/d2.o'.")},
      {"FILES " + path("sub/d2.o") + "\nLIBPATH lp\n", {},
       failed("could not find file '" + path("sub/d2.o") + "'.")},
      {"FILES sub\\d2.o\nLIBPATH lp\n", {}, failed("could not find file 'sub\\d2.o'.")},
      // Libraries are not looked for in "." unless LIBPATH names it.
      {"FILES lp/sub/d2.o sub/here.lib\n", {}, failed("could not find file 'sub/here.lib'.")},
      {"FILES lp/sub/d2.o sub/here.lib\nLIBPATH .\n", {}, kLinked},
      // "." comes before LIBPATH; the name found there starts with "./".
      {"FILES sub/j.o\nLIBPATH lp\n", {}, notCoff("./sub/j.o")},
      {"FILES sub/k.o\nLIBPATH lp\n", {}, notCoff("lp/sub/k.o")},
      {"FILES ./sub/j.o\n", {}, notCoff("././sub/j.o")},
  };
  for (const auto& c : cases) {
    auto r = link(kZundaLkr + c.lkr, c.args);
    EXPECT_EQ(r.out, c.out) << c.lkr << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.out == kLinked ? 0 : 1) << c.lkr;
  }
}

TEST_F(LinkOutput, MalformedInputsFailWithoutAnOutput) {
  zvtest::write_file(path("junk.o"), "this is not an object file");
  auto r = link(kZundaLkr, {"junk.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind(kBanner + "Error - ", 0), 0u) << r.out;
  EXPECT_FALSE(zvtest::exists(path("a.out")));

  // A library member is checked before its indices are used.
  {
    Obj bad;
    bad.coff().cName = "bad.o";
    bad.section("code", CODE, {0, 0});
    bad.symbol("helper", 0, 1, Coff::C_EXT);
    bad.relocation("code", 0, 99, 0, RELOCT_ALL);
    writeLibrary(path("bad.lib"), {&bad});
  }
  Obj main;
  main.section("main", CODE, {0, 0});
  main.symbol("helper", 0, 0, Coff::C_EXT);
  main.write(path("main.o"));
  r = link(std::string(kZundaLkr) + "LIBPATH .\n", {"main.o", "bad.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error - Coff file 'bad.o'"), std::string::npos) << r.out;
  EXPECT_FALSE(zvtest::exists(path("a.out")));
}

// Inputs that the object-file reader accepts but that no link step can use.
TEST_F(LinkOutput, InputsTheLinkCannotUseAreRefused) {
  struct Case {
    const char* what;
    void (*build)(Obj&);
    std::string message;
  } cases[] = {
      {"a section without a name",
       [](Obj& o) {
         // A name field whose first byte is 0 holds the empty name inline.
         o.sectionOfSize("vars", UDATA, 2);
         o.coff().cScnHdr["vars"]._s_name[0] = 0;
       },
       "section without a name in file './a.o'."},
      {"auxiliary entries behind a symbol that has none",
       [](Obj& o) {
         o.section("code", CODE, {0, 0});
         // The reader takes the entry behind "var" for a symbol of its own.
         syment entry{};
         std::memcpy(entry._n_name, "entry", 5);
         entry.n_scnum = 1;
         entry.n_sclass = Coff::C_STAT;
         o.symbol("var", 0, 1, Coff::C_EXT, 0, {SymEntry(entry)});
       },
       "Coff file './a.o' symbol[0] has an invalid n_numaux."},
      {"more auxiliary entries than the table holds",
       [](Obj& o) {
         o.section("code", CODE, {0, 0});
         o.symbol("first", 0, 1, Coff::C_STAT);
         const uint32_t f = o.symbol("f", 0, 1, Coff::C_EXT, 0x40, {SymEntry(aux_fcn{})});
         syment sym = o.coff().cSymTbl[f].as<syment>();
         sym.n_numaux = 2;
         o.coff().cSymTbl[f].set(sym);
       },
       "Coff file './a.o' symbol[1] has an invalid n_numaux."},
  };
  for (const auto& c : cases) {
    Obj obj;
    c.build(obj);
    obj.write(path("a.o"));
    auto r = link(kZundaLkr, {"a.o"});
    EXPECT_EQ(r.out, failed(c.message)) << c.what;
    EXPECT_FALSE(zvtest::exists(path("a.out"))) << c.what;
  }
}

}  // namespace
