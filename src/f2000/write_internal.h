// Internals of the F2000 writer: the block builders, usable on a buffer in
// memory (tests, benchmarks) as well as through the exported writers.
#ifndef VEXO_F2000_WRITE_INTERNAL_H
#define VEXO_F2000_WRITE_INTERNAL_H

#include "f2000/fields_internal.h"

namespace vexo::detail {

/// Result of a write that the stream refused (short write, stream error).
/// Callers test every result against 0; the code explains itself to users.
inline constexpr int kWriteFailed = VEXO_WRITE_ERROR;

/// History lines "<pre><line>" of a history text; VEXO_ILF when the prefix
/// is too long (nothing appended then), else 0.
int put_history(TextBuf &b, const char *s, const char *pre);
/// Comment lines of a comment text.
void put_comment(TextBuf &b, const char *s);
/// Preamble and header lines (geo->nch must not exceed VEXO_MAXCHANNEL).
void put_header(TextBuf &b, const mcfile *fp, const array *geo);
/// One event, "EM" to "EE", in the forms of the handle's version.
void put_event(TextBuf &b, const mcfile *fp, const array *ar, const mevt *e);
/// Hand the buffer to the handle's stream and empty it; 0 or kWriteFailed.
int flush_block(const mcfile *fp, TextBuf &b);

}  // namespace vexo::detail

#endif
