#pragma once
// Library files: "!<arch>\n", then per member a 280-byte header and the
// member's object image. The file stores no symbol index; Archive builds one
// in memory from the members' external definitions.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objfile/Coff.h"

inline constexpr char ARMAG[] = "!<arch>\n";
inline constexpr uint32_t SARMAG = 8;
inline constexpr uint32_t ARHDRSZ = 280;
inline constexpr uint32_t AR_NAME_MAX = 255;  // longer member names are cut

// Member header; all fields are text, so the struct is its own byte image.
struct ar_hdr {
  char ar_name[256];  // name, "/", blanks
  char ar_date[12];   // decimal time stamp and "l", NUL-filled
  char ar_size[10];   // decimal image length and "l", NUL-filled
  char ar_fmag[2];    // 0x60 0x0A
};
static_assert(sizeof(ar_hdr) == ARHDRSZ, "ar_hdr must be 280 bytes");

class Archive {
 public:
  Archive() = default;
  Archive(const Archive& other);
  Archive& operator=(const Archive& other);
  ~Archive() = default;

  // Reads and indexes a library file; null after a reported error.
  static std::unique_ptr<Archive> make(const std::string& name);

  // A member as a listing shows it: its name, the length of its image in
  // bytes and its time stamp.
  struct MemberSummary {
    std::string name;
    uint32_t size = 0;
    uint32_t timeStamp = 0;
  };
  // The members of the library file `name` in file order, from their headers
  // alone, without reading their sections, symbols or strings; false after a
  // reported error, as make() reports it (except that no symbol index is
  // built, so no symbol defined twice is reported).
  static bool summarize(const std::string& name, std::vector<MemberSummary>& members);
  // Writes the library to cName (whole or not at all).
  bool write();
  // Rebuilds cSymbols; false when some symbol is defined by two members.
  bool makeSymbols();
  bool hasExtDefinition(const std::string& name) const;
  // A new copy of the member defining `name`, or null.
  std::unique_ptr<Coff> getCoff(const std::string& name) const;
  void print(std::ostream& os) const;

  static std::string getName(const ar_hdr& hdr);
  static void setName(ar_hdr& hdr, const std::string& name);
  static void setDate(ar_hdr& hdr, int32_t value);
  static void setSize(ar_hdr& hdr, uint32_t value);
  static uint32_t getDate(const ar_hdr& hdr);
  static uint32_t getSize(const ar_hdr& hdr);
  static void setMagic(ar_hdr& hdr);

  std::string cName;
  std::vector<std::unique_ptr<Coff>> cCoff;  // members in file order, owned
  std::map<std::string, Coff*> cSymbols;     // external name -> defining member

 private:
  void init(const Archive& other);
};
