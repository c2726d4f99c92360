#pragma once
// The in-memory model of one object file or executable: read and checked
// (Coff.cpp), laid out and written (CoffWrite.cpp), dumped (CoffPrint.cpp).
//
// Sections are identified by name. cScnNum gives the section-number order;
// the other section maps are keyed by name. The symbol table holds every
// 20-byte entry in file order, auxiliary entries included, so an entry's
// position is its symbol index; cAuxKinds says which record each entry is.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objfile/CoffFile.h"
#include "objfile/Data.h"
#include "objfile/StringTable.h"


class Archive;

class Coff {
 public:
  enum ScnType { unknown = 0, code = 1, idata = 2, udata = 3, romdata = 4, actrec = 5 };

  // Values of syment::n_sclass that carry a meaning; others are plain symbols.
  enum StorageClass {
    C_EXT = 2,       // external: definition when n_scnum >= 1, reference when 0
    C_STAT = 3,      // static; with an inline name starting "." it names a section
    C_LABEL = 6,
    C_STRTAG = 10,
    C_UNTAG = 12,
    C_ENTAG = 15,
    C_FIELD = 18,
    C_BLOCK = 100,   // ".bb" and ".eb"
    C_FCN = 101,     // ".bf" and ".ef"
    C_EOS = 102,
    C_FILE = 103,    // the ".file" symbol
    C_SECTION = 109,
  };

  // Base types (n_type bits 0-4) this library interprets.
  enum BaseType { T_STRUCT = 8, T_UNION = 9, T_ENUM = 10 };
  // Derived-type codes (3-bit fields from bit 5); 1, 4 and 5 are the pointer
  // kinds the compiler writes.
  enum DerivedType { DT_NON = 0, DT_FCN = 2, DT_ARY = 3 };

  Coff();
  Coff(const Coff& other);
  Coff& operator=(const Coff& other);
  ~Coff();
  // Copies every member of `other` (deep copies).
  void init(const Coff& other);

  // The areas make() reads only when asked: a program that never looks at
  // relocations or line numbers neither reads nor keeps them. A Coff read
  // without some of them is for reading only: size() and write() would leave
  // them out.
  enum ReadParts : unsigned { READ_RELOCATIONS = 1u, READ_LINE_NUMBERS = 2u, READ_ALL = 3u };

  // Reads the object file `name`; null after a reported error.
  static std::unique_ptr<Coff> make(const std::string& name, unsigned parts = READ_ALL);
  // Reads the file `name` as make() does and takes it only when it is a
  // linked executable (F_EXEC in its file header): the converters turn an
  // image placed by the linker into a programmer's or debugger's file, and
  // an object or a library holds code not yet placed at its addresses.
  // An image whose program sections share an address is refused as well
  // (programSectionsApart): its HEX or COD would hold two values for one
  // address. Null after a reported error that names the file and what it is.
  static std::unique_ptr<Coff> makeExecutable(const std::string& name, unsigned parts = READ_ALL);
  // Reads an object image starting at byte `offset` of the open `file`
  // (a library member); `name` becomes cName. The file stays open.
  static std::unique_ptr<Coff> make(std::FILE* file, long offset, const std::string& name,
                                    unsigned parts = READ_ALL);
  // The length in bytes and the time stamp of the object image at byte
  // `offset` of `file`, from its headers alone: the image ends with its
  // string table, which the headers place. For an image laid out by write()
  // this is the length size() gives once make() has read it; an image of the
  // older layout is read whole to learn it. False after a reported error, as
  // make() reports it.
  static bool readExtent(std::FILE* file, long offset, const std::string& name, uint32_t& length,
                         uint32_t& timeStamp);

  // Checks every index and reference; true when nothing was reported.
  bool verify() const;
  // Whether the bytes of the code and romdata sections lie apart in program
  // memory, as the converters write them (byte addresses of 32 bits); else
  // reports the first two sections found sharing an address and gives false.
  bool programSectionsApart() const;

  // Lays out the image: counts, positions, time stamp and magic of the
  // headers, then fixupAuxFcns().
  void preWrite();
  // Length in bytes of the image as write() writes it.
  uint32_t size();
  // Points each function's aux_fcn x_lnnoptr at the line entry carrying its index.
  void fixupAuxFcns();
  // Writes the image to the file named cName (whole or not at all).
  bool write();
  // Writes the image into the open `file` from byte `offset` on. A failure
  // is reported with the system's reason; `library`, when not empty, names
  // the library file the image is a member of.
  bool write(std::FILE* file, long offset, const std::string& library = "");

  // The whole file as labelled text (debug dump).
  void print(std::ostream& os) const;

  // The name field holds a string-table reference (its first 4 bytes are zero).
  static bool needsString(const scnhdr& hdr);
  static bool needsString(const syment& sym);
  // Names; an offset missing from `strTbl` is a fatal report.
  static std::string getName(const scnhdr& hdr, const StringTable& strTbl);
  static std::string getName(const syment& sym, const StringTable& strTbl);
  static std::string getName(const aux_file& aux, const StringTable& strTbl);
  // Stores a name: inline when it has at most 8 characters, else as the offset
  // of the first equal string of `strTbl`; a long name missing there is fatal.
  static void setName(scnhdr& hdr, const StringTable& strTbl, const std::string& name);
  static void setName(syment& sym, const StringTable& strTbl, const std::string& name);

  static void setScnFlags(scnhdr& hdr, ScnType type, bool absolute, bool shared, bool access);
  static ScnType getScnType(const scnhdr& hdr);
  static bool isAbs(const scnhdr& hdr);
  static bool isShared(const scnhdr& hdr);
  static bool isOverlay(const scnhdr& hdr);
  static bool isAccess(const scnhdr& hdr);
  static bool isExtDefinition(const syment& sym);
  static bool isExtReference(const syment& sym);

  std::string cName;
  filehdr cFileHdr;
  opthdr cOptHdr;
  std::map<int, std::string> cScnNum;                    // section number -> name
  std::map<std::string, scnhdr> cScnHdr;                 // name -> header
  std::map<std::string, Data> cRawData;                  // name -> bytes
  std::map<std::string, std::vector<reloc>> cRelocs;     // name -> entries, file order
  std::map<std::string, std::vector<coff_lineno>> cLineNums;
  std::deque<SymEntry> cSymTbl;                          // entries keep their addresses
  std::vector<int> cAuxKinds;                            // AuxKind per entry of cSymTbl
  StringTable cStrTbl;

 private:
  friend class Archive;
  struct Layout;
  // Counts and positions of every area, creating missing header entries.
  Layout computeLayout();
  // Sets counts and positions (not the time stamp) and fixes up aux_fcn entries.
  void layOut(bool debug);
};
