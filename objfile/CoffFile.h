#pragma once
// The records of the object-file format and their byte layouts.
//
// Every record is a plain struct with host-typed fields; encode() and decode()
// move it to and from its little-endian file bytes, field by field, so nothing
// here depends on the host's byte order, padding or alignment. The classifying
// predicates, comparisons and printers of the records are declared at the end.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "LanguageToolShared/reloc_type.h"

// Magic numbers of the file header.
inline constexpr uint16_t COFF_MAGIC = 0x1240;      // the current format
inline constexpr uint16_t COFF_MAGIC_OLD = 0x1234;  // earlier revision, refused as out of date

// Sizes of the records in the file, in bytes.
inline constexpr uint32_t FILHSZ = 20;      // filehdr
inline constexpr uint32_t OPTHSZ = 18;      // opthdr; also the f_opthdr value of a current file
inline constexpr uint32_t SCNHSZ = 40;      // scnhdr
inline constexpr uint32_t RELSZ = 12;       // reloc
inline constexpr uint32_t LINESZ = 16;      // coff_lineno
inline constexpr uint32_t SYMESZ = 20;      // syment and every auxiliary entry
inline constexpr uint32_t GNU_LINESZ = 6;   // gnu_lineno of an older file
inline constexpr uint32_t GNU_RELSZ = 10;   // gnu_reloc of an older file
inline constexpr uint32_t NAME_LEN = 8;     // inline name bytes of scnhdr and syment

// Bits of filehdr::f_flags.
enum FileHdrFlags : uint16_t {
  F_RELFLG = 0x0001,    // relocation entries stripped
  F_EXEC = 0x0002,      // a linked executable
  F_LNNO = 0x0004,      // line-number entries stripped
  F_LSYMS = 0x0080,     // local symbols stripped
  F_EXTENDED = 0x4000,  // code uses the extended instruction set
  F_GENERIC = 0x8000,   // built for the generic processor of a core family
};

// Section type bits and attribute bits of scnhdr::s_flags.
enum ScnFlags : uint32_t {
  STYP_TEXT = 0x00020,     // code
  STYP_DATA = 0x00040,     // initialised data
  STYP_BSS = 0x00080,      // uninitialised data: no raw data in the file
  STYP_DATA_ROM = 0x00100, // data placed in program memory
  STYP_ABS = 0x01000,      // fixed address
  STYP_SHARED = 0x02000,
  STYP_OVERLAY = 0x04000,
  STYP_ACCESS = 0x08000,   // lies in the access bank
  STYP_ACTREC = 0x10000,   // activation-record section
};

// Kind of an auxiliary symbol-table entry; 0 marks a symbol entry.
enum AuxKind : int {
  AUX_NONE = 0,
  AUX_FILE = 1,
  AUX_SCN = 2,
  AUX_TAG = 3,
  AUX_EOS = 4,
  AUX_FCN = 5,
  AUX_ARR = 6,
  AUX_EOBF = 7,
  AUX_BOBF = 8,
  AUX_VAR = 9,
  AUX_FCN_CALLS = 10,
  AUX_FIELD = 11,
};

// x_calleendx of an aux_fcn_calls entry that names no symbol (a call through a pointer).
inline constexpr uint32_t NO_CALLEE = 0xFFFFFFFFu;

// l_flags bit: l_fcnndx is valid.
inline constexpr uint16_t LINENO_HASFCN = 0x0001;

// ---------------------------------------------------------------------------
// Records

struct filehdr {
  uint16_t f_magic = 0;
  uint16_t f_nscns = 0;
  uint32_t f_timdat = 0;  // seconds since 1970-01-01 00:00 UTC
  uint32_t f_symptr = 0;  // byte position of the symbol table; 0 when it is empty
  uint32_t f_nsyms = 0;   // 20-byte entries, auxiliary entries included
  uint16_t f_opthdr = 0;  // 18 in a current file
  uint16_t f_flags = 0;   // FileHdrFlags
};

struct opthdr {
  uint16_t magic = 0;
  uint32_t vstamp = 0;
  uint32_t proc_type = 0;  // processor-type code in the low 16 bits
  uint32_t rom_width_bits = 0;
  uint32_t ram_width_bits = 0;
};

// A name field of a section header or symbol: up to 8 inline bytes, or four
// zero bytes and a string-table offset.
struct scnhdr {
  char _s_name[NAME_LEN] = {};
  uint32_t s_paddr = 0;
  uint32_t s_vaddr = 0;
  uint32_t s_size = 0;     // bytes of raw data
  uint32_t s_scnptr = 0;   // byte position of the raw data; 0 when the file holds none
  uint32_t s_relptr = 0;
  uint32_t s_lnnoptr = 0;
  uint16_t s_nreloc = 0;
  uint16_t s_nlnno = 0;
  uint32_t s_flags = 0;    // ScnFlags

  // The string-table offset held in name bytes 4..7 (meaningful when bytes 0..3 are zero).
  uint32_t s_offset() const;
  // Stores four zero bytes and `offset` into the name field.
  void set_s_offset(uint32_t offset);
};

struct reloc {
  uint32_t r_vaddr = 0;   // byte offset of the patched location in the section's raw data
  uint32_t r_symndx = 0;  // symbol index, auxiliary entries counted
  int16_t r_offset = 0;   // signed addend
  uint16_t r_type = 0;    // RelocType
};

struct coff_lineno {
  uint32_t l_srcndx = 0;
  uint16_t l_lnno = 0;
  uint32_t l_paddr = 0;
  uint16_t l_flags = 0;   // LINENO_HASFCN
  uint32_t l_fcnndx = 0;
};

struct syment {
  char _n_name[NAME_LEN] = {};
  uint32_t n_value = 0;
  int16_t n_scnum = 0;    // 1-based section number; 0, -1, -2 name no section
  uint32_t n_type = 0;
  int8_t n_sclass = 0;    // Coff::StorageClass
  uint8_t n_numaux = 0;

  uint32_t n_offset() const;
  void set_n_offset(uint32_t offset);
};

// Auxiliary entries. Each lists only the fields its layout gives; encode()
// writes those and leaves the other bytes of the 20-byte entry as they were.
struct aux_file {       // kind 1
  uint32_t x_offset = 0;   // string-table offset of the source file name
  uint32_t x_incline = 0;
  uint8_t x_flags = 0;
};
struct aux_scn {        // kind 2
  uint32_t x_scnlen = 0;
  uint16_t x_nreloc = 0;
  uint16_t x_nlinno = 0;
};
struct aux_tag {        // kind 3
  uint16_t x_size = 0;     // byte 6
  uint32_t x_endndx = 0;   // byte 12
};
struct aux_eos {        // kind 4
  uint32_t x_tagndx = 0;   // byte 0
  uint16_t x_size = 0;     // byte 6
};
struct aux_fcn {        // kind 5
  uint32_t x_tagndx = 0;
  uint32_t x_size = 0;
  uint32_t x_lnnoptr = 0;  // byte position of the line entry that carries the function's index
  uint32_t x_endndx = 0;
  int16_t x_actscnum = 0;  // section number of the activation-record section
};
struct aux_arr {        // kind 6
  uint32_t x_tagndx = 0;
  uint16_t x_lnno = 0;
  uint16_t x_size = 0;
  uint16_t x_dimen[4] = {};
};
struct aux_eobf {       // kind 7
  uint32_t x_srcndx = 0;
  uint16_t x_lnno = 0;
};
struct aux_bobf {       // kind 8
  uint32_t x_srcndx = 0;
  uint16_t x_lnno = 0;
  uint32_t x_endndx = 0;   // byte 12
};
struct aux_var {        // kind 9
  uint32_t x_tagndx = 0;
  uint16_t x_size = 0;     // byte 6
};
struct aux_fcn_calls {  // kind 10
  uint32_t x_calleendx = 0;  // NO_CALLEE names no symbol
  uint32_t x_is_interrupt = 0;
};
struct aux_field {      // kind 11
  uint16_t x_size = 0;     // byte 6
};

// Records of older files (no optional header); read and converted, never written.
struct gnu_lineno {
  uint32_t l_addr = 0;    // l_symndx of a function when l_lnno is 0, else l_paddr
  uint16_t l_lnno = 0;
};
struct gnu_reloc {
  uint32_t r_vaddr = 0;
  uint32_t r_symndx = 0;
  uint16_t r_type = 0;
};

// ---------------------------------------------------------------------------
// Byte layouts: decode reads the record from its file bytes, encode writes it.
// `p` points at the record's first byte; the caller provides the record's size.

void decode(const uint8_t* p, filehdr& r);
void decode(const uint8_t* p, opthdr& r);
void decode(const uint8_t* p, scnhdr& r);
void decode(const uint8_t* p, reloc& r);
void decode(const uint8_t* p, coff_lineno& r);
void decode(const uint8_t* p, syment& r);
void decode(const uint8_t* p, aux_file& r);
void decode(const uint8_t* p, aux_scn& r);
void decode(const uint8_t* p, aux_tag& r);
void decode(const uint8_t* p, aux_eos& r);
void decode(const uint8_t* p, aux_fcn& r);
void decode(const uint8_t* p, aux_arr& r);
void decode(const uint8_t* p, aux_eobf& r);
void decode(const uint8_t* p, aux_bobf& r);
void decode(const uint8_t* p, aux_var& r);
void decode(const uint8_t* p, aux_fcn_calls& r);
void decode(const uint8_t* p, aux_field& r);
void decode(const uint8_t* p, gnu_lineno& r);
void decode(const uint8_t* p, gnu_reloc& r);

void encode(const filehdr& r, uint8_t* p);
void encode(const opthdr& r, uint8_t* p);
void encode(const scnhdr& r, uint8_t* p);
void encode(const reloc& r, uint8_t* p);
void encode(const coff_lineno& r, uint8_t* p);
void encode(const syment& r, uint8_t* p);
void encode(const aux_file& r, uint8_t* p);
void encode(const aux_scn& r, uint8_t* p);
void encode(const aux_tag& r, uint8_t* p);
void encode(const aux_eos& r, uint8_t* p);
void encode(const aux_fcn& r, uint8_t* p);
void encode(const aux_arr& r, uint8_t* p);
void encode(const aux_eobf& r, uint8_t* p);
void encode(const aux_bobf& r, uint8_t* p);
void encode(const aux_var& r, uint8_t* p);
void encode(const aux_fcn_calls& r, uint8_t* p);
void encode(const aux_field& r, uint8_t* p);

// One 20-byte entry of the symbol table, a symbol or an auxiliary entry, kept
// in its file bytes so that bytes no layout names travel unchanged. View it
// through the record its kind names:
//   syment s = entry.as<syment>(); s.n_value += 2; entry.set(s);
//   aux_fcn f = entry.as<aux_fcn>();
struct SymEntry {
  std::array<uint8_t, SYMESZ> bytes{};

  SymEntry() = default;
  template <class R>
  explicit SymEntry(const R& record) { encode(record, bytes.data()); }

  template <class R>
  R as() const {
    R r;
    decode(bytes.data(), r);
    return r;
  }
  template <class R>
  void set(const R& record) { encode(record, bytes.data()); }

  bool operator==(const SymEntry&) const = default;
};

// ---------------------------------------------------------------------------
// Classification of records.

bool isAry(const syment& sym);          // some derived-type field is 3 (array)
bool isFcn(const syment& sym);          // derived-type field 0 is 2 (function)
bool isTag(const syment& sym);          // class 10, 12 or 15
bool isField(const syment& sym);        // class 18
bool isVar(const syment& sym);          // base type 8, 9 or 10
bool isScn(const syment& sym);          // class 109, or class 3 with an inline name starting "."
bool isRelocatable(const syment& sym);  // n_scnum >= 1 and class 2, 3, 6, 100 or 101
// The AuxKind of the symbol's first auxiliary entry (never AUX_FCN_CALLS).
int hasAux(const syment& sym);

bool hasRelocation(const filehdr& hdr);
bool isExecutable(const filehdr& hdr);
bool hasLineNumbers(const filehdr& hdr);
bool hasLocalSymbols(const filehdr& hdr);

bool hasFcnIndex(const coff_lineno& line);

bool isTextScn(const scnhdr& hdr);
bool isDataScn(const scnhdr& hdr);
bool isBssScn(const scnhdr& hdr);
bool isRomDataScn(const scnhdr& hdr);
bool isActRecScn(const scnhdr& hdr);

// Relocation entries are equal by r_vaddr, r_symndx and r_type (the addend is
// not compared) and ordered by r_vaddr; line-number entries are equal by
// l_srcndx, l_lnno and l_paddr and ordered by l_lnno.
bool operator<(const reloc& a, const reloc& b);
bool operator==(const reloc& a, const reloc& b);
bool operator<(const coff_lineno& a, const coff_lineno& b);
bool operator==(const coff_lineno& a, const coff_lineno& b);

// ---------------------------------------------------------------------------
// Record printers: labelled text of one record, each line flushed.

void print(const filehdr& r, std::ostream& os);
void print(const opthdr& r, std::ostream& os);
void print(const scnhdr& r, std::ostream& os);
void print(const reloc& r, std::ostream& os);
void print(const gnu_lineno& r, std::ostream& os);
void print(const coff_lineno& r, std::ostream& os);
void print(const syment& r, std::ostream& os);
void print(const aux_file& r, std::ostream& os);
void print(const aux_scn& r, std::ostream& os);
void print(const aux_tag& r, std::ostream& os);
void print(const aux_eos& r, std::ostream& os);
void print(const aux_fcn& r, std::ostream& os);
void print(const aux_arr& r, std::ostream& os);
void print(const aux_eobf& r, std::ostream& os);
void print(const aux_bobf& r, std::ostream& os);
void print(const aux_var& r, std::ostream& os);
void print(const aux_field& r, std::ostream& os);
void print(const aux_fcn_calls& r, std::ostream& os);
