// Section attributes merged by name across the inputs, and the SECTION
// directives checked against what their sections hold.

#include "linker/InputWalk.h"
#include "linker/Linker.h"

// Folds the section headers of the inputs into maps keyed by name: the first section seen with a
// name sets the attributes, and a later one must agree with them or the call fails with err set.
// mapSections picks regions and sizes from these maps, so they have to be complete before it runs.
bool Linker::buildSectionAttribs(std::string& err) {
  for (const auto& coffPtr : cCoff) {
    const Coff& coff = *coffPtr;
    for (const auto& [number, name] : coff.cScnNum) {
      // An empty name is what a region records for a free hole.
      if (name.empty()) {
        err = "section without a name in file '" + coff.cName + "'.";
        return false;
      }
      const scnhdr& hdr = sectionHeader(coff, name);
      const Coff::ScnType type = Coff::getScnType(hdr);
      const bool isAbs = Coff::isAbs(hdr);
      const bool isOverlay = Coff::isOverlay(hdr);

      if (cScnSize.count(name) == 0) {
        cScnSize[name] = hdr.s_size;
        if (type == Coff::unknown) {
          err = "unknown section type for '" + name + "' in file '" + coff.cName + "'.";
          return false;
        }
        cScnType[name] = type;
        cScnAbs[name] = isAbs;
        cScnShare[name] = Coff::isShared(hdr);
        cScnAccess[name] = Coff::isAccess(hdr);
        if (isAbs) {
          cScnAbsStart[name] = hdr.s_paddr;
          cScnAbsSize[name] = hdr.s_size;
        }
        cScnOverlay[name] = isOverlay;
        continue;
      }

      if (isOverlay != cScnOverlay[name]) {
        err = "section overlay types for '" + name + "' do not match across input files.";
        return false;
      }
      // Pieces of an ordinary section each need their own room, so sizes add up; overlay pieces
      // share the same space, so the largest counts. Sizes 0x10 and 0x20 give 0x30 in the first
      // case and 0x20 in the second.
      if (!isOverlay)
        cScnSize[name] += hdr.s_size;
      else if (hdr.s_size > cScnSize[name])
        cScnSize[name] = hdr.s_size;
      if (isOverlay) {
        if (isAbs != cScnAbs[name]) {
          err = "section absolute types for '" + name + "' do not match across input files.";
          return false;
        }
        if (isAbs && hdr.s_paddr != cScnAbsStart[name]) {
          err = "starting addresses for absolute overlay section '" + name +
                "' do not match across all input files.";
          return false;
        }
        // Absolute sections are placed by cScnAbsSize, so it has to follow the growing maximum.
        if (isAbs) cScnAbsSize[name] = cScnSize[name];
      }
      if (type != cScnType[name] || type == Coff::unknown) {
        err = "section types for '" + name + "' do not match across input files.";
        return false;
      }
      if (Coff::isShared(hdr) != cScnShare[name]) {
        err = "section share types for '" + name + "' do not match across input files.";
        return false;
      }
      if (Coff::isAccess(hdr) != cScnAccess[name]) {
        err = "section access types for '" + name + "' do not match across input files.";
        return false;
      }
      // Tests both sides, so an absolute section cannot join a relocatable one of the same name in
      // either order.
      if (!isOverlay && (isAbs || cScnAbs[name])) {
        err = "section '" + name +
              "' type is non-overlay and absolute but occurs in more than one input file.";
        return false;
      }
    }
  }
  return true;
}

// Needs the types gathered by buildSectionAttribs. Placement takes the ROM region for code and
// romdata and the RAM region for data, so an attribute of the wrong kind would otherwise go
// unnoticed.
bool Linker::verifySectionDesc(std::string& err) {
  static const char* const tail =
      " memory attribute specified in the linker command file.";
  for (const auto& desc : cSectionDescs) {
    auto type = cScnType.find(desc.getName());
    // A directive whose section is in no input passes unchecked; it may name a load image that
    // mapSections places.
    if (type == cScnType.end()) continue;
    const bool ram = !desc.getRunMemory().empty();
    const bool rom = !desc.getLoadMemory().empty();
    std::string what;
    if (type->second == Coff::code && ram)
      what = "' contains code and can not have a 'RAM'";
    else if (type->second == Coff::romdata && ram)
      what = "' contains initialized rom data and can not have a 'RAM'";
    else if (type->second == Coff::udata && rom)
      what = "' contains uninitialized data and can not have a 'ROM'";
    else if (type->second == Coff::idata && rom)
      what = "' contains initialized data and can not have a 'ROM'";
    if (!what.empty()) {
      err = "section '" + desc.getName() + what + tail;
      return false;
    }
  }
  return true;
}
