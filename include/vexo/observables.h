/**
 * @file observables.h
 * @brief Direct hits of a track hypothesis and the event observables built
 *        on them (counts, centre of gravity, distances, projected lengths,
 *        azimuthal coverage, smoothness, step vector).
 */
#ifndef VEXO_OBSERVABLES_H
#define VEXO_OBSERVABLES_H

#include "records.h"

VEXO_BEGIN_DECLS

/**
 * @brief The observables of vexo_get_direct_hits. Positive values give an
 *        int result, negative ones a float result.
 */
typedef enum {
  IS_DIR_UNKNOW = 0,               /**< not an observable */
  IS_DIR_CH = 1,                   /**< c: number of direct hits */
  IS_DIR_STR = 2,                  /**< s: number of strings with direct hits */
  IS_DIR_NOCH = 3,                 /**< k: live modules within 10 m without a direct hit */
  IS_DIR_VELTA = 4,                /**< four numbers: extra distance-dependent window */
  IS_DIR_COGX = -1,                /**< x: mean x of the direct-hit modules */
  IS_DIR_COGY = -2,                /**< y: mean y */
  IS_DIR_COGZ = -3,                /**< z: mean z */
  IS_DIR_S_DIST = -4,              /**< d: smallest distance to the track */
  IS_DIR_M_DIST = -5,              /**< D: largest distance to the track */
  IS_DIR_R_DIST = -6,              /**< R: mean distance to the track */
  IS_DIR_Z_LEN = -7,               /**< L: length of the projection on the track */
  IS_DIR_Z_LENM1 = -8,             /**< M: that length after dropping one end hit */
  IS_DIR_L_OAZI = -9,              /**< O: largest azimuthal gap, degrees */
  IS_DIR_SMOOTH_VANILLA = -10,     /**< v: smoothness along the track, own extent */
  IS_DIR_SMOOTH_RMS_VAN = -11,     /**< p: RMS smoothness, own extent */
  IS_DIR_SMOOTH_REAS_LENGTH = -12, /**< r: smoothness over the reasonable length */
  IS_DIR_SMOOTH_RMS_REAS = -13,    /**< a: RMS smoothness over the reasonable length */
  IS_DIR_SMOOTH_TIMELD = -14,      /**< t: time smoothness in order along the track */
  IS_DIR_SMOOTH_BOURBON = -15,     /**< b: spread of the smoothness terms, inner hits */
  IS_DIR_SMOOTH_FIG = -16,         /**< f: spread of the terms, reasonable length */
  IS_DIR_SMOOTH_PHIT = -17,        /**< V: smoothness against the hit probabilities */
  IS_DIR_SMOOTH_TIMELE = -18,      /**< T: smoothness of the hit times */
  IS_DIR_MAG_ZEN = -19,            /**< Z: zenith of the summed step vector, degrees */
  IS_DIR_MAG_AZIMUTH = -20,        /**< A: azimuth of the summed step vector, degrees */
  IS_DIR_MAG_SOLID_DIFF = -21,     /**< S: angle of the step vector to the track, degrees */
  IS_DIR_MAG = -22,                /**< m: length of the summed step vector */
  IS_DIR_SIGL = -23                /**< P: spread of the direct hits along the track */
} OBSER_T;

/**
 * @brief Direct hits and observables of a track hypothesis.
 *
 * A hit is direct for an observable when its time residual r (hit time
 * minus the arrival time of direct light, vexo_art for a track-like
 * hypothesis, vexo_pnt_art for a point-like one) lies in the observable's
 * window early <= r < late.
 *
 * @p fmt holds tokens separated by blanks, tabs or line ends:
 * - "early:late;X" asks for observable X (a letter of OBSER_T) with that
 *   window in ns, e.g. "-10:25;c";
 * - "p1:p2:p3:p4;C" switches on, for this call, an extra window for every
 *   observable: a hit qualifies only when p1 + (d/p3)^4 <= r <=
 *   min(p4 * d, p2), d its module's distance from the track line. The
 *   parameters are kept for later calls, the switch is not.
 *
 * One pointer follows per observable token, in token order: int * for c,
 * s, k, float * for the others; the four-number token takes none. Each is
 * set to 0 first. A float result with no value for the event (too few
 * direct hits, zero extent, no direction) is -1000000.
 *
 * Hits on channels outside [0, a->nch) are ignored (a V observable warns
 * about each). The hits of @p e are left sorted by channel (VEXO_CH_SORT).
 * Not reentrant: the configuration of the call is kept module-wide.
 *
 * @param[in]     a   the header: channel positions, orientations,
 *                    sensitivities and count.
 * @param[in]     tr  the hypothesis: track-like or point-like particle.
 * @param[in,out] e   the event; its hits are reordered.
 * @param[in]     fmt the option string.
 * @return the sum over all hits of the normal density N(0, 24 ns) at the
 *         residual; -1 for a malformed option string (an error message,
 *         no pointer touched), a hypothesis neither track-like nor
 *         point-like (a warning, results 0) or a NULL argument.
 */
VEXO_API double vexo_get_direct_hits(const array *a, const mtrack *tr, mevt *e, const char *fmt,
                                     ...);

VEXO_END_DECLS

#endif
