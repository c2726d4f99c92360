// Reading object files: every malformed image gives the reader's own error
// and no object; valid oddities read as the format says; verify() finds
// every bad index.

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <set>

#include "coff_builder.h"
#include "objfile/Coff.h"
#include "platform/run_files.h"
#include "objfile/UtError.h"
#include "testsupport.h"

using objtest::Bytes;
using objtest::CaptureStdout;
using objtest::get16;
using objtest::get32;
using objtest::image_of;
using objtest::put32;

namespace {

// Fixture for the read tests. A test builds an image in memory, may damage it at known offsets and
// hands it to read(), which goes through a real file because Coff::make() takes a path. Expected
// output is compared as whole lines, so an extra message fails as surely as a wrong one.
class CoffRead : public zvtest::TempDirTest {
 protected:
  // Reads `bytes` as an object file; `out` gets what was printed.
  std::unique_ptr<Coff> read(const std::vector<uint8_t>& bytes, std::string& out) {
    // The file is written before the capture starts, so `out` holds only what is printed from then
    // on. Another call replaces in.o, which lets one test read many images in turn.
    zvtest::write_bytes(path("in.o"), bytes);
    CaptureStdout capture;
    std::unique_ptr<Coff> coff = Coff::make(path("in.o"));
    out = capture.text();
    return coff;
  }
  // `tail` carries its own full stop; only the newline is added here. The path is part of the
  // message, so the text has to be built at run time.
  std::string error(const std::string& tail) { return "Error - Coff file '" + path("in.o") + "' " + tail + "\n"; }

  // Builds the object anew for each call, so callers may damage the returned bytes freely.
  // preWrite() comes before image_of(), as it does for the other objects built by hand in these
  // tests.
  std::vector<uint8_t> rich_image() {
    Coff c = objtest::rich_object("rich.o");
    c.preWrite();
    return image_of(c);
  }
};

// Stores x low byte first, as the file does: 0x1234 becomes 0x34 at `at` and 0x12 at `at` + 1. It
// overwrites and does not grow the vector, so both positions must already exist.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// Section header k (1-based) of a current image.
size_t scn(int k) { return 38 + 40 * static_cast<size_t>(k - 1); }

// Each case changes one property of a good image and names the message of the read step that must
// stop. The expected tails therefore also pin down the order of the steps: a bad symbol count, for
// instance, shows up as a failure to read the string table length, because that length lies behind
// the symbol table.
TEST_F(CoffRead, MalformedImagesGiveTheirErrors) {
  using Mutate = std::function<void(std::vector<uint8_t>&)>;
  // One kind of damage: `what` labels a failing case, `mutate` edits the image in place and may
  // resize it, and `tail` is the part of the message after the file name.
  struct Case {
    const char* what;
    Mutate mutate;
    const char* tail;
  };
  const Case cases[] = {
      {"empty file", [](auto& v) { v.clear(); }, "could not read file header."},
      {"short file header", [](auto& v) { v.resize(19); }, "could not read file header."},
      {"wrong magic", [](auto& v) { put16(v, 0, 0x1241); }, "does not appear to be a valid COFF file."},
      {"short optional header", [](auto& v) { v.resize(30); }, "could not read optional file header."},
      {"symbol count past the end", [](auto& v) { put32(v, 12, 0x7FFFFFFF); }, "could not read string table length."},
      {"symbol table past the end", [](auto& v) { put32(v, 8, 0xFFFFFF00u); }, "could not read string table length."},
      {"string table length past the end",
       [](auto& v) { put32(v, get32(v, 8) + 20 * get32(v, 12), 0xFFFFFFF0u); }, "could not read string table."},
      {"truncated string table", [](auto& v) { v.erase(v.end() - 3, v.end()); }, "could not read string table."},
      {"section count past the end",
       [](auto& v) {
         // 65535 headers of 40 bytes would take 2,621,400 bytes, more than the image holds.
         // Clearing f_symptr and f_nsyms as well takes the symbol table out of the picture, so the
         // section headers are what the reader fails on.
         put16(v, 2, 0xFFFF);
         put32(v, 8, 0);
         put32(v, 12, 0);
       },
       "could not read section header."},
      {"section headers running into the data", [](auto& v) { put16(v, 2, 2000); }, "could not read raw data."},
      {"raw data past the end", [](auto& v) { put32(v, scn(1) + 20, 0xFFFFFF00u); }, "could not read raw data."},
      {"section size past the end", [](auto& v) { put32(v, scn(1) + 16, 0x10000000); }, "could not read raw data."},
      {"huge uninitialised section", [](auto& v) { put32(v, scn(3) + 16, 0x7FFFFFFF); }, "could not read raw data."},
      {"relocation count past the end", [](auto& v) { put16(v, scn(1) + 32, 0xFFFF); }, "could not read relocation info."},
      {"relocations past the end", [](auto& v) { put32(v, scn(1) + 24, 0xFFFFFFF0u); }, "could not read relocation info."},
      {"line count past the end", [](auto& v) { put16(v, scn(1) + 34, 0xFFFF); }, "could not read line numbers."},
      {"line numbers past the end", [](auto& v) { put32(v, scn(1) + 28, 0x7FFFFFF0u); }, "could not read line numbers."},
      {"sections sharing one large area",
       [](auto& v) {
         // Both sections claim n relocations of 12 bytes starting at offset 0. Each claim fits the
         // file alone, but the two together do not: for 6000 bytes n is 498, which is 5976 bytes
         // once and 11952 twice. A check of each section by itself would let this through.
         uint16_t n = static_cast<uint16_t>(v.size() / 12 - 2);
         for (int k : {1, 2}) {
           put32(v, scn(k) + 24, 0);
           put16(v, scn(k) + 32, n);
         }
       },
       "could not read relocation info."},
  };
  for (const Case& c : cases) {
    // A fresh image for each case, so that damage does not add up from one case to the next.
    std::vector<uint8_t> bytes = rich_image();
    c.mutate(bytes);
    std::string out;
    // The error count belongs to the process and keeps growing over the tests, so only the
    // difference across one read means anything.
    int errors = Error::errors();
    EXPECT_FALSE(read(bytes, out)) << c.what;
    EXPECT_EQ(out, error(c.tail)) << c.what;
    // Exactly one more: the reader stops at the first failure and does not report follow-up
    // errors.
    EXPECT_EQ(Error::errors(), errors + 1) << c.what;
  }
}

// 0x1234 in the magic field gets a message of its own, unlike the unknown value 0x1241 in the
// table above, which is just not a COFF file. The rest of the image is left in its current form,
// so the magic alone decides.
TEST_F(CoffRead, OldRevisionIsOutOfDate) {
  std::vector<uint8_t> bytes = rich_image();
  put16(bytes, 0, 0x1234);
  std::string out;
  EXPECT_FALSE(read(bytes, out));
  EXPECT_EQ(out, "Error - Coff file format for '" + path("in.o") + "' is out of date.\n");
}

// The message ends with the system's own text for the failed open, so the expected line depends on
// the platform wording it that way.
TEST_F(CoffRead, MissingFileIsReported) {
  CaptureStdout capture;
  EXPECT_FALSE(Coff::make(path("absent.o")));
  EXPECT_EQ(capture.text(), "Error - Could not open Coff file '" + path("absent.o") + "' for reading: No such file or directory.\n");
}

// The string table ends the image, so a cut at any length from 0 to size - 1 loses something the
// reader needs. Which message appears depends on where the cut falls.
TEST_F(CoffRead, EveryTruncationIsRefused) {
  std::vector<uint8_t> whole = rich_image();
  for (size_t len = 0; len < whole.size(); ++len) {
    std::string out;
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(len));
    EXPECT_FALSE(read(part, out)) << len;
    // rfind() with position 0 can match only at the start, which makes this a prefix test. The
    // prefix stops before the file name because the out of date message continues differently.
    EXPECT_EQ(out.rfind("Error - Coff file ", 0), 0u) << len;
  }
  // The uncut image must read silently, otherwise the refusals above would prove nothing about the
  // cuts.
  std::string out;
  EXPECT_TRUE(read(whole, out));
  EXPECT_EQ(out, "");
}

// What an accepted image holds must be what its (damaged) headers say: the
// header fields as they stand; the symbol entries as the file holds them,
// all of them unless the walk ended at a symbol whose auxiliary entries run
// past the table; every section's raw data taken from where its header
// points (zeros without a pointer), and as many relocations and line
// numbers as it counts, none for a section of size 0.
void expect_model_of(const std::vector<uint8_t>& v, const Coff& c, const std::string& where) {
  // Adds `where` to each failure below, since this check runs for hundreds of damaged images.
  SCOPED_TRACE(where);
  EXPECT_EQ(c.cFileHdr.f_timdat, get32(v, 4));
  EXPECT_EQ(c.cFileHdr.f_flags, get16(v, 18));
  // The optional header starts at byte 20, right after the file header: two bytes of magic, then
  // four fields of four bytes, ending at 38 where the section headers begin.
  EXPECT_EQ(c.cOptHdr.magic, get16(v, 20));
  EXPECT_EQ(c.cOptHdr.vstamp, get32(v, 22));
  EXPECT_EQ(c.cOptHdr.proc_type, get32(v, 26));
  EXPECT_EQ(c.cOptHdr.rom_width_bits, get32(v, 30));
  EXPECT_EQ(c.cOptHdr.ram_width_bits, get32(v, 34));

  const uint32_t symptr = get32(v, 8), nsyms = get32(v, 12);
  // Fatal, because the loop below uses the size of cSymTbl to index into the image. cAuxKinds runs
  // parallel to cSymTbl, one kind for each entry.
  ASSERT_LE(c.cSymTbl.size(), nsyms);
  ASSERT_EQ(c.cAuxKinds.size(), c.cSymTbl.size());
  for (size_t i = 0; i < c.cSymTbl.size(); ++i)
    EXPECT_TRUE(std::equal(c.cSymTbl[i].bytes.begin(), c.cSymTbl[i].bytes.end(), v.begin() + symptr + 20 * i))
        << "symbol entry " << i;
  // Fewer entries than f_nsyms are allowed only if the last one kept asks for more auxiliary
  // entries than remain. With 10 entries and a symbol at 8 that has 3, it needs 9 to 11; the walk
  // stops with 9 kept, so last is 8 and 8 + 3 >= 10.
  if (c.cSymTbl.size() < nsyms) {
    ASSERT_FALSE(c.cSymTbl.empty());
    const size_t last = c.cSymTbl.size() - 1;
    // The count of auxiliary entries is the last byte of a 20-byte symbol entry. It is taken from
    // the image, not from the model being checked.
    const uint8_t numaux = v[symptr + 20 * last + 19];
    // Kind 0 marks a symbol, but also an auxiliary entry that has no known kind, so this is a
    // necessary sign and not a full proof.
    EXPECT_EQ(c.cAuxKinds[last], 0) << "the walk ends at a symbol entry";
    EXPECT_GE(last + numaux, nsyms) << "entries dropped although the auxiliary entries fit";
  }

  const uint16_t nscns = get16(v, 2);
  ASSERT_EQ(c.cScnNum.size(), nscns);
  for (int k = 1; k <= nscns; ++k) {
    const size_t at = scn(k);
    // Section numbers start at 1. The number leads to the name, and the name is the key to the
    // header, relocations, line numbers and raw data, so this only works while section names are
    // distinct.
    ASSERT_EQ(c.cScnNum.count(k), 1u) << "section " << k;
    const std::string& name = c.cScnNum.at(k);
    const scnhdr& h = c.cScnHdr.at(name);
    EXPECT_EQ(h.s_paddr, get32(v, at + 8)) << name;
    EXPECT_EQ(h.s_vaddr, get32(v, at + 12)) << name;
    EXPECT_EQ(h.s_size, get32(v, at + 16)) << name;
    EXPECT_EQ(h.s_flags, get32(v, at + 36)) << name;
    const uint32_t size = h.s_size;
    auto relocs = c.cRelocs.find(name);
    // A section without relocations may have no map entry at all, which counts as 0. A size of 0
    // also means 0 here, whatever count the header gives.
    EXPECT_EQ(relocs == c.cRelocs.end() ? 0u : relocs->second.size(), size == 0 ? 0u : get16(v, at + 32)) << name;
    auto lines = c.cLineNums.find(name);
    EXPECT_EQ(lines == c.cLineNums.end() ? 0u : lines->second.size(), size == 0 ? 0u : get16(v, at + 34)) << name;
    auto data = c.cRawData.find(name);
    const uint32_t held = data == c.cRawData.end() ? 0 : data->second.size();
    // For an empty section nothing is asked of the raw data; its pointer may hold any value.
    if (size == 0) continue;
    ASSERT_EQ(held, size) << name;
    const uint32_t ptr = get32(v, at + 20);
    // Without a file pointer there is nothing to compare with, so the section must hold its full
    // size in zeros.
    if (ptr == 0) {
      EXPECT_EQ(std::count(data->second.bytes(), data->second.bytes() + size, 0), static_cast<long>(size)) << name;
    } else {
      // The sum is formed in 64 bits because it could wrap in 32: 0xFFFFFFF0 + 0x20 would give
      // 0x10 and pass. It is fatal so that the comparison below stays inside the image.
      ASSERT_LE(uint64_t{ptr} + size, v.size()) << name;
      EXPECT_TRUE(std::equal(v.begin() + ptr, v.begin() + ptr + size, data->second.bytes())) << name;
    }
  }
}

TEST_F(CoffRead, DamagedHeaderFieldsAreRefusedOrReadAsTheyStand) {
  // Every byte of the headers and tables set to values that stretch counts,
  // except those that decide where section names are found (name fields,
  // f_symptr, f_nsyms, f_opthdr): a section name the string table lacks is a
  // fatal report of its own, tested above. Each damaged image is either
  // refused with one of the reader's messages, or read as its headers say
  // and written out as a file that reads back silently to the same bytes.
  std::vector<uint8_t> whole = rich_image();
  // The end of the symbol table, where the string table begins. The sweep stops there and leaves
  // the strings as they are.
  size_t end = get32(whole, 8) + 20 * get32(whole, 12);
  const std::string head = "Error - Coff file '" + path("in.o") + "' ";
  // The messages on file header and optional header reads are left out: the image keeps its
  // length, so those two reads cannot run short.
  const std::set<std::string> refusals = {
      head + "does not appear to be a valid COFF file.\n", head + "could not read section header.\n",
      head + "could not read raw data.\n",                 head + "could not read relocation info.\n",
      head + "could not read line numbers.\n",             head + "could not read symbol table.\n",
      head + "could not read string table length.\n",      head + "could not read string table.\n",
      "Error - Coff file format for '" + path("in.o") + "' is out of date.\n"};
  int refused = 0, accepted = 0;
  for (size_t at = 0; at < end; ++at) {
    // The five section headers fill bytes 38 to 237, and the first 8 of each 40 are the name
    // field. Byte 78 gives (78 - 38) % 40 = 0 and is skipped; byte 86 gives 8 and is tested.
    if (at >= 38 && at < 38 + 5 * 40 && (at - 38) % 40 < 8) continue;
    // Bytes 8 to 15 are f_symptr and f_nsyms, 16 and 17 are f_opthdr.
    if ((at >= 8 && at < 16) || at == 16 || at == 17) continue;
    // All bits, the top bit alone and none. In the high byte of a 32-bit count, 0x80 already means
    // at least 2^31. Where a byte has the value already, the image is undamaged and has to be
    // accepted.
    for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x00}}) {
      const std::string where = "byte " + std::to_string(at) + " set to " + std::to_string(value);
      std::vector<uint8_t> bytes = whole;
      bytes[at] = value;
      std::string out;
      const int errors = Error::errors();
      std::unique_ptr<Coff> coff = read(bytes, out);
      if (!coff) {
        ++refused;
        EXPECT_EQ(refusals.count(out), 1u) << where << ": " << out;
        EXPECT_EQ(Error::errors(), errors + 1) << where;
        continue;
      }
      ++accepted;
      EXPECT_EQ(out, "") << where;
      expect_model_of(bytes, *coff, where);
      std::vector<uint8_t> written;
      {
        // verify() may well complain about damaged indexes, and neither its result nor its text
        // matters here: the object must still be written out in full.
        CaptureStdout quiet;
        coff->verify();
        written = image_of(*coff);
        EXPECT_EQ(coff->size(), written.size()) << where;
      }
      if (written == bytes) continue;  // read again, it would give the same model
      std::string again;
      // This overwrites in.o. From here on the comparison is with `written`, not with `bytes`,
      // because the first reading may have dropped things such as the relocations of an empty
      // section; a second pass must change nothing more.
      std::unique_ptr<Coff> reread = read(written, again);
      ASSERT_TRUE(reread) << where << ": " << again;
      EXPECT_EQ(again, "") << where;
      EXPECT_EQ(image_of(*reread), written) << where;
    }
  }
  // Both outcomes occur: damaged counts are refused, damaged values read.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

TEST_F(CoffRead, UnknownSectionNameOffsetIsFatal) {
  std::vector<uint8_t> bytes = rich_image();
  put32(bytes, scn(2) + 4, 999);  // the long section name's offset
  zvtest::write_bytes(path("in.o"), bytes);
  // The report ends the process, so the read happens in a child and read() cannot be used. The
  // child sends its standard output to this file for the parent to look at; status 9 would mean
  // that the redirection itself failed.
  const std::string out = path("stdout.txt");
  EXPECT_EXIT(
      {
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(9);
        Coff::make(path("in.o"));
      },
      ::testing::ExitedWithCode(1), "");
  // The child counts its error in its own copy of the counter. This process still has the old
  // count, hence the + 1.
  EXPECT_EQ(zvtest::read_file(out), "Error - Unable to find section name in string table.\nErrors    : " +
                                        std::to_string(Error::errors() + 1) + "\n\n");
}

TEST_F(CoffRead, OlderFilesAreConverted) {
  // No optional header: 6-byte line entries, 10-byte relocations and the
  // .file names inline in their auxiliary entries.
  std::vector<uint8_t> bytes = Bytes()
                                   .u16(0x1240).u16(1).u32(0).u32(92).u32(4).u16(0).u16(0)
                                   .text(".code", 8).u32(0).u32(0).u32(4).u32(60).u32(64).u32(74).u16(1).u16(3).u32(0x20)
                                   .u32(0x04030201)
                                   .u32(2).u32(2).u16(7)
                                   .u32(5).u16(0).u32(0x10).u16(3).u32(0x12).u16(4)
                                   .text(".file", 8).u32(0).u16(0xFFFE).u32(0).u8(103).u8(1)
                                   .text("main.c", 20)
                                   .text(".file", 8).u32(0).u16(0xFFFE).u32(0).u8(103).u8(1)
                                   .text("a_name_of_twenty_chr", 20)
                                   .u32(13).text("existing", 9)
                                   .v;
  // The offsets in the headers rely on this layout: file header 0, section header 20, raw data 60,
  // one relocation 64, three line entries 74, four symbol entries 92, string table 172. Its 13
  // bytes bring the end to 185.
  ASSERT_EQ(bytes.size(), 185u);
  std::string out;
  int errors = Error::errors();
  std::unique_ptr<Coff> coff = read(bytes, out);
  ASSERT_TRUE(coff);
  // The absent optional header is reported and counted as an error, yet the object is still
  // returned.
  EXPECT_EQ(out, error("missing optional file header."));
  EXPECT_EQ(Error::errors(), errors + 1);

  ASSERT_EQ(coff->cRelocs[".code"].size(), 1u);
  const reloc& r = coff->cRelocs[".code"].front();
  EXPECT_EQ(r.r_vaddr, 2u);
  EXPECT_EQ(r.r_symndx, 2u);
  // A 10-byte relocation has no room for r_offset, so it is filled with 0.
  EXPECT_EQ(r.r_offset, 0);
  EXPECT_EQ(r.r_type, RELOCT_LOW);

  // Three entries become two: the one with line number 0 carries function index 5 in place of an
  // address, and the entries after it take that index over.
  ASSERT_EQ(coff->cLineNums[".code"].size(), 2u);
  for (const coff_lineno& line : coff->cLineNums[".code"]) {
    EXPECT_EQ(line.l_flags, LINENO_HASFCN);
    EXPECT_EQ(line.l_fcnndx, 5u);
    EXPECT_EQ(line.l_srcndx, 0u);
  }
  EXPECT_EQ(coff->cLineNums[".code"].back().l_paddr, 0x12u);

  // Offsets include the 4 length bytes. "existing" and its NUL take 4 to 12, so the first
  // converted name goes to 13, and "main.c" with its NUL takes 7 bytes, which puts the next at 20.
  StringTable expected{{4, "existing"}, {13, "main.c"}, {20, "a_name_of_twenty_chr"}};
  EXPECT_EQ(coff->cStrTbl, expected);
  ASSERT_EQ(coff->cAuxKinds, (std::vector<int>{0, AUX_FILE, 0, AUX_FILE}));
  EXPECT_EQ(coff->cSymTbl[1].as<aux_file>().x_offset, 13u);
  EXPECT_EQ(coff->cSymTbl[3].as<aux_file>().x_offset, 20u);
  // The 20-character name filled the whole auxiliary entry without a NUL. Once only its offset is
  // stored, the other fields must be cleared or they would keep letters of the name.
  EXPECT_EQ(coff->cSymTbl[3].as<aux_file>().x_incline, 0u);
  EXPECT_EQ(coff->cSymTbl[3].as<aux_file>().x_flags, 0u);
  EXPECT_EQ(Coff::getName(coff->cSymTbl[3].as<aux_file>(), coff->cStrTbl), "a_name_of_twenty_chr");

  // Written again it is a current file that reads back without complaint.
  coff->cName = path("converted.o");
  ASSERT_TRUE(coff->write());
  CaptureStdout capture;
  std::unique_ptr<Coff> again = Coff::make(path("converted.o"));
  ASSERT_TRUE(again);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(again->cStrTbl, expected);
  // The rewritten file has its optional header, which is why the second read is silent.
  EXPECT_EQ(again->cFileHdr.f_opthdr, OPTHSZ);
}

TEST_F(CoffRead, ValidOdditiesReadAsTheFormatSays) {
  Coff c = objtest::simple_object("odd.o");
  // "a" and its NUL take offsets 4 and 5, the empty string is the single NUL at 6, and the next
  // string starts at 7. Only the first survives reading.
  c.cStrTbl = {{4, "a"}, {6, ""}, {7, "after_the_empty_one"}};  // stops at the empty string
  // A section of size 0 that still counts a relocation: after reading, neither relocations nor raw
  // data may exist for it.
  objtest::add_section(c, 2, ".empty", Coff::code, Data());
  c.cRelocs[".empty"].push_back(reloc{0, 0, 0, RELOCT_CALL});
  objtest::add_section(c, 3, ".udata", Coff::udata, Data(32));
  objtest::add_symbol(c, "ext", 1, Coff::C_EXT, 0, 0, 1);  // its aux kind is none
  // "ext" announces one auxiliary entry, so this symbol is taken as that entry. Its bytes are kept
  // unchanged, and its name, exactly 8 characters, can still be read from them below.
  objtest::add_symbol(c, "fake_aux", 0, 0);
  objtest::add_symbol(c, "tail", -2, Coff::C_STRTAG, 0, 0, 2);  // aux entries past the end
  c.preWrite();
  std::string out;
  std::unique_ptr<Coff> coff = read(image_of(c), out);
  ASSERT_TRUE(coff);
  EXPECT_EQ(out, "");
  EXPECT_EQ(coff->cStrTbl, (StringTable{{4, "a"}}));
  EXPECT_EQ(coff->cRelocs.count(".empty"), 0u);
  EXPECT_EQ(coff->cRawData.count(".empty"), 0u);
  ASSERT_EQ(coff->cRawData[".udata"].size(), 32u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(coff->cRawData[".udata"].bytes()[i], 0);
  EXPECT_EQ(coff->cAuxKinds, (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Coff::getName(coff->cSymTbl[3].as<syment>(), coff->cStrTbl), "fake_aux");
  EXPECT_EQ(Coff::getName(coff->cSymTbl[4].as<syment>(), coff->cStrTbl), "tail");
}

// Tests of verify() on an object that was written and read back, so that the starting point is
// what the reader delivers and not what the builder made.
class CoffVerify : public CoffRead {
 protected:
  std::unique_ptr<Coff> valid() {
    Coff c = objtest::rich_object(path("v.o"));
    c.preWrite();
    platform::forget_run_files();  // a new fixture, not an output of the last read
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The caller
    // checks the pointer instead.
    EXPECT_TRUE(c.write());
    return Coff::make(path("v.o"));
  }
  // Ends right after the quote, since some messages go on with a space and others with a comma.
  std::string head() { return "Error - Coff file '" + path("v.o") + "'"; }
};

TEST_F(CoffVerify, FindsEveryBadIndex) {
  using Mutate = std::function<void(Coff&)>;
  // Entries are stored as raw bytes. The typed value is a copy, so a change reaches the table only
  // through set().
  auto set_sym = [](Coff& c, size_t i, const std::function<void(syment&)>& f) {
    syment s = c.cSymTbl[i].as<syment>();
    f(s);
    c.cSymTbl[i].set(s);
  };
  struct Case {
    const char* what;
    Mutate mutate;
    std::string message;
  };
  // Each case breaks one thing, and the expected text is everything verify() may print. The
  // indexes used, such as 24 or 100, must stay outside the symbol table of the rich object; if
  // that object grows, they have to grow too.
  const Case cases[] = {
      {"section number", [&](Coff& c) { set_sym(c, 13, [](syment& s) { s.n_scnum = 9; }); },
       head() + " symbol[13] has an invalid n_scnum.\n"},
      {"name offset", [&](Coff& c) { set_sym(c, 13, [](syment& s) { s.set_n_offset(999); }); },
       head() + " symbol[13] has an invalid n_offset.\n"},
      {"section name offset", [](Coff& c) { c.cScnHdr[".idata_long_section"].set_s_offset(998); },
       head() + " section[3] has an invalid s_offset.\n"},
      {"relocation symbol",
       [](Coff& c) { c.cRelocs[".code"].back().r_symndx = 24; },
       head() + ", section '.code' reloc[1] has an invalid r_symndx.\n"},
      {"function end index",
       [](Coff& c) {
         aux_fcn f = c.cSymTbl[5].as<aux_fcn>();
         f.x_endndx = 24;
         c.cSymTbl[5].set(f);
       },
       head() + " symbol[5] has an invalid index.\n"},
      {"callee index",
       [](Coff& c) { c.cSymTbl[6].set(aux_fcn_calls{0xFFFFFFFEu, 0}); },
       head() + " symbol[6] has an invalid index.\n"},
      {"tag index of a member list end",
       [](Coff& c) { c.cSymTbl[17].set(aux_eos{100, 4}); },
       head() + " symbol[17] has an invalid index.\n"},
      {"line source and function",
       [](Coff& c) {
         // Two bad fields in one line entry must give two messages, l_srcndx first: finding one
         // does not end the check of the other.
         c.cLineNums[".code"].front().l_srcndx = 24;
         c.cLineNums[".code"].front().l_fcnndx = 0xFFFFFFFFu;
       },
       head() + ", section '.code' line[0] has an invalid l_srcndx.\n" + head() +
           ", section '.code' line[0] has an invalid l_fcnndx.\n"},
      {"relocations without symbols",
       [](Coff& c) {
         // Both vectors are emptied because they must keep the same length. With no symbols at
         // all, one message replaces a complaint for each relocation.
         c.cSymTbl.clear();
         c.cAuxKinds.clear();
       },
       head() + " has relocation entries but an empty symbol table.\n"},
      {"two sections of one name", [](Coff& c) { c.cScnNum[6] = ".code"; },
       head() + ", cScnHdr.size() != cScnNum.size() . \n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Coff> coff = valid();
    ASSERT_TRUE(coff);
    {
      // The undamaged object must pass silently first, so that the message below can come only
      // from the mutation. The inner block ends this capture before the next one starts.
      CaptureStdout capture;
      EXPECT_TRUE(coff->verify()) << c.what;
      EXPECT_EQ(capture.text(), "");
    }
    c.mutate(*coff);
    CaptureStdout capture;
    EXPECT_FALSE(coff->verify()) << c.what;
    EXPECT_EQ(capture.text(), c.message) << c.what;
  }
}

TEST_F(CoffVerify, SectionsSharingANameInTheFile) {
  Coff c = objtest::simple_object("two.o");
  objtest::add_section(c, 2, ".cod2", Coff::code, Data(2));
  c.preWrite();
  std::vector<uint8_t> bytes = image_of(c);
  // Objects in memory key their headers by name and cannot hold two equal ones, so the clash is
  // made in the image. Byte 4 of the name field is the '2'.
  bytes[scn(2) + 4] = 'e';  // ".cod2" becomes ".code"
  std::string out;
  std::unique_ptr<Coff> coff = read(bytes, out);
  ASSERT_TRUE(coff);
  EXPECT_EQ(coff->cScnHdr.size(), 1u);
  EXPECT_EQ(coff->cRawData[".code"].size(), 2u);  // the later header wins
  CaptureStdout capture;
  // Reading accepts the file; the clash shows here, as two section numbers against one header.
  EXPECT_FALSE(coff->verify());
  EXPECT_EQ(capture.text(), "Error - Coff file '" + path("in.o") + "', cScnHdr.size() != cScnNum.size() . \n");
}

}  // namespace
