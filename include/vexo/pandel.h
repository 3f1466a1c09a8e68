/**
 * @file pandel.h
 * @brief Pandel photon arrival-time functions and their Gaussian-patched
 *        forms, for muon tracks and point-like light sources.
 *
 * The delay t (ns) is the hit time minus the arrival time of unscattered
 * light (vexo_art for tracks, vexo_pnt_art for point sources). For a track,
 * @p perp_dist is the perpendicular distance of the module (m) and
 * @p cs_ori the cosine of the light's incidence on the module axis, both as
 * given by vexo_tang; for a point source, @p perp_dist is the distance of the
 * module from the source and @p cs_axis a second cosine that is only checked
 * to lie in [-1, 1].
 *
 * The delay follows a gamma distribution with shape rho = d / lambda and
 * rate b = 1/tau + c_ice_g / lambda_a, where d is the effective distance:
 * d = td_dist_p1 * perp_dist + td_dist_p0_cs0 + td_dist_p0_cs1 * cs_ori
 * + td_dist_p0_cs2 * cs_ori^2 for tracks and d = perp_dist for point sources.
 *
 * Out-of-range arguments (delay <= 0 where a delay must be positive,
 * perp_dist <= 0, a cosine outside [-1, 1], an effective distance <= 0)
 * give 0 from densities, cumulatives and derivatives and VEXO_PANDEL_LOG_ZERO
 * from logarithms. No function reports an error or prints.
 *
 * The functions share one module-wide parameter set (initially
 * vexo_pandel_par_h2) and keep one-entry memos of their last arguments, so
 * they are not reentrant. Installing a parameter set with vexo_td_init
 * forgets every memo.
 */
#ifndef VEXO_PANDEL_H
#define VEXO_PANDEL_H

#include "defs.h"

VEXO_BEGIN_DECLS

/** @brief The logarithm of a zero probability: minus the largest finite
 *         single-precision number. */
#define VEXO_PANDEL_LOG_ZERO (-3.4028234663852886e38)

/** @brief Parameters of the Pandel functions (eighteen doubles). */
typedef struct {
  double td_tau;            /**< tau of the track delay distribution, ns */
  double td_lam;            /**< lambda of the track delay distribution, m */
  double td_att;            /**< absorption length lambda_a, m (both sources) */
  double ps_tau;            /**< tau of the point-source delay distribution, ns */
  double ps_lam;            /**< lambda of the point-source distribution, m */
  double td_sigma;          /**< width sigma of the Gaussian patch, ns */
  double td_dist_p1;        /**< effective track distance: slope in perp_dist */
  double td_dist_p0_cs0;    /**< effective track distance offset, constant, m */
  double td_dist_p0_cs1;    /**< offset, linear term in cs_ori, m */
  double td_dist_p0_cs2;    /**< offset, quadratic term in cs_ori, m */
  double td_ph_eps_pe0;     /**< hit efficiency, constant term */
  double td_ph_eps_pe1;     /**< hit efficiency, slope per 1000 energy units */
  double td_ph_eps_ori_n0;  /**< orientation factor amplitude */
  double td_ph_eps_ori_pow; /**< orientation factor energy exponent */
  double td_ph_dist_a;      /**< photon-distance factor, constant */
  double td_ph_dist_b;      /**< photon-distance factor, energy-term amplitude */
  double td_ph_dist_l;      /**< photon-distance factor, tanh slope */
  double td_ph_dist_e0;     /**< photon-distance factor, centre energy / 1000 */
} vexo_pandel_par_t;

/** @brief Quantities derived from the parameters for one light source. */
typedef struct {
  double td_lgtau;           /**< ln tau */
  double td_tau_slew;        /**< 1 + c_ice_g * tau / td_att */
  double lg_td_tau_slew;     /**< ln td_tau_slew */
  double td_tau_scale;       /**< rate b = 1/tau + c_ice_g / td_att, 1/ns */
  double td_sigma_d_2square; /**< 1 / (2 sigma^2) */
  double td_t0;              /**< end of the patch t0 = sigma * sqrt(2 pi), ns */
  double td_t0_dsq4;         /**< 1 / t0^4 */
  double td_t0_dsq3;         /**< 1 / t0^3 */
  double td_t0_dsq2;         /**< 1 / t0^2 */
  double td_t0_dsq1;         /**< 1 / t0 */
  double td_ph_dist_lge0;    /**< ln td_ph_dist_e0 */
} vexo_pandel_special_t;

/** @brief Predefined parameter sets; h2 is in force until vexo_td_init. */
VEXO_API extern const vexo_pandel_par_t vexo_pandel_par_h0;
VEXO_API extern const vexo_pandel_par_t vexo_pandel_par_h1; /**< @copydoc vexo_pandel_par_h0 */
VEXO_API extern const vexo_pandel_par_t vexo_pandel_par_h2; /**< @copydoc vexo_pandel_par_h0 */
VEXO_API extern const vexo_pandel_par_t vexo_pandel_par_h3; /**< @copydoc vexo_pandel_par_h0 */
VEXO_API extern const vexo_pandel_par_t vexo_pandel_par_h4; /**< @copydoc vexo_pandel_par_h0 */

/**
 * @brief Install a parameter set for all later calls.
 *
 * A field below -1e6 ("not set") keeps its current value; -1e6 itself is
 * installed, except in td_tau, ps_tau and td_dist_p0_cs2. The
 * fields that must be positive for the distributions to exist (td_tau,
 * ps_tau, td_lam, ps_lam, td_att, td_sigma, td_ph_dist_e0) keep their current
 * value unless the new one is positive and finite; NaN is never installed.
 * The derived quantities are recomputed and every memo is forgotten.
 * @param[in] ip the new parameters, read only; NULL only recomputes.
 */
VEXO_API void vexo_td_init(const vexo_pandel_par_t *ip);

/* ------------------------------------------------------------- tracks */

/** @brief Track: density p(t) of the delay, 1/ns. */
VEXO_API double vexo_pt_td(double delay, double perp_dist, double cs_ori);
/** @brief Track: ln p(t); VEXO_PANDEL_LOG_ZERO out of range. */
VEXO_API double vexo_pt_lgtd(double delay, double perp_dist, double cs_ori);
/** @brief Track: cumulative F(t) = P(rho, b t), 0 for delay <= 0. */
VEXO_API double vexo_pt_td_int(double delay, double perp_dist, double cs_ori);
/** @brief Track: ln F(t); VEXO_PANDEL_LOG_ZERO when F <= 0. */
VEXO_API double vexo_pt_lgtd_int(double delay, double perp_dist, double cs_ori);
/** @brief Track: time derivative dp/dt of the density. */
VEXO_API double vexo_pt_td_diff(double delay, double perp_dist, double cs_ori);
/** @brief Track: the absorption normalisation N = exp(-d/lambda_a) /
 *         td_tau_slew^rho; 1 out of range. */
VEXO_API double vexo_pt_td_norm(double perp_dist, double cs_ori);
/** @brief Track: ln N; 0 out of range. */
VEXO_API double vexo_pt_lgtd_norm(double perp_dist, double cs_ori);

/**
 * @brief Track: density of the first of n photoelectrons.
 * @param[in] pe the number of photoelectrons, rounded with vexo_nint; below
 *               1.5 the single-photon density.
 * @return n p (1 - F)^(n-1); 0 where F >= 1 or out of range.
 */
VEXO_API double vexo_pt_td_mpe(double delay, double perp_dist, double cs_ori, double pe);
/** @brief Track: logarithm of vexo_pt_td_mpe; VEXO_PANDEL_LOG_ZERO where it is 0. */
VEXO_API double vexo_pt_lgtd_mpe(double delay, double perp_dist, double cs_ori, double pe);
/** @brief Track: cumulative of the first of n photoelectrons, 1 - (1 - F)^n. */
VEXO_API double vexo_pt_td_mpe_int(double delay, double perp_dist, double cs_ori, double pe);
/** @brief Track: its logarithm; VEXO_PANDEL_LOG_ZERO where it is 0. */
VEXO_API double vexo_pt_lgtd_mpe_int(double delay, double perp_dist, double cs_ori, double pe);
/**
 * @brief Track: time derivative of the first-of-n density.
 *
 * Its thresholds differ from those of the density: pe <= 1.5 gives the
 * single-photon derivative, 1.5 < pe <= 2.5 the form of n = 2.
 */
VEXO_API double vexo_pt_td_mpe_diff(double delay, double perp_dist, double cs_ori, double pe);

/**
 * @brief Track: density of the first photon of a Poisson number of
 *        photoelectrons with mean @p mean_pe.
 * @return mu p exp(-mu F) / (1 - exp(-mu)); p itself for mu = 0; 0 for
 *         mu < 0 or out of range.
 */
VEXO_API double vexo_pt_td_psa(double delay, double perp_dist, double cs_ori, double mean_pe);
/** @brief Track: logarithm of vexo_pt_td_psa; VEXO_PANDEL_LOG_ZERO where it is 0. */
VEXO_API double vexo_pt_lgtd_psa(double delay, double perp_dist, double cs_ori, double mean_pe);
/** @brief Track: cumulative of the Poisson form, (1 - exp(-mu F)) / (1 - exp(-mu)). */
VEXO_API double vexo_pt_td_psa_int(double delay, double perp_dist, double cs_ori, double mean_pe);
/** @brief Track: its logarithm; VEXO_PANDEL_LOG_ZERO where it is <= 0. */
VEXO_API double vexo_pt_lgtd_psa_int(double delay, double perp_dist, double cs_ori, double mean_pe);
/** @brief Track: time derivative of the Poisson form. */
VEXO_API double vexo_pt_td_psa_diff(double delay, double perp_dist, double cs_ori, double mean_pe);

/* ------------------------------------------------------ point sources */

/** @brief Point source: density p(t); @p perp_dist is the source distance. */
VEXO_API double vexo_pp_td(double delay, double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: ln p(t). */
VEXO_API double vexo_pp_lgtd(double delay, double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: cumulative F(t). */
VEXO_API double vexo_pp_td_int(double delay, double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: ln F(t). */
VEXO_API double vexo_pp_lgtd_int(double delay, double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: dp/dt. */
VEXO_API double vexo_pp_td_diff(double delay, double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: normalisation N; 1 out of range. */
VEXO_API double vexo_pp_td_norm(double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: ln N; 0 out of range. */
VEXO_API double vexo_pp_lgtd_norm(double perp_dist, double cs_ori, double cs_axis);
/** @brief Point source: first of n photoelectrons (see vexo_pt_td_mpe). */
VEXO_API double vexo_pp_td_mpe(double delay, double perp_dist, double cs_ori, double cs_axis,
                               double pe);
/** @brief Point source: its logarithm. */
VEXO_API double vexo_pp_lgtd_mpe(double delay, double perp_dist, double cs_ori, double cs_axis,
                                 double pe);
/** @brief Point source: its cumulative. */
VEXO_API double vexo_pp_td_mpe_int(double delay, double perp_dist, double cs_ori,
                                   double cs_axis, double pe);
/** @brief Point source: logarithm of its cumulative. */
VEXO_API double vexo_pp_lgtd_mpe_int(double delay, double perp_dist, double cs_ori,
                                     double cs_axis, double pe);
/** @brief Point source: its time derivative (see vexo_pt_td_mpe_diff). */
VEXO_API double vexo_pp_td_mpe_diff(double delay, double perp_dist, double cs_ori,
                                    double cs_axis, double pe);
/** @brief Point source: Poisson form (see vexo_pt_td_psa). */
VEXO_API double vexo_pp_td_psa(double delay, double perp_dist, double cs_ori, double cs_axis,
                               double mean_pe);
/** @brief Point source: its logarithm. */
VEXO_API double vexo_pp_lgtd_psa(double delay, double perp_dist, double cs_ori, double cs_axis,
                                 double mean_pe);
/** @brief Point source: its cumulative. */
VEXO_API double vexo_pp_td_psa_int(double delay, double perp_dist, double cs_ori,
                                   double cs_axis, double mean_pe);
/** @brief Point source: logarithm of its cumulative. */
VEXO_API double vexo_pp_lgtd_psa_int(double delay, double perp_dist, double cs_ori,
                                     double cs_axis, double mean_pe);
/** @brief Point source: its time derivative. */
VEXO_API double vexo_pp_td_psa_diff(double delay, double perp_dist, double cs_ori,
                                    double cs_axis, double mean_pe);

/* --------------------------------------------------- hit probabilities */

/**
 * @brief Track: probability that a module is not hit at all.
 * @param[in] perp_dist perpendicular distance, m.
 * @param[in] cs_ori    incidence cosine.
 * @param[in] energy    track energy in the unit of the track record; 0 or
 *                      below (the "not set" -1000 included) means no light.
 * @param[in] sensit    relative sensitivity of the module.
 * @return (1 - N_ph)^k with k from efficiency, orientation and sensitivity;
 *         1 when k <= 0.
 */
VEXO_API double vexo_pt_pnh(double perp_dist, double cs_ori, double energy, double sensit);
/** @brief Track: 1 - vexo_pt_pnh. */
VEXO_API double vexo_pt_ph(double perp_dist, double cs_ori, double energy, double sensit);
/**
 * @brief Track: probability of no hit with a delay in [@p tmin, @p tmax].
 *
 * Negative limits count from delay 0; an empty window (tmax <= tmin after
 * that) and k <= 0 give 1.
 */
VEXO_API double vexo_pt_pnh_dt(double perp_dist, double cs_ori, double energy, double sensit,
                               double tmin, double tmax);
/** @brief Track: 1 - vexo_pt_pnh_dt. */
VEXO_API double vexo_pt_ph_dt(double perp_dist, double cs_ori, double energy, double sensit,
                              double tmin, double tmax);

/* ------------------------------------------------ Gaussian-patched forms */

/**
 * @brief Track: density patched below t0 = sigma sqrt(2 pi).
 *
 * Below t0 the density is a cubic a0 + a2 t^2 + a3 t^3 that meets the
 * Pandel density at t0 in value and slope, is flat at 0 and holds the
 * probability F(t0); for t <= 0 it is the half Gaussian
 * a0 exp(-t^2 / (2 sigma^2)). Beyond perp_dist 100 m the plain density.
 * @return the density, 0 where the patch is not positive;
 *         VEXO_PANDEL_LOG_ZERO for perp_dist <= 0 or cs_ori outside [-1, 1].
 */
VEXO_API double vexo_pt_td_patched(double delay, double perp_dist, double cs_ori);
/** @brief Track: logarithm of vexo_pt_td_patched; VEXO_PANDEL_LOG_ZERO where it is <= 0. */
VEXO_API double vexo_pt_lgtd_patched(double delay, double perp_dist, double cs_ori);
/** @brief Track: patched first-of-n density (no 100 m cut). */
VEXO_API double vexo_pt_td_mpe_patched(double delay, double perp_dist, double cs_ori, double pe);
/** @brief Track: its logarithm. */
VEXO_API double vexo_pt_lgtd_mpe_patched(double delay, double perp_dist, double cs_ori,
                                         double pe);
/** @brief Track: patched Poisson form (no 100 m cut). */
VEXO_API double vexo_pt_td_psa_patched(double delay, double perp_dist, double cs_ori,
                                       double mean_pe);
/** @brief Track: its logarithm. */
VEXO_API double vexo_pt_lgtd_psa_patched(double delay, double perp_dist, double cs_ori,
                                         double mean_pe);
/** @brief Point source: patched density (see vexo_pt_td_patched, no cut). */
VEXO_API double vexo_pp_td_patched(double delay, double perp_dist, double cs_ori,
                                   double cs_axis);
/** @brief Point source: its logarithm. */
VEXO_API double vexo_pp_lgtd_patched(double delay, double perp_dist, double cs_ori,
                                     double cs_axis);
/** @brief Point source: patched first-of-n density. */
VEXO_API double vexo_pp_td_mpe_patched(double delay, double perp_dist, double cs_ori,
                                       double cs_axis, double pe);
/** @brief Point source: its logarithm. */
VEXO_API double vexo_pp_lgtd_mpe_patched(double delay, double perp_dist, double cs_ori,
                                         double cs_axis, double pe);
/** @brief Point source: patched Poisson form. */
VEXO_API double vexo_pp_td_psa_patched(double delay, double perp_dist, double cs_ori,
                                       double cs_axis, double mean_pe);
/** @brief Point source: its logarithm. */
VEXO_API double vexo_pp_lgtd_psa_patched(double delay, double perp_dist, double cs_ori,
                                         double cs_axis, double mean_pe);
/**
 * @brief Point source: cumulative of vexo_pp_td_patched, from 0 at
 *        delay -infinity to 1, continuous at 0 and t0.
 * @return the cumulative, 0 where the patch is not positive;
 *         VEXO_PANDEL_LOG_ZERO for @p dist <= 0 or cs_ori outside [-1, 1].
 */
VEXO_API double vexo_pp_td_patched_int(double delay, double dist, double cs_ori, double cs_axis);
/**
 * @brief Point source: Poisson form of the patched density,
 *        mu p exp(-mu F) / (1 - exp(-mu)) with the patched p and F.
 * @return vexo_pp_td_patched itself for mean_pe <= 0.5.
 */
VEXO_API double vexo_pp_td_psd_patched(double delay, double dist, double cs_ori, double cs_axis,
                                       double mean_pe);
/** @brief The timing jitter exp(-t^2 / (2 sigma^2)) of the current set. */
VEXO_API double vexo_gauss_jitter(double t);

VEXO_END_DECLS

#endif
