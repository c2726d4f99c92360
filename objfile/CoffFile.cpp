// Byte layouts, classification and printers of the object-file records.

#include "objfile/CoffFile.h"

#include <cstring>
#include <ctime>
#include <ostream>

#include "objfile/UtMisc.h"

namespace {

// Converts the records of an object file between their packed little-endian bytes and in-memory
// structs, classifies symbols and sections, and prints records as text. Each decode reads its
// fields at fixed byte offsets from the start of a record, and the matching encode writes them
// back to the same offsets. None of them gets a buffer length, so the caller must supply a whole
// record. A symbol is decoded first, because hasAux needs its class, type and name to tell which
// aux decode suits the entries after it. The functions keep no state between calls, so they depend
// on nothing but their arguments.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  // Each byte is widened to 32 unsigned bits before its shift. A plain uint8_t would promote to
  // signed int, and a top byte of 0x80 or more shifted by 24 would not fit it.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v) {
  // The cast keeps the low eight bits, so 0x1234 is stored as 34 12 whatever the byte order of the
  // host.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The inline name: up to 8 bytes, ended early by a NUL; empty when the field
// holds a string-table reference.
std::string inline_name(const char* field) {
  // Four zero bytes mark a reference, whose offset sits in the last four bytes. Without this test
  // a reference would still give an empty name, but the rule would rest on the loop below.
  if (field[0] == 0 && field[1] == 0 && field[2] == 0 && field[3] == 0) return std::string();
  size_t n = 0;
  while (n < NAME_LEN && field[n] != 0) ++n;
  // The length is passed explicitly because a name of exactly eight characters fills the field and
  // has no terminating NUL.
  return std::string(field, n);
}

// One nonzero byte among the first four is enough. A field of eight zero bytes therefore counts as
// a reference with offset 0, not as an inline empty name.
bool name_is_inline(const char* field) { return field[0] != 0 || field[1] != 0 || field[2] != 0 || field[3] != 0; }

// Returns derivation level k, where level 0 is the outermost and sits in bits 5-7. For type 0x48
// level 0 is 2, a function, and the low five bits are 8, a structure. k must stay within 0 to 8:
// level 8 takes bits 29-31, and a ninth step would shift by the full 32 bits, which is undefined.
uint32_t derived_field(uint32_t type, int k) { return (type >> (5 + 3 * k)) & 7u; }

}  // namespace

// Meaningful when the first four name bytes are zero; for an inline name this would read
// characters 5 to 8 as a number.
uint32_t scnhdr::s_offset() const { return get32(reinterpret_cast<const uint8_t*>(_s_name) + 4); }
void scnhdr::set_s_offset(uint32_t offset) {
  // Clearing the first half is what marks the field as a reference. Offset 300 (0x12C) gives the
  // bytes 00 00 00 00 2C 01 00 00.
  std::memset(_s_name, 0, 4);
  put32(reinterpret_cast<uint8_t*>(_s_name) + 4, offset);
}
uint32_t syment::n_offset() const { return get32(reinterpret_cast<const uint8_t*>(_n_name) + 4); }
void syment::set_n_offset(uint32_t offset) {
  std::memset(_n_name, 0, 4);
  put32(reinterpret_cast<uint8_t*>(_n_name) + 4, offset);
}

// ---------------------------------------------------------------------------
// Byte layouts

void decode(const uint8_t* p, filehdr& r) {
  r.f_magic = get16(p);
  r.f_nscns = get16(p + 2);
  r.f_timdat = get32(p + 4);
  r.f_symptr = get32(p + 8);
  r.f_nsyms = get32(p + 12);
  r.f_opthdr = get16(p + 16);
  r.f_flags = get16(p + 18);
}
void encode(const filehdr& r, uint8_t* p) {
  put16(p, r.f_magic);
  put16(p + 2, r.f_nscns);
  put32(p + 4, r.f_timdat);
  put32(p + 8, r.f_symptr);
  put32(p + 12, r.f_nsyms);
  put16(p + 16, r.f_opthdr);
  put16(p + 18, r.f_flags);
}

void decode(const uint8_t* p, opthdr& r) {
  r.magic = get16(p);
  // The 32-bit fields start at byte 2, off their natural alignment. That is why records are moved
  // field by field: a struct copied whole could carry padding after the 16-bit magic.
  r.vstamp = get32(p + 2);
  r.proc_type = get32(p + 6);
  r.rom_width_bits = get32(p + 10);
  r.ram_width_bits = get32(p + 14);
}
void encode(const opthdr& r, uint8_t* p) {
  put16(p, r.magic);
  put32(p + 2, r.vstamp);
  put32(p + 6, r.proc_type);
  put32(p + 10, r.rom_width_bits);
  put32(p + 14, r.ram_width_bits);
}

void decode(const uint8_t* p, scnhdr& r) {
  // The eight name bytes are copied raw, whether they hold characters or a reference; inline_name
  // and s_offset interpret them later.
  std::memcpy(r._s_name, p, NAME_LEN);
  r.s_paddr = get32(p + 8);
  r.s_vaddr = get32(p + 12);
  r.s_size = get32(p + 16);
  r.s_scnptr = get32(p + 20);
  r.s_relptr = get32(p + 24);
  r.s_lnnoptr = get32(p + 28);
  r.s_nreloc = get16(p + 32);
  r.s_nlnno = get16(p + 34);
  r.s_flags = get32(p + 36);
}
void encode(const scnhdr& r, uint8_t* p) {
  std::memcpy(p, r._s_name, NAME_LEN);
  put32(p + 8, r.s_paddr);
  put32(p + 12, r.s_vaddr);
  put32(p + 16, r.s_size);
  put32(p + 20, r.s_scnptr);
  put32(p + 24, r.s_relptr);
  put32(p + 28, r.s_lnnoptr);
  put16(p + 32, r.s_nreloc);
  put16(p + 34, r.s_nlnno);
  put32(p + 36, r.s_flags);
}

void decode(const uint8_t* p, reloc& r) {
  r.r_vaddr = get32(p);
  r.r_symndx = get32(p + 4);
  // The offset is signed: the bytes FE FF read as 65534 and become -2 through the cast. encode
  // casts back to unsigned, which restores the same two bytes.
  r.r_offset = static_cast<int16_t>(get16(p + 8));
  r.r_type = get16(p + 10);
}
void encode(const reloc& r, uint8_t* p) {
  put32(p, r.r_vaddr);
  put32(p + 4, r.r_symndx);
  put16(p + 8, static_cast<uint16_t>(r.r_offset));
  put16(p + 10, r.r_type);
}

void decode(const uint8_t* p, coff_lineno& r) {
  r.l_srcndx = get32(p);
  r.l_lnno = get16(p + 4);
  // l_paddr follows the 16-bit line number directly, at byte 6, so the record stays at 16 bytes
  // without gaps.
  r.l_paddr = get32(p + 6);
  r.l_flags = get16(p + 10);
  r.l_fcnndx = get32(p + 12);
}
void encode(const coff_lineno& r, uint8_t* p) {
  put32(p, r.l_srcndx);
  put16(p + 4, r.l_lnno);
  put32(p + 6, r.l_paddr);
  put16(p + 10, r.l_flags);
  put32(p + 12, r.l_fcnndx);
}

void decode(const uint8_t* p, syment& r) {
  std::memcpy(r._n_name, p, NAME_LEN);
  r.n_value = get32(p + 8);
  // Section numbers are signed, so FF FF reads as -1. isRelocatable depends on this when it
  // rejects numbers below 1.
  r.n_scnum = static_cast<int16_t>(get16(p + 12));
  r.n_type = get32(p + 14);
  // Class and aux count take one byte each and close the 20-byte entry at bytes 18 and 19.
  r.n_sclass = static_cast<int8_t>(p[18]);
  r.n_numaux = p[19];
}
void encode(const syment& r, uint8_t* p) {
  std::memcpy(p, r._n_name, NAME_LEN);
  put32(p + 8, r.n_value);
  put16(p + 12, static_cast<uint16_t>(r.n_scnum));
  put32(p + 14, r.n_type);
  p[18] = static_cast<uint8_t>(r.n_sclass);
  p[19] = r.n_numaux;
}

void decode(const uint8_t* p, aux_file& r) {
  r.x_offset = get32(p);
  r.x_incline = get32(p + 4);
  r.x_flags = p[8];
}
void encode(const aux_file& r, uint8_t* p) {
  put32(p, r.x_offset);
  put32(p + 4, r.x_incline);
  // Ends at byte 8, while an aux record occupies a whole 20-byte symbol entry. This encode, like
  // the other aux ones, leaves the bytes it has no field for untouched, so they keep what the
  // caller's buffer held.
  p[8] = r.x_flags;
}

void decode(const uint8_t* p, aux_scn& r) {
  r.x_scnlen = get32(p);
  r.x_nreloc = get16(p + 4);
  r.x_nlinno = get16(p + 6);
}
void encode(const aux_scn& r, uint8_t* p) {
  put32(p, r.x_scnlen);
  put16(p + 4, r.x_nreloc);
  put16(p + 6, r.x_nlinno);
}

void decode(const uint8_t* p, aux_tag& r) {
  // The size stands at byte 6, where the eos, array, variable and field records also keep theirs.
  // Bytes 0-5 and 8-11 are not kept by the struct, so decoding and encoding again does not carry
  // them over.
  r.x_size = get16(p + 6);
  r.x_endndx = get32(p + 12);
}
void encode(const aux_tag& r, uint8_t* p) {
  put16(p + 6, r.x_size);
  put32(p + 12, r.x_endndx);
}

void decode(const uint8_t* p, aux_eos& r) {
  r.x_tagndx = get32(p);
  r.x_size = get16(p + 6);
}
void encode(const aux_eos& r, uint8_t* p) {
  put32(p, r.x_tagndx);
  put16(p + 6, r.x_size);
}

void decode(const uint8_t* p, aux_fcn& r) {
  r.x_tagndx = get32(p);
  // Here the size is 32 bits wide and starts at byte 4, unlike the 16-bit size at byte 6 of the
  // tag, eos, array and variable records.
  r.x_size = get32(p + 4);
  r.x_lnnoptr = get32(p + 8);
  r.x_endndx = get32(p + 12);
  r.x_actscnum = static_cast<int16_t>(get16(p + 16));
}
void encode(const aux_fcn& r, uint8_t* p) {
  put32(p, r.x_tagndx);
  put32(p + 4, r.x_size);
  // Written as held: fixupAuxFcns must have set the line-entry position before the symbol is
  // encoded.
  put32(p + 8, r.x_lnnoptr);
  put32(p + 12, r.x_endndx);
  put16(p + 16, static_cast<uint16_t>(r.x_actscnum));
}

void decode(const uint8_t* p, aux_arr& r) {
  r.x_tagndx = get32(p);
  r.x_lnno = get16(p + 4);
  r.x_size = get16(p + 6);
  // The four 16-bit dimensions lie at bytes 8, 10, 12 and 14.
  for (int k = 0; k < 4; ++k) r.x_dimen[k] = get16(p + 8 + 2 * k);
}
void encode(const aux_arr& r, uint8_t* p) {
  put32(p, r.x_tagndx);
  put16(p + 4, r.x_lnno);
  put16(p + 6, r.x_size);
  for (int k = 0; k < 4; ++k) put16(p + 8 + 2 * k, r.x_dimen[k]);
}

void decode(const uint8_t* p, aux_eobf& r) {
  r.x_srcndx = get32(p);
  r.x_lnno = get16(p + 4);
}
void encode(const aux_eobf& r, uint8_t* p) {
  put32(p, r.x_srcndx);
  put16(p + 4, r.x_lnno);
}

void decode(const uint8_t* p, aux_bobf& r) {
  r.x_srcndx = get32(p);
  r.x_lnno = get16(p + 4);
  r.x_endndx = get32(p + 12);
}
void encode(const aux_bobf& r, uint8_t* p) {
  put32(p, r.x_srcndx);
  put16(p + 4, r.x_lnno);
  put32(p + 12, r.x_endndx);
}

void decode(const uint8_t* p, aux_var& r) {
  r.x_tagndx = get32(p);
  r.x_size = get16(p + 6);
}
void encode(const aux_var& r, uint8_t* p) {
  put32(p, r.x_tagndx);
  put16(p + 6, r.x_size);
}

void decode(const uint8_t* p, aux_fcn_calls& r) {
  r.x_calleendx = get32(p);
  r.x_is_interrupt = get32(p + 4);
}
void encode(const aux_fcn_calls& r, uint8_t* p) {
  put32(p, r.x_calleendx);
  put32(p + 4, r.x_is_interrupt);
}

void decode(const uint8_t* p, aux_field& r) { r.x_size = get16(p + 6); }
void encode(const aux_field& r, uint8_t* p) { put16(p + 6, r.x_size); }

// The gnu records are read and not written here. This one spans 6 bytes, against 16 for
// coff_lineno, so the two cannot be stepped through with the same stride.
void decode(const uint8_t* p, gnu_lineno& r) {
  r.l_addr = get32(p);
  r.l_lnno = get16(p + 4);
}

void decode(const uint8_t* p, gnu_reloc& r) {
  r.r_vaddr = get32(p);
  r.r_symndx = get32(p + 4);
  r.r_type = get16(p + 8);
}

// ---------------------------------------------------------------------------
// Classification

bool isAry(const syment& sym) {
  // Looks through all nine derivation levels, so a pointer to an array counts as an array too.
  // isFcn, in contrast, tests the outermost level alone, so a pointer to a function is not a
  // function.
  for (int k = 0; k < 9; ++k) {
    if (derived_field(sym.n_type, k) == 3) return true;
  }
  return false;
}
bool isFcn(const syment& sym) { return derived_field(sym.n_type, 0) == 2; }
// The class numbers here and below are those of Coff::StorageClass: 10, 12 and 15 are the
// structure, union and enumeration tags.
bool isTag(const syment& sym) { return sym.n_sclass == 10 || sym.n_sclass == 12 || sym.n_sclass == 15; }
bool isField(const syment& sym) { return sym.n_sclass == 18; }
// True when the base type is a structure, union or enumeration. Derivations are ignored, so a
// pointer to a structure qualifies, and a plain integer variable does not.
bool isVar(const syment& sym) {
  uint32_t base = sym.n_type & 0x1Fu;
  return base == 8 || base == 9 || base == 10;
}
// A static symbol with its name in the string table has a zero first byte, so it is not taken for
// a section even if the full name starts with a dot.
bool isScn(const syment& sym) { return sym.n_sclass == 109 || (sym.n_sclass == 3 && sym._n_name[0] == '.'); }
bool isRelocatable(const syment& sym) {
  // Section 0 marks an external reference and negative numbers name no section, so such symbols
  // have no section address to move with.
  if (sym.n_scnum < 1) return false;
  switch (sym.n_sclass) {
    case 2:
    case 3:
    case 6:
    case 100:
    case 101:
      return true;
    default:
      return false;
  }
}

// Picks the aux record kind of a symbol. The tests overlap, so their order decides the result.
// AUX_NONE does not prove that n_numaux is zero: it is also the answer for a symbol with aux
// entries that fits none of the tests.
int hasAux(const syment& sym) {
  if (sym.n_numaux == 0) return AUX_NONE;
  if (sym.n_sclass == 103) return AUX_FILE;
  if (sym.n_sclass == 102) return AUX_EOS;
  // The array test precedes the function test, so a type matching both gets AUX_ARR. Type 0x340 is
  // such a case: level 0 is 2, a function, and level 1 is 3, an array.
  if (isAry(sym)) return AUX_ARR;
  if (isFcn(sym)) return AUX_FCN;
  if (isField(sym)) return AUX_FIELD;
  // A name held in the string table comes back empty here and matches none of the four markers,
  // which are short enough to be inline.
  std::string name = inline_name(sym._n_name);
  if (name == ".bf" || name == ".bb") return AUX_BOBF;
  if (name == ".ef" || name == ".eb") return AUX_EOBF;
  // Must come before isVar: a structure tag can carry base type 8 itself and would otherwise be
  // read with the aux_var layout.
  if (isTag(sym)) return AUX_TAG;
  if (isVar(sym)) return AUX_VAR;
  if (isScn(sym)) return AUX_SCN;
  return AUX_NONE;
}

// The relocation, line-number and local-symbol flags record that the data is absent, hence the
// test against zero. F_EXEC is a direct flag, so its test is the other way round.
bool hasRelocation(const filehdr& hdr) { return (hdr.f_flags & F_RELFLG) == 0; }
bool isExecutable(const filehdr& hdr) { return (hdr.f_flags & F_EXEC) != 0; }
bool hasLineNumbers(const filehdr& hdr) { return (hdr.f_flags & F_LNNO) == 0; }
bool hasLocalSymbols(const filehdr& hdr) { return (hdr.f_flags & F_LSYMS) == 0; }

bool hasFcnIndex(const coff_lineno& line) { return (line.l_flags & LINENO_HASFCN) != 0; }

// Each section test looks at its own flag alone. They are not written as exclusive, so a caller
// that needs a single answer must choose the order in which it asks.
bool isTextScn(const scnhdr& hdr) { return (hdr.s_flags & STYP_TEXT) != 0; }
bool isDataScn(const scnhdr& hdr) { return (hdr.s_flags & STYP_DATA) != 0; }
bool isBssScn(const scnhdr& hdr) { return (hdr.s_flags & STYP_BSS) != 0; }
bool isRomDataScn(const scnhdr& hdr) { return (hdr.s_flags & STYP_DATA_ROM) != 0; }
bool isActRecScn(const scnhdr& hdr) { return (hdr.s_flags & STYP_ACTREC) != 0; }

// Orders by address alone, while equality also compares symbol and type. Two entries at one
// address can thus be unequal with neither less than the other, and a sort must be stable to keep
// their file order.
bool operator<(const reloc& a, const reloc& b) { return a.r_vaddr < b.r_vaddr; }
bool operator==(const reloc& a, const reloc& b) {
  // r_offset takes no part: entries that differ there alone compare equal.
  return a.r_vaddr == b.r_vaddr && a.r_symndx == b.r_symndx && a.r_type == b.r_type;
}
bool operator<(const coff_lineno& a, const coff_lineno& b) { return a.l_lnno < b.l_lnno; }
bool operator==(const coff_lineno& a, const coff_lineno& b) {
  // Flags and function index are left out of the comparison.
  return a.l_srcndx == b.l_srcndx && a.l_lnno == b.l_lnno && a.l_paddr == b.l_paddr;
}

// ---------------------------------------------------------------------------
// Printers. Every line ends with a flush.

namespace {

// The digit in each helper's name is the width passed to hexPrint, matched to the byte size of the
// field being printed.
std::string H4(uint32_t v) { return hexPrint(v, 4); }
std::string H2(uint32_t v) { return hexPrint(v, 2); }
std::string H1(uint32_t v) { return hexPrint(v, 1); }

// The standard local-time text of a time stamp, without its newline.
std::string time_text(uint32_t stamp) {
  // The text follows the time zone of the machine, so dumps of the same file can differ between
  // hosts. ctime_r needs room for at least 26 characters, which the buffer exceeds.
  std::time_t t = static_cast<std::time_t>(stamp);
  char buf[64] = {};
  if (::ctime_r(&t, buf) == nullptr) return std::string();
  std::string text = buf;
  size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return text;
}

}  // namespace

void print(const filehdr& r, std::ostream& os) {
  os << "File Header: " << std::endl;
  os << "f_magic=" << r.f_magic << std::endl;
  os << "f_nscns=" << r.f_nscns << std::endl;
  os << "f_timdat=" << r.f_timdat << " (" << time_text(r.f_timdat) << ") " << std::endl;
  os << "f_symptr=" << H4(r.f_symptr) << std::endl;
  os << "f_nsyms=" << r.f_nsyms << std::endl;
  os << "f_opthdr=" << r.f_opthdr << std::endl;
  os << "f_flags=" << H2(r.f_flags) << std::endl;
}

void print(const opthdr& r, std::ostream& os) {
  os << "Optional Header: " << std::endl;
  os << "magic=" << r.magic << std::endl;
  os << "vstamp=" << r.vstamp << std::endl;
  os << "proc_type=" << H4(r.proc_type) << std::endl;
  os << "rom_width_bits=" << r.rom_width_bits << std::endl;
  os << "ram_width_bits=" << r.ram_width_bits << std::endl;
}

void print(const scnhdr& r, std::ostream& os) {
  os << "Section Header: " << std::endl;
  // No string table is at hand here, so a long name appears as its offset, under a different
  // label.
  if (name_is_inline(r._s_name)) {
    os << "_s_name=" << inline_name(r._s_name) << std::endl;
  } else {
    os << "_s_offset=" << r.s_offset() << std::endl;
  }
  os << "s_paddr=" << H4(r.s_paddr) << std::endl;
  os << "s_vaddr=" << H4(r.s_vaddr) << std::endl;
  os << "s_size=" << H4(r.s_size) << std::endl;
  os << "s_scnptr=" << H4(r.s_scnptr) << std::endl;
  os << "s_relptr=" << H4(r.s_relptr) << std::endl;
  os << "s_lnnoptr=" << H4(r.s_lnnoptr) << std::endl;
  os << "s_nreloc=" << r.s_nreloc << std::endl;
  os << "s_nlnno=" << r.s_nlnno << std::endl;
  os << "s_flags=" << H4(r.s_flags) << std::endl;
}

void print(const reloc& r, std::ostream& os) {
  os << "Relocation: " << "r_vaddr=" << H4(r.r_vaddr) << ", r_symndx=" << r.r_symndx << ", r_offset=" << r.r_offset
     << ", r_type=" << r.r_type << std::endl;
}

void print(const gnu_lineno& r, std::ostream& os) {
  os << "Gnu Line Number: " << std::endl;
  // Line number 0 marks the start of a function, and the address field then holds a symbol index,
  // printed in decimal, instead of an address.
  if (r.l_lnno != 0) {
    os << "l_paddr=" << H4(r.l_addr) << std::endl;
    os << "l_lnno=" << r.l_lnno << std::endl;
  } else {
    os << "l_symndx=" << r.l_addr << std::endl;
  }
}

void print(const coff_lineno& r, std::ostream& os) {
  os << "Line Number: " << "l_srcndx=" << r.l_srcndx << ", l_lnno=" << r.l_lnno << ", l_paddr=" << H4(r.l_paddr)
     << ", l_flags=" << H2(r.l_flags) << ", l_fcnndx=" << r.l_fcnndx << std::endl;
}

void print(const syment& r, std::ostream& os) {
  os << "Symbol: ";
  if (name_is_inline(r._n_name)) {
    os << "_n_name=" << inline_name(r._n_name);
  } else {
    os << "_n_offset=" << r.n_offset();
  }
  // Class and aux count are one-byte integers, which a stream would print as characters; the casts
  // make them appear as numbers, such as 103 instead of the letter g.
  os << ", n_value=" << H4(r.n_value) << ", n_scnum=" << r.n_scnum << ", n_type=" << H4(r.n_type)
     << ", n_sclass=" << static_cast<int>(r.n_sclass) << ", n_numaux=" << static_cast<unsigned>(r.n_numaux)
     << std::endl;
}

void print(const aux_file& r, std::ostream& os) {
  // x_offset is printed as a plain number, since resolving the file name takes the string table.
  os << "Aux File: " << "x_offset=" << r.x_offset << ", x_incline=" << r.x_incline << ", x_flags=" << H1(r.x_flags)
     << std::endl;
}

void print(const aux_scn& r, std::ostream& os) {
  os << "Aux Scn: " << "x_scnlen=" << r.x_scnlen << ", x_nreloc=" << r.x_nreloc << ", x_nlinno=" << r.x_nlinno
     << std::endl;
}

void print(const aux_tag& r, std::ostream& os) {
  os << "Aux Tag: " << "x_size=" << r.x_size << ", x_endndx=" << r.x_endndx << std::endl;
}

void print(const aux_eos& r, std::ostream& os) {
  os << "Aux Eos: " << "x_tagndx=" << r.x_tagndx << ", x_size=" << r.x_size << std::endl;
}

void print(const aux_fcn& r, std::ostream& os) {
  os << "Aux Fcn: " << "x_tagndx=" << r.x_tagndx << " (unused?)" << ", x_size=" << r.x_size << " (unused?)"
     << ", x_lnnoptr=" << H4(r.x_lnnoptr) << ", x_endndx=" << r.x_endndx << ", x_actscnum=" << r.x_actscnum
     << std::endl;
}

void print(const aux_arr& r, std::ostream& os) {
  os << "Aux Arr: " << "x_tagndx=" << r.x_tagndx << " (unused?)" << ", x_lnno=" << r.x_lnno << " (unused?)"
     << ", x_size=" << r.x_size << ", x_dimen[0]=" << r.x_dimen[0] << ", x_dimen[1]=" << r.x_dimen[1]
     << ", x_dimen[2]=" << r.x_dimen[2] << ", x_dimen[3]=" << r.x_dimen[3] << std::endl;
}

void print(const aux_eobf& r, std::ostream& os) {
  os << "Aux Eobf: " << "x_srcndx=" << r.x_srcndx << ", x_lnno=" << r.x_lnno << std::endl;
}

void print(const aux_bobf& r, std::ostream& os) {
  os << "Aux Bobf: " << "x_srcndx=" << r.x_srcndx << ", x_lnno=" << r.x_lnno << ", x_endndx=" << r.x_endndx
     << std::endl;
}

void print(const aux_var& r, std::ostream& os) {
  os << "Aux Var: " << "x_tagndx=" << r.x_tagndx << ", x_size=" << r.x_size << std::endl;
}

void print(const aux_field& r, std::ostream& os) { os << "Aux Field: " << "x_size=" << r.x_size << std::endl; }

// hasAux returns no kind for this record, so a caller must learn by other means that an entry has
// this layout.
void print(const aux_fcn_calls& r, std::ostream& os) {
  os << "Aux Calls: " << "x_calleendx=" << r.x_calleendx << ", x_is_interrupt=" << r.x_is_interrupt << std::endl;
}
