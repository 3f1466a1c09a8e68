/**
 * @file utils.h
 * @brief Event utilities: string and cluster numbering, amplitude sums,
 *        removal of hits and fits with their uses pairs, particle classes,
 *        local coincidence and neighbour tests, the hit centre, and the
 *        selection and ordering of generated tracks.
 *
 * None of these functions prints anything. A hit's channel counts only when
 * it lies in 0 to min(nch, VEXO_MAXCHANNEL) - 1 of the header: other hits
 * never index the header's tables.
 */
#ifndef VEXO_UTILS_H
#define VEXO_UTILS_H

#include "records.h"

VEXO_BEGIN_DECLS

/** Rules for picking one generated track (vexo_which_gen). Values never change. */
typedef enum {
  MOST_HITS_MUON = 1,        /**< the track-like track with the most hits */
  HIGHEST_ENERGY_MUON = 2,   /**< the muon (id 5 or 6) with the highest energy */
  CLOSEST_MUON = 3,          /**< the muon passing closest to the origin */
  FIRST_HIT_MUON = 4,        /**< the track-like track that made the earliest hit */
  MOST_HITS_SHOWER = 5,      /**< the point-like track with the most hits */
  HIGHEST_ENERGY_SHOWER = 6, /**< the point-like track with the highest energy */
  ANY_PRIMARY = 7,           /**< the first neutrino or cosmic-ray primary */
  CR_PRIMARY = 8,            /**< the first cosmic-ray primary */
  NEUTRINO_PRIMARY = 9       /**< the first neutrino */
} VEXO_GENINFO_T;

/* ----------------------------------------------------------------- header */

/**
 * @brief Number of distinct string numbers s with 1 <= s <= nch among the
 *        channels' strings.
 * @return the count; 0 for NULL.
 */
VEXO_API int vexo_count_geo(const array *a);

/**
 * @brief Set nstr to vexo_count_geo and renumber the strings 1 to nch that
 *        occur, in ascending order, as 1, 2, 3, ... without gaps; string
 *        numbers below 1 or above nch stay as they are.
 * @param[in,out] a the header; NULL does nothing.
 */
VEXO_API void vexo_make_str(array *a);

/**
 * @brief Position of channel @p ich among the channels of its string, in
 *        channel order, counting from 0.
 * @return the number of channels below ich on the same string; -1 when ich is
 *         not a channel of the header.
 */
VEXO_API int vexo_give_clust(const array *a, int ich);

/** @brief Set every channel's clust to vexo_give_clust. NULL does nothing. */
VEXO_API void vexo_make_clust(array *a);

/* ------------------------------------------------------------- amplitudes */

/**
 * @brief Sum of the amplitudes of all hits, negative amplitudes (the marker
 *        of a missing amplitude) included.
 * @return the sum; 0 for an event without hits or NULL.
 */
VEXO_API double vexo_count_pe(const mevt *ev);

/**
 * @brief Sum of the hit amplitudes, in total and per channel.
 *
 * Hits whose channel is not a channel of the header are left out of every
 * sum and count.
 * @param[in]  e       the event.
 * @param[in]  a       the header; when NULL the arrays are not touched and
 *                     the result is vexo_count_pe(e).
 * @param[out] pe_oms  when not NULL, at least a->nch floats: the amplitude sum
 *                     of each channel (entries 0 to nch - 1 are set to 0 first).
 * @param[out] hit_oms when not NULL, at least a->nch ints: the number of hits
 *                     of each channel (set to 0 first).
 * @return the total amplitude of the counted hits.
 */
VEXO_API double vexo_count_ompe(const mevt *e, const array *a, float *pe_oms, int *hit_oms);

/**
 * @brief Whether channel @p iom has a hit, and its positive amplitude sum.
 * @param[out] pesum the sum of the amplitudes above 0 of the hits on iom
 *                   (0 when none); may be NULL.
 * @return 1 when at least one hit lies on iom, else 0.
 */
VEXO_API int vexo_omhit(float *pesum, int iom, const mevt *event);

/* ---------------------------------------------------------------- removal */

/**
 * @brief Delete hit @p ihit and every fit and trigger uses pair of its id.
 * @return 0, or 1 when ihit is not in 0 to nhits - 1 (nothing changed).
 */
VEXO_API int vexo_remove_hit(mevt *e, int ihit);

/**
 * @brief Delete fit @p ifit (track and result) and its fit uses pairs.
 *
 * Uses pairs name a fit by its position: the pairs of ifit are deleted and
 * those of the later fits move down by one with them, so that every pair
 * still names the same fit.
 * @return 0, or 1 when ifit is not in 0 to nfit - 1 (nothing changed).
 */
VEXO_API int vexo_remove_fit(mevt *e, int ifit);

/**
 * @brief Keep only the hits of the leading muon's group of generated tracks,
 *        or only the others.
 *
 * A hit belongs to the group of the first track-like track on the parent
 * chain of the generated track its mt names. Hits with mt <= 0 are noise.
 * Without a leading muon every hit is removed, or none when @p invert is set.
 * @param[in,out] e      the event.
 * @param[in] invert     0: keep the leading muon's group; 1: remove it and keep
 *                       the others.
 * @param[in] keep_noise 1: keep noise hits; 0: remove them.
 * @return the number of hits left.
 */
VEXO_API int vexo_remove_groups(mevt *e, int invert, int keep_noise);

/**
 * @brief Tag of the first track-like track on the parent chain of @p t,
 *        starting with t itself; the chain ends at a parent -1 or a parent
 *        tag that no generated track bears (a cycle of parents ends it too).
 * @return that tag; -1 for NULL.
 */
VEXO_API int vexo_tracklike_parent(const mevt *e, const mtrack *t);

/* -------------------------------------------------------- particle classes */

/** @brief 1 for the secondaries (ids 1001 to 1006), else 0 (also for NULL). */
VEXO_API int vexo_is_secondary(mtrack *t);
/** @brief 1 for the neutrinos (ids 4, 201 to 206), else 0. */
VEXO_API int vexo_is_neutrino(mtrack *t);
/** @brief 1 for the cosmic-ray nuclei (ids 3000 to 3999), else 0. */
VEXO_API int vexo_is_cr_primary(mtrack *t);
/** @brief 1 for the track-like particles (ids 5, 6, 33, 34), else 0. */
VEXO_API int vexo_is_track_like(const mtrack *t);
/** @brief 1 for the point-like particles (ids 1, 2, 3, 7 to 32, 1001 to 1004,
 *  1006, 2000 to 2999), else 0. */
VEXO_API int vexo_is_point_like(const mtrack *t);

/* ------------------------------------------------------------ local tests */

/**
 * @brief Whether hit @p ihit belongs to a run of at least @p fold adjacent
 *        channels of its string hit within @p twin ns of its time.
 *
 * Brings the hits into channel order first (vexo_sort_hits, VEXO_CH_SORT)
 * unless sort_status says they are; ihit counts in that order. Reads the
 * hits' str, which must be filled. fold <= 1 makes every hit a coincidence.
 * @param[in,out] e  the event.
 * @param[in] ar     the header, for the sort only (may be NULL).
 * @return 1 or 0; 0 when ihit is not in 0 to nhits - 1 (nothing changed).
 */
VEXO_API int vexo_is_coinc(mevt *e, const array *ar, int ihit, int fold, float twin);

/**
 * @brief As vexo_is_coinc, but consecutive channels of the run may be two
 *        channels apart (one channel between them may be missing).
 */
VEXO_API int vexo_is_scoinc(mevt *e, const array *ar, int ihit, int fold, float twin);

/**
 * @brief Number of other channels with a hit within @p twin ns (strictly) of
 *        hit @p ihit's time whose module lies closer than @p radius m to that
 *        hit's module. Each channel counts once.
 *
 * Brings the hits into channel order first, like vexo_is_coinc.
 * @return the count; -1 when the header has no channels, or when ihit is not
 *         a hit or its channel not a channel of the header.
 */
VEXO_API int vexo_neighbours(array *a, mevt *e, int ihit, double radius, double twin);

/* ----------------------------------------------------------------- centre */

/**
 * @brief Weighted mean position of the hit modules.
 *
 * Each hit weighs amp^amp_pwr, with amplitudes below 2 (missing ones
 * included) taken as 1. Hits whose channel is not a channel of the header
 * are left out.
 * @param[out] rc 3 doubles: x, y, z of the centre; all 0 on failure.
 * @return 1, or 0 when the total weight is 0 (no counted hit).
 */
VEXO_API int vexo_centre(const mevt *ev, const array *geom, double *rc, double amp_pwr);

/* ------------------------------------------------ generated-track selection */

/**
 * @brief Index into e->gen of the generated track that a rule picks.
 *
 * Hits name the track that made them by mt, its tag; hits with mt < 0 name
 * no track. Without generated tracks, and for an unknown rule, the result is
 * -1. The event is not changed.
 * @param[in] e         the event.
 * @param[in] selection the rule.
 * @return the index, or -1 when no track qualifies.
 */
VEXO_API int vexo_which_gen(mevt *e, VEXO_GENINFO_T selection);

/** @brief vexo_which_gen(e, MOST_HITS_MUON): the leading muon, or -1. */
VEXO_API int vexo_get_leading_muon(mevt *e);

/**
 * @brief Reorder the generated tracks by the number of hits whose mt names
 *        them, most first (stable), and drop the tracks without hits.
 *
 * Tracks without hits are kept (after the others) when @p keep_all is set,
 * or when @p keep_tracks is set and they are not secondaries; the dropped
 * tracks are released. When no hit names a generated track nothing changes.
 * Tags, parents and the hits' mt and ma are not changed.
 */
VEXO_API void vexo_sort_generated_tracks(mevt *e, int keep_tracks, int keep_all);

VEXO_END_DECLS

#endif
