// The fuzzer's scanner and mutator, and the differential test's source
// rewriter (zv_csmith_adapt) on small inputs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mutate.h"
#include "testsupport.h"

namespace zvtest {
namespace {

namespace fs = std::filesystem;

// Mutations cut and rejoin tokens: a source that does not come back whole
// from its tokens would be damaged where no mutation was meant to be.
TEST(FuzzScanner, EveryFixtureProgramRejoinsByteForByte) {
  int files = 0;
  for (const char* dir : {"corpus", "compiler"})
    for (const auto& entry : fs::directory_iterator(fixture(dir))) {
      if (entry.path().extension() != ".c") continue;
      const std::string source = read_file(entry.path().string());
      EXPECT_EQ(zvfuzz::join(zvfuzz::tokenize(source)), source) << entry.path();
      ++files;
    }
  EXPECT_GT(files, 10);
}

TEST(FuzzScanner, KeepsLiteralsCommentsAndDirectivesWhole) {
  const std::string source =
      "  #define M(x) \\\n  (x)\nchar *s = L\"a\\\"b\"; /* c */ x <<= 'q' // d\n+ .5e+3f ...";
  std::vector<std::string> texts;
  for (const zvfuzz::Token& t : zvfuzz::tokenize(source)) texts.push_back(t.text);
  const std::vector<std::string> expected = {"",  "#define M(x) \\\n  (x)", "char", "*",   "s",      "=",
                                             "L\"a\\\"b\"", ";", "x", "<<=", "'q'", "+", ".5e+3f", "..."};
  EXPECT_EQ(texts, expected);
}

// A failure is repeated from its seed and iteration alone.
TEST(FuzzMutator, SameSeedGivesTheSameMutant) {
  const std::string source = read_file(fixture("corpus/mixed.c"));
  const std::vector<std::string> donors = {source, read_file(fixture("compiler/front_all.c"))};
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    zvfuzz::Mutator a(seed, &donors), b(seed, &donors);
    EXPECT_EQ(a.mutate(source, 4, nullptr), b.mutate(source, 4, nullptr)) << "seed " << seed;
  }
}

class CsmithAdapt : public TempDirTest {};

// Each rewrite on one line; the other lines stay as they are.
TEST_F(CsmithAdapt, RewritesWhereTheDialectDiffers) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"x = 1U > i;", "x = ((unsigned int)1U) > i;"},       // an unsigned char here
      {"x = 255u;", "x = ((unsigned int)255u);"},
      {"x = 256U;", "x = 256U;"},                            // unsigned int either way
      {"x = 0x12345U;", "x = ((unsigned long)0x12345U);"},  // 24 bits here
      {"x = 40000;", "x = ((long)40000);"},                  // a short long here
      {"x = 0x9000;", "x = 0x9000;"},                        // unsigned int either way
      {"x = 0x10000;", "x = ((long)0x10000);"},
      {"x = 0x1000000;", "x = 0x1000000;"},                  // long either way
      {"x = 0xF2CFEAA3L;", "x = ((unsigned long)0xF2CFEAA3L);"},
      {"x = 0x7FL;", "x = 0x7FL;"},
      {"x = 4294967293;", "x = ((unsigned long)4294967293);"},
      {"x = 0xFFFFFFFFUL;", "x = 0xFFFFFFFFUL;"},
      {"x = g_12;", "x = g_12;"},
      {"int *p = (void*)0;", "int *p = 0;"},
      {"int main (void)", "void main (void)"},
      {"    return 0;", "    return;"},
      {"    if (print_hash_value) printf(\"index = [%d]\\n\", i);", nullptr},
  };
  std::string in, expected;
  for (const Case& c : cases) {
    in += std::string(c.in) + "\n";
    if (c.out != nullptr) expected += std::string(c.out) + "\n";
  }
  write_file(path("in.c"), in);
  const RunResult r = run_tool("../tests/zv_csmith_adapt", {"in.c", "out.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(path("out.c")), expected);
}

// The runner watches the software stack: a run whose stack outgrows its
// section computes with frames that are not where the code addresses them
// and must not pass for a checksum of the compiler's making. The extended
// build runs past the section's end; the non-extended one, computing frame
// addresses in the low byte, wraps within the stack's bank.
TEST_F(CsmithAdapt, RunnerTellsAStackOverflowFromAResult) {
  struct Case {
    const char* build;
    int depth;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"ext", 1, 0, "checksum=00000001"},
      {"ext", 5, 5, "stack overflow (ext)"},
      {"sca", 5, 5, "stack overflow (sca)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.build) + " depth " + std::to_string(c.depth));
    write_file(path("rec.c"),
               "#include \"csmith.h\"\n"
               "static uint8_t down(uint8_t n)\n"
               "{\n"
               "    volatile uint8_t frame[80];\n"
               "    frame[0] = n;\n"
               "    return n == 0 ? 0 : (uint8_t)(frame[0] + down((uint8_t)(n - 1)));\n"
               "}\n"
               "void main (void)\n"
               "{\n"
               "    platform_main_end(down(" +
                   std::to_string(c.depth) +
                   "), 0);\n"
                   "}\n");
    const RunResult r =
        run_tool("../tests/zv_csmith_run", {"-d", path(std::string("run-") + c.build), "-c", c.build, "rec.c"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

// -J gives the sections zvbig0 .. zvbig3 regions that join two banks: an
// object larger than a bank links there and is reached whole; without -J
// it fits nowhere and the build fails.
TEST_F(CsmithAdapt, RunnerJoinsBanksForObjectsLargerThanABank) {
  write_file(path("big.c"),
             "#include \"csmith.h\"\n"
             "#pragma udata zvbig1\n"
             "static uint8_t buf[400];\n"
             "#pragma udata\n"
             "void main (void)\n"
             "{\n"
             "    int i;\n"
             "    for (i = 0; i < 400; i++)\n"
             "        buf[i] = (uint8_t)i;\n"
             "    platform_main_end(buf[255] * 256UL + buf[399], 0);\n"
             "}\n");
  for (const char* build : {"ext", "sca"}) {
    SCOPED_TRACE(build);
    const RunResult joined =
        run_tool("../tests/zv_csmith_run", {"-d", path(std::string("joined-") + build), "-c", build, "-J", "big.c"});
    EXPECT_EQ(joined.status, 0) << joined.out << joined.err;
    EXPECT_NE(joined.out.find("checksum=0000FF8F"), std::string::npos) << joined.out;
    const RunResult plain =
        run_tool("../tests/zv_csmith_run", {"-d", path(std::string("plain-") + build), "-c", build, "big.c"});
    EXPECT_EQ(plain.status, 2) << plain.out << plain.err;
  }
}

}  // namespace
}  // namespace zvtest
