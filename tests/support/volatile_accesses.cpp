/*
 * Builds and runs C programs whose statements are bracketed by marker writes, then judges from the
 * simulator's access log how each statement touched its object. for_each_build hands each finished
 * run to a callback. There expect_statements has accesses_by_case cut the log at the markers and
 * reduce each case to one string of R and W per byte, which bytes_agree holds against the
 * patterns. A program must store the object's address before it writes the marker, because the cut
 * takes the address over at the marker write.
 */
#include "volatile_accesses.h"

#include "testsupport.h"

namespace zvtest {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, since an empty string is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

SpelledObject spell_object(const ObjectKind& kind, const std::string& type, const std::string& suffix) {
  // T goes first and @ second, so a T in the suffix survives. Every capital T of a spelling is
  // replaced, which means its other names must do without that letter.
  auto spell = [&](const char* text) { return replace_all(replace_all(text, "T", type), "@", suffix); };
  SpelledObject out;
  if (kind.global != nullptr) out.global = spell(kind.global) + "\n";
  if (kind.local != nullptr) out.body += "  " + spell(kind.local) + "\n";
  if (kind.setup != nullptr) out.body += "  " + spell(kind.setup) + "\n";
  out.object = spell(kind.object);
  return out;
}

std::string marked_check(int n, const std::string& statement, const std::string& condition) {
  const std::string k = std::to_string(n);
  // The marker runs from 1 to 255 and skips 0, which closes the case: n = 254 gives 255 and n =
  // 255 gives 1 again. check() is called after the closing 0, so its own accesses stay out of the
  // case.
  return "  zv_mark = " + std::to_string(n % 255 + 1) + ";\n  " + statement + "\n  zv_mark = 0;\n  check(" + k + ", " +
         condition + ");\n";
}

bool compare_values(std::int64_t a, const std::string& op, std::int64_t b) {
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  if (op == ">=") return a >= b;
  if (op == "==") return a == b;
  // Whatever is not one of the five operators above is taken as !=, a misspelled one included.
  return a != b;
}

std::vector<VolatileBuild> in_both_programs(const std::vector<const char*>& settings) {
  std::vector<VolatileBuild> builds;
  for (CProgram::Target target : CProgram::kBothTargets)
    for (const char* setting : settings) builds.push_back({target, setting});
  return builds;
}

void for_each_build(const std::string& dir, const std::string& source, const VolatileBuilds& how,
                    const std::function<void(VolatileRun&)>& check) {
  for (const VolatileBuild& b : how.builds) {
    const char* name = CProgram::name(b.target);
    const std::string build = std::string(name) + " " + (*b.setting != '\0' ? b.setting : "default");
    SCOPED_TRACE(build);
    // The setting is part of the directory name, so builds of one source do not share a directory;
    // the empty setting becomes "-default".
    CProgram prog(dir + "/" + how.prefix + name + (*b.setting != '\0' ? b.setting : "-default"), b.target);
    std::vector<std::string> options;
    if (b.target == CProgram::Target::Extended) {
      if (!how.extended_object.empty()) prog.add_object(how.extended_object);
    } else {
      options = how.non_extended_options;
    }
    if (*b.setting != '\0') options.push_back(b.setting);
    ASSERT_TRUE(prog.build(source, options));
    VolatileRun run{prog, b.target, b.setting, build, {}};
    if (how.log) prog.sim().log_accesses(&run.log);
    const ::testing::AssertionResult ran = prog.run(how.budget);
    // The log belongs to `run`, which is destroyed before `prog`. Detaching it here, ahead of the
    // assertion that may return, keeps the simulator from holding a pointer to a dead vector.
    prog.sim().log_accesses(nullptr);
    ASSERT_TRUE(ran) << prog.listing();
    check(run);
    // A fatal assertion inside `check` returns from the callback alone, so the loop has to ask for
    // it here.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

void expect_checks_pass(CProgram& prog, std::optional<std::size_t> passed,
                        const std::function<std::string(unsigned)>& first_failed) {
  const unsigned first = prog.value("first_fail", 2);
  // The message is built only when the comparison fails, so `first_failed` is not called for a
  // clean run.
  EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check "
                                       << (first_failed ? first_failed(first) : std::to_string(first));
  if (passed) {
    EXPECT_EQ(prog.value("pass", 2), *passed);
  }
}

int next_case_unless_zero(unsigned value, int opened) { return value != 0 ? opened : -1; }

CaseOpener case_by_value(int cases) {
  // Numbers cases by the marker's value and ignores the running count. With 3 cases, 3 opens case
  // 2, while 0 and 4 just end the open one.
  return [cases](unsigned value, int) {
    return value >= 1 && value <= static_cast<unsigned>(cases) ? static_cast<int>(value) - 1 : -1;
  };
}

std::vector<MarkedCase> cut_at_marks(const std::vector<ZundaSim::Access>& log, long mark, long where,
                                     std::size_t cases, const CaseOpener& opener, int* opened) {
  std::vector<MarkedCase> out(cases);
  std::uint32_t object = 0;
  int current = -1;
  int count = 0;
  for (const ZundaSim::Access& a : log) {
    if (a.write && a.address == static_cast<std::uint32_t>(mark)) {
      current = opener(a.value, count);
      // Counted before the range test below, so surplus markers show up in `opened` although their
      // accesses are dropped.
      if (current >= 0) ++count;
      if (current >= static_cast<int>(cases)) current = -1;
      // Opening the same case a second time starts it afresh and discards what it had collected.
      // The object's address is fixed here; later writes to `where` affect later cases.
      if (current >= 0) out[current] = {true, object, {}};
      continue;
    }
    // The address arrives as two byte writes, low byte at `where`, in either order. Writing 0x34
    // there and 0x12 to the next byte gives 0x1234. It stays in force until rewritten.
    if (where >= 0 && a.write && a.address == static_cast<std::uint32_t>(where))
      object = (object & 0xFF00u) | a.value;
    if (where >= 0 && a.write && a.address == static_cast<std::uint32_t>(where) + 1)
      object = (object & 0xFFu) | (std::uint32_t{a.value} << 8);
    if (current >= 0) out[current].accesses.push_back(a);
  }
  if (opened != nullptr) *opened = count;
  return out;
}

// Order is kept within a byte but not between bytes. For a two-byte object at 0x100, a read of
// 0x101 followed by a write of 0x100 gives "W", "R".
std::vector<std::string> per_byte(const std::vector<ZundaSim::Access>& accesses, std::uint32_t object, int bytes) {
  std::vector<std::string> out(static_cast<std::size_t>(bytes));
  for (const ZundaSim::Access& a : accesses)
    if (a.address >= object && a.address < object + static_cast<std::uint32_t>(bytes))
      out[a.address - object] += a.write ? 'W' : 'R';
  return out;
}

std::vector<std::vector<std::string>> accesses_by_case(const std::vector<ZundaSim::Access>& log, long mark,
                                                       long where, const std::vector<int>& bytes,
                                                       const CaseOpener& opener, int* opened) {
  const std::vector<MarkedCase> cut = cut_at_marks(log, mark, where, bytes.size(), opener, opened);
  std::vector<std::vector<std::string>> out(bytes.size());
  // A case that did not run keeps an empty list, whereas one that ran without touching its object
  // gets `bytes[i]` empty strings. bytes_agree and shown rely on this difference.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (cut[i].ran) out[i] = per_byte(cut[i].accesses, cut[i].object, bytes[i]);
  return out;
}

bool accesses_match(const std::string& pattern, const std::string& accesses) {
  if (pattern.empty()) return accesses.empty();
  const bool optional = pattern.size() > 1 && pattern[1] == '?';
  const std::string rest = pattern.substr(optional ? 2 : 1);
  // Tries leaving the optional access out first and falls back to taking it. "R?W" against "RW"
  // fails as "W" against "RW", then takes the R and matches "W" with "W".
  if (optional && accesses_match(rest, accesses)) return true;
  return !accesses.empty() && accesses[0] == pattern[0] && accesses_match(rest, accesses.substr(1));
}

bool bytes_agree(const std::vector<std::string>& bytes, const std::vector<std::string>& patterns, bool some_read) {
  if (bytes.empty() || bytes.size() != patterns.size()) return false;
  bool read = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!accesses_match(patterns[i], bytes[i])) return false;
    read = read || bytes[i].find('R') != std::string::npos;
  }
  // With `some_read`, the bytes "R", "" agree with the pattern "R?" for both, but "", "" do not,
  // as no byte was read.
  return read || !some_read;
}

bool bytes_agree(const std::vector<std::string>& bytes, const std::string& each_byte, bool some_read) {
  return bytes_agree(bytes, std::vector<std::string>(bytes.size(), each_byte), some_read);
}

std::string shown(const std::vector<std::string>& bytes) {
  if (bytes.empty()) return " (did not run)";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += std::string(i == 0 ? "" : ",") + " byte " + std::to_string(i) + ": " + (bytes[i].empty() ? "-" : bytes[i]);
  return out;
}

MarkedStatement marked_statement(std::string what, int bytes, const std::string& each_byte, bool some_read) {
  return {std::move(what), std::vector<std::string>(static_cast<std::size_t>(bytes), each_byte), some_read};
}

int expect_statements(const VolatileRun& run, const std::vector<MarkedStatement>& statements,
                      const StatementMarks& marks) {
  std::vector<int> bytes;
  // The width of each object is the number of its patterns, so a statement without patterns can
  // never agree.
  for (const MarkedStatement& s : statements) bytes.push_back(static_cast<int>(s.patterns.size()));
  int opened = 0;
  const auto found = accesses_by_case(run.log, run.prog.address(marks.mark), run.prog.address(marks.where), bytes,
                                      marks.opener, &opened);
  // With the default opener cases are numbered by order, so a missing marker shifts all later
  // statements by one. This count tells such a shift from a real mismatch.
  EXPECT_EQ(opened, static_cast<int>(statements.size())) << run.build << ": statements marked in the run";
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const MarkedStatement& s = statements[i];
    std::string want;
    for (const std::string& p : s.patterns) want += " " + (p.empty() ? std::string("-") : p);
    EXPECT_TRUE(bytes_agree(found[i], s.patterns, s.some_read))
        << run.build << ": " << s.what << ":" << shown(found[i]) << " (each byte:" << want
        << (s.some_read ? ", some byte read)" : ")");
  }
  return static_cast<int>(statements.size());
}

int expect_checked_table(const std::string& dir, const std::string& source,
                         const std::vector<MarkedStatement>& statements, const VolatileBuilds& how) {
  int compared = 0;
  for_each_build(dir, source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, statements.size(), [&](unsigned first) {
      // Checks count from 1 and statements from 0. A number outside the table is shown bare
      // instead of indexing past the end.
      const bool known = first >= 1 && first <= statements.size();
      return std::to_string(first) + (known ? ": " + statements[first - 1].what : "");
    });
    // Adds up over the builds: 10 statements in 4 builds give 40. A build that fails ends the loop
    // and leaves the sum short.
    compared += expect_statements(run, statements);
  });
  return compared;
}

::testing::AssertionResult compile_listing(const std::string& dir, const char* program, const char* setting,
                                           std::string& listing) {
  std::vector<std::string> args = {"-p", CProgram::kDevice, "-s", "-fo=t.o"};
  if (*setting != '\0') args.push_back(setting);
  args.push_back("t.c");
  const RunResult r = run(tool(program), args, dir);
  // Filled before the status is looked at, so the caller has the output of a failed compilation
  // too.
  listing = r.out;
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << program << " " << setting << " failed (exit status " << r.status << "):\n"
                                       << r.out << r.err;
}

}  // namespace zvtest
