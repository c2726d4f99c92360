// Interrupt context saving: which resources a body changes, which are saved,
// the messages about nosave clauses, and the code around the body.

#include <gtest/gtest.h>

#include <string>

#include "cg_support.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/cerror.h"

namespace interrupt_test {
namespace {

constexpr const char* F = "f.c";

// The list starts with a label, so code({}) is still a valid body of one node, where the analyses
// treat a null list as an internal error. The label also marks the body in the expected texts as
// "label exit".
ocode* code(std::initializer_list<inst*> instructions) {
  ocode* list = objLabel(cgtest::variable("exit"), 3, F);
  for (inst* ins : instructions) list = objAppend(list, objInst(ins, 3, F));
  return list;
}

interrupt_descriptor* descriptor(bool fast) {
  auto* d = new interrupt_descriptor{};
  d->function = cgtest::variable("isr");
  d->function->line = 42;
  d->fast = fast ? 1 : 0;
  d->tmp_section_name = const_cast<char*>("isr_tmp");
  return d;
}

// The whole function, with the messages it posted.
struct Completed {
  // The nodes in list order, separated by "; ". A two-word move appears as two items: "movff A;
  // word2 B" copies A to B.
  std::string text;
  std::string messages;
};

// Messages go to standard output, so the capture must start before the function is processed. The
// braces evaluate from left to right: the text is joined first, then the capture ends.
Completed complete(interrupt_descriptor* d, ocode* body, int locals = 0) {
  testing::internal::CaptureStdout();
  ocode* list = s_process_interrupt(d, locals, 0, body, 1, F, 2, F);
  Completed c{cgtest::joined(list), testing::internal::GetCapturedStdout()};
  return c;
}

TEST(InterruptAnalysis, VerdictsPerResource) {
  symbol_t* g = cgtest::variable("g");
  symbol_t* fn = cgtest::variable("fn");
  struct Row {
    const char* what;
    ocode* body;
    // The expected verdicts. 0 means unchanged and 1 means changed by the body itself. 2 appears
    // only in rows with a call, for something the called code may change. FSR2 gets 1 even from a
    // call. A library call counts as no call, yet still gives 2 for FSR0 and PROD.
    int calls, fsr0, fsr2, math, prod, tblptr, tblptru, tablat, pclath, pclatu;
  } rows[] = {
      {"increment of a global", code({izu_opWF(INCF, g, 0, 1)}), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"ordinary call", code({izu_CALL(fn, 0, 0), izu_CALL2(fn, 0)}), 1, 2, 1, 2, 2, 2, 2, 2, 2, 2},
      {"library call", code({izu_CALL(__mul16sym, 0, 0), izu_CALL2(__mul16sym, 0)}), 0, 2, 1, 0, 2, 0, 0, 0, 0, 0},
      {"indirect call", code({izu_CALLW()}), 1, 2, 1, 2, 2, 2, 2, 2, 2, 2},
      {"call then a read of PRODL", code({izu_CALL(fn, 0, 0), izu_CALL2(fn, 0), izu_opWF(MOVF, PRODLsym, 0, 0)}),
       1, 2, 1, 2, 2, 2, 2, 2, 2, 2},
      {"write of PCLATH", code({izu_MOVWF(PCLATHsym, 0)}), 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
      {"PCLATH + 1 is PCLATU", code({izu_CLRF(PCLATHsym, 1)}), 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
      {"multiply", code({izu_MULWF(g, 0)}), 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"PRODH at any offset", code({izu_opWF(INCF, PRODHsym, 3, 1)}), 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"read into W changes nothing", code({izu_opWF(MOVF, PRODLsym, 0, 0)}), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"table read with increment", code({izu_TBLRDPOSTINC()}), 0, 0, 0, 0, 0, 1, 0, 1, 0, 0},
      {"plain table read", code({izu_TBLRD()}), 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {"TBLPTRL + 2", code({izu_MOVFF(g, 0), izu_MOVFF2(g, 0, TBLPTRLsym, 2)}), 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
      {"FSR0 read through POSTINC0", code({izu_opWF(MOVF, POSTINC0sym, 0, 0)}), 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"FSR0 through a compare", code({izu_CPFSEQ(PREINC0sym, 0)}), 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"MOVFF source through POSTDEC2", code({izu_MOVFF(POSTDEC2sym, 0), izu_MOVFF2(POSTDEC2sym, 0, g, 0)}), 0, 0, 1,
       0, 0, 0, 0, 0, 0, 0},
      {"LFSR 2", code({izu_LFSR(g, 0, 2), izu_LFSR2(g, 0)}), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {"ADDFSR 0", code({izu_ADDFSR(0, 4)}), 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"an indexed slot is no absolute address", code({izu_opWF_idx(INCF, 0xE9, 1)}), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"__RETVAL0 + 3", code({izu_SETF(RETVALsym, 3)}), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
      {"__RETVAL0 + 4 is something else", code({izu_SETF(RETVALsym, 4)}), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // The same body goes through ten analyses in turn, so none of them may alter the list. Offsets
  // are treated differently by resource: PRODH + 3 still counts as PROD, while __RETVAL0 covers
  // offsets 0 to 3 and offset 4 is outside it. Reading POSTINC0 counts as a change of FSR0,
  // because the access itself moves the pointer.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(s_does_make_function_call(r.body), r.calls);
    EXPECT_EQ(s_does_change_FSR0(r.body), r.fsr0);
    EXPECT_EQ(s_does_change_FSR2(r.body), r.fsr2);
    EXPECT_EQ(s_does_change_MATH_DATA(r.body), r.math);
    EXPECT_EQ(s_does_change_PROD(r.body), r.prod);
    EXPECT_EQ(s_does_change_TBLPTR(r.body), r.tblptr);
    EXPECT_EQ(s_does_change_TBLPTRU(r.body), r.tblptru);
    EXPECT_EQ(s_does_change_TABLAT(r.body), r.tablat);
    EXPECT_EQ(s_does_change_PCLAT(r.body), r.pclath);
    EXPECT_EQ(s_does_change_PCLATU(r.body), r.pclatu);
  }
}

TEST(InterruptAnalysisDeathTest, EmptyBodiesAndLoneMovffAreInternalErrors) {
  EXPECT_DEATH(s_does_change_PROD(nullptr), "Internal compiler error");
  // The destination of a movff is held in the word2 node after it. Here the list ends at the
  // movff, so there is no destination to judge.
  EXPECT_DEATH(s_does_change_PROD(code({izu_MOVFF(PRODLsym, 0)})), "Internal compiler error");
}

TEST(InterruptFunctions, HighPriorityWithoutLocals) {
  symbol_t* g = cgtest::variable("g");
  // PREINC1 steps FSR1 and then stores, so after a save FSR1 points at the last byte saved. With
  // FSR1 at 0x100 on entry, FSR2H goes to 0x101, and movf POSTINC1 moves on to the free byte 0x102
  // for the body. Afterwards movf POSTDEC1 steps back to 0x101, and movff POSTDEC1 reads the byte
  // there and leaves 0x100. STATUS, BSR and W are not stored, since retfie 1 brings them back from
  // the shadow registers.
  Completed c = complete(descriptor(true), code({izu_opWF(INCF, g, 0, 1)}));
  EXPECT_EQ(c.text,
            "movff FSR2H; word2 PREINC1; movff FSR1H; word2 FSR2H; movf POSTINC1, 1, 0; "
            "label exit; incf g, 1, 1; "
            "movf POSTDEC1, 1, 0; movff POSTDEC1; word2 FSR2H; retfie 1");
  EXPECT_EQ(c.messages, "");
}

TEST(InterruptFunctions, LowPriorityKeepsTheMinimalContext) {
  // Without the fast return, STATUS, BSR and W are stored in code. The order matters on the way
  // out: movf POSTDEC1, 0 reloads W and changes the flags, so STATUS has to come back after it,
  // through a movff, which leaves the flags alone.
  Completed c = complete(descriptor(false), code({}));
  EXPECT_EQ(c.text,
            "movff STATUS; word2 PREINC1; movff BSR; word2 PREINC1; movwf PREINC1, 0; "
            "movff FSR2H; word2 PREINC1; movff FSR1H; word2 FSR2H; movf POSTINC1, 1, 0; label exit; "
            "movf POSTDEC1, 1, 0; movff POSTDEC1; word2 FSR2H; movf POSTDEC1, 0, 0; movff POSTDEC1; word2 BSR; "
            "movff POSTDEC1; word2 STATUS; retfie 0");
}

TEST(InterruptFunctions, AnOrdinaryCallSavesWhatItMayChange) {
  for (int model : {0, 3}) {
    // The model is a global that the generator reads, so it is set before the function is
    // processed. Model 3 adds the third byte of TBLPTR and PCLATU to the saves.
    memory_model = model;
    symbol_t* fn = cgtest::variable("fn");
    interrupt_descriptor* d = descriptor(true);
    Completed c = complete(d, code({izu_CALL(fn, 0, 0), izu_CALL2(fn, 0)}));
    // The section is copied until FSR0 reaches the address past its end.
    const std::string tmpdata_save =
        "lfsr 0, ..tmpdata; word2 ..tmpdata; BRA 3; movff POSTINC0; word2 PREINC1; movlw ..tmpdata + 1; "
        "xorwf FSR0L, 0, 0; BNZ -4; movlw ..tmpdata + 1; xorwf FSR0H, 0, 0; BNZ -7";
    const std::string large_saves = model == 3 ? "movff TBLPTRL + 2; word2 PREINC1; " : "";
    const std::string large_pclatu = model == 3 ? "; movff PCLATU; word2 PREINC1" : "";
    // The text is cut where FSR1 steps past the saved bytes, so this exact comparison covers the
    // saves alone. FSR0 is saved before the section copy because the copy uses it as its pointer.
    // The branch distances fit a count in words from the branch itself: BRA 3 skips the two-word
    // movff and lands on the movlw that starts the test, and BNZ -4 and BNZ -7 both return to the
    // movff.
    EXPECT_EQ(c.text.substr(0, c.text.find("; movf POSTINC1")),
              "movff FSR2H; word2 PREINC1; movff FSR1H; word2 FSR2H; "
              "movff FSR0L; word2 PREINC1; movff FSR0H; word2 PREINC1; "
              "movff FSR2L; word2 PREINC1; movff FSR2H; word2 PREINC1; "
              "movff __RETVAL0; word2 PREINC1; movff __RETVAL0 + 1; word2 PREINC1; "
              "movff __RETVAL0 + 2; word2 PREINC1; movff __RETVAL0 + 3; word2 PREINC1; "
              "movff TBLPTR; word2 PREINC1; movff TBLPTR + 1; word2 PREINC1; " +
                  large_saves +
                  "movff TABLAT; word2 PREINC1; movff PRODL; word2 PREINC1; movff PRODL + 1; word2 PREINC1; "
                  "movff PCLATH; word2 PREINC1" +
                  large_pclatu + "; " + tmpdata_save)
        << model;
    // The restores mirror the saves, the section copied back downward from
    // its last byte (the text shows the section's end as its name) until
    // FSR0 reaches the address below its start, the high bytes compared in
    // FSR0H's four bits.
    EXPECT_NE(c.text.find("lfsr 0, ..tmpdata; word2 ..tmpdata; BRA 3; movff POSTDEC1; word2 POSTDEC0; "
                          "movlw ..tmpdata + -1; xorwf FSR0L, 0, 0; BNZ -4; movlw high( ..tmpdata + -1 ); "
                          "xorwf FSR0H, 0, 0; andlw 15; BNZ -8; "),
              std::string::npos)
        << c.text;
    // FSR0 comes back after the section has been restored, since that loop still needs it. Its
    // high byte is popped first because it was pushed last.
    EXPECT_NE(c.text.find("movff POSTDEC1; word2 FSR0H; movff POSTDEC1; word2 FSR0L; movff POSTDEC1; word2 FSR2H; "
                          "retfie 1"),
              std::string::npos);
    // The descriptor started with an empty list, so this entry was added during processing. The
    // assertion protects the two dereferences that follow.
    ASSERT_NE(d->save_list, nullptr);
    EXPECT_EQ(d->save_list->kind, SAVE_ENTRY_SECTION);
    EXPECT_STREQ(d->save_list->sym->name, "..tmpdata");
  }
  // Left at 3, the global would add the extra saves to functions generated by later tests.
  memory_model = 0;
}

TEST(InterruptFunctions, ALibraryCallIsNoCall) {
  // The saves match the verdicts for a library call: FSR0, FSR2 and PROD are stored, while
  // __RETVAL0, TBLPTR, TABLAT, PCLATH and the ..tmpdata section are left out.
  Completed c = complete(descriptor(true), code({izu_CALL(__mul16sym, 0, 0), izu_CALL2(__mul16sym, 0)}));
  EXPECT_EQ(c.text.substr(0, c.text.find("; movf POSTINC1")),
            "movff FSR2H; word2 PREINC1; movff FSR1H; word2 FSR2H; movff FSR0L; word2 PREINC1; movff FSR0H; "
            "word2 PREINC1; movff FSR2L; word2 PREINC1; movff FSR2H; word2 PREINC1; movff PRODL; word2 PREINC1; "
            "movff PRODL + 1; word2 PREINC1");
  // With locals the frame code saves FSR2 itself.
  Completed with_locals = complete(descriptor(true), code({izu_CALL(__mul16sym, 0, 0), izu_CALL2(__mul16sym, 0)}), 2);
  // The search is for FSR2L because a save of FSR2H is also part of the minimal context and would
  // not tell the two cases apart.
  EXPECT_EQ(with_locals.text.find("movff FSR2L; word2 PREINC1"), std::string::npos);
}

TEST(InterruptFunctions, NosaveClausesAndTheirMessages) {
  symbol_t* g = cgtest::variable("g");
  interrupt_descriptor* d = descriptor(true);
  // mulwf changes PROD in the body itself, verdict 1, so the clause draws a warning. It is obeyed
  // all the same: no PRODL appears in the code.
  d->nosave[NOSAVE_PROD] = 1;
  d->nosave[NOSAVE_STATUS] = 1;
  Completed c = complete(d, code({izu_MULWF(g, 0)}));
  EXPECT_EQ(c.text.find("PRODL"), std::string::npos);
  EXPECT_NE(c.messages.find("[2075]"), std::string::npos);
  EXPECT_NE(c.messages.find("'PROD'"), std::string::npos);
  EXPECT_NE(c.messages.find(":42:"), std::string::npos) << c.messages;
  EXPECT_EQ(c.messages.find("[3003]"), std::string::npos);

  // Message 3003 is shown from warning level 3 on.
  interrupt_descriptor* low = descriptor(false);
  low->nosave[NOSAVE_STATUS] = 1;
  const int level = error_level;
  // Raised before the call because messages are posted during processing, and put back right after
  // it because the level is shared by the whole process.
  error_level = 3;
  Completed l = complete(low, code({}));
  error_level = level;
  EXPECT_NE(l.messages.find("[3003]"), std::string::npos);
  EXPECT_NE(l.messages.find("'STATUS'"), std::string::npos);
  // The clause must remove both the save and the restore. If only one went, the stack pointer
  // would be a byte off for what follows. The save of BSR stays, as the next check shows.
  EXPECT_EQ(l.text.find("STATUS"), std::string::npos);
  EXPECT_NE(l.text.find("movff BSR; word2 PREINC1"), std::string::npos);

  // A resource that only a call may change is not warned about.
  interrupt_descriptor* quiet = descriptor(true);
  quiet->nosave[NOSAVE_PROD] = 1;
  // Here the verdict for PROD is 2, not 1, which is the difference between silence and message
  // 2075.
  Completed q = complete(quiet, code({izu_CALL(__mul16sym, 0, 0), izu_CALL2(__mul16sym, 0)}));
  EXPECT_EQ(q.messages, "");
}

TEST(InterruptFunctions, SaveListVariablesAndSections) {
  symbol_t* v = cgtest::variable("v");
  symbol_t* scn = cgtest::variable(".mydata");
  interrupt_descriptor* d = descriptor(true);
  // The size is 0 because the loop finds the section's limits through relocations. The variable
  // has size 2 and gets one movff for each byte.
  auto* section = new save_entry{SAVE_ENTRY_SECTION, scn, 0, nullptr, nullptr};
  auto* variable = new save_entry{SAVE_ENTRY_VARIABLE, v, 2, section, nullptr};
  // The section had to exist first to be the variable's next, so the link back is filled in
  // afterwards. The list then reads v, .mydata.
  section->prev = variable;
  d->save_list = variable;
  Completed c = complete(d, code({}));
  // Saves follow the list, with v before v + 1 and then the section, and stand directly before the
  // step of FSR1. Restores run the other way: the section, v + 1, v. The bytes lie on a stack, so
  // any other order would swap them.
  EXPECT_NE(c.text.find("movff v; word2 PREINC1; movff v + 1; word2 PREINC1; lfsr 0, .mydata; word2 .mydata; "
                        "BRA 3; movff POSTINC0; word2 PREINC1; movlw .mydata + 1; xorwf FSR0L, 0, 0; BNZ -4; "
                        "movlw .mydata + 1; xorwf FSR0H, 0, 0; BNZ -7; movf POSTINC1, 1, 0"),
            std::string::npos)
      << c.text;
  EXPECT_NE(c.text.find("movf POSTDEC1, 1, 0; lfsr 0, .mydata; word2 .mydata; BRA 3; movff POSTDEC1; "
                        "word2 POSTDEC0; movlw .mydata + -1; xorwf FSR0L, 0, 0; BNZ -4; movlw high( .mydata + -1 ); "
                        "xorwf FSR0H, 0, 0; andlw 15; BNZ -8; movff POSTDEC1; word2 v + 1; movff POSTDEC1; word2 v"),
            std::string::npos)
      << c.text;
  // A section in the list needs FSR0.
  EXPECT_NE(c.text.find("movff FSR0L; word2 PREINC1"), std::string::npos);
}

TEST(InterruptFunctions, TwoInterruptsMaySaveTheTemporaries) {
  symbol_t* fn = cgtest::variable("fn");
  Completed high = complete(descriptor(true), code({izu_CALL(fn, 0, 0), izu_CALL2(fn, 0)}));
  // The indirect call needs the temporaries as much as the direct one. An earlier function that
  // has saved ..tmpdata must not stop this one from saving it again.
  Completed low = complete(descriptor(false), code({izu_CALLW()}));
  EXPECT_NE(high.text.find("lfsr 0, ..tmpdata"), std::string::npos);
  EXPECT_NE(low.text.find("lfsr 0, ..tmpdata"), std::string::npos);
}

}  // namespace
}  // namespace interrupt_test
