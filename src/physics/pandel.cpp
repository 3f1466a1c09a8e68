/*
 * Computes how the arrival delays of light from a track or a point source are distributed, and how
 * likely a track is to give a hit at all. The exported functions pick one of two sources and hand
 * over to shared functions, which first ask shape_of for the terms that depend on distance and
 * orientation and then add those in the delay. The density is a gamma distribution, from which the
 * cumulative, the derivative, the logarithms and the forms for several photoelectrons are built.
 * Parameters and derived constants sit in one global state that vexo_td_init changes, and results
 * are kept in memos between calls.
 */
#include "vexo/pandel.h"

#include <cmath>
#include <limits>

#include "physics/pandel_internal.h"
#include "vexo/geometry.h"
#include "vexo/physics.h"

// The values are positional and must follow the field order of vexo_pandel_par_t. Only the six
// arguments differ between the sets; the other twelve values are common to them.
#define VEXO_PANDEL_SET(tau, lam, p1, cs0, cs1, cs2)                                         \
  {tau,   lam,       98.0,     450.0,   47.0,   15.0,   p1,     cs0,   cs1,                  \
   cs2,   1.978,     0.0002314, 1.1932, -0.20084, 0.7886, 0.1851, 0.5967, 1409.0}

extern "C" {
const vexo_pandel_par_t vexo_pandel_par_h0 =
    VEXO_PANDEL_SET(596.0, 36.93, 0.9045, 4.249, -6.629, 5.43);
const vexo_pandel_par_t vexo_pandel_par_h1 =
    VEXO_PANDEL_SET(578.0, 35.04, 0.8682, 3.615, -5.081, 5.015);
// The arguments are the same as in the initial value of pandel_globals, so this set describes the
// parameters in force until vexo_td_init changes them. Keep the two in step.
const vexo_pandel_par_t vexo_pandel_par_h2 =
    VEXO_PANDEL_SET(556.7, 33.29, 0.8395, 3.094, -3.946, 4.636);
const vexo_pandel_par_t vexo_pandel_par_h3 =
    VEXO_PANDEL_SET(542.2, 31.72, 0.8106, 2.683, -3.09, 4.436);
const vexo_pandel_par_t vexo_pandel_par_h4 =
    VEXO_PANDEL_SET(526.3, 29.94, 0.779, 2.139, -0.9614, 4.02);
}

namespace vexo::detail {

// The derived constants start empty and the last member, pending, starts true. td_init_special has
// to fill them before use: a zero rate, for instance, would remove the decay from the density.
PandelState pandel_globals = {VEXO_PANDEL_SET(556.7, 33.29, 0.8395, 3.094, -3.946, 4.636),
                              {}, {}, 1, true};

#undef VEXO_PANDEL_SET

namespace {

// A field below this value leaves the current parameter as it is. This lets a caller change a few
// fields and mark the others.
constexpr double kNotSet = -1.0e6;

// How a field of a new parameter set is accepted. The scales and lengths
// must stay positive and finite: a logarithm or a division by them makes
// every later result undefined.
enum class Accept { from_marker, above_marker, positive };

// The pointer to member lets vexo_td_init treat the fields in one loop, each with its own rule.
struct FieldRule {
  double vexo_pandel_par_t::*field;
  Accept accept;
};

constexpr FieldRule kFieldRules[] = {
    {&vexo_pandel_par_t::td_tau, Accept::positive},
    {&vexo_pandel_par_t::td_lam, Accept::positive},
    {&vexo_pandel_par_t::td_att, Accept::positive},
    {&vexo_pandel_par_t::ps_tau, Accept::positive},
    {&vexo_pandel_par_t::ps_lam, Accept::positive},
    {&vexo_pandel_par_t::td_sigma, Accept::positive},
    {&vexo_pandel_par_t::td_dist_p1, Accept::from_marker},
    {&vexo_pandel_par_t::td_dist_p0_cs0, Accept::from_marker},
    {&vexo_pandel_par_t::td_dist_p0_cs1, Accept::from_marker},
    {&vexo_pandel_par_t::td_dist_p0_cs2, Accept::above_marker},
    {&vexo_pandel_par_t::td_ph_eps_pe0, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_eps_pe1, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_eps_ori_n0, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_eps_ori_pow, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_dist_a, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_dist_b, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_dist_l, Accept::from_marker},
    {&vexo_pandel_par_t::td_ph_dist_e0, Accept::positive},
};
// A field added to the parameter struct without a rule stops the build here. Only the number is
// compared, so a field listed twice in place of another would not be noticed, and the division
// relies on the struct holding nothing but doubles.
static_assert(sizeof kFieldRules / sizeof kFieldRules[0] ==
              sizeof(vexo_pandel_par_t) / sizeof(double));

// NaN fails each of the comparisons and is refused under any rule. Only the positive rule also
// refuses infinity.
bool accepted(double v, Accept a) {
  switch (a) {
    case Accept::from_marker: return v >= kNotSet;
    case Accept::above_marker: return v > kNotSet;
    case Accept::positive: return v > 0.0 && v < std::numeric_limits<double>::infinity();
  }
  return false;
}

// Computes the constants for one source; tau is passed in because it is the only input that
// differs between track and point source. Call it only with positive tau, attenuation length and
// sigma, as the rules above ensure.
void derive(vexo_pandel_special_t &s, const vexo_pandel_par_t &p, double tau) {
  const double c = vexo_c_ice_g;
  s.td_lgtau = std::log(tau);
  // Absorption acts along the path c * t, which shortens the decay time. With tau = 556.7 and
  // td_att = 98, c * tau is 123.05, so this is 1 + 123.05 / 98 = 2.2556.
  s.td_tau_slew = 1.0 + c * tau / p.td_att;
  s.lg_td_tau_slew = std::log(s.td_tau_slew);
  // The same as td_tau_slew / tau, here 2.2556 / 556.7 = 0.00405 per ns. The normalisation in lgtd
  // depends on this relation, so the two formulas must change together.
  s.td_tau_scale = 1.0 / tau + c / p.td_att;
  s.td_sigma_d_2square = 1.0 / (2.0 * p.td_sigma * p.td_sigma);
  // sigma * sqrt(2 pi), 37.6 for sigma = 15. Its inverse is the peak height of a Gaussian of that
  // width, and the following lines hold the powers of that inverse.
  s.td_t0 = p.td_sigma * std::sqrt(6.283185307179586);
  s.td_t0_dsq1 = 1.0 / s.td_t0;
  s.td_t0_dsq2 = s.td_t0_dsq1 * s.td_t0_dsq1;
  s.td_t0_dsq3 = s.td_t0_dsq2 * s.td_t0_dsq1;
  s.td_t0_dsq4 = s.td_t0_dsq2 * s.td_t0_dsq2;
  s.td_ph_dist_lge0 = std::log(p.td_ph_dist_e0);
}

// A log-probability that came out as -inf or NaN (an argument at infinity)
// is a zero probability.
double log_or_zero(double lg) { return lg > kLogZero ? lg : kLogZero; }
// Turns kLogZero back into an exact 0 instead of a tiny positive number; NaN gives 0 as well.
double exp_of_log(double lg) { return lg > kLogZero ? std::exp(lg) : 0.0; }

// There is no tolerance: a cosine that rounding has put just above 1 is refused, so callers should
// clamp first, as vexo_tang and vexo_vang do. NaN is refused too.
bool is_cosine(double c) { return c >= -1.0 && c <= 1.0; }

// What a source's delay distribution needs at one effective distance:
// everything but the terms in the delay itself.
struct Shape {
  bool ok = false;       // false: arguments out of range
  double rho = 0.0;      // shape d / lambda
  double rate = 0.0;     // rate b, 1/ns
  double d_att = 0.0;    // d / lambda_a
  double rho_lgtau = 0.0;
  double lgam = 0.0;     // ln Gamma(rho)
  double lg_norm = 0.0;  // ln N
};

// The memo of the shape holds everything that costs more than a logarithm
// in the density, so the density itself is not memoised; the cumulative,
// an iteration, is.
struct Source {
  // Selects the decay constants, the scattering length and the distance function in shape_of.
  bool point;
  Memo<2, Shape> shape;  // by (perp_dist, cs_ori)
  Memo<4> td_int;        // by (delay, perp_dist, cs_ori, cs_axis)
};

// Each source has its own memos because the keys do not say which source they belong to; with a
// shared memo a track could be given a point source's result.
Source track_source{false, {}, {}};
Source point_source{true, {}, {}};

// Gives the terms that stay the same while only the delay varies, so a scan over delays computes
// them once. cs_axis is only checked for its range; it does not enter the values and is therefore
// missing from the key.
const Shape &shape_of(Source &src, double perp_dist, double cs_ori, double cs_axis) {
  static const Shape out_of_range;
  // The negated comparison also catches a NaN distance. This check comes before the memo lookup
  // because a stored shape says nothing about cs_axis.
  if (!(perp_dist > 0.0) || !is_cosine(cs_ori) || !is_cosine(cs_axis)) return out_of_range;
  const std::array<double, 2> key{perp_dist, cs_ori};
  if (const Shape *s = src.shape.find(key)) return *s;
  const PandelState &st = pandel_state();
  const vexo_pandel_special_t &sp = src.point ? st.point : st.track;
  const double lam = src.point ? st.par.ps_lam : st.par.td_lam;
  const double d = src.point ? ps_dist(perp_dist) : td_dist(perp_dist, cs_ori);
  Shape s;
  // A positive perp_dist does not ensure a positive d, since the track polynomial has an offset
  // that depends on the parameters. A d that fails is stored with ok = false, and callers treat it
  // like arguments out of range.
  if (d > 0.0 && d < std::numeric_limits<double>::infinity()) {
    s.ok = true;
    // With the initial parameters, 20 m and cs_ori = -1 give d = 28.466 and rho = 28.466 / 33.29 =
    // 0.855. Below 1 the density falls steadily from delay 0; above 1 it has a maximum.
    s.rho = d / lam;
    s.rate = sp.td_tau_scale;
    s.d_att = d / st.par.td_att;
    s.rho_lgtau = s.rho * sp.td_lgtau;
    s.lgam = vexo_lgamma(s.rho);
    // Logarithm of the integral of the unnormalised density over all delays, so exp(lg_norm) is
    // the part of the light that absorption leaves. For the example above it is -0.290 - 0.855 *
    // 0.813 = -0.986, or N = 0.373.
    s.lg_norm = -s.d_att - s.rho * sp.lg_td_tau_slew;
  }
  return src.shape.store(key, s);
}

// Logarithm of the density; the other densities start from it. Delays at or below zero, and NaN,
// have no probability.
double lgtd(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis) {
  const Shape &s = shape_of(src, perp_dist, cs_ori, cs_axis);
  if (!s.ok || !(delay > 0.0)) return kLogZero;
  // d_att cancels against its share of lg_norm, and what remains is rate^rho * t^(rho - 1) *
  // exp(-rate * t) / Gamma(rho), which integrates to 1. Summing logarithms keeps large powers and
  // Gamma values from overflowing.
  return log_or_zero((s.rho - 1.0) * std::log(delay) - s.rate * delay - s.d_att - s.rho_lgtau -
                     s.lgam - s.lg_norm);
}

double td(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis) {
  return exp_of_log(lgtd(src, delay, perp_dist, cs_ori, cs_axis));
}

// As the density is normalised, its integral up to the delay is the regularised incomplete gamma
// function P(rho, rate * delay), and lg_norm is not needed.
double td_int(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis) {
  // cs_axis belongs in this key because the lookup comes before the range check: without it, an
  // invalid cs_axis could be answered with the value of a valid one.
  const std::array<double, 4> key{delay, perp_dist, cs_ori, cs_axis};
  if (const double *v = src.td_int.find(key)) return *v;
  const Shape &s = shape_of(src, perp_dist, cs_ori, cs_axis);
  const double f = s.ok && delay > 0.0 ? vexo_gamac(s.rho, s.rate * delay) : 0.0;
  return src.td_int.store(key, f);
}

double lgtd_int(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis) {
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  return f > 0.0 ? std::log(f) : kLogZero;
}

// Derivative with respect to the delay, as p times the derivative of ln p. It changes sign at (rho
// - 1) / rate: for rho = 1.5 and rate = 0.00405 the density peaks near 123 ns.
double td_diff(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis) {
  const Shape &s = shape_of(src, perp_dist, cs_ori, cs_axis);
  if (!s.ok || !(delay > 0.0)) return 0.0;
  return td(src, delay, perp_dist, cs_ori, cs_axis) * ((s.rho - 1.0) / delay - s.rate);
}

// Arguments out of range give 0 here, not kLogZero, so the exported norm functions return 1 for
// them.
double lgtd_norm(Source &src, double perp_dist, double cs_ori, double cs_axis) {
  const Shape &s = shape_of(src, perp_dist, cs_ori, cs_axis);
  return s.ok ? s.lg_norm : 0.0;
}

// The first of n photoelectrons. A single photoelectron below 1.5; where
// F reaches 1 no photon can be first any more.
double td_mpe(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
              double pe) {
  if (pe < 1.5) return td(src, delay, perp_dist, cs_ori, cs_axis);
  // Rounds halves away from zero, so pe = 1.5 already means n = 2, and n is at least 2 from here
  // on.
  const double n = static_cast<double>(vexo_nint(pe));
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  // Also keeps log1p(-f) from becoming NaN should rounding put f above 1.
  if (f >= 1.0) return 0.0;
  const double lg = lgtd(src, delay, perp_dist, cs_ori, cs_axis);
  if (lg <= kLogZero) return 0.0;
  // n * (1 - F)^(n - 1) * p: one of the n photons arrives at this delay and the others later. For
  // n = 3 and F = 0.2 the factor on p is 3 * 0.64 = 1.92.
  return n * std::exp((n - 1.0) * std::log1p(-f) + lg);
}

// The logarithm of td_mpe, summed directly so that it stays usable where the density itself would
// underflow to 0.
double lgtd_mpe(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                double pe) {
  const double lg = lgtd(src, delay, perp_dist, cs_ori, cs_axis);
  if (pe < 1.5 || lg <= kLogZero) return lg;
  const double n = static_cast<double>(vexo_nint(pe));
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  if (f >= 1.0) return kLogZero;
  return log_or_zero(lg + std::log(n) + (n - 1.0) * std::log1p(-f));
}

double td_mpe_int(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                  double pe) {
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  if (pe < 1.5) return f;
  // 1 - (1 - F)^n without losing the small F to the rounding of 1 - F.
  const double n = static_cast<double>(vexo_nint(pe));
  // For n = 2 and F = 0.1 this is 1 - 0.81 = 0.19. At F = 1 the logarithm is -inf and the result
  // is exactly 1.
  return -std::expm1(n * std::log1p(-f));
}

double lgtd_mpe_int(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                    double pe) {
  const double f = td_mpe_int(src, delay, perp_dist, cs_ori, cs_axis, pe);
  return f > 0.0 ? std::log(f) : kLogZero;
}

double td_mpe_diff(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                   double pe) {
  const double dp = td_diff(src, delay, perp_dist, cs_ori, cs_axis);
  if (pe <= 1.5) return dp;
  const double p = td(src, delay, perp_dist, cs_ori, cs_axis);
  const double q = 1.0 - td_int(src, delay, perp_dist, cs_ori, cs_axis);
  // The general formula below for n = 2, where the power of q is 1.
  if (pe <= 2.5) return 2.0 * (q * dp - p * p);
  const double n = static_cast<double>(vexo_nint(pe));
  // Product rule applied to n * q^(n - 1) * p, with the derivative of q being -p. Factoring out
  // q^(n - 2) leaves q * p' - (n - 1) * p^2.
  return n * std::pow(q, n - 2.0) * (q * dp - (n - 1.0) * p * p);
}

// A Poisson number of photoelectrons of mean mu, at least one of them.
double lgtd_psa(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                double mu) {
  if (mu < 0.0) return kLogZero;
  const double lg = lgtd(src, delay, perp_dist, cs_ori, cs_axis);
  // Probability of at least one photoelectron, 1 - exp(-mu). With expm1 it keeps its digits for
  // small mu, where the plain difference would round to 0.
  const double w = -std::expm1(-mu);
  // For mu = 0 the factor mu / w tends to 1, so the single photoelectron density is the limit.
  // This also avoids 0 / 0.
  if (lg <= kLogZero || w <= 0.0) return lg;
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  // Logarithm of (mu / w) * p * exp(-mu * F); the exponential is the probability that no
  // photoelectron came earlier.
  return log_or_zero(std::log(mu / w) + lg - mu * f);
}

// (1 - exp(-mu * F)) / (1 - exp(-mu)), which reaches 1 at F = 1. For mu = 2 and F = 0.5 it is
// 0.632 / 0.865 = 0.731. With mu = 0 the limit is F itself.
double td_psa_int(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                  double mu) {
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  const double w = -std::expm1(-mu);
  return w != 0.0 ? -std::expm1(-mu * f) / w : f;
}

double lgtd_psa_int(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                    double mu) {
  const double f = td_psa_int(src, delay, perp_dist, cs_ori, cs_axis, mu);
  return f > 0.0 ? std::log(f) : kLogZero;
}

double td_psa_diff(Source &src, double delay, double perp_dist, double cs_ori, double cs_axis,
                   double mu) {
  const double dp = td_diff(src, delay, perp_dist, cs_ori, cs_axis);
  const double w = -std::expm1(-mu);
  if (w == 0.0) return dp;
  const double p = td(src, delay, perp_dist, cs_ori, cs_axis);
  const double f = td_int(src, delay, perp_dist, cs_ori, cs_axis);
  // Derivative of (mu / w) * p * exp(-mu * F): the exponential contributes -mu * p, which gives
  // the term -mu * p * p.
  return std::exp(-mu * f) * (mu / w) * (dp - mu * p * p);
}

// These serve the hit probabilities of the track and stand outside Source, as none of their keys
// involves a delay.
Memo<2> td_ph_dist_memo, td_ph_eps_ori_memo;
Memo<1> td_ph_eps_en_memo;

// The exponent k of the no-hit probability (1 - N)^k.
double hit_exponent(double cs_ori, double energy, double sensit) {
  // Can be 0 or below, for instance at energy 0, where the energy factor vanishes. Callers must
  // test for that before raising to this power.
  return td_ph_eps_ori(cs_ori, energy) * sensit * td_ph_eps_en(energy);
}

}  // namespace

// Must run after each change of st.par, since the derived constants are read without comparing
// them to the parameters.
void td_init_special() {
  PandelState &st = pandel_globals;
  derive(st.track, st.par, st.par.td_tau);
  derive(st.point, st.par, st.par.ps_tau);
  st.pending = false;
}

// Called through the memo of the shape, which has the same arguments.
double td_dist(double perp_dist, double cs_ori) {
  // Effective distance: linear in perp_dist, with an offset quadratic in cs_ori. Initially, 20 m
  // and cs_ori = -1 give 0.8395 * 20 + 3.094 + 3.946 + 4.636 = 28.466.
  const vexo_pandel_par_t &p = pandel_state().par;
  return p.td_dist_p1 * perp_dist + p.td_dist_p0_cs0 + p.td_dist_p0_cs1 * cs_ori +
         p.td_dist_p0_cs2 * cs_ori * cs_ori;
}

// The effective distance is the real one, so for a point source cs_ori and cs_axis matter only
// through the range check in shape_of.
double ps_dist(double perp_dist) { return perp_dist; }

double td_ph_eps_en(double energy) {
  const std::array<double, 1> key{energy};
  if (const double *v = td_ph_eps_en_memo.find(key)) return *v;
  const vexo_pandel_par_t &p = pandel_state().par;
  double eps = p.td_ph_eps_pe0 + p.td_ph_eps_pe1 * energy / 1000.0;
  // The factor is 1 at 1.0e5, so the two ranges join without a step. With the initial parameters,
  // energy 1.0e4 gives (1.978 + 0.002314) * 0.1 = 0.198, and energy 0 gives 0.
  if (energy < 1.0e5) eps *= energy / 1.0e5;
  return td_ph_eps_en_memo.store(key, eps);
}

double td_ph_eps_ori(double cs_ori, double energy) {
  const std::array<double, 2> key{cs_ori, energy};
  if (const double *v = td_ph_eps_ori_memo.find(key)) return *v;
  const vexo_pandel_par_t &p = pandel_state().par;
  // The fixed 100 equals 1.0e5 / 1000, so b is continuous at the limit. There, the initial
  // parameters give 1 + cs_ori * 0.473, which runs from 0.527 to 1.473.
  const double b = energy < 1.0e5 ? 100.0 : energy / 1000.0;
  return td_ph_eps_ori_memo.store(key,
                                  1.0 + cs_ori * p.td_ph_eps_ori_n0 * std::pow(b, p.td_ph_eps_ori_pow));
}

double td_ph_dist(double perp_dist, double energy) {
  const std::array<double, 2> key{perp_dist, energy};
  if (const double *v = td_ph_dist_memo.find(key)) return *v;
  const PandelState &st = pandel_state();
  // Without energy there is no light to spread; the logarithm is not taken.
  double d = 0.0;
  if (energy > 0.0) {
    // The argument is 0 at energy = 1000 * td_ph_dist_e0, where the initial parameters give d =
    // 0.7886 * 1.51676 = 1.196 times perp_dist. As tanh is bounded, the factor stays between a - b
    // and a + b; higher energies shorten d and so make a hit more likely.
    const double arg = st.par.td_ph_dist_l * (std::log(energy / 1000.0) - st.track.td_ph_dist_lge0);
    d = perp_dist * (st.par.td_ph_dist_a - st.par.td_ph_dist_b * std::tanh(arg)) * 1.51676;
  }
  return td_ph_dist_memo.store(key, d);
}

// The same expression as lg_norm in shape_of, but with the energy-dependent distance of
// td_ph_dist. For a perp_dist that is not positive it returns 0, which means N = 1, so vexo_pt_pnh
// then gives 0 if its exponent is positive.
double vexo_pt_lgph_norm(double perp_dist, double energy) {
  if (!(perp_dist > 0.0) || !(energy > 0.0)) return 0.0;
  const PandelState &st = pandel_state();
  const double d = td_ph_dist(perp_dist, energy);
  return -d / st.par.td_att - (d / st.par.td_lam) * st.track.lg_td_tau_slew;
}

}  // namespace vexo::detail

using vexo::detail::point_source;
using vexo::detail::track_source;

// Updates the parameters field by field: a refused field keeps its current value, not the initial
// one, so successive calls build on each other. Null changes no parameter and only recomputes the
// derived constants.
extern "C" void vexo_td_init(const vexo_pandel_par_t *ip) {
  using namespace vexo::detail;
  PandelState &st = pandel_globals;
  if (ip != nullptr)
    for (const FieldRule &r : kFieldRules)
      if (accepted(ip->*r.field, r.accept)) st.par.*r.field = ip->*r.field;
  td_init_special();
  // The memo keys contain only the arguments, not the parameters, so this counter is what shows
  // that stored values may stem from an earlier set. It advances on each call, even if no field
  // changed.
  ++st.generation;
}

// The track functions pass 0.0 as cs_axis, a valid cosine, so the check in shape_of cannot fail on
// it.
extern "C" double vexo_pt_td(double delay, double perp_dist, double cs_ori) {
  return vexo::detail::td(track_source, delay, perp_dist, cs_ori, 0.0);
}
extern "C" double vexo_pt_lgtd(double delay, double perp_dist, double cs_ori) {
  return vexo::detail::lgtd(track_source, delay, perp_dist, cs_ori, 0.0);
}
extern "C" double vexo_pt_td_int(double delay, double perp_dist, double cs_ori) {
  return vexo::detail::td_int(track_source, delay, perp_dist, cs_ori, 0.0);
}
extern "C" double vexo_pt_lgtd_int(double delay, double perp_dist, double cs_ori) {
  return vexo::detail::lgtd_int(track_source, delay, perp_dist, cs_ori, 0.0);
}
extern "C" double vexo_pt_td_diff(double delay, double perp_dist, double cs_ori) {
  return vexo::detail::td_diff(track_source, delay, perp_dist, cs_ori, 0.0);
}
extern "C" double vexo_pt_lgtd_norm(double perp_dist, double cs_ori) {
  return vexo::detail::lgtd_norm(track_source, perp_dist, cs_ori, 0.0);
}
extern "C" double vexo_pt_td_norm(double perp_dist, double cs_ori) {
  return std::exp(vexo_pt_lgtd_norm(perp_dist, cs_ori));
}
extern "C" double vexo_pt_td_mpe(double delay, double perp_dist, double cs_ori, double pe) {
  return vexo::detail::td_mpe(track_source, delay, perp_dist, cs_ori, 0.0, pe);
}
extern "C" double vexo_pt_lgtd_mpe(double delay, double perp_dist, double cs_ori, double pe) {
  return vexo::detail::lgtd_mpe(track_source, delay, perp_dist, cs_ori, 0.0, pe);
}
extern "C" double vexo_pt_td_mpe_int(double delay, double perp_dist, double cs_ori, double pe) {
  return vexo::detail::td_mpe_int(track_source, delay, perp_dist, cs_ori, 0.0, pe);
}
extern "C" double vexo_pt_lgtd_mpe_int(double delay, double perp_dist, double cs_ori, double pe) {
  return vexo::detail::lgtd_mpe_int(track_source, delay, perp_dist, cs_ori, 0.0, pe);
}
extern "C" double vexo_pt_td_mpe_diff(double delay, double perp_dist, double cs_ori, double pe) {
  return vexo::detail::td_mpe_diff(track_source, delay, perp_dist, cs_ori, 0.0, pe);
}
extern "C" double vexo_pt_lgtd_psa(double delay, double perp_dist, double cs_ori,
                                   double mean_pe) {
  return vexo::detail::lgtd_psa(track_source, delay, perp_dist, cs_ori, 0.0, mean_pe);
}
extern "C" double vexo_pt_td_psa(double delay, double perp_dist, double cs_ori, double mean_pe) {
  // Goes through the logarithm, so a delay without probability gives exactly 0.
  return vexo::detail::exp_of_log(vexo_pt_lgtd_psa(delay, perp_dist, cs_ori, mean_pe));
}
extern "C" double vexo_pt_td_psa_int(double delay, double perp_dist, double cs_ori,
                                     double mean_pe) {
  return vexo::detail::td_psa_int(track_source, delay, perp_dist, cs_ori, 0.0, mean_pe);
}
extern "C" double vexo_pt_lgtd_psa_int(double delay, double perp_dist, double cs_ori,
                                       double mean_pe) {
  return vexo::detail::lgtd_psa_int(track_source, delay, perp_dist, cs_ori, 0.0, mean_pe);
}
extern "C" double vexo_pt_td_psa_diff(double delay, double perp_dist, double cs_ori,
                                      double mean_pe) {
  return vexo::detail::td_psa_diff(track_source, delay, perp_dist, cs_ori, 0.0, mean_pe);
}

// The point source functions take the same path as those for the track, with point_source and the
// caller's cs_axis; a cs_axis outside -1 to 1 makes the density 0.
extern "C" double vexo_pp_td(double delay, double perp_dist, double cs_ori, double cs_axis) {
  return vexo::detail::td(point_source, delay, perp_dist, cs_ori, cs_axis);
}
extern "C" double vexo_pp_lgtd(double delay, double perp_dist, double cs_ori, double cs_axis) {
  return vexo::detail::lgtd(point_source, delay, perp_dist, cs_ori, cs_axis);
}
extern "C" double vexo_pp_td_int(double delay, double perp_dist, double cs_ori, double cs_axis) {
  return vexo::detail::td_int(point_source, delay, perp_dist, cs_ori, cs_axis);
}
extern "C" double vexo_pp_lgtd_int(double delay, double perp_dist, double cs_ori,
                                   double cs_axis) {
  return vexo::detail::lgtd_int(point_source, delay, perp_dist, cs_ori, cs_axis);
}
extern "C" double vexo_pp_td_diff(double delay, double perp_dist, double cs_ori, double cs_axis) {
  return vexo::detail::td_diff(point_source, delay, perp_dist, cs_ori, cs_axis);
}
extern "C" double vexo_pp_lgtd_norm(double perp_dist, double cs_ori, double cs_axis) {
  return vexo::detail::lgtd_norm(point_source, perp_dist, cs_ori, cs_axis);
}
extern "C" double vexo_pp_td_norm(double perp_dist, double cs_ori, double cs_axis) {
  return std::exp(vexo_pp_lgtd_norm(perp_dist, cs_ori, cs_axis));
}
extern "C" double vexo_pp_td_mpe(double delay, double perp_dist, double cs_ori, double cs_axis,
                                 double pe) {
  return vexo::detail::td_mpe(point_source, delay, perp_dist, cs_ori, cs_axis, pe);
}
extern "C" double vexo_pp_lgtd_mpe(double delay, double perp_dist, double cs_ori, double cs_axis,
                                   double pe) {
  return vexo::detail::lgtd_mpe(point_source, delay, perp_dist, cs_ori, cs_axis, pe);
}
extern "C" double vexo_pp_td_mpe_int(double delay, double perp_dist, double cs_ori,
                                     double cs_axis, double pe) {
  return vexo::detail::td_mpe_int(point_source, delay, perp_dist, cs_ori, cs_axis, pe);
}
extern "C" double vexo_pp_lgtd_mpe_int(double delay, double perp_dist, double cs_ori,
                                       double cs_axis, double pe) {
  return vexo::detail::lgtd_mpe_int(point_source, delay, perp_dist, cs_ori, cs_axis, pe);
}
extern "C" double vexo_pp_td_mpe_diff(double delay, double perp_dist, double cs_ori,
                                      double cs_axis, double pe) {
  return vexo::detail::td_mpe_diff(point_source, delay, perp_dist, cs_ori, cs_axis, pe);
}
extern "C" double vexo_pp_lgtd_psa(double delay, double perp_dist, double cs_ori, double cs_axis,
                                   double mean_pe) {
  return vexo::detail::lgtd_psa(point_source, delay, perp_dist, cs_ori, cs_axis, mean_pe);
}
extern "C" double vexo_pp_td_psa(double delay, double perp_dist, double cs_ori, double cs_axis,
                                 double mean_pe) {
  return vexo::detail::exp_of_log(vexo_pp_lgtd_psa(delay, perp_dist, cs_ori, cs_axis, mean_pe));
}
extern "C" double vexo_pp_td_psa_int(double delay, double perp_dist, double cs_ori,
                                     double cs_axis, double mean_pe) {
  return vexo::detail::td_psa_int(point_source, delay, perp_dist, cs_ori, cs_axis, mean_pe);
}
extern "C" double vexo_pp_lgtd_psa_int(double delay, double perp_dist, double cs_ori,
                                       double cs_axis, double mean_pe) {
  return vexo::detail::lgtd_psa_int(point_source, delay, perp_dist, cs_ori, cs_axis, mean_pe);
}
extern "C" double vexo_pp_td_psa_diff(double delay, double perp_dist, double cs_ori,
                                      double cs_axis, double mean_pe) {
  return vexo::detail::td_psa_diff(point_source, delay, perp_dist, cs_ori, cs_axis, mean_pe);
}

// Probability of no hit, (1 - N)^k, with N from vexo_pt_lgph_norm. N = 0.2 and k = 2 give 0.64.
extern "C" double vexo_pt_pnh(double perp_dist, double cs_ori, double energy, double sensit) {
  using namespace vexo::detail;
  const double k = hit_exponent(cs_ori, energy, sensit);
  // No light means no hit. Without this test a negative k could make pow divide by zero when N is
  // 1.
  if (k <= 0.0) return 1.0;
  return std::pow(1.0 - std::exp(vexo_pt_lgph_norm(perp_dist, energy)), k);
}

extern "C" double vexo_pt_ph(double perp_dist, double cs_ori, double energy, double sensit) {
  return 1.0 - vexo_pt_pnh(perp_dist, cs_ori, energy, sensit);
}

// Probability of no hit between two delays. Negative limits are raised to 0, and an empty,
// reversed or NaN window gives 1.
extern "C" double vexo_pt_pnh_dt(double perp_dist, double cs_ori, double energy, double sensit,
                                 double tmin, double tmax) {
  using namespace vexo::detail;
  const double t1 = tmin > 0.0 ? tmin : 0.0;
  const double t2 = tmax > 0.0 ? tmax : 0.0;
  if (!(t2 > t1)) return 1.0;
  const double k = hit_exponent(cs_ori, energy, sensit);
  if (k <= 0.0) return 1.0;
  // Share of the light that arrives in the window. It uses the distance from td_dist, while the
  // norm below uses the one from td_ph_dist. For valid arguments, a window from 0 to very late
  // delays brings the share to 1 and the result to that of vexo_pt_pnh.
  const double in_window = vexo_pt_td_int(t2, perp_dist, cs_ori) - vexo_pt_td_int(t1, perp_dist, cs_ori);
  // With N = 0.2, k = 2 and half of the light in the window, this is (1 - 0.1)^2 = 0.81, against
  // 0.64 without a time limit.
  return std::pow(1.0 - in_window * std::exp(vexo_pt_lgph_norm(perp_dist, energy)), k);
}

extern "C" double vexo_pt_ph_dt(double perp_dist, double cs_ori, double energy, double sensit,
                                double tmin, double tmax) {
  return 1.0 - vexo_pt_pnh_dt(perp_dist, cs_ori, energy, sensit, tmin, tmax);
}
