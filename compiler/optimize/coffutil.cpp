// The compiler's object-file module: layout, writing, reading and printing
// of a coff_object, and the helpers that classify its records.

#include "compiler/optimize/coffutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/atomic_file.h"

using coffutil::filehdr;
using coffutil::lineno;
using coffutil::opthdr;
using coffutil::reloc;
using coffutil::scnhdr;
using coffutil::symrec;

namespace {

// A section whose contents the file carries (neither uninitialised data nor
// an activation record).
bool s_has_raw_data(const scnhdr& header) {
  // Either bit alone rules the section out: flags 0x1080 (absolute plus uninitialised) leave 0x80
  // after the mask, so the answer is false. Both the layout and the search for the string table in
  // coff_read rely on this test, so they agree on which sizes take up file space.
  return (header.s_flags() & (COFF_STYP_BSS | COFF_STYP_ACTREC)) == 0;
}

// Bits 5 and up of n_type: nine 3-bit derived-type fields, the outermost first.
unsigned s_derived_field(uint32_t type, int level) { return (type >> (5 + 3 * level)) & 7u; }

}  // namespace

coff_object* coff_create() {
  // Value initialisation leaves every header byte zero and every vector empty, so fields nobody
  // sets reach the file as zero. The caller owns the result and gives it back through coff_free.
  coff_object* object = new (std::nothrow) coff_object();
  if (object == nullptr) std::fputs("Out of memory.\n", stdout);
  return object;
}

void coff_free_section(coff_section* section) {
  if (section == nullptr) return;
  // Swapping with an empty temporary gives the memory back at once, which clear() does not
  // promise. The counts in the section header keep their old values until coff_preWrite sets them
  // again.
  std::vector<coffutil::reloc>().swap(section->relocs);
  std::vector<coffutil::lineno>().swap(section->lines);
  std::vector<uint8_t>().swap(section->raw);
}

void coff_free(coff_object* object) {
  if (object == nullptr) return;
  for (coff_section& section : object->sections) coff_free_section(&section);
  delete object;
}

// ---------------------------------------------------------------------------
// Layout and writing

void coff_preWrite(coff_object* object) {
  filehdr& fh = object->filehdr;
  // The symbol count takes in aux entries too, because each one fills a whole 20-byte slot of the
  // table.
  fh.set_f_nscns(static_cast<uint16_t>(object->sections.size()));
  fh.set_f_nsyms(static_cast<uint32_t>(object->symbols.size()));

  // The counts in the headers follow what the sections really hold, so the
  // writer never reads past a record array.
  uint32_t raw_bytes = 0, reloc_bytes = 0, line_bytes = 0;
  // First pass: every area's total size must be known before any position can be given, because
  // all raw data comes before all relocations, and those before all line numbers.
  for (coff_section& section : object->sections) {
    scnhdr& h = section.header;
    h.set_s_nreloc(static_cast<uint16_t>(section.relocs.size()));
    h.set_s_nlnno(static_cast<uint16_t>(section.lines.size()));
    // A section without raw data keeps the s_size its builder gave it. Taking the size from the
    // empty raw vector would lose how much memory it reserves.
    if (s_has_raw_data(h)) {
      h.set_s_size(static_cast<uint32_t>(section.raw.size()));
      raw_bytes += h.s_size();
    }
    reloc_bytes += coffutil::RELSZ * h.s_nreloc();
    line_bytes += coffutil::LINESZ * h.s_nlnno();
  }

  const uint32_t headers = coffutil::FILHSZ + coffutil::OPTHSZ;
  // Each area starts where the one before it ends. With one section of 10 raw bytes, 2 relocations
  // and 1 line record, the headers take 38 bytes, so raw data starts at 38 + 40 = 78, relocations
  // at 88, lines at 88 + 24 = 112 and symbols at 112 + 16 = 128.
  uint32_t raw_ptr = headers + coffutil::SCNHSZ * fh.f_nscns();
  uint32_t reloc_ptr = raw_ptr + raw_bytes;
  uint32_t line_ptr = reloc_ptr + reloc_bytes;
  const uint32_t symbol_ptr = line_ptr + line_bytes;

  // The stamp is the current time, so two runs over the same input can differ in these four bytes.
  fh.set_f_timdat(static_cast<uint32_t>(std::time(nullptr)));
  // A zero position together with a zero count tells coff_read that there is no symbol table, and
  // makes it look for the strings after the last described area instead.
  fh.set_f_symptr(fh.f_nsyms() != 0 ? symbol_ptr : 0);
  fh.set_f_opthdr(coffutil::OPTHSZ);

  // Second pass: three cursors move on section by section, in the same order in which coff_write
  // puts the records out. An empty area gets position 0, which coff_write and coff_read take as
  // nothing there in the case of raw data.
  for (coff_section& section : object->sections) {
    scnhdr& h = section.header;
    const bool raw = s_has_raw_data(h);
    h.set_s_scnptr(raw && h.s_size() != 0 ? raw_ptr : 0);
    h.set_s_relptr(h.s_nreloc() != 0 ? reloc_ptr : 0);
    h.set_s_lnnoptr(h.s_nlnno() != 0 ? line_ptr : 0);
    line_ptr += coffutil::LINESZ * h.s_nlnno();
    reloc_ptr += coffutil::RELSZ * h.s_nreloc();
    if (raw) raw_ptr += h.s_size();
  }

  // This must follow the loop above, since the function pointers are computed from each section's
  // s_lnnoptr, which has only now been given its value.
  coff_fixupAuxFcns(object);
  fh.set_f_magic(coffutil::COFF_MAGIC);
}

void coff_fixupAuxFcns(coff_object* object) {
  if (object->sections.empty()) return;
  const size_t count = object->symbols.size();
  std::vector<std::unordered_map<uint64_t, size_t>> first_line(object->sections.size());
  std::vector<bool> indexed(object->sections.size(), false);
  // The step passes over a symbol's aux entries, so their bytes are never taken for a symbol
  // record: a symbol at index 4 with one aux entry is followed by the one at index 6.
  for (size_t i = 0; i < count; i += 1 + object->symbols[i].n_numaux()) {
    const symrec& symbol = object->symbols[i];
    // The bounds test covers a last symbol that announces an aux entry the table does not hold;
    // the write to i + 1 below would otherwise go past the end.
    if (coff_has_aux(&symbol) != COFF_AUX_FCN || i + 1 >= count) continue;
    // A function whose section number names no section of the object has no
    // line records to point at.
    const int scnum = symbol.n_scnum();
    // Section numbers count from 1, so number 1 is sections[0]. Zero and negative numbers drop out
    // here, before the cast to an unsigned index.
    if (scnum < 1 || static_cast<size_t>(scnum) > object->sections.size()) continue;
    const coff_section& section = object->sections[static_cast<size_t>(scnum) - 1];
    // Each section's lines are indexed once (by the symbol each names, its
    // first line), so a module of many functions costs no pass per function.
    std::unordered_map<uint64_t, size_t>& first = first_line[static_cast<size_t>(scnum) - 1];
    if (!indexed[static_cast<size_t>(scnum) - 1]) {
      indexed[static_cast<size_t>(scnum) - 1] = true;
      // emplace leaves a key that is already there alone, so the lowest k of each function
      // survives. Assigning through the index operator would keep the last line instead.
      for (size_t k = 0; k < section.lines.size(); ++k) first.emplace(section.lines[k].l_fcnndx(), k);
    }
    // The key is the symbol's own index in the table, which is what l_fcnndx holds. With s_lnnoptr
    // 112 and the first match at record 2, the pointer becomes 112 + 2 * 16 = 144. A function
    // without line records keeps the x_lnnoptr it had.
    if (const auto at = first.find(i); at != first.end())
      object->symbols[i + 1].set_u32(coffutil::aux::x_lnnoptr,
                                     section.header.s_lnnoptr() + coffutil::LINESZ * static_cast<uint32_t>(at->second));
  }
}

namespace {

// Prints the message of an area of the object that could not be written;
// `error` is the system's reason, 0 when there is none.
void s_report_area(const char* name, const char* area, int error) {
  // The form without a reason serves the cases where the object contradicts itself, such as a
  // length larger than the bytes held, and no system call has failed.
  if (error != 0)
    std::printf("File '%s' could not write COFF %s: %s.\n", name, area, std::strerror(error));
  else
    std::printf("File '%s' could not write COFF %s.\n", name, area);
}

// Writes `size` bytes of the area; on a short write prints its message with
// the reason of the first write of `out` that failed.
bool s_write_area(const platform::AtomicFile& out, const void* data, size_t size, const char* name, const char* area) {
  // An empty area counts as written, so an empty vector's data pointer, which may be null, never
  // reaches fwrite.
  if (size == 0) return true;
  if (std::fwrite(data, 1, size, out.stream()) == size) return true;
  // EIO stands in when the stream came up short but no write error was recorded, so a failed write
  // is always printed with some reason.
  s_report_area(name, area, out.write_error() != 0 ? out.write_error() : EIO);
  return false;
}

}  // namespace

int coff_write(coff_object* object) {
  if (object == nullptr) return 0;
  platform::AtomicFile out;
  if (!out.open(object->name)) return 0;
  const char* name = object->name.c_str();

  // Nothing in this function seeks: the positions in the headers hold only because the areas go
  // out in exactly the order coff_preWrite laid them out. Relocations or line records added after
  // that call would shift everything behind them. The ok flag stops all later areas after the
  // first failure, so one message is printed.
  bool ok = s_write_area(out, object->filehdr.b, coffutil::FILHSZ, name, "file header") &&
            s_write_area(out, object->opthdr.b, coffutil::OPTHSZ, name, "optional file header");
  for (size_t i = 0; ok && i < object->sections.size(); ++i)
    ok = s_write_area(out, object->sections[i].header.b, coffutil::SCNHSZ, name, "section header");
  for (size_t i = 0; ok && i < object->sections.size(); ++i) {
    const coff_section& s = object->sections[i];
    // These are the sections to which the layout gave no raw position, so skipping them leaves no
    // gap in the file.
    if (s.header.s_scnptr() == 0 || s.header.s_size() == 0) continue;
    // The raw vector may have shrunk since the layout; writing s_size bytes from it would then
    // read past its end. The comma expression prints the message and yields false.
    ok = s.raw.size() >= s.header.s_size() ? s_write_area(out, s.raw.data(), s.header.s_size(), name, "raw data")
                                           : (s_report_area(name, "raw data", 0), false);
  }
  // All sections' relocations go out before any line record, matching the separate relocation and
  // line cursors of the layout. Merging this loop with the next one would put both areas at the
  // wrong positions.
  for (size_t i = 0; ok && i < object->sections.size(); ++i)
    for (const reloc& r : object->sections[i].relocs)
      if (ok) ok = s_write_area(out, r.b, coffutil::RELSZ, name, "relocation entries");
  for (size_t i = 0; ok && i < object->sections.size(); ++i)
    for (const lineno& l : object->sections[i].lines)
      if (ok) ok = s_write_area(out, l.b, coffutil::LINESZ, name, "line numbers");
  if (ok && object->filehdr.f_nsyms() != 0)
    for (const symrec& s : object->symbols)
      if (ok) ok = s_write_area(out, s.b, coffutil::SYMESZ, name, "symbol table");
  // The length word counts itself: a table holding one name of 9 characters and its zero byte has
  // length 4 + 10 = 14. Only that many bytes are written even when the vector is longer, and a
  // length beyond the vector is an error.
  if (ok && object->strings.size() >= 4) {
    const uint32_t length = coffutil::get32(object->strings.data());
    ok = length <= object->strings.size() ? s_write_area(out, object->strings.data(), length, name, "string table")
                                          : (s_report_area(name, "string table", 0), false);
  }
  if (!ok) {
    out.discard();
    return -1;
  }
  if (out.commit()) return 1;
  // Buffered bytes meet a full disk only here, and a target that cannot be
  // replaced (a file that may not be renamed over) only at the rename: both
  // are reported here with their reason. A target found to be an input is
  // one that cannot be opened.
  if (out.refused()) {
    // The result is the same 0 as for a failed open, so errno is set here to let a caller that
    // prints the system's reason find one.
    errno = EPERM;
    return 0;
  }
  std::printf("File '%s' could not be written: %s\n", name, std::strerror(out.error()));
  return -1;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Bounds-checked reading of an open file. The size is measured once at construction, and stays 0
// when that fails, so every read of one or more bytes is then refused. The reader does not own the
// file: coff_read closes it.
class s_reader {
 public:
  explicit s_reader(std::FILE* file) : file_(file) {
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      const long end = std::ftell(file_);
      size_ = end > 0 ? static_cast<unsigned long long>(end) : 0;
    }
  }
  // Reads `size` bytes at `offset` into `dst`; false when the file is shorter.
  bool read(unsigned long long offset, unsigned long long size, void* dst) {
    // Comparing against the remainder avoids the sum offset + size, which could wrap around. In a
    // 100-byte file, 20 bytes at offset 90 are refused because 20 > 10.
    if (offset > size_ || size > size_ - offset) return false;
    if (size == 0) return true;
    // The cast cannot lose bits: offset is at most size_, which itself came from the long that
    // ftell returned.
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, static_cast<size_t>(size), file_) == size;
  }
  // The same into a vector resized to `size`; checks the size before it allocates.
  template <class T>
  bool read_vector(unsigned long long offset, unsigned long long count, std::vector<T>& v) {
    // The product cannot overflow, since the callers' counts come from 16-bit and 32-bit fields
    // and the largest record is 20 bytes.
    const unsigned long long bytes = count * sizeof(T);
    if (offset > size_ || bytes > size_ - offset) return false;
    // By now the bytes are known to exist in the file, so a damaged count cannot ask for more
    // memory than the file's own size. A failing allocation still throws, and coff_read catches
    // it.
    v.resize(static_cast<size_t>(count));
    return read(offset, bytes, v.data());
  }

 private:
  std::FILE* file_;
  unsigned long long size_ = 0;
};

// read_vector fills vectors of records straight from the file, and counts bytes by sizeof, so a
// padding byte in any of these structures would shift every record after the first.
static_assert(sizeof(scnhdr) == coffutil::SCNHSZ && sizeof(reloc) == coffutil::RELSZ &&
                  sizeof(lineno) == coffutil::LINESZ && sizeof(symrec) == coffutil::SYMESZ,
              "records are their file bytes");

// The string table at `at`: its length word, then the whole table.
bool s_read_strings(s_reader& in, unsigned long long at, std::vector<uint8_t>& strings) {
  uint8_t length_word[4];
  if (!in.read(at, 4, length_word)) return false;
  const uint32_t length = coffutil::get32(length_word);
  // Reading starts again at the length word, so the vector's offsets equal the string offsets
  // stored in names. A stated length below 4 is taken as 4, which yields a table of the word
  // alone.
  return in.read_vector(at, length < 4 ? 4 : length, strings);
}

// Which of the two string-table messages a failed s_read_strings earns.
const char* s_strings_message(s_reader& in, unsigned long long at) {
  uint8_t length_word[4];
  // The length word is read once more to find out which step failed. This needs the file still
  // open, which holds because the call is an argument of s_read_failed and so runs before that
  // function closes the file.
  return in.read(at, 4, length_word) ? "File '%s', could not read COFF string table.\n"
                                     : "File '%s', could not read COFF string table length.\n";
}

coff_object* s_read_failed(std::FILE* file, coff_object* object, const char* message, const char* name) {
  // The message is the printf format itself and must contain exactly one %s. The null result lets
  // coff_read clean up and leave in a single return statement.
  std::printf(message, name);
  std::fclose(file);
  coff_free(object);
  return nullptr;
}

}  // namespace

coff_object* coff_read(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    std::printf("Could not open file '%s'.\n", name);
    return nullptr;
  }
  coff_object* object = coff_create();
  if (object == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  // Setting the name and resizing the vectors can throw. The handler at the end then closes the
  // file and frees the half-filled object, so no exception of this kind leaves the function.
  try {
    object->name = name;
    s_reader in(file);
    filehdr& fh = object->filehdr;
    if (!in.read(0, coffutil::FILHSZ, fh.b))
      return s_read_failed(file, object, "File '%s', could not read COFF file header.\n", name);
    if (fh.f_magic() != coffutil::COFF_MAGIC)
      return s_read_failed(file, object, "File '%s', does not appear to be a valid COFF file.\n", name);
    // Any other size only earns a message, and the optional header stays zero. Reading goes on,
    // because the section headers are located through f_opthdr itself and not through OPTHSZ.
    if (fh.f_opthdr() == coffutil::OPTHSZ) {
      if (!in.read(coffutil::FILHSZ, coffutil::OPTHSZ, object->opthdr.b))
        return s_read_failed(file, object, "File '%s', could not read COFF optional file header.\n", name);
    } else {
      std::printf("File '%s', missing COFF optional file header.\n", name);
    }

    if (fh.f_symptr() != 0 || fh.f_nsyms() != 0) {
      // The strings lie directly behind the symbol table: position 128 with 3 symbols gives 128 +
      // 60 = 188. The casts make the sum 64 bits wide, so large header values cannot wrap to a
      // small offset that would look valid.
      const unsigned long long strings_at =
          static_cast<unsigned long long>(fh.f_symptr()) + coffutil::SYMESZ * static_cast<unsigned long long>(fh.f_nsyms());
      if (!s_read_strings(in, strings_at, object->strings))
        return s_read_failed(file, object, s_strings_message(in, strings_at), name);
      if (!in.read_vector(fh.f_symptr(), fh.f_nsyms(), object->symbols))
        return s_read_failed(file, object, "File '%s', could not read symbol table.\n", name);
    }

    object->sections.resize(fh.f_nscns());
    for (unsigned i = 0; i < fh.f_nscns(); ++i) {
      coff_section& s = object->sections[i];
      // Headers follow each other without gaps: with an 18-byte optional header, the one for i = 2
      // is at 20 + 18 + 80 = 118.
      if (!in.read(coffutil::FILHSZ + static_cast<unsigned long long>(fh.f_opthdr()) + coffutil::SCNHSZ * i,
                   coffutil::SCNHSZ, s.header.b))
        return s_read_failed(file, object, "File '%s', could not read section header.\n", name);
      const scnhdr& h = s.header;
      // A section of size zero is done here, so its line and relocation vectors stay empty
      // whatever counts its header carries.
      if (h.s_size() == 0) continue;
      // The position decides here, not the flags: uninitialised data has a size but position 0, so
      // its raw vector stays empty.
      if (h.s_scnptr() != 0 && !in.read_vector(h.s_scnptr(), h.s_size(), s.raw))
        return s_read_failed(file, object, "File '%s', could not read raw data.\n", name);
      if (h.s_nlnno() != 0 && !in.read_vector(h.s_lnnoptr(), h.s_nlnno(), s.lines))
        return s_read_failed(file, object, "File '%s', could not read line numbers.\n", name);
      if (h.s_nreloc() != 0 && !in.read_vector(h.s_relptr(), h.s_nreloc(), s.relocs))
        return s_read_failed(file, object, "File '%s', could not read relocation info.\n", name);
    }
    // A file without symbols has no symbol-table position: its string table
    // follows the last area that the headers describe.
    if (fh.f_symptr() == 0 && fh.f_nsyms() == 0) {
      unsigned long long end = coffutil::FILHSZ + static_cast<unsigned long long>(fh.f_opthdr()) +
                               coffutil::SCNHSZ * static_cast<unsigned long long>(fh.f_nscns());
      for (const coff_section& s : object->sections) {
        const scnhdr& h = s.header;
        // An uninitialised section's s_size takes no bytes in the file and would push the end too
        // far. The 0ull term widens the sums to 64 bits before they are added and gives both
        // arguments of std::max the same type.
        if (h.s_scnptr() != 0 && s_has_raw_data(h)) end = std::max(end, 0ull + h.s_scnptr() + h.s_size());
        if (h.s_relptr() != 0) end = std::max(end, 0ull + h.s_relptr() + coffutil::RELSZ * h.s_nreloc());
        if (h.s_lnnoptr() != 0) end = std::max(end, 0ull + h.s_lnnoptr() + coffutil::LINESZ * h.s_nlnno());
      }
      if (!s_read_strings(in, end, object->strings))
        return s_read_failed(file, object, s_strings_message(in, end), name);
    }
  } catch (const std::bad_alloc&) {
    // The leading %s takes up the name argument that s_read_failed passes to every message.
    return s_read_failed(file, object, "%sOut of memory.\n", "");
  }
  std::fclose(file);
  return object;
}

// ---------------------------------------------------------------------------
// Classification

void set_scn_flags(scnhdr* header, int kind, int absolute, int shared, int overlay, int access) {
  uint32_t flags = 0;
  switch (kind) {
    case 1: flags = COFF_STYP_TEXT; break;
    case 2: flags = COFF_STYP_DATA; break;
    case 3:
    // Kinds 3 and 6 end in the same flag, so getScnType gives 3 for both and the difference cannot
    // be read back from a header.
    case 6: flags = COFF_STYP_BSS; break;
    case 4: flags = COFF_STYP_DATA_ROM; break;
    case 5: flags = COFF_STYP_ACTREC; break;
    default: break;
  }
  if (absolute) flags |= COFF_STYP_ABS;
  if (shared) flags |= COFF_STYP_SHARED;
  if (overlay) flags |= COFF_STYP_OVERLAY;
  if (access) flags |= COFF_STYP_ACCESS;
  // The whole word is replaced, so bits set earlier are lost. Kind 2 with the absolute attribute
  // gives 0x40 | 0x1000 = 0x1040; an unknown kind leaves the attributes alone.
  header->set_s_flags(flags);
}

int getScnType(const scnhdr* header) {
  const uint32_t f = header->s_flags();
  // The order decides when several bits are set: flags 0x60 hold both code and data and give 1.
  if (f & COFF_STYP_TEXT) return 1;
  if (f & COFF_STYP_DATA) return 2;
  if (f & COFF_STYP_BSS) return 3;
  if (f & COFF_STYP_DATA_ROM) return 4;
  if (f & COFF_STYP_ACTREC) return 5;
  return 0;
}

int isScnActRec(const scnhdr* header) { return (header->s_flags() & COFF_STYP_ACTREC) != 0; }
int isScnAbs(const scnhdr* header) { return (header->s_flags() & COFF_STYP_ABS) != 0; }
int isScnShared(const scnhdr* header) { return (header->s_flags() & COFF_STYP_SHARED) != 0; }
int isScnOverlay(const scnhdr* header) { return (header->s_flags() & COFF_STYP_OVERLAY) != 0; }

int coff_is_array(const symrec* symbol) {
  // Every level is searched, so an array behind another derivation counts as well. Nine levels
  // reach from bits 5 to 7 up to bits 29 to 31, the top of the 32-bit type.
  for (int level = 0; level < 9; ++level)
    if (s_derived_field(symbol->n_type(), level) == 3) return 1;
  return 0;
}

// Only the outermost derivation counts: type 0x44 has 2 in bits 5 to 7 and is a function, while a
// pointer to a function has its 2 one level further in and is not.
int coff_is_function(const symrec* symbol) { return s_derived_field(symbol->n_type(), 0) == 2; }

int coff_is_tag(const symrec* symbol) {
  const int c = symbol->n_sclass();
  return c == 10 || c == 12 || c == 15;
}

int coff_is_sue_var(const symrec* symbol) {
  // The low five bits are the base type, and the derivations above them are ignored, so 0x28 (base
  // 8 with one derivation) qualifies too.
  const uint32_t base = symbol->n_type() & 0x1f;
  return base == 8 || base == 9 || base == 10;
}

int coff_isScn(const symrec* symbol) { return symbol->n_sclass() == 109; }

int coff_isRelocatable(const symrec* symbol) {
  const int c = symbol->n_sclass();
  // A section number of zero or below names no section of the file, so such a symbol is ruled out
  // whatever its class.
  return symbol->n_scnum() > 0 && (c == 2 || c == 3 || c == 6 || c == 100 || c == 101);
}

int coff_has_aux(const symrec* symbol) {
  // The tests below run from the most specific to the least, and their order is part of the
  // result. A bit field is settled by its class before its type is looked at, and an array
  // derivation at any level wins over an outermost function.
  if (symbol->n_numaux() == 0) return COFF_AUX_NONE;
  const int c = symbol->n_sclass();
  if (c == 103) return COFF_AUX_FILE;
  if (c == 102) return COFF_AUX_EOS;
  if (c == 18) return COFF_AUX_FIELD;
  if (coff_is_array(symbol)) return COFF_AUX_ARR;
  if (coff_is_function(symbol)) return COFF_AUX_FCN;
  const uint8_t* name = symbol->n_name();
  // Four bytes are compared, the three characters and the zero after them, so a longer name that
  // merely starts with these characters does not match.
  if (std::memcmp(name, ".bf", 4) == 0) return COFF_AUX_BOBF;
  if (std::memcmp(name, ".ef", 4) == 0) return COFF_AUX_EOBF;
  if (std::memcmp(name, ".bb", 4) == 0) return COFF_AUX_BOBF;
  if (std::memcmp(name, ".eb", 4) == 0) return COFF_AUX_EOBF;
  // Tags must be tested before variables: a tag symbol may carry one of the base types that
  // coff_is_sue_var accepts, and would then be given the wrong aux layout.
  if (coff_is_tag(symbol)) return COFF_AUX_TAG;
  if (coff_is_sue_var(symbol)) return COFF_AUX_VAR;
  if (coff_isScn(symbol)) return COFF_AUX_SCN;
  return COFF_AUX_NONE;
}

// Bits 0x1, 0x4 and 0x80 say that something is absent, hence the tests for zero; only 0x2 states a
// presence. A flags word of 0 therefore means relocations, line numbers and local symbols are
// there and the file is not executable.
int coff_hasRelocation(const filehdr* header) { return (header->f_flags() & 0x1) == 0; }
int coff_isExecutable(const filehdr* header) { return (header->f_flags() & 0x2) != 0; }
int coff_hasLineNumbers(const filehdr* header) { return (header->f_flags() & 0x4) == 0; }
int coff_hasLocalSymbols(const filehdr* header) { return (header->f_flags() & 0x80) == 0; }

const char* hexPrint(unsigned long value, int width) {
  // Since the buffer is shared, one printf can take only one result; this is why the printers
  // below use a separate call for each hexadecimal field.
  static char text[24];
  if (width < 1 || width > 4) {
    std::snprintf(text, sizeof text, "<NaN>");
  } else {
    // Width 4 has its own mask because shifting by 32 is undefined where unsigned long has 32
    // bits. For value 0x1234 and width 1 the mask is 0xff and the text is "0x34".
    const unsigned long mask = width == 4 ? 0xfffffffful : (1ul << (8 * width)) - 1;
    std::snprintf(text, sizeof text, "0x%0*lx", 2 * width, value & mask);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Printing

namespace {

// The 8 name bytes as text, or the string-table offset when the first four are zero.
void s_print_name(const uint8_t* name, const char* inline_label, const char* offset_label, const char* after) {
  if (name[0] == 0 && name[1] == 0 && name[2] == 0 && name[3] == 0) {
    std::printf("%s=%lu%s", offset_label, static_cast<unsigned long>(coffutil::get32(name + 4)), after);
  } else {
    // A name of exactly 8 characters fills its field without a closing zero, so the ninth byte of
    // this buffer ends the text.
    char text[9] = {};
    std::memcpy(text, name, 8);
    std::printf("%s=%s%s", inline_label, text, after);
  }
}

}  // namespace

void coff_print_filehdr(const filehdr* h) {
  std::printf("File Header:\n");
  std::printf("f_magic=%hu\n", h->f_magic());
  std::printf("f_nscns=%hu\n", h->f_nscns());
  const std::time_t stamp = static_cast<std::time_t>(h->f_timdat());
  // ctime gives local time and may return null. The %.19s below keeps the weekday, month, day and
  // time, and cuts off the year and the newline.
  const char* when = std::ctime(&stamp);
  std::printf("f_timdat=%lu  (%.19s)\n", static_cast<unsigned long>(h->f_timdat()), when != nullptr ? when : "");
  std::printf("f_symptr=%s\n", hexPrint(h->f_symptr(), 4));
  std::printf("f_nsyms=%lu\n", static_cast<unsigned long>(h->f_nsyms()));
  std::printf("f_opthdr=%hu\n", h->f_opthdr());
  std::printf("f_flags=%s\n", hexPrint(h->f_flags(), 2));
}

void coff_print_opthdr(const opthdr* h) {
  std::printf("Optional Header:\n");
  std::printf("magic=%hu\n", h->magic());
  std::printf("vstamp=%lu\n", static_cast<unsigned long>(h->vstamp()));
  std::printf("proc_type=%s\n", hexPrint(h->proc_type(), 4));
  std::printf("rom_width_bits=%lu\n", static_cast<unsigned long>(h->rom_width_bits()));
  std::printf("ram_width_bits=%lu\n", static_cast<unsigned long>(h->ram_width_bits()));
}

void coff_print_scnhdr(const scnhdr* h) {
  std::printf("Section Header:\n");
  s_print_name(h->s_name(), "_s_name", "_s_offset", "\n");
  std::printf("s_paddr=%s\n", hexPrint(h->s_paddr(), 4));
  std::printf("s_vaddr=%s\n", hexPrint(h->s_vaddr(), 4));
  std::printf("s_size=%s\n", hexPrint(h->s_size(), 4));
  std::printf("s_scnptr=%s\n", hexPrint(h->s_scnptr(), 4));
  std::printf("s_relptr=%s\n", hexPrint(h->s_relptr(), 4));
  std::printf("s_lnnoptr=%s\n", hexPrint(h->s_lnnoptr(), 4));
  std::printf("s_nreloc=%hu\n", h->s_nreloc());
  std::printf("s_nlnno=%hu\n", h->s_nlnno());
  std::printf("s_flags=%s\n", hexPrint(h->s_flags(), 4));
}

void coff_print_reloc(const uint8_t* r) {
  std::printf("Relocation: ");
  std::printf("r_vaddr=%s, ", hexPrint(coffutil::get32(r), 4));
  std::printf("r_symndx=%lu, ", static_cast<unsigned long>(coffutil::get32(r + 4)));
  // The offset is signed, so the stored bytes fe ff print as -2.
  std::printf("r_offset=%hd,  ", static_cast<short>(static_cast<int16_t>(coffutil::get16(r + 8))));
  std::printf("r_type=%hu\n", coffutil::get16(r + 10));
}

void coff_print_gnureloc(const uint8_t* r) {
  std::printf("Relocation: ");
  std::printf("r_vaddr=%s, ", hexPrint(coffutil::get32(r), 4));
  std::printf("r_symndx=%lu, ", static_cast<unsigned long>(coffutil::get32(r + 4)));
  // This shorter record has no offset field, so the type sits at byte 8 and not at byte 10.
  std::printf("r_type=%hu\n", coffutil::get16(r + 8));
}

void coff_print_lineno(const uint8_t* l) {
  std::printf("Line Number: ");
  std::printf("l_srcndx=%lu, ", static_cast<unsigned long>(coffutil::get32(l)));
  std::printf("l_lnno=%hu, ", coffutil::get16(l + 4));
  // The address starts at byte 6, which is not a multiple of four; get32 puts it together byte by
  // byte, so no alignment is needed.
  std::printf("l_paddr=%s, ", hexPrint(coffutil::get32(l + 6), 4));
  std::printf("l_flags=%s, ", hexPrint(coffutil::get16(l + 10), 2));
  std::printf("l_fcnndx=%lu\n", static_cast<unsigned long>(coffutil::get32(l + 12)));
}

void coff_print_gnulineno(const uint8_t* l) {
  std::printf("Gnu Line Number: ");
  const uint16_t line = coffutil::get16(l + 4);
  // Line number 0 changes the meaning of the first four bytes: they are then a symbol index,
  // otherwise an address.
  if (line == 0) {
    std::printf("l_symndx=%lu\n", static_cast<unsigned long>(coffutil::get32(l)));
  } else {
    std::printf("l_paddr=%s, ", hexPrint(coffutil::get32(l), 4));
    std::printf("l_lnno=%hu\n", line);
  }
}

void coff_print_syment(const symrec* s) {
  std::printf("Symbol: ");
  s_print_name(s->n_name(), "_n_name", "_n_offset", ", ");
  std::printf("n_value=%s, ", hexPrint(s->n_value(), 4));
  std::printf("n_scnum=%hd, ", static_cast<short>(s->n_scnum()));
  std::printf("n_type=%s, ", hexPrint(s->n_type(), 2));
  std::printf("n_sclass=%d, ", s->n_sclass());
  std::printf("n_numaux=%d\n", s->n_numaux());
}

namespace ax = coffutil::aux;

void coff_print_aux_file(const symrec* a) {
  std::printf("Aux File: ");
  std::printf("x_offset=%lu, ", static_cast<unsigned long>(a->u32(ax::x_offset)));
  std::printf("x_incline=%lu\n", static_cast<unsigned long>(a->u32(ax::x_incline)));
}

void coff_print_aux_scn(const symrec* a) {
  std::printf("Aux Scn: ");
  std::printf("x_scnlen=%lu, ", static_cast<unsigned long>(a->u32(ax::x_scnlen)));
  std::printf("x_nreloc=%hu, ", a->u16(ax::x_nreloc));
  std::printf("x_nlinno=%hu\n", a->u16(ax::x_nlinno));
}

void coff_print_aux_tag(const symrec* a) {
  std::printf("Aux Tag: ");
  std::printf("x_size=%hu, ", a->u16(ax::x_size));
  std::printf("x_endndx=%lu\n", static_cast<unsigned long>(a->u32(ax::x_endndx)));
}

void coff_print_aux_eos(const symrec* a) {
  std::printf("Aux Eos: ");
  std::printf("x_tagndx=%lu, ", static_cast<unsigned long>(a->u32(ax::x_tagndx)));
  std::printf("x_size=%hu\n", a->u16(ax::x_size));
}

void coff_print_aux_fcn(const symrec* a) {
  std::printf("Aux Fcn:  ");
  std::printf("x_tagndx=%lu, ", static_cast<unsigned long>(a->u32(ax::fcn_x_tagndx)));
  // In a function entry the size is 32 bits wide at offset 4, while the other kinds keep a 16-bit
  // size at offset 6. This is why the function fields have offsets of their own.
  std::printf("x_size=%lu (unused?), ", static_cast<unsigned long>(a->u32(ax::fcn_x_size)));
  std::printf("x_lnnoptr=%s, ", hexPrint(a->u32(ax::x_lnnoptr), 4));
  std::printf("x_endndx=%lu\n", static_cast<unsigned long>(a->u32(ax::fcn_x_endndx)));
  std::printf("x_actscnum=%u\n", static_cast<unsigned>(a->u16(ax::x_actscnum)));
}

void coff_print_aux_arr(const symrec* a) {
  std::printf("Aux Arr: ");
  std::printf("x_tagndx=%lu, ", static_cast<unsigned long>(a->u32(ax::x_tagndx)));
  std::printf("x_lnno=%hu (unused?), ", a->u16(ax::x_lnno));
  std::printf("x_size=%hu, ", a->u16(ax::x_size));
  // The four 16-bit dimensions fill bytes 8 to 15 and so share bytes 12 to 15 with x_endndx of
  // other kinds. An entry makes sense only when printed by the kind that coff_has_aux gives its
  // symbol.
  std::printf("x_dimen[0]=%hu, ", a->u16(ax::x_dimen));
  std::printf("x_dimen[1]=%hu, ", a->u16(ax::x_dimen + 2));
  std::printf("x_dimen[2]=%hu, ", a->u16(ax::x_dimen + 4));
  std::printf("x_dimen[3]=%hu\n", a->u16(ax::x_dimen + 6));
}

void coff_print_aux_eobf(const symrec* a) {
  std::printf("Aux Eobf: ");
  std::printf("x_srcndx=%lu, ", static_cast<unsigned long>(a->u32(ax::x_srcndx)));
  std::printf("x_lnno=%hu\n", a->u16(ax::bobf_x_lnno));
}

void coff_print_aux_bobf(const symrec* a) {
  std::printf("Aux Bobf: ");
  std::printf("x_srcndx=%lu, ", static_cast<unsigned long>(a->u32(ax::x_srcndx)));
  std::printf("x_lnno=%hu, ", a->u16(ax::bobf_x_lnno));
  std::printf("x_endndx=%lu\n", static_cast<unsigned long>(a->u32(ax::bobf_x_endndx)));
}

void coff_print_aux_var(const symrec* a) {
  std::printf("Aux Var: ");
  std::printf("x_tagndx=%lu, ", static_cast<unsigned long>(a->u32(ax::x_tagndx)));
  std::printf("x_size=%hu\n", a->u16(ax::x_size));
}

void coff_print_aux_field(const symrec* a) {
  std::printf("Aux Field: ");
  std::printf("x_size=%hu\n", a->u16(ax::x_size));
}

void coff_print_rawdata(const uint8_t* bytes, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    if (i != 0) {
      // Bytes come in groups of four and lines of 32. At byte 32 both conditions hold, so a full
      // line ends with a space before its newline. A count of zero prints just the final newline.
      if (i % 4 == 0) std::printf(" ");
      if (i % 32 == 0) std::printf("\n");
    }
    std::printf("%0*x", 2, static_cast<unsigned>(bytes[i]));
  }
  std::printf("\n");
}

void coff_print(const coff_object* object) {
  if (object == nullptr) return;
  std::printf("CoffFile: ");
  if (!object->name.empty())
    std::printf("'%s'\n", object->name.c_str());
  else
    std::printf("<unnamed>\n");
  coff_print_filehdr(&object->filehdr);
  std::printf("\n");
  coff_print_opthdr(&object->opthdr);
  std::printf("\n");

  for (const coff_section& s : object->sections) {
    coff_print_scnhdr(&s.header);
    std::printf("\n");
    for (const lineno& l : s.lines) coff_print_lineno(l.b);
    if (!s.lines.empty()) std::printf("\n");
    for (const reloc& r : s.relocs) coff_print_reloc(r.b);
    if (!s.relocs.empty()) std::printf("\n");
    std::printf("Raw Data:\n");
    if (!s.raw.empty()) {
      coff_print_rawdata(s.raw.data(), s.raw.size());
      std::printf("\n");
    }
  }

  std::printf("Symbol Table:\n");
  const size_t count = object->symbols.size();
  for (size_t i = 0; i < count; ++i) {
    const symrec& s = object->symbols[i];
    // The label is the position in the whole table, aux entries included, and so can be compared
    // with the symbol indices printed for line records and relocations.
    std::printf("Index[%d]=", static_cast<int>(i));
    coff_print_syment(&s);
    const int kind = coff_has_aux(&s);
    // When the table ends right after a symbol that announces an aux entry, there is nothing to
    // decode and the loop ends.
    if (kind == COFF_AUX_NONE || i + 1 >= count) continue;
    // Moving on here uses up the aux entry, so the loop does not print it again as a symbol.
    ++i;
    std::printf("Index[%d]=", static_cast<int>(i));
    const symrec* a = &object->symbols[i];
    switch (kind) {
      case COFF_AUX_FILE: coff_print_aux_file(a); break;
      case COFF_AUX_SCN: coff_print_aux_scn(a); break;
      case COFF_AUX_TAG: coff_print_aux_tag(a); break;
      case COFF_AUX_EOS: coff_print_aux_eos(a); break;
      case COFF_AUX_FCN: coff_print_aux_fcn(a); break;
      case COFF_AUX_ARR: coff_print_aux_arr(a); break;
      case COFF_AUX_EOBF: coff_print_aux_eobf(a); break;
      case COFF_AUX_BOBF: coff_print_aux_bobf(a); break;
      case COFF_AUX_VAR: coff_print_aux_var(a); break;
      default: std::printf("\n"); break;  // a bit-field entry: its index label alone
    }
  }

  std::printf("\nString Table:\n");
  if (object->strings.size() >= 4) {
    const uint32_t length = coffutil::get32(object->strings.data());
    // The smaller of the stated length and the bytes held bounds the walk, so a wrong length word
    // cannot lead past the vector.
    const size_t end = length < object->strings.size() ? length : object->strings.size();
    size_t offset = 4;
    while (offset < end) {
      const char* text = reinterpret_cast<const char*>(object->strings.data() + offset);
      // strnlen stops at the end even when the last string lacks its zero. With "abc" and "de" in
      // the table the printed offsets are 4 and 4 + 3 + 1 = 8, the same values that names store to
      // refer to them.
      const size_t n = strnlen(text, end - offset);
      std::printf("Offset[%d]= %.*s\n", static_cast<int>(offset), static_cast<int>(n), text);
      offset += n + 1;
    }
  }
  std::printf("\n");
}
