// F2000 field conversions in both directions, checked against tables of
// cases and against the C conversions they must agree with.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "f2000/fields_internal.h"
#include "vexo/f2000_fields.h"

namespace {

// The field def is what the caller wants for an unknown value; want is the expected result.
struct IntCase {
  const char *text;
  int def;
  int want;
};

TEST(F2kFields, StrtoiMarkersAndNumbers) {
  // Markers are found inside the text, not only as the whole of it: "12?" gives the default 5. The
  // star is tested before inf, so "*inf" is -2. Text with neither marker nor digits gives 0, not
  // the default, and "-inf" is -2147483647, one above INT_MIN.
  const IntCase cases[] = {
      {"?", -1, -1},          {"na", 7, 7},
      {"nan", 7, 7},          {"NaN", 7, -2},  // "N" wins, no "na" in it
      {"*", -1, -2},          {"-inf", 0, -2147483647},
      {"inf", 0, 2147483647}, {"N", 0, -2},
      {"A", 0, -3},           {"12?", 5, 5},
      {"*inf", 0, -2},        {"42", 0, 42},
      {"  -17xyz", 0, -17},   {"+8", 0, 8},
      {"abc", 9, 0},          {"", 9, 0},
      {"99999999999", 0, INT_MAX},  // clamped as by a 32-bit strtol
      {"-99999999999", 0, INT_MIN},
      {"2147483648", 0, INT_MAX},
      {"-2147483649", 0, INT_MIN},
      {"-2147483648", 0, INT_MIN},
      {"0000000000012", 0, 12},
      {"-", 4, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(vexo_ovanta_strtoi(c.text, c.def), c.want) << "text \"" << c.text << "\"";
  }
  // A null text counts as unknown and gives the default.
  EXPECT_EQ(vexo_ovanta_strtoi(nullptr, 3), 3);
}

struct RealCase {
  const char *text;
  double def;
  double want;
};

TEST(F2kFields, StrtofMarkersAndNumbers) {
  // The infinity markers become the largest finite float, while an overflowing number such as
  // "1e400" becomes a real infinity. An unfinished exponent is dropped, so "1e" is 1, and "abc"
  // gives 0 even though the default is 3.
  const RealCase cases[] = {
      {"?", -1.0, -1.0},
      {"na", 5.0, 5.0},
      {"nan", 5.0, 5.0},
      {"NaN", 5.0, 5.0},  // strtod reads NaN, which is the default
      {"NAN", 5.0, 5.0},
      {"*", 0.0, -2.0},
      {"-inf", 0.0, -3.4028234663852886e38},
      {"inf", 0.0, 3.4028234663852886e38},
      {"1.5", 0.0, 1.5},
      {"-2.5e3", 0.0, -2500.0},
      {"  7.25", 0.0, 7.25},
      {"+3", 0.0, 3.0},
      {"0x10", 0.0, 16.0},
      {"1e", 0.0, 1.0},
      {"12abc", 0.0, 12.0},
      {"abc", 3.0, 0.0},
      {"1e400", 0.0, HUGE_VAL},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(vexo_ovanta_strtof(c.text, c.def), c.want) << "text \"" << c.text << "\"";
  }
}

// The quick number path must give strtod's result bit for bit.
TEST(F2kFields, StrtofAgreesWithStrtod) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> expo(-40, 40);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  // The longest text comes from "%f" near -1e41: sign, 41 digits, point and six decimals make
  // about 49 characters.
  char buf[64];
  const char *forms[] = {"%g", "%.9g", "%.17g", "%f", "%e"};
  for (int i = 0; i < 20000; ++i) {
    double v = mant(rng) * std::pow(10.0, expo(rng));
    // The five formats take turns, giving short, exact, fixed and exponent spellings of values
    // from tiny to huge.
    std::snprintf(buf, sizeof buf, forms[i % 5], v);
    ASSERT_EQ(vexo_ovanta_strtof(buf, -1.0), std::strtod(buf, nullptr)) << buf;
  }
  // Inputs at which a shortcut is likely to go wrong: 9007199254740993 is 2^53 + 1 and has no
  // exact double, 4.94e-324 is the smallest positive double, and others overflow, underflow or end
  // in an incomplete exponent.
  const char *odd[] = {"-0",     "+3.5",  "1e+06",  "1.5E-3", ".5",     "5.",  "1e+",
                       "1e-400", "1e400", "1.e5",   "-.5e-2", "00012",  "9007199254740993",
                       "123456789012345678901234", "4.9406564584124654e-324", "1e00005"};
  for (const char *t : odd) {
    double want = std::strtod(t, nullptr);
    double got = vexo_ovanta_strtof(t, -1.0);
    // Minus zero equals zero in a comparison, so the sign bit is checked separately.
    EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << t << " " << got;
  }
}

TEST(F2kFields, ItostrAndFtostr) {
  // The default is written as "?". Both INT_MIN and -2147483647 become "-inf", but -2 is written
  // as a plain number although the reader also produces it from "*".
  EXPECT_STREQ(vexo_ovanta_itostr(-1, -1), "?");
  EXPECT_STREQ(vexo_ovanta_itostr(2147483647, -1), "inf");
  EXPECT_STREQ(vexo_ovanta_itostr(-2147483647, -1), "-inf");
  EXPECT_STREQ(vexo_ovanta_itostr(INT_MIN, -1), "-inf");
  EXPECT_STREQ(vexo_ovanta_itostr(-2, -1), "-2");
  EXPECT_STREQ(vexo_ovanta_itostr(123, 0), "123");

  // The default is matched with a small tolerance: -1.000001 becomes "?" while -1.0001 is written
  // out. Values from half the largest float upwards are written as "inf", so 1.7e38 is still a
  // number and 1.7014117331926443e38 is not.
  struct {
    double f, def;
    const char *want;
  } cases[] = {
      {NAN, 0.0, "NaN"},          {-1.0, -1.0, "?"},
      {-1.000001, -1.0, "?"},     {-1.0001, -1.0, "-1.0001"},
      {3.4e38, 0.0, "inf"},       {-3.4e38, 0.0, "-inf"},
      {1.7014117331926443e38, 0.0, "inf"},
      {1.7e38, 0.0, "1.7e+38"},   {1000000.0, 0.0, "1e+06"},
      {123456.7, 0.0, "123457"},  {0.0001, 0.0, "0.0001"},
      {-0.0, 1.0, "-0"},          {12.5, 0.0, "12.5"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(vexo_ovanta_ftostr(c.f, c.def), c.want) << c.f;
  }
}

// The writer's %g and %09i must be printf's, spellings of inf, nan and -0
// included.
TEST(F2kFields, FormattingAgreesWithPrintf) {
  std::mt19937_64 rng(11);
  char a[64], b[64];
  std::vector<double> values = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 1e-320, 999999.5,
                                0.00001, 123456.5, FLT_MAX, DBL_MAX};
  for (int i = 0; i < 30000; ++i) {
    std::uint64_t u = rng();
    float f;
    std::uint32_t w = static_cast<std::uint32_t>(u);
    // Copying the bytes turns any 32-bit pattern into a float, so denormals, infinities and NaNs
    // turn up among the values as well.
    std::memcpy(&f, &w, 4);
    values.push_back(f);
    // Values of the ranges the format is full of, in float and double.
    double m = static_cast<double>(u >> 11) / 9007199254740992.0;  // [0, 1)
    // The exponent runs from -6 to 10, and m - 0.5 gives both signs.
    double scaled = (m - 0.5) * std::pow(10.0, static_cast<int>(u % 17) - 6);
    values.push_back(scaled);
    values.push_back(static_cast<float>(scaled));
    // Tenths from -100000.0 to 100000.0, the one-decimal numbers typical of times.
    values.push_back(static_cast<double>(static_cast<int>(u % 2000001) - 1000000) / 10.0);
  }
  // Near powers of ten, and six-digit rounding ties.
  for (int e = -36; e <= 36; ++e) {
    // Around a power of ten, rounding to six digits can add a digit and change the exponent, so
    // the nearest doubles on both sides are included.
    double t = std::pow(10.0, e);
    values.push_back(t);
    values.push_back(std::nextafter(t, 0.0));
    values.push_back(std::nextafter(t, 1e300));
    values.push_back(static_cast<float>(t));
    values.push_back(9.999995 * t);
    values.push_back(1.000005 * t);
    values.push_back(1.234565 * t);
  }
  // Seven digits ending in 5 lie exactly between two six-digit results. In the default rounding
  // mode 1234565 goes to 1.23456e+06 and 1234575 to 1.23458e+06, because ties go to the even
  // digit; 999999.5 carries over to 1e+06.
  for (double t : {0.5, 1.5, 2.5, 1234565.0, 1234575.0, 0.1234565, 999999.5, 999998.5, 9999995.0})
    values.push_back(t);
  for (double v : values) {
    std::snprintf(a, sizeof a, "%g", v);
    *vexo::detail::put_g(b, v) = '\0';
    ASSERT_STREQ(a, b);
    // The remainder keeps the magnitude below about a million, and the cast to float gives printf
    // the same value that put_f42 receives.
    std::snprintf(a, sizeof a, "%4.2f", static_cast<double>(static_cast<float>(std::fmod(v, 1e6))));
    *vexo::detail::put_f42(b, static_cast<float>(std::fmod(v, 1e6))) = '\0';
    ASSERT_STREQ(a, b);
  }
  for (int v : {0, 5, 999999999, 1000000000, -5, INT_MIN, INT_MAX, 12345}) {
    // The width of nine includes the sign, so -5 is "-00000005", and a ten-digit number is written
    // in full.
    std::snprintf(a, sizeof a, "%09i", v);
    *vexo::detail::put_int09(b, v) = '\0';
    EXPECT_STREQ(a, b);
  }
}

// The writer's %i, over every digit count and both signs: each length is
// written as one whole word and cut, so a wrong cut shows at the borders.
TEST(F2kFields, IntegersAgreeWithPrintf) {
  std::mt19937_64 rng(5);
  std::vector<int> values = {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, INT_MIN + 1, -INT_MAX};
  // Each power of ten is taken with its neighbours, for example 99, 100 and 101, where the digit
  // count changes.
  for (int p = 1; p <= 1000000000; p *= 10) {
    for (int d : {-1, 0, 1}) {
      values.push_back(p + d);
      values.push_back(-(p + d));
    }
    // Leaves before the loop multiplies once more, since 10000000000 doesn't fit an int and signed
    // overflow is undefined.
    if (p == 1000000000) break;
  }
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t u = rng();
    // Magnitudes spread over the digit counts, not bunched at ten digits.
    int digits = static_cast<int>(u % 10) + 1;
    // With digits = 3 the modulus is 1000, so v lies between 0 and 999. Ten digits can exceed an
    // int and are clamped below.
    long long mod = 1;
    for (int k = 0; k < digits; ++k) mod *= 10;
    long long v = static_cast<long long>((u >> 8) % static_cast<std::uint64_t>(mod));
    if (v > INT_MAX) v = INT_MAX;
    // The top bit chooses the sign. The negation happens in 64 bits, and v is at most INT_MAX, so
    // the result fits an int.
    values.push_back(static_cast<int>((u >> 63) != 0 ? -v : v));
  }
  char a[64], b[64];
  for (int v : values) {
    std::snprintf(a, sizeof a, "%i", v);
    // Bytes past the number are the writer's scratch; only the number counts.
    std::memset(b, 'x', sizeof b);
    char *end = vexo::detail::put_int(b, v);
    // The length is checked before the terminator is stored, so a number that is too long is
    // reported first.
    ASSERT_LE(end - b, static_cast<std::ptrdiff_t>(vexo::detail::kMaxField));
    *end = '\0';
    ASSERT_STREQ(a, b) << v;
  }
}

// Values with the digits a detector writes (times to 0.1 ns, amplitudes and
// positions to two decimals), stored as floats and widened, as the writer
// gets them: every six-digit %g must be printf's, the last digits included.
TEST(F2kFields, DetectorValuesAgreeWithPrintf) {
  std::mt19937_64 rng(23);
  char a[64], b[64];
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t u = rng();
    // k runs from -100000000 to 100000000. Divided by 10 or 100 it becomes a value with one or two
    // decimals; 12345 with scale 100 is 123.45.
    long long k = static_cast<long long>(u >> 20) % 200000001LL - 100000000LL;
    double scale = (u & 1) != 0 ? 10.0 : 100.0;
    // The first value passes through a float and carries its rounding error when widened; the
    // second is a plain double of at most five digits.
    for (double v : {static_cast<double>(static_cast<float>(static_cast<double>(k) / scale)),
                     static_cast<double>(k % 100000) / scale}) {
      std::snprintf(a, sizeof a, "%g", v);
      *vexo::detail::put_g(b, v) = '\0';
      ASSERT_STREQ(a, b) << k << " / " << scale;
    }
  }
}

TEST(F2kFields, Times) {
  // Whole seconds without a fraction are reduced to one day, so 86461 gives 86461 - 86400 = 61 and
  // the sign is kept for -90000. With a fraction the seconds stay as written. Fraction digits are
  // scaled to nanoseconds, so ".5" is 500000000.
  struct {
    const char *text;
    int sec, nsec;
  } cases[] = {
      {"86461", 61, 0},
      {"86461.25", 86461, 250000000},
      {"12.5", 12, 500000000},
      {"45296.000000001", 45296, 1},
      {"90000", 3600, 0},
      {"-90000", -3600, 0},
      {"1.1234567891", 1, 1234567891},  // ten digits stay unscaled
      {"?", 0, 0},
      {"7.?", 0, 0},  // the "?" marks the whole text
      {"7.-5", 7, -5},
  };
  for (const auto &c : cases) {
    // Start values that no case expects show that both results are written, also when they are 0.
    int s = -9, ns = -9;
    EXPECT_EQ(vexo_ovanta_strtimetoi(c.text, &s, &ns), 0);
    EXPECT_EQ(s, c.sec) << c.text;
    EXPECT_EQ(ns, c.nsec) << c.text;
  }
  EXPECT_STREQ(vexo_ovanta_itimetostr(45296, 1), "45296.000000001");
  // Each part is checked by itself: a second of -1 or a nanosecond count outside 0 to 999999999 is
  // written as "?", and the other part still appears.
  EXPECT_STREQ(vexo_ovanta_itimetostr(-1, 5), "?.000000005");
  EXPECT_STREQ(vexo_ovanta_itimetostr(3, -1), "3.?");
  EXPECT_STREQ(vexo_ovanta_itimetostr(3, 1000000000), "3.?");
}

TEST(F2kFields, Years) {
  // Years 1 to 69 belong to 2000 and 70 to 99 to 1900. Zero and negative input gives 1970, and
  // from 100 on the year is taken as written.
  struct {
    int in, out;
  } cases[] = {{-5, 1970}, {0, 1970}, {1, 2001}, {4, 2004}, {69, 2069},
               {70, 1970}, {99, 1999}, {100, 100}, {2004, 2004}};
  for (const auto &c : cases) EXPECT_EQ(vexo_f2k_y2k(c.in), c.out) << c.in;
}

TEST(F2kFields, HitStatus) {
  mhit_stat_t h{7, 0};
  EXPECT_EQ(vexo_ovanta_mhit_stat(&h, ""), 0);
  EXPECT_EQ(h.n_tdc_edges, 7);
  EXPECT_EQ(h.tdc_flag, 0);
  // A leading ">" sets the flag, and the number behind it is the edge count.
  EXPECT_EQ(vexo_ovanta_mhit_stat(&h, ">3"), 0);
  EXPECT_EQ(h.n_tdc_edges, 3);
  EXPECT_EQ(h.tdc_flag, 1);
  mhit_stat_t g{0, 0};
  EXPECT_EQ(vexo_ovanta_mhit_stat(&g, "12"), 0);
  EXPECT_EQ(g.n_tdc_edges, 12);
  EXPECT_EQ(g.tdc_flag, 0);
  EXPECT_EQ(vexo_ovanta_mhit_stat(&g, "99999999999"), VEXO_ILF);
  EXPECT_EQ(vexo_ovanta_mhit_stat(&g, "-99999999999"), VEXO_ILF);
  // A number that overflows is refused with an error code and the earlier count of 12 survives.
  EXPECT_EQ(g.n_tdc_edges, 12);
}

TEST(F2kFields, ModuleTypes) {
  // The words are tube, sphere and transmission, and the code is sphere * 10000 + trans * 100 +
  // pmt. Thus "r2018-bent-dig" is 2 * 10000 + 10 * 100 + 20 = 21020. Case is ignored and unknown
  // words add 0.
  struct {
    const char *text;
    int want;
  } reads[] = {
      {"R2018-BENT", 20020}, {"r2018-bent-dig", 21020}, {"emi", 30},
      {"foo-bar-baz", 0},    {"", 0},                   {"unknown", 0},
      {"xp2600--naut", 10010},  // empty words are skipped
      {"std-std-std", 300},
  };
  for (const auto &c : reads) EXPECT_EQ(vexo_ovanta_ipmtid(c.text), c.want) << c.text;
  // The detector number 2007 contributes 2000000 in front of the module code 21020; somid below
  // drops it again.
  EXPECT_EQ(vexo_ovanta_iomid("r2018-bent-dig", 2007), 2021020);
  EXPECT_STREQ(vexo_ovanta_spmtid(21020), "r2018-bent-dig");
  EXPECT_STREQ(vexo_ovanta_spmtid(0), "q370-russ-coax");
  // No tube has the code 99, so its word falls back to "std" while the other two words keep their
  // meaning.
  EXPECT_STREQ(vexo_ovanta_spmtid(99), "std-russ-coax");
  EXPECT_STREQ(vexo_ovanta_somid(2021020), "r2018-bent-dig");
  // Every named combination reads back as the code it was written from.
  for (int sphere = 0; sphere <= 3; ++sphere)
    for (int trans : {0, 1, 2, 3, 4, 10})
      for (int pmt : {0, 10, 20, 21, 30}) {
        int code = sphere * 10000 + trans * 100 + pmt;
        EXPECT_EQ(vexo_ovanta_ipmtid(vexo_ovanta_spmtid(code)), code) << code;
      }
}

TEST(F2kFields, Detectors) {
  EXPECT_EQ(vexo_ovanta_idet("ovanta-b"), 2006);
  // Several spellings may share an id: this one reads as 1004, which is written back as
  // "morvel-stg36b". Reading ignores case, and an unknown name gives 0.
  EXPECT_EQ(vexo_ovanta_idet("morvel-stg36'"), 1004);
  EXPECT_EQ(vexo_ovanta_idet("OVANTA-B-10"), 2007);
  EXPECT_EQ(vexo_ovanta_idet("nothing-like-it"), 0);
  EXPECT_EQ(vexo_ovanta_idet("neutrino_telescope"), 2000);
  EXPECT_STREQ(vexo_ovanta_sdet(1004), "morvel-stg36b");
  EXPECT_STREQ(vexo_ovanta_sdet(OVANTA_KM3), "kalvost");
  EXPECT_STREQ(vexo_ovanta_sdet(12345), "unknown");
  EXPECT_EQ(vexo_ovanta_idet(vexo_ovanta_sdet(OVANTA_II)), OVANTA_II);
}

TEST(F2kFields, Particles) {
  // Nuclei are coded by number: Z counts up from 3000 and A from 3500, so "Z26" is 3026 and "A12"
  // is 3512. The last one written is 3999 as "A499"; an id without a name becomes "?".
  EXPECT_STREQ(vexo_ovanta_spartid(3026), "Z26");
  EXPECT_EQ(vexo_ovanta_ipartid("Z26"), 3026);
  EXPECT_EQ(vexo_ovanta_ipartid("A12"), 3512);
  EXPECT_STREQ(vexo_ovanta_spartid(3999), "A499");
  EXPECT_STREQ(vexo_ovanta_spartid(4100), "?");
  EXPECT_STREQ(vexo_ovanta_spartid(-1), "?");
  EXPECT_STREQ(vexo_ovanta_spartid(1004), "munu");
  EXPECT_EQ(vexo_ovanta_ipartid("z500"), 3500);  // any number, also out of range
  EXPECT_EQ(vexo_ovanta_ipartid("MU+"), 5);
  EXPECT_EQ(vexo_ovanta_ipartid("~NU_MU"), 205);
  EXPECT_EQ(vexo_ovanta_ipartid("?"), 0);
  EXPECT_EQ(vexo_ovanta_ipartid("quark"), 0);
  // Every id of the table reads back from its name.
  for (const vexo_idtable_t *r = vexo_particle_idtable; r->name; ++r) {
    int id = r->id;
    if (id < 0) continue;
    EXPECT_EQ(vexo_ovanta_ipartid(vexo_ovanta_spartid(id)), id) << r->name;
  }
}

TEST(F2kFields, Orientation) {
  // Up needs a value above 0.5 and at most 1, down one below -0.5. Exactly 0.5 in either
  // direction, NaN and values such as 1.1 or 2 count as horizontal.
  struct {
    float v;
    const char *want;
  } cases[] = {{0.5f, "hr"}, {-0.5f, "hr"}, {0.51f, "up"}, {1.0f, "up"},  {1.1f, "hr"},
               {-1.0f, "dn"}, {-0.6f, "dn"}, {0.0f, "hr"}, {NAN, "hr"},   {2.0f, "hr"}};
  for (const auto &c : cases) EXPECT_STREQ(vexo_ovanta_sori(c.v), c.want) << c.v;
  EXPECT_EQ(vexo_ovanta_fori("Up"), 1.0f);
  // Case is not ignored altogether: "Up" and "DOWN" are understood, but "uP" falls back to 0.
  EXPECT_EQ(vexo_ovanta_fori("uP"), 0.0f);
  EXPECT_EQ(vexo_ovanta_fori("DOWN"), -1.0f);
  EXPECT_EQ(vexo_ovanta_fori("dn"), -1.0f);
  EXPECT_EQ(vexo_ovanta_fori("hr"), 0.0f);
}

TEST(F2kFields, ParameterValues) {
  // Numbers are tried before words, and trailing letters are ignored, so "3abc" is 3. Yes and no
  // words give 1 and 0, "na" gives -1, and text that is neither gives -1000000.
  struct {
    const char *text;
    double want;
  } cases[] = {
      {"0x1F", 31.0},   {"0xFFFFFFFF", -1.0},  // "%i" into an int
      {"2.5", 2.5},     {"-1e3", -1000.0},     {" 4", 4.0},
      {"+4", 4.0},      {"3abc", 3.0},         {"YES", 1.0},
      {"true", 1.0},    {"No", 0.0},           {"false", 0.0},
      {"na", -1.0},     {"maybe", -1000000.0}, {"", -1000000.0},
      {".", -1000000.0},
  };
  for (const auto &c : cases) EXPECT_EQ(vexo_ovanta_sptof(c.text), c.want) << c.text;
  EXPECT_TRUE(std::isnan(vexo_ovanta_sptof("nan")));  // %lg reads it first
}

std::vector<mevt_uses_t> pairs(std::initializer_list<std::pair<int, int>> l) {
  std::vector<mevt_uses_t> v;
  // The hit comes first and the use second, so {5, 0} means that hit 5 belongs to use 0.
  for (auto [hit, use] : l) v.push_back(mevt_uses_t{hit, use});
  return v;
}

TEST(F2kFields, UsesLines) {
  // Use 0 holds the hits 5, 2, 1 and 3. Sorted, 1 to 3 are consecutive and merge into "1-3", while
  // 5 stands alone.
  auto u = pairs({{5, 0}, {2, 0}, {9, 1}, {1, 0}, {3, 0}, {4, 2}});
  EXPECT_STREQ(vexo_ovanta_uses_to_str(static_cast<int>(u.size()), u.data(), 0),
               "USES 1-3 5\n");
  // The caller's array is sorted in place.
  for (std::size_t i = 1; i < u.size(); ++i) {
    EXPECT_TRUE(u[i - 1].useid < u[i].useid ||
                (u[i - 1].useid == u[i].useid && u[i - 1].hitid <= u[i].hitid));
  }
  EXPECT_STREQ(vexo_ovanta_uses_to_str(static_cast<int>(u.size()), u.data(), 1), "USES 9\n");
  // A use without hits gives an empty text and not a bare "USES" line.
  EXPECT_STREQ(vexo_ovanta_uses_to_str(static_cast<int>(u.size()), u.data(), 3), "");
  EXPECT_STREQ(vexo_ovanta_uses_to_str(0, nullptr, 0), "");

  // Repeated hits are written once: 5 5 7 7 8 becomes "5 7-8". Two consecutive numbers already
  // form a range.
  auto d = pairs({{5, 0}, {5, 0}, {7, 0}, {7, 0}, {8, 0}});
  EXPECT_STREQ(vexo_ovanta_uses_to_str(5, d.data(), 0), "USES 5 7-8\n");
  auto neg = pairs({{-1, 0}, {4, 0}});
  EXPECT_STREQ(vexo_ovanta_uses_to_str(2, neg.data(), 0), "USES -1 4\n");
}

TEST(F2kFields, UsesLinesWrap) {
  // 1001 separate numbers: 1000 on the first line, the 1001st starts the next.
  std::vector<mevt_uses_t> u;
  // Even numbers only, from 0 to 2000, so no two are consecutive and nothing merges into a range.
  for (int i = 0; i < 1001; ++i) u.push_back(mevt_uses_t{2 * i, 0});
  std::string s = vexo_ovanta_uses_to_str(1001, u.data(), 0);
  std::size_t nl = s.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(s.substr(nl + 1), "USES 2000\n");
  // One space stands before each number, so 1000 spaces mean 1000 numbers on the line.
  EXPECT_EQ(std::count(s.begin(), s.begin() + static_cast<long>(nl), ' '), 1000);

  // A range open at the wrap is closed on its own line.
  u.clear();
  // These 999 numbers and 1999 fill the first line. The hit 2000 only extends the last entry to a
  // range, so it must not move to the next line; 5000 does.
  for (int i = 0; i < 999; ++i) u.push_back(mevt_uses_t{2 * i, 0});
  u.push_back(mevt_uses_t{1999, 0});
  u.push_back(mevt_uses_t{2000, 0});
  u.push_back(mevt_uses_t{5000, 0});
  s = vexo_ovanta_uses_to_str(static_cast<int>(u.size()), u.data(), 0);
  EXPECT_NE(s.find(" 1999-2000\nUSES 5000\n"), std::string::npos);

  // Long numbers: lines stay below the reader's 9998 characters.
  u.clear();
  // Ten digits and a space take 11 characters, so 1000 numbers would need more than 11000 and the
  // length limit has to break the line earlier than the count does.
  for (int i = 0; i < 3000; ++i) u.push_back(mevt_uses_t{1000000000 + 2 * i, 3});
  s = vexo_ovanta_uses_to_str(static_cast<int>(u.size()), u.data(), 3);
  std::size_t start = 0;
  int lines = 0;
  while (start < s.size()) {
    std::size_t e = s.find('\n', start);
    ASSERT_NE(e, std::string::npos);
    EXPECT_LE(e - start, 9998u);
    EXPECT_EQ(s.compare(start, 5, "USES "), 0);
    // Continues behind the line break, and the loop ends once the text is used up, so each line is
    // measured.
    start = e + 1;
    ++lines;
  }
  // 3000 numbers of 11 characters make 33000, more than three lines of 9998 can hold.
  EXPECT_GE(lines, 4);
}

}  // namespace
