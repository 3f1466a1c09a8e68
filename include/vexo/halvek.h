/**
 * @file halvek.h
 * @brief The halvek ASCII format: one-letter line tags, a version line, a
 *        preamble with the run line, the detector header and the events.
 *
 * Every function reads or writes the stream of an open handle and counts the
 * lines it reads or writes in the handle's fpos. Readers return 0, VEXO_EOF
 * or a negative code naming the failing line (the VEXO_HALVEK_* codes below;
 * vexo_strerror describes them, vexo_err_print explains them as unspecified
 * errors). Readers print nothing. Writers return 0, VEXO_LIBRARY_ERROR for a
 * NULL handle, stream or record, and VEXO_WRITE_ERROR once the handle's
 * stream has failed (a write refused now or earlier: full disk, closed pipe;
 * data still in the stream's buffer shows at a later write or at close).
 */
#ifndef VEXO_HALVEK_H
#define VEXO_HALVEK_H

#include "records.h"

VEXO_BEGIN_DECLS

/* Result codes of the halvek readers. Values never change. */
#define VEXO_HALVEK_SHORT_E (-234)          /**< E line with fewer than 2 fields */
#define VEXO_HALVEK_SHORT_F (-266)          /**< F line with fewer than 10 fields */
#define VEXO_HALVEK_ADD_FIT (-270)          /**< a fit could not be added */
#define VEXO_HALVEK_TOO_MANY_H (-275)       /**< more H lines than the E line announced */
#define VEXO_HALVEK_SHORT_H (-277)          /**< H line with fewer than 5 fields */
#define VEXO_HALVEK_TOO_MANY_T (-282)       /**< more T lines than the E line announced */
#define VEXO_HALVEK_BAD_T (-284)            /**< T line with other than 10 or 11 fields */
#define VEXO_HALVEK_USER_BLOCK (-289)       /**< a user block could not be added or removed */
#define VEXO_HALVEK_HEADER_IN_EVENT (-298)  /**< a G, M, P or V line inside an event */
#define VEXO_HALVEK_BAD_RUN_LINE (-592)     /**< run line with other than 7 or 8 fields */
#define VEXO_HALVEK_BAD_VERSION (-644)      /**< no integer after the "V" */
#define VEXO_HALVEK_SHORT_P (-784)          /**< P line with 1 to 7 fields */
#define VEXO_HALVEK_BAD_CHANNEL (-787)      /**< P line channel outside 1..16384 or not below nch */
#define VEXO_HALVEK_BAD_ORIENTATION (-795)  /**< orientation code outside [0, 2] */

/** @brief Parse a halvek version line ("V %i ").
 *  @param[in] s the line
 *  @param[in,out] fp the handle: fmajor becomes the number, fminor 0
 *  @return 0, or VEXO_HALVEK_BAD_VERSION when no integer follows the "V"
 *          (fp unchanged) */
VEXO_API int vexo_a_V(const char *s, mcfile *fp);

/** @brief Read the preamble after the version line: comment lines into
 *  fp->creator, then the run line ("M ...") into fp->info.halvek.
 *  @param[in,out] fp a handle open for reading a halvek file
 *  @return 0, or VEXO_HALVEK_BAD_RUN_LINE for a run line with other than 7
 *          or 8 fields */
VEXO_API int vexo_rhd_ascii(mcfile *fp);

/** @brief Read the detector header (G, Q, P, K and comment lines) up to the
 *  first event line.
 *  @param[in,out] fp the handle, positioned after the preamble
 *  @param[out] ar the header; it is initialised first (its old definition
 *              lists are not freed: pass a fresh or freed header)
 *  @return 0; VEXO_EOF at end of file right after a comment line;
 *          VEXO_HALVEK_SHORT_P, VEXO_HALVEK_BAD_CHANNEL,
 *          VEXO_HALVEK_BAD_ORIENTATION; VEXO_TOO_MANY_CHANNELS for a G line with more than 16384
 *          channels; VEXO_INCONSISTENT_GEOMETRY for a negative channel count */
VEXO_API int vexo_rarr_ascii(mcfile *fp, array *ar);

/** @brief Read one event (from its E line up to the next E line).
 *  @param[in,out] fp the handle
 *  @param[out] ev an initialised event; it is cleared first and owns what
 *              is read (the caller frees it with vexo_free_mevt)
 *  @param[in] ar the header read from this file (gives nrun)
 *  @return 0; VEXO_EOF at end of file; VEXO_HALVEK_SHORT_E,
 *          VEXO_HALVEK_SHORT_F, VEXO_HALVEK_ADD_FIT, VEXO_HALVEK_TOO_MANY_H,
 *          VEXO_HALVEK_SHORT_H, VEXO_HALVEK_TOO_MANY_T, VEXO_HALVEK_BAD_T,
 *          VEXO_HALVEK_USER_BLOCK, VEXO_HALVEK_HEADER_IN_EVENT. What was
 *          read before a failure stays in the event. */
VEXO_API int vexo_revt_ascii(mcfile *fp, mevt *ev, array *ar);

/** @brief Skip one event: the current line (normally its E line) and every
 *  following line up to the next E line, which stays for the next read.
 *  Right after an event read that failed, the rest of the bad event is
 *  skipped; an E line met first then belongs to the next event and stays.
 *  @return 0, or VEXO_EOF when no line is left */
VEXO_API int vexo_skipevt_ascii(mcfile *fp);

/** @brief Write the version line (always extended format 7), the handle's
 *  history and comment, the run line and the detector header.
 *  @param[in,out] fp a handle open for writing
 *  @param[in] geo the header
 *  @return 0, VEXO_LIBRARY_ERROR or VEXO_WRITE_ERROR (see above) */
VEXO_API int vexo_warr_ascii(mcfile *fp, const array *geo);

/** @brief Write one event.
 *  @param[in,out] fp a handle open for writing
 *  @param[in] event the event
 *  @param[in] ar its header (tells which fit results are jk results); may be
 *             NULL (no fit result is then written as a jk result)
 *  @return 0, VEXO_LIBRARY_ERROR or VEXO_WRITE_ERROR (see above) */
VEXO_API int vexo_wevt_ascii(mcfile *fp, const mevt *event, const array *ar);

/** @brief Write a stored comment text as "C " lines, one per non-empty line
 *  of @p s, each without its first character (the "!" marker).
 *  @param[in,out] fp a handle open for writing
 *  @param[in] s the text; NULL writes nothing
 *  @return 0, VEXO_LIBRARY_ERROR or VEXO_WRITE_ERROR (see above) */
VEXO_API int vexo_wrcomment_ascii(mcfile *fp, const char *s);

VEXO_END_DECLS

#endif
