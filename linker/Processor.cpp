// Processor agreement across the inputs, and the sources of the device's
// configuration settings.

#include <vector>

#include "linker/InputWalk.h"
#include "linker/Linker.h"
#include "LanguageToolShared/mgproc.h"
#include "objfile/UtMisc.h"

namespace {

uint16_t procType(const Coff& coff) { return static_cast<uint16_t>(coff.cOptHdr.proc_type & 0xFFFF); }
bool isGeneric(const Coff& coff) { return (coff.cFileHdr.f_flags & F_GENERIC) != 0; }
bool isExtended(const Coff& coff) { return (coff.cFileHdr.f_flags & F_EXTENDED) != 0; }

// The device an input was made for; false with the message when the device
// table knows no such processor type.
bool inputDevice(const Coff& coff, device_id& device, std::string& err) {
  if (!isDvsProcTypeSupported(procType(coff))) {
    err = "Unsupported processor type in file '" + coff.cName + "'";
    return false;
  }
  device = convertDvsProcType(procType(coff));
  return true;
}

}  // namespace

bool Linker::verifyProcessor(std::string& err) {
  // The first input that names a device decides; generic inputs only pin
  // the core, so when every input is generic the first one decides.
  for (size_t i = 0; i < cCoff.size(); ++i) {
    const Coff& coff = *cCoff[i];
    device_id device = 0;
    if (!inputDevice(coff, device, err)) return false;
    if (i == 0 || !isGeneric(coff)) {
      cDeviceId = device;
      cInstSet = getInstSet(device);
      cRomWidthBits = static_cast<uint16_t>(getRomWidth(device));
      cRamWidthBits = static_cast<uint16_t>(getRamWidth(device));
    }
    if (!isGeneric(coff)) break;
  }

  for (size_t i = 0; i < cCoff.size(); ++i) {
    const Coff& coff = *cCoff[i];
    device_id device = 0;
    if (!inputDevice(coff, device, err)) return false;
    bool agrees = isGeneric(coff) ? getInstSet(device) == cInstSet : device == cDeviceId;
    if (!agrees) {
      err = "processor types do not agree across all input files.";
      return false;
    }
    if (i == 0) {
      cExtendedMode = isExtended(coff);
    } else if (isExtended(coff) != cExtendedMode) {
      err = "mixing extended and non-extended mode modules not allowed.";
      return false;
    }
  }

  for (auto& page : cCodePage) page.setRangeWidths(cRomWidthBits);
  for (auto* list : {&cDataBanks, &cShareBanks, &cAccessBanks})
    for (auto& bank : *list) bank.setRangeWidths(cRamWidthBits);
  return verifyFillRegions(err);
}

namespace {

// A stretch of program addresses that a core's devices may have, in
// locations, both ends inclusive.
struct ProgramArea {
  uint32_t first;
  uint32_t last;
  const char* what;
};

// The program-memory address map of each core: the program space, and the
// ID, configuration and data-EEPROM locations beyond it. A FILL region must
// lie inside one of these, because the executable holds one value per
// location of the region.
std::vector<ProgramArea> programAreas(int instSet) {
  switch (instSet) {
    case _Kesta:  // the configuration word sits at the top of the 12-bit space
      return {{0x0, 0xFFF, "program memory"}};
    case _Morva:
      return {{0x0, 0x1FFF, "program memory"},
              {0x2000, 0x2008, "ID and configuration locations"},
              {0x2100, 0x21FF, "data EEPROM"}};
    case _Pelka:
      return {{0x0, 0xFFFF, "program memory"}};
    default:
      return {{0x0, 0x1FFFFF, "program memory"},
              {0x200000, 0x200007, "ID locations"},
              {0x300000, 0x3FFFFF, "configuration space"},
              {0xF00000, 0xF003FF, "data EEPROM"}};
  }
}

}  // namespace

bool Linker::verifyFillRegions(std::string& err) const {
  const std::vector<ProgramArea> areas = programAreas(cInstSet);
  for (const auto& page : cCodePage) {
    if (!page.hasFill()) continue;
    bool inside = false;
    for (const auto& area : areas)
      inside = inside || (page.getPhysicalStart() >= area.first && page.getPhysicalEnd() <= area.last);
    if (inside) continue;
    std::string known;
    for (const auto& area : areas)
      known += std::string(known.empty() ? "" : ", ") + area.what + " " + hexPrint(area.first, 4) +
               "-" + hexPrint(area.last, 4);
    err = "CODEPAGE '" + page.getName() + "' with FILL (" + hexPrint(page.getPhysicalStart(), 4) +
          "-" + hexPrint(page.getPhysicalEnd(), 4) + ") does not lie within the memory of processor " +
          getDvsProcName(cDeviceId) + " (" + known + ").";
    return false;
  }
  return true;
}

// Settings come from one of three forms: the _CONFIG_DECL macro's
// _configuration symbol, ".config_" sections (one per address), or the one
// ".config" section; and no address may be set by two sections.
bool Linker::verifyConfigurationSettings(std::string& err) {
  std::string macroInput, configInput, configAddrInput;
  std::map<uint32_t, std::string> addressOwner;
  for (const auto& coffPtr : cCoff) {
    const Coff& coff = *coffPtr;
    for (size_t i = 0; i < coff.cSymTbl.size();) {
      syment sym = coff.cSymTbl[i].as<syment>();
      i += 1 + sym.n_numaux;
      if (Coff::getName(sym, coff.cStrTbl) != "_configuration") continue;
      if (!macroInput.empty()) {
        err = "The _CONFIG_DECL macro can only be specified in one module.  Found in '" +
              coff.cName + "', previously found in '" + macroInput + "'";
        return false;
      }
      macroInput = coff.cName;
    }
    for (const auto& [number, name] : coff.cScnNum) {
      if (name == ".config") {
        configInput = coff.cName;
      } else if (name.compare(0, 8, ".config_") == 0) {
        configAddrInput = coff.cName;
        uint32_t address = sectionHeader(coff, name).s_paddr;
        auto owner = addressOwner.find(address);
        if (owner != addressOwner.end()) {
          err = "Configuration settings have been specified for address " + hexPrint(address, 4) +
                " in more than one object module.  Found in '" + coff.cName +
                "', previously found in '" + owner->second + "'";
          return false;
        }
        addressOwner[address] = coff.cName;
      }
    }
    if (!configInput.empty() && !configAddrInput.empty()) {
      err = "Harnex's __CONFIG directive (found in '" + configInput +
            "') cannot be used with either Steloq Vantic's #pragma config directive or Harnex's "
            "CONFIG directive (found in '" +
            configAddrInput + "')";
      return false;
    }
    if (!macroInput.empty() && !configInput.empty()) {
      err = "The _CONFIG_DECL macro (found in '" + macroInput +
            "') cannot be used with Harnex's __CONFIG directive (found in '" + configInput + "')";
      return false;
    }
    if (!macroInput.empty() && !configAddrInput.empty()) {
      err = "The _CONFIG_DECL macro (found in '" + macroInput +
            "') cannot be used with either Steloq Vantic's #pragma config directive or Harnex's "
            "CONFIG directive (found in '" +
            configAddrInput + "')";
      return false;
    }
  }
  return true;
}
