// Functions whose locals have the overlay storage class: the call graph the
// linker builds from the call entries, its refusals (no main, calls through
// pointers, recursion through an activation record, interrupts), and the
// placement of activation records that may or may not share bytes.

#include <map>

#include "link_support.h"

namespace {

using namespace linktest;

// One function of a test program.
struct Fn {
  std::string name;
  int actSize = -1;                // size of its activation record; -1: none
  std::vector<std::string> calls;  // callees by name; "*" a call through a pointer
  uint32_t interrupt = 0;          // 1 low, 2 high priority
  int8_t sclass = Coff::C_EXT;
};

// Adds one code section and the functions, each followed by its call
// entries; a callee defined in no function of the object becomes an external
// reference. Activation-record sections are named "<file>:<name>".
void addProgram(Obj& obj, const std::string& file, const std::vector<Fn>& fns) {
  const int code = obj.section("code", CODE, std::vector<uint8_t>(2 * fns.size(), 0));
  std::map<std::string, int> actScn;
  for (const Fn& fn : fns)
    if (fn.actSize >= 0)
      actScn[fn.name] = obj.sectionOfSize(file + ":" + fn.name, STYP_ACTREC,
                                          static_cast<uint32_t>(fn.actSize));

  // Indices: each function takes 1 + 1 + calls (+ 1 for an interrupt mark).
  std::map<std::string, uint32_t> index;
  uint32_t next = 0;
  for (const Fn& fn : fns) {
    index[fn.name] = next;
    next += 2 + static_cast<uint32_t>(fn.calls.size()) + (fn.interrupt ? 1 : 0);
  }
  std::vector<std::string> externals;
  for (const Fn& fn : fns)
    for (const auto& callee : fn.calls)
      if (callee != "*" && !index.count(callee)) {
        index[callee] = next++;
        externals.push_back(callee);
      }

  uint32_t value = 0;
  for (const Fn& fn : fns) {
    aux_fcn fcn;
    fcn.x_actscnum = static_cast<int16_t>(actScn.count(fn.name) ? actScn[fn.name] : 0);
    std::vector<SymEntry> aux{SymEntry(fcn)};
    for (const auto& callee : fn.calls) {
      aux_fcn_calls call;
      call.x_calleendx = callee == "*" ? NO_CALLEE : index.at(callee);
      aux.push_back(SymEntry(call));
    }
    if (fn.interrupt) {
      aux_fcn_calls mark;
      mark.x_is_interrupt = fn.interrupt;
      aux.push_back(SymEntry(mark));
    }
    obj.symbol(fn.name, value, static_cast<int16_t>(code), fn.sclass, 0x40, aux);
    value += 2;
  }
  for (const auto& name : externals) obj.symbol(name, 0, 0, Coff::C_EXT, 0x40);
}

const char* const kOneBankLkr =
    "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
    "DATABANK NAME=gpr START=0x100 END=0x1FF\n";

class Overlay : public LinkTest {
 protected:
  zvtest::RunResult linkProgram(const std::vector<Fn>& fns, const std::string& lkr = kOneBankLkr) {
    Obj obj;
    addProgram(obj, "a.o", fns);
    obj.write(path("a.o"));
    std::remove(path("a.out").c_str());
    return link(lkr, {"a.o"});
  }
  // Start address of the activation record of `fn` in the output.
  uint32_t record(const Coff& out, const std::string& fn) {
    return addressOf(out, "a.o:" + fn);
  }
};

TEST_F(Overlay, CallGraphRefusals) {
  const std::string recursion =
      "Recursion not supported for functions with locals of \"overlay\" storage class: ";
  const std::string pointer =
      "higher order function calls not supported yet in the presence of the overlay storage "
      "class";
  const struct {
    const char* what;
    std::vector<Fn> program;
    std::string message;  // empty: the link succeeds
  } cases[] = {
      {"no activation record: no main and a pointer call are fine",
       {{"start", -1, {"f", "*"}}, {"f", -1, {"f"}}}, ""},
      {"an activation record and no main", {{"start", -1, {"f"}}, {"f", 4, {}}},
       "unable to resolve symbol 'main'"},
      {"no main wins over a pointer call", {{"start", -1, {"*"}}, {"f", 4, {}}},
       "unable to resolve symbol 'main'"},
      {"a static main is the root", {{"main", -1, {"f"}, 0, Coff::C_STAT}, {"f", 4, {}}}, ""},
      {"a pointer call in a function nothing calls",
       {{"main", -1, {"f"}}, {"f", 4, {}}, {"unused", -1, {"*"}}}, pointer},
      {"direct recursion through a record", {{"main", -1, {"f"}}, {"f", 4, {"f"}}},
       recursion + "f"},
      {"mutual recursion through a record",
       {{"main", -1, {"g"}}, {"g", -1, {"f"}}, {"f", 4, {"g"}}}, recursion + "f"},
      {"recursion among functions without records",
       {{"main", 4, {"g"}}, {"g", -1, {"h"}}, {"h", -1, {"g"}}}, ""},
      {"reached from main and a low-priority interrupt",
       {{"main", -1, {"f"}}, {"f", 4, {}}, {"isr", -1, {"f"}, 1}}, recursion + "f"},
      {"reached indirectly from main and a high-priority interrupt",
       {{"main", -1, {"g"}}, {"g", -1, {"f"}}, {"f", 4, {}}, {"isr", -1, {"g"}, 2}},
       recursion + "f"},
      {"reached from both interrupt priorities",
       {{"main", -1, {}}, {"f", 4, {}}, {"lo", -1, {"f"}, 1}, {"hi", -1, {"f"}, 2}},
       recursion + "f"},
      {"reached from two low-priority interrupts only",
       {{"main", -1, {}}, {"f", 4, {}}, {"lo1", -1, {"f"}, 1}, {"lo2", -1, {"f"}, 1}}, ""},
      {"reached from two high-priority interrupts only",
       {{"main", -1, {}}, {"f", 4, {}}, {"hi1", -1, {"f"}, 2}, {"hi2", -1, {"f"}, 2}}, ""},
      {"an interrupt mark of 3 is no interrupt",
       {{"main", -1, {"f"}}, {"f", 4, {}}, {"isr", -1, {"f"}, 3}}, ""},
  };
  for (const auto& c : cases) {
    auto r = linkProgram(c.program);
    if (c.message.empty()) {
      EXPECT_EQ(r.out, kLinked) << c.what;
      EXPECT_EQ(r.status, 0) << c.what;
    } else {
      EXPECT_EQ(r.out, failed(c.message)) << c.what;
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_FALSE(zvtest::exists(path("a.out"))) << c.what;
    }
  }
}

// Records of functions that never run at the same time share bytes; a
// function interferes with every function it reaches, and the main
// program's functions with every interrupt function.
TEST_F(Overlay, RecordsShareBytesUnlessTheirFunctionsInterfere) {
  {
    SCOPED_TRACE("two callees of main share");
    ASSERT_EQ(linkProgram({{"main", -1, {"f", "g"}}, {"f", 10, {}}, {"g", 6, {}}}).out, kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(record(*out, "f"), record(*out, "g"));
    EXPECT_EQ(record(*out, "f"), 0x100u);
  }
  {
    SCOPED_TRACE("a callee follows its caller");
    ASSERT_EQ(linkProgram({{"main", -1, {"f"}}, {"f", 10, {"g"}}, {"g", 6, {}}}).out, kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(record(*out, "g"), record(*out, "f") + 10);
  }
  {
    SCOPED_TRACE("10, 8 and 4 bytes: the 4-byte record overlaps the 8-byte one");
    ASSERT_EQ(linkProgram({{"main", -1, {"a"}}, {"a", 10, {"b", "c"}}, {"b", 8, {}}, {"c", 4, {}}})
                  .out,
              kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(record(*out, "a"), 0x100u);
    EXPECT_EQ(record(*out, "b"), 0x10Au);
    EXPECT_EQ(record(*out, "c"), 0x10Au);
  }
  {
    SCOPED_TRACE("interrupt functions of one priority share, not with the main program");
    ASSERT_EQ(linkProgram({{"main", -1, {"f"}}, {"f", 10, {}}, {"isr1", 6, {}, 1}, {"isr2", 6, {}, 1}})
                  .out,
              kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(record(*out, "isr1"), record(*out, "f") + 10);
    EXPECT_EQ(record(*out, "isr2"), record(*out, "isr1"));
  }
  {
    SCOPED_TRACE("a record of size 0 takes no byte");
    ASSERT_EQ(linkProgram({{"main", 8, {"f"}}, {"f", 0, {}}}).out, kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(record(*out, "f"), 0x100u);
    EXPECT_EQ(record(*out, "main"), 0x100u);
  }
}

TEST_F(Overlay, BlocksAndRegions) {
  const std::string name = "a.o:";
  {
    SCOPED_TRACE("a record exactly as large as the hole");
    ASSERT_EQ(linkProgram({{"main", 0x100, {}}}).out, kLinked);
  }
  {
    SCOPED_TRACE("a record larger than every hole");
    EXPECT_EQ(linkProgram({{"main", 0x101, {}}}).out,
              failed("section '" + name + "main' can not fit the section. Section '" + name +
                     "main' length=0x00000101"));
  }
  {
    SCOPED_TRACE("only protected regions: the smallest record is named");
    const std::string lkr =
        "CODEPAGE NAME=page START=0x0 END=0x7FFF\nDATABANK NAME=gpr START=0x100 END=0x1FF "
        "PROTECTED\n";
    EXPECT_EQ(linkProgram({{"main", 8, {"f"}}, {"f", 3, {}}}, lkr).out,
              failed("section '" + name + "f' can not fit the section. Section '" + name +
                     "f' length=0x00000003"));
  }
  {
    SCOPED_TRACE("equal records: the later name first, in the later of equal regions");
    const std::string lkr =
        "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
        "DATABANK NAME=b0 START=0x100 END=0x10F\n"
        "DATABANK NAME=b1 START=0x110 END=0x11F\n";
    ASSERT_EQ(linkProgram({{"main", -1, {"f"}}, {"f", 10, {"g"}}, {"g", 10, {}}}, lkr).out,
              kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    // g is placed first, in b1; f does not fit beside it and starts a block in b0.
    EXPECT_EQ(record(*out, "g"), 0x110u);
    EXPECT_EQ(record(*out, "f"), 0x100u);
  }
  {
    SCOPED_TRACE("the first record that does not fit closes the block");
    const std::string lkr =
        "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
        "DATABANK NAME=b0 START=0x100 END=0x11F\n"
        "DATABANK NAME=b1 START=0x120 END=0x12F\n";
    ASSERT_EQ(linkProgram({{"main", -1, {"f", "h"}}, {"f", 20, {"g"}}, {"g", 13, {}}, {"h", 2, {}}},
                          lkr)
                  .out,
              kLinked);
    auto out = output();
    ASSERT_TRUE(out);
    // g would end past b0 behind f; h, which f does not reach, would still
    // fit beside f, but goes into the next block with g.
    EXPECT_EQ(record(*out, "f"), 0x100u);
    EXPECT_EQ(record(*out, "g"), 0x120u);
    EXPECT_EQ(record(*out, "h"), 0x120u);
  }
}

// The graph follows calls across files through the external references,
// and the map file lists every record with its block.
TEST_F(Overlay, CallsAcrossFilesAndTheMap) {
  Obj a, b;
  addProgram(a, "a.o", {{"main", -1, {"f", "g"}}, {"f", 6, {}}});
  addProgram(b, "b.o", {{"g", 4, {"f"}}});
  a.write(path("a.o"));
  b.write(path("b.o"));
  ASSERT_EQ(link(kOneBankLkr, {"a.o", "b.o", "/m", "x.map"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  const uint32_t f = addressOf(*out, "a.o:f");
  const uint32_t g = addressOf(*out, "b.o:g");
  EXPECT_EQ(f, 0x100u);
  EXPECT_EQ(g, 0x106u);  // g calls f, so they may not share
  const std::string map = zvtest::read_file(path("x.map"));
  EXPECT_NE(map.find("a.o:f"), std::string::npos) << map;
  EXPECT_NE(map.find("actrec"), std::string::npos) << map;
}

// Indices that the call entries follow are checked before they are used.
TEST_F(Overlay, BadIndicesAreRefused) {
  {
    Obj obj;
    const int code = obj.section("code", CODE, {0, 0});
    aux_fcn fcn;
    fcn.x_actscnum = 7;
    obj.symbol("main", 0, static_cast<int16_t>(code), Coff::C_EXT, 0x40, {SymEntry(fcn)});
    obj.write(path("a.o"));
    EXPECT_EQ(link(kOneBankLkr, {"a.o"}).out,
              failed("function 'main' of file './a.o' names section number 7 for its activation "
                     "record, which the file does not have."));
  }
  {
    Obj obj;
    const int code = obj.section("code", CODE, {0, 0});
    aux_fcn fcn;
    fcn.x_actscnum = static_cast<int16_t>(code);
    obj.symbol("main", 0, static_cast<int16_t>(code), Coff::C_EXT, 0x40, {SymEntry(fcn)});
    obj.write(path("a.o"));
    EXPECT_EQ(link(kOneBankLkr, {"a.o"}).out,
              failed("function 'main' of file './a.o' names section 'code' for its activation "
                     "record, which is not an activation-record section."));
  }
  {
    Obj obj;
    const int code = obj.section("code", CODE, {0, 0});
    const int act = obj.sectionOfSize("rec", STYP_ACTREC, 2);
    aux_fcn fcn;
    fcn.x_actscnum = static_cast<int16_t>(act);
    aux_fcn_calls call;
    call.x_calleendx = 1;  // the function's own first auxiliary entry
    obj.symbol("main", 0, static_cast<int16_t>(code), Coff::C_EXT, 0x40,
               {SymEntry(fcn), SymEntry(call)});
    obj.write(path("a.o"));
    EXPECT_EQ(link(kOneBankLkr, {"a.o"}).out,
              failed("function 'main' of file './a.o' calls symbol index 1, which names no "
                     "symbol of the file."));
  }
  {
    Obj obj;
    obj.section("code", CODE, {0, 0});
    obj.sectionOfSize("rec", STYP_ACTREC, 2);
    obj.write(path("a.o"));
    EXPECT_EQ(link(kOneBankLkr, {"a.o"}).out,
              failed("activation-record section 'rec' belongs to no function."));
  }
}

}  // namespace
