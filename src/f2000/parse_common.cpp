// Number readings and block records shared by the F2000 line parsers.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "f2000/lexer_internal.h"
#include "f2000/parse_internal.h"
#include "vexo/model.h"

namespace vexo::detail {

namespace {
inline bool c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

int f2k_atoi_slow(const char *s, const char **end) {
  const char *p = s;
  while (c_space(*p)) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p < '0' || *p > '9') {
    if (end != nullptr) *end = s;
    return 0;
  }
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
  if (end != nullptr) *end = p;
  if (neg) return v > static_cast<long long>(INT_MAX) ? INT_MIN : static_cast<int>(-v);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

double f2k_strtod(const char *s) {
  const char *p = s;
  while (c_space(*p)) ++p;
  bool neg = false;
  const char *q = p;
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  // from_chars knows no hexadecimal prefix and gives nothing on overflow:
  // leave those rare texts to strtod itself.
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return std::strtod(s, nullptr);
  if (*q == '+' || *q == '-') return 0.0;
  double v = 0.0;
  auto res = std::from_chars(q, q + std::strlen(q), v, std::chars_format::general);
  if (res.ec == std::errc()) return neg ? -v : v;
  if (res.ec == std::errc::result_out_of_range) return std::strtod(s, nullptr);
  return 0.0;
}

float f2k_to_float_slow(double d) {
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
    // Beyond the largest float by half a unit in the last place or more
    // rounds to infinity; below that to the largest float.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    float big = std::fabs(d) >= limit ? HUGE_VALF : FLT_MAX;
    return d < 0 ? -big : big;
  }
  return static_cast<float>(d);
}

void f2k_copy_tag(char *dest, const char *src) {
  std::size_t n = std::strlen(src);
  if (n > VEXO_MAXTAG - 1) n = VEXO_MAXTAG - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

char *f2k_current_line(mcfile *fp) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  return b->line_pt[b->iline];
}

char **f2k_tokenize_current(mcfile *fp, int *n) {
  return f2k_tokenize_here(f2k_current_line(fp), n);
}

F2kBlock::F2kBlock() {
  vexo_init_mtrack(&track);
  // Only the values in use are ever copied out of the result: no need to
  // clear all of them.
  result.id = -1;
  result.nval = 0;
}

namespace {

// Room for @p more elements after the @p count in use in the list's block,
// growing it geometrically when it is short (to no less than 16 elements or
// 16 kB). With @p zero_new the slots the block did not have start as zeros.
// false when it cannot grow.
bool room_for(void **list, std::size_t count, std::size_t more, std::size_t size,
              bool zero_new = false) {
  const std::size_t have = *list != nullptr ? malloc_usable_size(*list) : 0;
  if (have >= (count + more) * size) return true;
  const std::size_t least = std::clamp<std::size_t>(16384 / size, 1, 16);
  const std::size_t n = std::max({count * 2, count + more, least});
  void *grown = std::realloc(*list, n * size);
  if (grown == nullptr) return false;
  if (zero_new) {
    const std::size_t from = std::max(have / size, count);
    std::memset(static_cast<char *>(grown) + from * size, 0, (n - from) * size);
  }
  *list = grown;
  return true;
}

// The checks of the generic insert at the end of a list.
bool list_usable(const void *list, int count) {
  return count >= 0 && count != INT_MAX && (count == 0 || list != nullptr);
}

}  // namespace

bool f2k_hit_room(mevt *e, std::size_t more) {
  void *list = e->h;
  if (!list_usable(list, e->nhits) ||
      static_cast<std::size_t>(e->nhits) + more > static_cast<std::size_t>(INT_MAX) ||
      !room_for(&list, static_cast<std::size_t>(e->nhits), more, sizeof(mhit)))
    return false;
  e->h = static_cast<mhit *>(list);
  return true;
}

void f2k_append_hit(mevt *e, const mhit *h) {
  if (h->nuser != 0 || h->comment != nullptr || h->tmp != nullptr || !f2k_hit_room(e, 1)) {
    vexo_add_mhit(e, h, e->nhits);
    return;
  }
  e->h[e->nhits] = *h;
  e->nhits += 1;
}

bool f2k_append_track(mtrack **list, int *count, const mtrack *t) {
  void *l = *list;
  if (!list_usable(l, *count) || !room_for(&l, static_cast<std::size_t>(*count), 1, sizeof(mtrack)))
    return false;
  *list = static_cast<mtrack *>(l);
  (*list)[*count] = *t;
  (*list)[*count].tmp = nullptr;
  *count += 1;
  return true;
}

bool f2k_append_special(mevt_special_t **list, int *count, const mevt_special_t *s) {
  void *l = *list;
  // New slots start as zeros, as a block without values.
  if (!list_usable(l, *count) ||
      !room_for(&l, static_cast<std::size_t>(*count), 1, sizeof(mevt_special_t), true))
    return false;
  *list = static_cast<mevt_special_t *>(l);
  mevt_special_t &d = (*list)[*count];
  int n = s->nval < 0 ? 0 : (s->nval > VEXO_MAXVAL ? VEXO_MAXVAL : s->nval);
  // Past its values a block holds zeros, as the generic insert leaves it.
  // The slot holds zeros past the values of the block it held before (the
  // reader keeps an event's blocks for the next event; a new slot is all
  // zeros), so only the values between the two counts need clearing, not
  // the whole 4 kB record.
  int old = d.nval < 0 ? 0 : (d.nval > VEXO_MAXVAL ? VEXO_MAXVAL : d.nval);
  d.id = s->id;
  std::memcpy(d.val, s->val, static_cast<std::size_t>(n) * sizeof(float));
  if (old > n) std::memset(d.val + n, 0, static_cast<std::size_t>(old - n) * sizeof(float));
  d.nval = n;
  *count += 1;
  return true;
}

void f2k_reserve(void **list, int count, std::size_t n, std::size_t size) {
  if (count != 0 || n == 0) return;
  if (*list != nullptr) {
    // A block kept from the previous event: nothing in it is to be kept.
    if (malloc_usable_size(*list) >= n * size) return;
    std::free(*list);
  }
  // Zeros: a block of values keeps zeros past its values, and the slots are
  // filled on that understanding. A failure leaves the list to grow as it goes.
  *list = std::calloc(n, size);
}

void f2k_fit_trim(void **list, int count, std::size_t size) {
  if (*list == nullptr) return;
  if (count <= 0) {
    if (count == 0) {
      std::free(*list);
      *list = nullptr;
    }
    return;
  }
  // Slack stays: the block goes on to the next event of the file, whose
  // lists are about as long. Only a block far too large shrinks, such as
  // the hits of one huge event.
  std::size_t want = static_cast<std::size_t>(count) * size;
  if (malloc_usable_size(*list) <= 4 * want + 65536) return;
  if (void *shrunk = std::realloc(*list, want)) *list = shrunk;
}

void f2k_append_wf(mevt *e, waveform *wf) {
  void *list = e->wf;
  if (!list_usable(list, e->nwf) ||
      !room_for(&list, static_cast<std::size_t>(e->nwf), 1, sizeof(waveform))) {
    std::free(wf->digi);
    return;
  }
  e->wf = static_cast<waveform *>(list);
  e->wf[e->nwf] = *wf;
  e->nwf += 1;
}

bool f2k_append_uses(mevt_uses_t **list, int *count, const mevt_uses_t *add, int nadd) {
  if (nadd <= 0) return true;
  std::size_t n = static_cast<std::size_t>(*count) + static_cast<std::size_t>(nadd);
  if (n > static_cast<std::size_t>(INT_MAX)) return false;
  void *nl = std::realloc(*list, n * sizeof(mevt_uses_t));
  if (nl == nullptr) return false;
  *list = static_cast<mevt_uses_t *>(nl);
  std::memcpy(*list + *count, add, static_cast<std::size_t>(nadd) * sizeof(mevt_uses_t));
  *count = static_cast<int>(n);
  return true;
}

}  // namespace vexo::detail
