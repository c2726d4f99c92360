// The compiler's object-file module: the layout it computes, the bytes it
// writes (read back through the object-file library the linker uses, which
// is the strongest check that both agree on the format), its own reader and
// printer, and the record classifiers.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/optimize/coffutil.h"
#include "objfile/Coff.h"
#include "testsupport.h"

namespace {

using coffutil::symrec;
namespace ax = coffutil::aux;

// Builds small object files in memory, lets coff_preWrite fill in sizes and file positions, writes
// them with coff_write and checks the result through two independent readers and the printer. The
// calls depend on that order, since coff_write puts out the headers that coff_preWrite completed.
// Most file tests start from the same sample object, whose layout adds up to 334 bytes, and the
// expected positions follow from it. Malformed inputs are made by patching or cutting the bytes of
// a good file. Objects are released through coff_free, mostly by the smart pointer defined here.
struct ObjectDeleter {
  void operator()(coff_object* o) const { coff_free(o); }
};
using Object = std::unique_ptr<coff_object, ObjectDeleter>;

// The field is 8 bytes wide and padded with zeros. A name may have at most 8 characters, and one
// of exactly 8 has no terminating zero.
void set_name(uint8_t* field, const char* name) {
  std::memset(field, 0, 8);
  std::memcpy(field, name, std::strlen(name));
}

// A type value holds the base type in its low 5 bits and derivations above them, 3 bits a level:
// (2u << 5) | 4 is 0x44. numaux must equal the number of entries the caller pushes after this one.
symrec make_sym(const char* name, uint32_t value, int16_t scnum, uint32_t type, int8_t sclass, uint8_t numaux) {
  symrec s;
  set_name(s.n_name(), name);
  s.set_n_value(value);
  s.set_n_scnum(scnum);
  s.set_n_type(type);
  s.set_n_sclass(sclass);
  s.set_n_numaux(numaux);
  return s;
}

// The length in the first four bytes, low byte first, counts itself, so a table without strings
// has length 4.
std::vector<uint8_t> empty_strings() { return {4, 0, 0, 0}; }

// One code section of 4 words with 1 relocation and 2 line records, 10
// symbol-table entries and an empty string table.
Object code_object(const std::string& name) {
  Object o(coff_create());
  o->name = name;
  o->opthdr.set_vstamp(30000);
  o->opthdr.set_proc_type(0x2a5);
  o->opthdr.set_rom_width_bits(16);
  o->opthdr.set_ram_width_bits(8);
  o->filehdr.set_f_flags(COFF_F_EXTENDED);

  coff_section code;
  set_name(code.header.s_name(), ".code");
  set_scn_flags(&code.header, 1, 0, 0, 0, 0);
  code.raw = {0x01, 0x0e, 0x00, 0x6e, 0x00, 0xef, 0x00, 0xf0};
  coffutil::reloc r;
  r.set_r_vaddr(2);
  // Symbol indexes count auxiliary entries too, so 7 is counter: main 0, .bf 2 and .ef 4 each take
  // two places, and lbl is 6.
  r.set_r_symndx(7);
  r.set_r_offset(-1);
  r.set_r_type(10);
  code.relocs.push_back(r);
  for (int k = 0; k < 2; ++k) {
    coffutil::lineno l;
    l.set_l_lnno(static_cast<uint16_t>(3 + k));
    l.set_l_paddr(static_cast<uint32_t>(2 * k));
    // Names the owning function by its symbol index; 0 is main.
    l.set_l_fcnndx(0);
    code.lines.push_back(l);
  }
  o->sections.push_back(code);

  o->symbols.push_back(make_sym("main", 0, 1, (2u << 5) | 4, 2, 1));
  // An auxiliary entry left at zero; coff_preWrite later stores the line record position in this
  // one.
  o->symbols.push_back(symrec{});
  o->symbols.push_back(make_sym(".bf", 0, 1, 0, 101, 1));
  o->symbols.push_back(symrec{});
  o->symbols.push_back(make_sym(".ef", 6, 1, 0, 101, 1));
  o->symbols.push_back(symrec{});
  o->symbols.push_back(make_sym("lbl", 4, 1, 0, 6, 0));
  o->symbols.push_back(make_sym("counter", 0, 0, 12, 2, 0));
  o->symbols.push_back(make_sym("local", 2, 1, 0, 6, 0));
  o->symbols.push_back(make_sym("x", 0, 0, 0, 2, 0));
  o->strings = empty_strings();
  return o;
}

class CoffUtil : public zvtest::TempDirTest {};

TEST_F(CoffUtil, LayoutPlacesEveryAreaAfterTheHeaders) {
  Object o = code_object(path("a.o"));
  // Computes the layout without writing a file, so the headers can be checked before coff_write
  // runs.
  coff_preWrite(o.get());
  const coffutil::scnhdr& h = o->sections[0].header;
  EXPECT_EQ(o->filehdr.f_magic(), 0x1240);
  EXPECT_EQ(o->filehdr.f_opthdr(), 18);
  EXPECT_EQ(o->filehdr.f_nscns(), 1);
  EXPECT_EQ(o->filehdr.f_nsyms(), 10u);
  EXPECT_EQ(h.s_size(), 8u);
  // File header 20, optional header 18 and one section header 40 bytes give 78. Then 8 bytes of
  // raw data end at 86, one relocation of 12 at 98, and two line records of 16 at 130, where the
  // symbols begin.
  EXPECT_EQ(h.s_scnptr(), 78u);
  EXPECT_EQ(h.s_relptr(), 86u);
  EXPECT_EQ(h.s_lnnoptr(), 98u);
  EXPECT_EQ(o->filehdr.f_symptr(), 130u);
  EXPECT_NE(o->filehdr.f_timdat(), 0u);
  // The function's aux entry points at the first line record naming it.
  EXPECT_EQ(o->symbols[1].u32(ax::x_lnnoptr), 98u);

  ASSERT_EQ(coff_write(o.get()), 1);
  const std::vector<uint8_t> bytes = zvtest::read_bytes(path("a.o"));
  // The 10 symbol entries of 20 bytes run from 130 to 330.
  ASSERT_EQ(bytes.size(), 334u);  // string table at 330, 4 bytes
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 330, bytes.end()), empty_strings());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 78, bytes.begin() + 86), o->sections[0].raw);
}

TEST_F(CoffUtil, EachFunctionPointsAtTheFirstLineRecordNamingItInItsSection) {
  // Two code sections: functions f and g in the first with their lines
  // interleaved, h in the second naming symbol indexes that also appear in
  // the first; a function whose section holds no line of it keeps 0.
  Object o = code_object(path("m.o"));
  // A copy of the first section, with its own flags, code and relocation; the name and the line
  // records are replaced.
  coff_section second = o->sections[0];
  set_name(second.header.s_name(), ".code2");
  auto lines = [](std::initializer_list<uint32_t> owners) {
    std::vector<coffutil::lineno> out;
    uint32_t at = 0;
    for (uint32_t owner : owners) {
      coffutil::lineno l;
      l.set_l_lnno(static_cast<uint16_t>(10 + at));
      // The increment comes after the line number has been set, so both values of a record use the
      // same position: 10 and 0, then 11 and 2.
      l.set_l_paddr(2 * at++);
      l.set_l_fcnndx(owner);
      out.push_back(l);
    }
    return out;
  };
  // Symbol indexes: f 0, g 2, h 4, k 6 (each with one aux entry).
  o->sections[0].lines = lines({2, 0, 2, 0, 4, 4});
  // Index 4 also owns records in the first section, but h lies in section 2, so the search must be
  // confined to the function's own section. There its first record is at position 2. Index 6,
  // function k, appears in neither list.
  second.lines = lines({0, 0, 4, 2, 4});
  o->sections.push_back(second);
  o->symbols.clear();
  o->symbols.push_back(make_sym("f", 0, 1, (2u << 5) | 4, 2, 1));
  o->symbols.push_back(symrec{});
  o->symbols.push_back(make_sym("g", 0, 1, (2u << 5) | 4, 2, 1));
  o->symbols.push_back(symrec{});
  o->symbols.push_back(make_sym("h", 0, 2, (2u << 5) | 4, 2, 1));
  o->symbols.push_back(symrec{});
  o->symbols.push_back(make_sym("k", 0, 2, (2u << 5) | 4, 2, 1));
  o->symbols.push_back(symrec{});
  coff_preWrite(o.get());
  const uint32_t first = o->sections[0].header.s_lnnoptr(), other = o->sections[1].header.s_lnnoptr();
  // f has index 0 and is first named at position 1 of {2, 0, 2, 0, 4, 4}; g has index 2 and is
  // named at position 0.
  EXPECT_EQ(o->symbols[1].u32(ax::x_lnnoptr), first + coffutil::LINESZ * 1);
  EXPECT_EQ(o->symbols[3].u32(ax::x_lnnoptr), first + coffutil::LINESZ * 0);
  EXPECT_EQ(o->symbols[5].u32(ax::x_lnnoptr), other + coffutil::LINESZ * 2);
  EXPECT_EQ(o->symbols[7].u32(ax::x_lnnoptr), 0u);
}

TEST_F(CoffUtil, WrittenFileReadsBackThroughTheObjectLibrary) {
  Object o = code_object(path("b.o"));
  coff_preWrite(o.get());
  ASSERT_EQ(coff_write(o.get()), 1);

  std::unique_ptr<Coff> c = Coff::make(path("b.o"));
  ASSERT_NE(c, nullptr);
  // The object library's own consistency check must accept what the compiler's module wrote.
  EXPECT_TRUE(c->verify());
  EXPECT_EQ(c->cFileHdr.f_flags, COFF_F_EXTENDED);
  EXPECT_EQ(c->cOptHdr.vstamp, 30000u);
  EXPECT_EQ(c->cOptHdr.proc_type, 0x2a5u);
  EXPECT_EQ(c->cOptHdr.rom_width_bits, 16u);
  ASSERT_EQ(c->cScnNum.size(), 1u);
  // Section numbers start at 1, in line with the n_scnum values of the sample symbols.
  EXPECT_EQ(c->cScnNum.at(1), ".code");
  EXPECT_EQ(Coff::getScnType(c->cScnHdr.at(".code")), Coff::code);
  ASSERT_EQ(c->cRelocs.at(".code").size(), 1u);
  // This is the object library's reloc type, a different one from the coffutil::reloc used to
  // build the sample.
  const reloc& r = c->cRelocs.at(".code").front();
  EXPECT_EQ(r.r_vaddr, 2u);
  EXPECT_EQ(r.r_symndx, 7u);
  EXPECT_EQ(r.r_offset, -1);
  EXPECT_EQ(r.r_type, 10);
  ASSERT_EQ(c->cLineNums.at(".code").size(), 2u);
  EXPECT_EQ(c->cLineNums.at(".code").back().l_lnno, 4);
  ASSERT_EQ(c->cSymTbl.size(), 10u);
  EXPECT_EQ(Coff::getName(c->cSymTbl[7].as<syment>(), c->cStrTbl), "counter");
  EXPECT_EQ(c->cSymTbl[1].as<aux_fcn>().x_lnnoptr, 98u);
  // The kind of an auxiliary entry is not stored in it; it is worked out from the symbol before
  // it, so .bf and .ef give different kinds at 3 and 5.
  EXPECT_EQ(c->cAuxKinds[1], AUX_FCN);
  EXPECT_EQ(c->cAuxKinds[3], AUX_BOBF);
  EXPECT_EQ(c->cAuxKinds[5], AUX_EOBF);
}

TEST_F(CoffUtil, UninitialisedSectionsKeepTheirSizeButCarryNoBytes) {
  Object o(coff_create());
  o->name = path("u.o");
  coff_section udata;
  set_name(udata.header.s_name(), ".udata");
  set_scn_flags(&udata.header, 3, 1, 0, 0, 0);
  udata.header.set_s_paddr(0x100);
  // There is no raw data to take a size from, so the size is set by hand and coff_preWrite must
  // leave it alone. For .idata the size follows from its 2 raw bytes.
  udata.header.set_s_size(3);
  coff_section idata;
  set_name(idata.header.s_name(), ".idata");
  set_scn_flags(&idata.header, 2, 0, 0, 0, 0);
  idata.raw = {7, 9};
  coff_section actrec;
  set_name(actrec.header.s_name(), "f:g");
  set_scn_flags(&actrec.header, 5, 0, 0, 0, 0);
  actrec.header.set_s_size(5);
  o->sections = {udata, idata, actrec};
  o->strings = empty_strings();
  coff_preWrite(o.get());

  // Without symbols the header holds no symbol table position, although a string table is still
  // written.
  EXPECT_EQ(o->filehdr.f_symptr(), 0u);
  EXPECT_EQ(o->sections[0].header.s_size(), 3u);
  EXPECT_EQ(o->sections[0].header.s_scnptr(), 0u);
  EXPECT_EQ(o->sections[0].header.s_relptr(), 0u);
  // Raw data starts after 38 bytes of file headers and three section headers, at 158. The .udata
  // section before it takes no space in the file.
  EXPECT_EQ(o->sections[1].header.s_scnptr(), 38u + 3 * 40);
  EXPECT_EQ(o->sections[2].header.s_scnptr(), 0u);
  EXPECT_EQ(o->sections[2].header.s_size(), 5u);
  ASSERT_EQ(coff_write(o.get()), 1);
  // 158 bytes of headers, 2 of .idata and 4 of string table make 164.
  EXPECT_EQ(zvtest::read_bytes(path("u.o")).size(), 38u + 3 * 40 + 2 + 4);

  std::unique_ptr<Coff> c = Coff::make(path("u.o"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->verify());
  EXPECT_EQ(c->cScnHdr.at(".udata").s_paddr, 0x100u);
  EXPECT_EQ(c->cScnHdr.at(".udata").s_size, 3u);
  EXPECT_TRUE(Coff::isAbs(c->cScnHdr.at(".udata")));
  EXPECT_EQ(Coff::getScnType(c->cScnHdr.at("f:g")), Coff::actrec);
  EXPECT_EQ(c->cRawData.at(".idata").size(), 2u);

  // The module's own reader finds the string table of a file without symbols too.
  testing::internal::CaptureStdout();
  coff_object* back = coff_read(path("u.o").c_str());
  // The reader reports problems on standard output, so an empty capture means it accepted the
  // file.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->strings, empty_strings());
  EXPECT_EQ(back->sections[1].raw, (std::vector<uint8_t>{7, 9}));
  EXPECT_TRUE(back->sections[0].raw.empty());
  coff_free(back);
}

TEST_F(CoffUtil, OwnReaderReturnsWhatWasWritten) {
  Object o = code_object(path("r.o"));
  coff_preWrite(o.get());
  ASSERT_EQ(coff_write(o.get()), 1);
  testing::internal::CaptureStdout();
  Object back(coff_read(path("r.o").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(back, nullptr);
  // Whole headers can be compared byte for byte, time stamp included, because coff_preWrite stored
  // the final values in the object before the write.
  EXPECT_EQ(0, std::memcmp(back->filehdr.b, o->filehdr.b, 20));
  EXPECT_EQ(0, std::memcmp(back->opthdr.b, o->opthdr.b, 18));
  ASSERT_EQ(back->sections.size(), 1u);
  EXPECT_EQ(0, std::memcmp(back->sections[0].header.b, o->sections[0].header.b, 40));
  EXPECT_EQ(back->sections[0].raw, o->sections[0].raw);
  ASSERT_EQ(back->sections[0].relocs.size(), 1u);
  EXPECT_EQ(0, std::memcmp(back->sections[0].relocs[0].b, o->sections[0].relocs[0].b, 12));
  ASSERT_EQ(back->symbols.size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(0, std::memcmp(back->symbols[i].b, o->symbols[i].b, 20)) << i;
  EXPECT_EQ(back->strings, o->strings);
}

TEST_F(CoffUtil, ReaderRefusesMalformedFilesWithItsMessages) {
  Object o = code_object(path("good.o"));
  coff_preWrite(o.get());
  ASSERT_EQ(coff_write(o.get()), 1);
  const std::vector<uint8_t> good = zvtest::read_bytes(path("good.o"));
  // A file without symbols: one header of an uninitialised section, then the string table.
  Object u(coff_create());
  u->name = path("u.o");
  u->sections.resize(1);
  set_scn_flags(&u->sections[0].header, 3, 0, 0, 0, 0);
  u->strings = empty_strings();
  coff_preWrite(u.get());
  ASSERT_EQ(coff_write(u.get()), 1);
  std::vector<uint8_t> three_headers = zvtest::read_bytes(path("u.o"));
  // 38 bytes of file headers, one section header of 40 and the 4-byte string table.
  ASSERT_EQ(three_headers.size(), 82u);
  // Byte 2 is the low byte of the section count. The file now claims three headers, but the second
  // would run from 78 to 118 and the file ends at 82.
  three_headers[2] = 3;

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Overwrites bytes in a copy of the good file, so the cases stay independent. The position plus
  // the patch must lie within the 334 bytes.
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> v = good;
    for (size_t i = 0; i < with.size(); ++i) v[at + i] = with[i];
    return v;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
  // Positions refer to the sample layout: the section header starts at 38, with the raw data,
  // relocation and line number positions at 20, 24 and 28 inside it. A cut at 30 leaves 10 of the
  // 18 optional header bytes, and a cut at 330 removes the string table whole. An oversized symbol
  // count, at byte 12, shows up as a string table error, because that table is located behind the
  // symbols.
  const Case cases[] = {
      {"empty", {}, "could not read COFF file header."},
      {"bad magic", patched(0, {0x34, 0x12}), "does not appear to be a valid COFF file."},
      {"short optional header", cut(30), "could not read COFF optional file header."},
      {"no string table", cut(330), "could not read COFF string table length."},
      {"string table longer than the file", patched(330, {0xff, 0xff, 0, 0}), "could not read COFF string table."},
      {"symbol table beyond the file", patched(12, {0xff, 0xff, 0xff, 0x0f}), "could not read COFF string table length."},
      {"section header cut", three_headers, "could not read section header."},
      {"raw data beyond the file", patched(38 + 20, {0xf0, 0xff, 0xff, 0x7f}), "could not read raw data."},
      {"line numbers beyond the file", patched(38 + 28, {0xf0, 0xff, 0xff, 0x7f}), "could not read line numbers."},
      {"relocations beyond the file", patched(38 + 24, {0xf0, 0xff, 0xff, 0x7f}), "could not read relocation info."},
  };
  for (const Case& c : cases) {
    // The same file is overwritten in each round, so the expected message differs only in its last
    // part.
    zvtest::write_bytes(path("bad.o"), c.bytes);
    testing::internal::CaptureStdout();
    coff_object* back = coff_read(path("bad.o").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(back, nullptr) << c.what;
    EXPECT_EQ(out, "File '" + path("bad.o") + "', " + c.message + "\n") << c.what;
    // The pointer is expected to be null here, so coff_free has to accept null.
    coff_free(back);
  }

  testing::internal::CaptureStdout();
  EXPECT_EQ(coff_read(path("missing.o").c_str()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open file '" + path("missing.o") + "'.\n");
}

TEST_F(CoffUtil, ReaderOddities) {
  // Without the optional header the section headers follow the file header
  // directly; the reader says so and goes on.
  Object o = code_object(path("n.o"));
  coff_preWrite(o.get());
  ASSERT_EQ(coff_write(o.get()), 1);
  std::vector<uint8_t> bytes = zvtest::read_bytes(path("n.o"));
  coffutil::put32(&bytes[38 + 16], 0);  // s_size 0; its relocations and lines stay in the file
  // Removes the 18 bytes of the optional header. The size was patched before this, while the
  // section header still began at 38.
  bytes.erase(bytes.begin() + 20, bytes.begin() + 38);
  // The low byte of the optional header's length. It was 18, so the high byte is already 0.
  bytes[16] = 0;
  // File positions moved down by 18 bytes.
  coffutil::put32(&bytes[8], coffutil::get32(&bytes[8]) - 18);
  zvtest::write_bytes(path("n.o"), bytes);
  testing::internal::CaptureStdout();
  Object back(coff_read(path("n.o").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File '" + path("n.o") + "', missing COFF optional file header.\n");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->sections.size(), 1u);
  // The second character of .code: it shows that the section header was read from byte 20 and not
  // from 38.
  EXPECT_EQ(back->sections[0].header.b[1], 'c');
  // A section of size 0 is read without its relocations and line numbers.
  EXPECT_TRUE(back->sections[0].relocs.empty());
  EXPECT_TRUE(back->sections[0].lines.empty());
  EXPECT_EQ(back->symbols.size(), 10u);
}

TEST_F(CoffUtil, WriteIntoAMissingDirectoryFailsQuietlyAndLeavesNothing) {
  Object o = code_object(path("nodir/c.o"));
  coff_preWrite(o.get());
  testing::internal::CaptureStdout();
  // A failed write is signalled by the return value 0 alone. coff_preWrite succeeds before it,
  // since it does not need the directory.
  EXPECT_EQ(coff_write(o.get()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(zvtest::exists(path("nodir/c.o")));
  // A null object is refused with the same 0.
  EXPECT_EQ(coff_write(nullptr), 0);
}

TEST(CoffUtilHelpers, HexPrint) {
  // The second argument is a width in bytes, two digits each. Higher bytes are dropped: 0x1FF at
  // width 1 gives 0xff, and 0x12345 at width 2 gives 0x2345.
  EXPECT_STREQ(hexPrint(0x1FFul, 1), "0xff");
  EXPECT_STREQ(hexPrint(5ul, 3), "0x000005");
  EXPECT_STREQ(hexPrint(0xdeadbeeful, 4), "0xdeadbeef");
  EXPECT_STREQ(hexPrint(0x12345ul, 2), "0x2345");
  // Widths outside 1 to 4 yield a marker text instead of a number.
  EXPECT_STREQ(hexPrint(5ul, 0), "<NaN>");
  EXPECT_STREQ(hexPrint(5ul, 5), "<NaN>");
}

TEST(CoffUtilHelpers, SectionFlagsAndKinds) {
  struct Case {
    int kind, absolute, shared, overlay, access;
    uint32_t flags;
    int read_back;
  };
  // Columns are the kind, the four attributes, the expected flags and the kind read back.
  // Attributes occupy 0x1000 to 0x8000, so all four on kind 3 give 0xf080. Kinds 3 and 6 share
  // 0x80, so 6 reads back as 3, and kind 7 sets no kind bit and reads back as 0.
  const Case cases[] = {
      {1, 0, 0, 0, 0, 0x20, 1},        {2, 0, 0, 0, 0, 0x40, 2},         {3, 0, 0, 0, 0, 0x80, 3},
      {4, 0, 0, 0, 0, 0x100, 4},       {5, 0, 0, 0, 0, 0x10000, 5},      {6, 0, 0, 0, 0, 0x80, 3},
      {3, 1, 1, 1, 1, 0xf080, 3},      {1, 1, 0, 0, 0, 0x1020, 1},       {7, 0, 0, 0, 1, 0x8000, 0},
  };
  for (const Case& c : cases) {
    coffutil::scnhdr h;
    // Starts with all bits set, to show that set_scn_flags replaces the old flags and does not add
    // to them.
    h.set_s_flags(0xffffffff);
    set_scn_flags(&h, c.kind, c.absolute, c.shared, c.overlay, c.access);
    EXPECT_EQ(h.s_flags(), c.flags) << c.kind;
    EXPECT_EQ(getScnType(&h), c.read_back) << c.kind;
    EXPECT_EQ(isScnAbs(&h), c.absolute);
    EXPECT_EQ(isScnShared(&h), c.shared);
    EXPECT_EQ(isScnOverlay(&h), c.overlay);
    EXPECT_EQ(isScnActRec(&h), c.kind == 5 ? 1 : 0);
  }
  coffutil::scnhdr both;
  // With the bits of kinds 1 and 2 both set, 0x20 and 0x40, kind 1 wins.
  both.set_s_flags(0x60);
  EXPECT_EQ(getScnType(&both), 1);
}

TEST(CoffUtilHelpers, AuxKindOfARecord) {
  struct Case {
    const char* name;
    uint32_t type;
    int8_t sclass;
    uint8_t numaux;
    int kind;
  };
  // The kind follows from the storage class, the type and, for classes 100 and 101, the name. The
  // same type 8 gives a tag entry with class 10 but a variable entry with class 2. Without an
  // auxiliary entry the answer is COFF_AUX_NONE, as the second row shows.
  const Case cases[] = {
      {"f", 0, 103, 1, COFF_AUX_FILE},
      {"f", 0, 103, 0, COFF_AUX_NONE},
      {".eos", 0, 102, 1, COFF_AUX_EOS},
      {"bits", 12, 18, 1, COFF_AUX_FIELD},
      {"arr", (3u << 5) | 2, 2, 1, COFF_AUX_ARR},
      {"parr", (1u << 5) | (3u << 8) | 2, 2, 1, COFF_AUX_ARR},  // array in the second level
      {"fn", (2u << 5) | 4, 2, 1, COFF_AUX_FCN},
      {".bf", 0, 101, 1, COFF_AUX_BOBF},
      {".ef", 0, 101, 1, COFF_AUX_EOBF},
      {".bb", 0, 100, 1, COFF_AUX_BOBF},
      {".eb", 0, 100, 1, COFF_AUX_EOBF},
      {".bbx", 0, 100, 1, COFF_AUX_NONE},  // names compare with their terminating zero
      {"tag", 8, 10, 1, COFF_AUX_TAG},
      {"utag", 9, 12, 1, COFF_AUX_TAG},
      {"svar", 8, 2, 1, COFF_AUX_VAR},
      {"scn", 0, 109, 1, COFF_AUX_SCN},
      {"plain", 4, 2, 1, COFF_AUX_NONE},
  };
  for (const Case& c : cases) {
    symrec s = make_sym(c.name, 0, 1, c.type, c.sclass, c.numaux);
    EXPECT_EQ(coff_has_aux(&s), c.kind) << c.name;
  }
  symrec reloc_sym = make_sym("x", 0, 1, 0, 6, 0);
  EXPECT_EQ(coff_isRelocatable(&reloc_sym), 1);
  // A symbol without a real section, here number -1, is not relocatable; the section is then
  // restored so that the next check fails on the storage class alone.
  reloc_sym.set_n_scnum(-1);
  EXPECT_EQ(coff_isRelocatable(&reloc_sym), 0);
  reloc_sym.set_n_scnum(1);
  reloc_sym.set_n_sclass(8);
  EXPECT_EQ(coff_isRelocatable(&reloc_sym), 0);

  coffutil::filehdr fh;
  // Apart from the executable flag, these flags record that something is absent, so an empty
  // header answers yes to relocations, line numbers and local symbols. The value 0x87 sets all
  // four and reverses every answer.
  EXPECT_EQ(coff_hasRelocation(&fh), 1);
  EXPECT_EQ(coff_isExecutable(&fh), 0);
  EXPECT_EQ(coff_hasLineNumbers(&fh), 1);
  EXPECT_EQ(coff_hasLocalSymbols(&fh), 1);
  fh.set_f_flags(0x87);
  EXPECT_EQ(coff_hasRelocation(&fh), 0);
  EXPECT_EQ(coff_isExecutable(&fh), 1);
  EXPECT_EQ(coff_hasLineNumbers(&fh), 0);
  EXPECT_EQ(coff_hasLocalSymbols(&fh), 0);
}

TEST(CoffUtilPrint, RawDataBreaksEveryFourAndThirtyTwoBytes) {
  // One byte more than a full line of 32, so the last byte, 0x20, starts a second line. A space
  // follows each complete group of four, which leaves one before the line break.
  std::vector<uint8_t> bytes(33);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  testing::internal::CaptureStdout();
  coff_print_rawdata(bytes.data(), bytes.size());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f \n20\n");
}

TEST_F(CoffUtil, PrintShowsEveryRecord) {
  // A bare name without the test directory, since this object is printed and not written.
  Object o = code_object("p.o");
  // These two entries take indexes 10 and 11, so the count rises to 12 while the symbol table
  // still begins at 130, printed as 0x00000082.
  o->symbols.push_back(make_sym("bits", 9, -1, 12, 18, 1));
  symrec field;
  field.set_u16(ax::x_size, 3);
  o->symbols.push_back(field);
  coff_preWrite(o.get());
  testing::internal::CaptureStdout();
  coff_print(o.get());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("CoffFile: 'p.o'\nFile Header:\nf_magic=4672\nf_nscns=1\n", 0), 0u) << out;
  EXPECT_NE(out.find("f_symptr=0x00000082\nf_nsyms=12\nf_opthdr=18\nf_flags=0x4000\n\nOptional Header:\nmagic=0\n"
                     "vstamp=30000\nproc_type=0x000002a5\nrom_width_bits=16\nram_width_bits=8\n\n"
                     "Section Header:\n_s_name=.code\n"),
            std::string::npos)
      << out;
  // Raw bytes are shown in file order in groups of four, not as numbers.
  EXPECT_NE(out.find("Line Number: l_srcndx=0, l_lnno=4, l_paddr=0x00000002, l_flags=0x0000, l_fcnndx=0\n\n"
                     "Relocation: r_vaddr=0x00000002, r_symndx=7, r_offset=-1,  r_type=10\n\n"
                     "Raw Data:\n010e006e 00ef00f0\n\nSymbol Table:\n"),
            std::string::npos)
      << out;
  // The position 0x62 is 98, the first line record, as computed by coff_preWrite.
  EXPECT_NE(out.find("Index[0]=Symbol: _n_name=main, n_value=0x00000000, n_scnum=1, n_type=0x0044, n_sclass=2, "
                     "n_numaux=1\nIndex[1]=Aux Fcn:  x_tagndx=0, x_size=0 (unused?), x_lnnoptr=0x00000062, "
                     "x_endndx=0\nx_actscnum=0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Index[3]=Aux Bobf: x_srcndx=0, x_lnno=0, x_endndx=0\n"), std::string::npos) << out;
  // A bit-field aux entry shows its index and nothing more.
  EXPECT_NE(out.find("n_sclass=18, n_numaux=1\nIndex[11]=\n\nString Table:\n\n"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  // Printing a null object gives no output.
  coff_print(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CoffUtilPrint, StringTableAndLongNames) {
  coff_object o;
  o.symbols.push_back(symrec{});
  // The name is given as a position in the string table instead of in the 8-byte field, and the
  // printer then labels it _n_offset.
  o.symbols[0].set_n_offset(4);
  // The length 18 covers its own 4 bytes. The first string starts at 4 and its zero is at 12, so
  // the next starts at 13; the extra zero at 17 is an empty string, which is listed too.
  o.strings = {18, 0, 0, 0, 'l', 'o', 'n', 'g', 'n', 'a', 'm', 'e', 0, 'a', '.', 'c', 0, 0};
  testing::internal::CaptureStdout();
  coff_print(&o);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("CoffFile: <unnamed>\n"), std::string::npos);
  EXPECT_NE(out.find("Index[0]=Symbol: _n_offset=4, "), std::string::npos) << out;
  EXPECT_NE(out.find("String Table:\nOffset[4]= longname\nOffset[13]= a.c\nOffset[17]= \n\n"), std::string::npos)
      << out;
}

}  // namespace
