// Layout and writing of the in-memory object file.

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <iterator>

#include "objfile/Coff.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "objfile/host_name.h"
#include "platform/atomic_file.h"

// Byte positions and lengths of the areas of the image, in the order they are
// written, with nothing between them.
struct Coff::Layout {
  // Starts are counted from the first byte of the image, not of the file that holds it, so they
  // stay the same for a library member written at a nonzero offset.
  uint32_t secHdrStart = 0, secHdrLength = 0;
  uint32_t rawDataStart = 0, rawDataLength = 0;
  uint32_t relocStart = 0, relocLength = 0;
  uint32_t lineStart = 0, lineLength = 0;
  uint32_t symbolStart = 0, symbolLength = 0;
  uint32_t stringStart = 0, stringLength = 0;

  // The string table is the last area, so its end is the length of the whole image.
  uint32_t fileLength() const { return stringStart + stringLength; }

  void print(std::ostream& os) const {
    os << "secHdrStart=" << hexPrint(secHdrStart, 4) << ", secHdrLength=" << hexPrint(secHdrLength, 4) << '\n';
    os << "rawDataStart=" << hexPrint(rawDataStart, 4) << ", rawDataLength=" << hexPrint(rawDataLength, 4) << '\n';
    os << "relocStart=" << hexPrint(relocStart, 4) << ", relocLength=" << hexPrint(relocLength, 4) << '\n';
    os << "lineStart=" << hexPrint(lineStart, 4) << ", lineLength=" << hexPrint(lineLength, 4) << '\n';
    os << "symbolStart=" << hexPrint(symbolStart, 4) << ", symbolLength=" << hexPrint(symbolLength, 4) << '\n';
    os << "stringStart=" << hexPrint(stringStart, 4) << ", stringLength=" << hexPrint(stringLength, 4) << '\n';
  }
};

Coff::Layout Coff::computeLayout() {
  // Gives a section that has only raw data a default header, so that the header count below
  // includes it. This insertion is why computeLayout() and size() cannot be const.
  for (const auto& [scn, data] : cRawData) cScnHdr.try_emplace(scn);

  Layout l;
  // Each area begins where the one before it ends. With two sections the headers start at 20 + 18
  // = 38 and take 80 bytes, so raw data starts at 118.
  l.secHdrStart = FILHSZ + OPTHSZ;
  l.secHdrLength = SCNHSZ * static_cast<uint32_t>(cScnHdr.size());
  l.rawDataStart = l.secHdrStart + l.secHdrLength;
  for (const auto& [scn, data] : cRawData) {
    // Uninitialised sections have a size but no bytes in the file, so they must not push the later
    // areas back.
    if (!isBssScn(cScnHdr[scn])) l.rawDataLength += data.size();
  }
  l.relocStart = l.rawDataStart + l.rawDataLength;
  for (const auto& [scn, list] : cRelocs) l.relocLength += RELSZ * static_cast<uint32_t>(list.size());
  l.lineStart = l.relocStart + l.relocLength;
  for (const auto& [scn, list] : cLineNums) l.lineLength += LINESZ * static_cast<uint32_t>(list.size());
  l.symbolStart = l.lineStart + l.lineLength;
  l.symbolLength = SYMESZ * static_cast<uint32_t>(cSymTbl.size());
  l.stringStart = l.symbolStart + l.symbolLength;
  // The 4-byte length word is there even when there are no strings. Each string then adds its text
  // and a terminating zero, so "abc" alone gives 4 + 4 = 8.
  l.stringLength = 4;
  for (const auto& [offset, text] : cStrTbl) l.stringLength += static_cast<uint32_t>(text.size()) + 1;
  return l;
}

// Brings the counts and file positions in the headers into line with the current contents. With
// debug false, as write() calls it, the trace is suppressed whatever the debug switches say.
void Coff::layOut(bool debug) {
  auto show = [&](const char* sw) { return debug && Debug(sw); };
  Layout l = computeLayout();
  if (show("Coff::preWrite")) std::cout << '\n' << "Coff::preWrite" << '\n';
  if (show("Coff::preWrite")) l.print(std::cout);

  // The writer always emits the 18-byte optional header; say so in the file header.
  cFileHdr.f_opthdr = static_cast<uint16_t>(OPTHSZ);
  // The narrowing here and in the section counts below can lose high bits; write() checks the real
  // container sizes before it emits anything.
  cFileHdr.f_nscns = static_cast<uint16_t>(cScnHdr.size());
  cFileHdr.f_nsyms = static_cast<uint32_t>(cSymTbl.size());
  cFileHdr.f_symptr = cSymTbl.empty() ? 0 : l.symbolStart;

  // Three cursors, one for each per-section area, advance as sections are visited. write() must
  // walk cScnNum in the same order, or the stored pointers would lead to another section's bytes.
  uint32_t raw = l.rawDataStart;
  uint32_t rel = l.relocStart;
  uint32_t line = l.lineStart;
  for (const auto& [num, scn] : cScnNum) {
    scnhdr& hdr = cScnHdr[scn];
    // operator[] adds an empty entry for a section without data, relocations or lines, which
    // leaves the area lengths already computed unchanged.
    uint32_t size = cRawData[scn].size();
    uint32_t nreloc = static_cast<uint32_t>(cRelocs[scn].size());
    uint32_t nlnno = static_cast<uint32_t>(cLineNums[scn].size());
    if (show("Coff::preWrite")) std::cout << "scnNum=" << num << ", secName=" << scn << '\n';
    if (show("Coff::preWrite")) std::cout << "raw data: size=" << hexPrint(size, 4) << ", ptr=" << hexPrint(raw, 4) << '\n';
    if (show("Coff::preWrite")) std::cout << "reloc: num=" << nreloc << ", ptr=" << hexPrint(rel, 4) << '\n';
    if (show("Coff::preWrite")) std::cout << "line: num=" << nlnno << ", ptr=" << hexPrint(line, 4) << '\n';

    bool bss = isBssScn(hdr);
    hdr.s_size = size;
    // An uninitialised section keeps its size but gets position 0 and does not move the cursor. If
    // 0x10 bytes of code start at 0x76 and a 0x20-byte uninitialised section follows, the next
    // section's data starts at 0x86.
    hdr.s_scnptr = (bss || size == 0) ? 0 : raw;
    if (!bss) raw += size;
    hdr.s_nreloc = static_cast<uint16_t>(nreloc);
    // A pointer is 0 when its count is 0, so it never points at entries of a following section.
    hdr.s_relptr = nreloc != 0 ? rel : 0;
    rel += RELSZ * nreloc;
    hdr.s_nlnno = static_cast<uint16_t>(nlnno);
    hdr.s_lnnoptr = nlnno != 0 ? line : 0;
    line += LINESZ * nlnno;
  }
  // Must come after the loop, because it computes from the s_lnnoptr values assigned there.
  fixupAuxFcns();
}

// Lays the file out with tracing allowed, then stamps the time and the current magic number.
// write() repeats the layout but not the stamping, so these two fields go out as they were last
// set.
void Coff::preWrite() {
  layOut(true);
  cFileHdr.f_timdat = static_cast<uint32_t>(std::time(nullptr));
  cFileHdr.f_magic = COFF_MAGIC;
}

// Computes the image length from the current contents without touching positions already stored in
// the headers. With no sections, symbols or strings it is 20 + 18 + 4 = 42.
uint32_t Coff::size() {
  Layout l = computeLayout();
  if (Debug("Coff::size")) std::cout << '\n' << "Coff::size" << '\n';
  if (Debug("Coff::size")) l.print(std::cout);
  if (Debug("Coff::size")) std::cout << "fileLength=" << hexPrint(l.fileLength(), 4) << '\n';
  return l.fileLength();
}

// Repoints each function's auxiliary entry at the line entry carrying that function's symbol
// index, since laying out may have moved the line area. Without such a line entry the stored
// position stays.
void Coff::fixupAuxFcns() {
  for (size_t i = 0; i < cSymTbl.size();) {
    syment sym = cSymTbl[i].as<syment>();
    if (hasAux(sym) != AUX_FCN || i + 1 >= cSymTbl.size()) {
      // Steps over the symbol together with its auxiliary entries, whose bytes must not be read as
      // a symbol.
      i += 1 + sym.n_numaux;
      continue;
    }
    auto scn = cScnNum.find(sym.n_scnum);
    if (scn != cScnNum.end()) {
      aux_fcn fcn = cSymTbl[i + 1].as<aux_fcn>();
      uint32_t pointer = fcn.x_lnnoptr;
      uint32_t base = cScnHdr[scn->second].s_lnnoptr;
      auto lines = cLineNums.find(scn->second);
      if (lines != cLineNums.end()) {
        uint32_t e = 0;
        for (const coff_lineno& line : lines->second) {
          // l_fcnndx is compared with the raw table index, auxiliary entries counted. With base
          // 0x200, a match on the third line entry (e = 2) gives 0x220. The scan goes on, so the
          // last match wins.
          if (hasFcnIndex(line) && line.l_fcnndx == i) pointer = base + LINESZ * e;
          ++e;
        }
      }
      if (pointer != fcn.x_lnnoptr) {
        if (Debug("Coff::fixupAuxFcns")) {
          std::cout << "Coff::fixupAuxFcns() - symbol '" << getName(sym, cStrTbl) << "' in section '" << scn->second
                    << "'  from " << hexPrint(fcn.x_lnnoptr, 4) << " to " << hexPrint(pointer, 4) << '\n';
        }
        fcn.x_lnnoptr = pointer;
        // Rewrites only the bytes that aux_fcn names; the rest of the 20-byte entry is kept.
        cSymTbl[i + 1].set(fcn);
      }
    }
    i += 2;
  }
}

namespace {

void write_error(const std::string& text) { Error::report(Error::error, "Coff::write()", text, false); }

// Writes `len` bytes; false with errno telling why when they are not all
// written.
bool put(std::FILE* file, const uint8_t* bytes, size_t len) {
  // Cleared first so that an earlier failure's code is not reported; a short write that sets no
  // code counts as EIO.
  errno = 0;
  if (std::fwrite(bytes, 1, len, file) == len) return true;
  if (errno == 0) errno = EIO;
  return false;
}

}  // namespace

bool Coff::write(std::FILE* file, long offset, const std::string& library) {
  // A member of a library is named with the library it is written into.
  const std::string head = "Coff file '" + cName + "' ";
  const std::string within = library.empty() ? "" : " in library file '" + library + "'";
  // The error code arrives as an argument, so it is read before building the message can change
  // errno.
  auto failed = [&](const char* area, int error) {
    write_error(withReason(head + "could not write " + area + within + ".", error));
    return false;
  };
  // The positions in the headers always describe the bytes written here,
  // whatever order the areas had in the file this object was read from.
  layOut(false);
  // Checked before the first byte goes out: a list of 65536 entries would otherwise be stored as a
  // count of 0.
  bool fits = cScnHdr.size() <= 0xFFFF;
  for (const auto& [scn, list] : cRelocs) fits = fits && list.size() <= 0xFFFF;
  for (const auto& [scn, list] : cLineNums) fits = fits && list.size() <= 0xFFFF;
  if (!fits) {  // the counts of the headers are 16 bits wide
    write_error(head + "could not write section header" + within + ".");
    return false;
  }

  // Sized for the section header, the largest record encoded into it at 40 bytes.
  uint8_t buf[SCNHSZ];
  errno = 0;
  // Only this seek uses the offset; everything after it is written sequentially, so the order of
  // the loops below must match computeLayout().
  if (std::fseek(file, offset, SEEK_SET) != 0) return failed("file header", errno);
  encode(cFileHdr, buf);
  if (!put(file, buf, FILHSZ)) return failed("file header", errno);
  encode(cOptHdr, buf);
  if (!put(file, buf, OPTHSZ)) return failed("optional file header", errno);
  for (const auto& [num, scn] : cScnNum) {
    encode(cScnHdr[scn], buf);
    if (!put(file, buf, SCNHSZ)) return failed("section header", errno);
  }
  for (const auto& [num, scn] : cScnNum) {
    const Data& data = cRawData[scn];
    // The same sections are skipped here as add nothing to the raw-data cursor in layOut().
    if (isBssScn(cScnHdr[scn]) || data.size() == 0) continue;
    if (!put(file, data.bytes(), data.size())) return failed("raw data", errno);
  }
  for (const auto& [num, scn] : cScnNum) {
    for (const reloc& r : cRelocs[scn]) {
      encode(r, buf);
      if (!put(file, buf, RELSZ)) return failed("reloc", errno);
    }
  }
  for (const auto& [num, scn] : cScnNum) {
    for (const coff_lineno& line : cLineNums[scn]) {
      encode(line, buf);
      if (!put(file, buf, LINESZ)) return failed("lineinfo", errno);
    }
  }
  for (const SymEntry& e : cSymTbl) {
    if (!put(file, e.bytes.data(), SYMESZ)) return failed("symbol", errno);
  }
  uint32_t length = 4;
  for (const auto& [off, text] : cStrTbl) length += static_cast<uint32_t>(text.size()) + 1;
  // Low byte first, matching the little-endian records. The length includes these four bytes.
  uint8_t word[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
                     static_cast<uint8_t>(length >> 24)};
  if (!put(file, word, 4)) return failed("string table length", errno);
  // The offsets used as keys are not written; only the texts are, back to back with their
  // terminators.
  for (const auto& [off, text] : cStrTbl) {
    if (!put(file, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1)) return failed("string", errno);
  }
  return true;
}

// Writes to a temporary file that replaces the target only on commit(), so a failure before that
// leaves the target as it was.
bool Coff::write() {
  if (!claimOutputFile("Coff::write()", cName)) return false;
  platform::AtomicFile out;
  if (!out.open(host_name(cName))) {
    write_error(withReason("Could not open Coff file '" + cName + "' for writing.", out.error()));
    return false;
  }
  if (!write(out.stream(), 0)) return false;  // the temporary file is thrown away
  if (!out.commit()) {
    // The last buffered bytes meet a full disk only here; a target that
    // cannot be replaced is one that cannot be opened.
    if (out.write_error() != 0)
      write_error(withReason("Could not write Coff file '" + cName + "'.", out.write_error()));
    else
      write_error(withReason("Could not open Coff file '" + cName + "' for writing.", out.error()));
    return false;
  }
  return true;
}

void Coff::setName(scnhdr& hdr, const StringTable& strTbl, const std::string& name) {
  // The name ends at its first zero byte, if it has one.
  std::string text = name.substr(0, name.find('\0'));
  // Up to 8 bytes are stored inline and padded with zeros; a name of exactly 8 has no terminator.
  // A longer name must already be in the string table, since this method only looks it up.
  if (text.size() <= NAME_LEN) {
    std::fill(std::begin(hdr._s_name), std::end(hdr._s_name), '\0');
    std::copy(text.begin(), text.end(), hdr._s_name);
    return;
  }
  for (const auto& [offset, s] : strTbl) {
    if (s == text) {
      hdr.set_s_offset(offset);
      return;
    }
  }
  Error::report(Error::error, "Coff::setName()", "Could not find section name '" + text + "' in string table.", true);
}

// Follows the same inline and string-table rules as the section overload, for a symbol's name
// field.
void Coff::setName(syment& sym, const StringTable& strTbl, const std::string& name) {
  std::string text = name.substr(0, name.find('\0'));
  if (text.size() <= NAME_LEN) {
    std::fill(std::begin(sym._n_name), std::end(sym._n_name), '\0');
    std::copy(text.begin(), text.end(), sym._n_name);
    return;
  }
  for (const auto& [offset, s] : strTbl) {
    if (s == text) {
      sym.set_n_offset(offset);
      return;
    }
  }
  Error::report(Error::error, "Coff::setName()", "Could not find symbol name '" + text + "' in string table.", true);
}

// Replaces s_flags as a whole, so bits without a parameter, such as STYP_OVERLAY, are cleared.
// Absolute code gives 0x1000 | 0x20 = 0x1020.
void Coff::setScnFlags(scnhdr& hdr, ScnType type, bool absolute, bool shared, bool access) {
  uint32_t flags = absolute ? static_cast<uint32_t>(STYP_ABS) : 0u;
  if (shared) flags |= STYP_SHARED;
  if (access) flags |= STYP_ACCESS;
  switch (type) {
    case code: flags |= STYP_TEXT; break;
    case idata: flags |= STYP_DATA; break;
    case udata: flags |= STYP_BSS; break;
    case romdata: flags |= STYP_DATA_ROM; break;
    case actrec: flags |= STYP_ACTREC; break;
    case unknown: break;
  }
  hdr.s_flags = flags;
}

// The first matching bit decides: flags holding both text and data bits (0x60) yield code. With no
// type bit set the result is unknown.
Coff::ScnType Coff::getScnType(const scnhdr& hdr) {
  if (hdr.s_flags & STYP_TEXT) return code;
  if (hdr.s_flags & STYP_DATA) return idata;
  if (hdr.s_flags & STYP_BSS) return udata;
  if (hdr.s_flags & STYP_DATA_ROM) return romdata;
  if (hdr.s_flags & STYP_ACTREC) return actrec;
  return unknown;
}

bool Coff::isAbs(const scnhdr& hdr) { return (hdr.s_flags & STYP_ABS) != 0; }
bool Coff::isShared(const scnhdr& hdr) { return (hdr.s_flags & STYP_SHARED) != 0; }
bool Coff::isOverlay(const scnhdr& hdr) { return (hdr.s_flags & STYP_OVERLAY) != 0; }
bool Coff::isAccess(const scnhdr& hdr) { return (hdr.s_flags & STYP_ACCESS) != 0; }
// An external symbol with a negative section number is neither a definition nor a reference by
// these two tests.
bool Coff::isExtDefinition(const syment& sym) { return sym.n_sclass == C_EXT && sym.n_scnum >= 1; }
bool Coff::isExtReference(const syment& sym) { return sym.n_sclass == C_EXT && sym.n_scnum == 0; }
