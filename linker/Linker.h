#pragma once
// The link object: everything the linker knows during one run. The command
// line and the linker command files fill its settings through the
// ParserClient operations; run() then calls the link steps in a fixed order,
// each a pass over the data below, and writes the executable and the map.
//
// The steps live in files of their subject: input collection (Inputs.cpp),
// processor checks (Processor.cpp), section attributes (SectionAttribs.cpp),
// string tables (StringTables.cpp), external symbols (ExtSymbols.cpp),
// allocators (Allocators.cpp), placement (Placement.cpp), initialised data
// (InitData.cpp), relocation of symbols (Relocate.cpp), the call-target page
// check (PageCheck.cpp), patching (Patch.cpp with one patcher file per core,
// CorePatch.cpp shared by the word-addressed cores), call graph
// (CallGraph.cpp), activation records (ActRecs.cpp), output
// (OutputSymbols.cpp, OutputData.cpp, FillHoles.cpp) and the error map file
// (MapFile.cpp).
//
// Inputs are told apart by their position in cCoff, never by their names:
// two library members of one name are two inputs. Memory regions record the
// pieces of each input under inputKey(position).

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "linker/MemTarg.h"
#include "linker/Parser.h"
#include "linker/SecDesc.h"
#include "linker/StkDesc.h"
#include "objfile/ArFile.h"
#include "objfile/Coff.h"
#include "objfile/Data.h"

// An executable numbers its sections 1 to 32767 (a signed 16-bit field).
constexpr size_t kMaxOutputSections = 32767;

class Linker : public ParserClient {
 public:
  // A function definition of the call graph, known by its symbol record.
  struct Func {
    const SymEntry* cSym = nullptr;
    std::string cName;
    bool cHasActRec = false;  // its locals live in an activation-record section
    uint32_t cInterrupt = 0;  // 1 low-priority, 2 high-priority interrupt function
  };
  using CallGraph = std::map<const SymEntry*, std::set<const SymEntry*>>;

  Linker();
  ~Linker();
  Linker(const Linker&) = delete;
  Linker& operator=(const Linker&) = delete;

  // ---- directive callbacks (LinkerDirectives.cpp)
  bool AddMinHeapSize(uint32_t size, std::string& err) override;
  bool AddMapFile(const std::string& file, std::string& err) override;
  bool AddOutputFile(const std::string& file, std::string& err) override;
  bool AddObjectFile(const std::string& file, std::string& err) override;
  bool AddLibraryFile(const std::string& file, std::string& err) override;
  bool AddCodePage(const Memory& memory, std::string& err) override;
  bool AddDataBank(const Memory& memory, std::string& err) override;
  bool AddShareBank(const Memory& memory, std::string& err) override;
  bool AddAccessBank(const Memory& memory, std::string& err) override;
  bool AddSectionDesc(const SectionDesc& desc, std::string& err) override;
  bool AddStackDesc(const StackDesc& desc, std::string& err) override;
  bool AddLibPath(const std::string& dir, std::string& err) override;
  bool AddStrip(bool strip, std::string& err) override;

  bool verifyUnique(const Memory& memory, bool shareBank, std::string& err) const;
  bool verifyCodeNonoverlap(const Memory& memory, std::string& err) const;
  bool verifyDataNonoverlap(const Memory& memory, std::string& err) const;
  // Records a region accepted by one of the Add operations in the indexes
  // of the checks above; `kind` is its list's bit of cRegionKinds.
  void declareRegion(const Memory& memory, unsigned kind, size_t position);
  // The first region named `name` in `list` (one of the four region lists),
  // and the SECTION direction for section `name`: found through the name
  // indexes below, since a command file may hold hundreds of thousands of
  // either. On success `it` is left on the element.
  bool findRegion(std::list<Memory>& list, const std::string& name, std::list<Memory>::iterator& it);
  bool findSectionDesc(const std::string& name, std::list<SectionDesc>::iterator& it);
  bool hasMemory(std::list<Memory>& list, const std::string& name);

  // ---- the pipeline (Linker.cpp)
  bool run(std::string& err);
  // Program addresses of all code pages.
  uint32_t calcProgMemSize() const;
  // Bytes per location of program (rom) or data (ram) memory.
  unsigned bytesPerLocation(MemType type) const;
  // The key under which memory regions record the pieces of input `index`.
  static std::string inputKey(size_t index);

  // The steps after section placement, up to the executable in memory.
  bool linkPlaced(std::string& err);
  // Writes the executable and the map file; neither replaces an older file
  // unless both were written whole.
  bool writeOutputs();

  // ---- error map file (MapFile.cpp)
  void writeErrorMapFile();
  // The error map file's text as the memory regions stand now.
  std::string errorMapText();
  // Writes `text` as the error map file (when one is wanted).
  void storeErrorMapFile(const std::string& text);

  // ---- link steps; those with an error text return false with the reason
  // in it, or leave it empty when the object-file library reported it.
  bool buildCoffs(std::string& err);
  bool buildLibs(std::string& err);
  bool importLibraryMembers(std::string& err);
  bool verifyProcessor(std::string& err);
  bool verifyConfigurationSettings(std::string& err);
  // Every CODEPAGE with FILL lies within one area of the device's program
  // address map (the executable holds one value per filled location).
  bool verifyFillRegions(std::string& err) const;
  bool buildSectionAttribs(std::string& err);
  bool verifySectionDesc(std::string& err);
  void mergeStringTbls();
  bool buildExtSymDef(std::string& err);
  bool buildExtRefDef(std::string& err);
  bool actRecScnExists() const;
  void buildCallGraph();
  void buildInterferenceGraph();
  void buildScnActivationRecordMap();
  // Adds an edge to `isr` from `from` and from every function that `from`
  // reaches in `snapshot`, skipping those in `visited`.
  void propagateInterruptCalls(std::set<const SymEntry*>& visited, const CallGraph& snapshot,
                               const SymEntry* from, const SymEntry* isr);
  // Whether two functions can be active at the same time.
  bool interfere(const SymEntry* f, const SymEntry* g) const;
  bool mapSections(std::string& err);
  bool loadSections(std::string& err);
  bool buildInitTable(std::string& err);
  bool relocateSymbols(std::string& err);
  bool relocateLineInfo(std::string& err);
  bool resolveExternals(std::string& err);
  bool verifyRelocations(std::string& err);
  bool patchSections(std::string& err);
  bool buildOutputScnNum(std::string& err);
  bool buildOutputSymbolTbl(std::string& err);
  bool buildOutputRawData(std::string& err);
  bool buildOutputLineInfo(std::string& err);
  bool addInitScnNames(std::string& err);
  bool buildOutputScnHdrs(std::string& err);
  bool buildOutputHdrs(std::string& err);
  void buildOutputHoles();
  // The callback of Memory::fillHoles; `context` is the Linker.
  static void fillCB(void* context, const std::string& memName, uint32_t first, uint32_t last,
                     const std::string& fill);
  void buildOutputHole(const std::string& memName, uint32_t first, uint32_t last,
                       const std::string& fill);

  // ---- helpers of the steps
  void replaceStringTbl(Coff& coff, const StringTable& merged,
                        std::map<std::string, uint32_t>& offsets);
  // Text -> first offset of each text of `table`, so that naming thousands
  // of output sections does not walk the table for each.
  static std::map<std::string, uint32_t> textOffsets(const StringTable& table);

  bool allocateRelAssigned(std::list<Memory>& memories, const std::string& memName,
                           const std::string& secName, uint32_t length, bool isOverlay,
                           std::string& err);
  bool allocateRelUnassigned(std::list<Memory>& memories, const std::string& secName,
                             uint32_t length, bool isOverlay, std::string& err);
  bool allocateAbsAssigned(std::list<Memory>& memories, const std::string& memName,
                           const std::string& secName, uint32_t start, uint32_t length,
                           bool isOverlay, std::string& err);
  bool allocateAbsUnassigned(std::list<Memory>& memories, const std::string& secName,
                             uint32_t start, uint32_t length, bool isOverlay, std::string& err);
  // Tells the placement indexes that the holes of `memory` changed.
  void holesChanged(const Memory& memory);
  // Records a section of no length that no region of `memories` took: it
  // needs no room, so it goes to the first region of the list, or, when the
  // command file declares none of its kind, to a region of no memory.
  void placeEmptySection(std::list<Memory>& memories, const std::string& secName,
                         std::optional<uint32_t> start, bool isOverlay);
  bool allocateActUnassigned(const NameNumberSet& actRecs, std::list<Memory>& memories,
                             std::string& err);
  bool isStackAssigned() const;
  bool allocateStack(std::string& err);

  std::string getInitImageName(const std::string& secName) const;
  std::string getInitRamName(const std::string& imageName) const;
  uint32_t getInitImageSize(uint32_t length) const;
  bool allocateInitSection(const std::string& imageName, std::string& err);
  bool isInitTableAssigned() const;
  uint32_t getInitTableSize() const;
  bool allocateInitTable(std::string& err);

  bool doPatch(uint32_t loadAddress, Data& data, const reloc& rel, const Coff& coff,
               std::string& err);
  bool doPatchZunda(uint32_t loadAddress, Data& data, const reloc& rel, const Coff& coff,
                    std::string& err);
  // Warns of each register operand of `relocs` that the patched words of
  // an extended-mode link address as an offset from FSR2 (access bit 0, a
  // register below 0x60) although the operand names a symbol.
  void warnIndexedAccess(const Data& data, const std::vector<reloc>& relocs, const Coff& coff);
  bool doPatchPelka(Data& data, const reloc& rel, const Coff& coff, std::string& err);
  bool doPatchKesta(Data& data, const reloc& rel, const Coff& coff, std::string& err);
  bool doPatchMorva(Data& data, const reloc& rel, const Coff& coff, std::string& err);
  static void patch(Data& data, uint32_t rawOffset, uint32_t value, uint16_t srcBegin,
                    uint16_t dstBegin, uint16_t width);
  static void bitToggle(Data& data, uint32_t bitPos, bool set);

  // ---- the state of the link, in declaration order
  bool cMinHeapSizeSet = false;
  bool cStackDescSet = false;
  uint32_t cMinHeapSize = 32;
  StackDesc cStackDesc{0, ""};
  const std::string cStackScnName = ".stack";
  std::string cMapFile;
  std::string cOutputFile;
  std::list<std::string> cObjectFile;
  std::list<std::string> cLibraryFile;
  // The names as given, to refuse a second mention of one in a single lookup.
  std::set<std::string> cObjectFileNames;
  std::set<std::string> cLibraryFileNames;
  std::list<Memory> cCodePage;
  std::list<Memory> cDataBanks;
  std::list<Memory> cShareBanks;
  std::list<Memory> cAccessBanks;
  // Where sections of no length are recorded when their list is empty; in
  // no list, so neither the map nor a placement ever offers it.
  std::list<Memory> cNoRegion;
  std::list<SectionDesc> cSectionDescs;
  std::list<std::string> cLibPath;
  bool cStrip = false;
  std::vector<std::unique_ptr<Archive>> cArchives;
  std::vector<std::unique_ptr<Coff>> cCoff;
  Coff cOutput;
  uint16_t cRomWidthBits = 0;
  uint16_t cRamWidthBits = 0;
  int cDeviceId = 0;
  int cInstSet = 0;
  bool cExtendedMode = false;
  // Access operands of an extended-mode link already warned about, by the
  // symbol's name and address: one warning each, however many instructions.
  std::set<std::pair<std::string, uint32_t>> cIndexedAccessWarned;
  // Per merged section, by name. Sizes count bytes, starts locations.
  std::map<std::string, uint32_t> cScnSize;
  std::map<std::string, Coff::ScnType> cScnType;
  std::map<std::string, bool> cScnAbs;
  std::map<std::string, bool> cScnShare;
  std::map<std::string, bool> cScnOverlay;
  std::map<std::string, bool> cScnAccess;
  std::map<std::string, uint32_t> cScnAbsStart;
  std::map<std::string, uint32_t> cScnAbsSize;
  // Activation-record section -> the definition of the function that owns it.
  std::map<std::string, const SymEntry*> cScnActivationRecordMap;
  std::map<std::string, Memory*> cScnMem;  // points into the four region lists
  std::map<std::string, SymEntry*> cExtSymDef;
  std::map<const SymEntry*, const SymEntry*> cExtRefDef;
  // The call graph's functions in input and symbol-table order (kept while
  // the graphs are built); the direct calls and interrupt edges; and for
  // each function every function reachable from it by one or more edges.
  std::vector<Func> cFuncs;
  CallGraph cCallGraph;
  CallGraph cInterferenceGraph;
  // Index in the output symbol table of each input's first entry, by inputKey.
  std::map<std::string, uint32_t> cSymIndexBase;
  const std::string cInitTableScnName = ".cinit";
  Data cInitTable;
  SymEntry cCinitSym;
  SymEntry cStackSym;
  SymEntry cStkSizeSym;
  uint32_t cFillCount = 0;
  // Text -> first offset of the output string table while the fill
  // sections are named.
  std::map<std::string, uint32_t> cFillNameOffsets;

  // Indexes of the declared regions for the checks of the Add operations,
  // so that a command file of many regions is read in near-linear time.
  // Region name -> the lists that hold it (1 code pages, 2 data banks,
  // 4 access banks, 8 share banks); share-bank name -> its size.
  std::map<std::string, unsigned> cRegionKinds;
  std::map<std::string, uint32_t> cShareBankSize;
  // (region list, name) -> the first region of that name in the list;
  // section name -> its SECTION direction. Both point into the lists, which
  // only grow.
  std::map<std::pair<const std::list<Memory>*, std::string>, std::list<Memory>::iterator> cRegionByName;
  std::map<std::string, std::list<SectionDesc>::iterator> cSectionDescByName;
  // First address -> (last address, rank, name) of the program-memory and
  // of the data-memory regions; no two of one map overlap. The rank orders
  // the regions as the lists are searched: list number, then position.
  struct DeclaredRegion {
    uint32_t last;
    uint64_t rank;
    std::string name;
  };
  std::map<uint32_t, DeclaredRegion> cCodeExtents;
  std::map<uint32_t, DeclaredRegion> cDataExtents;

  // Indexes of a region list for the unassigned allocators, built on first
  // use, so that a section is placed without walking every region. The
  // relocatable index orders the unprotected regions with a free hole by
  // (largest hole in bytes, list position): the order in which the regions
  // are offered. The absolute index lists the regions by first address;
  // it is used only when no two regions of the list overlap.
  struct PlacementIndex {
    std::vector<Memory*> regions;        // by list position
    std::vector<uint32_t> largest;       // the key of each region in byHole
    std::vector<bool> offered;           // whether the region is in byHole
    std::set<std::pair<uint32_t, size_t>> byHole;
    std::vector<std::pair<uint32_t, size_t>> byStart;  // (first address, position)
    bool disjoint = true;
    // Some region is too large for its size in bytes to be counted in 32
    // bits, so a largest hole may read small: every region is then tried.
    bool wraps = false;
  };
  PlacementIndex& placementIndex(std::list<Memory>& memories);
  std::map<const std::list<Memory>*, PlacementIndex> cPlacementIndex;
  std::map<const Memory*, std::pair<PlacementIndex*, size_t>> cPlacementSlot;
};
