/**
 * @file f2000_fields.h
 * @brief F2000 field encodings, identifier tables and the F2000 writer.
 *
 * Fields of F2000 lines are blank-separated words. Besides plain numbers
 * they use markers ("?" not set, "na", "NaN", "inf", "-inf", "*", "N",
 * "A"), seconds-and-nanoseconds times, two-digit years, and names in place
 * of numeric codes (detectors, particles, optical-module types, module
 * orientations, yes/no words). The functions here convert in both
 * directions.
 *
 * Text results live in static buffers (one per function, 64 characters
 * unless stated) that the next call of the same function overwrites; the
 * library is not re-entrant.
 */
#ifndef VEXO_F2000_FIELDS_H
#define VEXO_F2000_FIELDS_H

#include "records.h"

VEXO_BEGIN_DECLS

/* ------------------------------------------------------ identifier tables */

/** One row of an identifier table. Tables end with a row {-1, NULL}.
 *  Several rows may share an id (aliases): lookups by id take the first. */
typedef struct {
  int id;
  const char *name;
} vexo_idtable_t;

/** Photomultiplier types: the last two decimal digits of a module type. */
VEXO_API extern const vexo_idtable_t vexo_pmt_idtable[];
/** Pressure spheres: the ten-thousands digit of a module type. */
VEXO_API extern const vexo_idtable_t vexo_sphere_idtable[];
/** Signal transmission: hundreds and thousands digits of a module type. */
VEXO_API extern const vexo_idtable_t vexo_datatrans_idtable[];
/** Detectors and detector stages (values of VEXO_GEO_ID_T). */
VEXO_API extern const vexo_idtable_t vexo_detector_idtable[];
/** Particle and track types (mtrack.id). Nuclei are coded apart:
 *  3000 + Z (name "Z<Z>") and 3500 + A (name "A<A>"). */
VEXO_API extern const vexo_idtable_t vexo_particle_idtable[];

/** Detector identifiers. */
typedef enum {
  OVANTA = 2000,
  OVANTA_A = 2004,
  OVANTA_B_4 = 2006,
  OVANTA_B_10 = 2007,
  OVANTA_B_11 = 2008,
  OVANTA_B_13 = 2009,
  OVANTA_II = 2010,
  OVANTA_KM3 = 2099,
  FENNIC = 6091,
  MORVEL = 1000,
  STG_36 = 1003,
  STG_36s = 1004,
  STG_72 = 1005,
  STG_96 = 1006,
  STG_144 = 1007,
  STG_192 = 1008,
  STG_200 = 1099
} VEXO_GEO_ID_T;

/** One orientation word: read as @c fori, written for lower < costh < upper. */
typedef struct {
  const char *str;
  float fori;
  float upper;
  float lower;
} vexo_updown_t;

/** Orientation words of a module's photomultiplier; ends with str NULL. */
VEXO_API extern const vexo_updown_t vexo_updown_table[];

/** One word accepted as a parameter value. */
typedef struct {
  int ival;
  double val;
  const char *name;
} vexo_sp_f_t;

/** Parameter words ("yes", "no", "true", "false", "nan", "na"); ends with
 *  name NULL. */
VEXO_API extern const vexo_sp_f_t vexo_sp_ftable[];

/* ------------------------------------------------------ text to value */

/**
 * @brief Marker-aware integer field.
 * @param[in] str the field (NULL reads as not set)
 * @param[in] default_na value for a text containing "?" or "na"
 * @return default_na; -2 for "*"; -2147483647 for "-inf"; 2147483647 for
 *         "inf"; -2 for "N"; -3 for "A" (tested in this order on the whole
 *         text); else the decimal integer at the start (0 without digits,
 *         clamped to the int range).
 */
VEXO_API int vexo_ovanta_strtoi(const char *str, int default_na);

/**
 * @brief Marker-aware real field.
 * @param[in] str the field (NULL reads as not set)
 * @param[in] default_na value for "?", "na", and a number that is NaN in
 *            single precision
 * @return default_na; -2.0 for "*"; -/+3.4028234663852886e38 for "-inf" /
 *         "inf"; else the number at the start of the text (as strtod).
 */
VEXO_API double vexo_ovanta_strtof(const char *str, double default_na);

/**
 * @brief Time of day: seconds with an optional decimal fraction.
 *
 * Without a point the seconds are reduced modulo 86400; with one, the
 * digits after it count as fractions of a second (12.5 gives 12 s and
 * 500000000 ns; nine or more digits are taken as nanoseconds unscaled).
 * @param[in] stime the text
 * @param[out] sec seconds
 * @param[out] nsec nanoseconds
 * @return 0
 */
VEXO_API int vexo_ovanta_strtimetoi(const char *stime, int *sec, int *nsec);

/** @brief Two-digit years: 0 and below give 1970, 1..69 give 2001..2069,
 *  70..99 give 1970..1999, 100 and above stay. @return the year */
VEXO_API int vexo_f2k_y2k(int year);

/**
 * @brief Hit status text: an optional ">" (TDC flag) and a count of edges.
 * @param[in,out] hstat the status; the empty text changes nothing
 * @param[in] stat_s the text
 * @return 0, or VEXO_ILF when the count overflows an int (n_tdc_edges is
 *         then unchanged)
 */
VEXO_API int vexo_ovanta_mhit_stat(mhit_stat_t *hstat, const char *stat_s);

/** @brief Module type text "pmt[-sphere[-transmission]]" (case-insensitive,
 *  at most 75 characters used) to a type code; unknown words count 0.
 *  @return sphere * 10000 + transmission * 100 + photomultiplier */
VEXO_API int vexo_ovanta_ipmtid(const char *str);

/** @brief As vexo_ovanta_ipmtid plus 100000 * (array_id / 100). */
VEXO_API int vexo_ovanta_iomid(const char *str, int array_id);

/** @brief Detector name (case-insensitive, at most 63 characters) to its id:
 *  an exact name first, else the first name containing the text, else 0. */
VEXO_API int vexo_ovanta_idet(const char *detnam);

/** @brief Particle name (case-insensitive, at most 75 characters) to its id;
 *  "z<n>" gives 3000 + n, "a<n>" 3500 + n; unknown names give 0. */
VEXO_API int vexo_ovanta_ipartid(const char *s);

/** @brief Orientation word (case as listed) to its cosine; other texts 0. */
VEXO_API float vexo_ovanta_fori(const char *ori);

/**
 * @brief Parameter value of trigger, status, user and fit-result lines.
 * @return a "0x" integer, else a number, else 1.0 for yes/true, 0.0 for
 *         no/false, -1.0 for nan/na (case-insensitive), else -1000000.0
 */
VEXO_API double vexo_ovanta_sptof(const char *str);

/* ------------------------------------------------------ value to text */

/** @brief Integer field: "?" for default_na, "inf" for 2147483647, "-inf"
 *  for -2147483647 and below, else "%i". @return static text */
VEXO_API const char *vexo_ovanta_itostr(int i, int default_na);

/** @brief Real field: "NaN", "?" within 1e-5 of default_na, "inf"/"-inf"
 *  from half the largest float on, else "%g". @return static text */
VEXO_API const char *vexo_ovanta_ftostr(double f, double default_na);

/** @brief Time of day "%i.%09i"; "?." for negative seconds, "?" for
 *  nanoseconds outside 0..999999999. @return static text */
VEXO_API const char *vexo_ovanta_itimetostr(int sec, int nsec);

/** @brief Module type code to "pmt-sphere-transmission" (unknown parts are
 *  "std"). @return static text */
VEXO_API const char *vexo_ovanta_spmtid(int type);

/** @brief Same text as vexo_ovanta_spmtid. @return static text */
VEXO_API const char *vexo_ovanta_somid(int id);

/** @brief Detector name of an id; "unknown" for ids without a name.
 *  @return constant text */
VEXO_API const char *vexo_ovanta_sdet(int geoid);

/** @brief Particle name of an id: "Z<n>" for 3000..3199, "A<n>" for
 *  3500..3999, "?" for ids without a name. @return static or constant text */
VEXO_API const char *vexo_ovanta_spartid(int id);

/** @brief Orientation word: "up" above 0.5, "dn" below -0.5 (within 1.1),
 *  else "hr". @return constant text */
VEXO_API const char *vexo_ovanta_sori(float ori);

/**
 * @brief The "USES" lines of one fit or trigger.
 *
 * Sorts @p uses in place (by use id, then hit id), then writes the hit
 * numbers of use id @p id as "USES" lines with ranges ("USES 1-3 5"), at
 * most 1000 items per line, each line ending with a line feed.
 * @param[in] n_uses number of pairs
 * @param[in,out] uses the pairs (sorted on return)
 * @param[in] id the fit's or trigger's index in the event
 * @return static text, growing as needed; empty when no pair has @p id
 */
VEXO_API const char *vexo_ovanta_uses_to_str(int n_uses, mevt_uses_t *uses, int id);

/* ------------------------------------------------------------- writer */

/**
 * @brief Write the preamble and header: version line (1.1 or 1.2 for a
 *        handle of that version, else 2004.1), history, comments, then the
 *        header lines.
 * @param[in] fp handle open for writing
 * @param[in] geo the header
 * @param[in] e unused
 * @return 0; VEXO_TOO_MANY_CHANNELS when geo->nch exceeds 16384 (nothing
 *         written); VEXO_LIBRARY_ERROR for a null handle, stream or header
 *         or a failed allocation; VEXO_WRITE_ERROR when the stream refuses
 *         data (now or at an earlier write)
 */
VEXO_API int vexo_whead_f2k_1x1_2(const mcfile *fp, const array *geo, const mevt *e);

/**
 * @brief Write one event, "EM" to "EE"; hit status and waveforms follow
 *        the handle's version (101: neither; 102: waveforms without
 *        baseline; 200401: with baseline).
 * @param[in] fp handle open for writing
 * @param[in] ar the header the event's blocks refer to (NULL: no trigger,
 *            status, fit result or user blocks are written)
 * @param[in] event the event (its uses pairs are not reordered)
 * @return 0; VEXO_LIBRARY_ERROR for a null handle, stream or event or a
 *         failed allocation; VEXO_WRITE_ERROR when the stream refuses data
 */
VEXO_API int vexo_wevt_f2k_1x1_2(const mcfile *fp, const array *ar, const mevt *event);

/**
 * @brief Write the footer "TEND ? ? ?" and "END" and flush the stream.
 * @return 0; VEXO_LIBRARY_ERROR for a null handle or stream;
 *         VEXO_WRITE_ERROR when the stream refuses data
 */
VEXO_API int vexo_wfoot_f2k_1x1_2(const mcfile *fp, const array *a, const mevt *e);

/**
 * @brief Write a history text as lines "<pre><line>"; a backslash ends an
 *        output line, over-long lines continue after a backslash, empty
 *        lines and text after the last line feed are not written.
 * @return 0 (also for a null text or prefix); VEXO_ILF when @p pre is too
 *         long (9936 characters or more); VEXO_LIBRARY_ERROR for a null
 *         handle or stream; VEXO_WRITE_ERROR when the stream refuses data
 */
VEXO_API int vexo_wrhist_f2k_1x1(const mcfile *fp, const char *s, const char *pre);

/**
 * @brief Write a comment text line by line. Lines longer than 9999
 *        characters continue after a backslash on a line starting with "!";
 *        a line whose first non-blank character is no comment character
 *        gets a leading "!"; text after the last line feed is not written.
 * @return 0 (also for a null text); VEXO_LIBRARY_ERROR for a null handle
 *         or stream; VEXO_WRITE_ERROR when the stream refuses data
 */
VEXO_API int vexo_wrcomment_f2k_1x1(const mcfile *fp, const char *s);

VEXO_END_DECLS

#endif
