// Header and event I/O, sent to the reader or writer of the handle's format
// through its backend row.

#include "vexo/io.h"

#include <cstdio>

#include "api/registry_internal.h"
#include "io/handle_internal.h"

namespace vexo::detail {
namespace {

bool is_error(int r) { return r != VEXO_IO_OK && r != VEXO_EOF; }

// Input pushed back into the handle is still to be read even when the
// stream itself has reported its end.
bool at_end(const mcfile *fp, const FormatBackend *row) {
  if (!input_ended(fp)) return false;
  return !(row != nullptr && row->input_pending != nullptr && row->input_pending(fp));
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

VEXO_API int vexo_rarr(mcfile *fp, array *ar) {
  if (!fp || !fp->fp || !ar) return VEXO_LIBRARY_ERROR;
  int r;
  try {
    const FormatBackend *row = find_format(fp->format);
    r = row ? row->read_header(fp, ar) : VEXO_UNKNOWN_FORMAT;
  } catch (...) {
    r = VEXO_LIBRARY_ERROR;
  }
  if (is_error(r)) fp->errline = r;
  return r;
}

VEXO_API int vexo_warr(mcfile *fp, const array *ar) {
  if (!fp || !fp->fp || !ar) return VEXO_LIBRARY_ERROR;
  try {
    const FormatBackend *row = find_format(fp->format);
    return row ? row->write_header(fp, ar) : VEXO_UNKNOWN_FORMAT;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_revt(mcfile *fp, array *ar, mevt *ev) {
  if (!fp || !fp->fp || !ar || !ev) return VEXO_LIBRARY_ERROR;
  const FormatBackend *row = find_format(fp->format);
  if (at_end(fp, row)) return VEXO_EOF;
  int r;
  try {
    r = row ? row->read_event(fp, ev, ar) : VEXO_UNKNOWN_FORMAT;
    if (is_error(r)) {
      fp->errline = r;
      // Move past the rest of the bad event; the error is still the answer.
      if (fp->sloppy && row && row->skip_after_error) row->skip_event(fp);
    }
  } catch (...) {
    r = VEXO_LIBRARY_ERROR;
    fp->errline = r;
  }
  return r;
}

VEXO_API int vexo_skipevt(mcfile *fp) {
  if (!fp || !fp->fp) return VEXO_LIBRARY_ERROR;
  try {
    const FormatBackend *row = find_format(fp->format);
    return row ? row->skip_event(fp) : VEXO_UNKNOWN_FORMAT;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_wevt(mcfile *fp, const mevt *ev, const array *ar) {
  if (!fp || !fp->fp || !ev || !ar) return VEXO_LIBRARY_ERROR;
  try {
    const FormatBackend *row = find_format(fp->format);
    return row ? row->write_event(fp, ev, ar) : VEXO_UNKNOWN_FORMAT;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

}  // extern "C"
