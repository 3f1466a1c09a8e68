// The one-pass field reader of the line parsers against the tokenizer and
// the token conversions it stands in for: same tokens, same cuts in the
// line, bit for bit the same values.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "f2000/parse_internal.h"
#include "vexo/f2000.h"
#include "vexo/f2000_fields.h"

namespace {

using vexo::detail::F2kFields;

const char *const kTokens[] = {
    "0", "-0", "+0", "1", "-1", "+1", "0.5", "-.5", ".5", "5.", ".", "-", "+", "-+1", "1e5",
    "1E-5", "1e", "1e+", "1e-400", "1e400", "-1e400", "2.5e-3", "1.7976931348623157e308",
    "3.4028234663852886e38", "3.5e38", "1e-45", "123456789012345678", "1234567890123456789",
    "12345678901234567890", "9007199254740993", "9007199254740992", "0.1", "0.3",
    "2816.25", "-1000000", "99999999999", "2147483647", "2147483648", "-2147483648",
    "-2147483649", "4294967296", "0x10", "0X1p3", "?", "na", "nan", "NaN", "*", "inf", "-inf",
    "Inf", "N", "A", "12a", "a12", "1.2.3", "1-2", "--1", "1e5x", "0.000977871", "685936",
    "1e22", "1e23", "123e-22", "123e-23", "0000000000000000000001", "1.0000000000000000000",
    "\v1", "1\v", "\f", "-\v", "4.9406564584124654e-324", "2.2250738585072014e-308",
    "7.0e-10", "0.0000000000000000000000001", "1e-22", "1e-23", "8.5", "-8.5", "1e0005",
    "1e-0005", "00012", "-00012", "1234567890", "12345678901", "-9999999999",
    // Around eight characters, where the conversion reads a whole word.
    "1234567", "12345678", "123456789", "1234567.", ".1234567", "1234.567", "-1234.567",
    "12345.678", "0.8920584", "0.89205839", "0.892058397", "9.9", "99.", "1.5e3", "1.5.",
    "1\xfa", "1.\xfb", "\xff" "1", "12.\x80", "7/", "7:", "-7.5/"};

// Separators between the tokens, and what may follow the last one.
const char *const kSeps[] = {" ", "  ", "\t", " \t ", "\r", "\r\n", "\n"};

// The tokens of a line as the tokenizer cuts them, and the cut line.
std::vector<std::string> tokenize(std::string &line) {
  int n = 0;
  char **tok = vexo_f2k_tokenize(line.data(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(tok[i]);
  return out;
}

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(F2kLineFields, RealsAndIntegersAgreeWithTheTokenConversions) {
  std::mt19937 rng(20261216);
  const std::size_t ntok = sizeof kTokens / sizeof kTokens[0];
  const std::size_t nsep = sizeof kSeps / sizeof kSeps[0];
  for (int round = 0; round < 4000; ++round) {
    std::string line = rng() % 4 == 0 ? "  " : "";
    const int count = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < count; ++i) {
      if (i > 0) line += kSeps[rng() % nsep];
      line += kTokens[rng() % ntok];
    }
    if (rng() % 2 == 0) line += kSeps[rng() % nsep];

    std::string slow = line;
    const std::vector<std::string> want = tokenize(slow);
    // Read the line with a random mix of the three readings, and compare
    // each result with the conversion of the token the tokenizer gives.
    // Lines in the block buffer have sixteen defined bytes after them,
    // which the conversions may read.
    std::string fast = line + std::string(16, '\0');
    F2kFields f(fast.data());
    std::size_t k = 0;
    for (;; ++k) {
      const unsigned kind = rng() % 3;
      if (kind == 0) {
        char *t = f.next();
        if (t == nullptr) break;
        ASSERT_LT(k, want.size()) << line;
        EXPECT_EQ(want[k], t) << line;
      } else if (kind == 1) {
        double v = 0.0;
        if (!f.real(-7.0, &v)) break;
        ASSERT_LT(k, want.size()) << line;
        EXPECT_EQ(bits(vexo_ovanta_strtof(want[k].c_str(), -7.0)), bits(v))
            << "token \"" << want[k] << "\" of \"" << line << "\"";
      } else {
        int v = 0;
        if (!f.integer(-7, &v)) break;
        ASSERT_LT(k, want.size()) << line;
        EXPECT_EQ(vexo_ovanta_strtoi(want[k].c_str(), -7), v)
            << "token \"" << want[k] << "\" of \"" << line << "\"";
      }
    }
    EXPECT_EQ(want.size(), k) << line;
    EXPECT_EQ(0, f.drain());
    // The line is cut exactly as the tokenizer cuts it.
    EXPECT_EQ(0, std::memcmp(slow.data(), fast.data(), line.size())) << line;
  }
}

// The parameter reading without its quick path for plain decimals: a
// whole-token from_chars, else scanf.
double sptof_reference(const char *str) {
  if (str[0] == '0' && str[1] == 'x') {
    int iv = 0;
    if (std::sscanf(str, "%i", &iv) == 1) return iv;
  }
  std::size_t len = std::strlen(str);
  double v = 0.0;
  auto r = std::from_chars(str, str + len, v);
  if (r.ec == std::errc() && r.ptr == str + len) return v;
  if (std::sscanf(str, "%lg", &v) == 1) return v;
  return vexo_ovanta_sptof(str);  // words of the table: no number in them
}

TEST(F2kLineFields, ParameterValuesAgreeWithFromCharsAndScanf) {
  for (const char *t : kTokens) {
    const double want = sptof_reference(t);
    const double got = vexo_ovanta_sptof(t);
    if (want != want) {
      EXPECT_NE(got, got) << t;
    } else {
      EXPECT_EQ(bits(want), bits(got)) << t;
    }
  }
}

TEST(F2kLineFields, DrainCountsAndCutsTheRest) {
  std::string line = "HT 1 2.5\t3 ? 4\r\n";
  std::string slow = line;
  tokenize(slow);
  F2kFields f(line.data());
  ASSERT_NE(nullptr, f.next());
  double v = 0.0;
  ASSERT_TRUE(f.real(-1.0, &v));
  EXPECT_EQ(1.0, v);
  EXPECT_EQ(4, f.drain());
  EXPECT_EQ(0, f.drain());
  EXPECT_EQ(nullptr, f.next());
  EXPECT_EQ(slow, line);
}

}  // namespace
