// The F2000 line reader: line and block descriptor tables of the three
// versions, reading lines with one line of push-back, and reading blocks.
#ifndef VEXO_F2000_READER_INTERNAL_H
#define VEXO_F2000_READER_INTERNAL_H

#include "vexo/f2000.h"

namespace vexo::detail {

// Line descriptors.
extern const f2000_line_t V_line_1x1, COMMENT_line_1x1, HI_line_1x1, ARRAY_line_1x1,
    TRIG_DEF_line_1x1, TRIG_PAR_line_1x1, FIT_DEF_line_1x1, STAT_DEF_line_1x1,
    USER_DEF_line_1x1, KH_line_1x1, OM_line_1x1, KADC_line_1x1, KTDC_line_1x1,
    KTOT_line_1x1, KUTC_line_1x1, TBEGIN_line_1x1, EM_line_1x1, TR_line_1x1, CH_line_1x1,
    HT_line_1x1, US_line_1x1, STATUS_line_1x1, FIT_block_1x1, TRIG_block_1x1,
    TRIG_line_1x1, FIT_line_1x1, FRESULT_line_1x1, USES_line_1x1, EE_line_1x1,
    TEND_line_1x1, END_line_1x1, HT_line_1x2, WF_line_1x2, WF_line_2004x1;

// Block descriptors.
extern const f2000_event_t f2000_preamble_1x1, f2000_mhead_1x1, f2000_mevt_1x1,
    f2000_mevt_1x2, f2000_mevt_2004x1, f2000_mfoot_1x1;

/// The event block list of a version code (101, 102, 200401), null-terminated;
/// nullptr for any other code.
const f2000_event_t *const *f2k_event_list(long long version_code);

/// 100 * fmajor + fminor, computed without overflow.
long long f2k_version_code(const mcfile *fp);

/// Take the next line into fp->last_line (its first 9999 characters) and the
/// buffer's whole-line store. 0 or VEXO_EOF.
int ovanta_readline(mcfile *fp);
/// Push the current line back: 0, or -1 when one is already pushed back.
int ovanta_unreadline(mcfile *fp);
/// Classify the current line against a null-terminated descriptor list and
/// buffer it when it matches: 0, VEXO_LINE_EMPTY, VEXO_EVENT_NOT_RECOGNIZED
/// or VEXO_LIBRARY_ERROR.
int ovanta_lex_line(mcfile *fp, const f2000_line_t *const *list);
/// Read the next line and classify it as ovanta_lex_line does: 0,
/// VEXO_LINE_EMPTY, VEXO_EVENT_NOT_RECOGNIZED, VEXO_LIBRARY_ERROR or VEXO_EOF.
int ovanta_next_line(mcfile *fp, const f2000_line_t *const *list,
                     const unsigned char *first = nullptr);
/// Read one block into the handle's block buffer. 0 or an error code.
/// @p input_ended (may be null) is set when the input ended after the
/// block's opening line.
int ovanta_read_block(mcfile *fp, const f2000_event_t *block, bool *input_ended = nullptr);

}  // namespace vexo::detail

#endif
