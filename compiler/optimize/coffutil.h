#pragma once
// The compiler's own object-file module: a plain in-memory image of one
// relocatable object file, the layout step that computes every file
// position, the writer, a reader and a printer of the same image, and small
// helpers that classify section flags, symbol types and classes.
//
// Every header and record is kept in its file bytes (little-endian, packed),
// so the writer writes each one as it lies and the object writer can patch a
// field of a record it appended long ago. The accessors below read and write
// those bytes field by field, independent of the host's byte order.

#include <cstdint>
#include <string>
#include <vector>

namespace coffutil {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

#define COFFUTIL_U8(name, at)                               \
  uint8_t name() const { return b[at]; }                    \
  void set_##name(uint8_t v) { b[at] = v; }
#define COFFUTIL_I8(name, at)                                   \
  int8_t name() const { return static_cast<int8_t>(b[at]); }    \
  void set_##name(int8_t v) { b[at] = static_cast<uint8_t>(v); }
#define COFFUTIL_U16(name, at)                              \
  uint16_t name() const { return get16(b + (at)); }         \
  void set_##name(uint16_t v) { put16(b + (at), v); }
#define COFFUTIL_I16(name, at)                                               \
  int16_t name() const { return static_cast<int16_t>(get16(b + (at))); }     \
  void set_##name(int16_t v) { put16(b + (at), static_cast<uint16_t>(v)); }
#define COFFUTIL_U32(name, at)                              \
  uint32_t name() const { return get32(b + (at)); }         \
  void set_##name(uint32_t v) { put32(b + (at), v); }

// Sizes of the records in the file, in bytes.
inline constexpr unsigned FILHSZ = 20;
inline constexpr unsigned OPTHSZ = 18;
inline constexpr unsigned SCNHSZ = 40;
inline constexpr unsigned RELSZ = 12;
inline constexpr unsigned LINESZ = 16;
inline constexpr unsigned SYMESZ = 20;
inline constexpr unsigned GNU_RELSZ = 10;
inline constexpr unsigned GNU_LINESZ = 6;

inline constexpr uint16_t COFF_MAGIC = 0x1240;

struct filehdr {
  uint8_t b[FILHSZ] = {};
  COFFUTIL_U16(f_magic, 0)
  COFFUTIL_U16(f_nscns, 2)
  COFFUTIL_U32(f_timdat, 4)
  COFFUTIL_U32(f_symptr, 8)
  COFFUTIL_U32(f_nsyms, 12)
  COFFUTIL_U16(f_opthdr, 16)
  COFFUTIL_U16(f_flags, 18)
};

struct opthdr {
  uint8_t b[OPTHSZ] = {};
  COFFUTIL_U16(magic, 0)
  COFFUTIL_U32(vstamp, 2)
  COFFUTIL_U32(proc_type, 6)
  COFFUTIL_U32(rom_width_bits, 10)
  COFFUTIL_U32(ram_width_bits, 14)
};

// The name field (bytes 0..7) holds the name inline, zero-padded, or four
// zero bytes and a string-table offset (bytes 4..7).
struct scnhdr {
  uint8_t b[SCNHSZ] = {};
  COFFUTIL_U32(s_offset, 4)
  COFFUTIL_U32(s_paddr, 8)
  COFFUTIL_U32(s_vaddr, 12)
  COFFUTIL_U32(s_size, 16)
  COFFUTIL_U32(s_scnptr, 20)
  COFFUTIL_U32(s_relptr, 24)
  COFFUTIL_U32(s_lnnoptr, 28)
  COFFUTIL_U16(s_nreloc, 32)
  COFFUTIL_U16(s_nlnno, 34)
  COFFUTIL_U32(s_flags, 36)
  uint8_t* s_name() { return b; }
  const uint8_t* s_name() const { return b; }
};

struct reloc {
  uint8_t b[RELSZ] = {};
  COFFUTIL_U32(r_vaddr, 0)
  COFFUTIL_U32(r_symndx, 4)
  COFFUTIL_I16(r_offset, 8)
  COFFUTIL_U16(r_type, 10)
};

struct lineno {
  uint8_t b[LINESZ] = {};
  COFFUTIL_U32(l_srcndx, 0)
  COFFUTIL_U16(l_lnno, 4)
  COFFUTIL_U32(l_paddr, 6)
  COFFUTIL_U16(l_flags, 10)
  COFFUTIL_U32(l_fcnndx, 12)
};

// One 20-byte entry of the symbol table: a symbol record (the named
// accessors) or an aux entry (the offset accessors with the aux_ offsets).
struct symrec {
  uint8_t b[SYMESZ] = {};
  COFFUTIL_U32(n_offset, 4)
  COFFUTIL_U32(n_value, 8)
  COFFUTIL_I16(n_scnum, 12)
  COFFUTIL_U32(n_type, 14)
  COFFUTIL_I8(n_sclass, 18)
  COFFUTIL_U8(n_numaux, 19)
  uint8_t* n_name() { return b; }
  const uint8_t* n_name() const { return b; }
  uint16_t u16(unsigned at) const { return get16(b + at); }
  uint32_t u32(unsigned at) const { return get32(b + at); }
  void set_u16(unsigned at, uint16_t v) { put16(b + at, v); }
  void set_u32(unsigned at, uint32_t v) { put32(b + at, v); }
};

#undef COFFUTIL_U8
#undef COFFUTIL_I8
#undef COFFUTIL_U16
#undef COFFUTIL_I16
#undef COFFUTIL_U32

// Field offsets inside an aux entry, by the aux kind that has them.
namespace aux {
// file
inline constexpr unsigned x_offset = 0, x_incline = 4, x_flags = 8;
// section
inline constexpr unsigned x_scnlen = 0, x_nreloc = 4, x_nlinno = 6;
// function
inline constexpr unsigned fcn_x_tagndx = 0, fcn_x_size = 4, x_lnnoptr = 8, fcn_x_endndx = 12, x_actscnum = 16;
// begin and end of function or block
inline constexpr unsigned x_srcndx = 0, bobf_x_lnno = 4, bobf_x_endndx = 12;
// tag, end of structure, structure variable, bit field, array
inline constexpr unsigned x_tagndx = 0, x_lnno = 4, x_size = 6, x_endndx = 12, x_dimen = 8;
}  // namespace aux

}  // namespace coffutil

// Bits of the file header's f_flags that the compiler sets.
inline constexpr uint16_t COFF_F_EXTENDED = 0x4000;
inline constexpr uint16_t COFF_F_GENERIC = 0x8000;

// Section flag bits.
inline constexpr uint32_t COFF_STYP_TEXT = 0x20;
inline constexpr uint32_t COFF_STYP_DATA = 0x40;
inline constexpr uint32_t COFF_STYP_BSS = 0x80;
inline constexpr uint32_t COFF_STYP_DATA_ROM = 0x100;
inline constexpr uint32_t COFF_STYP_ABS = 0x1000;
inline constexpr uint32_t COFF_STYP_SHARED = 0x2000;
inline constexpr uint32_t COFF_STYP_OVERLAY = 0x4000;
inline constexpr uint32_t COFF_STYP_ACCESS = 0x8000;
inline constexpr uint32_t COFF_STYP_ACTREC = 0x10000;

// Aux kinds that coff_has_aux gives.
enum coff_aux_kind {
  COFF_AUX_NONE = 0,
  COFF_AUX_FILE = 1,
  COFF_AUX_SCN = 2,
  COFF_AUX_TAG = 3,
  COFF_AUX_EOS = 4,
  COFF_AUX_FCN = 5,
  COFF_AUX_ARR = 6,
  COFF_AUX_EOBF = 7,
  COFF_AUX_BOBF = 8,
  COFF_AUX_VAR = 9,
  COFF_AUX_FIELD = 11,
};

struct coff_section {
  coffutil::scnhdr header;
  std::vector<coffutil::reloc> relocs;  // s_nreloc records, or none
  std::vector<coffutil::lineno> lines;  // s_nlnno records, or none
  std::vector<uint8_t> raw;             // s_size bytes, or none
};

struct coff_object {
  std::string name;
  coffutil::filehdr filehdr;
  coffutil::opthdr opthdr;
  std::vector<coff_section> sections;     // f_nscns
  std::vector<coffutil::symrec> symbols;  // f_nsyms entries, aux entries included
  std::vector<uint8_t> strings;           // the whole string table, its length word first; empty for none
};

// A new empty object; null after "Out of memory." when it cannot be made.
coff_object* coff_create();
// Frees the object and everything it owns; null is allowed.
void coff_free(coff_object* object);
// Frees a section's relocations, line numbers and raw data.
void coff_free_section(coff_section* section);

// Lays out the file: positions and counts of every area, the time stamp,
// f_opthdr, the function line pointers and the magic number.
void coff_preWrite(coff_object* object);
// Points x_lnnoptr of each function's aux entry at the first line record of
// its section that names the function.
void coff_fixupAuxFcns(coff_object* object);
// Writes the laid-out object under its name, whole or not at all. 1 on
// success; -1 after a printed message (with the system's reason) when a part
// could not be written; 0 when the file cannot be created, has become an
// input of the run or cannot replace what has its name (then after a message
// with the reason).
int coff_write(coff_object* object);

// Reads an object file; null after a printed message.
coff_object* coff_read(const char* name);

// Section flags from a section kind (1 code, 2 idata, 3 udata, 4 romdata,
// 5 activation record, 6 tmpdata) and the attributes.
void set_scn_flags(coffutil::scnhdr* header, int kind, int absolute, int shared, int overlay, int access);
// The section kind 1..5 by the first matching flag bit, 0 for none.
int getScnType(const coffutil::scnhdr* header);
int isScnActRec(const coffutil::scnhdr* header);
int isScnAbs(const coffutil::scnhdr* header);
int isScnShared(const coffutil::scnhdr* header);
int isScnOverlay(const coffutil::scnhdr* header);

int coff_is_array(const coffutil::symrec* symbol);
int coff_is_function(const coffutil::symrec* symbol);
int coff_is_tag(const coffutil::symrec* symbol);
int coff_is_sue_var(const coffutil::symrec* symbol);
int coff_isScn(const coffutil::symrec* symbol);
int coff_isRelocatable(const coffutil::symrec* symbol);
int coff_has_aux(const coffutil::symrec* symbol);

int coff_hasRelocation(const coffutil::filehdr* header);
int coff_isExecutable(const coffutil::filehdr* header);
int coff_hasLineNumbers(const coffutil::filehdr* header);
int coff_hasLocalSymbols(const coffutil::filehdr* header);

// "0x" and 2 x width hex digits of the value masked to width bytes (widths
// 1 to 4), "<NaN>" for any other width. The text lives in one static buffer
// that the next call overwrites.
const char* hexPrint(unsigned long value, int width);

// Printers, all on standard output.
void coff_print(const coff_object* object);
void coff_print_filehdr(const coffutil::filehdr* header);
void coff_print_opthdr(const coffutil::opthdr* header);
void coff_print_scnhdr(const coffutil::scnhdr* header);
void coff_print_reloc(const uint8_t* record);       // 12-byte form
void coff_print_gnureloc(const uint8_t* record);    // 10-byte form
void coff_print_lineno(const uint8_t* record);      // 16-byte form
void coff_print_gnulineno(const uint8_t* record);   // 6-byte form
void coff_print_syment(const coffutil::symrec* symbol);
void coff_print_aux_file(const coffutil::symrec* entry);
void coff_print_aux_scn(const coffutil::symrec* entry);
void coff_print_aux_tag(const coffutil::symrec* entry);
void coff_print_aux_eos(const coffutil::symrec* entry);
void coff_print_aux_fcn(const coffutil::symrec* entry);
void coff_print_aux_arr(const coffutil::symrec* entry);
void coff_print_aux_eobf(const coffutil::symrec* entry);
void coff_print_aux_bobf(const coffutil::symrec* entry);
void coff_print_aux_var(const coffutil::symrec* entry);
void coff_print_aux_field(const coffutil::symrec* entry);
void coff_print_rawdata(const uint8_t* bytes, unsigned long count);
