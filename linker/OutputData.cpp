// The output's raw data, line numbers, section headers and file headers.

#include <algorithm>
#include <cstring>
#include <iostream>

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/mgproc.h"
#include "linker/InputWalk.h"
#include "linker/Invariant.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtMisc.h"
#include "objfile/Version.h"

namespace {

// These steps fill cOutput from the placed and loaded inputs: section bytes first, then line
// numbers, section headers and file headers. They read the placements recorded in the Memory
// objects of cScnMem, so sections must be allocated and loaded beforehand. Line numbers also
// depend on the symbol bases that buildOutputSymbolTbl records, and the headers on the output
// string table. Initialised data appears twice, as its own section and as a load image in program
// memory.
constexpr int kRetlw = 68;  // instruction type of RETLW

// Uses find, so a name without an entry reads as false and is not added to the map.
bool flagOf(const std::map<std::string, bool>& flags, const std::string& name) {
  auto it = flags.find(name);
  return it != flags.end() && it->second;
}

// Bytes as a program-memory image: unchanged where a program location is a
// whole number of bytes, else one RETLW word per byte, little-endian.
Data romImage(const Linker& linker, const Data& bytes) {
  const uint32_t size = linker.getInitImageSize(bytes.size());
  if (size == bytes.size()) return bytes;
  // The loop writes bytes 2i and 2i+1, so the image must hold two bytes per input byte: 3 bytes
  // need 6.
  Data image(size);
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    uint16_t word = 0;
    setInstType(&word, kRetlw, linker.cInstSet);
    setOperandOne(&word, bytes.bytes()[i], linker.cInstSet);
    image.bytes()[2 * i] = static_cast<uint8_t>(word & 0xFF);
    image.bytes()[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  return image;
}

}  // namespace

bool Linker::buildOutputRawData(std::string&) {
  const bool trace = static_cast<bool>(Debug("Linker::buildOutputRawData"));
  // Each buffer gets the full section size before any copying, because pieces from several inputs
  // can land in the same section.
  for (const auto& [name, size] : cScnSize) cOutput.cRawData[name] = Data(size);

  // Each input's piece lies where it was loaded, counted from the start of
  // the whole section; a piece never writes past the section's buffer.
  for (size_t index = 0; index < cCoff.size(); ++index) {
    const Coff& coff = *cCoff[index];
    const std::string key = inputKey(index);
    for (const auto& [number, name] : coff.cScnNum) {
      // Uninitialised data has no bytes to copy; its buffer stays as created above.
      if (cScnType[name] == Coff::udata) continue;
      auto piece = coff.cRawData.find(name);
      if (piece == coff.cRawData.end() || piece->second.size() == 0) continue;
      const Memory& memory = *cScnMem.at(name);
      const uint32_t allocStart = memory.getAllocatedStart(name);
      const uint32_t loadStart = memory.getLoadedStart(key, name);
      // Turns a distance in locations into bytes: with allocStart 0x100, loadStart 0x110 and 2
      // bytes per location, the piece begins at byte 32. The product is taken in 64 bits so that
      // it cannot wrap before the bounds check.
      const uint64_t startByte =
          uint64_t{loadStart - allocStart} * bytesPerLocation(memory.type());
      Data& out = cOutput.cRawData[name];
      LINKER_ASSERT(startByte + piece->second.size() <= out.size());
      if (trace) {
        std::cout << "Linker::buildOutputRawData() - input file '" << coff.cName << "', section '"
                  << name << "'" << std::endl;
        std::cout << "   allocStart=" << hexPrint(allocStart, 4)
                  << " loadStart=" << hexPrint(loadStart, 4) << " startByte=" << startByte
                  << " size=" << piece->second.size() << std::endl;
        std::cout << "  input raw data: ";
        piece->second.print(std::cout);
        std::cout << "  output raw data before: ";
        out.print(std::cout);
      }
      std::memcpy(out.bytes() + startByte, piece->second.bytes(), piece->second.size());
      if (trace) {
        std::cout << "  output raw data after: ";
        out.print(std::cout);
      }
    }
  }

  // Needs a pass of its own after the copying, since a load image must be made from a section that
  // already holds the pieces of all inputs.
  for (const auto& [name, size] : cScnSize) {
    auto type = cScnType.find(name);
    if (type == cScnType.end() || type->second != Coff::idata) continue;
    const std::string image = getInitImageName(name);
    cOutput.cRawData[image] = romImage(*this, cOutput.cRawData[name]);
    if (trace) {
      std::cout << "Linker::buildOutputRawData() - init section '" << image
                << "', initSize=" << cOutput.cRawData[image].size() << " size=" << size << std::endl;
      cOutput.cRawData[image].print(std::cout);
    }
  }

  cOutput.cRawData[cInitTableScnName] = romImage(*this, cInitTable);
  if (trace) {
    std::cout << "Linker::buildOutputRawData() - init table section '" << cInitTableScnName
              << "', romSize=" << cOutput.cRawData[cInitTableScnName].size()
              << " size=" << cInitTable.size() << std::endl;
    cOutput.cRawData[cInitTableScnName].print(std::cout);
  }

  // The stack has a buffer only under the same condition that gives it a section number and a
  // header.
  if (cStackDescSet) cOutput.cRawData[cStackScnName] = Data(cStackDesc.getSize());
  return true;
}

bool Linker::buildOutputLineInfo(std::string&) {
  // A stripped output gets no symbol table either, so the indices in line entries would refer to
  // nothing.
  if (cStrip) return true;
  const bool trace = static_cast<bool>(Debug("Linker::buildOutputLineInfo"));
  for (size_t index = 0; index < cCoff.size(); ++index) {
    const Coff& coff = *cCoff[index];
    // Set by buildOutputSymbolTbl, which must run first; otherwise the lookup yields 0 and the
    // indices stay relative to their own file.
    const uint32_t base = cSymIndexBase[inputKey(index)];
    for (const auto& [number, name] : coff.cScnNum) {
      if (cScnType[name] != Coff::code) continue;
      auto lines = coff.cLineNums.find(name);
      if (lines == coff.cLineNums.end()) continue;
      // Taken by value, so the shift below leaves the input's entry unchanged.
      for (coff_lineno line : lines->second) {
        if (trace)
          std::cout << "Linker::buildOutputLineInfo() - file '" << coff.cName << "', section '"
                    << name << "' fixing up l_srcndx from " << line.l_srcndx << " to "
                    << line.l_srcndx + base << ", l_fcnndx from " << line.l_fcnndx << " to "
                    << line.l_fcnndx + base << std::endl;
        // If the preceding files hold 40 symbol table entries, auxiliary ones included, index 3
        // becomes 43.
        line.l_srcndx += base;
        line.l_fcnndx += base;
        cOutput.cLineNums[name].push_back(line);
      }
    }
  }
  return true;
}

bool Linker::buildOutputScnHdrs(std::string&) {
  // Built once for all headers, so long names need no search of the string table each time.
  const std::map<std::string, uint32_t> offsets = textOffsets(cOutput.cStrTbl);
  auto header = [this, &offsets](const std::string& name, Coff::ScnType type, bool isAbs,
                                 bool shared, bool access) {
    scnhdr& hdr = cOutput.cScnHdr[name];
    // A long name is found in the index; a short one, or one missing from
    // the table (which setName reports), goes through setName.
    auto found = offsets.find(name.substr(0, name.find('\0')));
    if (found != offsets.end() && found->first.size() > NAME_LEN)
      hdr.set_s_offset(found->second);
    else
      Coff::setName(hdr, cOutput.cStrTbl, name);
    // The address is in locations. at() throws for a name without a region, so load images, the
    // init table and the stack must have been placed too.
    hdr.s_paddr = cScnMem.at(name)->getAllocatedStart(name);
    hdr.s_vaddr = 0;
    Coff::setScnFlags(hdr, type, isAbs, shared, access);
  };
  for (const auto& [name, type] : cScnType) {
    header(name, type, flagOf(cScnAbs, name), flagOf(cScnShare, name), flagOf(cScnAccess, name));
    // The image does not inherit its section's flags: it is marked relocatable even when the data
    // section is absolute.
    if (type == Coff::idata) header(getInitImageName(name), Coff::romdata, false, false, false);
  }
  header(cInitTableScnName, Coff::romdata, false, false, false);
  if (cStackDescSet) header(cStackScnName, Coff::udata, false, false, false);
  return true;
}

bool Linker::buildOutputHdrs(std::string&) {
  // Requires at least one input; the first one supplies both magic numbers for the whole output.
  const Coff& first = *cCoff.front();
  filehdr& file = cOutput.cFileHdr;
  file.f_magic = first.cFileHdr.f_magic;
  file.f_opthdr = OPTHSZ;
  // The two extra flags mark line numbers and local symbols as absent, matching the early returns
  // of the line and symbol steps when cStrip is set.
  file.f_flags = cStrip ? (F_EXEC | F_LNNO | F_LSYMS) : F_EXEC;
  if (cExtendedMode) file.f_flags |= F_EXTENDED;
  opthdr& opt = cOutput.cOptHdr;
  opt.magic = first.cOptHdr.magic;
  opt.vstamp = Version::linker_stamp();
  opt.proc_type = getDvsProcType(cDeviceId);
  opt.rom_width_bits = cRomWidthBits;
  opt.ram_width_bits = cRamWidthBits;
  cOutput.cName = cOutputFile;
  return true;
}
