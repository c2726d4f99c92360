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

// A generated program as csmith writes it, whose locals need to be
// automatic: an initialiser from a parameter (refused when the local is
// static), the address of another local, a local of a loop's block that
// takes a new value on every pass, a function called again inside its own
// argument list. (csmith.h's safe functions are left out: compiling them
// takes long.)
constexpr const char* kGeneratedShape = R"(#define ZV_NO_SAFE_MATH
#include "csmith.h"
struct S0 {
   int16_t  f0;
   uint8_t  f1;
};
static int16_t g_1 = 3;
static struct S0 g_2 = {1,2};
static int16_t  func_2(int16_t  p_3, uint8_t  p_4);
/* --- FUNCTIONS --- */
static int16_t  func_2(int16_t  p_3, uint8_t  p_4)
{ 
    int16_t l_5 = p_3;
    int16_t *l_6 = &l_5;
    struct S0 l_7 = {0x10,0x20};
    int i;
    for (i = 0; i < 2; i++)
    {
        const uint8_t l_8 = p_4;
        (*l_6) = ((*l_6) + l_8);
        l_7.f1++;
    }
    return ((*l_6) + l_7.f1);
}
int main (void)
{
    int print_hash_value = 0;
    g_1 = func_2(g_1, 5);
    g_1 = func_2((g_1 * 3), func_2(1, 2));
    transparent_crc(g_1, "g_1", print_hash_value);
    transparent_crc(g_2.f0, "g_2.f0", print_hash_value);
    platform_main_end(crc32_context ^ 0xFFFFFFFFUL, print_hash_value);
    return 0;
}
)";

// --static-locals declares each local of a function auto (not a member, a
// global, a prototype's parameter or a cast) and opens a data section
// before each function definition, not before a prototype.
TEST_F(CsmithAdapt, StaticLocalsRewriteDeclaresEveryLocalAuto) {
  write_file(path("in.c"), kGeneratedShape);
  const RunResult r = run_tool("../tests/zv_csmith_adapt", {"--static-locals", "in.c", "out.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = read_file(path("out.c"));
  for (const char* line : {"   int16_t  f0;\n", "static int16_t g_1 = 3;\n",
                           "static int16_t  func_2(int16_t  p_3, uint8_t  p_4);\n",
                           "/* --- FUNCTIONS --- */\n#pragma udata zvfs0\nstatic int16_t  func_2(int16_t  p_3, uint8_t  p_4)\n{ \n"
                           "    auto int16_t l_5 = p_3;\n    auto int16_t *l_6 = &l_5;\n"
                           "    auto struct S0 l_7 = {0x10,0x20};\n    auto int i;\n",
                           "    {\n        auto const uint8_t l_8 = p_4;\n",
                           "}\n#pragma udata zvfs1\nvoid main (void)\n{\n    auto int print_hash_value = 0;\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("zvfs2"), std::string::npos) << out;
  EXPECT_EQ(out.find("auto", out.find("auto int print_hash_value") + 4), std::string::npos) << out;
  // Without the option nothing of this is added.
  ASSERT_EQ(run_tool("../tests/zv_csmith_adapt", {"in.c", "plain.c"}).status, 0);
  EXPECT_EQ(read_file(path("plain.c")).find("auto"), std::string::npos);
}

// The rewritten program computes the same with static and overlay locals
// as with automatic ones (only the generated function's parameters follow
// the option); as csmith wrote it, the static
// build refuses the local initialised from a parameter.
TEST_F(CsmithAdapt, StaticLocalsRewriteRunsWithEveryStorageClass) {
  write_file(path("in.c"), kGeneratedShape);
  ASSERT_EQ(run_tool("../tests/zv_csmith_adapt", {"--static-locals", "in.c", "static.c"}).status, 0);
  ASSERT_EQ(run_tool("../tests/zv_csmith_adapt", {"in.c", "plain.c"}).status, 0);
  std::string expected;
  for (const char* build : {"sca", "scs", "sco"}) {
    SCOPED_TRACE(build);
    const RunResult r =
        run_tool("../tests/zv_csmith_run", {"-d", path(std::string("run-") + build), "-c", build, "static.c"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("checksum=");
    ASSERT_NE(at, std::string::npos) << r.out;
    if (expected.empty()) expected = r.out.substr(at, 17);
    EXPECT_EQ(r.out.substr(at, 17), expected);
  }
  const RunResult plain = run_tool("../tests/zv_csmith_run", {"-d", path("run-plain"), "-c", "scs", "plain.c"});
  EXPECT_EQ(plain.status, 2) << plain.out;
  EXPECT_NE(plain.out.find("Error [1214]"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace zvtest
