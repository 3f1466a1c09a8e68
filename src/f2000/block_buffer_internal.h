// Appending lines to the block buffer, inline in the reader's loop over
// lines; the buffer grows out of line.
#ifndef VEXO_F2000_BLOCK_BUFFER_INTERNAL_H
#define VEXO_F2000_BLOCK_BUFFER_INTERNAL_H

#include <cstring>

#include "f2000/fields_internal.h"
#include "io/handle_internal.h"
#include "vexo/f2000.h"

namespace vexo::detail {

/// Room the block buffer keeps free for one more line of the classic
/// 10000-character limit, so that ordinary blocks never reallocate while
/// they are pushed.
inline constexpr unsigned long kF2kLineRoom = 10001;
static_assert(kF2kLineRoom >= kLinePad);

/// Grow the block buffer to take @p room more bytes of text and one more
/// line; false (the buffer as it was) when it cannot grow.
bool f2k_grow_for_line(vexo_f2k_buffer_t *b, unsigned long room);

/// Append a line of @p n bytes (its leading white space already skipped,
/// no NUL in it) to the block buffer: 0, or -1 when the buffer cannot grow.
/// With @p padded, kLinePad bytes from @p p on may be read (Line::padded).
inline int f2k_push_line(vexo_f2k_buffer_t *b, const char *p, unsigned long n,
                         const f2000_line_t *type_def, bool padded = false) {
  // A line may be far longer than the classic limit (waveforms): make room
  // for it whole, and keep the usual spare room after it.
  const unsigned long room = (n + 1 > kF2kLineRoom ? n + 1 : kF2kLineRoom) + kLineReadSlack;
  if ((b->used + room >= b->ntot || b->lines + 1 >= b->lines_tot) && !f2k_grow_for_line(b, room))
    return -1;
  char *dest = b->buff + b->used;
  if (!copy_padded(dest, p, n, padded)) std::memcpy(dest, p, n);
  // The NUL, and defined bytes after it for the conversions that read
  // eight bytes at a time.
  std::memset(dest + n, 0, kLineReadSlack);
  b->type_def[b->lines] = type_def;
  b->line_pt[b->lines] = dest;
  b->used += n + 1;
  b->lines += 1;
  b->line_pt[b->lines] = nullptr;
  return 0;
}

}  // namespace vexo::detail

#endif
