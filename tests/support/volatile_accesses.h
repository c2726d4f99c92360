// The harness of the tables of volatile accesses: a generated C program is
// built by both compiler programs at each optimizer setting of the tables,
// run on the simulator with every data access logged, and the log is cut
// at the program's marker writes into its cases; each case's reads and
// writes of each byte of its object, a string of R and W, are held against
// a pattern. The programs mark each statement so:
// `zv_where = (unsigned int)&object; zv_mark = k; statement; zv_mark = 0;`
// with k not 0 (or with marker values of their own, see CaseOpener).

#ifndef ZV_TESTS_SUPPORT_VOLATILE_ACCESSES_H
#define ZV_TESTS_SUPPORT_VOLATILE_ACCESSES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "zunda_sim.h"

namespace zvtest {

// The integer types of each width: 8, 16, 24 and 32 bits.
struct IntegerWidth {
  int bytes;
  const char* signed_type;
  const char* unsigned_type;
};
inline constexpr IntegerWidth kIntegerWidths[] = {
    {1, "signed char", "unsigned char"},
    {2, "int", "unsigned int"},
    {3, "short long", "unsigned short long"},
    {4, "long", "unsigned long"},
};

// An integer type: its name, width and signedness.
struct IntegerType {
  const char* name;
  int bytes;
  bool is_signed;
};

// The eight integer types, the unsigned one of each width first.
inline constexpr IntegerType kIntegerTypes[] = {
    {"unsigned char", 1, false},       {"signed char", 1, true}, {"unsigned int", 2, false},
    {"int", 2, true},                  {"unsigned short long", 3, false},
    {"short long", 3, true},           {"unsigned long", 4, false}, {"long", 4, true},
};

// Calls f(width, kind, type) for each of `kinds` at each width, the type
// signed and unsigned in turn over the kinds, so that both meet every kind.
template <typename Kind, std::size_t N, typename F>
void for_each_width_and_kind(const Kind (&kinds)[N], F f) {
  int variant = 0;
  for (const IntegerWidth& w : kIntegerWidths)
    for (const Kind& kind : kinds) f(w, kind, std::string((variant++ % 2) == 1 ? w.signed_type : w.unsigned_type));
}

// The bits a value of `bytes` bytes (1 to 4) holds.
inline std::uint32_t width_mask(int bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// `text` with every `from` replaced by `to`, for filling in a statement's
// placeholders.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

// A kind of object that a table's statements name (a global, a volatile
// member, an auto ...). In each spelling T stands for the object's type
// and @ for a suffix that makes each group's names its own.
struct ObjectKind {
  const char* name;
  const char* global;  // declarations outside the function, or null
  const char* local;   // declarations in the function, or null
  const char* setup;   // statements before the cases, or null
  const char* object;  // the object's spelling
};

// An object of a kind spelled for a type and a suffix: the declarations
// outside the function ("" or a line), the lines that open the function's
// body (its declarations, then its setup) and the object's spelling.
struct SpelledObject {
  std::string global;
  std::string body;
  std::string object;
};
SpelledObject spell_object(const ObjectKind& kind, const std::string& type, const std::string& suffix);

// Statement `n` of a self-checked table (kSelfCheckPreamble) as the
// program marks it: the marker k = n % 255 + 1 written before it, 0 after
// it, then check n of `condition`.
std::string marked_check(int n, const std::string& statement, const std::string& condition);

// C's `a op b` of two values, op one of < <= > >= == !=.
bool compare_values(std::int64_t a, const std::string& op, std::int64_t b);

// One build of a program: the compiler program and its optimizer setting
// (an option, or "" for the default).
struct VolatileBuild {
  CProgram::Target target;
  const char* setting;
};

// Each of `settings` in the extended program, then each in the
// non-extended one.
std::vector<VolatileBuild> in_both_programs(const std::vector<const char*>& settings = volatile_table_settings());

// How a suite builds and runs its program.
struct VolatileBuilds {
  explicit VolatileBuilds(std::string extended_object = "") : extended_object(std::move(extended_object)) {}

  std::vector<VolatileBuild> builds = in_both_programs();
  // Options of every non-extended build, before the setting (a storage
  // class).
  std::vector<std::string> non_extended_options;
  // An object or library linked into every extended build (the math
  // library), or "".
  std::string extended_object;
  // The start of each build's directory name, for a suite that builds more
  // than one program.
  std::string prefix;
  std::uint64_t budget = 10'000'000;  // instructions a run may take
  bool log = true;                    // log every data access of the run
};

// A build that has run to its end.
struct VolatileRun {
  CProgram& prog;
  CProgram::Target target;
  const char* setting;
  std::string build;                   // "extended default", "non-extended -Oi+", for messages
  std::vector<ZundaSim::Access> log;  // the run's data accesses, when logged
};

// Builds `source` as `how` says, in directories below `dir`, runs each
// build to its end on the simulator and hands it to `check`, under a trace
// that names the build. A build or a run that fails, or a fatal failure in
// `check`, ends the loop with a fatal failure: call it under
// ASSERT_NO_FATAL_FAILURE.
void for_each_build(const std::string& dir, const std::string& source, const VolatileBuilds& how,
                    const std::function<void(VolatileRun&)>& check);

// The program's own checks (kSelfCheckPreamble): none failed, and
// `passed` passed (when given); `first_failed` says which check the number
// of the first failed one is (by default the number itself).
void expect_checks_pass(CProgram& prog, std::optional<std::size_t> passed,
                        const std::function<std::string(unsigned)>& first_failed = nullptr);

// Which case a write of the marker opens: its index, or -1 for a write that
// only ends the case open. `opened` counts the writes that opened a case
// before it.
using CaseOpener = std::function<int(unsigned value, int opened)>;
// Every value but 0 opens the next case; 0 ends it.
int next_case_unless_zero(unsigned value, int opened);
// The value k, from 1 to `cases`, opens case k - 1; others end it.
CaseOpener case_by_value(int cases);

// One case of a run: whether its marker was written, the address zv_where
// held then (0 without one), and the accesses up to the next marker write.
struct MarkedCase {
  bool ran = false;
  std::uint32_t object = 0;
  std::vector<ZundaSim::Access> accesses;
};

// The log of a run cut into `cases` cases at the writes of the marker
// byte at `mark`, which `opener` numbers; `where` is the address of the two
// bytes that hold each case's object's address (-1: none). `opened`, when
// given, gets the count of marker writes that opened a case (more than
// `cases` when the program marks more).
std::vector<MarkedCase> cut_at_marks(const std::vector<ZundaSim::Access>& log, long mark, long where,
                                     std::size_t cases, const CaseOpener& opener = next_case_unless_zero,
                                     int* opened = nullptr);

// The reads and writes of each of `bytes` bytes from `object` among the
// accesses, in order: "RW", "W", "" and so on.
std::vector<std::string> per_byte(const std::vector<ZundaSim::Access>& accesses, std::uint32_t object, int bytes);

// For each marked case in order, the accesses of the bytes of its object
// (at the address in zv_where, `bytes[i]` bytes for the i-th), byte by
// byte; a case whose marker was never written has none.
std::vector<std::vector<std::string>> accesses_by_case(const std::vector<ZundaSim::Access>& log, long mark,
                                                       long where, const std::vector<int>& bytes,
                                                       const CaseOpener& opener = next_case_unless_zero,
                                                       int* opened = nullptr);

// Whether one byte's accesses match `pattern`: R and W, each standing
// once, or at most once when a `?` follows it. "RW" is one read and then
// one write, "R?W" one write after at most one read, "R?" at most one
// read, "" none.
bool accesses_match(const std::string& pattern, const std::string& accesses);

// Whether each byte of a case matches its pattern (one for every byte, or
// one a byte) and, with `some_read`, some byte is read: a read may leave
// out the bytes its value does not need, not all of them. A case that did
// not run (no bytes) does not agree.
bool bytes_agree(const std::vector<std::string>& bytes, const std::string& each_byte, bool some_read = false);
bool bytes_agree(const std::vector<std::string>& bytes, const std::vector<std::string>& patterns,
                 bool some_read = false);

// A case's bytes for a failure message: " byte 0: RW, byte 1: -", or
// " (did not run)".
std::string shown(const std::vector<std::string>& bytes);

// A statement of a table, as the program marks it: what names it in a
// failure message, and the pattern of each byte of its object (see
// bytes_agree).
struct MarkedStatement {
  std::string what;
  std::vector<std::string> patterns;  // one a byte
  bool some_read = false;
};
// A statement whose object's `bytes` bytes all take `each_byte`.
MarkedStatement marked_statement(std::string what, int bytes, const std::string& each_byte, bool some_read = false);

// How a program marks its statements: the marker byte's name, the name of
// the two bytes that hold the address of each statement's object, and
// which marker writes open a statement.
struct StatementMarks {
  std::string mark = "zv_mark";
  std::string where = "zv_where";
  CaseOpener opener = next_case_unless_zero;
};

// Each statement's accesses of its object's bytes in a run, held against
// its patterns (a failure names the build, the statement and its bytes),
// and the run marks as many statements as there are. Gives the count of
// statements compared.
int expect_statements(const VolatileRun& run, const std::vector<MarkedStatement>& statements,
                      const StatementMarks& marks = {});

// A table whose program checks its values itself (kSelfCheckPreamble),
// check k after statement k (from 1), run at `how`'s builds: in each,
// every check passes and each statement's accesses agree with its
// patterns. Gives the count of statements compared. Call it under
// ASSERT_NO_FATAL_FAILURE.
int expect_checked_table(const std::string& dir, const std::string& source,
                         const std::vector<MarkedStatement>& statements, const VolatileBuilds& how);

// Compiles the file t.c in `dir` with `program` (zorvan-extended or
// zorvan-traditional) for the test device at `setting`, with the listing
// (-s) into `listing`.
::testing::AssertionResult compile_listing(const std::string& dir, const char* program, const char* setting,
                                           std::string& listing);

}  // namespace zvtest

#endif
