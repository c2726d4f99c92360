/*
 * Builds Coff objects field by field in memory and turns them into byte vectors that tests can
 * compare. A section goes into the number, header and raw-data maps, while a symbol goes into
 * cSymTbl along with its kind in cAuxKinds. Auxiliary entries take slots in the same table and
 * must directly follow their symbol, so the indices stored in records depend on the order of the
 * calls. image_of runs the writer on a temporary stream and reads the result back, and Bytes
 * spells out the image to compare it with.
 */
#pragma once
// Objects built in memory for the tests, and helpers to see their bytes and
// the reporter's output.

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/Coff.h"

namespace objtest {

// Captures what is written to std::cout while it lives.
class CaptureStdout {
 public:
  // old_ keeps the buffer that rdbuf() replaced. Nested captures must end in reverse order, or the
  // wrong buffer is put back.
  CaptureStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  // Runs before buffer_ is destroyed, so std::cout is not left pointing at a dead buffer.
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  // Must stay declared before old_, whose initialiser already uses this buffer.
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// Little-endian byte builder for expected file images.
struct Bytes {
  std::vector<uint8_t> v;
  // Keeps the low 8 bits, which lets u16 and u32 pass shifted values without masking: u16(0x1240)
  // appends 40 12.
  Bytes& u8(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes& u16(uint32_t x) { return u8(x).u8(x >> 8); }
  Bytes& u32(uint32_t x) { return u16(x).u16(x >> 16); }
  // Pads with NULs up to width and cuts longer strings; a string of exactly width characters gets
  // no terminator.
  Bytes& text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
  }
};

// Overwrites four bytes in place; the vector must already reach at + 4, as nothing grows or checks
// it.
inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
inline uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
  // The top byte is widened to unsigned first, since a byte of 0x80 or more shifted by 24 would
  // not fit in an int.
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}
inline uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }

// The image Coff::write(file, 0) produces.
inline std::vector<uint8_t> image_of(Coff& coff) {
  std::FILE* f = std::tmpfile();
  std::vector<uint8_t> out;
  if (f == nullptr) return out;
  if (coff.write(f, 0)) {
    // The length is the stream position after writing, so write has to leave the stream at the end
    // of the image.
    long end = std::ftell(f);
    out.resize(static_cast<size_t>(end));
    // C requires repositioning between writing to and reading from the same stream.
    std::rewind(f);
    // A short read gives an empty vector, the same result as a failed tmpfile or write.
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  }
  std::fclose(f);
  return out;
}

// Adds a string to a string table at the next offset; gives the offset.
inline uint32_t add_string(StringTable& table, const std::string& s) {
  // Offsets count from the start of the table, whose first four bytes hold its length. After
  // "ninechars" at 4, the next string starts at 4 + 9 + 1 = 14, the 1 being its NUL.
  uint32_t next = 4;
  if (!table.empty()) next = table.rbegin()->first + static_cast<uint32_t>(table.rbegin()->second.size()) + 1;
  table[next] = s;
  return next;
}

// Puts a long name into the string table unless it is there.
inline void ensure_string(StringTable& table, const std::string& name) {
  if (name.size() <= NAME_LEN) return;
  // The table is keyed by offset, so finding a string by its text takes a scan.
  for (const auto& [offset, s] : table) {
    if (s == name) return;
  }
  add_string(table, name);
}

inline void add_section(Coff& c, int num, const std::string& name, Coff::ScnType type, const Data& data) {
  // Has to come before setName, which ends the process when a long name is not in the table.
  ensure_string(c.cStrTbl, name);
  scnhdr h;
  Coff::setName(h, c.cStrTbl, name);
  Coff::setScnFlags(h, type, false, false, false);
  // The header and the data are keyed by name, so a second section of the same name would replace
  // the first one's.
  c.cScnNum[num] = name;
  c.cScnHdr[name] = h;
  c.cRawData[name] = data;
}

// numaux is just stored here; the caller must follow up with that many add_aux calls, or later
// entries are taken for auxiliary ones.
inline void add_symbol(Coff& c, const std::string& name, int16_t scnum, int8_t sclass, uint32_t type = 0,
                       uint32_t value = 0, uint8_t numaux = 0) {
  ensure_string(c.cStrTbl, name);
  syment s;
  Coff::setName(s, c.cStrTbl, name);
  s.n_scnum = scnum;
  s.n_sclass = sclass;
  s.n_type = type;
  s.n_value = value;
  s.n_numaux = numaux;
  c.cSymTbl.emplace_back(s);
  // Keeps cAuxKinds the same length as cSymTbl, one kind per slot.
  c.cAuxKinds.push_back(AUX_NONE);
}

template <class Aux>
void add_aux(Coff& c, const Aux& aux, int kind) {
  c.cSymTbl.emplace_back(aux);
  c.cAuxKinds.push_back(kind);
}

// One 4-byte code section and two symbols, no strings: the smallest useful object.
inline Coff simple_object(const std::string& name, const std::string& symbol = "main") {
  Coff c;
  c.cName = name;
  c.cFileHdr.f_opthdr = OPTHSZ;
  c.cOptHdr.proc_type = 0x2420;
  c.cOptHdr.rom_width_bits = 8;
  c.cOptHdr.ram_width_bits = 8;
  const uint8_t code[4] = {0x12, 0x0E, 0x6E, 0xFF};
  add_section(c, 1, ".code", Coff::code, Data(4, code));
  add_symbol(c, symbol, 1, Coff::C_EXT);
  add_symbol(c, "local", 1, Coff::C_STAT, 0, 2);
  return c;
}

// An object with every kind of record: five sections (one with a long name,
// one uninitialised, one empty), relocations, line numbers, long names and
// each kind of auxiliary entry. `prefix` makes its external names unique.
inline Coff rich_object(const std::string& name, const std::string& prefix = "") {
  Coff c;
  c.cName = name;
  c.cFileHdr.f_opthdr = OPTHSZ;
  c.cFileHdr.f_flags = F_EXTENDED;
  c.cOptHdr.magic = 0x5678;
  c.cOptHdr.vstamp = 40000;
  c.cOptHdr.proc_type = 0x2420;
  c.cOptHdr.rom_width_bits = 8;
  c.cOptHdr.ram_width_bits = 8;
  // The strings land at 4, 18 (4 + 13 + 1) and 38 (18 + 19 + 1). Later add_ calls find the long
  // names here and add no duplicates.
  uint32_t source = add_string(c.cStrTbl, "source_file.c");
  add_string(c.cStrTbl, ".idata_long_section");
  add_string(c.cStrTbl, prefix + "a_long_symbol_name");

  const uint8_t code[6] = {0xEC, 0x00, 0xF0, 0x00, 0x12, 0x00};
  const uint8_t idata[3] = {1, 2, 3};
  add_section(c, 1, ".code", Coff::code, Data(6, code));
  add_section(c, 2, ".idata_long_section", Coff::idata, Data(3, idata));
  add_section(c, 3, ".udata", Coff::udata, Data(10));
  add_section(c, 4, ".empty", Coff::romdata, Data());
  add_section(c, 5, ".actrec", Coff::actrec, Data(2));
  c.cScnHdr[".code"].s_paddr = c.cScnHdr[".code"].s_vaddr = 0x100;
  // Replaces the flags add_section gave, marking the section absolute and access.
  Coff::setScnFlags(c.cScnHdr[".udata"], Coff::udata, true, false, true);

  add_symbol(c, ".file", -2, Coff::C_FILE, 0, 0, 1);  // 0
  aux_file af;
  af.x_offset = source;
  af.x_flags = 1;
  add_aux(c, af, AUX_FILE);                              // 1
  add_symbol(c, ".code", 1, Coff::C_STAT, 0, 0x100, 1);  // 2
  aux_scn as;
  // These three values match the 6 code bytes, 2 relocations and 3 line entries given to .code.
  as.x_scnlen = 6;
  as.x_nreloc = 2;
  as.x_nlinno = 3;
  add_aux(c, as, AUX_SCN);                                           // 3
  add_symbol(c, prefix + "_main", 1, Coff::C_EXT, 2u << 5, 0x100, 3);  // 4: function
  aux_fcn fcn;
  // Index 13 is the first entry after the function: .ef is 11 and its auxiliary entry 12.
  fcn.x_endndx = 13;
  fcn.x_actscnum = 5;
  add_aux(c, fcn, AUX_FCN);  // 5
  aux_fcn_calls call;
  // Points forward to _extern, which is added two entries later; inserting a symbol before it
  // would shift this index.
  call.x_calleendx = 8;
  add_aux(c, call, AUX_FCN_CALLS);  // 6
  call.x_calleendx = NO_CALLEE;
  call.x_is_interrupt = 2;
  add_aux(c, call, AUX_FCN_CALLS);                    // 7
  add_symbol(c, "_extern", 0, Coff::C_EXT);           // 8: reference
  add_symbol(c, ".bf", 1, Coff::C_FCN, 0, 0x100, 1);  // 9
  aux_bobf bf;
  bf.x_lnno = 10;
  bf.x_endndx = 11;
  add_aux(c, bf, AUX_BOBF);                           // 10
  add_symbol(c, ".ef", 1, Coff::C_FCN, 0, 0x104, 1);  // 11
  aux_eobf ef;
  ef.x_lnno = 14;
  add_aux(c, ef, AUX_EOBF);                                        // 12
  add_symbol(c, prefix + "a_long_symbol_name", 2, Coff::C_EXT);    // 13
  add_symbol(c, "tag", -2, Coff::C_STRTAG, Coff::T_STRUCT, 0, 1);  // 14
  aux_tag tag;
  tag.x_size = 4;
  // One past .eos (16) and its auxiliary entry (17).
  tag.x_endndx = 18;
  add_aux(c, tag, AUX_TAG);                            // 15
  add_symbol(c, ".eos", -2, Coff::C_EOS, 0, 4, 1);     // 16
  aux_eos eos;
  eos.x_tagndx = 14;
  eos.x_size = 4;
  add_aux(c, eos, AUX_EOS);                                          // 17
  add_symbol(c, prefix + "var", 3, Coff::C_EXT, Coff::T_STRUCT, 0, 1);  // 18
  aux_var var;
  var.x_tagndx = 14;
  var.x_size = 4;
  add_aux(c, var, AUX_VAR);                                       // 19
  // The 3 above the low five bits marks an array; its 6 bytes make 3 elements of 2 bytes.
  add_symbol(c, "arr", 3, Coff::C_STAT, (3u << 5) | 4, 4, 1);     // 20
  aux_arr arr;
  arr.x_size = 6;
  arr.x_dimen[0] = 3;
  add_aux(c, arr, AUX_ARR);                                // 21
  add_symbol(c, "bits", 3, Coff::C_FIELD, 0, 0, 1);        // 22
  aux_field field;
  field.x_size = 3;
  add_aux(c, field, AUX_FIELD);  // 23

  // push_back stores a copy, so one variable serves both relocations as long as each field is set
  // again.
  reloc r;
  r.r_vaddr = 0;
  r.r_symndx = 8;
  r.r_offset = -1;
  r.r_type = RELOCT_CALL;
  c.cRelocs[".code"].push_back(r);
  r.r_vaddr = 4;
  r.r_symndx = 13;
  r.r_offset = 2;
  r.r_type = RELOCT_LOW;
  c.cRelocs[".code"].push_back(r);
  coff_lineno line;
  line.l_lnno = 10;
  line.l_paddr = 0x100;
  c.cLineNums[".code"].push_back(line);
  line.l_lnno = 11;
  line.l_paddr = 0x102;
  line.l_flags = LINENO_HASFCN;
  // Symbol 4 is the function, so this second line entry is the one its auxiliary x_lnnoptr must
  // point to, 16 bytes into the line numbers.
  line.l_fcnndx = 4;
  c.cLineNums[".code"].push_back(line);
  line.l_lnno = 12;
  line.l_paddr = 0x104;
  // Cleared because the variable still carries the function mark of the previous entry.
  line.l_flags = 0;
  line.l_fcnndx = 0;
  c.cLineNums[".code"].push_back(line);
  return c;
}

}  // namespace objtest
