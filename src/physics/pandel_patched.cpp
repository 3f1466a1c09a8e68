/*
 * Replaces the early part of a delay density by a smooth curve: the base function from t0 on, a
 * cubic between 0 and t0, and half a Gaussian for negative delays. The extern "C" entry points
 * pack their arguments into Args and pass a Family and its memo to patched() or lg_patched(),
 * which check the geometry, pick the region and get the coefficients from patch(). Coefficients
 * stay in memos shared by the density, its logarithm and, for the plain point source, the
 * cumulative, so calls with equal arguments fit them once. Installing a parameter set changes the
 * generation number, after which the next lookup fits again.
 */
#include <cmath>

#include "physics/pandel_internal.h"
#include "vexo/pandel.h"

namespace vexo::detail {
namespace {

// The arguments of one patched call besides the delay; `extra` is pe or
// mean_pe where the family takes one.
struct Args {
  double perp_dist, cs_ori, cs_axis, extra;
};

using BaseFn = double (*)(double delay, const Args &a);

// A family of base functions that a patch is built on.
struct Family {
  // The four pointers have the same type and are filled by position, so swapping two of them in a
  // table below would still compile. The order is density, logarithm, cumulative, derivative.
  BaseFn p, lg, f, dp;
  bool point;     // derived record of the point source, else of the track
  bool cut_100m;  // beyond 100 m the plain density is used everywhere
};

// The patch a0 + a2 t^2 + a3 t^3 below t0, a0 exp(-t^2 / (2 sigma^2))
// below 0, and the base cumulative f0 at t0 that it holds.
struct Patch {
  // a0 serves both as the peak of the Gaussian and as the constant term of the cubic, which makes
  // the two pieces join at 0.
  double a0, a2, a3, f0;
};

// The track families ignore cs_axis, and their entry points pass 0 for it so that it never splits
// the memo key.
const Family kTrack{
    [](double t, const Args &a) { return vexo_pt_td(t, a.perp_dist, a.cs_ori); },
    [](double t, const Args &a) { return vexo_pt_lgtd(t, a.perp_dist, a.cs_ori); },
    [](double t, const Args &a) { return vexo_pt_td_int(t, a.perp_dist, a.cs_ori); },
    [](double t, const Args &a) { return vexo_pt_td_diff(t, a.perp_dist, a.cs_ori); },
    false, true};
const Family kTrackMpe{
    [](double t, const Args &a) { return vexo_pt_td_mpe(t, a.perp_dist, a.cs_ori, a.extra); },
    [](double t, const Args &a) { return vexo_pt_lgtd_mpe(t, a.perp_dist, a.cs_ori, a.extra); },
    [](double t, const Args &a) { return vexo_pt_td_mpe_int(t, a.perp_dist, a.cs_ori, a.extra); },
    [](double t, const Args &a) { return vexo_pt_td_mpe_diff(t, a.perp_dist, a.cs_ori, a.extra); },
    false, false};
const Family kTrackPsa{
    [](double t, const Args &a) { return vexo_pt_td_psa(t, a.perp_dist, a.cs_ori, a.extra); },
    [](double t, const Args &a) { return vexo_pt_lgtd_psa(t, a.perp_dist, a.cs_ori, a.extra); },
    [](double t, const Args &a) { return vexo_pt_td_psa_int(t, a.perp_dist, a.cs_ori, a.extra); },
    [](double t, const Args &a) { return vexo_pt_td_psa_diff(t, a.perp_dist, a.cs_ori, a.extra); },
    false, false};
const Family kPoint{
    [](double t, const Args &a) { return vexo_pp_td(t, a.perp_dist, a.cs_ori, a.cs_axis); },
    [](double t, const Args &a) { return vexo_pp_lgtd(t, a.perp_dist, a.cs_ori, a.cs_axis); },
    [](double t, const Args &a) { return vexo_pp_td_int(t, a.perp_dist, a.cs_ori, a.cs_axis); },
    [](double t, const Args &a) { return vexo_pp_td_diff(t, a.perp_dist, a.cs_ori, a.cs_axis); },
    true, false};
const Family kPointMpe{
    [](double t, const Args &a) {
      return vexo_pp_td_mpe(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    [](double t, const Args &a) {
      return vexo_pp_lgtd_mpe(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    [](double t, const Args &a) {
      return vexo_pp_td_mpe_int(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    [](double t, const Args &a) {
      return vexo_pp_td_mpe_diff(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    true, false};
const Family kPointPsa{
    [](double t, const Args &a) {
      return vexo_pp_td_psa(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    [](double t, const Args &a) {
      return vexo_pp_lgtd_psa(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    [](double t, const Args &a) {
      return vexo_pp_td_psa_int(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    [](double t, const Args &a) {
      return vexo_pp_td_psa_diff(t, a.perp_dist, a.cs_ori, a.cs_axis, a.extra);
    },
    true, false};

// One memo of the coefficients per family: they depend on the distance and
// the extra argument only, so the delays of one module share them.
Memo<4, Patch> track_patch, track_mpe_patch, track_psa_patch;
// The key does not say which family it belongs to, so each family needs its own memo; with a
// shared one, equal arguments would return another family's coefficients.
Memo<4, Patch> point_patch, point_mpe_patch, point_psa_patch;

// Going through pandel_state() computes pending derived records before t0 or its powers are read.
const vexo_pandel_special_t &special(const Family &fam) {
  return fam.point ? pandel_state().point : pandel_state().track;
}

// A NaN distance or cs_ori fails these comparisons and is rejected as well. cs_axis and extra are
// not checked here.
bool valid(const Args &a) {
  return a.perp_dist > 0.0 && a.cs_ori >= -1.0 && a.cs_ori <= 1.0;
}

// The curve below t0 must meet the base density at t0 in value and slope,
// be flat at 0 and hold the base probability F(t0) together with the half
// Gaussian, whose area is a0 t0 / 2 because t0 = sigma sqrt(2 pi).
const Patch &patch(const Family &fam, Memo<4, Patch> &memo, const Args &a) {
  // The result refers to the memo entry itself, so a later call on the same memo with other
  // arguments overwrites it.
  const std::array<double, 4> key{a.perp_dist, a.cs_ori, a.cs_axis, a.extra};
  if (const Patch *c = memo.find(key)) return *c;
  const vexo_pandel_special_t &s = special(fam);
  const double t0 = s.td_t0;
  const double p0 = fam.p(t0, a), f0 = fam.f(t0, a), dp0 = fam.dp(t0, a);
  Patch c;
  // Closed solution of the three conditions, which needs td_t0_dsq1 to td_t0_dsq4 to be the
  // inverse powers of t0. With t0 = 2, p0 = 0.1, f0 = 0.3 and dp0 = 0.06 it gives a0 = 0.11, a2 =
  // -0.0375 and a3 = 0.0175. The value at 2 is then 0.11 - 0.15 + 0.14 = 0.1, the slope -0.15 +
  // 0.21 = 0.06, and the area 0.11 + (0.22 - 0.1 + 0.07) = 0.3.
  c.a0 = f0 * s.td_t0_dsq1 - p0 / 2.0 + t0 * dp0 / 12.0;
  c.a2 = -3.0 * f0 * s.td_t0_dsq3 - 1.25 * dp0 * s.td_t0_dsq1 + 4.5 * p0 * s.td_t0_dsq2;
  c.a3 = 2.0 * f0 * s.td_t0_dsq4 + (7.0 / 6.0) * dp0 * s.td_t0_dsq2 - 3.0 * p0 * s.td_t0_dsq3;
  c.f0 = f0;
  return memo.store(key, c);
}

// The missing linear term is what makes the slope zero at t = 0, like that of the Gaussian there.
double cubic(const Patch &c, double t) { return c.a0 + t * t * (c.a2 + c.a3 * t); }

// At large distances the fitted patch can dip below zero: a density is never
// negative, and its logarithm is that of a zero probability there.
double density_or_zero(double v) { return v > 0.0 ? v : 0.0; }
// The comparison is also false for NaN, which therefore becomes kLogZero.
double log_or_zero(double v) { return v > 0.0 ? std::log(v) : kLogZero; }

double patched(const Family &fam, Memo<4, Patch> &memo, const Args &a, double delay) {
  if (!valid(a)) return kLogZero;
  const vexo_pandel_special_t &s = special(fam);
  // At t0 itself the base function answers, and the fit agrees with it there. A distance of
  // exactly 100 still takes the patch. lg_patched() must keep the same test, or the density and
  // its logarithm would switch curves at different places.
  if (delay >= s.td_t0 || (fam.cut_100m && a.perp_dist > 100.0)) return fam.p(delay, a);
  const Patch &c = patch(fam, memo, a);
  if (delay <= 0.0)
    return density_or_zero(c.a0) * std::exp(-delay * delay * s.td_sigma_d_2square);
  return density_or_zero(cubic(c, delay));
}

double lg_patched(const Family &fam, Memo<4, Patch> &memo, const Args &a, double delay) {
  if (!valid(a)) return kLogZero;
  const vexo_pandel_special_t &s = special(fam);
  if (delay >= s.td_t0 || (fam.cut_100m && a.perp_dist > 100.0)) return fam.lg(delay, a);
  const Patch &c = patch(fam, memo, a);
  if (delay <= 0.0) {
    // Checked before the log, which has no finite value for a zero or negative a0.
    if (!(c.a0 > 0.0)) return kLogZero;
    // The exponent is subtracted directly instead of taking the log of patched(): 40 sigma early,
    // exp(-800) underflows to 0, while this form still gives log(a0) - 800. The floor on the next
    // line keeps the result from falling below kLogZero.
    const double lg = std::log(c.a0) - delay * delay * s.td_sigma_d_2square;
    return lg > kLogZero ? lg : kLogZero;
  }
  return log_or_zero(cubic(c, delay));
}

}  // namespace
}  // namespace vexo::detail

using vexo::detail::Args;
using vexo::detail::lg_patched;
using vexo::detail::patched;

extern "C" double vexo_pt_td_patched(double delay, double perp_dist, double cs_ori) {
  using namespace vexo::detail;
  return patched(kTrack, track_patch, Args{perp_dist, cs_ori, 0.0, 0.0}, delay);
}
extern "C" double vexo_pt_lgtd_patched(double delay, double perp_dist, double cs_ori) {
  using namespace vexo::detail;
  return lg_patched(kTrack, track_patch, Args{perp_dist, cs_ori, 0.0, 0.0}, delay);
}
extern "C" double vexo_pt_td_mpe_patched(double delay, double perp_dist, double cs_ori,
                                         double pe) {
  using namespace vexo::detail;
  return patched(kTrackMpe, track_mpe_patch, Args{perp_dist, cs_ori, 0.0, pe}, delay);
}
extern "C" double vexo_pt_lgtd_mpe_patched(double delay, double perp_dist, double cs_ori,
                                           double pe) {
  using namespace vexo::detail;
  return lg_patched(kTrackMpe, track_mpe_patch, Args{perp_dist, cs_ori, 0.0, pe}, delay);
}
extern "C" double vexo_pt_td_psa_patched(double delay, double perp_dist, double cs_ori,
                                         double mean_pe) {
  using namespace vexo::detail;
  return patched(kTrackPsa, track_psa_patch, Args{perp_dist, cs_ori, 0.0, mean_pe}, delay);
}
extern "C" double vexo_pt_lgtd_psa_patched(double delay, double perp_dist, double cs_ori,
                                           double mean_pe) {
  using namespace vexo::detail;
  return lg_patched(kTrackPsa, track_psa_patch, Args{perp_dist, cs_ori, 0.0, mean_pe}, delay);
}
extern "C" double vexo_pp_td_patched(double delay, double perp_dist, double cs_ori,
                                     double cs_axis) {
  using namespace vexo::detail;
  return patched(kPoint, point_patch, Args{perp_dist, cs_ori, cs_axis, 0.0}, delay);
}
extern "C" double vexo_pp_lgtd_patched(double delay, double perp_dist, double cs_ori,
                                       double cs_axis) {
  using namespace vexo::detail;
  return lg_patched(kPoint, point_patch, Args{perp_dist, cs_ori, cs_axis, 0.0}, delay);
}
extern "C" double vexo_pp_td_mpe_patched(double delay, double perp_dist, double cs_ori,
                                         double cs_axis, double pe) {
  using namespace vexo::detail;
  return patched(kPointMpe, point_mpe_patch, Args{perp_dist, cs_ori, cs_axis, pe}, delay);
}
extern "C" double vexo_pp_lgtd_mpe_patched(double delay, double perp_dist, double cs_ori,
                                           double cs_axis, double pe) {
  using namespace vexo::detail;
  return lg_patched(kPointMpe, point_mpe_patch, Args{perp_dist, cs_ori, cs_axis, pe}, delay);
}
extern "C" double vexo_pp_td_psa_patched(double delay, double perp_dist, double cs_ori,
                                         double cs_axis, double mean_pe) {
  using namespace vexo::detail;
  return patched(kPointPsa, point_psa_patch, Args{perp_dist, cs_ori, cs_axis, mean_pe}, delay);
}
extern "C" double vexo_pp_lgtd_psa_patched(double delay, double perp_dist, double cs_ori,
                                           double cs_axis, double mean_pe) {
  using namespace vexo::detail;
  return lg_patched(kPointPsa, point_psa_patch, Args{perp_dist, cs_ori, cs_axis, mean_pe},
                    delay);
}

// Cumulative of vexo_pp_td_patched. The point family has no 100 m cut, so the delay alone picks
// the branch.
extern "C" double vexo_pp_td_patched_int(double delay, double dist, double cs_ori,
                                         double cs_axis) {
  using namespace vexo::detail;
  // The extra argument must be 0 as in vexo_pp_td_patched, so that both find the same entry in
  // point_patch.
  const Args a{dist, cs_ori, cs_axis, 0.0};
  if (!valid(a)) return kLogZero;
  const vexo_pandel_special_t &s = pandel_state().point;
  const double t0 = s.td_t0;
  if (delay > t0) return vexo_pp_td_int(delay, dist, cs_ori, cs_axis);
  const Patch &c = patch(kPoint, point_patch, a);
  if (delay <= 0.0) {
    // The half Gaussian's tail beyond |delay| in closed form: t0 / 2 is its
    // whole area sigma sqrt(pi / 2), so what is left is that times erfc.
    const double sigma = pandel_state().par.td_sigma;
    // At one sigma early, erfc(0.707) leaves about 0.317 of the half area.
    return density_or_zero(c.a0) * (t0 / 2.0) * std::erfc(-delay / (sigma * std::sqrt(2.0)));
  }
  // Integrates backwards from t0, so the result is exactly f0 at t0 and falls to a0 t0 / 2 towards
  // 0, where the erfc branch takes over. With the coefficients worked out in patch(), a delay of 1
  // gives 0.3 - 0.11 + 0.0875 - 0.0656 = 0.2119.
  const double d2 = delay * delay, t02 = t0 * t0;
  return density_or_zero(c.f0 - c.a0 * (t0 - delay) - c.a2 * (t02 * t0 - d2 * delay) / 3.0 -
                         c.a3 * (t02 * t02 - d2 * d2) / 4.0);
}

extern "C" double vexo_pp_td_psd_patched(double delay, double dist, double cs_ori,
                                         double cs_axis, double mean_pe) {
  using namespace vexo::detail;
  // Tested here because the calls below would return kLogZero, which the formula would then use as
  // a density and a probability.
  if (!valid(Args{dist, cs_ori, cs_axis, 0.0})) return kLogZero;
  const double p = vexo_pp_td_patched(delay, dist, cs_ori, cs_axis);
  // Up to a mean of 0.5 the plain density is returned without reweighting.
  if (mean_pe <= 0.5) return p;
  const double f = vexo_pp_td_patched_int(delay, dist, cs_ori, cs_axis);
  // The denominator is 1 - exp(-mean_pe), which keeps the total at 1 as f runs from 0 to 1. For a
  // mean of 1 the weight on p falls from 1.58 at f = 0 to 0.58 at f = 1, favouring early delays.
  return std::exp(-mean_pe * f) * mean_pe * p / -std::expm1(-mean_pe);
}

// Not normalised: the value is 1 at t = 0, and the width factor is the one the point patches use
// below 0.
extern "C" double vexo_gauss_jitter(double t) {
  return std::exp(-t * t * vexo::detail::pandel_state().point.td_sigma_d_2square);
}
