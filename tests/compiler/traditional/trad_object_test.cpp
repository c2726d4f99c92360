// What the non-extended program's object writer makes of a module's
// functions and parameters, read back through the object-file library:
// the call entries of function symbols (callees newest first, calls
// through pointers together, the interrupt entry), activation-record
// sections of functions with overlay locals, the aliases that label static
// parameters, and a header without the extended-mode flag.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objfile/Coff.h"
#include "tests/support/testsupport.h"

namespace {

class TradObject : public zvtest::TempDirTest {
 protected:
  // Translates the source with the options and writes its object file.
  std::unique_ptr<Coff> compile(const std::string& source, std::vector<std::string> options = {}) {
    zvtest::write_file(path("t.c"), "#line 1 \"t.c\"\n" + source + "\n");
    options.insert(options.end(), {"-fo", "t.o", "t.c"});
    last_ = zvtest::run(TRAD_TRANSLATE_DUMP, options, dir());
    EXPECT_EQ(last_.status, 0) << last_.out;
    std::unique_ptr<Coff> coff = Coff::make(path("t.o"));
    if (coff == nullptr) return nullptr;
    EXPECT_TRUE(coff->verify());
    for (std::size_t i = 0; i < coff->cSymTbl.size(); ++i) {
      const syment s = coff->cSymTbl[i].as<syment>();
      index_.emplace(Coff::getName(s, coff->cStrTbl), static_cast<uint32_t>(i));
      i += s.n_numaux;
    }
    return coff;
  }

  uint32_t index(const std::string& name) const {
    auto it = index_.find(name);
    EXPECT_NE(it, index_.end()) << name;
    return it != index_.end() ? it->second : 0;
  }

  // The call entries after a function's aux_fcn entry: the callee's name
  // ("*" for calls through pointers), or "interrupt N".
  std::vector<std::string> calls(const Coff& coff, const std::string& function) const {
    const uint32_t at = index(function);
    const syment s = coff.cSymTbl[at].as<syment>();
    std::vector<std::string> found;
    for (uint32_t i = at + 2; i <= at + s.n_numaux; ++i) {
      const aux_fcn_calls c = coff.cSymTbl[i].as<aux_fcn_calls>();
      if (c.x_is_interrupt != 0)
        found.push_back("interrupt " + std::to_string(c.x_is_interrupt));
      else if (c.x_calleendx == 0xFFFFFFFFu)
        found.push_back("*");
      else
        found.push_back(Coff::getName(coff.cSymTbl[c.x_calleendx].as<syment>(), coff.cStrTbl));
    }
    return found;
  }

  zvtest::RunResult last_;
  std::map<std::string, uint32_t> index_;
};

TEST_F(TradObject, FunctionSymbolsCarryTheirCallees) {
  std::unique_ptr<Coff> coff = compile(
      "void a(void); void b(void); void (*p)(void); void (*q)(void);\n"
      "void later(void);\n"
      "void main(void) { a(); b(); a(); p(); later(); q(); main(); }\n"
      "void later(void) { }\n"
      "#pragma interrupt isr\n"
      "void isr(void) { b(); }\n"
      "#pragma interruptlow isrl\n"
      "void isrl(void) { }\n");
  ASSERT_NE(coff, nullptr);
  // Newest callee first; a recursive call names the function itself, a
  // callee defined later and one only declared get their indices when
  // their symbols are written.
  EXPECT_EQ(calls(*coff, "main"), (std::vector<std::string>{"main", "later", "*", "b", "a"}));
  EXPECT_EQ(coff->cSymTbl[index("main")].as<syment>().n_numaux, 6);
  EXPECT_EQ(calls(*coff, "later"), std::vector<std::string>{});
  EXPECT_EQ(calls(*coff, "isr"), (std::vector<std::string>{"b", "interrupt 2"}));
  EXPECT_EQ(calls(*coff, "isrl"), std::vector<std::string>{"interrupt 1"});
  EXPECT_TRUE(Coff::isExtReference(coff->cSymTbl[index("a")].as<syment>()));
  EXPECT_EQ(coff->cFileHdr.f_flags & F_EXTENDED, 0);
}

TEST_F(TradObject, OverlayLocalsAndStaticParameters) {
  std::unique_ptr<Coff> coff = compile("void f(char x, char y) { overlay char o; char s; }", {"-scs"});
  ASSERT_NE(coff, nullptr);
  // The activation record holds the overlay local; the function's aux
  // entry names it.
  const aux_fcn fcn = coff->cSymTbl[index("f") + 1].as<aux_fcn>();
  ASSERT_NE(fcn.x_actscnum, 0);
  const std::string record = coff->cScnNum.at(fcn.x_actscnum);
  EXPECT_EQ(record, "obj.o:f");
  EXPECT_EQ(Coff::getScnType(coff->cScnHdr.at(record)), Coff::actrec);
  EXPECT_EQ(coff->cScnNum.at(coff->cSymTbl[index("o")].as<syment>().n_scnum), record);
  // Each static parameter's storage is labelled by its external alias, at
  // the same address, right before it.
  for (const char* name : {"x", "y"}) {
    SCOPED_TRACE(name);
    const std::string alias = std::string("__f:") + (name[0] == 'x' ? "0" : "1");
    const syment a = coff->cSymTbl[index(alias)].as<syment>();
    const syment p = coff->cSymTbl[index(name)].as<syment>();
    EXPECT_EQ(index(alias) + 1 + a.n_numaux, index(name));
    EXPECT_EQ(a.n_sclass, Coff::C_EXT);
    EXPECT_EQ(p.n_sclass, Coff::C_STAT);
    EXPECT_EQ(a.n_value, p.n_value);
    EXPECT_EQ(a.n_scnum, p.n_scnum);
  }
  EXPECT_NE(coff->cSymTbl[index("x")].as<syment>().n_value, coff->cSymTbl[index("y")].as<syment>().n_value);
}

TEST_F(TradObject, AFunctionHasRoomFor254CalleesAndAnInterruptFunctionFor253) {
  struct Row {
    int callees;
    bool isr;
    int message;  // 0 when the file is written
  };
  const Row rows[] = {{254, false, 0}, {255, false, 1073}, {253, true, 0}, {254, true, 1072}, {256, true, 1072}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.callees) + (r.isr ? " from an interrupt function" : ""));
    std::string source;
    std::string body;
    for (int i = 0; i < r.callees; ++i) {
      source += "void c" + std::to_string(i) + "(void);\n";
      body += " c" + std::to_string(i) + "();";
    }
    if (r.isr) source += "#pragma interrupt f\n";
    source += "void f(void) {" + body + " }\n";
    zvtest::write_file(path("t.c"), "#line 1 \"t.c\"\n" + source);
    std::remove(path("t.o").c_str());
    zvtest::RunResult out = zvtest::run(TRAD_TRANSLATE_DUMP, {"-fo", "t.o", "t.c"}, dir());
    if (r.message == 0) {
      EXPECT_EQ(out.status, 0) << out.out;
      std::unique_ptr<Coff> coff = Coff::make(path("t.o"));
      ASSERT_NE(coff, nullptr);
      uint32_t f = 0;
      for (std::size_t i = 0; i < coff->cSymTbl.size(); i += 1 + coff->cSymTbl[i].as<syment>().n_numaux)
        if (Coff::getName(coff->cSymTbl[i].as<syment>(), coff->cStrTbl) == "f") f = static_cast<uint32_t>(i);
      EXPECT_EQ(coff->cSymTbl[f].as<syment>().n_numaux, 255);
    } else {
      EXPECT_EQ(out.status, 1) << out.out;
      // Reported once, at the function's definition.
      const std::string expected =
          (r.isr ? std::string(":") : "t.c:" + std::to_string(r.callees + 1) + ":") + "Error [" +
          std::to_string(r.message) + "] too many function calls for " + (r.isr ? "ISR 'f'" : "'f'");
      const std::size_t at = out.out.find(expected);
      EXPECT_NE(at, std::string::npos) << out.out.substr(0, 300);
      EXPECT_EQ(out.out.find("Error [", at + expected.size()), std::string::npos);
      EXPECT_FALSE(zvtest::exists(path("t.o")));
    }
  }
}

}  // namespace
