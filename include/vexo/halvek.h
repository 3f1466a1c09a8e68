/**
 * @file halvek.h
 * @brief The halvek ASCII format: one-letter line tags, a version line, a
 *        preamble with the run line, the detector header and the events.
 *
 * Every function reads or writes the stream of an open handle and counts the
 * lines it reads or writes in the handle's fpos. Readers return 0, VEXO_EOF
 * or a negative code naming the failing line (below -20; vexo_err_print
 * explains them as unspecified errors). Readers print nothing.
 */
#ifndef VEXO_HALVEK_H
#define VEXO_HALVEK_H

#include "records.h"

VEXO_BEGIN_DECLS

/** @brief Parse a halvek version line ("V %i ").
 *  @param[in] s the line
 *  @param[in,out] fp the handle: fmajor becomes the number, fminor 0
 *  @return 0, or -644 when no integer follows the "V" (fp unchanged) */
VEXO_API int vexo_a_V(const char *s, mcfile *fp);

/** @brief Read the preamble after the version line: comment lines into
 *  fp->creator, then the run line ("M ...") into fp->info.halvek.
 *  @param[in,out] fp a handle open for reading a halvek file
 *  @return 0, or -592 for a run line with other than 7 or 8 fields */
VEXO_API int vexo_rhd_ascii(mcfile *fp);

/** @brief Read the detector header (G, Q, P, K and comment lines) up to the
 *  first event line.
 *  @param[in,out] fp the handle, positioned after the preamble
 *  @param[out] ar the header; it is initialised first (its old definition
 *              lists are not freed: pass a fresh or freed header)
 *  @return 0; VEXO_EOF at end of file right after a comment line;
 *          -784 P line with 1 to 7 fields; -787 P line channel outside
 *          1..16384 or not below nch; -795 orientation code outside [0, 2];
 *          VEXO_TOO_MANY_CHANNELS for a G line with more than 16384
 *          channels; VEXO_INCONSISTENT_GEOMETRY for a negative channel count */
VEXO_API int vexo_rarr_ascii(mcfile *fp, array *ar);

/** @brief Read one event (from its E line up to the next E line).
 *  @param[in,out] fp the handle
 *  @param[out] ev an initialised event; it is cleared first and owns what
 *              is read (the caller frees it with vexo_free_mevt)
 *  @param[in] ar the header read from this file (gives nrun)
 *  @return 0; VEXO_EOF at end of file; -234 E line with fewer than 2 fields;
 *          -266 F line with fewer than 10 fields; -270 the fit could not be
 *          added; -275 more H lines than announced; -277 H line with fewer
 *          than 5 fields; -282 more T lines than announced; -284 T line with
 *          other than 10 or 11 fields; -289 a user block could not be added
 *          or removed; -298 a G, M, P or V line inside the event. What was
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
 *  @return 0 */
VEXO_API int vexo_warr_ascii(mcfile *fp, const array *geo);

/** @brief Write one event.
 *  @param[in,out] fp a handle open for writing
 *  @param[in] event the event
 *  @param[in] ar its header (tells which fit results are jk results)
 *  @return 0 */
VEXO_API int vexo_wevt_ascii(mcfile *fp, const mevt *event, const array *ar);

/** @brief Write a stored comment text as "C " lines, one per non-empty line
 *  of @p s, each without its first character (the "!" marker).
 *  @param[in,out] fp a handle open for writing
 *  @param[in] s the text; NULL writes nothing
 *  @return 0 */
VEXO_API int vexo_wrcomment_ascii(mcfile *fp, const char *s);

VEXO_END_DECLS

#endif
