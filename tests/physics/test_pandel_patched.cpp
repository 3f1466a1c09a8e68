/*
 * Tests time densities that follow a Gaussian below 0, a cubic from 0 to t0 = sigma * sqrt(2 pi),
 * and the base density from t0 on. forms_at binds each form's patched density, logarithm and base
 * functions to one module, so the join and area tests can run the same checks over them for two
 * parameter sets. The density calls take no parameter set: vexo_td_init installs one for the calls
 * that follow, so it has to run before the curves are evaluated, and t0 must come from that same
 * set. The remaining tests call the library directly for cumulatives, far tails, clamping at zero,
 * the Poisson form and invalid input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "io/test_messages_capture.h"
#include "physics/pandel_test_support.h"
#include "vexo/pandel.h"

namespace {

using vexo_test::Fn;
using vexo_test::integrate;
using vexo_test::PandelTest;

// Compared with EXPECT_EQ, so it must match the library's value to the last bit. It is finite,
// unlike std::log(0).
constexpr double kLogZero = -3.4028234663852886e38;

// One patched form at one module: the patched density and its logarithm,
// and the base density, cumulative and derivative it is built on.
struct Form {
  std::string name;
  // lg_patched is the natural logarithm, since it is checked against std::log of patched.
  Fn patched, lg_patched, p, f, dp;
};

// The lambdas capture by value because they are returned in the vector and outlive the parameters
// and local constants used here.
std::vector<Form> forms_at(double dist, double cs_ori) {
  const double c = cs_ori, d = dist;
  const double ax = 0.25, pe = 3.0, mu = 2.0;
  const std::string at = " dist " + std::to_string(d) + " cs_ori " + std::to_string(c);
  std::vector<Form> out;
  // Beyond 100 the single-photon track form has no patch, so the join and area checks would not
  // apply to it. The other five forms are added at any distance.
  if (d <= 100.0)
    out.push_back({"pt" + at, [=](double t) { return vexo_pt_td_patched(t, d, c); },
                   [=](double t) { return vexo_pt_lgtd_patched(t, d, c); },
                   [=](double t) { return vexo_pt_td(t, d, c); },
                   [=](double t) { return vexo_pt_td_int(t, d, c); },
                   [=](double t) { return vexo_pt_td_diff(t, d, c); }});
  out.push_back({"pt_mpe" + at, [=](double t) { return vexo_pt_td_mpe_patched(t, d, c, pe); },
                 [=](double t) { return vexo_pt_lgtd_mpe_patched(t, d, c, pe); },
                 [=](double t) { return vexo_pt_td_mpe(t, d, c, pe); },
                 [=](double t) { return vexo_pt_td_mpe_int(t, d, c, pe); },
                 [=](double t) { return vexo_pt_td_mpe_diff(t, d, c, pe); }});
  out.push_back({"pt_psa" + at, [=](double t) { return vexo_pt_td_psa_patched(t, d, c, mu); },
                 [=](double t) { return vexo_pt_lgtd_psa_patched(t, d, c, mu); },
                 [=](double t) { return vexo_pt_td_psa(t, d, c, mu); },
                 [=](double t) { return vexo_pt_td_psa_int(t, d, c, mu); },
                 [=](double t) { return vexo_pt_td_psa_diff(t, d, c, mu); }});
  out.push_back({"pp" + at, [=](double t) { return vexo_pp_td_patched(t, d, c, ax); },
                 [=](double t) { return vexo_pp_lgtd_patched(t, d, c, ax); },
                 [=](double t) { return vexo_pp_td(t, d, c, ax); },
                 [=](double t) { return vexo_pp_td_int(t, d, c, ax); },
                 [=](double t) { return vexo_pp_td_diff(t, d, c, ax); }});
  out.push_back({"pp_mpe" + at, [=](double t) { return vexo_pp_td_mpe_patched(t, d, c, ax, pe); },
                 [=](double t) { return vexo_pp_lgtd_mpe_patched(t, d, c, ax, pe); },
                 [=](double t) { return vexo_pp_td_mpe(t, d, c, ax, pe); },
                 [=](double t) { return vexo_pp_td_mpe_int(t, d, c, ax, pe); },
                 [=](double t) { return vexo_pp_td_mpe_diff(t, d, c, ax, pe); }});
  out.push_back({"pp_psa" + at, [=](double t) { return vexo_pp_td_psa_patched(t, d, c, ax, mu); },
                 [=](double t) { return vexo_pp_lgtd_psa_patched(t, d, c, ax, mu); },
                 [=](double t) { return vexo_pp_td_psa(t, d, c, ax, mu); },
                 [=](double t) { return vexo_pp_td_psa_int(t, d, c, ax, mu); },
                 [=](double t) { return vexo_pp_td_psa_diff(t, d, c, ax, mu); }});
  return out;
}

struct Where {
  double dist, cs_ori;
};
// Distances where every patch is positive with the predefined sets.
const Where kModules[] = {{1.0, 1.0}, {8.0, -0.7}, {30.0, 0.2}, {60.0, 1.0}, {95.0, -1.0}};

// The default set, and one with another patch width and other shapes.
std::vector<vexo_pandel_par_t> parameter_sets() {
  // A copy, so the shared predefined set stays as it is. Width 8 puts t0 near 20.1, while width 15
  // puts it near 37.6, so a t0 that ignored the loaded set would show up.
  vexo_pandel_par_t narrow = vexo_pandel_par_h4;
  narrow.td_sigma = 8.0;
  return {vexo_pandel_par_h2, narrow};
}


TEST_F(PandelTest, PatchedCurvesJoinTheBaseAtT0AndAreFlatAtZero) {
  for (const vexo_pandel_par_t &set : parameter_sets()) {
    vexo_td_init(&set);
    const double sigma = set.td_sigma, t0 = sigma * std::sqrt(2.0 * M_PI);
    for (const Where &w : kModules)
      for (const Form &f : forms_at(w.dist, w.cs_ori)) {
        const std::string what = f.name + " sigma " + std::to_string(sigma);
        const double p0 = f.p(t0), dp0 = f.dp(t0);
        // Size of the curve over the patch, used for tolerances. The slope term keeps them usable
        // where the base value at t0 is tiny but its slope is not.
        const double scale = std::fabs(p0) + std::fabs(dp0) * t0;
        // Exact equality: t0 itself must give the base value, not a cubic result that differs by
        // rounding. The next check comes from just inside the cubic and so needs a tolerance.
        EXPECT_EQ(f.patched(t0), p0) << what;
        EXPECT_NEAR(f.patched(t0 * (1.0 - 1e-9)), p0, 1e-7 * scale) << what;
        // Slope from below t0 (a one-sided difference of second order)
        // against the base slope at t0.
        const double h = 1e-5 * t0;
        // Uses only points at or below t0, since a centred difference would mix in the base curve.
        // For a straight line of slope s the numerator is 4hs - 2hs = 2hs, which gives s back.
        const double left = (3.0 * f.patched(t0) - 4.0 * f.patched(t0 - h) + f.patched(t0 - 2.0 * h)) /
                            (2.0 * h);
        // The second term keeps the tolerance above zero where the base slope at t0 is close to
        // zero.
        EXPECT_NEAR(left, dp0, 1e-4 * std::fabs(dp0) + 1e-7 * scale / t0) << what;
        // At 0 the Gaussian and the cubic meet with zero slope.
        const double a0 = f.patched(0.0);
        // The relative tolerances below and the logarithms at the end of the loop need a positive
        // height.
        EXPECT_GT(a0, 0.0) << what;
        EXPECT_NEAR(f.patched(-1e-7), a0, 1e-9 * a0) << what;
        EXPECT_NEAR(f.patched(1e-7), a0, 1e-9 * a0) << what;
        // Here the difference straddles 0 on purpose, with one point on the Gaussian and one on
        // the cubic. Multiplying by t0 turns the slope into a change over the patch, comparable
        // with the height.
        const double slope0 = (f.patched(1e-5) - f.patched(-1e-5)) / 2e-5;
        EXPECT_LT(std::fabs(slope0) * t0, 1e-4 * a0) << what;
        // The times reach all three pieces for both widths: the Gaussian below 0, the cubic up to
        // 0.99 t0, and the base from t0 on.
        for (double t : {-40.0, -3.0, 0.0, 5.0, 0.5 * t0, 0.99 * t0, t0, 80.0, 700.0})
          EXPECT_NEAR(f.lg_patched(t), std::log(f.patched(t)), 1e-12) << what << " t " << t;
      }
  }
}

// The patch holds the probability that the base holds below t0, so the
// whole patched curve still has unit area.
TEST_F(PandelTest, PatchedDensitiesIntegrateToOne) {
  for (const vexo_pandel_par_t &set : parameter_sets()) {
    vexo_td_init(&set);
    const double sigma = set.td_sigma, t0 = sigma * std::sqrt(2.0 * M_PI);
    for (const Where &w : kModules)
      for (const Form &f : forms_at(w.dist, w.cs_ori)) {
        // Split at 0 and t0, where the formula changes, so that no integration runs across a join.
        // At -14 sigma the Gaussian has fallen to exp(-98), about 3e-43, so the part cut off does
        // not matter.
        const double area = integrate(f.patched, -14.0 * sigma, 0.0) +
                            integrate(f.patched, 0.0, t0) + integrate(f.patched, t0, 40000.0);
        EXPECT_NEAR(area, 1.0, 1e-6) << f.name << " sigma " << sigma;
      }
  }
}

TEST_F(PandelTest, PatchedPointCumulativeIsTheIntegralOfItsDensity) {
  for (const vexo_pandel_par_t &set : parameter_sets()) {
    vexo_td_init(&set);
    const double sigma = set.td_sigma, t0 = sigma * std::sqrt(2.0 * M_PI);
    // 120 is allowed here because the point source has no cut at 100.
    for (const double dist : {3.0, 47.0, 120.0}) {
      const Fn p = [&](double t) { return vexo_pp_td_patched(t, dist, 0.5, 0.0); };
      const auto cum = [&](double t) { return vexo_pp_td_patched_int(t, dist, 0.5, 0.0); };
      for (double t : {-4.0 * sigma, -sigma, -0.1, 0.0, 0.3, 0.5 * t0, t0, 60.0, 900.0}) {
        // Adds up the pieces reached by t. With sigma 15 and t = 60 these are -210 to 0, 0 to 37.6
        // and 37.6 to 60; with t = -60 only -210 to -60 remains.
        double expect = integrate(p, -14.0 * sigma, std::min(t, 0.0), 1e-15);
        if (t > 0.0) expect += integrate(p, 0.0, std::min(t, t0));
        if (t > t0) expect += integrate(p, t0, t);
        const std::string what = "dist " + std::to_string(dist) + " t " + std::to_string(t);
        EXPECT_NEAR(cum(t), expect, 1e-6 * expect + 1e-12) << what;
        // The joins are left out because a centred difference there would take its two points from
        // different formulas.
        if (t != 0.0 && std::fabs(t - t0) > 1e-3) {
          // The step grows with |t|, to 0.09 at t = 900, so that the difference of two cumulatives
          // near 1 is not lost in rounding.
          const double h = 1e-4 * std::max(1.0, std::fabs(t));
          EXPECT_NEAR((cum(t + h) - cum(t - h)) / (2.0 * h), p(t), 1e-5 * p(t)) << what;
        }
      }
      EXPECT_NEAR(cum(1e5), 1.0, 1e-9) << dist;
      // Compares the two sides of the switch at t0. The points lie about 7.5e-11 apart for sigma
      // 15, so even a density of 1 would add less than the tolerance; a larger gap means the
      // pieces do not meet.
      EXPECT_NEAR(cum(t0 * (1.0 - 1e-12)), cum(t0 * (1.0 + 1e-12)), 1e-10) << dist;
    }
  }
}

// Far in front of the light the cumulative is the tail of the Gaussian,
// found in closed form: no trapezoid refinement that fails or takes 2^17
// steps.
TEST_F(PandelTest, PatchedCumulativeFarBeforeZero) {
  // Created before the first cumulative call, so that messages from any of the calls are caught.
  vexo_test::StderrCapture cap;
  const double at0 = vexo_pp_td_patched_int(0.0, 20.0, 0.0, 0.0);
  for (double delay : {-60.0, -200.0, -1e6, -1e7, -1e300, -std::numeric_limits<double>::infinity()}) {
    // At minus infinity this must still be a number: a NaN would fail both comparisons below.
    const double v = vexo_pp_td_patched_int(delay, 20.0, 0.0, 0.0);
    EXPECT_GE(v, 0.0) << delay;
    // For width 15, -60 is four sigma out. The Gaussian tail there is about 3.2e-5 against 0.5 at
    // its centre, a ratio near 6e-5.
    EXPECT_LT(v, 1e-3 * at0) << delay;
  }
  EXPECT_EQ(vexo_pp_td_patched_int(-1e7, 20.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(cap.text(), "");
}

// Beyond about 145 m the fitted patch of a point source has a negative
// height at 0, and beyond about 230 m the cubic dips below zero: there the
// density is 0, its logarithm the log-zero marker, the cumulative not
// negative.
TEST_F(PandelTest, PatchedPointFormsNeverGoNegative) {
  // The distances lie on both sides of 145 and 230, and the times run from the Gaussian through
  // the cubic to just past t0 near 37.6.
  for (double dist : {140.0, 150.0, 170.0, 200.0, 230.0, 260.0, 300.0, 400.0})
    for (double t = -30.0; t < 40.0; t += 0.25) {
      const double p = vexo_pp_td_patched(t, dist, 0.0, 0.0);
      const double lg = vexo_pp_lgtd_patched(t, dist, 0.0, 0.0);
      const std::string what = "dist " + std::to_string(dist) + " t " + std::to_string(t);
      EXPECT_GE(p, 0.0) << what;
      // Where the density is 0, std::log would give minus infinity, so the marker is expected
      // instead.
      if (p > 0.0)
        EXPECT_NEAR(lg, std::log(p), 1e-9 * std::fabs(std::log(p))) << what;
      else
        EXPECT_EQ(lg, kLogZero) << what;
      EXPECT_GE(vexo_pp_td_patched_int(t, dist, 0.0, 0.0), 0.0) << what;
      EXPECT_GE(vexo_pp_td_psd_patched(t, dist, 0.0, 0.0, 3.0), 0.0) << what;
      EXPECT_GE(vexo_pp_td_mpe_patched(t, dist, 0.0, 0.0, 4.0), 0.0) << what;
    }
  EXPECT_EQ(vexo_pp_td_patched(0.0, 170.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(vexo_pp_lgtd_patched(-5.0, 170.0, 0.0, 0.0), kLogZero);
  bool dips = false;
  // Samples only times inside the cubic and asks for at least one exact zero. Without it, the
  // checks above could pass even if no curve here ever reached the clamp.
  for (double t = 0.5; t < 37.5; t += 0.5) dips = dips || vexo_pp_td_patched(t, 260.0, 0.0, 0.0) == 0.0;
  EXPECT_TRUE(dips);
}

TEST_F(PandelTest, PatchedPoissonFormOfThePointSource) {
  for (double dist : {3.0, 47.0}) {
    for (double t : {-20.0, 0.0, 12.0, 300.0}) {
      const double p = vexo_pp_td_patched(t, dist, 0.1, 0.0);
      // At a mean of 0.5 or less the plain patched density is expected unchanged. At 0 the Poisson
      // formula itself would be 0 / 0.
      EXPECT_EQ(vexo_pp_td_psd_patched(t, dist, 0.1, 0.0, 0.5), p);
      EXPECT_EQ(vexo_pp_td_psd_patched(t, dist, 0.1, 0.0, 0.0), p);
    }
    // With the patched cumulative F, mu p exp(-mu F) / (1 - exp(-mu)) is
    // the density of the first of a Poisson number of photons: area 1.
    for (double mu : {0.51, 3.0, 12.0}) {
      // With u = F(t) the area becomes the integral of mu exp(-mu u) from 0 to 1, which is 1 -
      // exp(-mu) and cancels the divisor. It holds only if F is the integral of p and climbs to 1.
      // The smallest mean, 0.51, lies just above the range that returns the plain density.
      const Fn g = [&](double t) { return vexo_pp_td_psd_patched(t, dist, 0.1, 0.0, mu); };
      // No set is loaded in this test, so the split point relies on a width of 15 being in force
      // when it starts.
      const double t0 = 15.0 * std::sqrt(2.0 * M_PI);
      const double area = integrate(g, -210.0, 0.0) + integrate(g, 0.0, t0) + integrate(g, t0, 40000.0);
      EXPECT_NEAR(area, 1.0, 1e-6) << "dist " << dist << " mu " << mu;
    }
  }
}

TEST_F(PandelTest, PatchedFormsOfInvalidModules) {
  // The track's single-photon form keeps the plain density beyond 100 m;
  // the point source has no such cut.
  EXPECT_EQ(vexo_pt_td_patched(-10.0, 150.0, 1.0), 0.0);
  EXPECT_EQ(vexo_pt_lgtd_patched(-10.0, 150.0, 1.0), kLogZero);
  EXPECT_GT(vexo_pp_td_patched(-10.0, 120.0, 1.0, 1.0), 0.0);
  EXPECT_EQ(vexo_pt_td_patched(-10.0, 105.0, 1.0), 0.0);
  // At the same distance where the single-photon track form gives 0 before time zero, the
  // multi-photon forms still have their patch.
  EXPECT_GT(vexo_pt_td_mpe_patched(-10.0, 105.0, 1.0, 1.0), 0.0);
  EXPECT_GT(vexo_pt_td_psa_patched(-10.0, 105.0, 1.0, 2.0), 0.0);
  // Distances must be above 0 and the cosine within -1 to 1; each row breaks one of these.
  const double bad[][2] = {{0.0, 1.0}, {-5.0, 0.0}, {10.0, 1.5}, {10.0, -1.2}};
  for (const auto &b : bad) {
    const double d = b[0], c = b[1];
    const std::string what = "dist " + std::to_string(d) + " cs_ori " + std::to_string(c);
    for (double t : {-5.0, 10.0, 100.0}) {
      // Densities and cumulatives also return the marker here, not 0, so a caller must check for
      // it before using the result as a probability.
      EXPECT_EQ(vexo_pt_td_patched(t, d, c), kLogZero) << what;
      EXPECT_EQ(vexo_pt_lgtd_psa_patched(t, d, c, 1.0), kLogZero) << what;
      EXPECT_EQ(vexo_pp_td_mpe_patched(t, d, c, 0.0, 2.0), kLogZero) << what;
      EXPECT_EQ(vexo_pp_td_patched_int(t, d, c, 0.0), kLogZero) << what;
      EXPECT_EQ(vexo_pp_td_psd_patched(t, d, c, 0.0, 2.0), kLogZero) << what;
    }
  }
  // The second cosine is judged by the base functions only.
  EXPECT_EQ(vexo_pp_td_patched(-5.0, 30.0, 0.0, 1.2), 0.0);
  EXPECT_EQ(vexo_pp_td_patched(50.0, 30.0, 0.0, 1.2), 0.0);
  // A second cosine out of range gives density 0 rather than the marker; only the logarithm shows
  // the marker.
  EXPECT_EQ(vexo_pp_lgtd_patched(5.0, 30.0, 0.0, 1.2), kLogZero);
}

TEST_F(PandelTest, GaussJitterFollowsThePatchWidth) {
  EXPECT_EQ(vexo_gauss_jitter(0.0), 1.0);
  // The value is exp(-t^2 / (2 sigma^2)) with peak 1, not unit area. At width 15, a time of -30 is
  // two sigma, hence exp(-2).
  EXPECT_NEAR(vexo_gauss_jitter(15.0), std::exp(-0.5), 1e-15);
  EXPECT_NEAR(vexo_gauss_jitter(-30.0), std::exp(-2.0), 1e-15);
  vexo_pandel_par_t q = vexo_pandel_par_h2;
  q.td_sigma = 4.0;
  vexo_td_init(&q);
  // After loading width 4, one sigma is at 4, so the function must read the current set and not a
  // fixed 15.
  EXPECT_NEAR(vexo_gauss_jitter(4.0), std::exp(-0.5), 1e-15);
}

}  // namespace
