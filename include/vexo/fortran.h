/**
 * @file fortran.h
 * @brief The Fortran-callable interface: COMMON blocks and routines.
 *
 * Fortran programs include `vexo.fi`, which declares the same blocks with
 * the same layout. This header is for C and C++ code that shares the blocks
 * with a Fortran program or calls the routines on its behalf.
 *
 * The binding keeps one file open for reading and one for writing, shows the
 * header in `farray_`, the current event in `fmevt_` and its hits in the
 * parallel arrays of `fmhit_`, and one element of every other kind at a time
 * in a block of its own. Every routine is exported as `name_` (declared here)
 * and as `name__` for compilers that append two underscores.
 *
 * Ownership: `farray_` and `fmevt_` own their heap arrays as any header and
 * event do; the element blocks (`fgentrack_`, `frectrack_`, `fvexowf_`,
 * `fvexospecial_`, `fvexofresult_`, `fvexohdef_`) own nothing: their pointer
 * fields are NULL and their counts of user blocks 0. Samples of the shown
 * waveform travel only through `fvexodigi_`.
 *
 * All arguments are passed by reference; index arguments count from 1. Text
 * arguments are followed, after all other arguments, by their lengths as
 * gfortran passes them (`size_t`); no text is read beyond that length.
 * Nothing is re-entrant: one thread, one input and one output file.
 */
#ifndef VEXO_FORTRAN_H
#define VEXO_FORTRAN_H

#include <stddef.h>
#include <stdint.h>

#include "defs.h"
#include "records.h"

VEXO_BEGIN_DECLS

/** Hits visible in the hit arrays of `fmhit_`. */
#define VEXO_FORTRAN_MAXHITS 16384
/** Samples of the shown waveform visible in `fvexodigi_`. */
#define VEXO_FORTRAN_MAXDIGI 4096

/** The hits of the current event as parallel arrays; entry i is hit i. */
typedef struct {
  int ch[VEXO_FORTRAN_MAXHITS]; /**< channel counted from 1 */
  int str[VEXO_FORTRAN_MAXHITS];
  float t[VEXO_FORTRAN_MAXHITS];
  float amp[VEXO_FORTRAN_MAXHITS];
  float tot[VEXO_FORTRAN_MAXHITS];
  int mt[VEXO_FORTRAN_MAXHITS];
  int ma[VEXO_FORTRAN_MAXHITS];
  int id[VEXO_FORTRAN_MAXHITS];
  float weight[VEXO_FORTRAN_MAXHITS];
  int n_tdc_edges[VEXO_FORTRAN_MAXHITS];
  int tdc_flag[VEXO_FORTRAN_MAXHITS];
} vexo_fmhit_t;

/* ------------------------------------------------------- COMMON blocks */

/** The detector header (COMMON /farray/). */
VEXO_API extern array farray_;
/** The current event (COMMON /fmevt/); its hit records follow `fmhit_`. */
VEXO_API extern mevt fmevt_;
/** The hits of the current event (COMMON /fmhit/). */
VEXO_API extern vexo_fmhit_t fmhit_;
/** The generated track shown (COMMON /fgentrack/); owns nothing. */
VEXO_API extern mtrack fgentrack_;
/** The reconstructed track shown (COMMON /frectrack/); owns nothing. */
VEXO_API extern mtrack frectrack_;
/** The waveform shown, without samples (COMMON /fvexowf/); `ndigi` at most 4096. */
VEXO_API extern waveform fvexowf_;
/** The samples of the waveform shown (COMMON /fvexodigi/). */
VEXO_API extern float fvexodigi_[VEXO_FORTRAN_MAXDIGI];
/** The value block shown: user, trigger or new fit result (COMMON /fvexospecial/). */
VEXO_API extern mevt_special_t fvexospecial_;
/** The result of the reconstructed track last shown; changes are not stored
 *  back (COMMON /fvexofresult/). */
VEXO_API extern mevt_special_t fvexofresult_;
/** The header definition shown (COMMON /fvexohdef/). */
VEXO_API extern array_hdef_t fvexohdef_;

/* ------------------------------------------------------ files and records */

/**
 * @brief Open a file into the read slot (@p mode 0) or the write slot.
 *
 * The name ends at its first blank, tab, line feed or NUL, or at @p name_len;
 * an empty name is the standard stream. A file still open in the slot is
 * closed first (a write file gets its footer).
 * @param[in]  name     file name (need not be NUL-terminated).
 * @param[in]  mode     0 read, anything else write.
 * @param[in]  format   format code for writing (VEXO_FORMAT_*).
 * @param[out] res      0 opened, 1 open failed, -2 no end of the name within
 *                      10000 characters.
 * @param[in]  name_len room of @p name (the hidden Fortran length).
 */
VEXO_API void fvexo_mcopen_(const char *name, const int *mode, const int *format, int *res,
                            size_t name_len);
/** @brief Close the read (@p mode 0) or write (@p mode 1) file and empty the
 *  slot. @param[out] res the close result; 1 for an empty slot or another mode */
VEXO_API void fvexo_mcclose_(const int *mode, int *res);
/** @brief Reset the header and event blocks, then read the header into
 *  `farray_`. @param[out] res the read result; -1 without a read file */
VEXO_API void fvexo_rarr_(int *res);
/** @brief Write `farray_` (after carrying the input's file information and
 *  storing back the shown definition). @param[out] res the write result; -1
 *  without a write file (nothing done) */
VEXO_API void fvexo_warr_(int *res);
/** @brief Read the next event and show it in the blocks, whatever the read
 *  result. @param[out] res the read result; -1 without a read file (blocks
 *  unchanged) */
VEXO_API void fvexo_revt_(int *res);
/** @brief Skip the next event. @param[out] res its result; -1 without a read file */
VEXO_API void fvexo_skipevt_(int *res);
/** @brief Store the blocks and hit arrays back into `fmevt_` and write it.
 *  @param[out] res the write result; -1 without a write file (nothing done) */
VEXO_API void fvexo_wevt_(int *res);
/** @brief Reset the header and event blocks, releasing what they own. */
VEXO_API void fvexo_init_dummy_(void);
/** @brief Clear `farray_`; no definition is shown afterwards. */
VEXO_API void fvexo_new_farray_(void);
/** @brief Clear `fmevt_`; track cursors 0, no value block shown. */
VEXO_API void fvexo_new_fmevt_(void);
/** @brief Rebuild the hit records of `fmevt_` from the hit arrays, every
 *  record fresh; `fmevt_.nhits` (clamped to 0..16384) is the new count. */
VEXO_API void fvexo_new_hits_(void);

/* -------------------------------------------------- elements of the event */

/** @brief Show generated track @p itrack. @param[out] res 0, or 1 for no
 *  tracks or an index out of range */
VEXO_API void fvexo_fill_gen_(const int *itrack, int *res);
/** @brief Show fit @p irec: its track and, in `fvexofresult_`, its result. */
VEXO_API void fvexo_fill_rec_(const int *irec, int *res);
/** @brief Show user block @p iuse in `fvexospecial_`. */
VEXO_API void fvexo_fill_user_(const int *iuse, int *res);
/** @brief Show waveform @p iwf and its first 4096 samples. */
VEXO_API void fvexo_fill_wf_(const int *iwf, int *res);
/** @brief Insert a new generated track at @p igen (1..ntrack+1) and show it. */
VEXO_API void fvexo_new_gen_(const int *igen, int *res);
/** @brief Insert a new fit at @p irec (1..nfit+1) for fit definition @p idef
 *  (1..n_fit); show its track and, in `fvexospecial_`, its result block. */
VEXO_API void fvexo_new_rec_(const int *irec, const int *idef, int *res);
/** @brief Insert a new user block at @p iuse for user definition @p idef and show it. */
VEXO_API void fvexo_new_user_(const int *iuse, const int *idef, int *res);
/** @brief Insert a new trigger block at @p iuse for trigger definition @p idef and show it. */
VEXO_API void fvexo_new_trig_(const int *iuse, const int *idef, int *res);
/** @brief Insert a new waveform without samples at @p iwf and show it. */
VEXO_API void fvexo_new_wf_(const int *iwf, int *res);
/** @brief Delete generated track @p igen, releasing what it owns. */
VEXO_API void fvexo_del_gen_(const int *igen, int *res);
/** @brief Delete user block @p iuse. */
VEXO_API void fvexo_del_user_(const int *iuse, int *res);
/** @brief Delete waveform @p iwf with its samples. */
VEXO_API void fvexo_del_wf_(const int *iwf, int *res);

/* ---------------------------------------------------- header definitions */

/** @brief Insert a new user definition at @p iuse (1..n_user+1) and show it.
 *  @param[out] res 0, or 1 for a position out of range */
VEXO_API void fvexo_new_usdef_(const int *iuse, int *res);
/** @brief Insert a new trigger definition at @p iuse and show it. */
VEXO_API void fvexo_new_trdef_(const int *iuse, int *res);
/** @brief Insert a new fit definition at @p iuse and show it. */
VEXO_API void fvexo_new_ftdef_(const int *iuse, int *res);

/* --------------------------------------------------------------- comments */

/** @brief Append a text and a line feed to the write file's history.
 *  Trailing white space is dropped. @param[out] res 0; -1 without a write file */
VEXO_API void fvexo_add_history_(const char *history, int *res, size_t history_len);
/** @brief Append a comment line to the header's comment. @param[out] res 0 */
VEXO_API void fvexo_add_hdcomment_(const char *comment, int *res, size_t comment_len);
/** @brief Append a comment line to the event's comment. @param[out] res 0 */
VEXO_API void fvexo_add_evcomment_(const char *comment, int *res, size_t comment_len);

/* ------------------------------------------------------------- functions */

/** @return the leading muon of `fmevt_` counted from 1, or -1 */
VEXO_API int fvexo_get_leading_muon_(void);
/** @return 1 or 0 for the track in `fgentrack_`; -1 when the event has no generated tracks */
VEXO_API int fvexo_is_secondary_(void);
/** @return 1 or 0 for the track in `fgentrack_`; -1 when the event has no generated tracks */
VEXO_API int fvexo_is_point_like_(void);
/** @return 1 or 0 for the track in `fgentrack_`; -1 when the event has no generated tracks */
VEXO_API int fvexo_is_track_like_(void);
/** @brief Closest approach of the track in `fgentrack_` to (x, y, z).
 *  @param[out] dist the distance; @param[out] xyz the closest point (3 values)
 *  @return the result of vexo_track_closest */
VEXO_API int fvexo_track_closest_(double *dist, double *xyz, const double *x, const double *y,
                                  const double *z);
/** @return the address of `fmevt_` as an integer wide enough to hold it */
VEXO_API intptr_t fvexo_return_eventpointer_(void);
/** @brief Write the particle name of @p id, a NUL and blanks up to
 *  @p string_len into @p string; a longer name is cut to fit with its NUL. */
VEXO_API void fvexo_ovanta_spartid_(const int *id, char *string, size_t string_len);

VEXO_END_DECLS

#endif
