/*
 * Checks the distribution of photon delays at a module, for light from a track and from a point
 * source: densities, cumulatives, logs, derivatives, the forms for several photons, and hit
 * probabilities. Module gives both sources one set of calls, so most tests loop over kModules and
 * compare the results with numeric integrals, finite differences or random sampling. The
 * parameters are shared state: vexo_td_init installs a set, and the calls after it use that set,
 * including rho() and rate(), which read pandel_state() afresh. The later tests cover bad
 * arguments, partly valid parameter sets and the memos that must be dropped when a set is
 * installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "physics/pandel_internal.h"
#include "physics/pandel_test_support.h"
#include "vexo/pandel.h"

namespace {

using vexo_test::integrate;
using vexo_test::integrate_from_zero;
using vexo_test::PandelTest;

// The log functions return this marker in place of ln 0. It is the lowest finite float, so code
// that adds logs does not meet -inf. The tests compare it exactly.
constexpr double kLogZero = -3.4028234663852886e38;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One light source and one module, with the track and point-source forms
// behind one set of calls.
struct Module {
  // Selects the function family. The track forms take no cs_axis, so the track entries of kModules
  // just hold 0 there.
  bool point;
  double dist, cs_ori, cs_axis;

  // Shape of the gamma distribution: distance over the scattering length. A track uses the
  // effective distance, which also depends on cs_ori, while a point source uses dist as it is.
  // Below 1 the density has a pole at delay 0, so the integration helpers need this value.
  double rho() const {
    const vexo_pandel_par_t &p = vexo::detail::pandel_state().par;
    return point ? dist / p.ps_lam : vexo::detail::td_dist(dist, cs_ori) / p.td_lam;
  }
  // Decay rate of the density at long delays, 1/tau plus the absorption per unit of time. The mean
  // delay is rho() / rate(); with the default track set the rate is about 0.00405, or a mean of
  // 247 for each unit of rho.
  double rate() const {
    const vexo::detail::PandelState &s = vexo::detail::pandel_state();
    return (point ? s.point : s.track).td_tau_scale;
  }
  double p(double t) const {
    return point ? vexo_pp_td(t, dist, cs_ori, cs_axis) : vexo_pt_td(t, dist, cs_ori);
  }
  double lg(double t) const {
    return point ? vexo_pp_lgtd(t, dist, cs_ori, cs_axis) : vexo_pt_lgtd(t, dist, cs_ori);
  }
  // Cumulative F(t), the probability that a photon's delay is at most t. It belongs to the density
  // p(), normalised to reach 1.
  double f(double t) const {
    return point ? vexo_pp_td_int(t, dist, cs_ori, cs_axis) : vexo_pt_td_int(t, dist, cs_ori);
  }
  double lgf(double t) const {
    return point ? vexo_pp_lgtd_int(t, dist, cs_ori, cs_axis) : vexo_pt_lgtd_int(t, dist, cs_ori);
  }
  double dp(double t) const {
    return point ? vexo_pp_td_diff(t, dist, cs_ori, cs_axis) : vexo_pt_td_diff(t, dist, cs_ori);
  }
  // Density of the earliest of pe photons. By definition its cumulative is 1 - (1 - F)^n, with n
  // the whole number that pe selects; PhotoelectronThresholds pins where n changes.
  double mpe(double t, double pe) const {
    return point ? vexo_pp_td_mpe(t, dist, cs_ori, cs_axis, pe)
                 : vexo_pt_td_mpe(t, dist, cs_ori, pe);
  }
  double lg_mpe(double t, double pe) const {
    return point ? vexo_pp_lgtd_mpe(t, dist, cs_ori, cs_axis, pe)
                 : vexo_pt_lgtd_mpe(t, dist, cs_ori, pe);
  }
  double mpe_int(double t, double pe) const {
    return point ? vexo_pp_td_mpe_int(t, dist, cs_ori, cs_axis, pe)
                 : vexo_pt_td_mpe_int(t, dist, cs_ori, pe);
  }
  double lg_mpe_int(double t, double pe) const {
    return point ? vexo_pp_lgtd_mpe_int(t, dist, cs_ori, cs_axis, pe)
                 : vexo_pt_lgtd_mpe_int(t, dist, cs_ori, pe);
  }
  double mpe_diff(double t, double pe) const {
    return point ? vexo_pp_td_mpe_diff(t, dist, cs_ori, cs_axis, pe)
                 : vexo_pt_td_mpe_diff(t, dist, cs_ori, pe);
  }
  // Density of the earliest photon when their number is Poisson with mean mu and at least one
  // arrived. Its cumulative is (1 - e^(-mu F)) / (1 - e^(-mu)), which tends to F as mu goes to 0,
  // so mu = 0 has to behave as the single-photon form.
  double psa(double t, double mu) const {
    return point ? vexo_pp_td_psa(t, dist, cs_ori, cs_axis, mu)
                 : vexo_pt_td_psa(t, dist, cs_ori, mu);
  }
  double lg_psa(double t, double mu) const {
    return point ? vexo_pp_lgtd_psa(t, dist, cs_ori, cs_axis, mu)
                 : vexo_pt_lgtd_psa(t, dist, cs_ori, mu);
  }
  double psa_int(double t, double mu) const {
    return point ? vexo_pp_td_psa_int(t, dist, cs_ori, cs_axis, mu)
                 : vexo_pt_td_psa_int(t, dist, cs_ori, mu);
  }
  double lg_psa_int(double t, double mu) const {
    return point ? vexo_pp_lgtd_psa_int(t, dist, cs_ori, cs_axis, mu)
                 : vexo_pt_lgtd_psa_int(t, dist, cs_ori, mu);
  }
  double psa_diff(double t, double mu) const {
    return point ? vexo_pp_td_psa_diff(t, dist, cs_ori, cs_axis, mu)
                 : vexo_pt_td_psa_diff(t, dist, cs_ori, mu);
  }
  // Log of the normalisation factor. It depends on the geometry but not on the delay, and out of
  // range it is 0, a factor of 1, unlike the other logs.
  double lg_norm() const {
    return point ? vexo_pp_lgtd_norm(dist, cs_ori, cs_axis) : vexo_pt_lgtd_norm(dist, cs_ori);
  }
  std::string name() const {
    return std::string(point ? "point" : "track") + " dist " + std::to_string(dist) +
           " cs_ori " + std::to_string(cs_ori);
  }
};

// From a shape far below 1 (a strong pole at 0) to far above.
const Module kModules[] = {
    {false, 0.5, 1.0, 0.0},   {false, 10.0, 1.0, 0.0},   {false, 10.0, -1.0, 0.0},
    {false, 45.0, 0.3, 0.0},  {false, 150.0, -0.6, 0.0}, {true, 2.0, 0.5, -1.0},
    {true, 47.0, -1.0, 0.2},  {true, 220.0, 0.0, 1.0},
};

// The gamma tail beyond this delay is far below the tolerances here.
constexpr double kEnd = 40000.0;
// Delay at which integral_to changes method: the possible pole at 0 is left behind by then, and
// the long smooth tail is integrated separately.
constexpr double kSplit = 50.0;

// Integral of f from 0 to t. For t = 40000 it is the pole-aware integral over [0, 50] plus a plain
// one over [50, 40000]. The shape is read from the set in force, so f has to use that same set.
double integral_to(const Module &m, const vexo_test::Fn &f, double t) {
  if (t <= kSplit) return integrate_from_zero(f, t, m.rho());
  return integrate_from_zero(f, kSplit, m.rho()) + integrate(f, kSplit, t);
}

TEST_F(PandelTest, DefaultSetIsInForceWithItsDerivedValues) {
  const vexo::detail::PandelState &s = vexo::detail::pandel_state();
  EXPECT_DOUBLE_EQ(s.track.td_t0, 37.599424119465006);
  // The rate is 1/tau plus the group speed of light in ice over the absorption length: about
  // 0.001796 + 0.002255 for the track. The point source differs only in its tau, 450 in place of
  // 556.7.
  EXPECT_DOUBLE_EQ(s.track.td_tau_scale, 1.0 / 556.7 + 0.22103042010115456 / 98.0);
  EXPECT_DOUBLE_EQ(s.point.td_tau_scale, 1.0 / 450.0 + 0.22103042010115456 / 98.0);
  EXPECT_NEAR(vexo::detail::td_dist(10.0, 1.0), 12.179, 1e-12);
}

TEST_F(PandelTest, EveryParameterSetGivesDensitiesOfUnitArea) {
  const vexo_pandel_par_t *sets[] = {&vexo_pandel_par_h0, &vexo_pandel_par_h1,
                                     &vexo_pandel_par_h2, &vexo_pandel_par_h3,
                                     &vexo_pandel_par_h4};
  for (int k = 0; k < 5; ++k) {
    // Must come before the integrals, because both m.p() and the shape handed to the integrator
    // read the installed set.
    vexo_td_init(sets[k]);
    for (const Module &m : kModules) {
      const double area = integral_to(m, [&](double t) { return m.p(t); }, kEnd);
      EXPECT_NEAR(area, 1.0, 1e-7) << "h" << k << " " << m.name();
    }
  }
}

TEST_F(PandelTest, CumulativeIsTheIntegralOfTheDensity) {
  for (const Module &m : kModules)
    for (double t : {0.3, 5.0, 37.6, 120.0, 800.0, 4000.0}) {
      // The delays lie on both sides of kSplit, so both branches of integral_to are used. The log
      // forms are then held to the plain ones, which catches a factor present in only one of them.
      const double area = integral_to(m, [&](double u) { return m.p(u); }, t);
      EXPECT_NEAR(m.f(t), area, 2e-7) << m.name() << " t " << t;
      EXPECT_NEAR(m.lgf(t), std::log(m.f(t)), 1e-12) << m.name() << " t " << t;
      EXPECT_NEAR(m.lg(t), std::log(m.p(t)), 1e-12) << m.name() << " t " << t;
    }
}

TEST_F(PandelTest, NormalisationIsTheAbsorbedFractionOfAnUnscatteredRate) {
  // N is the integral of the absorption-free gamma density (rate 1/tau)
  // weighted by the absorption e^(-c t / lambda_a) and e^(-d / lambda_a).
  const vexo::detail::PandelState &s = vexo::detail::pandel_state();
  for (const Module &m : kModules) {
    const double tau = m.point ? s.par.ps_tau : s.par.td_tau;
    const double lam = m.point ? s.par.ps_lam : s.par.td_lam;
    // Turns the shape back into a length: the effective distance for a track, dist itself for a
    // point source.
    const double rho = m.rho(), d = rho * lam;
    const double absorb = 0.22103042010115456 / s.par.td_att;
    const vexo_test::Fn g = [&](double t) {
      // Gamma(rho) and tau^rho enter as logs inside one exponent, so neither has to be formed as a
      // number of its own when rho is large.
      return std::pow(t, rho - 1.0) *
             std::exp(-t / tau - std::lgamma(rho) - rho * std::log(tau) - absorb * t);
    };
    // In closed form the integral is (1 + c tau / lambda_a)^(-rho). With the default track values
    // the base is 1 + 0.22103 * 556.7 / 98 = 2.256, so rho = 1 would give 0.443 before the factor
    // for the distance.
    const double n = integral_to(m, g, kEnd) * std::exp(-d / s.par.td_att);
    EXPECT_NEAR(std::exp(m.lg_norm()) / n, 1.0, 1e-6) << m.name();
  }
  EXPECT_NEAR(vexo_pt_td_norm(10.0, 1.0), std::exp(vexo_pt_lgtd_norm(10.0, 1.0)), 1e-15);
  // A distance out of range has log norm 0, so the norm itself is e^0 = 1 and not 0.
  EXPECT_EQ(vexo_pp_td_norm(-1.0, 0.0, 0.0), 1.0);
}

TEST_F(PandelTest, DerivativesEqualFiniteDifferences) {
  for (const Module &m : kModules)
    for (double t : {2.0, 30.0, 200.0, 1500.0}) {
      // The step grows with t, which keeps the relative error of the central difference similar at
      // t = 2 (h = 0.0002) and at t = 1500 (h = 0.15).
      const double h = 1e-4 * t;
      const auto fd = [&](auto fn) { return (fn(t + h) - fn(t - h)) / (2.0 * h); };
      // The absolute 1e-14 is for derivatives close to 0, where the difference of two nearly equal
      // densities is mostly rounding and a relative limit alone would fail.
      const auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-5 * std::fabs(b) + 1e-14; };
      const double dp = fd([&](double u) { return m.p(u); });
      EXPECT_PRED2(close, m.dp(t), dp) << m.name() << " t " << t;
      // Whole numbers only: there the density and its derivative agree on the number of photons.
      // At pe = 1.5 the density already stands for two photons and the derivative still for one.
      for (double pe : {1.0, 3.0, 7.0}) {
        const double d = fd([&](double u) { return m.mpe(u, pe); });
        EXPECT_PRED2(close, m.mpe_diff(t, pe), d) << m.name() << " t " << t << " pe " << pe;
      }
      for (double mu : {0.0, 0.3, 4.0}) {
        const double d = fd([&](double u) { return m.psa(u, mu); });
        EXPECT_PRED2(close, m.psa_diff(t, mu), d) << m.name() << " t " << t << " mu " << mu;
      }
    }
}

TEST_F(PandelTest, MultiPhotoelectronAndPoissonFormsIntegrateToTheirCumulatives) {
  for (const Module &m : kModules) {
    for (double pe : {1.0, 2.0, 5.0}) {
      const vexo_test::Fn g = [&](double t) { return m.mpe(t, pe); };
      // Taking the earliest photon changes the shape of the density but not its area, so the
      // integral has to stay 1 whatever pe or mu is.
      EXPECT_NEAR(integral_to(m, g, kEnd), 1.0, 1e-6) << m.name() << " pe " << pe;
      for (double t : {4.0, 90.0})
        EXPECT_NEAR(m.mpe_int(t, pe), integral_to(m, g, t), 1e-6) << m.name() << " pe " << pe;
      EXPECT_NEAR(m.lg_mpe(90.0, pe), std::log(m.mpe(90.0, pe)), 1e-12) << m.name();
      EXPECT_NEAR(m.lg_mpe_int(90.0, pe), std::log(m.mpe_int(90.0, pe)), 1e-12) << m.name();
    }
    // mu = 0 is the limit where the formula would divide 0 by 0; it has to be handled as a case of
    // its own and still give area 1.
    for (double mu : {0.0, 0.7, 6.0}) {
      const vexo_test::Fn g = [&](double t) { return m.psa(t, mu); };
      EXPECT_NEAR(integral_to(m, g, kEnd), 1.0, 1e-6) << m.name() << " mu " << mu;
      for (double t : {4.0, 90.0})
        EXPECT_NEAR(m.psa_int(t, mu), integral_to(m, g, t), 1e-6) << m.name() << " mu " << mu;
      EXPECT_NEAR(m.lg_psa(90.0, mu), std::log(m.psa(90.0, mu)), 1e-12) << m.name();
      EXPECT_NEAR(m.lg_psa_int(90.0, mu), std::log(m.psa_int(90.0, mu)), 1e-12) << m.name();
    }
  }
}

// The forms for several photoelectrons against their definitions, by
// drawing photon delays from the gamma distribution: the first of n photons,
// and the first photon of a Poisson number of at least one.
TEST_F(PandelTest, FirstPhotonFormsMatchSampledFirstArrivals) {
  // The fixed seed repeats the same draws in each run. The distributions are left to the standard
  // library, so another library may draw other numbers; the tolerance of 4.5 standard deviations
  // allows for that.
  std::mt19937_64 rng(20041);
  const int draws = 40000;
  for (const Module &m : {kModules[1], kModules[6]}) {
    // The second argument is a scale, not a rate, hence the inverse.
    std::gamma_distribution<double> delay(m.rho(), 1.0 / m.rate());
    for (int n : {2, 4}) {
      const double t = 0.5 * m.rho() / m.rate();  // half the mean delay
      int below = 0;
      for (int i = 0; i < draws; ++i) {
        double first = kInf;
        // The smallest of n draws is the arrival of the first photon. The share of such minima at
        // or below t estimates the cumulative mpe_int(t, n).
        for (int j = 0; j < n; ++j) first = std::min(first, delay(rng));
        below += first <= t;
      }
      const double expect = m.mpe_int(t, n);
      // Binomial standard deviation of the share. For an expected 0.5 it is sqrt(0.25 / 40000) =
      // 0.0025, so the share may be off by about 0.011.
      const double sd = std::sqrt(expect * (1.0 - expect) / draws);
      EXPECT_NEAR(below / double(draws), expect, 4.5 * sd + 1e-9) << m.name() << " n " << n;
    }
    for (double mu : {0.5, 3.0}) {
      std::poisson_distribution<int> count(mu);
      const double t = 0.5 * m.rho() / m.rate();
      int below = 0, events = 0;
      while (events < draws) {
        const int k = count(rng);
        // Draws without a photon are dropped and not counted as events, which gives the condition
        // of at least one photon. For mu = 0.5 only about 39% of the draws are kept, so the loop
        // runs until enough events exist.
        if (k == 0) continue;
        ++events;
        double first = kInf;
        for (int j = 0; j < k; ++j) first = std::min(first, delay(rng));
        below += first <= t;
      }
      const double expect = m.psa_int(t, mu);
      const double sd = std::sqrt(expect * (1.0 - expect) / draws);
      EXPECT_NEAR(below / double(draws), expect, 4.5 * sd + 1e-9) << m.name() << " mu " << mu;
    }
  }
}

TEST_F(PandelTest, ArgumentsOutOfRangeGiveZeroOrTheLogZeroMarker) {
  struct Case {
    double delay, dist, cs_ori, cs_axis;
  };
  const Case cases[] = {
      {0.0, 10.0, 1.0, 0.0},   {-5.0, 10.0, 1.0, 0.0}, {5.0, 0.0, 1.0, 0.0},
      {5.0, -3.0, 1.0, 0.0},   {5.0, 10.0, 1.5, 0.0},  {5.0, 10.0, -1.01, 0.0},
      {5.0, kNaN, 1.0, 0.0},   {kNaN, 10.0, 1.0, 0.0}, {5.0, 10.0, kNaN, 0.0},
  };
  // Each row has one bad argument: a delay or distance not above 0, a cosine outside [-1, 1], or a
  // NaN. NaN makes ordinary comparisons false, so a range check written as a plain rejection test
  // would let it through.
  for (const Case &c : cases) {
    for (bool point : {false, true}) {
      const Module m{point, c.dist, c.cs_ori, c.cs_axis};
      const std::string what = m.name() + " delay " + std::to_string(c.delay);
      EXPECT_EQ(m.p(c.delay), 0.0) << what;
      EXPECT_EQ(m.lg(c.delay), kLogZero) << what;
      EXPECT_EQ(m.f(c.delay), 0.0) << what;
      EXPECT_EQ(m.lgf(c.delay), kLogZero) << what;
      EXPECT_EQ(m.dp(c.delay), 0.0) << what;
      EXPECT_EQ(m.mpe(c.delay, 3.0), 0.0) << what;
      EXPECT_EQ(m.lg_mpe(c.delay, 3.0), kLogZero) << what;
      EXPECT_EQ(m.mpe_int(c.delay, 3.0), 0.0) << what;
      EXPECT_EQ(m.lg_mpe_int(c.delay, 3.0), kLogZero) << what;
      EXPECT_EQ(m.psa(c.delay, 2.0), 0.0) << what;
      EXPECT_EQ(m.lg_psa(c.delay, 2.0), kLogZero) << what;
    }
  }
  // The point source's second cosine only has to lie in [-1, 1].
  EXPECT_EQ(vexo_pp_td(50.0, 30.0, 0.2, 1.2), 0.0);
  EXPECT_GT(vexo_pp_td(50.0, 30.0, 0.2, 1.0), 0.0);
  // Inside its range the second cosine has no effect on the value, so the two results must be
  // equal to the last bit.
  EXPECT_EQ(vexo_pp_td(50.0, 30.0, 0.2, 0.3), vexo_pp_td(50.0, 30.0, 0.2, -0.9));
  // The log norm has its own convention: 0 out of range, not the marker.
  EXPECT_EQ(vexo_pt_lgtd_norm(0.0, 1.0), 0.0);
  EXPECT_EQ(vexo_pp_lgtd_norm(10.0, 0.0, 2.0), 0.0);
  EXPECT_NEAR(vexo_pt_td_int(1e5, 10.0, 1.0), 1.0, 1e-12);
  // A negative mean is out of range, while mu = 0 is accepted and gives the single-photon form.
  EXPECT_EQ(vexo_pt_lgtd_psa(50.0, 10.0, 1.0, -0.1), kLogZero);
  EXPECT_EQ(vexo_pt_td_psa(50.0, 10.0, 1.0, -0.1), 0.0);
}

TEST_F(PandelTest, PhotoelectronThresholds) {
  const double t = 60.0, d = 20.0, c = 0.4;
  // pe is taken to the nearest count with halves going up: 1.4 is one photon, 1.5 is two and 2.5
  // is three.
  EXPECT_EQ(vexo_pt_td_mpe(t, d, c, 1.4), vexo_pt_td(t, d, c));
  EXPECT_EQ(vexo_pt_td_mpe(t, d, c, 1.5), vexo_pt_td_mpe(t, d, c, 2.0));
  EXPECT_NE(vexo_pt_td_mpe(t, d, c, 1.5), vexo_pt_td(t, d, c));
  EXPECT_EQ(vexo_pt_td_mpe(t, d, c, 2.5), vexo_pt_td_mpe(t, d, c, 3.0));
  // The derivative switches at 1.5 and 2.5 inclusive, half a step later.
  EXPECT_EQ(vexo_pt_td_mpe_diff(t, d, c, 1.5), vexo_pt_td_diff(t, d, c));
  // At exactly 2.5 the derivative is still that of two photons, though the density is already that
  // of three. A caller that needs the two to match has to pass whole numbers.
  EXPECT_EQ(vexo_pt_td_mpe_diff(t, d, c, 2.5), vexo_pt_td_mpe_diff(t, d, c, 2.0));
  EXPECT_NE(vexo_pt_td_mpe_diff(t, d, c, 2.5), vexo_pt_td_mpe_diff(t, d, c, 3.0));
  EXPECT_EQ(vexo_pt_td_mpe_int(t, d, c, 1.0), vexo_pt_td_int(t, d, c));
  // Exact equality: mu = 0 must take the single-photon path, not come near it through a division
  // by a tiny number.
  EXPECT_EQ(vexo_pt_td_psa(t, d, c, 0.0), vexo_pt_td(t, d, c));
  EXPECT_EQ(vexo_pp_td_psa_int(t, d, c, 0.0, 0.0), vexo_pp_td_int(t, d, c, 0.0));
}

// Where every photon has arrived (F = 1) none can still be the first of
// several: no -inf or NaN from ln(1 - F), for both sources.
TEST_F(PandelTest, FirstOfSeveralAfterEveryPhotonIsZero) {
  const double late = 1e6, d = 5.0;
  // The loop tests the limit only if F is exactly 1, so this is asserted first. At a delay of 1e6
  // the track's exponent is about -4050, and 1 - F vanishes in double.
  ASSERT_EQ(vexo_pt_td_int(late, d, 1.0), 1.0);
  ASSERT_EQ(vexo_pp_td_int(late, d, 1.0, 0.0), 1.0);
  for (double pe : {2.0, 3.0, 10.0}) {
    EXPECT_EQ(vexo_pt_td_mpe(late, d, 1.0, pe), 0.0) << pe;
    EXPECT_EQ(vexo_pp_td_mpe(late, d, 1.0, 0.0, pe), 0.0) << pe;
    // The density is 0 here, so its log has to be the marker; the cumulative checked below stays
    // at 1.
    EXPECT_EQ(vexo_pt_lgtd_mpe(late, d, 1.0, pe), kLogZero) << pe;
    EXPECT_EQ(vexo_pp_lgtd_mpe(late, d, 1.0, 0.0, pe), kLogZero) << pe;
    EXPECT_EQ(vexo_pp_td_mpe_int(late, d, 1.0, 0.0, pe), 1.0) << pe;
  }
}

TEST_F(PandelTest, HitProbabilities) {
  struct Case {
    double dist, cs_ori, energy, sensit;
  };
  const Case cases[] = {
      {10.0, 1.0, 1e6, 1.0},  {30.0, -0.5, 2e4, 1.0}, {80.0, 0.0, 1e5, 0.7},
      {200.0, 0.9, 1e8, 1.2}, {5.0, 0.3, 500.0, 1.0},
  };
  for (const Case &c : cases) {
    const std::string what = "dist " + std::to_string(c.dist) + " E " + std::to_string(c.energy);
    // pnh is the probability of no hit and ph its complement. The checks here are order relations
    // and bounds, which hold whatever the parameter values are, so they don't fix the numbers
    // themselves.
    const double pnh = vexo_pt_pnh(c.dist, c.cs_ori, c.energy, c.sensit);
    EXPECT_GT(pnh, 0.0) << what;
    EXPECT_LT(pnh, 1.0) << what;
    EXPECT_DOUBLE_EQ(vexo_pt_ph(c.dist, c.cs_ori, c.energy, c.sensit), 1.0 - pnh) << what;
    // A window over every delay is the whole probability, a part of it less.
    EXPECT_NEAR(vexo_pt_pnh_dt(c.dist, c.cs_ori, c.energy, c.sensit, -100.0, 1e7), pnh, 1e-12)
        << what;
    // A shorter window catches fewer photons, so the chance of missing it lies between pnh and 1.
    const double part = vexo_pt_pnh_dt(c.dist, c.cs_ori, c.energy, c.sensit, 0.0, 100.0);
    EXPECT_GE(part, pnh) << what;
    EXPECT_LE(part, 1.0) << what;
    EXPECT_DOUBLE_EQ(vexo_pt_ph_dt(c.dist, c.cs_ori, c.energy, c.sensit, 0.0, 100.0), 1.0 - part);
    // Missing a window is at most as likely as missing both of its halves.
    const double a = vexo_pt_pnh_dt(c.dist, c.cs_ori, c.energy, c.sensit, 0.0, 40.0);
    const double b = vexo_pt_pnh_dt(c.dist, c.cs_ori, c.energy, c.sensit, 40.0, 100.0);
    // The factor 1 + 1e-12 leaves room for rounding when the two sides are nearly equal.
    EXPECT_LE(part, a * b * (1.0 + 1e-12)) << what;
    EXPECT_LT(part, a) << what;
    // More light, fewer misses; farther away, more.
    EXPECT_LT(vexo_pt_pnh(c.dist, c.cs_ori, 10.0 * c.energy, c.sensit), pnh) << what;
    EXPECT_GT(vexo_pt_pnh(2.0 * c.dist, c.cs_ori, c.energy, c.sensit), pnh) << what;
    // Negative limits count from delay 0.
    EXPECT_EQ(vexo_pt_pnh_dt(c.dist, c.cs_ori, c.energy, c.sensit, -50.0, 100.0), part) << what;
  }
}

// A track without energy (the "not set" -1000 of a generated track) or a
// window that holds no delay gives no light: never a hit, never 0^-k.
TEST_F(PandelTest, NoLightMeansNoHit) {
  // Zero and negative energies count as no light. The answers must be exactly 1 and 0, also for a
  // sensitivity of 0.5.
  for (double energy : {-1000.0, -1.0, 0.0}) {
    for (double sensit : {1.0, 0.5}) {
      EXPECT_EQ(vexo_pt_pnh(20.0, 0.5, energy, sensit), 1.0) << energy;
      EXPECT_EQ(vexo_pt_ph(20.0, 0.5, energy, sensit), 0.0) << energy;
      EXPECT_EQ(vexo_pt_pnh_dt(20.0, 0.5, energy, sensit, 0.0, 500.0), 1.0) << energy;
      EXPECT_EQ(vexo_pt_ph_dt(20.0, 0.5, energy, sensit, 0.0, 500.0), 0.0) << energy;
    }
  }
  EXPECT_EQ(vexo_pt_pnh(20.0, 0.5, 1e6, 0.0), 1.0);  // a dead module
  struct Window {
    double tmin, tmax;
  };
  // An empty window, a reversed one, one wholly before delay 0 and one that ends at 0. With
  // negative limits raised to 0, the last two both become [0, 0] and hold no delay.
  for (const Window &w : {Window{50.0, 50.0}, Window{300.0, 100.0}, Window{-20.0, -10.0},
                          Window{-10.0, 0.0}}) {
    EXPECT_EQ(vexo_pt_pnh_dt(20.0, 0.5, 1e6, 1.0, w.tmin, w.tmax), 1.0) << w.tmin << " " << w.tmax;
    EXPECT_EQ(vexo_pt_ph_dt(20.0, 0.5, 1e6, 1.0, w.tmin, w.tmax), 0.0) << w.tmin << " " << w.tmax;
  }
}

TEST_F(PandelTest, InstallingASetKeepsNotSetAndUndefiningValues) {
  vexo_pandel_par_t all_marker;
  // Walks the struct as an array, which needs td_tau to be its first member, followed by 17 more
  // doubles. A field added to the struct must be added to the count, or it is installed
  // uninitialised.
  double *fields = &all_marker.td_tau;
  for (int i = 0; i < 18; ++i) fields[i] = -1e6;
  // -1e6 means "not set" only to fields with a strict test or a positivity rule. The others accept
  // it as an ordinary value and reject only what lies below it.
  vexo_td_init(&all_marker);
  const vexo_pandel_par_t &p = vexo::detail::pandel_state().par;
  const vexo_pandel_par_t &h2 = vexo_pandel_par_h2;
  // Kept: the two tau and the quadratic term (strict test), and the scales
  // that must stay positive.
  EXPECT_EQ(p.td_tau, h2.td_tau);
  EXPECT_EQ(p.ps_tau, h2.ps_tau);
  EXPECT_EQ(p.td_dist_p0_cs2, h2.td_dist_p0_cs2);
  EXPECT_EQ(p.td_lam, h2.td_lam);
  EXPECT_EQ(p.ps_lam, h2.ps_lam);
  EXPECT_EQ(p.td_att, h2.td_att);
  EXPECT_EQ(p.td_sigma, h2.td_sigma);
  EXPECT_EQ(p.td_ph_dist_e0, h2.td_ph_dist_e0);
  // Installed: the marker is a value for the other ten.
  for (double v : {p.td_dist_p1, p.td_dist_p0_cs0, p.td_dist_p0_cs1, p.td_ph_eps_pe0,
                   p.td_ph_eps_pe1, p.td_ph_eps_ori_n0, p.td_ph_eps_ori_pow, p.td_ph_dist_a,
                   p.td_ph_dist_b, p.td_ph_dist_l})
    EXPECT_EQ(v, -1e6);

  // Below the marker nothing is installed; a bad scale never is.
  const double bad[] = {0.0, -2.0, -1e7, kNaN, kInf};
  for (double v : bad) {
    // Installs h0 as a known base, so that a rejected field shows h0's value and an accepted one
    // h4's.
    vexo_td_init(&vexo_pandel_par_h0);
    vexo_pandel_par_t q = vexo_pandel_par_h4;
    q.td_tau = q.ps_tau = q.td_lam = q.ps_lam = q.td_att = q.td_sigma = q.td_ph_dist_e0 = v;
    vexo_td_init(&q);
    const vexo_pandel_par_t &r = vexo::detail::pandel_state().par;
    EXPECT_EQ(r.td_tau, vexo_pandel_par_h0.td_tau) << v;
    EXPECT_EQ(r.td_lam, vexo_pandel_par_h0.td_lam) << v;
    EXPECT_EQ(r.td_sigma, vexo_pandel_par_h0.td_sigma) << v;
    // Rejection works field by field: h4's slope is installed although the seven scales next to it
    // were refused.
    EXPECT_EQ(r.td_dist_p1, vexo_pandel_par_h4.td_dist_p1) << v;
    for (const Module &m : kModules) {
      // The resulting mix of h0 scales and h4 terms has to be usable: a zero, NaN or infinite
      // scale that slipped in would show here as a result that is not finite.
      EXPECT_TRUE(std::isfinite(m.lg(100.0))) << v << " " << m.name();
      EXPECT_TRUE(std::isfinite(m.f(100.0))) << v << " " << m.name();
    }
    EXPECT_TRUE(std::isfinite(vexo_pt_pnh(20.0, 0.5, 1e6, 1.0))) << v;
  }
  vexo_pandel_par_t below = vexo_pandel_par_h4;
  below.td_dist_p1 = -1.5e6;
  vexo_td_init(&vexo_pandel_par_h0);
  vexo_td_init(&below);
  // -1.5e6 is below the marker, so the value from h0 stays.
  EXPECT_EQ(vexo::detail::pandel_state().par.td_dist_p1, vexo_pandel_par_h0.td_dist_p1);
}

TEST_F(PandelTest, InstallingASetForgetsEveryMemo) {
  // Fills the memos under the set the test starts with. The memos are looked up by call arguments,
  // so the same calls after an install would find these old values if they were not cleared.
  const double before[] = {vexo_pt_td(100.0, 10.0, 1.0), vexo_pt_td_int(100.0, 10.0, 1.0),
                           vexo_pp_lgtd(100.0, 10.0, 1.0, 0.0), vexo_pt_pnh(20.0, 0.5, 1e6, 1.0),
                           vexo_pt_td_mpe(100.0, 10.0, 1.0, 3.0)};
  vexo_td_init(&vexo_pandel_par_h0);
  vexo_pandel_par_t q = vexo_pandel_par_h0;
  // These two changes reach the point source and the hit probability, so the second install
  // matters too: a result left from h0 itself would be wrong for them.
  q.ps_tau = 300.0;
  q.td_ph_eps_pe0 = 3.0;
  vexo_td_init(&q);
  const double after[] = {vexo_pt_td(100.0, 10.0, 1.0), vexo_pt_td_int(100.0, 10.0, 1.0),
                          vexo_pp_lgtd(100.0, 10.0, 1.0, 0.0), vexo_pt_pnh(20.0, 0.5, 1e6, 1.0),
                          vexo_pt_td_mpe(100.0, 10.0, 1.0, 3.0)};
  // The same calls after other arguments have replaced every memo entry.
  vexo_pt_td(7.0, 3.0, 0.0);
  // Together with its neighbours this pushes the earlier arguments out, so the values taken next
  // are computed and not looked up.
  vexo_pt_td_int(7.0, 3.0, 0.0);
  vexo_pp_lgtd(7.0, 3.0, 0.0, 0.0);
  vexo_pt_pnh(3.0, 0.0, 1e3, 1.0);
  vexo_pt_td_mpe(7.0, 3.0, 0.0, 2.0);
  const double fresh[] = {vexo_pt_td(100.0, 10.0, 1.0), vexo_pt_td_int(100.0, 10.0, 1.0),
                          vexo_pp_lgtd(100.0, 10.0, 1.0, 0.0), vexo_pt_pnh(20.0, 0.5, 1e6, 1.0),
                          vexo_pt_td_mpe(100.0, 10.0, 1.0, 3.0)};
  for (int i = 0; i < 5; ++i) {
    // Differing from before shows that the new set is used; equality with fresh shows that the
    // first call after the install was already a full computation, not a mix of old and new parts.
    EXPECT_NE(after[i], before[i]) << i;
    EXPECT_EQ(after[i], fresh[i]) << i;
  }
}

// Runs without the fixture, so the parameter set may be any. The library calls below use arguments
// that are out of range for every set and don't depend on it.
TEST(PandelMemo, StartsEmptyEvenForItsInitialKeys) {
  vexo::detail::Memo<2> memo;
  // An empty memo has to answer null whatever the key, even one equal to the values its key fields
  // may start with. Emptiness can't be read from the keys alone.
  EXPECT_EQ(memo.find({-1e6, -1e6}), nullptr);
  EXPECT_EQ(memo.find({0.0, 0.0}), nullptr);
  memo.store({-1e6, -1e6}, 4.0);
  // Asserted, not just expected, because the next line dereferences the pointer.
  ASSERT_NE(memo.find({-1e6, -1e6}), nullptr);
  EXPECT_EQ(*memo.find({-1e6, -1e6}), 4.0);
  // A call with the old default keys gets a computed value, not a blank.
  EXPECT_EQ(vexo_pt_td_int(-1e6, -1e6, -1e6), 0.0);
  EXPECT_EQ(vexo_pt_lgtd(-1e6, -1e6, -1e6), kLogZero);
  EXPECT_EQ(vexo_pp_lgtd(-1e6, -1e6, -1e6, -1e6), kLogZero);
}

// Parameters whose effective distance reaches 0 or below near a module
// have no distribution there.
TEST_F(PandelTest, EffectiveDistanceAtOrBelowZeroIsOutOfRange) {
  vexo_pandel_par_t q = vexo_pandel_par_h2;
  // Lowers the constant part of the effective distance, so that valid arguments still lead to a
  // shape at or below 0, for which no gamma distribution exists.
  q.td_dist_p0_cs0 = -20.0;
  vexo_td_init(&q);
  for (double dist : {1.0, 10.0, 19.0}) {  // d = -15.4, -7.8, -0.27
    EXPECT_EQ(vexo_pt_td(50.0, dist, 1.0), 0.0) << dist;
    EXPECT_EQ(vexo_pt_lgtd(50.0, dist, 1.0), kLogZero) << dist;
    EXPECT_EQ(vexo_pt_td_int(50.0, dist, 1.0), 0.0) << dist;
    // The log norm follows its own rule here too and gives 0.
    EXPECT_EQ(vexo_pt_lgtd_norm(dist, 1.0), 0.0) << dist;
    EXPECT_EQ(vexo_pt_td_mpe(50.0, dist, 1.0, 3.0), 0.0) << dist;
  }
  // By the values noted at the loop, d grows by about 0.84 per unit of dist. It crosses 0 near
  // 19.3 and is about 17 here, so the density exists again.
  EXPECT_GT(vexo_pt_td(50.0, 40.0, 1.0), 0.0);
}

}  // namespace
