// Construction, reading and checking of the in-memory object file.

#include "objfile/Coff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "objfile/ArFile.h"
#include "objfile/UtError.h"
#include "objfile/host_name.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace {

// Sections whose bytes the file does not hold (uninitialised data, or raw data
// pointer 0) are zero-filled in memory. No memory of the device family spans
// more than a 24-bit address space, so a file asking for more in total is
// refused instead of being allowed to exhaust memory.
constexpr uint64_t MAX_ZERO_FILL = 1u << 24;

std::string msg(const std::string& name, const char* tail) { return "Coff file '" + name + "' " + tail; }

void read_error(const std::string& text) { Error::report(Error::error, "Coff::make()", text, false); }

// Reads an object image that starts at `base` in an open file. Every read is
// checked against the bytes the file holds, so no count or size taken from
// the file leads to an allocation or an access past its end.
class ImageReader {
 public:
  ImageReader(std::FILE* file, long base) : file_(file), base_(base < 0 ? 0 : static_cast<uint64_t>(base)) {
    uint64_t length = 0;
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      long end = std::ftell(file_);
      if (end > 0) length = static_cast<uint64_t>(end);
    }
    available_ = length > base_ ? length - base_ : 0;
  }

  bool fits(uint64_t pos, uint64_t len) const { return pos <= available_ && len <= available_ - pos; }

  // Reads `len` bytes at image position `pos`; false when the file is short.
  bool read(uint64_t pos, uint64_t len, uint8_t* out) {
    if (!fits(pos, len)) return false;
    if (len == 0) return true;
    if (std::fseek(file_, static_cast<long>(base_ + pos), SEEK_SET) != 0) return false;
    return std::fread(out, 1, static_cast<size_t>(len), file_) == len;
  }

  bool read(uint64_t pos, uint64_t len, std::vector<uint8_t>& out) {
    if (!fits(pos, len)) return false;
    out.resize(static_cast<size_t>(len));
    return read(pos, len, out.data());
  }

  // Areas of a well-formed image do not overlap, so all the section areas
  // together fit in the image; counting them keeps headers that point many
  // times at the same bytes from multiplying memory.
  bool claim(uint64_t len) {
    if (len > available_ - std::min(claimed_, available_)) return false;
    claimed_ += len;
    return true;
  }

 private:
  std::FILE* file_;
  uint64_t base_;
  uint64_t available_ = 0;
  uint64_t claimed_ = 0;
};

// End of the furthest area the section headers describe: where the string
// table of an image without symbols lies.
uint64_t end_of_areas(const std::vector<uint8_t>& headers, uint64_t headers_start, bool current) {
  uint64_t end = headers_start + headers.size();
  uint32_t line_size = current ? LINESZ : GNU_LINESZ;
  uint32_t reloc_size = current ? RELSZ : GNU_RELSZ;
  for (size_t at = 0; at + SCNHSZ <= headers.size(); at += SCNHSZ) {
    scnhdr h;
    decode(headers.data() + at, h);
    if (h.s_size == 0) continue;
    if (h.s_scnptr != 0) end = std::max<uint64_t>(end, uint64_t{h.s_scnptr} + h.s_size);
    if (h.s_nreloc != 0) end = std::max<uint64_t>(end, uint64_t{h.s_relptr} + uint64_t{reloc_size} * h.s_nreloc);
    if (h.s_nlnno != 0) end = std::max<uint64_t>(end, uint64_t{h.s_lnnoptr} + uint64_t{line_size} * h.s_nlnno);
  }
  return end;
}

std::string lookup(const StringTable& strTbl, uint32_t offset, const char* failure) {
  auto it = strTbl.find(offset);
  if (it == strTbl.end()) {
    Error::report(Error::error, "Coff::getName()", failure, true);  // ends the process
    return std::string();
  }
  return it->second;
}

// The headers of an image and where its string table lies.
struct ImageHeaders {
  filehdr fh;
  opthdr oh;
  bool current = false;  // the 18-byte optional header of the present layout
  uint64_t headersStart = 0;
  uint64_t stringPos = 0;
  std::vector<uint8_t> sectionHeaders;
  bool sectionHeadersRead = false;
  uint32_t stringLength = 0;  // the table's length word
};

// Reads the file header, the optional header of the present layout and the
// string table's length word; false after a reported error. An image of the
// older layout (without that optional header) is reported and read on, or,
// with `stopAtOlder`, left after its file header without a report.
bool read_headers(ImageReader& in, const std::string& name, ImageHeaders& h, bool stopAtOlder) {
  uint8_t buf[SCNHSZ];
  if (!in.read(0, FILHSZ, buf)) {
    read_error(msg(name, "could not read file header."));
    return false;
  }
  decode(buf, h.fh);
  if (h.fh.f_magic != COFF_MAGIC) {
    if (h.fh.f_magic == COFF_MAGIC_OLD) {
      read_error("Coff file format for '" + name + "' is out of date.");
    } else {
      read_error(msg(name, "does not appear to be a valid COFF file."));
    }
    return false;
  }

  h.current = h.fh.f_opthdr == OPTHSZ;
  if (h.current) {
    if (!in.read(FILHSZ, OPTHSZ, buf)) {
      read_error(msg(name, "could not read optional file header."));
      return false;
    }
    decode(buf, h.oh);
  } else if (stopAtOlder) {
    return true;
  } else {
    read_error(msg(name, "missing optional file header."));
  }
  h.headersStart = uint64_t{FILHSZ} + h.fh.f_opthdr;

  // The string table follows the symbol table. An image without symbols has
  // f_symptr 0 and its string table after the last area the headers describe.
  h.stringPos = uint64_t{h.fh.f_symptr} + uint64_t{SYMESZ} * h.fh.f_nsyms;
  if (h.fh.f_nsyms == 0 && h.fh.f_symptr == 0) {
    if (!in.read(h.headersStart, uint64_t{SCNHSZ} * h.fh.f_nscns, h.sectionHeaders)) {
      read_error(msg(name, "could not read section header."));
      return false;
    }
    h.sectionHeadersRead = true;
    h.stringPos = end_of_areas(h.sectionHeaders, h.headersStart, h.current);
  }

  uint8_t word[4];
  if (!in.read(h.stringPos, 4, word)) {
    read_error(msg(name, "could not read string table length."));
    return false;
  }
  h.stringLength = static_cast<uint32_t>(word[0]) | (static_cast<uint32_t>(word[1]) << 8) |
                   (static_cast<uint32_t>(word[2]) << 16) | (static_cast<uint32_t>(word[3]) << 24);
  return true;
}

}  // namespace

Coff::Coff() = default;
Coff::Coff(const Coff& other) { init(other); }
Coff& Coff::operator=(const Coff& other) {
  if (this != &other) init(other);
  return *this;
}
Coff::~Coff() = default;

void Coff::init(const Coff& other) {
  cName = other.cName;
  cFileHdr = other.cFileHdr;
  cOptHdr = other.cOptHdr;
  cScnNum = other.cScnNum;
  cScnHdr = other.cScnHdr;
  cRawData = other.cRawData;
  cRelocs = other.cRelocs;
  cLineNums = other.cLineNums;
  cSymTbl = other.cSymTbl;
  cAuxKinds = other.cAuxKinds;
  cStrTbl = other.cStrTbl;
}

std::unique_ptr<Coff> Coff::make(const std::string& name, unsigned parts) {
  // cName keeps the name as given; the host opens it with its own separator.
  // A directory is no file to read, although the host would open it.
  const std::string host = host_name(name);
  errno = EISDIR;
  std::FILE* file = platform::is_directory(host) ? nullptr : std::fopen(host.c_str(), "rb");
  // No output of the run may replace a file it reads.
  if (file != nullptr) platform::note_input_file(host);
  if (file == nullptr) {
    read_error(withReason("Could not open Coff file '" + name + "' for reading.", errno));
    return nullptr;
  }
  std::unique_ptr<Coff> coff = make(file, 0, name, parts);
  std::fclose(file);
  return coff;
}

std::unique_ptr<Coff> Coff::makeExecutable(const std::string& name, unsigned parts) {
  const std::string host = host_name(name);
  if (!platform::is_directory(host)) {
    // A library is no object image at all; say what it is rather than only
    // that its header is not one.
    char magic[SARMAG] = {};
    if (std::FILE* file = std::fopen(host.c_str(), "rb")) {
      const size_t got = std::fread(magic, 1, sizeof magic, file);
      std::fclose(file);
      if (got == sizeof magic && std::memcmp(magic, ARMAG, sizeof magic) == 0) {
        read_error(msg(name, "is a library, not an executable: link its members with zorbind first."));
        return nullptr;
      }
    }
  }
  std::unique_ptr<Coff> coff = make(name, parts);
  if (coff && !isExecutable(coff->cFileHdr)) {
    read_error(msg(name, "is not an executable (its file header lacks the executable flag): link it with zorbind first."));
    return nullptr;
  }
  if (coff && !coff->programSectionsApart()) return nullptr;
  return coff;
}

bool Coff::programSectionsApart() const {
  // Byte addresses as a HEX file holds them: 32 bits, so a section that
  // passes the top goes on at 0 (a second span).
  struct Span {
    uint64_t first;  // bytes
    uint64_t end;    // bytes, exclusive
    const std::string* name;
  };
  const uint64_t perAddress = std::max<uint64_t>(1, (uint64_t{cOptHdr.rom_width_bits} + 7) / 8);
  constexpr uint64_t kTop = uint64_t{1} << 32;
  std::vector<Span> spans;
  for (const auto& [scn, hdr] : cScnHdr) {
    const ScnType type = getScnType(hdr);
    if (type != code && type != romdata) continue;
    auto raw = cRawData.find(scn);
    if (raw == cRawData.end() || raw->second.size() == 0) continue;
    const uint64_t first = (uint64_t{hdr.s_paddr} * perAddress) % kTop;
    const uint64_t end = first + raw->second.size();
    spans.push_back({first, std::min(end, kTop), &scn});
    if (end > kTop) spans.push_back({0, end - kTop, &scn});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  // The span reaching furthest so far: a later one that starts before its
  // end shares bytes with it.
  const Span* furthest = nullptr;
  for (const Span& s : spans) {
    if (furthest != nullptr && s.first < furthest->end && s.name != furthest->name) {
      const uint32_t at = static_cast<uint32_t>(s.first / perAddress);
      std::ostringstream text;
      text << "Coff file '" << cName << "': sections '" << *furthest->name << "' and '" << *s.name
           << "' overlap at 0x" << std::hex << at << ".";
      read_error(text.str());
      return false;
    }
    if (furthest == nullptr || s.end > furthest->end) furthest = &s;
  }
  return true;
}

bool Coff::readExtent(std::FILE* file, long offset, const std::string& name, uint32_t& length,
                      uint32_t& timeStamp) {
  ImageReader in(file, offset);
  ImageHeaders h;
  if (!read_headers(in, name, h, true)) return false;
  if (!h.current) {
    std::unique_ptr<Coff> coff = make(file, offset, name);
    if (!coff) return false;
    length = coff->size();
    timeStamp = coff->cFileHdr.f_timdat;
    return true;
  }
  // The table counts its own length word; a shorter length stands for none.
  const uint64_t table = std::max<uint64_t>(h.stringLength, 4);
  if (!in.fits(h.stringPos, table) || h.stringPos + table > 0xFFFFFFFFu) {
    read_error(msg(name, "could not read string table."));
    return false;
  }
  length = static_cast<uint32_t>(h.stringPos + table);
  timeStamp = h.fh.f_timdat;
  return true;
}

std::unique_ptr<Coff> Coff::make(std::FILE* file, long offset, const std::string& name, unsigned parts) {
  auto coff = std::make_unique<Coff>();
  coff->cName = name;
  ImageReader in(file, offset);

  ImageHeaders h;
  if (!read_headers(in, name, h, false)) return nullptr;
  const filehdr& fh = h.fh;
  coff->cFileHdr = fh;
  const bool current = h.current;
  if (current) coff->cOptHdr = h.oh;
  const uint64_t headers_start = h.headersStart;
  const uint64_t string_pos = h.stringPos;
  const uint32_t string_length = h.stringLength;
  const std::vector<uint8_t>& headers = h.sectionHeaders;
  const bool headers_read = h.sectionHeadersRead;
  uint8_t buf[SCNHSZ];

  std::vector<uint8_t> body;
  if (!in.read(string_pos + 4, string_length > 4 ? string_length - 4 : 0, body)) {
    read_error(msg(name, "could not read string table."));
    return nullptr;
  }
  // Strings follow each other with no gap; an empty one ends the table. A
  // last string without its NUL is kept, cut at the end of the body.
  uint32_t next_free = 4;
  for (size_t at = 0; at < body.size();) {
    size_t end = at;
    while (end < body.size() && body[end] != 0) ++end;
    if (end == at) break;
    coff->cStrTbl.emplace(static_cast<uint32_t>(at + 4), std::string(reinterpret_cast<const char*>(&body[at]), end - at));
    at = end + 1;
    next_free = static_cast<uint32_t>(end + 1 + 4);  // the key just past this string
  }

  std::vector<uint8_t> symbols;
  if (!in.read(fh.f_symptr, uint64_t{SYMESZ} * fh.f_nsyms, symbols)) {
    read_error(msg(name, "could not read symbol table."));
    return nullptr;
  }
  const uint64_t nsyms = fh.f_nsyms;
  auto entry = [&](uint64_t i) { return symbols.data() + i * SYMESZ; };
  for (uint64_t i = 0; i < nsyms;) {
    SymEntry e;
    std::memcpy(e.bytes.data(), entry(i), SYMESZ);
    coff->cSymTbl.push_back(e);
    coff->cAuxKinds.push_back(AUX_NONE);
    syment sym = e.as<syment>();
    int kind = hasAux(sym);
    uint64_t n = sym.n_numaux;
    if (!current && kind == AUX_FILE && i + 1 < nsyms) {
      // An older aux_file holds the name inline; move it to the string table.
      uint8_t* aux = entry(i + 1);
      size_t len = 0;
      while (len < SYMESZ && aux[len] != 0) ++len;
      std::string file_name(reinterpret_cast<const char*>(aux), len);
      std::memset(aux, 0, SYMESZ);
      aux_file af;
      af.x_offset = next_free;
      encode(af, aux);
      if (!file_name.empty()) {
        coff->cStrTbl.emplace(next_free, file_name);
        next_free += static_cast<uint32_t>(len + 1);
      }
    }
    if (kind == AUX_NONE) {
      i += 1;
      continue;
    }
    if (i + n >= nsyms) break;
    for (uint64_t k = 1; k <= n; ++k) {
      std::memcpy(e.bytes.data(), entry(i + k), SYMESZ);
      coff->cSymTbl.push_back(e);
      coff->cAuxKinds.push_back(k == 1 ? kind : AUX_FCN_CALLS);
    }
    i += n + 1;
  }

  uint64_t zero_filled = 0;
  for (uint32_t s = 1; s <= fh.f_nscns; ++s) {
    uint64_t at = uint64_t{SCNHSZ} * (s - 1);
    if (headers_read) {
      std::memcpy(buf, headers.data() + at, SCNHSZ);
    } else if (!in.read(headers_start + at, SCNHSZ, buf)) {
      read_error(msg(name, "could not read section header."));
      return nullptr;
    }
    scnhdr hdr;
    decode(buf, hdr);
    std::string scn = getName(hdr, coff->cStrTbl);
    coff->cScnHdr[scn] = hdr;
    coff->cScnNum[static_cast<int>(s)] = scn;
    if (hdr.s_size == 0) continue;

    if (hdr.s_scnptr == 0) {
      zero_filled += hdr.s_size;
      if (zero_filled > MAX_ZERO_FILL) {
        read_error(msg(name, "could not read raw data."));
        return nullptr;
      }
      coff->cRawData[scn] = Data(hdr.s_size);
    } else {
      if (!in.fits(hdr.s_scnptr, hdr.s_size) || !in.claim(hdr.s_size)) {
        read_error(msg(name, "could not read raw data."));
        return nullptr;
      }
      Data bytes(hdr.s_size);
      if (!in.read(hdr.s_scnptr, hdr.s_size, bytes.bytes())) {
        read_error(msg(name, "could not read raw data."));
        return nullptr;
      }
      coff->cRawData[scn] = std::move(bytes);
    }

    if (hdr.s_nlnno != 0 && (parts & READ_LINE_NUMBERS) != 0) {
      const uint32_t size = current ? LINESZ : GNU_LINESZ;
      std::vector<uint8_t> lines;
      uint64_t len = uint64_t{size} * hdr.s_nlnno;
      if (!in.fits(hdr.s_lnnoptr, len) || !in.claim(len) || !in.read(hdr.s_lnnoptr, len, lines)) {
        read_error(msg(name, "could not read line numbers."));
        return nullptr;
      }
      std::vector<coff_lineno>& list = coff->cLineNums[scn];
      list.reserve(hdr.s_nlnno);
      uint32_t function = 0;
      for (uint32_t k = 0; k < hdr.s_nlnno; ++k) {
        const uint8_t* p = lines.data() + uint64_t{size} * k;
        if (current) {
          coff_lineno line;
          decode(p, line);
          list.push_back(line);
          continue;
        }
        gnu_lineno old;
        decode(p, old);
        if (old.l_lnno == 0) {
          function = old.l_addr;
          continue;
        }
        coff_lineno line;
        line.l_srcndx = 0;
        line.l_lnno = old.l_lnno;
        line.l_paddr = old.l_addr;
        line.l_flags = LINENO_HASFCN;
        line.l_fcnndx = function;
        list.push_back(line);
      }
    }

    if (hdr.s_nreloc != 0 && (parts & READ_RELOCATIONS) != 0) {
      const uint32_t size = current ? RELSZ : GNU_RELSZ;
      std::vector<uint8_t> relocs;
      uint64_t len = uint64_t{size} * hdr.s_nreloc;
      if (!in.fits(hdr.s_relptr, len) || !in.claim(len) || !in.read(hdr.s_relptr, len, relocs)) {
        read_error(msg(name, "could not read relocation info."));
        return nullptr;
      }
      std::vector<reloc>& list = coff->cRelocs[scn];
      list.reserve(hdr.s_nreloc);
      for (uint32_t k = 0; k < hdr.s_nreloc; ++k) {
        const uint8_t* p = relocs.data() + uint64_t{size} * k;
        reloc r;
        if (current) {
          decode(p, r);
        } else {
          gnu_reloc old;
          decode(p, old);
          r.r_vaddr = old.r_vaddr;
          r.r_symndx = old.r_symndx;
          r.r_offset = 0;
          r.r_type = RELOCT_LOW;
        }
        list.push_back(r);
      }
    }
  }
  return coff;
}

bool Coff::verify() const {
  bool ok = true;
  auto fail = [&](const std::string& text) {
    Error::report(Error::error, "Coff::verify()", text, false);
    ok = false;
  };
  const std::string head = "Coff file '" + cName + "'";
  // A builder that left cAuxKinds short has every further entry read as a symbol.
  auto kind = [&](size_t i) { return i < cAuxKinds.size() ? cAuxKinds[i] : static_cast<int>(AUX_NONE); };

  for (size_t i = 0; i < cSymTbl.size(); ++i) {
    if (kind(i) != AUX_NONE) continue;
    syment sym = cSymTbl[i].as<syment>();
    if (sym.n_scnum != 0 && sym.n_scnum != -1 && sym.n_scnum != -2 && cScnNum.count(sym.n_scnum) == 0) {
      fail(head + " symbol[" + std::to_string(i) + "] has an invalid n_scnum.");
    }
  }
  for (size_t i = 0; i < cSymTbl.size(); ++i) {
    if (kind(i) != AUX_NONE) continue;
    syment sym = cSymTbl[i].as<syment>();
    if (needsString(sym) && cStrTbl.count(sym.n_offset()) == 0) {
      fail(head + " symbol[" + std::to_string(i) + "] has an invalid n_offset.");
    }
  }
  size_t j = 0;
  for (const auto& [scn, hdr] : cScnHdr) {
    if (needsString(hdr) && cStrTbl.count(hdr.s_offset()) == 0) {
      fail(head + " section[" + std::to_string(j) + "] has an invalid s_offset.");
    }
    ++j;
  }

  // Indices are compared unsigned against the last entry; with an empty table
  // every index is out of range.
  const uint64_t count = cSymTbl.size();
  auto bad = [&](uint32_t index) { return uint64_t{index} >= count; };

  for (const auto& [scn, list] : cRelocs) {
    if (list.empty()) continue;
    if (cSymTbl.empty()) {
      fail(head + " has relocation entries but an empty symbol table.");
      continue;
    }
    size_t k = 0;
    for (const reloc& r : list) {
      if (bad(r.r_symndx)) fail(head + ", section '" + scn + "' reloc[" + std::to_string(k) + "] has an invalid r_symndx.");
      ++k;
    }
  }

  for (size_t i = 0; i < cSymTbl.size(); ++i) {
    const SymEntry& e = cSymTbl[i];
    bool invalid = false;
    switch (kind(i)) {
      case AUX_TAG:
        invalid = bad(e.as<aux_tag>().x_endndx);
        break;
      case AUX_EOS:
        invalid = bad(e.as<aux_eos>().x_tagndx);
        break;
      case AUX_FCN: {
        aux_fcn f = e.as<aux_fcn>();
        invalid = bad(f.x_tagndx) || bad(f.x_endndx);
        break;
      }
      case AUX_ARR:
        invalid = bad(e.as<aux_arr>().x_tagndx);
        break;
      case AUX_BOBF:
        invalid = bad(e.as<aux_bobf>().x_endndx);
        break;
      case AUX_VAR:
        invalid = bad(e.as<aux_var>().x_tagndx);
        break;
      case AUX_FCN_CALLS: {
        uint32_t callee = e.as<aux_fcn_calls>().x_calleendx;
        invalid = callee != NO_CALLEE && bad(callee);
        break;
      }
      default:
        break;
    }
    if (invalid) fail(head + " symbol[" + std::to_string(i) + "] has an invalid index.");
  }

  if (!cSymTbl.empty()) {
    for (const auto& [scn, list] : cLineNums) {
      size_t k = 0;
      for (const coff_lineno& line : list) {
        if (bad(line.l_srcndx)) {
          fail(head + ", section '" + scn + "' line[" + std::to_string(k) + "] has an invalid l_srcndx.");
        }
        if (bad(line.l_fcnndx)) {
          fail(head + ", section '" + scn + "' line[" + std::to_string(k) + "] has an invalid l_fcnndx.");
        }
        ++k;
      }
    }
  }

  if (cScnHdr.size() != cScnNum.size()) fail(head + ", cScnHdr.size() != cScnNum.size() . ");
  return ok;
}

bool Coff::needsString(const scnhdr& hdr) {
  return hdr._s_name[0] == 0 && hdr._s_name[1] == 0 && hdr._s_name[2] == 0 && hdr._s_name[3] == 0;
}

bool Coff::needsString(const syment& sym) {
  return sym._n_name[0] == 0 && sym._n_name[1] == 0 && sym._n_name[2] == 0 && sym._n_name[3] == 0;
}

namespace {
std::string inline_text(const char* field) {
  size_t n = 0;
  while (n < NAME_LEN && field[n] != 0) ++n;
  return std::string(field, n);
}
}  // namespace

std::string Coff::getName(const scnhdr& hdr, const StringTable& strTbl) {
  if (!needsString(hdr)) return inline_text(hdr._s_name);
  return lookup(strTbl, hdr.s_offset(), "Unable to find section name in string table.");
}

std::string Coff::getName(const syment& sym, const StringTable& strTbl) {
  if (!needsString(sym)) return inline_text(sym._n_name);
  return lookup(strTbl, sym.n_offset(), "Unable to find symbol name in string table.");
}

std::string Coff::getName(const aux_file& aux, const StringTable& strTbl) {
  return lookup(strTbl, aux.x_offset, "Unable to find aux_file name in string table.");
}
