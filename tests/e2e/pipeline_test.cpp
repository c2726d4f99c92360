// One program through every tool that handles object files: its library
// member goes into a library with zorarc, zorbind links it with the main
// object, plimbo and tessary convert the executable. The HEX image must hold
// exactly the executable's program bytes, and the member must come back out
// of the library unchanged.

#include <sys/stat.h>

#include <map>

#include "link_support.h"

namespace {

using namespace linktest;

// Reads an INHX32 file into a byte map, checking every record's checksum.
std::map<uint32_t, uint8_t> readHex32(const std::string& text) {
  std::map<uint32_t, uint8_t> image;
  uint32_t upper = 0;
  bool ended = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    EXPECT_NE(eol, std::string::npos) << "records end in CR LF";
    if (eol == std::string::npos) break;
    std::string rec = text.substr(pos, eol - pos);
    pos = eol + 2;
    EXPECT_FALSE(ended) << "record after the end record";
    EXPECT_EQ(rec[0], ':');
    std::vector<uint8_t> b;
    for (size_t i = 1; i + 1 < rec.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(rec.substr(i, 2), nullptr, 16)));
    uint8_t sum = 0;
    for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
    EXPECT_EQ(sum, 0) << rec;
    const uint32_t count = b[0], addr = (b[1] << 8) | b[2], type = b[3];
    if (type == 0) {
      for (uint32_t i = 0; i < count; ++i) image[upper + addr + i] = b[4 + i];
    } else if (type == 4) {
      upper = static_cast<uint32_t>((b[4] << 8) | b[5]) << 16;
    } else if (type == 1) {
      ended = true;
    }
  }
  EXPECT_TRUE(ended);
  return image;
}

class Pipeline : public LinkTest {};

TEST_F(Pipeline, ArchiveLinkAndConvert) {
  // util.o: one function `twice` in its own code section.
  Obj util;
  util.section("utilcode", CODE, {0x08, 0x0E, 0x12, 0x00});  // MOVLW 8; RETURN
  util.symbol("twice", 0, 1, Coff::C_EXT, 2u << 5);
  util.write(path("util.o"));

  // main.o: calls `twice`, then jumps to itself.
  zvtest::write_file(path("main.c"), "  twice();\n  for (;;);\n");
  Obj mainObj;
  const uint32_t file = mainObj.fileSymbol("main.c");
  mainObj.section("maincode", CODE, {0x00, 0xEC, 0x00, 0xF0, 0x00, 0xEF, 0x00, 0xF0});
  const uint32_t twice = mainObj.symbol("twice", 0, 0, Coff::C_EXT, 2u << 5);
  const uint32_t self = mainObj.symbol("main", 0, 1, Coff::C_EXT, 2u << 5);
  mainObj.relocation("maincode", 0, twice, 0, RELOCT_CALL);
  mainObj.relocation("maincode", 2, twice, 0, RELOCT_CALL2);
  mainObj.relocation("maincode", 4, self, 0, RELOCT_GOTO);
  mainObj.relocation("maincode", 6, self, 0, RELOCT_CALL2);
  // A line entry per instruction word, as the listing expects.
  mainObj.line("maincode", file, 1, 0);
  mainObj.line("maincode", file, 1, 2);
  mainObj.line("maincode", file, 2, 4);
  mainObj.line("maincode", file, 2, 6);
  mainObj.write(path("main.o"));

  auto ar = run_tool("zorarc", {"/q", "/c", "util.lib", "util.o"});
  ASSERT_EQ(ar.status, 0) << ar.out;

  // Libraries are looked for on the library path only.
  ASSERT_EQ(link(kZundaLkr, {"main.o", "util.lib", "/l", ".", "/o", "prog.cof"}).out, kLinked);
  std::unique_ptr<Coff> exe = output("prog.cof");
  ASSERT_TRUE(exe);

  // The call reaches the library member's code, by word address.
  const uint32_t target = addressOf(*exe, "utilcode") / 2;
  const uint32_t here = addressOf(*exe, "maincode") / 2;
  const std::vector<uint8_t> code = bytesOf(*exe, "maincode");
  const std::vector<uint8_t> expected = {
      static_cast<uint8_t>(target & 0xFF), 0xEC, static_cast<uint8_t>((target >> 8) & 0xFF),
      static_cast<uint8_t>(0xF0 | ((target >> 16) & 0x0F)),
      static_cast<uint8_t>(here & 0xFF), 0xEF, static_cast<uint8_t>((here >> 8) & 0xFF),
      static_cast<uint8_t>(0xF0 | ((here >> 16) & 0x0F))};
  EXPECT_EQ(code, expected);

  auto hex = run_tool("plimbo", {"/q", "prog.cof"});
  ASSERT_EQ(hex.status, 0) << hex.out;
  std::map<uint32_t, uint8_t> image = readHex32(zvtest::read_file(path("prog.hex")));

  // Every program-memory byte of the executable, and nothing else.
  std::map<uint32_t, uint8_t> program;
  for (const auto& [name, hdr] : exe->cScnHdr) {
    if ((hdr.s_flags & (STYP_TEXT | STYP_DATA_ROM)) == 0) continue;
    std::vector<uint8_t> bytes = bytesOf(*exe, name);
    for (size_t i = 0; i < bytes.size(); ++i) program[hdr.s_paddr + static_cast<uint32_t>(i)] = bytes[i];
  }
  EXPECT_EQ(image, program);

  auto cod = run_tool("tessary", {"/q", "prog.cof"});
  ASSERT_EQ(cod.status, 0) << cod.out;
  EXPECT_TRUE(zvtest::exists(path("prog.cod")));
  const std::string listing = zvtest::read_file(path("prog.lst"));
  EXPECT_NE(listing.find("CALL"), std::string::npos) << listing;
  EXPECT_NE(listing.find("twice();"), std::string::npos) << listing;
  EXPECT_NE(listing.find("GOTO"), std::string::npos) << listing;

  // The member leaves the library as it went in.
  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  auto x = zvtest::run(zvtest::tool("zorarc"), {"/q", "/x", "../util.lib", "util.o"}, path("out"));
  ASSERT_EQ(x.status, 0) << x.out;
  EXPECT_EQ(zvtest::read_bytes(path("out/util.o")), zvtest::read_bytes(path("util.o")));
}

// The converters turn only the linker's executable into a HEX or COD file:
// an object's code is not yet placed (its calls and jumps still point at
// 0), a library holds objects, and a cut executable or a file of another
// format is no image at all. Each of those is refused with status 1 and a
// message that names the file; no file is written and an older output of
// the same name stays as it was.
TEST_F(Pipeline, ConvertersTakeOnlyExecutables) {
  Obj util;
  util.section("utilcode", CODE, {0x08, 0x0E, 0x12, 0x00});  // MOVLW 8; RETURN
  util.symbol("twice", 0, 1, Coff::C_EXT, 2u << 5);
  util.write(path("util.o"));
  Obj mainObj;
  mainObj.section("maincode", CODE, {0x00, 0xEC, 0x00, 0xF0});
  const uint32_t twice = mainObj.symbol("twice", 0, 0, Coff::C_EXT, 2u << 5);
  mainObj.relocation("maincode", 0, twice, 0, RELOCT_CALL);
  mainObj.relocation("maincode", 2, twice, 0, RELOCT_CALL2);
  mainObj.write(path("main.o"));
  // An object whose relocations are stripped is still no executable.
  Obj stripped(deviceOf(_Zunda), F_RELFLG);
  stripped.section("code", CODE, {0x12, 0x00}, 0);
  stripped.write(path("stripped.o"));
  ASSERT_EQ(run_tool("zorarc", {"/q", "/c", "util.lib", "util.o"}).status, 0);
  ASSERT_EQ(link(kZundaLkr, {"main.o", "util.lib", "/l", ".", "/o", "prog.cof"}).out, kLinked);
  ASSERT_EQ(run_tool("plimbo", {"/q", "prog.cof"}).status, 0);
  ASSERT_EQ(run_tool("tessary", {"/q", "prog.cof"}).status, 0);

  const std::vector<uint8_t> exe = zvtest::read_bytes(path("prog.cof"));
  ASSERT_GT(exe.size(), 100u);
  struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  std::vector<Input> refused = {
      {"object.o", zvtest::read_bytes(path("main.o"))},
      {"member.o", zvtest::read_bytes(path("util.o"))},
      {"stripped.o", zvtest::read_bytes(path("stripped.o"))},
      {"library.lib", zvtest::read_bytes(path("util.lib"))},
      {"image_hex.dat", zvtest::read_bytes(path("prog.hex"))},
      {"symbols_cod.dat", zvtest::read_bytes(path("prog.cod"))},
      {"listing_lst.dat", zvtest::read_bytes(path("prog.lst"))},
      {"notes.txt", text("not an executable\n")},
      {"empty.cof", {}},
      {"-dash.cof", zvtest::read_bytes(path("main.o"))},
      {"blank name.o", zvtest::read_bytes(path("main.o"))},
  };
  // The executable with its flag taken away: the flag alone decides.
  std::vector<uint8_t> unflagged = exe;
  unflagged[18] = static_cast<uint8_t>(unflagged[18] & ~F_EXEC);
  refused.push_back({"unflagged.cof", unflagged});
  // Cut within each part of the image: file header, optional header,
  // section headers, raw data, symbols, string table.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{19}, size_t{20}, size_t{40}, size_t{80}, exe.size() / 2,
                     exe.size() - 20, exe.size() - 1})
    refused.push_back({"cut" + std::to_string(cut) + ".cof", std::vector<uint8_t>(exe.begin(), exe.begin() + cut)});

  const std::vector<std::vector<std::string>> converters = {
      {"plimbo", "/q"}, {"plimbo", "/a", "INHX8M"}, {"tessary"}, {"tessary", "/d"}};
  for (const Input& in : refused) {
    zvtest::write_bytes(path(in.name), in.bytes);
    const std::string base = in.name.substr(0, in.name.rfind('.'));
    // Older outputs of these names.
    for (const char* ext : {".hex", ".cod", ".lst"}) zvtest::write_file(path(base + ext), "older " + base + ext);
    for (const std::vector<std::string>& converter : converters) {
      std::vector<std::string> args(converter.begin() + 1, converter.end());
      const bool quiet = args.size() == 1 && args[0] == "/q";
      args.push_back(in.name);
      const std::string what = converter[0] + " " + in.name;
      const zvtest::RunResult r = run_tool(converter[0], args);
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      if (!quiet) {
        EXPECT_NE(r.out.find("Error - Coff file '" + in.name + "' "), std::string::npos) << what << "\n" << r.out;
        EXPECT_NE(r.out.find("Errors    : 1"), std::string::npos) << what << "\n" << r.out;
      }
      if (in.name == "object.o" && !quiet) {
        EXPECT_NE(r.out.find("is not an executable"), std::string::npos) << r.out;
      }
      if (in.name == "library.lib" && !quiet) {
        EXPECT_NE(r.out.find("is a library, not an executable"), std::string::npos) << r.out;
      }
      for (const char* ext : {".hex", ".cod", ".lst"})
        EXPECT_EQ(zvtest::read_file(path(base + ext)), "older " + base + ext) << what << " " << ext;
      for (const char* ext : {".hxl", ".hxh"}) EXPECT_FALSE(zvtest::exists(path(base + ext))) << what;
    }
    EXPECT_EQ(zvtest::read_bytes(path(in.name)), in.bytes) << in.name;
  }
}

}  // namespace
