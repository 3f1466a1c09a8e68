/**
 * @file qel.h
 * @brief The qel ASCII format and its geometry file.
 *
 * A qel event file holds a file header line and events of two-letter
 * records ending with "EN"; the detector lives in a separate geometry file.
 * Where a geometry file name may be given, NULL means the file named by the
 * environment variable VEXO_QEL_GEO_FILE, else "ovanta.geo" in the working
 * directory. Readers print nothing and return 0, VEXO_EOF or a negative code
 * (the VEXO_QEL_* codes below, described by vexo_strerror). Writers of the
 * event file return 0, VEXO_LIBRARY_ERROR for a NULL handle, stream or event,
 * and VEXO_WRITE_ERROR once the handle's stream has failed (a write refused
 * now or earlier; data still in the stream's buffer shows at a later write
 * or at close).
 */
#ifndef VEXO_QEL_H
#define VEXO_QEL_H

#include "records.h"

VEXO_BEGIN_DECLS

/* Result codes of the qel readers and writers. Values never change.
 * VEXO_QEL_GEO_DIFFERS has the value of VEXO_MORVEL_KRAVIN_BAD_FIT (-321):
 * the two are told apart by the function that returned them (a qel geometry
 * writer, a morvel event reader), never by the value alone. */
#define VEXO_QEL_GEO_OPEN (-75)     /**< the geometry file cannot be opened */
#define VEXO_QEL_OLD_VERSION (-205) /**< events of a file version below 2 */
#define VEXO_QEL_SECOND_DH (-221)   /**< a DH record after a DH or EH */
#define VEXO_QEL_SECOND_EH (-224)   /**< an EH record after a DH or EH */
#define VEXO_QEL_BAD_MU (-227)      /**< a bad MU record */
#define VEXO_QEL_BAD_SH (-229)      /**< a bad SH record */
#define VEXO_QEL_SHORT_FT (-232)    /**< an FT record with fewer than 5 fields */
#define VEXO_QEL_SHORT_SP (-235)    /**< an SP record with fewer than 5 fields */
#define VEXO_QEL_BAD_HT (-237)      /**< a bad HT record */
#define VEXO_QEL_GEO_DIFFERS (-321) /**< the existing geometry file differs from the header */
#define VEXO_QEL_GEO_CREATE (-326)  /**< the geometry file cannot be created or written */
#define VEXO_QEL_NO_HEADER (-576)   /**< the line is no qel file header */

/** @brief Parse a qel file header line ("FH %i MC %i" or "FH %i DATA %s").
 *  @param[in] s the line
 *  @param[in,out] fp the handle: fmajor and info.qel are set; a DATA line
 *                 adds a "qelcalib" line to fp->creator
 *  @return 0, or VEXO_QEL_NO_HEADER when the line is no qel file header */
VEXO_API int vexo_qel_FH(const char *s, mcfile *fp);

/** @brief The preamble reader: a qel file has nothing after its header line.
 *  @return 0 */
VEXO_API int vexo_rhd_qel(mcfile *fp);

/** @brief Build a detector header from a geometry file.
 *  @param[in] geofile the file name, or NULL (see above)
 *  @param[out] ar the header; it is initialised first (pass a fresh or
 *              freed header)
 *  @return 0; VEXO_QEL_GEO_OPEN the file cannot be opened; VEXO_EOF a value
 *          is missing;
 *          VEXO_INCONSISTENT_GEOMETRY a negative string or module count;
 *          VEXO_TOO_MANY_CHANNELS more than 16384 modules */
VEXO_API int vexo_rarr_qel(const char *geofile, array *ar);

/** @brief Read one event, up to and including its "EN" record.
 *  @param[in,out] fp the handle
 *  @param[out] ev an initialised event; cleared first; the caller frees it
 *  @param[in] ar the header (gives nrun and the hits' string numbers)
 *  @return 0; VEXO_EOF at end of file (also inside an event);
 *          VEXO_QEL_OLD_VERSION, VEXO_QEL_SECOND_DH, VEXO_QEL_SECOND_EH,
 *          VEXO_QEL_BAD_MU, VEXO_QEL_BAD_SH, VEXO_QEL_SHORT_FT,
 *          VEXO_QEL_SHORT_SP, VEXO_QEL_BAD_HT. Records read before a failure
 *          stay in the event. */
VEXO_API int vexo_revt_qel(mcfile *fp, mevt *ev, array *ar);

/** @brief Skip one event: lines up to and including the next "EN" record
 *  (the current line counts, so after a failed read the skip ends at the
 *  bad event's own "EN"), or to the end of the file.
 *  @return 0, or VEXO_EOF when no line is left */
VEXO_API int vexo_skipevt_qel(mcfile *fp);

/** @brief Write the file header line (version 3).
 *  @return 0, VEXO_LIBRARY_ERROR or VEXO_WRITE_ERROR (see above) */
VEXO_API int vexo_whd_qel(mcfile *fp);

/** @brief Write the geometry file, or check an existing one against @p geo.
 *  An existing file is never rewritten.
 *  @param[in] geofile the file name, or NULL (see above)
 *  @param[in] geo the header
 *  @return 0; VEXO_QEL_GEO_DIFFERS the existing file differs from @p geo in
 *          geometry; VEXO_QEL_GEO_CREATE the file cannot be created or
 *          written; an existing file that cannot be read gives the code of
 *          vexo_rarr_qel; VEXO_LIBRARY_ERROR for a NULL @p geo */
VEXO_API int vexo_warr_qel(const char *geofile, const array *geo);

/** @brief Write one event.
 *  @param[in,out] fp a handle open for writing
 *  @param[in] event the event
 *  @param[in] ar its header (tells which fit results are jk results); may be
 *             NULL
 *  @return 0, VEXO_LIBRARY_ERROR or VEXO_WRITE_ERROR (see above) */
VEXO_API int vexo_wevt_qel(mcfile *fp, const mevt *event, const array *ar);

VEXO_END_DECLS

#endif
