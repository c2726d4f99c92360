#include "librarian/Archiver.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>

#include "objfile/ArFile.h"
#include "objfile/Coff.h"
#include "objfile/UtError.h"
#include "objfile/host_name.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/replace_lock.h"
#include "platform/run_files.h"

namespace {

// Position of the first member called `name`, or the member count.
size_t findMember(const Archive& archive, const std::string& name) {
  size_t at = 0;
  while (at < archive.cCoff.size() && archive.cCoff[at]->cName != name) ++at;
  return at;
}

void reportNotMember(const char* where, const std::string& name, const std::string& library) {
  Error::report(Error::error, where, "'" + name + "' is not a member of library '" + library + "'.", false);
}

// A name that can only mean a file in the current directory.
bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (platform::is_separator(c)) return false;
  }
  return true;
}

// A time stamp as the C library's ctime() writes it, without the line feed.
std::string dateText(uint32_t stamp) {
  std::time_t t = static_cast<std::time_t>(stamp);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::string();
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return std::string(text, n);
}

// One line of the listing, as "Member: %-25s  Size: %-6d Date: %s \n" with
// the name in single quotes.
std::string listLine(const std::string& name, uint32_t size, const std::string& date) {
  const auto padded = [](std::string& out, const std::string& field, size_t width) {
    out += field;
    if (field.size() < width) out.append(width - field.size(), ' ');
  };
  std::string line = "Member: ";
  padded(line, "'" + name + "'", 25);
  line += "  Size: ";
  padded(line, std::to_string(static_cast<int>(size)), 6);
  line += " Date: ";
  line += date;
  line += " \n";
  return line;
}

// Holds the library from before it is read until its new file is renamed
// into place, so that two runs changing it at once each start from the
// other's result; false after a reported error.
bool holdLibrary(platform::ReplaceLock& lock, const char* where, const std::string& library) {
  if (lock.lock(host_name(library))) return true;
  Error::report(Error::error, where, withReason("Could not lock library file '" + library + "'.", lock.error()),
                false);
  return false;
}

}  // namespace

bool Archiver::AddCommand(Command command, std::string library, std::list<std::string> members,
                          std::string& /*error*/) {
  if (cHasCmd) return false;
  cCmd = command;
  cArchive = std::move(library);
  cMembers = std::move(members);
  cHasCmd = true;
  return true;
}

bool Archiver::run() {
  if (!cHasCmd) return false;
  switch (cCmd) {
    case CREATE:
      return cmdCreate();
    case LIST:
      return cmdList();
    case DELETE:
      return cmdDelete();
    case REPLACE:
      return cmdReplace();
    case EXTRACT:
      return cmdExtract();
  }
  return false;
}

bool Archiver::cmdCreate() {
  // A library made anew replaces the older one after the changes of runs
  // already under way, never among them.
  platform::ReplaceLock lock;
  if (!holdLibrary(lock, "Archiver::cmdCreate", cArchive)) return false;
  Archive archive;
  archive.cName = cArchive;
  for (const std::string& name : cMembers) {
    std::unique_ptr<Coff> coff = Coff::make(name);
    if (!coff) return false;
    coff->cName = platform::base_name(name);
    archive.cCoff.push_back(std::move(coff));
  }
  if (!archive.makeSymbols()) return false;
  return archive.write();
}

// The members are read whole, as for extracting, so that a symbol that two
// members define is reported (and counted) by a listing too.
bool Archiver::cmdList() {
  std::unique_ptr<Archive> archive = Archive::make(cArchive);
  if (!archive) return false;
  errno = 0;
  if (!Error::isQuiet()) {
    for (const auto& member : archive->cCoff)
      std::cout << listLine(member->cName, member->size(), dateText(member->cFileHdr.f_timdat));
  }
  std::cout.flush();
  if (!std::cout) {
    // The list is the run's output: one that cannot be written (a full
    // disk, a closed stream) fails the run. The reporter writes to the
    // same stream, so the reason goes to standard error as well.
    const std::string message = withReason("Could not write the member list to standard output.", errno);
    std::cerr << "Error - " << message << "\n";
    Error::report(Error::error, "Archiver::cmdList", message, false);
    return false;
  }
  return true;
}

bool Archiver::cmdDelete() {
  platform::ReplaceLock lock;
  if (!holdLibrary(lock, "Archiver::cmdDelete", cArchive)) return false;
  std::unique_ptr<Archive> archive = Archive::make(cArchive);
  if (!archive) return false;
  // The library is rewritten in place: it is this run's output.
  platform::release_input_file(host_name(cArchive));
  bool allFound = true;
  for (const std::string& name : cMembers) {
    size_t at = findMember(*archive, platform::base_name(name));
    if (at == archive->cCoff.size()) {
      reportNotMember("Archiver::cmdDelete", name, cArchive);
      allFound = false;
      continue;
    }
    archive->cCoff.erase(archive->cCoff.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (!allFound) return false;
  if (!archive->makeSymbols()) return false;
  return archive->write();
}

bool Archiver::cmdReplace() {
  platform::ReplaceLock lock;
  if (!holdLibrary(lock, "Archiver::cmdReplace", cArchive)) return false;
  std::unique_ptr<Archive> archive = Archive::make(cArchive);
  if (!archive) return false;
  // The library is rewritten in place: it is this run's output.
  platform::release_input_file(host_name(cArchive));
  for (const std::string& name : cMembers) {
    std::unique_ptr<Coff> coff = Coff::make(name);
    if (!coff) return false;
    coff->cName = platform::base_name(name);
    size_t at = findMember(*archive, coff->cName);
    if (at == archive->cCoff.size()) {
      archive->cCoff.push_back(std::move(coff));
    } else {
      archive->cCoff[at] = std::move(coff);
    }
  }
  if (!archive->makeSymbols()) return false;
  return archive->write();
}

bool Archiver::cmdExtract() {
  std::unique_ptr<Archive> archive = Archive::make(cArchive);
  if (!archive) return false;
  std::list<size_t> positions;
  if (cMembers.empty()) {
    for (size_t at = 0; at < archive->cCoff.size(); ++at) positions.push_back(at);
  } else {
    bool allFound = true;
    for (const std::string& name : cMembers) {
      size_t at = findMember(*archive, platform::base_name(name));
      if (at == archive->cCoff.size()) {
        reportNotMember("Archiver::cmdExtract", name, cArchive);
        allFound = false;
      }
      positions.push_back(at);
    }
    if (!allFound) return false;
  }
  return extractMembers(*archive, positions);
}

bool Archiver::extractMembers(Archive& archive, const std::list<size_t>& positions) {
  // A stored name chooses no place to write beyond the current directory;
  // one that would is refused before any file is written.
  // So is a member that would replace the library itself, and a second
  // member of a name already taken: both would land in one file, and the
  // first would be lost.
  bool allPlain = true;
  std::map<std::string, size_t> firstOfName;
  for (size_t at : positions) {
    const std::string& name = archive.cCoff[at]->cName;
    const auto [first, added] = firstOfName.emplace(name, at);
    if (!added && first->second == at) continue;  // one member named twice
    if (!added) {
      Error::report(Error::error, "Archiver::cmdExtract",
                    "Library '" + cArchive + "' holds more than one member named '" + name +
                        "'; nothing was extracted.",
                    false);
      allPlain = false;
    } else if (!isPlainFileName(name)) {
      Error::report(Error::error, "Archiver::cmdExtract",
                    "Member '" + name + "' of library '" + cArchive + "' has no plain file name; nothing was extracted.",
                    false);
      allPlain = false;
    } else if (!claimOutputFile("Archiver::cmdExtract", name)) {
      allPlain = false;
    }
  }
  if (!allPlain) return false;

  // No member replaces an older file before every member has been written.
  platform::OutputBatch outputs;
  for (size_t at : positions) {
    Coff& member = *archive.cCoff[at];
    if (!Error::isQuiet()) {
      std::cout << "Extracting member '" << member.cName << "'.\n";
      std::cout.flush();
    }
    if (!member.write()) return false;
  }
  if (outputs.commit()) return true;
  Error::report(Error::error, "Archiver::cmdExtract",
                outputs.failed_refused()
                    ? "Output file '" + outputs.failed_target() + "' is an input of this run."
                    : withReason("Could not write Coff file '" + outputs.failed_target() + "'.", outputs.error()),
                false);
  return false;
}

void Archiver::print(std::ostream& os) const {
  static const char* const names[] = {"cmdCreate", "cmdList", "cmdDelete", "cmdReplace", "cmdExtract"};
  os << "Archiver:" << '\n';
  os << "  cCmd=" << (cCmd >= CREATE && cCmd <= EXTRACT ? names[cCmd] : "undefined") << '\n';
  os << "  cArchive=" << cArchive << '\n';
  os << "  cMembers=" << '\n';
  for (const std::string& name : cMembers) os << "    " << name << '\n';
  os << "  cHasCmd=" << (cHasCmd ? 1 : 0) << '\n';
}
