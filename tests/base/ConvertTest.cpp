/*
 * Tests the number-text conversions: six-significant-digit text without a leading zero, the
 * numeric-text check, integer and float parsing with typed errors, independence from the process
 * locale, fixed decimals with thousands grouping, and fifteen-digit general text. Each table test
 * loops over its cases and streams the input into the failure message, so a failing case names
 * itself. The locale test relies on vtrtest::CommaDecimalLocale being active for its scope.
 */
#include "base/Convert.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

using namespace vtr;

// FloatToNumText rounds to six significant digits, drops the zero before the point and writes
// exponents with an uppercase E and no plus sign; 1234567 stays positional as 1234570 while
// 123456789 switches to 1.23457E8, 0.05 stays .05 while 0.005 becomes 5E-3, and -0.0 loses its
// sign.
TEST(NumberText, SixSignificantDigits)
{
  const struct
  {
    double value;
    const char* text;
  } cases[] = {
      {36.5, "36.5"},
      {51.123456789, "51.1235"},
      {-0.125, "-.125"},
      {0.5, ".5"},
      {1234567, "1234570"},
      {123456789, "1.23457E8"},
      {0.00001, "1E-5"},
      {41634.8665, "41634.9"},
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {100, "100"},
      {999999.5, "1000000"},  // rounds up into the next decade
      {12345650, "12345600"}, // half to even: 123456.5 -> 123456
      {0.05, ".05"},
      {0.005, "5E-3"},
      {-180, "-180"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToNumText(c.value), c.text) << c.value;
}

// Each value here has at most six significant digits, so writing and reading gives it back
// exactly; 89.9999 uses all six.
TEST(NumberText, ReadsBackWhatItWrites)
{
  for (double v : {36.5, -0.125, 1e-5, 1.23457e8, 41634.9, 0.5, 89.9999})
    EXPECT_DOUBLE_EQ(StrToFloat(FloatToNumText(v)), v);
}

// Leading spaces are accepted but a tab or a trailing space is not, and a lone "." or "E5" counts
// as numeric while a sign or exponent with no digit after it does not; this check is looser than
// TryStrToFloat, which rejects both "." and "E5" below.
TEST(IsNumericText, Table)
{
  const struct
  {
    const char* text;
    bool numeric;
  } cases[] = {
      {"12", true},   {"  -3.5E+2", true}, {".", true},
      {"E5", true},   {"5.", true},        {".5", true},
      {"+7", true},   {"1e-3", true},      {"", false},
      {"-", false},   {"e", false},        {"1 ", false},
      {"1,5", false}, {"0x10", false},     {"1.2.3", false},
      {"+", false},   {"1e", false},       {"1e+", false},
      {"\t1", false}, {"--1", false},      {"000000000002", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNumericText(c.text), c.numeric) << '"' << c.text << '"';
}

// StrToInt takes a leading space and plus sign but no fraction; -2147483648 is the int32 minimum
// and passes, while 2147483648 is one past the maximum and fails.
TEST(StrToNumber, AcceptsAndRejects)
{
  EXPECT_EQ(StrToInt("90"), 90);
  EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(StrToInt(" +15"), 15);
  EXPECT_EQ(StrToInt64("4294967295"), 4294967295LL);
  EXPECT_DOUBLE_EQ(StrToFloat(" -0.5 "), -0.5);
  EXPECT_DOUBLE_EQ(StrToFloat("5."), 5.0);
  EXPECT_DOUBLE_EQ(StrToFloat("1E-5"), 1e-5);
  // Below the smallest double reads as zero, whatever the digits before the exponent.
  for (const char* tiny : {"1e-400", "0.1e-330", "-5e-999", "123e-400", ".000e-400"})
    EXPECT_DOUBLE_EQ(StrToFloat(tiny), 0.0) << tiny;

  for (const char* bad : {"90.0", "12.5", "", "abc", "2147483648", "1 ", "+-1", "0x10"})
    EXPECT_FALSE(TryStrToInt(bad).has_value()) << bad;
  // Overflow is rejected rather than read as infinity, even with a mantissa below one as in
  // 0.1e400 or -0.9e309, unlike the underflow cases above that read as zero; "inf" and "nan" are
  // refused as text.
  for (const char* bad : {"abc", "", ".", "E5", "1,5", "inf", "nan", "1e999", "1.2.3", "0.1e400",
                          ".5e999", "-0.9e309", "1e99999999999999999999"})
    EXPECT_FALSE(TryStrToFloat(bad).has_value()) << bad;
}

// The message of the thrown EConvertError quotes the input exactly as given.
TEST(StrToNumber, ErrorMessagesNameTheText)
{
  try {
    StrToInt("90.0");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'90.0' is not a valid integer value");
  }
  try {
    StrToFloat("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

// The snprintf check proves the comma locale took effect, so the later checks show that parsing,
// writing and the numeric test still use "." only.
TEST(StrToNumber, IndependentOfTheProcessLocale)
{
  vtrtest::CommaDecimalLocale locale;
  ASSERT_TRUE(locale.Active()) << locale.Why();
  // The C library now writes a comma...
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  ASSERT_STREQ(buf, "1,5");
  // ...and ours still reads and writes ".".
  EXPECT_DOUBLE_EQ(StrToFloat("51.1235"), 51.1235);
  EXPECT_FALSE(TryStrToFloat("51,1235").has_value());
  EXPECT_EQ(FloatToNumText(-0.125), "-.125");
  EXPECT_EQ(FloatToNumText(51.123456789), "51.1235");
  EXPECT_TRUE(IsNumericText("3.5"));
  EXPECT_FALSE(IsNumericText("3,5"));
}

// Rounding to the fixed decimals happens before grouping, so 999.9996 becomes 1,000.000 and
// -0.0004 loses its sign as 0.000; with zero decimals no point is written.
TEST(FormatFloatN, GroupsThousandsWithTheLocalesSeparator)
{
  // The test environment's locale has no separator of its own, or ",": either way ",".
  ASSERT_EQ(LocaleThousandSeparator(), ',');
  const struct
  {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.4, 3, "0.400"},
      {0, 3, "0.000"},
      {-0.0004, 3, "0.000"},
      {999.9996, 3, "1,000.000"},
      {8000, 3, "8,000.000"},
      {17582.4, 3, "17,582.400"},
      {-1234567.891, 3, "-1,234,567.891"},
      {12.345, 0, "12"},
      {10, 3, "10.000"},
      {359.99999, 3, "360.000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloatN(c.value, c.decimals), c.text) << c.value;
}

// FloatToStrGeneral keeps the leading zero, uses exponent form from 1E15 up and at 1E-7 while
// 0.00001 stays positional, and its fifteen digits absorb binary error, so 0.1 + 0.2 writes 0.3.
TEST(FloatToStrGeneral, FifteenSignificantDigits)
{
  const struct
  {
    double value;
    const char* text;
  } cases[] = {
      {23.5, "23.5"},
      {-0.125, "-0.125"},
      {0, "0"},
      {1e-7, "1E-7"},
      {0.00001, "0.00001"},
      {1.5e20, "1.5E20"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {51.49999999999999, "51.5"},
      {0.1 + 0.2, "0.3"},
      {-179.99999999999997, "-180"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrGeneral(c.value), c.text) << c.value;
}
