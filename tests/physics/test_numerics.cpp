/*
 * Checks small numeric routines against closed forms and hand-worked numbers: rounding to long,
 * log gamma, the incomplete gamma function, trapezoid integration and products of three-vectors.
 * Where stderr output matters, a capture object is opened before the calls and its text compared
 * afterwards, so silence is tested as well as the message. The trapezoid tests see how often and
 * where an integrand was evaluated through the globals g_calls and g_zero_calls, which have to be
 * reset before each count.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "io/test_messages_capture.h"
#include "vexo/physics.h"

namespace {

// Values beyond the range of long clamp to its limits and NaN gives 0, so no input reaches an
// undefined conversion. The row for 2^52 + 1 needs a 64-bit long.
TEST(Nint, RoundsHalvesAwayFromZero) {
  struct Case {
    double in;
    long out;
  };
  const Case cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {0.49999999999999994, 0},  // a + 0.5 in double would round up to 1
      {-0.49999999999999994, 0},
      {-0.5, -1},
      {0.5, 1},
      {1.4999999, 1},
      {-1.5, -2},
      {0.0, 0},
      {-0.0, 0},
      {4503599627370497.0, 4503599627370497L},  // 2^52 + 1 stays exact
      {-1234567.5, -1234568},
      {1e300, LONG_MAX},
      {-1e300, LONG_MIN},
      {std::numeric_limits<double>::infinity(), LONG_MAX},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(vexo_nint(c.in), c.out) << "nint(" << c.in << ")";
}

// Gamma(5) = 4! = 24. For negative arguments the log is taken of |Gamma|, so -0.5 gives ln(2
// sqrt(pi)) and not NaN.
TEST(LogGamma, AbsoluteValueOfGamma) {
  EXPECT_NEAR(vexo_lgamma(5.0), std::log(24.0), 1e-12);
  EXPECT_NEAR(vexo_lgamma(0.5), 0.5 * std::log(M_PI), 1e-12);
  EXPECT_NEAR(vexo_lgamma(-0.5), std::log(2.0 * std::sqrt(M_PI)), 1e-12);  // Gamma(-0.5) < 0
  EXPECT_NEAR(vexo_lgamma(1.0), 0.0, 1e-14);
}

TEST(IncompleteGamma, DegenerateArgumentsGiveZeroSilently) {
  vexo_test::StderrCapture cap;
  for (double a : {0.1, 1.0, 3.0, 50.0}) EXPECT_EQ(vexo_gamac(a, 0.0), 0.0) << a;
  EXPECT_EQ(vexo_gamac(0.0, 1.0), 0.0);
  EXPECT_EQ(vexo_gamac(-2.0, 1.0), 0.0);
  EXPECT_EQ(vexo_gamac(2.0, -1.0), 0.0);
  EXPECT_EQ(cap.text(), "");
}

TEST(IncompleteGamma, MatchesClosedFormsOnBothSidesOfTheSwitch) {
  struct Case {
    double a;
    double (*exact)(double);
  };
  const Case cases[] = {
      {1.0, [](double x) { return 1.0 - std::exp(-x); }},
      {3.0, [](double x) { return 1.0 - std::exp(-x) * (1.0 + x + 0.5 * x * x); }},
      {0.5, [](double x) { return std::erf(std::sqrt(x)); }},
  };
  vexo_test::StderrCapture cap;
  for (const auto &c : cases) {
    // x = a + 1 is where the series hands over to the continued fraction.
    for (double x : {0.05, 0.7, c.a + 0.999, c.a + 1.0, c.a + 1.5, 6.0, 15.0}) {
      const double want = c.exact(x);
      // The tolerance is relative: for a = 3 and x = 0.05 the value is only about 2e-5, and a
      // fixed 3e-7 would hide an error of one percent.
      EXPECT_NEAR(vexo_gamac(c.a, x), want, 3e-7 * want) << "a=" << c.a << " x=" << x;
    }
  }
  EXPECT_EQ(cap.text(), "");
}

TEST(IncompleteGamma, IterationLimitIsReportedAndAValueReturned) {
  struct Case {
    double a, x;
    const char *message;
  };
  // x = a lies below the switch at a + 1 and runs the series; x = a + 1 runs the continued
  // fraction. Both converge too slowly at a = 10000.
  const Case cases[] = {
      {1.0e4, 1.0e4, "vexo_math; a too large, ITMAX too small in routine GSER"},
      {1.0e4, 1.0e4 + 1.0, "vexo_math: a too large, ITMAX too small in routine GCF"},
  };
  for (const auto &c : cases) {
    vexo_test::StderrCapture cap;
    const double p = vexo_gamac(c.a, c.x);
    EXPECT_EQ(cap.text(), c.message);
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
  }
}

// Integrands that record where they were evaluated.
std::vector<double> g_calls;
double linear(double x) {
  g_calls.push_back(x);
  return 3.0 * x + 1.0;
}
double square(double x) {
  g_calls.push_back(x);
  return x * x;
}
long g_zero_calls = 0;
// Counts calls without storing the points, since the test below makes over half a million of them.
double zero(double) {
  ++g_zero_calls;
  return 0.0;
}

TEST(Trapezoid, StagesRefineInOrder) {
  g_calls.clear();
  // Each stage halves the step and adds only the new midpoints to the sum kept from the stage
  // before, so the calls must run in order: 4 * (0 + 16) / 2 = 32, then (32 + 4 * 4) / 2 = 24,
  // then (24 + 2 * (1 + 9)) / 2 = 22.
  EXPECT_DOUBLE_EQ(vexo_trapzd(square, 0.0, 4.0, 1), 32.0);
  EXPECT_DOUBLE_EQ(vexo_trapzd(square, 0.0, 4.0, 2), 24.0);
  EXPECT_DOUBLE_EQ(vexo_trapzd(square, 0.0, 4.0, 3), 22.0);
  EXPECT_EQ(g_calls, (std::vector<double>{0.0, 4.0, 2.0, 1.0, 3.0}));

  // Out-of-range stages: below 1 restarts, far above refines nothing.
  g_calls.clear();
  // Stage 0 evaluates the two end points again; stage 1000 returns the kept 32 without a call,
  // hence two calls in all.
  EXPECT_DOUBLE_EQ(vexo_trapzd(square, 0.0, 4.0, 0), 32.0);
  EXPECT_DOUBLE_EQ(vexo_trapzd(square, 0.0, 4.0, 1000), 32.0);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST(Trapezoid, QtrapEndsWhenTwoStagesAgree) {
  g_calls.clear();
  // The rule is exact for a straight line: stage 1 gives 2 * (1 + 7) / 2 = 8 and stage 2 gives (8
  // + 2 * 4) / 2 = 8.
  EXPECT_DOUBLE_EQ(vexo_qtrap(linear, 0.0, 2.0), 8.0);
  EXPECT_EQ(g_calls.size(), 3u);  // stage 1 (two points) and stage 2 (one)

  EXPECT_NEAR(vexo_qtrap(square, 0.0, 1.0), 1.0 / 3.0, 1e-6);
  EXPECT_NEAR(vexo_qtrap([](double x) { return std::sin(x); }, 0.0, M_PI), 2.0, 1e-6);
  EXPECT_NEAR(vexo_qtrap(square, 1.0, 0.0), -1.0 / 3.0, 1e-6);
}

TEST(Trapezoid, QtrapGivesUpAfterTwentyStages) {
  g_zero_calls = 0;
  vexo_test::StderrCapture cap;
  EXPECT_EQ(vexo_qtrap(zero, -1.0, 1.0), 0.0);
  EXPECT_EQ(cap.text(), "Too many steps in routine qtrap");
  EXPECT_EQ(g_zero_calls, 2 + (1L << 19) - 1);  // 2 + 1 + 2 + ... + 2^18
}

TEST(VectorProducts, CrossAndScalar) {
  struct Case {
    double a[3], b[3], cross[3], dot;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 0},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0},
      {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}, 14},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}, 32},
      {{-2, 0.5, 7}, {3, -1, 2}, {8, 25, 0.5}, 7.5},
  };
  for (const auto &c : cases) {
    double out[3] = {9, 9, 9};
    vexo_vecprod(c.a, c.b, out);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], c.cross[i]) << "component " << i;
    EXPECT_DOUBLE_EQ(vexo_scalprod(c.a, c.b), c.dot);

    // The result may overwrite a factor.
    double alias[3] = {c.a[0], c.a[1], c.a[2]};
    // Passing the same array as factor and result fails if a component is written before the
    // others have read its old value.
    vexo_vecprod(alias, c.b, alias);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(alias[i], c.cross[i]) << "aliased " << i;
  }
}

}  // namespace
