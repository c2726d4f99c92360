// Unit tests of the driver's library pieces: typed constants, float
// patterns, the path helpers of the run state, the configuration-setting
// lookups and the internal-compiler-error handler.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "compiler/front/cmdline.h"
#include "compiler/front/const.h"
#include "compiler/front/float.h"
#include "compiler/front/pragma_config.h"
#include "compiler/front/runstate.h"

namespace {

// Puts a raw 32-bit pattern into the slot, so a row can carry bits above the width of its type and
// show whether the readers and converters mask or keep them.
constant_slot slot_of(uint32_t word) {
  constant_slot s;
  s.int32 = word;
  return s;
}

uint32_t bits_of(float f) { return get_float_representation(f); }

// Each slot is read as signed and as unsigned, and the constant's type sets the width first. For
// CT_CHAR, 0x1FF is cut to 0xFF, giving -1 signed but 255 unsigned, so the unsigned reading does
// not extend the sign to 32 bits. Floats are cut toward zero: -2.7 gives -2, whose unsigned
// reading wraps to 0xFFFFFFFE. Values beyond the signed range give INT32_MIN, while 3.0e9 still
// fits the unsigned reading.
TEST(DriverTypedConstants, ReadingByType) {
  struct Case {
    int type;
    uint32_t slot;
    int32_t as_signed;
    uint32_t as_unsigned;
  };
  const Case cases[] = {
      {CT_CHAR, 0x1FF, -1, 255},  // upper bits are not part of an 8-bit value
      {CT_UNSIGNED_CHAR, 0x1FF, 255, 255},
      {CT_INT, 0x18000, -32768, 0x8000},
      {CT_UNSIGNED_INT, 0xFFFFF, 65535, 65535},
      {CT_SHORT_LONG, 0x800000, -8388608, 0x800000},
      {CT_SHORT_LONG, 0x7FFFFF, 8388607, 0x7FFFFF},
      {CT_UNSIGNED_SHORT_LONG, 0x800000, 8388608, 0x800000},
      {CT_LONG, 0xFFFFFFFF, -1, 0xFFFFFFFF},
      {CT_UNSIGNED_LONG, 0x80000000, INT32_MIN, 0x80000000},
      {CT_FLOAT, bits_of(-2.7f), -2, 0xFFFFFFFE},
      {CT_FLOAT, bits_of(3.0e9f), INT32_MIN, 3000000000u},
      {CT_FLOAT, bits_of(-1.0f), -1, 4294967295u},
      {CT_FLOAT, bits_of(1.0e30f), INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_signed_constant_value(c.type, slot_of(c.slot)), c.as_signed) << c.type << " " << c.slot;
    EXPECT_EQ(get_unsigned_constant_value(c.type, slot_of(c.slot)), c.as_unsigned) << c.type << " " << c.slot;
  }
  EXPECT_EQ(get_float_constant_value(CT_FLOAT, slot_of(bits_of(0.5f))), 0.5f);
}

// Conversion writes only as many bytes as the target type needs, so old bits can remain above an
// 8-bit or 16-bit result. From -1.0f, stored as 0xBF800000, a conversion to CT_UNSIGNED_INT
// replaces the low half with 0xFFFF and leaves 0xBF80FFFF. A 24-bit target differs: its upper byte
// is cleared.
TEST(DriverTypedConstants, ConversionInPlace) {
  struct Case {
    int from;
    uint32_t slot;
    int to;
    uint32_t expected;
  };
  const Case cases[] = {
      {CT_INT, 0xABCDFFFF, CT_UNSIGNED_CHAR, 0xABCDFFFF},  // only the low byte is written
      {CT_INT, 0x0000FFFF, CT_SHORT_LONG, 0x00FFFFFF},     // -1 as 24 bits, upper byte clear
      {CT_CHAR, 0x80, CT_LONG, 0xFFFFFF80},
      {CT_UNSIGNED_CHAR, 0x80, CT_INT, 0x0080},
      {CT_SHORT_LONG, 0xFF800000, CT_LONG, 0xFF800000},
      {CT_UNSIGNED_LONG, 0xFFFFFFFF, CT_FLOAT, 0x4F800000},  // 4294967296 after rounding
      {CT_LONG, 0xFFFFFFFF, CT_FLOAT, bits_of(-1.0f)},
      {CT_SHORT_LONG, 0x00FFFFFF, CT_FLOAT, bits_of(-1.0f)},
      {CT_FLOAT, bits_of(-1.0f), CT_UNSIGNED_INT, 0xBF80FFFF},  // the float's upper half stays
      {CT_FLOAT, bits_of(300.9f), CT_UNSIGNED_LONG, 300},
  };
  for (const Case& c : cases) {
    typed_constant k{c.from, slot_of(c.slot)};
    do_convert_constant_type(&k, c.to);
    EXPECT_EQ(k.type, c.to);
    // Compares the whole slot instead of a typed reading. Reading 0xBF80FFFF as CT_UNSIGNED_INT
    // would give 65535 and hide what became of the upper half.
    EXPECT_EQ(k.value.int32, c.expected) << c.from << " -> " << c.to;
  }
}

// The type changes only when the value is at the top of its range, and then to the next type that
// can hold the sum: a CT_INT of 32767 becomes a CT_UNSIGNED_INT of 32768. CT_UNSIGNED_LONG has no
// wider type to go to, so it wraps to 0.
TEST(DriverTypedConstants, SteppingWidensAtTheTop) {
  struct Case {
    int type;
    uint32_t slot;
    int next_type;
    int32_t next_value;
  };
  const Case cases[] = {
      {CT_CHAR, 127, CT_UNSIGNED_CHAR, 128},
      {CT_CHAR, 0xFF, CT_CHAR, 0},  // -1 steps to 0 in its own type
      {CT_UNSIGNED_CHAR, 255, CT_INT, 256},
      {CT_INT, 32767, CT_UNSIGNED_INT, 32768},
      {CT_UNSIGNED_INT, 65535, CT_SHORT_LONG, 65536},
      {CT_SHORT_LONG, 0xFFFE7961, CT_SHORT_LONG, -99998},
      {CT_SHORT_LONG, 8388607, CT_UNSIGNED_SHORT_LONG, 8388608},
      {CT_UNSIGNED_SHORT_LONG, 16777215, CT_LONG, 16777216},
      {CT_LONG, 2147483647, CT_UNSIGNED_LONG, INT32_MIN},
      {CT_UNSIGNED_LONG, 0xFFFFFFFF, CT_UNSIGNED_LONG, 0},
  };
  for (const Case& c : cases) {
    typed_constant k{c.type, slot_of(c.slot)};
    const_inc(&k);
    EXPECT_EQ(k.type, c.next_type) << c.type << " " << c.slot;
    // Reads with the type left by the step, not the one it began with. The step from 2147483647
    // leaves 0x80000000 in a CT_UNSIGNED_LONG, which the signed reading shows as INT32_MIN.
    EXPECT_EQ(get_signed_constant_value(k.type, k.value), c.next_value) << c.type << " " << c.slot;
  }
  // Kept out of the table because the integer reading there would cut 2.5 to 2 and lose the
  // fraction.
  typed_constant f{CT_FLOAT, slot_of(bits_of(1.5f))};
  const_inc(&f);
  EXPECT_EQ(f.value.fl(), 2.5f);
}

TEST(DriverFloatRepresentation, IeeeSinglePatterns) {
  EXPECT_EQ(get_float_representation(1.0f), 0x3F800000u);
  // -2.5 is -1.25 times 2, so the sign bit, the biased exponent 128 and the fraction 0.25 make
  // 0xC0200000.
  EXPECT_EQ(get_float_representation(-2.5f), 0xC0200000u);
  EXPECT_EQ(get_float_representation(0.1f), 0x3DCCCCCDu);
}

TEST(DriverRunState, PathHelpers) {
  // With a null buffer the result is the size needed, terminator included: "a/" takes two
  // characters and one more, hence 3. Had the backslash won, the result would be 5.
  EXPECT_EQ(pathdir(nullptr, "a/b\\c", 0), 3u);  // the last slash wins over a later backslash
  char buffer[10];
  // On success the result is the length without the terminator, so 2 here for a name that has no
  // directory and gets the current one.
  EXPECT_EQ(pathdir(buffer, "c", sizeof buffer), 2u);
  EXPECT_STREQ(buffer, ".\\");
  // The separator is written as a backslash even though the path used a slash.
  EXPECT_EQ(pathdir(buffer, "dir/file.c", sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "dir\\");
  // Four bytes would hold the text "dir\" but not its terminator.
  EXPECT_EQ(pathdir(buffer, "dir/file.c", 4), 5u);  // too small: nothing written, size needed
  EXPECT_STREQ(pathfile("a\\b/c"), "c");
  // A backslash separates only when the path has no slash at all, so it stays part of the name
  // here.
  EXPECT_STREQ(pathfile("a/b\\c"), "b\\c");
  EXPECT_STREQ(pathfile("x\\y"), "y");
  EXPECT_STREQ(pathfile("plain"), "plain");
}

TEST(DriverRunStateDeathTest, InternalErrorNamesPositionOnlyWhileAsked) {
  yyfilename = "prog.c";
  yylineno = 42;
  show_assert_lineno = 1;
  // The call runs in a child process that inherits the globals set above, so the test itself goes
  // on after the death. The anchors in the pattern rule out further text around the message.
  EXPECT_DEATH(_assert("x", __FILE__, __LINE__), "^Internal compiler error processing prog.c: 42\n$");
  show_assert_lineno = 0;
  EXPECT_DEATH(_assert("x", __FILE__, __LINE__), "^Internal compiler error\n$");
  // The flag is a global that outlives this test, so it is left on for those that run later in the
  // process.
  show_assert_lineno = 1;
}

// A small table in the form the device database gives: the watchdog byte
// with its two settings, and a second byte.
const config_value wdt_values[] = {{"OFF", "Disabled", 0x00}, {"ON", "Enabled", 0x01}, {nullptr, nullptr, 0}};
// The bits are given in their place within the byte, not as a field counted from 0: 0x1E is 15
// shifted left by one, matching the mask 0x1E. The row with a null name ends the table.
const config_value wdtps_values[] = {{"1", "1:1", 0x00}, {"32768", "1:32768", 0x1E}, {nullptr, nullptr, 0}};
const config_value dup_values[] = {{"ON", "other byte", 0x80}, {nullptr, nullptr, 0}};
const config_setting byte3_settings[] = {{"WDT", "Watchdog Timer", 0x01, wdt_values},
                                         {"WDTPS", "Watchdog Postscaler", 0x1E, wdtps_values},
                                         {nullptr, nullptr, 0, nullptr}};
// Repeats the name WDT of the byte before it, so that a lookup must choose between two bytes while
// the listing shows both.
const config_setting byte4_settings[] = {{"WDT", "Second of the name", 0x80, dup_values},
                                         {nullptr, nullptr, 0, nullptr}};

TEST(DriverConfigurationSettings, LookupsAcrossBytes) {
  config_byte bytes[] = {{0x300003, 0, 0x1F, byte3_settings}, {0x300004, 0, 0x80, byte4_settings}};
  // The lookups search these globals, which now point to an array local to this test; they must be
  // reset before it goes out of scope.
  config_bytes = bytes;
  number_of_config_bytes = 2;

  config_choice* choice = s_locate_setting("WDTPS");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->byte, &bytes[0]);
  // Finding the setting leaves the value empty; s_locate_value fills it in, and the caller frees
  // the choice.
  EXPECT_EQ(choice->value, nullptr);
  EXPECT_TRUE(s_locate_value(choice, "32768"));
  EXPECT_EQ(choice->value->bits, 0x1Eu);
  config_choice_free_list(choice);

  choice = s_locate_setting("WDT");  // the first byte wins
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->byte, &bytes[0]);
  EXPECT_FALSE(s_locate_value(choice, "on"));  // names are compared with their case
  EXPECT_EQ(choice->value, nullptr);
  config_choice_free_list(choice);

  EXPECT_EQ(s_locate_setting("wdt"), nullptr);
  EXPECT_EQ(s_locate_setting(""), nullptr);

  // Besides dropping the pointer to the local array, this shows that WDT, found above, is no
  // longer found when the table is empty.
  config_bytes = nullptr;
  number_of_config_bytes = 0;
  EXPECT_EQ(s_locate_setting("WDT"), nullptr);
}

TEST(DriverConfigurationSettings, HelpListingFormat) {
  const config_byte bytes[] = {{0x300003, 0, 0x1F, byte3_settings}, {0x300004, 0, 0x80, byte4_settings}};
  testing::internal::CaptureStdout();
  // The listing takes its table as arguments, so the globals stay untouched. The name, equals sign
  // and value together are padded to 15 characters before the tab, which is why "1" under WDTPS
  // gets fewer spaces than its length alone would suggest.
  pragma_config_print_listing("ZNDTEST", bytes, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Configuration settings available for processor ZNDTEST\n"
            "  Watchdog Timer:\n"
            "    WDT = OFF      \tDisabled\n"
            "    WDT = ON       \tEnabled\n"
            "\n"
            "  Watchdog Postscaler:\n"
            "    WDTPS = 1      \t1:1\n"
            "    WDTPS = 32768  \t1:32768\n"
            "\n"
            "  Second of the name:\n"
            "    WDT = ON       \tother byte\n"
            "\n");
  testing::internal::CaptureStdout();
  // With a count of 0 only the heading is printed, without a blank line after it.
  pragma_config_print_listing("ZNDTEST", nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Configuration settings available for processor ZNDTEST\n");
}

}  // namespace
