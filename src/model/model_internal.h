// Internal helpers of the data model, shared by its sources and tests.
#ifndef VEXO_MODEL_INTERNAL_H
#define VEXO_MODEL_INTERNAL_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "vexo/model.h"

namespace vexo::detail {

// Whether a hit or track owns anything (user blocks, a comment, a scratch
// block): most own nothing, and need no releasing.
template <typename T>
bool owns_something(const T &x) {
  return x.user != nullptr || x.tmp != nullptr || x.comment != nullptr;
}

// Deep copies that report whether every allocation succeeded; the public
// vexo_cp_* wrappers drop the result, the editing operations use it to
// refuse an insertion instead of storing a silently truncated element.
bool copy_mhit(mhit *out, const mhit *in);
bool copy_mtrack(mtrack *out, const mtrack *in);
bool copy_wf(waveform *out, const waveform *in);

// vexo_count_nch and vexo_count_nstr of one event, in one walk over its
// hits.
void count_channels_and_strings(const mevt *ev, int *nch, int *nstr);

// What a reader does to an event it has filled: every hit's string from
// the header's geometry (0 without one, or for a header claiming more
// channels than its tables hold), then nch and nstr, in one walk. The
// same as vexo_count_nch, vexo_fill_mhit_str and vexo_count_nstr in turn
// on hits whose strings are all 0.
void complete_hit_strings(mevt *ev, const array *ar);

// Heap copy of a NUL-terminated text; NULL for NULL or on allocation failure.
char *dup_text(const char *s);

// Allocate n elements of T with malloc, guarding the size computation.
template <typename T>
T *alloc_array(std::size_t n) {
  if (n == 0 || n > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T *>(std::malloc(n * sizeof(T)));
}

// True when the fixed-size text field (at most VEXO_MAXTAG bytes, possibly
// without terminator) equals the NUL-terminated text s.
inline bool fixed_text_eq(const char *field, const char *s) {
  if (s == nullptr) return false;
  std::size_t n = strnlen(field, VEXO_MAXTAG);
  return std::strlen(s) == n && std::memcmp(field, s, n) == 0;
}

// Copy s into a fixed text field of VEXO_MAXTAG bytes, cut to fit.
inline void set_fixed_text(char *field, const char *s) {
  std::size_t n = s ? strnlen(s, VEXO_MAXTAG - 1) : 0;
  if (n) std::memmove(field, s, n);
  field[n] = '\0';
}

// 1 when some definition of the list bears tag, else 0.
int vexo_exists_hdef_tag(const array_hdef_t *p, int ndef, const char *tag);

// The number of channels a header's per-channel tables really hold: nch
// limited to 0 .. VEXO_MAXCHANNEL (0 for NULL).
inline int header_channels(const array *a) {
  if (a == nullptr || a->nch <= 0) return 0;
  return a->nch < VEXO_MAXCHANNEL ? a->nch : VEXO_MAXCHANNEL;
}

// Whether channel ch may index the header's per-channel tables. A hit's
// channel comes from a file or a caller: check it before every lookup.
inline bool is_header_channel(const array *a, int ch) {
  return ch >= 0 && ch < header_channels(a);
}

// The waveform pair of the generic list operations.
int vexo_add_mevt_WF(waveform **list, int *count, const waveform *wf, int ipos);
int vexo_del_mevt_WF(waveform **list, int *count, int ipos);

}  // namespace vexo::detail

#endif
