/**
 * @file morvel.h
 * @brief The morvel binary format: Fortran records of 4-byte words, either
 *        byte order, three Monte Carlo dialects and a data layout.
 *
 * A record is a count word N followed by N words, optionally enclosed in two
 * Fortran framing words of 4N + 4 each. Integer words are 32-bit two's
 * complement, real words IEEE single precision; real words convert to
 * integers by truncation toward zero. The handle's info.morvel member holds
 * the byte order (swap), the framing (fortran_recs), the kind (mc) and the
 * run data of the header; fmajor holds the dialect: 1 New Kravin, 0 Old
 * Kravin, -1 Lurvik.
 *
 * Readers never print; they return VEXO_IO_OK, VEXO_EOF or an error code
 * (the VEXO_MORVEL_* codes below, or VEXO_ILF for a record that ends before
 * its count of words, VEXO_INCONSISTENT_GEOMETRY for a header channel whose
 * string lies outside 1..nstr, VEXO_LIBRARY_ERROR for a NULL argument or a
 * failed allocation).
 */
#ifndef VEXO_MORVEL_H
#define VEXO_MORVEL_H

#include "records.h"

VEXO_BEGIN_DECLS

/* Result codes of the morvel readers and writers. Values never change. */
#define VEXO_MORVEL_HDR_SHORT_GEO (-96)      /**< header shorter than 5 nch + 4 words */
#define VEXO_MORVEL_HDR_TOO_MANY_CH (-97)    /**< header with more than 16384 channels */
#define VEXO_MORVEL_HDR_NO_CH (-98)          /**< header channel count 0 or negative */
#define VEXO_MORVEL_HDR_NO_STR (-99)         /**< header string count 0 or negative */
#define VEXO_MORVEL_HDR_SHORT_CAL (-122)     /**< header shorter than 9 nch + 4 words */
#define VEXO_MORVEL_BAD_DIALECT (-207)       /**< fmajor is none of -1, 0, 1 */
#define VEXO_MORVEL_KRAVIN_SHORT (-231)      /**< Kravin record of 8 words or fewer */
#define VEXO_MORVEL_KRAVIN_NO_HITS (-259)    /**< Old Kravin packed hit count 0 */
#define VEXO_MORVEL_KRAVIN_HIT_COUNT (-262)  /**< New Kravin hit counts disagree */
#define VEXO_MORVEL_KRAVIN_SHORT_HITS (-280) /**< Kravin record too short for its hits */
#define VEXO_MORVEL_KRAVIN_BAD_FIT (-321)    /**< Kravin fit part of 3 to 8 words (the
                                                  value of VEXO_QEL_GEO_DIFFERS too) */
#define VEXO_MORVEL_LURVIK_SHORT (-395)      /**< Lurvik record of 9 words or fewer */
#define VEXO_MORVEL_LURVIK_SHORT_HITS (-471) /**< Lurvik record too short for its
                                                  muons and hits, or negative counts */
#define VEXO_MORVEL_DATA_SHORT (-521)        /**< data record of 1 word or fewer */
#define VEXO_MORVEL_DATA_SHORT_HITS (-535)   /**< data record too short for its hits,
                                                  or a negative hit count */
#define VEXO_MORVEL_DATA_BAD_FIT (-564)      /**< data fit part of 3 to 8 words */
#define VEXO_MORVEL_NEGATIVE_COUNT (-1003)   /**< negative record count */
#define VEXO_MORVEL_WRITE_FAILED VEXO_WRITE_ERROR /**< the stream reported a write error */
#define VEXO_MORVEL_NOT_REPRESENTABLE (-1005) /**< the event holds what a record
                                                  cannot carry (see the writer) */

/* ------------------------------------------------------------- word I/O */

/** @brief Read one integer word (byte-reversed when info.morvel.swap is set).
 *  @param[in,out] fp an open morvel handle
 *  @return the value; 0 when the stream has no complete word left */
VEXO_API long vexo_mcgeti(mcfile *fp);

/** @brief Read one real word (byte-reversed when info.morvel.swap is set).
 *  @return the value; 0 when the stream has no complete word left */
VEXO_API double vexo_mcgetf(mcfile *fp);

/** @brief Write i as an integer word, byte-reversed when swap is set.
 *  @return the 32-bit value as written (byte-reversed when swap is set);
 *          write errors show in the stream's error flag */
VEXO_API long vexo_mcputi(long i, mcfile *fp);

/** @brief Write d as a real word (single precision), byte-reversed when
 *  swap is set. @return d */
VEXO_API double vexo_mcputf(double d, mcfile *fp);

/** @brief Move the stream by n words from the current position (a stream
 *  that cannot seek is read forward instead).
 *  @return 0, or -1 when the stream is at its end or the move failed */
VEXO_API int vexo_mcseek(mcfile *fp, long n);

/** @brief The low 32 bits of i with their four bytes reversed, as a signed
 *  32-bit value. */
VEXO_API long vexo_swap(long i);

/* --------------------------------------------------------------- header */

/** @brief Recognise framing, byte order, kind and dialect of a file open for
 *  reading and read the run data of its header record into info.morvel
 *  (and fmajor, fminor); the stream is left at the start of the file. A
 *  stream that cannot seek (a pipe) is first copied into a temporary file
 *  that replaces it.
 *  @param[in,out] fp handle initialised for the morvel format
 *  @return 0; VEXO_EOF for a file without a complete first word;
 *          VEXO_LIBRARY_ERROR when a pipe could not be copied; VEXO_ILF when
 *          the pipe's command failed */
VEXO_API int vexo_rhd_morvel_mc(mcfile *fp);

/** @brief Read the header record into ar (initialised with vexo_init_array
 *  first; its definition lists must not hold memory). A Monte Carlo header
 *  gets the geometry and the jk fit definition at position 0 with id 1
 *  (vexo_add_fitdef_morvel); a data header gets id STG_36, no channels and
 *  the same jk fit definition, which its events' fits refer to.
 *  @return 0, VEXO_EOF, VEXO_MORVEL_HDR_* (-96, -97, -98, -99, -122),
 *          VEXO_MORVEL_NEGATIVE_COUNT, VEXO_INCONSISTENT_GEOMETRY (a string
 *          number outside 1..nstr), VEXO_ILF (truncated record) */
VEXO_API int vexo_rarr_morvel_mc(mcfile *fp, array *ar);

/** @brief Write a Monte Carlo header record of 9 nch + 14 words. The
 *  dialect word follows the event layout the writer uses (1 for New Kravin,
 *  else 0); the run-number word holds ar->nrun.
 *  A header that the reader would refuse is not written: nch outside
 *  1..16384, nstr 0 or less, a channel's string outside 1..nstr.
 *  @return 0; VEXO_MORVEL_HDR_TOO_MANY_CH, VEXO_MORVEL_HDR_NO_CH,
 *          VEXO_MORVEL_HDR_NO_STR, VEXO_INCONSISTENT_GEOMETRY (nothing
 *          written); VEXO_MORVEL_WRITE_FAILED */
VEXO_API int vexo_warr_morvel_mc(mcfile *fp, const array *ar);

/** @brief Add the jk fit definition with id 1 at position 0 of ar's fit list.
 *  @return the result of vexo_array_add_fit_def (0, or 1 on failure) */
VEXO_API int vexo_add_fitdef_morvel(array *ar);

/** @brief Skip one record and count it in info.morvel.enr.
 *  @return 0; -1 at the end of the stream; VEXO_MORVEL_NEGATIVE_COUNT */
VEXO_API int vexo_skipevt_morvel_mc(mcfile *fp);

/* --------------------------------------------------------------- events */

/** @brief Read one event, trying the reader of the file's kind first and
 *  the other kind's reader when the first fails with a format error (a
 *  successful fallback switches info.morvel.mc). Sets fp->fpos, ev->nch,
 *  ev->nstr and the hits' string numbers from ar. When both readers fail,
 *  the stream returns to the start of the record.
 *  @param[in,out] fp an open morvel handle whose header has been read
 *  @param[out] ev an initialised event; it is cleared first
 *  @param[in] ar the header (may be NULL: run number -1, no string numbers)
 *  @return 0, VEXO_EOF or the last reader's error */
VEXO_API int vexo_revt_morvel(mcfile *fp, mevt *ev, array *ar);

/** @brief Read one Monte Carlo record by the dialect in fp->fmajor.
 *  @return as the dialect's reader; VEXO_MORVEL_BAD_DIALECT for a dialect
 *          other than -1, 0, 1 (nothing read) */
VEXO_API int vexo_revt_morvel_mc(mcfile *fp, mevt *ev, array *ar);

/** @brief Read one New Kravin (fmajor 1) or Old Kravin record. The fit block
 *  refers to the jk definition at position 0 of the fit list.
 *  @return 0, VEXO_EOF, VEXO_ILF, VEXO_MORVEL_KRAVIN_* */
VEXO_API int vexo_revt_morvel_kravin(mcfile *fp, mevt *ev, array *ar);

/** @brief Read one Lurvik record.
 *  @return 0, VEXO_EOF, VEXO_ILF, VEXO_MORVEL_LURVIK_* */
VEXO_API int vexo_revt_morvel_lurvik(mcfile *fp, mevt *ev, array *ar);

/** @brief Read one data record.
 *  @return 0, VEXO_EOF, VEXO_ILF, VEXO_MORVEL_DATA_* */
VEXO_API int vexo_revt_morvel_data(mcfile *fp, mevt *ev, array *ar);

/** @brief Write one event in the Kravin layout of the handle's dialect (New
 *  Kravin when fmajor is 1, else Old Kravin): the first generated track, the
 *  hits, the first reconstructed track and, when its block is a jk block of
 *  ar, its sigth, covariances and cutflag. A hit's track tags mt and ma are
 *  written as 0 when negative ("none").
 *  @return 0; VEXO_MORVEL_WRITE_FAILED; VEXO_MORVEL_NOT_REPRESENTABLE, with
 *          nothing written, for an event the record would corrupt: more than
 *          999 hits (New Kravin), no hits (Old Kravin), a hit channel outside
 *          -1..98, an mt above 99, or a hit code beyond single precision */
VEXO_API int vexo_wevt_morvel_mc(mcfile *fp, const mevt *ev, const array *ar);

/** @brief Same as vexo_wevt_morvel_mc: the format writes every kind alike. */
VEXO_API int vexo_wevt_morvel_data(mcfile *fp, const mevt *ev, const array *ar);

VEXO_END_DECLS

#endif
