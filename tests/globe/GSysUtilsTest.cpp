// Globe units: wrapping at +-0, +-180 and the 32-bit limits, conversions and rounding, the
// unit table, angle and point text forms, and the MER algebra across the meridian.
#include "globe/GSysUtils.h"

#include "TestSupport.h"
#include "base/Convert.h"
#include "globe/GClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vtr {
namespace {

// kMax and kMin are the 32-bit extremes, used to push LongWrap, LongDiff and the integer
// converters to the edge of overflow.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The cases pin the globe unit scale: 2,000,000,000 less one turn is 56,000,000, so GU_360 is
// 1,944,000,000 and GU_180 is 972,000,000. The kept range is (-180, +180], since -GU_180 maps to
// +GU_180, and even kMax needs a single subtraction.
TEST(Wrapping, LongWrapMakesOneCorrection)
{
  struct Case
  {
    const char* name;
    int32_t in, want;
  };
  const Case cases[] = {
      {"zero", 0, 0},
      {"+180 stays", GU_180, GU_180},
      {"-180 becomes +180", -GU_180, GU_180},
      {"just past +180", GU_180 + 1, -GU_180 + 1},
      {"just past -180", -GU_180 - 1, GU_180 - 1},
      {"just inside -180", -GU_180 + 1, -GU_180 + 1},
      {"one correction only", 2'000'000'000, 56'000'000},
      {"32-bit maximum", kMax, kMax - GU_360},
      {"32-bit minimum", kMin, kMin + GU_360},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LongWrap(c.in), c.want) << c.name;
  // PointLL and PointLLH wrap only the longitude; latitude and height pass through unchanged, and
  // PointLL gives height 0.
  EXPECT_EQ(PointLL(-GU_180, 5), (TGPointLL{GU_180, 5, 0}));
  EXPECT_EQ(PointLLH(GU_180 + 10, -5, 7), (TGPointLL{-GU_180 + 10, -5, 7}));
}

// Unlike LongWrap, LongWrap64 removes as many turns as needed, and even the int64 minimum lands
// inside the range.
TEST(Wrapping, LongWrap64ReducesFully)
{
  EXPECT_EQ(LongWrap64(3LL * GU_360 + 5), 5);
  EXPECT_EQ(LongWrap64(-3LL * GU_360 - GU_180), GU_180);
  EXPECT_EQ(LongWrap64(GU_180), GU_180);
  EXPECT_EQ(LongWrap64(-GU_180), GU_180);
  EXPECT_GT(LongWrap64(std::numeric_limits<int64_t>::min()), -GU_180);

  // Inputs within a turn of the range take a shortcut; at its edges and beyond it the answer
  // is still the full reduction.
  const auto reduced = [](int64_t v) {
    // The reference reduction: C++ % keeps the dividend's sign, so a negative remainder is lifted
    // by one turn before anything past +180 is moved down. For -3 turns - GU_180 the remainder is
    // -GU_180, lifted to +GU_180, which stays.
    int64_t r = v % GU_360;
    if (r < 0) r += GU_360;
    return r > GU_180 ? r - GU_360 : r;
  };
  // Each edge and its neighbours one unit either side cover both sides of the shortcut's
  // boundaries.
  for (const int64_t edge :
       {int64_t{0}, int64_t{GU_180}, -int64_t{GU_180}, int64_t{GU_180} + GU_360,
        -int64_t{GU_180} - GU_360, int64_t{GU_180} + 2 * int64_t{GU_360}})
    for (const int64_t v : {edge - 1, edge, edge + 1})
      EXPECT_EQ(LongWrap64(v), reduced(v)) << v;
}

// LongDiff gives the signed short way from a to b and returns 1 rather than 0 when the points
// coincide. -GU_180 and GU_180 are one meridian, hence 1. For kMin to kMax the raw gap is
// 4,294,967,295; less two turns (3,888,000,000) it is 406,967,295.
TEST(Wrapping, LongDiffTakesTheShortWayAndNeverZero)
{
  struct Case
  {
    const char* name;
    int32_t a, b, want;
  };
  const Case cases[] = {
      {"equal gives 1", 7, 7, 1},
      {"eastwards", 0, 5, 5},
      {"westwards", 5, 0, -5},
      {"east across the meridian", GU_180 - 2'000'000, -GU_180 + 2'000'000, 4'000'000},
      {"west across the meridian", -GU_180 + 2'000'000, GU_180 - 2'000'000, -4'000'000},
      {"half a turn east stays", 0, GU_180, GU_180},
      {"half a turn west stays", 0, -GU_180, -GU_180},
      {"-180 to +180 is one meridian", -GU_180, GU_180, 1},
      {"32-bit extremes", kMin, kMax, 406'967'295},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LongDiff(c.a, c.b), c.want) << c.name;
}

// True only when the two longitudes lie at or beyond GU_90 (486,000,000) on opposite signs. GU_90
// - 1 against -500,000,000 fails by one unit, and two western points never cross.
TEST(Wrapping, CrossesAntimeridianNeedsBothBeyondNinetyDegrees)
{
  struct Case
  {
    int32_t a, b;
    bool want;
  };
  const Case cases[] = {
      {-500'000'000, 500'000'000, true},
      {500'000'000, -486'000'000, true},
      {-GU_90, GU_90, true},
      {-400'000'000, 500'000'000, false},
      {GU_90 - 1, -500'000'000, false},
      {0, 0, false},
      {-GU_180, -GU_90, false},
      {kMin, kMax, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CrossesAntimeridian(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(Wrapping, DegreesAndRadians)
{
  // WrapDegrees keeps [-180, 180), the opposite end from LongWrap, so +180 becomes -180.
  EXPECT_EQ(WrapDegrees(180), -180);
  EXPECT_EQ(WrapDegrees(-180), -180);
  EXPECT_EQ(WrapDegrees(179.5), 179.5);
  EXPECT_DOUBLE_EQ(WrapDegrees(-180.5), 179.5);
  // 540 minus one 360 is 180, which is left outside the range.
  EXPECT_EQ(WrapDegrees(540), 180); // one correction only
  // -0.0 keeps its sign bit through the wrap.
  EXPECT_TRUE(std::signbit(WrapDegrees(-0.0)));
  // WrapRadians leaves both -pi and +pi as they are.
  EXPECT_EQ(WrapRadians(-GU_PI), -GU_PI);
  EXPECT_EQ(WrapRadians(GU_PI), GU_PI);
  EXPECT_NEAR(static_cast<double>(WrapRadians(GU_PI + 0.25L)), -GU_PI + 0.25, 1e-15);
  EXPECT_NEAR(static_cast<double>(WrapRadians(-GU_PI - 0.25L)), GU_PI - 0.25, 1e-15);
}

TEST(Conversion, DegreesToGlobeUnitsRoundAndClamp)
{
  // Degrees scale by GU_DEGREE (23.5 gives 126,900,000, so 5,400,000 per degree) and clamp one
  // unit inside ±180 and ±90. NaN gives 0, whereas DDToGU saturates at kMax.
  EXPECT_EQ(DDToPointLL(180, 90), (TGPointLL{971'999'999, 485'999'999, 0}));
  EXPECT_EQ(DDToPointLL(-180, -90), (TGPointLL{-971'999'999, -485'999'999, 0}));
  EXPECT_EQ(DDToPointLL(1e30L, -1e30L), (TGPointLL{971'999'999, -485'999'999, 0}));
  EXPECT_EQ(DDToPointLL(std::nanl(""), 0), (TGPointLL{0, 0, 0}));
  EXPECT_EQ(DDToGU(23.5L), 126'900'000);
  EXPECT_EQ(DDToGU(1e30L), kMax);
  EXPECT_EQ(DDToMER(-1, -2, 3, 4),
            (TGMER{-GU_DEGREE, -2 * GU_DEGREE, 3 * GU_DEGREE, 4 * GU_DEGREE}));
  EXPECT_EQ(GUToDD(GU_DEGREE), 1.0L);
  EXPECT_EQ(GUToDD(-GU_180), -180.0L);
  EXPECT_EQ(WorldMER(), (TGMER{-GU_180, -GU_90, GU_360, GU_180}));
  EXPECT_EQ(MER(1, 2, 3, 4), (TGMER{1, 2, 3, 4}));
}

// UnitsToGU rounds half to even (2.5 gives 2, -1.5 gives -2) and saturates at the 32-bit limits
// for ±3e9.
TEST(Conversion, RoundingIsHalfToEven)
{
  struct Case
  {
    double in;
    int32_t want;
  };
  const Case cases[] = {{0.5, 0},   {1.5, 2},     {2.5, 2},    {-0.5, 0},   {-1.5, -2},
                        {-2.5, -2}, {0.49999, 0}, {3e9, kMax}, {-3e9, kMin}};
  for (const auto& c : cases)
    EXPECT_EQ(UnitsToGU(guGlobeUnit, c.in), c.want) << c.in;
  // NaN rounds to 0, truncation goes toward zero, and ClampToInt32 saturates a 64-bit value.
  EXPECT_EQ(RoundToInt32(std::nanl("")), 0);
  EXPECT_EQ(TruncToInt32(-2.9L), -2);
  EXPECT_EQ(ClampToInt32(int64_t{1} << 40), kMax);
}

TEST(Units, TableConversionsAndAbbreviations)
{
  // A nautical mile is 90,000 GU, so 1.5 miles gives 135,000.
  EXPECT_EQ(UnitsToGU(guNauticalMile, 1.5), 135'000);
  EXPECT_EQ(GUToUnits(guNauticalMile, 90'000), 1.0);
  EXPECT_EQ(GUToUnits(guPixel, 7), 7.0);
  EXPECT_EQ(UnitsToDD(guMinute, 60), 1.0L);
  // Abbreviations are case sensitive: "t" is guThird while "T" is guThousanth.
  EXPECT_EQ(StrToUnits("t"), guThird);
  EXPECT_EQ(StrToUnits("km"), guKilometer);
  EXPECT_EQ(UnitsToStr(guThousanth), "T");
  try {
    StrToUnits("XX");
    ADD_FAILURE() << "no exception";
  } catch (const EGException& e) {
    EXPECT_STREQ(e.what(), "StrToUnits: Unknown Unit XX");
  }
  // Every unit except guThousanth must read back from its own abbreviation.
  for (int u = 0; u < kUnitTypeCount; ++u) {
    const auto unit = static_cast<TGUnitTypes>(u);
    if (unit != guThousanth) {
      EXPECT_EQ(StrToUnits(UnitsToStr(unit)), unit) << u;
    }
  }
}

// The length units are the metre's factor times their size in metres (international yard and
// mile, fathom of 6 feet); the imperial factors of the table were derived from a metre factor
// 1.3e-9 larger, hence the tolerance.
TEST(Units, LengthFactorsAgreeWithTheMetre)
{
  struct Case
  {
    TGUnitTypes unit;
    double metres;
  };
  const Case cases[] = {{guKilometer, 1000}, {guMile, 1609.344}, {guFathom, 1.8288},
                        {guYard, 0.9144},    {guFeet, 0.3048},   {guInch, 0.0254},
                        {guCentimeter, 0.01}};
  // Each ratio must be within 2e-9 of 1, which allows for the offset described above.
  for (const auto& c : cases)
    EXPECT_NEAR(UnitFactor(c.unit) / (UnitFactor(guMeter) * c.metres), 1.0, 2e-9) << c.unit;
  // 90,000 GU per Admiralty nautical mile of 1,853.184 m (6,080 feet); the engine's sphere has
  // a radius of 6,378,136 m.
  EXPECT_NEAR(UnitFactor(guMeter), 90'000 / 1853.184, 1e-12);
  // EarthRadiusGU is the sphere's radius in metres times the metre factor.
  EXPECT_NEAR(static_cast<double>(EarthRadiusGU), 6'378'136.0 * 90'000 / 1853.184, 1e-6);
}

TEST(AngleText, LLToStrFormats)
{
  struct Case
  {
    int32_t value;
    const char* format;
    const char* want;
  };
  // The hemisphere letter replaces the sign, and without a letter the sign is written. -67,522,500
  // is 12 degrees (64,800,000) plus 30 minutes (2,700,000) plus 15 seconds (22,500).
  const Case cases[] = {
      {126'900'000, "%D.%M.%S%N", "23.30.00N"},
      {-67'522'500, "%D.%M.%S%N", "12.30.15S"},
      {-67'522'500, "%D:%M:%S", "-12:30:15"},
      {0, "%D.%M.%S%E", "0.00.00E"},
      {-GU_180, "%D.%M.%S%E", "180.00.00W"},
      {1'749, "%d.%m.%s.%t%N", "0.00.01.00N"},
      {1'749, "%I %U", "019 249"},
      {GU_90 + 249, "%D %U", "90 249"},
      {7, "%U", "07"},
      {5, "x%Xy%%", "xXy%"},
      {-5, "no letters", "no letters"},
      {-5, "%U%", "-05"},
      {kMin, "%D.%M.%S%N", "397.40.55S"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LLToStr(c.value, c.format), c.want) << c.format;
}

TEST(AngleText, StrToLLParses)
{
  struct Case
  {
    const char* text;
    const char* format;
    int32_t want;
  };
  // Hemisphere letters are read without regard to case, and a south or west letter negates the
  // value.
  const Case cases[] = {
      {"12.30.15N", "%D.%M.%S%N", 67'522'500},
      {"12.30.15n", "%D.%M.%S%N", 67'522'500},
      {"12.30.15S", "%D.%M.%S%N", -67'522'500},
      {"12.30.15", "%D.%M.%S%N", -67'522'500}, // the letter test sees the "1"
      {"12.30.15E", "%D.%M.%S%E", 67'522'500},
      {"12.30.15W", "%D.%M.%S%E", -67'522'500},
      {"12-30-15N", "%D.%M.%S%N", 12 * GU_DEGREE}, // mismatching separator stops
      {"0.00.01.00N", "%d.%m.%s.%t%N", 1'500},
      {"1.2.3.4.5E", "%D.%M.%S.%H.%U%E", GU_DEGREE + 2 * GU_MINUTE + 3 * GU_SECOND + 60 + 5},
      {"", "%D%N", 0},
      {"999999999999999", "%D", kMax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToLL(c.text, c.format), c.want) << c.text << " " << c.format;
  // An unknown format letter throws EConvertError rather than being copied.
  try {
    StrToLL("12", "%X");
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "StrToLL: format error");
  }
}

// The text is read whole up to the first item; from then on the rest is cut to 255 characters
// each time used characters are dropped.
TEST(AngleText, StrToLLReadsLongTextWholeUntilItsFirstDrop)
{
  // Beyond the existing note: in the third case the degree is read first, the remainder is cut to
  // 255 characters, and "5N" is lost. With no N the value is negative, so the result is
  // -GU_DEGREE.
  const std::string blanks250(250, ' ');
  struct Case
  {
    const char* name;
    std::string text;
    const char* format;
    int32_t want;
  };
  const Case cases[] = {
      {"number after 300 blanks", std::string(300, ' ') + "7", "%D", 7 * GU_DEGREE},
      {"letter past character 255", blanks250 + "12.30N", "%D.%M%N",
       12 * GU_DEGREE + 30 * GU_MINUTE},
      {"minutes beyond the 255 kept after a drop", "1." + std::string(260, ' ') + "5N", "%D.%M%N",
       -GU_DEGREE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrToLL(c.text, c.format), c.want) << c.name;
}

TEST(AngleText, DegreesMinutesSecondsSixthsAndUnitsRoundTrip)
{
  // The fixed seed makes the 2,000 draws repeatable.
  std::mt19937_64 rng(31);
  for (int i = 0; i < 2000; ++i) {
    // The offset of -GU_180 + 1 keeps every draw in (-180, +180], the range LongWrap produces.
    const auto v = static_cast<int32_t>(static_cast<int64_t>(rng() % GU_360) - GU_180 + 1);
    const char* f = "%D.%M.%S.%T.%U%E";
    ASSERT_EQ(StrToLL(LLToStr(v, f), f), v) << LLToStr(v, f);
  }
}

TEST(PointText, PointsRectanglesAndCommaLists)
{
  // The height is written only when it is not 0.
  EXPECT_EQ(PointLLToStr({1, -2, 0}), "1,-2");
  EXPECT_EQ(PointLLToStr({1, -2, 3}), "1,-2,3");
  EXPECT_EQ(StrToPointLL("1,-2,3"), (TGPointLL{1, -2, 3}));
  // Parts that do not read as numbers become 0, and an empty text gives a default point.
  EXPECT_EQ(StrToPointLL("x,5,"), (TGPointLL{0, 5, 0}));
  EXPECT_EQ(StrToPointLL(""), (TGPointLL{}));
  EXPECT_EQ(StrToPointLL(PointLLToStr({kMin, kMax, 0})), (TGPointLL{kMin, kMax, 0}));
  EXPECT_EQ(MERToStr({1, 2, 3, -4}), "1,2,3,-4");
  EXPECT_EQ(PointToStr({-7, 8}), "-7,8");
  EXPECT_EQ(StrToPoint("-7,8"), (TGPoint{-7, 8}));
  EXPECT_EQ(StrToPoint("bad"), (TGPoint{}));

  // An index out of range, negative included, gives an empty item. A quoted item keeps its commas.
  EXPECT_EQ(CSLGetItem("a,b,c", 1), "b");
  EXPECT_EQ(CSLGetItem("a,b,c", 3), "");
  EXPECT_EQ(CSLGetItem("a,b,c", -1), "");
  EXPECT_EQ(CSLGetItem("\"x,y\",z", 0), "x,y");
  // Setting past the end pads with empty items, a value with a blank is quoted, and a negative
  // index leaves the list unchanged.
  EXPECT_EQ(CSLSetItem("a", "b", 2), "a,,b");
  EXPECT_EQ(CSLSetItem("a,b", "x y", 0), "\"x y\",b");
  EXPECT_EQ(CSLSetItem("a,b", "c", -1), "a,b");
}

TEST(FloatText, ShortestDotTextWhateverTheLocale)
{
  // Under a decimal-comma locale, any locale-bound formatting would show commas. The assertion
  // stops the test if the locale could not be set.
  vtrtest::CommaDecimalLocale comma;
  ASSERT_TRUE(comma.Active()) << comma.Why();
  struct Case
  {
    double x;
    const char* want;
  };
  // The text is the shortest form that reads back exactly, hence 0.30000000000000004. 1e15 stays
  // plain while 1e20 and 1.5e-6 switch to exponent form.
  const Case cases[] = {{0, "0"},
                        {0.1, "0.1"},
                        {-2.5, "-2.5"},
                        {100, "100"},
                        {123.456, "123.456"},
                        {0.00001, "0.00001"},
                        {1.5e-6, "1.5E-6"},
                        {1e20, "1E20"},
                        {1e15, "1E15"},
                        {123456789012345, "123456789012345"},
                        {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrDot(c.x), c.want) << c.want;
  std::mt19937_64 rng(8);
  for (int i = 0; i < 1000; ++i) {
    // A 53-bit mantissa scaled by 2^-90 to 2^29 spreads the draws over many magnitudes.
    const double x =
        std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 90);
    ASSERT_EQ(StrToFloatDefDot(FloatToStrDot(x), -1), x) << FloatToStrDot(x);
  }
  // "1,5" is not a number in dot form, so the default comes back.
  EXPECT_EQ(StrToFloatDefDot("1,5", 7), 7);
  EXPECT_EQ(StrToFloatDefDot("2.5", 0), 2.5);
  EXPECT_EQ(StrToFloatDefDot("", 3), 3);
}

TEST(MERAlgebra, HitZonesAcrossTheMeridian)
{
  // Starting at 962,000,000 with width 20,000,000, the right edge is 982,000,000. That is
  // 10,000,000 past GU_180, so it wraps to -962,000,000.
  const TGMER across = MER(962'000'000, 0, 20'000'000, 1'000);
  struct Case
  {
    const char* name;
    TGPointLL p;
    TGMERHitZone want;
  };
  // Points on the wrapped side report hzMinus180 and those up to +180 report hzPlus180; all four
  // edges are inclusive.
  const Case cases[] = {
      {"east of the meridian", {-971'000'000, 500, 0}, hzMinus180},
      {"west of the meridian", {965'000'000, 500, 0}, hzPlus180},
      {"far away", {0, 500, 0}, hzNone},
      {"on +180 itself", {GU_180, 500, 0}, hzPlus180},
      {"east edge inclusive", {-962'000'000, 500, 0}, hzMinus180},
      {"past the east edge", {-961'999'999, 500, 0}, hzNone},
      {"west edge inclusive", {962'000'000, 0, 0}, hzPlus180},
      {"top inclusive", {965'000'000, 1'000, 0}, hzPlus180},
      {"above the top", {965'000'000, 1'001, 0}, hzNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MERHitZone(across, c.p), c.want) << c.name;
    EXPECT_EQ(LLInMER(across, c.p), c.want != hzNone) << c.name;
  }
  const TGMER plain = MER(0, 0, 100, 100);
  // A plain MER hits its right and top edges as well.
  EXPECT_EQ(MERHitZone(plain, {100, 100, 0}), hzHit);
  EXPECT_EQ(MERHitZone(plain, {101, 0, 0}), hzNone);
  EXPECT_EQ(MERHitZone(plain, {0, -1, 0}), hzNone);
}

TEST(MERAlgebra, Intersects)
{
  // A width of 10 degrees from 175E reaches 185, which wraps to 175W.
  const TGMER across = MER(175 * GU_DEGREE, 0, 10 * GU_DEGREE, GU_DEGREE); // 175E to 175W
  struct Case
  {
    const char* name;
    TGMER a, b;
    bool want;
  };
  const Case cases[] = {
      {"crossing MER and one at 178W", across, MER(-178 * GU_DEGREE, 0, GU_DEGREE / 2, GU_DEGREE),
       true},
      {"other way round", MER(-178 * GU_DEGREE, 0, GU_DEGREE / 2, GU_DEGREE), across, true},
      {"one at 170W", across, MER(-170 * GU_DEGREE, 0, GU_DEGREE, GU_DEGREE), false},
      {"one at 176E", across, MER(176 * GU_DEGREE, 0, GU_DEGREE, GU_DEGREE), true},
      {"both crossing", across, MER(179 * GU_DEGREE, 0, 2 * GU_DEGREE, GU_DEGREE), true},
      {"latitudes apart", across, MER(176 * GU_DEGREE, 2 * GU_DEGREE, GU_DEGREE, GU_DEGREE), false},
      {"touching edges", MER(0, 0, 10, 10), MER(10, 10, 5, 5), true},
      {"side by side", MER(0, 0, 10, 10), MER(11, 0, 5, 5), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MERIntersects(c.a, c.b), c.want) << c.name;
}

TEST(MERAlgebra, UnionTakesTheNarrowerWayRound)
{
  const TGMER m = MER(5, 6, 7, 8);
  // An all-zero MER acts as the empty operand, so the union returns the other MER.
  EXPECT_EQ(MERUnion(TGMER{}, m), m);
  EXPECT_EQ(MERUnion(m, TGMER{}), m);
  struct Case
  {
    const char* name;
    TGMER a, b, want;
  };
  const int32_t D = GU_DEGREE;
  const Case cases[] = {
      {"same side", MER(10 * D, 0, D, D), MER(20 * D, 2 * D, D, D), MER(10 * D, 0, 11 * D, 3 * D)},
      {"same side, first wider", MER(10 * D, 0, 30 * D, D), MER(20 * D, 0, D, D),
       MER(10 * D, 0, 30 * D, D)},
      {"either side of 180", MER(-179 * D, 0, D, D), MER(178 * D, 0, D, D),
       MER(178 * D, 0, 4 * D, D)},
      {"either side of 180, swapped", MER(178 * D, 0, D, D), MER(-179 * D, 0, D, D),
       MER(178 * D, 0, 4 * D, D)},
      {"either side of 0", MER(-2 * D, 0, D, D), MER(3 * D, 0, D, D), MER(-2 * D, 0, 6 * D, D)},
      {"wide west part forces the direct span", MER(-179 * D, 0, 100 * D, D), MER(178 * D, 0, D, D),
       MER(-179 * D, 0, 358 * D, D)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MERUnion(c.a, c.b), c.want) << c.name;
  // MERRight is not wrapped, so a union across 180 reaches past GU_180.
  EXPECT_GT(MERRight(MERUnion(MER(-179 * D, 0, D, D), MER(178 * D, 0, D, D))), GU_180);
}

TEST(MERAlgebra, ContainsCenterInflateAndRects)
{
  const TGMER outer = MER(0, 0, 100, 100);
  // Containment treats right and top as exclusive, unlike the hit test.
  EXPECT_FALSE(MERContainsMER(outer, outer)); // right and top exclusive
  EXPECT_TRUE(MERContainsMER(outer, MER(0, 0, 99, 99)));
  EXPECT_FALSE(MERContainsMER(outer, MER(-1, 0, 10, 10)));
  // The centre is x + w/2 and y + h/2 with integer division. Across the meridian it is
  // 972,000,000, not wrapped.
  EXPECT_EQ(MERCenter(MER(0, 0, 3, 5)), (TGPointLL{1, 2, 0}));
  EXPECT_EQ(MERCenter(MER(-3, -3, 3, 3)), (TGPointLL{-2, -2, 0}));
  EXPECT_EQ(MERCenter(MER(962'000'000, 0, 20'000'000, 0)).iLongX, 972'000'000);
  // Inflating moves each side out: (10,10,5,5) by 2 and 3 gives (8,7,9,11). At kMin the left edge
  // saturates.
  EXPECT_EQ(MERInflate(MER(10, 10, 5, 5), 2, 3), MER(8, 7, 9, 11));
  EXPECT_EQ(MERInflate(MER(kMin, 0, 0, 0), 5, 0).iLongX, kMin);
  // MERRight works in 64 bits, so kMax + kMax does not overflow.
  EXPECT_EQ(MERRight(MER(kMax, 0, kMax, 0)), 2LL * kMax);
  // Zero width and zero height is empty, but width 1 with height 0 is not.
  EXPECT_TRUE(MERIsEmpty(TGMER{7, 8, 0, 0}));
  EXPECT_FALSE(MERIsEmpty(TGMER{0, 0, 1, 0}));
  TGMER c = MER(1, 2, 3, 4);
  MERClear(c);
  EXPECT_TRUE(MEREqual(c, TGMER{}));
  // NormalizeRect swaps the corners so left and top are the smaller values.
  EXPECT_EQ(NormalizeRect({10, 20, 0, 5}), (TGRect{0, 5, 10, 20}));
}

TEST(Segments, PointOnSegment)
{
  struct Case
  {
    const char* name;
    double px, py, x1, y1, x2, y2, tol;
    bool want;
  };
  // A zero-length segment never hits, even with a tolerance, and the perpendicular foot must fall
  // between the end points. (1,0) is 1/sqrt(2), about 0.7071, from the diagonal, which is inside
  // 0.71.
  const Case cases[] = {
      {"zero length never hits", 0, 0, 0, 0, 0, 0, 10, false},
      {"on the segment", 5, 0, 0, 0, 10, 0, 0, true},
      {"within tolerance", 5, 2, 0, 0, 10, 0, 2, true},
      {"beyond tolerance", 5, 2.1, 0, 0, 10, 0, 2, false},
      {"foot before the start", -1, 0, 0, 0, 10, 0, 5, false},
      {"foot past the end", 11, 0, 0, 0, 10, 0, 5, false},
      {"diagonal", 1, 0, 0, 0, 10, 10, 0.71, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PointOnSegment(c.px, c.py, c.x1, c.y1, c.x2, c.y2, c.tol), c.want) << c.name;
}

TEST(Vectors2D, Operations)
{
  // V2FromLL drops the height, 99 here.
  const TGVec a = V2FromLL({3, 4, 99});
  EXPECT_EQ(a, V2Make(3, 4));
  EXPECT_EQ(V2Length(a), 5);
  EXPECT_EQ(V2Sub(a, V2Make(1, 1)), V2Make(2, 3));
  EXPECT_EQ(V2Add(a, V2Make(1, 1)), V2Make(4, 5));
  EXPECT_EQ(V2Scale(a, 2), V2Make(6, 8));
  EXPECT_EQ(V2Perp(a), V2Make(-4, 3));
  // V2Perp turns (3,4) into (-4,3), a quarter turn, so its dot product with the original is 0.
  EXPECT_EQ(V2Dot(a, V2Perp(a)), 0);
}

TEST(Colours, RedAndBlueSwapIntoPixelOrder)
{
  // Red goes in the low byte and blue in the high one: 0x12, 0x34, 0x56 packs to 0x563412.
  EXPECT_EQ(RGBColor(0x12, 0x34, 0x56), 0x563412);
  EXPECT_EQ(clRed, RGBColor(255, 0, 0));
}

} // namespace
} // namespace vtr
