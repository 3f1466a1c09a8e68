// Header and event I/O, sent to the reader or writer of the handle's format.

#include "vexo/f2000.h"
#include "vexo/halvek.h"
#include "vexo/io.h"
#include "vexo/morvel.h"
#include "vexo/qel.h"

#include <cstdio>


namespace vexo::detail {
namespace {

// The stream's byte offset, which is the position of a binary file.
void note_position(mcfile *fp) {
  long pos = std::ftell(fp->fp);
  if (pos >= 0) fp->fpos = static_cast<int>(pos);
}

bool is_error(int r) { return r != VEXO_IO_OK && r != VEXO_EOF; }

// A line the F2000 reader pushed back is still to be read even when the
// stream itself has reported its end.
bool at_end(const mcfile *fp) {
  if (!std::feof(fp->fp)) return false;
  return !(fp->format == VEXO_FORMAT_F2000 && fp->info.f2000.unread);
}

int read_header(mcfile *fp, array *ar) {
  switch (fp->format) {
    case VEXO_FORMAT_MORVEL: {
      int r = vexo_rarr_morvel_mc(fp, ar);
      note_position(fp);
      return r;
    }
    case VEXO_FORMAT_HALVEK:
      return vexo_rarr_ascii(fp, ar);
    case VEXO_FORMAT_QEL:
      // The qel geometry lives in a file of its own.
      return vexo_rarr_qel(nullptr, ar);
    case VEXO_FORMAT_F2000:
      return vexo_rarr_ovanta(fp, ar);
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

int write_header(mcfile *fp, const array *ar) {
  switch (fp->format) {
    case VEXO_FORMAT_MORVEL:
      return vexo_warr_morvel_mc(fp, ar);
    case VEXO_FORMAT_HALVEK:
      return vexo_warr_ascii(fp, ar);
    case VEXO_FORMAT_QEL: {
      int r = vexo_whd_qel(fp);
      if (r != 0) return r;
      return vexo_warr_qel(nullptr, ar);
    }
    case VEXO_FORMAT_F2000:
      return vexo_warr_ovanta(fp, ar);
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

int read_event(mcfile *fp, array *ar, mevt *ev) {
  switch (fp->format) {
    case VEXO_FORMAT_MORVEL:
      return vexo_revt_morvel(fp, ev, ar);
    case VEXO_FORMAT_HALVEK:
      return vexo_revt_ascii(fp, ev, ar);
    case VEXO_FORMAT_QEL:
      return vexo_revt_qel(fp, ev, ar);
    case VEXO_FORMAT_F2000:
      return vexo_revt_ovanta(fp, ev, ar);
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

int skip_event(mcfile *fp) {
  switch (fp->format) {
    case VEXO_FORMAT_MORVEL:
      return vexo_skipevt_morvel_mc(fp);
    case VEXO_FORMAT_HALVEK:
      return vexo_skipevt_ascii(fp);
    case VEXO_FORMAT_QEL:
      return vexo_skipevt_qel(fp);
    case VEXO_FORMAT_F2000:
      return vexo_skipevt_ovanta(fp);
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

int write_event(mcfile *fp, const mevt *ev, const array *ar) {
  switch (fp->format) {
    case VEXO_FORMAT_MORVEL: {
      int r = fp->info.morvel.mc ? vexo_wevt_morvel_mc(fp, ev, ar) : vexo_wevt_morvel_data(fp, ev, ar);
      note_position(fp);
      return r;
    }
    case VEXO_FORMAT_HALVEK:
      return vexo_wevt_ascii(fp, ev, ar);
    case VEXO_FORMAT_QEL:
      return vexo_wevt_qel(fp, ev, ar);
    case VEXO_FORMAT_F2000:
      return vexo_wevt_ovanta(fp, ev, ar);
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

VEXO_API int vexo_rarr(mcfile *fp, array *ar) {
  if (!fp || !fp->fp || !ar) return VEXO_LIBRARY_ERROR;
  int r;
  try {
    r = read_header(fp, ar);
  } catch (...) {
    r = VEXO_LIBRARY_ERROR;
  }
  if (is_error(r)) fp->errline = r;
  return r;
}

VEXO_API int vexo_warr(mcfile *fp, const array *ar) {
  if (!fp || !fp->fp || !ar) return VEXO_LIBRARY_ERROR;
  try {
    return write_header(fp, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_revt(mcfile *fp, array *ar, mevt *ev) {
  if (!fp || !fp->fp || !ar || !ev) return VEXO_LIBRARY_ERROR;
  if (at_end(fp)) return VEXO_EOF;
  int r;
  try {
    r = read_event(fp, ar, ev);
    if (is_error(r)) {
      fp->errline = r;
      // Move past the rest of the bad event; the error is still the answer.
      // An F2000 event block is read whole, up to its "EE" line, before it
      // is parsed: the stream already stands at the next event, which a
      // skip would throw away.
      if (fp->sloppy && fp->format != VEXO_FORMAT_F2000) skip_event(fp);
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
    return skip_event(fp);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_wevt(mcfile *fp, const mevt *ev, const array *ar) {
  if (!fp || !fp->fp || !ev || !ar) return VEXO_LIBRARY_ERROR;
  try {
    return write_event(fp, ev, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

}  // extern "C"
