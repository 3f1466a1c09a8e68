/**
 * @file qel.h
 * @brief The qel ASCII format and its geometry file.
 *
 * A qel event file holds a file header line and events of two-letter
 * records ending with "EN"; the detector lives in a separate geometry file.
 * Where a geometry file name may be given, NULL means the file named by the
 * environment variable VEXO_QEL_GEO_FILE, else "ovanta.geo" in the working
 * directory. Readers print nothing and return 0, VEXO_EOF or a negative code.
 */
#ifndef VEXO_QEL_H
#define VEXO_QEL_H

#include "records.h"

VEXO_BEGIN_DECLS

/** @brief Parse a qel file header line ("FH %i MC %i" or "FH %i DATA %s").
 *  @param[in] s the line
 *  @param[in,out] fp the handle: fmajor and info.qel are set; a DATA line
 *                 adds a "qelcalib" line to fp->creator
 *  @return 0, or -576 when the line is no qel file header */
VEXO_API int vexo_qel_FH(const char *s, mcfile *fp);

/** @brief The preamble reader: a qel file has nothing after its header line.
 *  @return 0 */
VEXO_API int vexo_rhd_qel(mcfile *fp);

/** @brief Build a detector header from a geometry file.
 *  @param[in] geofile the file name, or NULL (see above)
 *  @param[out] ar the header; it is initialised first (pass a fresh or
 *              freed header)
 *  @return 0; -75 the file cannot be opened; VEXO_EOF a value is missing;
 *          VEXO_INCONSISTENT_GEOMETRY a negative string or module count;
 *          VEXO_TOO_MANY_CHANNELS more than 16384 modules */
VEXO_API int vexo_rarr_qel(const char *geofile, array *ar);

/** @brief Read one event, up to and including its "EN" record.
 *  @param[in,out] fp the handle
 *  @param[out] ev an initialised event; cleared first; the caller frees it
 *  @param[in] ar the header (gives nrun and the hits' string numbers)
 *  @return 0; VEXO_EOF at end of file (also inside an event); -205 file
 *          version below 2; -221 a DH after a DH or EH; -224 an EH after a
 *          DH or EH; -227 bad MU; -229 bad SH; -232 FT with fewer than 5
 *          fields; -235 SP with fewer than 5 fields; -237 bad HT. Records
 *          read before a failure stay in the event. */
VEXO_API int vexo_revt_qel(mcfile *fp, mevt *ev, array *ar);

/** @brief Skip one event: lines up to and including the next "EN" record
 *  (the current line counts, so after a failed read the skip ends at the
 *  bad event's own "EN"), or to the end of the file.
 *  @return 0, or VEXO_EOF when no line is left */
VEXO_API int vexo_skipevt_qel(mcfile *fp);

/** @brief Write the file header line (version 3).
 *  @return 0 */
VEXO_API int vexo_whd_qel(mcfile *fp);

/** @brief Write the geometry file, or check an existing one against @p geo.
 *  An existing file is never rewritten.
 *  @param[in] geofile the file name, or NULL (see above)
 *  @param[in] geo the header
 *  @return 0; -321 the existing file differs from @p geo in geometry;
 *          -326 the file cannot be created; an existing file that cannot be
 *          read gives the code of vexo_rarr_qel */
VEXO_API int vexo_warr_qel(const char *geofile, const array *geo);

/** @brief Write one event.
 *  @param[in,out] fp a handle open for writing
 *  @param[in] event the event
 *  @param[in] ar its header (tells which fit results are jk results)
 *  @return 0 */
VEXO_API int vexo_wevt_qel(mcfile *fp, const mevt *event, const array *ar);

VEXO_END_DECLS

#endif
