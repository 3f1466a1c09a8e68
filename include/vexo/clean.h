/**
 * @file clean.h
 * @brief Hit cleaning: removal primitives, cross-talk removal and the
 *        cleaning option language that books cuts from option strings.
 *
 * Every primitive takes the header and the event first, removes hits of the
 * event in place and returns the number of hits removed (unless stated
 * otherwise). Channel numbers given to the primitives count from 1 (a hit's
 * ch + 1). None of them recounts the event's nch or nstr. Hits whose channel
 * lies outside the header (ch < 0 or ch >= min(nch, VEXO_MAXCHANNEL)) never
 * index the header's tables: cuts that need the module of a hit leave such
 * hits alone. Not re-entrant: the one-level backup, the scratch flags and
 * the process-wide cut list are shared by the whole process.
 */
#ifndef VEXO_CLEAN_H
#define VEXO_CLEAN_H

#include "records.h"

VEXO_BEGIN_DECLS

/* ====================================================== removal primitives */

/** @brief Remove the hits hit_nr .. min(hit_nr + nhits, e->nhits) - 1.
 *  Later hits move down in order; ids are kept. The removed hits' user
 *  blocks, comment and scratch block are freed; with no hit left the hit
 *  array is released and e->h becomes NULL.
 *  @param[in] a the header (not used)
 *  @param[in,out] e the event
 *  @param[in] hit_nr first hit to remove, 0-based
 *  @param[in] nhits number of hits to remove, at least 1
 *  @return the number removed; 0 for a bad range or an event without hits */
VEXO_API int vexo_rm_h(const array *a, mevt *e, int hit_nr, int nhits);
/** @brief Remove the num earliest hits (sorts by time). @return count */
VEXO_API int vexo_rm_earliest_h(const array *a, mevt *e, int num);
/** @brief Remove the num latest hits (sorts by time). @return count */
VEXO_API int vexo_rm_latest_h(const array *a, mevt *e, int num);
/** @brief Remove hits with t < before or t > after (ns); the bounds are kept.
 *  @return count */
VEXO_API int vexo_rm_interval_h(const array *a, mevt *e, float before, float after);
/** @brief Keep only hits with amp_low <= amp <= amp_high.
 *  @param[in] low_channel,high_channel channel range (from 1) the cut applies
 *    to; -1, -1 for all channels. A range with high_channel other than -1
 *    for low_channel -1, or high_channel < low_channel, removes nothing.
 *  @return count */
VEXO_API int vexo_rm_amp_h(const array *a, mevt *e, float amp_low, float amp_high,
                           int low_channel, int high_channel);
/** @brief As vexo_rm_amp_h on the time over threshold. @return count */
VEXO_API int vexo_rm_tot_h(const array *a, mevt *e, float tot_low, float tot_high,
                           int low_channel, int high_channel);
/** @brief Remove hits without a coinc-fold coincidence within twin ns on
 *  adjacent channels of their string (vexo_is_coinc); sorts by channel.
 *  @return count */
VEXO_API int vexo_rm_nocoinc_h(const array *a, mevt *e, int coinc, float twin);
/** @brief As vexo_rm_nocoinc_h with skip coincidences (vexo_is_scoinc). */
VEXO_API int vexo_rm_snocoinc_h(const array *a, mevt *e, int coinc, float twin);
/** @brief Remove all but the first num hits of each channel (all for
 *  num <= 0); sorts by channel. @return count */
VEXO_API int vexo_rm_additional_h(const array *a, mevt *e, int num);
/** @brief Remove all hits of channels with fewer than num hits; sorts by
 *  channel. @return count */
VEXO_API int vexo_rm_mult_h(const array *a, mevt *e, int num);
/** @brief Remove all hits with str == istr (nothing for istr < 0). */
VEXO_API int vexo_rm_string_h(const array *a, mevt *e, int istr);
/** @brief Remove all hits of channel ich, from 1 (nothing for ich < 1). */
VEXO_API int vexo_rm_channel_h(const array *a, mevt *e, int ich);
/** @brief Remove all hits of channels ich1..ich2, from 1; only ich1 when
 *  ich2 < ich1; nothing for ich1 < 1. @return count */
VEXO_API int vexo_rm_channels_h(const array *a, mevt *e, int ich1, int ich2);
/** @brief Remove hits farther than win ns in time from both neighbours still
 *  present; sorts by time. @return count */
VEXO_API int vexo_rm_isolate_h(const array *a, mevt *e, float win);
/** @brief Remove both hits of every pair on one string within win ns; sorts
 *  by time. @return count */
VEXO_API int vexo_rm_coinc_h(const array *a, mevt *e, float win);
/** @brief Remove hits with fewer than nhits neighbours (vexo_neighbours with
 *  radius m and twin ns); sorts by channel. A header without channels
 *  removes nothing; hits outside the header are kept. @return count */
VEXO_API int vexo_rm_local_h(const array *a, mevt *e, double radius, double twin, int nhits);
/** @brief Remove one hit drawn with rand().
 *  @return the index drawn; nhits (nothing removed) is possible */
VEXO_API int vexo_rnd_rm_h(const array *a, mevt *e);
/** @brief Remove n hits drawn with rand(). @return the number removed */
VEXO_API int vexo_rnd_rm_nh(const array *a, mevt *e, int n);
/** @brief Remove the |n| hits with the largest (n > 0) or smallest (n < 0)
 *  d = (t - mean t)(z - mean z), z the depth of the hit's module; the means
 *  are taken once over the hits inside the header.
 *  @return n; 0 when |n| exceeds the hit count; fewer (same sign) when fewer
 *    hits lie inside the header */
VEXO_API int vexo_rm_garbel_h(const array *a, mevt *e, int n);
/** @brief Remove hits whose d (see vexo_rm_garbel_h) lies above (s > 0),
 *  below (s < 0) or outside (s == 0) mean(d) -+ r standard deviations.
 *  Nothing for |r| < 1e-9. @return count */
VEXO_API int vexo_rm_garbel_s_h(const array *a, mevt *e, float r, int s);
/** @brief Among the first num hits in time remove those with amp > amp_high.
 *  @return count */
VEXO_API int vexo_rm_early_amp_h(const array *a, mevt *e, int num, float amp_high);
/** @brief Remove the first num hits in time with amp > amp_high. @return count */
VEXO_API int vexo_rm_amp_early_h(const array *a, mevt *e, int num, float amp_high);
/** @brief Remove hits farther than rho m from reconstructed track ifit (from
 *  0) or whose time residual lies outside [tmin, tmax] ns. Nothing for a bad
 *  ifit or a track neither track-like nor point-like. @return count */
VEXO_API int vexo_rm_dt_rho_h(const array *a, mevt *e, int ifit, float rho, float tmin, float tmax);
/** @brief rho > 0: remove hits closer than rho m to reconstructed track ifit;
 *  rho < 0: remove hits farther than |trunc(rho)| m; rho 0: nothing.
 *  @return count */
VEXO_API int vexo_rm_inrho_h(const array *a, mevt *e, int ifit, float rho);
/** @brief mode 1: remove Monte Carlo hits whose light crossed one of the
 *  layer boundaries; other modes remove nothing. @return count */
VEXO_API int vexo_rm_tunnel_h(const array *a, mevt *e, int mode);
/** @brief Thin the hits in time order: splitorder > 0 keeps the hits at
 *  positions i with i mod splitorder == splitmode; splitorder < 0 removes
 *  them (and reports each); 0 removes nothing. @return count */
VEXO_API int vexo_rm_split_h(const array *a, mevt *e, int splitorder, int splitmode);
/** @brief Remove the hits not used by trigger definition itrig (from 1): all
 *  hits when the trigger's bit is clear or it has no uses; none for a bad
 *  itrig, no trigger block, or a "uses all" pair. Sorts by id. @return count */
VEXO_API int vexo_rm_uses_h(const array *a, mevt *e, int itrig);
/** @brief As vexo_rm_uses_h for fit definition ifit (from 1), without the
 *  trigger bit. @return count */
VEXO_API int vexo_rm_fuses_h(const array *a, mevt *e, int ifit);

/** @brief Keep a one-level backup of e's hits: e keeps working on a deep
 *  copy, the original array, counts and sort order are remembered. A second
 *  backup releases the first.
 *  @return 0; 1 when the copy cannot be made (e unchanged, no backup kept) */
VEXO_API int vexo_clean_backup_hits(mevt *e);
/** @brief Release e's present hits and put back the remembered ones with
 *  nhits, nstr, nch and sort_status. Without a backup nothing happens.
 *  @return 0 */
VEXO_API int vexo_clean_restore_hits(mevt *e);

/* ===================================================== cross-talk removal */

/** @brief Remove small hits induced by a large hit on the same string within
 *  window raw time units (strict), with amplitude below adc_min and below
 *  ratio times the talker's amplitude; sorts by time.
 *  @return count, or VEXO_LIBRARY_ERROR (-20) when the header's adc and tdc
 *    calibration flags differ (nothing removed) */
VEXO_API int vexo_rm_xtalk_h(const array *a, mevt *e, float window, float adc_min, float ratio);
/** @brief As vexo_rm_xtalk_h with the built-in talker map of the 302-channel
 *  detector and its window per string. @return as vexo_rm_xtalk_h */
VEXO_API int vexo_rm_xtalk_map_h(const array *a, mevt *e, float adc_min, float ratio);

/* ================================================ cleaning option language */

/** One booked cut. A new entry is all zero. */
typedef struct {
  char cut;  /**< the option letter */
  int ia1;
  int ia2;
  float fa1;
  float fa2;
  float fa3;
} hit_sel_options;

/** A list of booked cuts, applied in booking order. */
typedef struct {
  int id;               /**< reset to 0 by ps_clear_sel_opt */
  int modify_mhit;      /**< number of entries */
  hit_sel_options *opt; /**< the entries, owned by the list (malloc) */
} vexo_clean_hit_ps;

/** The process-wide list used by the vexo_*_cleaning wrappers. */
VEXO_API extern vexo_clean_hit_ps vexo_clean_hit;

/** @brief Append one zeroed entry.
 *  @return 0; 1 when the list cannot grow (list unchanged) */
VEXO_API int ps_new_sel_opt(vexo_clean_hit_ps *list);
/** @brief Release the entries; id and modify_mhit become 0, opt NULL. */
VEXO_API void ps_clear_sel_opt(vexo_clean_hit_ps *list);
/** @brief Write the help text of the cut letters to standard error. */
VEXO_API void ps_usage_cleaning(void);
/** @brief Book one cut from an argument "letter=values" such as "r=2:3".
 *  Errors are reported through vexo_errorprintf, except values that do not
 *  read, which fail silently.
 *  @param[in] optarg the argument
 *  @param[in] progname not used
 *  @param[in,out] list the list to append to; unchanged on failure
 *  @return 0 on success, 1 on any error */
VEXO_API int ps_parse_sel_opt(const char *optarg, const char *progname, vexo_clean_hit_ps *list);
/** @brief Describe every booked cut through vexo_msgprintf.
 *  @param[in] progname not used */
VEXO_API void ps_print_sel_opt(const char *progname, const vexo_clean_hit_ps *list);
/** @brief Apply the booked cuts in order to e, then recount nch and nstr
 *  (not touched for an event without hits).
 *  @return the number of hits removed by all cuts together */
VEXO_API int ps_exec_cleaning(mevt *e, const array *a, const vexo_clean_hit_ps *list);

/** @brief ps_clear_sel_opt on vexo_clean_hit. */
VEXO_API void vexo_clear_cleaning_list(void);
/** @brief ps_usage_cleaning. */
VEXO_API void vexo_usage_cleaning(void);
/** @brief ps_parse_sel_opt on vexo_clean_hit. @return its result */
VEXO_API int vexo_parse_cleaning(const char *optarg, const char *progname);
/** @brief ps_print_sel_opt on vexo_clean_hit. */
VEXO_API void vexo_print_cleaning(const char *progname);
/** @brief ps_exec_cleaning with vexo_clean_hit. @return its result */
VEXO_API int vexo_exec_cleaning(mevt *e, const array *a);

VEXO_END_DECLS

#endif
