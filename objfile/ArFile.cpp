// Library files: reading, indexing and writing.

#include "objfile/ArFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <optional>

#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/host_name.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace {

void make_error(const std::string& text) { Error::report(Error::error, "Archive::make()", text, false); }
void write_error(const std::string& text) { Error::report(Error::error, "Archive::write()", text, false); }

// A member name read from a library must not lead outside the directory the
// member is extracted into: no directory part and not "..".
bool is_plain_member_name(const std::string& name) {
  return name != ".." && name.find('\\') == std::string::npos && name.find('/') == std::string::npos;
}

void set_number(char* field, size_t digits, uint32_t value) {
  std::string text = std::to_string(value) + "l";
  if (text.size() > digits) text.resize(digits);
  std::memset(field, 0, digits + 1);
  std::memcpy(field, text.data(), text.size());
}

uint32_t get_number(const char* field, size_t len) {
  uint64_t value = 0;
  for (size_t i = 0; i < len && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(field[i] - '0');
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

Archive::Archive(const Archive& other) { init(other); }

Archive& Archive::operator=(const Archive& other) {
  if (this != &other) init(other);
  return *this;
}

void Archive::init(const Archive& other) {
  cName = other.cName;
  cCoff.clear();
  for (const auto& member : other.cCoff) cCoff.push_back(std::make_unique<Coff>(*member));
  makeSymbols();
}

namespace {

// Opens a library file for reading and checks its magic; null after a
// reported error.
std::FILE* open_library(const std::string& name) {
  // A directory is no file to read, although the host would open it.
  const std::string host = host_name(name);
  errno = EISDIR;
  std::FILE* file = platform::is_directory(host) ? nullptr : std::fopen(host.c_str(), "rb");
  // No output of the run may replace a file it reads.
  if (file != nullptr) platform::note_input_file(host);
  if (file == nullptr) {
    make_error(withReason("Could not open library file '" + name + "' for reading.", errno));
    return nullptr;
  }
  char magic[SARMAG];
  if (std::fread(magic, 1, SARMAG, file) != SARMAG) {
    make_error("Could not read archive magic string in library file '" + name + "'.");
    std::fclose(file);
    return nullptr;
  }
  if (std::memcmp(magic, ARMAG, SARMAG) != 0) {
    make_error("File '" + name + "' is not a valid library file.");
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Calls `read(file, position, member name)` for each member of the open
// library `name` in file order; `read` answers the length of the image it
// read, or nothing when it could not. Members are stepped over by that
// length, never by the size text of the header. False after a reported error.
template <class Read>
bool for_each_member(std::FILE* file, const std::string& name, Read read) {
  long pos = SARMAG;
  for (;;) {
    ar_hdr hdr;
    std::memset(&hdr, 0, sizeof hdr);
    if (std::fseek(file, pos, SEEK_SET) != 0) return true;
    const size_t got = std::fread(&hdr, 1, sizeof hdr, file);
    // The library ends between two members; a header cut short is a damaged
    // library, as a member cut short is, and its members would be lost.
    if (got == 0 && !std::ferror(file)) return true;
    if (got != sizeof hdr) {
      make_error("Could not build member '" + Archive::getName(hdr) + "' in library file '" + name + "'. ");
      return false;
    }
    pos += ARHDRSZ;
    if (std::fseek(file, pos, SEEK_SET) != 0) {
      make_error("Library file '" + name + "' has a missing member object file.");
      return false;
    }
    std::string member = Archive::getName(hdr);
    std::optional<uint32_t> length;
    if (is_plain_member_name(member)) length = read(file, pos, member);
    if (!length) {
      make_error("Could not build member '" + member + "' in library file '" + name + "'. ");
      return false;
    }
    pos += static_cast<long>(*length);
  }
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() { std::fclose(f); }
};

}  // namespace

std::unique_ptr<Archive> Archive::make(const std::string& name) {
  std::FILE* file = open_library(name);
  if (file == nullptr) return nullptr;
  FileCloser closer{file};

  auto archive = std::make_unique<Archive>();
  archive->cName = name;
  auto read = [&](std::FILE* f, long pos, const std::string& member) -> std::optional<uint32_t> {
    std::unique_ptr<Coff> coff = Coff::make(f, pos, member);
    if (!coff) return std::nullopt;
    uint32_t length = coff->size();
    archive->cCoff.push_back(std::move(coff));
    return length;
  };
  if (!for_each_member(file, name, read)) return nullptr;
  archive->makeSymbols();
  return archive;
}

bool Archive::summarize(const std::string& name, std::vector<MemberSummary>& members) {
  members.clear();
  std::FILE* file = open_library(name);
  if (file == nullptr) return false;
  FileCloser closer{file};
  auto read = [&](std::FILE* f, long pos, const std::string& member) -> std::optional<uint32_t> {
    MemberSummary summary{member, 0, 0};
    if (!Coff::readExtent(f, pos, member, summary.size, summary.timeStamp)) return std::nullopt;
    members.push_back(summary);
    return summary.size;
  };
  return for_each_member(file, name, read);
}

bool Archive::write() {
  if (!claimOutputFile("Archive::write()", cName)) return false;
  platform::AtomicFile out;
  if (!out.open(host_name(cName))) {
    write_error(withReason("Could not open library file '" + cName + "' for writing.", out.error()));
    return false;
  }
  std::FILE* file = out.stream();
  if (std::fwrite(ARMAG, 1, SARMAG, file) != SARMAG) {
    write_error(
        withReason("Could not write archive magic string in library file '" + cName + "'. ", out.write_error()));
    return false;
  }
  long pos = SARMAG;
  for (const auto& member : cCoff) {
    // A library never carries a directory part in a member name.
    std::string stored = platform::base_name(member->cName);
    uint32_t image = member->size();
    ar_hdr hdr;
    setName(hdr, stored);
    setDate(hdr, static_cast<int32_t>(member->cFileHdr.f_timdat));
    setSize(hdr, image);
    setMagic(hdr);
    if (std::fwrite(&hdr, 1, sizeof hdr, file) != sizeof hdr) {
      write_error(withReason("Could not write member header for '" + stored + "' in library file '" + cName + "'. ",
                             out.write_error()));
      return false;
    }
    pos += ARHDRSZ;
    if (!member->write(file, pos, cName)) return false;
    pos += static_cast<long>(image);
  }
  if (!out.commit()) {
    // The last buffered bytes meet a full disk only here; a target that
    // cannot be replaced is one that cannot be opened.
    if (out.write_error() != 0)
      write_error(withReason("Could not write library file '" + cName + "'.", out.write_error()));
    else
      write_error(withReason("Could not open library file '" + cName + "' for writing.", out.error()));
    return false;
  }
  return true;
}

bool Archive::makeSymbols() {
  cSymbols.clear();
  bool ok = true;
  for (const auto& member : cCoff) {
    for (size_t i = 0; i < member->cSymTbl.size(); ++i) {
      if (i < member->cAuxKinds.size() && member->cAuxKinds[i] != AUX_NONE) continue;
      syment sym = member->cSymTbl[i].as<syment>();
      if (!Coff::isExtDefinition(sym)) continue;
      std::string symbol = Coff::getName(sym, member->cStrTbl);
      if (!cSymbols.emplace(symbol, member.get()).second) {
        Error::report(Error::error, "Archive::makeSymbols()",
                      "Symbol '" + symbol + "' has multiple external definitions.", false);
        ok = false;
      }
    }
  }
  if (Debug("Archive::makeSymbols")) {
    std::cout << "  Symbols: " << '\n';
    for (const auto& [symbol, member] : cSymbols) {
      std::cout << "    " << std::setw(15) << ("'" + symbol + "'") << " -> " << member->cName << '\n';
    }
    std::cout << '\n';
  }
  return ok;
}

bool Archive::hasExtDefinition(const std::string& name) const { return cSymbols.count(name) != 0; }

std::unique_ptr<Coff> Archive::getCoff(const std::string& name) const {
  auto it = cSymbols.find(name);
  if (it == cSymbols.end()) return nullptr;
  return std::make_unique<Coff>(*it->second);
}

void Archive::print(std::ostream& os) const {
  os << "Archive: " << '\n';
  os << "  Symbols: " << '\n';
  for (const auto& [symbol, member] : cSymbols) os << "    '" << symbol << "' -> " << member->cName << '\n';
  os << '\n';
  os << "  Members: " << '\n';
  for (size_t i = 0; i < cCoff.size(); ++i) {
    os << "    Member[" << i << "] = ";
    cCoff[i]->print(os);
    os << '\n';
  }
}

std::string Archive::getName(const ar_hdr& hdr) {
  size_t n = 0;
  while (n < sizeof hdr.ar_name && hdr.ar_name[n] != '/' && hdr.ar_name[n] != '\0') ++n;
  return std::string(hdr.ar_name, n);
}

void Archive::setName(ar_hdr& hdr, const std::string& name) {
  char scratch[AR_NAME_MAX + 6];
  std::memset(scratch, ' ', sizeof scratch);
  size_t n = std::min<size_t>(name.size(), AR_NAME_MAX);
  std::memcpy(scratch, name.data(), n);
  scratch[n] = '/';
  std::memcpy(hdr.ar_name, scratch, sizeof hdr.ar_name);
}

void Archive::setDate(ar_hdr& hdr, int32_t value) { set_number(hdr.ar_date, 11, static_cast<uint32_t>(value)); }

void Archive::setSize(ar_hdr& hdr, uint32_t value) { set_number(hdr.ar_size, 9, value); }

uint32_t Archive::getDate(const ar_hdr& hdr) { return get_number(hdr.ar_date, sizeof hdr.ar_date); }

uint32_t Archive::getSize(const ar_hdr& hdr) { return get_number(hdr.ar_size, sizeof hdr.ar_size); }

void Archive::setMagic(ar_hdr& hdr) {
  hdr.ar_fmag[0] = 0x60;
  hdr.ar_fmag[1] = 0x0A;
}
