/**
 * @file f2000.h
 * @brief The F2000 ASCII format: reader entry points, line reader and lexer,
 *        block buffer, line parsers.
 *
 * An F2000 file is read block by block: the preamble (version, history and
 * comment lines), the detector header, one block per event ("EM" ... "EE")
 * and the footer ("TEND" ... "END").  Each block is collected in the
 * handle's block buffer, then its lines are handed in file order to the line
 * parsers.  Readers never print: they return a VEXO_ERROR_T code.
 */
#ifndef VEXO_F2000_H
#define VEXO_F2000_H

#include "records.h"

VEXO_BEGIN_DECLS

/** Type of an F2000 line. Values never change. */
typedef enum {
  V_LINE = 1,
  HI_LINE = 2,
  COMMENT_LINE = 3,
  ARRAY_LINE = 4,
  FIT_DEF_LINE = 5,
  STAT_DEF_LINE = 6,
  USER_DEF_LINE = 7,
  TRIG_DEF_LINE = 8,
  TRIG_PAR_LINE = 9,
  KH_LINE = 10,
  OM_LINE = 11,
  KADC_LINE = 12,
  KTOT_LINE = 13,
  KTDC_LINE = 14,
  KUTC_LINE = 15,
  TBEGIN_LINE = 16,
  EM_LINE = 17,
  US_LINE = 18,
  HT_LINE = 19,
  WF_LINE = 20,
  CH_LINE = 21,
  TR_LINE = 22,
  FIT_LINE = 23,
  FRESULT_LINE = 24,
  TRIG_LINE = 25,
  STATUS_LINE = 26,
  USES_LINE = 27,
  EE_LINE = 28,
  TEND_LINE = 29,
  END_LINE = 30,
  DUMMY_LINE = 31
} F2K_LINETYPES_T;

/** How a line descriptor's tag is compared with a line. */
typedef enum {
  COMP_STRINGWISE = 1,         /**< the tag is a prefix of the line */
  COMP_STRINGWISE_NOTRAIL = 2, /**< the same, for tags without a trailing blank */
  COMP_CHARWISE = 3,           /**< the first character is one of the tag's */
  COMP_CHARPUNCT = 4           /**< the same, and it is a punctuation character */
} F2K_TAG_SEARCH_T;

/** Kind of an F2000 block. */
typedef enum {
  VEXO_EVENT_MUON = 1,        /**< an event, "EM" ... "EE" */
  VEXO_EVENT_HEADER_PREF = 2, /**< the preamble */
  VEXO_EVENT_HEADER = 3,      /**< the detector header */
  VEXO_EVENT_FOOT = 4         /**< the footer, "TEND" ... "END" */
} VEXO_EVENT_T;

/**
 * A line parser: parses the buffered line `line_pt[iline]` of the handle's
 * block buffer into the header or the event. `misc` is NULL when a block
 * reader calls it, and the record to fill when a trigger or fit block parser
 * calls it. Returns a VEXO_ERROR_T code.
 */
typedef int (*f2k_parser_fun_t)(mcfile *fp, array *a, mevt *e, void *misc);
/** A block reader: parses the buffered block. Returns a VEXO_ERROR_T code. */
typedef int (*f2k_event_reader_fun_t)(mcfile *fp, array *a, mevt *e);
/** A block writer. Returns a VEXO_ERROR_T code. */
typedef int (*f2k_event_writer_fun_t)(const mcfile *fp, const array *a, const mevt *e);

/** A line descriptor (constant data). */
typedef struct {
  char tag[64];                /**< tag text, or the set of characters of the character modes */
  F2K_LINETYPES_T line_id;
  F2K_TAG_SEARCH_T searchtype;
  f2k_parser_fun_t parser;
} f2000_line_t;

/** A block descriptor (constant data); the descriptor lists are NULL-terminated. */
typedef struct {
  VEXO_EVENT_T id;
  const f2000_line_t *opener[100];
  const f2000_line_t *inner[100];
  const f2000_line_t *closer[100];
  f2k_event_reader_fun_t reader;
  f2k_event_writer_fun_t writer;
} f2000_event_t;

/**
 * The lines of the block being read. Each buffered line is the input line
 * without its leading white space, with its line ending, NUL-terminated.
 * The fields after `line_pt` belong to the line reader.
 */
struct vexo_f2k_buffer_s {
  unsigned long used;       /**< bytes of buff in use */
  unsigned long ntot;       /**< allocated bytes of buff */
  char *buff;               /**< texts of the buffered lines */
  unsigned long lines;      /**< number of buffered lines */
  unsigned long lines_tot;  /**< allocated entries of type_def and line_pt */
  unsigned long iline;      /**< index of the line being parsed */
  const f2000_line_t **type_def; /**< descriptor of each buffered line */
  char **line_pt;           /**< start of each line in buff; NULL after the last */
  char *line;               /**< the whole current input line, any length */
  unsigned long line_len;   /**< its length in bytes, 0 when none is held */
  unsigned long line_cap;   /**< allocated bytes of line */
};

/* ------------------------------------------------------------ entry points */

/**
 * @brief Check a version line "V 2000.<major>.<minor>".
 * @param[in] s the line
 * @param[in,out] fp the handle; fmajor and fminor are set on success only
 * @return 0; VEXO_LINE_NOT_PARSED when the line does not have that form;
 *         VEXO_UNKNOWN_FORMAT_VERSION when the version is not supported.
 */
VEXO_API int vexo_ovanta_V(const char *s, mcfile *fp);

/** @brief 1 when version major.minor (1.1, 1.2 or 2004.1) is supported, else 0. */
VEXO_API int vexo_is_f2000_supported(int major, int minor);

/**
 * @brief Read and parse the preamble (version, history and comment lines).
 * History lines go to fp->creator, comment lines to fp->comment.
 * @return 0 or a VEXO_ERROR_T code; VEXO_UNKNOWN_FORMAT_VERSION for a version
 *         other than 1.1, 1.2 and 2004.1.
 */
VEXO_API int vexo_rhd_ovanta(mcfile *fp);

/**
 * @brief Read and parse the detector header into `ar` (re-initialised first).
 * @return 0 or a VEXO_ERROR_T code.
 */
VEXO_API int vexo_rarr_ovanta(mcfile *fp, array *ar);

/**
 * @brief Read and parse the next event into `ev` (cleared first).
 * @param[in] ar the header the event refers to (its definitions and strings)
 * @return 0; VEXO_EOF after the last event; an error code otherwise. The
 *         event is left untouched when no event block was found.
 */
VEXO_API int vexo_revt_ovanta(mcfile *fp, mevt *ev, array *ar);

/** @brief Read the next event block without parsing it. @return as vexo_revt_ovanta. */
VEXO_API int vexo_skipevt_ovanta(mcfile *fp);

/** @brief Write the header `geo`. @return as vexo_whead_f2k_1x1_2: 0,
 *  VEXO_LIBRARY_ERROR for a NULL handle, VEXO_WRITE_ERROR when the stream
 *  refuses data, or another VEXO_ERROR_T code. */
VEXO_API int vexo_warr_ovanta(const mcfile *fp, const array *geo);

/** @brief Write one event in the handle's version. @return 0,
 *  VEXO_LIBRARY_ERROR for a NULL handle, VEXO_UNKNOWN_FORMAT_VERSION,
 *  VEXO_WRITE_ERROR when the stream refuses data. */
VEXO_API int vexo_wevt_ovanta(const mcfile *fp, const mevt *event, const array *ar);

/** @brief Write the footer. @return 0, VEXO_LIBRARY_ERROR for a NULL handle,
 *  VEXO_UNKNOWN_FORMAT_VERSION, or VEXO_WRITE_ERROR. */
VEXO_API int vexo_wrend_ovanta(const mcfile *fp);

/* ------------------------------------------------------------ block buffer */

/**
 * @brief Initialise a block buffer allocated by the caller.
 * @return 0, or -1 when its memory cannot be allocated (it is then empty).
 */
VEXO_API int vexo_init_f2k_buffer(vexo_f2k_buffer_t *b);
/** @brief Empty the buffer and bring it back to its initial allocation. @return 0 or -1. */
VEXO_API int vexo_reset_f2k_buffer(vexo_f2k_buffer_t *b);
/** @brief Empty the buffer; its memory stays allocated. */
VEXO_API void vexo_clear_f2k_buffer(vexo_f2k_buffer_t *b);
/** @brief Free the buffer's memory (not the buffer record itself). */
VEXO_API void vexo_unlink_f2k_buffer(vexo_f2k_buffer_t *b);
/**
 * @brief Append line `s` (any length) without its leading white space.
 * @param[in] type_def the descriptor the line matched
 * @return 0, or -1 when the buffer cannot grow.
 */
VEXO_API int vexo_push_f2k_buffer(vexo_f2k_buffer_t *b, const char *s,
                                  const f2000_line_t *type_def);

/**
 * @brief Split `s` in place into tokens at blanks, tabs, carriage returns and
 *        line feeds.
 * @param[out] nargs number of tokens
 * @return the token pointers, in one array of the library that the next call
 *         reuses (not re-entrant); NULL with *nargs 0 when it cannot grow.
 */
VEXO_API char **vexo_f2k_tokenize(char *s, int *nargs);

/** @brief Log the buffered line at iline as the failing line (first one only). */
VEXO_API void vexo_f2k_errorlog(mcfile *fp);

/** @brief Parser of lines that need no parsing. @return 0. */
VEXO_API int vexo_f2k_dummy_parser(mcfile *fp, array *a, mevt *e, void *misc);
/** @brief Writer of blocks that are not written. @return 0. */
VEXO_API int vexo_f2k_dummy_event_writer(const mcfile *fp, const array *a, const mevt *e);

/* ---------------------------------------------------------- block readers */

/** @brief Parse the buffered preamble block (a and e are unused). */
VEXO_API int vexo_rhd_f2k_1x1(mcfile *fp, array *a, mevt *e);
/** @brief Parse the buffered header block into `a` (initialised first). */
VEXO_API int vexo_mhead_f2k_1x1(mcfile *fp, array *a, mevt *e);
/** @brief Parse the buffered event block into `e` and complete the event. */
VEXO_API int vexo_mevt_f2k_1x1(mcfile *fp, array *a, mevt *e);
/** @brief Parse the buffered footer block (comment lines go to `e`). */
VEXO_API int vexo_mfoot_f2k_1x1(mcfile *fp, array *a, mevt *e);

/* ----------------------------------------------------------- line parsers */
/* Each parses the buffered line at iline; see f2k_parser_fun_t. */

VEXO_API int vexo_ovanta_HI_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_ARRAY_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_KH_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_TRIG_DEF_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_TRIG_PAR_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_FIT_DEF_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_STAT_DEF_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_USER_DEF_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_OM_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_KADC_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_KTDC_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_KTOT_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_KUTC_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_TBEGIN_1x1(mcfile *fp, array *a, mevt *e, void *misc);

VEXO_API int vexo_ovanta_EM_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_TR_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_HT_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_HT_1x2(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_CH_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_WF_1x2(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_WF_2004x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_US_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_STATUS_1x1(mcfile *fp, array *a, mevt *e, void *misc);
/** Trigger block: a "TRIG" line with its "USES" and comment lines. */
VEXO_API int vexo_ovanta_trigblock_1x1(mcfile *fp, array *a, mevt *e, void *misc);
/** Fit block: a "FIT" line with its "FRESULT", "USES" and comment lines. */
VEXO_API int vexo_ovanta_fitblock_1x1(mcfile *fp, array *a, mevt *e, void *misc);
/** The lines inside trigger and fit blocks; `misc` is the block being read,
 *  and a line outside a block (misc NULL) gives VEXO_LINE_NOT_PARSED. */
VEXO_API int vexo_ovanta_TRIG_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_FIT_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_FRESULT_1x1(mcfile *fp, array *a, mevt *e, void *misc);
VEXO_API int vexo_ovanta_USES_1x1(mcfile *fp, array *a, mevt *e, void *misc);

VEXO_END_DECLS

#endif
