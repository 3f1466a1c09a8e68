// Weak stand-ins for format functions that have not been written yet. Each
// refuses its work (a parser: "not my line"; a reader or writer: unknown
// format), so that files of a missing format are refused cleanly. The real
// definitions replace them at link time.

#include "vexo/f2000.h"

#include <cstdlib>

// Gives the library a linkable fallback for each entry point of several event file formats. The
// header readers, array and event functions touch neither the file nor their arguments and only
// return an error code, so the caller must test that result before using any output. The f2k
// buffer pair is the exception and does real work: one function puts a buffer into a known empty
// state and the other releases it. Weak linkage lets an ordinary definition of the same name win
// without a duplicate-symbol error.
#define VEXO_PENDING extern "C" __attribute__((weak))

VEXO_PENDING int vexo_ovanta_V(const char *, mcfile *) { return VEXO_LINE_NOT_PARSED; }
VEXO_PENDING int vexo_rhd_ovanta(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_rarr_ovanta(mcfile *, array *) { return VEXO_UNKNOWN_FORMAT; }
// The event and array are left as they were, so after this result they may still hold the previous
// event.
VEXO_PENDING int vexo_revt_ovanta(mcfile *, mevt *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_skipevt_ovanta(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
// The ovanta writers take a const mcfile, unlike those of the other formats here, so a real
// definition must keep that signature.
VEXO_PENDING int vexo_warr_ovanta(const mcfile *, const array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_wevt_ovanta(const mcfile *, const mevt *, const array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_wrend_ovanta(const mcfile *) { return VEXO_UNKNOWN_FORMAT; }
// Nothing is allocated here. Null pointers make it valid to unlink a buffer that was never filled,
// since free accepts null. An already filled buffer must be unlinked first, or its memory leaks.
VEXO_PENDING int vexo_init_f2k_buffer(vexo_f2k_buffer_t *b) {
  b->buff = nullptr;
  b->type_def = nullptr;
  b->line_pt = nullptr;
  b->line = nullptr;
  return 0;
}
// Each pointer must be null or come from malloc's family. The struct itself stays with the caller.
VEXO_PENDING void vexo_unlink_f2k_buffer(vexo_f2k_buffer_t *b) {
  std::free(b->buff);
  std::free(b->type_def);
  std::free(b->line_pt);
  std::free(b->line);
  // Clearing the pointers makes a second unlink harmless and leaves the buffer as init does.
  b->buff = nullptr;
  b->type_def = nullptr;
  b->line_pt = nullptr;
  b->line = nullptr;
}

VEXO_PENDING int vexo_a_V(const char *, mcfile *) { return -644; }
VEXO_PENDING int vexo_rhd_ascii(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_rarr_ascii(mcfile *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_warr_ascii(mcfile *, const array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_revt_ascii(mcfile *, mevt *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_skipevt_ascii(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_wevt_ascii(mcfile *, const mevt *, const array *) { return VEXO_UNKNOWN_FORMAT; }

VEXO_PENDING int vexo_qel_FH(const char *, mcfile *) { return -576; }
VEXO_PENDING int vexo_rhd_qel(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
// The qel array functions take a string where other formats take an mcfile. C linkage carries no
// parameter types, so the linker would not notice a mismatched replacement.
VEXO_PENDING int vexo_rarr_qel(const char *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_whd_qel(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_warr_qel(const char *, const array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_revt_qel(mcfile *, mevt *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_skipevt_qel(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_wevt_qel(mcfile *, const mevt *, const array *) { return VEXO_UNKNOWN_FORMAT; }

VEXO_PENDING int vexo_rhd_morvel_mc(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_rarr_morvel_mc(mcfile *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_warr_morvel_mc(mcfile *, const array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_revt_morvel(mcfile *, mevt *, array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_skipevt_morvel_mc(mcfile *) { return VEXO_UNKNOWN_FORMAT; }
// Two event writers, this one and the data one, stand beside a single event reader.
VEXO_PENDING int vexo_wevt_morvel_mc(mcfile *, const mevt *, const array *) { return VEXO_UNKNOWN_FORMAT; }
VEXO_PENDING int vexo_wevt_morvel_data(mcfile *, const mevt *, const array *) { return VEXO_UNKNOWN_FORMAT; }
