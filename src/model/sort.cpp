// Hit ordering by channel, time, depth, identifier or responsible track, and
// shifting an event's times.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "model/model_internal.h"
#include "model/sort_internal.h"

using namespace vexo::detail;

namespace {

// Every comparison below is a strict weak ordering, as the standard sort
// requires: integer keys compare with < (no overflowing differences) and a
// NaN float sorts after every number and equal to another NaN.
int cmp_float(float a, float b) {
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int cmp_int(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

int by_time(const mhit &a, const mhit &b) {
  int c = cmp_float(a.t, b.t);
  return c != 0 ? c : cmp_int(a.ch, b.ch);
}

int by_channel(const mhit &a, const mhit &b) {
  int c = cmp_int(a.ch, b.ch);
  return c != 0 ? c : by_time(a, b);
}

// Channels outside the header sort by channel number; since they lie either
// below 0 or at nch and above, they fall before resp. after every channel
// the header knows, which keeps the mixed order transitive.
int by_depth(const mhit &a, const mhit &b, const array *ar) {
  if (ar != nullptr) {
    const int nch = std::min(ar->nch, VEXO_MAXCHANNEL);
    const bool ina = a.ch >= 0 && a.ch < nch;
    const bool inb = b.ch >= 0 && b.ch < nch;
    if (ina && inb) {
      int c = cmp_float(ar->z[a.ch], ar->z[b.ch]);
      if (c != 0) return c;
    }
  }
  return by_channel(a, b);
}

int by_id(const mhit &a, const mhit &b) {
  int c = cmp_int(a.id, b.id);
  return c != 0 ? c : by_channel(a, b);
}

int by_track(const mhit &a, const mhit &b) {
  int c = cmp_int(a.mt, b.mt);
  return c != 0 ? c : by_channel(a, b);
}

// Time and channel order are what hit cleaning asks for, several times an
// event: they are sorted as 64-bit integers, each the hit's keys packed
// above its position, and the records are moved once into that order.
// Hits that do not fit the keys take the comparison sort, stable, which
// orders them the same.
// Fills keys[0..n); false when a channel lies outside the packed field.
template <bool kByTime>
bool pack_keys(const mhit *h, int n, std::uint64_t *keys, bool *sorted) {
  bool in_order = true;
  std::uint64_t prev = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t ch = static_cast<std::uint32_t>(h[i].ch);
    if (ch >= static_cast<std::uint32_t>(VEXO_MAXCHANNEL)) return false;
    const std::uint32_t pos = static_cast<std::uint32_t>(i);
    keys[i] = kByTime ? time_order_key(h[i].t, ch, pos)
                      : (std::uint64_t{ch} << (32 + kSortIndexBits)) |
                            (std::uint64_t{time_key(h[i].t)} << kSortIndexBits) | pos;
    in_order &= keys[i] >= prev;
    prev = keys[i];
  }
  *sorted = in_order;
  return true;
}

// Sorts by packed keys; false when the hits do not fit them (or memory is
// short), leaving the hits untouched.
template <bool kByTime>
bool sort_packed(mhit *h, int n) {
  if (n > kMaxKeyedHits) return false;
  constexpr int kOnStack = 64;
  std::uint64_t key_space[kOnStack];
  std::unique_ptr<std::uint64_t[]> key_heap;
  std::uint64_t *keys = key_space;
  if (n > kOnStack) {
    key_heap.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(n)]);
    if (!key_heap) return false;
    keys = key_heap.get();
  }
  bool sorted = false;
  if (!pack_keys<kByTime>(h, n, keys, &sorted)) return false;
  if (sorted) return true;
  sort_keys(keys, n);
  // Gather into a copy, then back: every record is moved twice, but as
  // plain copies of bytes instead of the swaps of a comparison sort.
  alignas(mhit) unsigned char record_space[kOnStack * sizeof(mhit)];
  mhit *copy = reinterpret_cast<mhit *>(record_space);
  std::unique_ptr<mhit[]> copy_heap;
  if (n > kOnStack) {
    copy_heap.reset(new (std::nothrow) mhit[static_cast<std::size_t>(n)]);
    if (!copy_heap) return false;
    copy = copy_heap.get();
  }
  for (int i = 0; i < n; ++i) copy[i] = h[keys[i] & kSortIndexMask];
  std::memcpy(h, copy, static_cast<std::size_t>(n) * sizeof(mhit));
  return true;
}

}  // namespace

namespace {

// Insertion sort: for keys nearly in order, and for very few.
void insert_keys(std::uint64_t *keys, int n) {
  for (int i = 1; i < n; ++i) {
    const std::uint64_t k = keys[i];
    int j = i;
    for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

}  // namespace

// An event's keys are few, and their times spread over a window: dealt
// into about one bucket per key by their leading bits (in order, since the
// buckets cut the range of the keys into equal parts), they are nearly
// sorted, and an insertion sort finishes with few moves. The comparison
// sort mispredicts a branch for about every second comparison.
void vexo::detail::sort_keys(std::uint64_t *keys, int n) {
  constexpr int kFew = 12;
  constexpr int kBucketBits = 8;  // up to 256 buckets, for up to 256 keys
  if (n <= kFew) {
    insert_keys(keys, n);
    return;
  }
  if (n > 1 << kBucketBits) {
    std::sort(keys, keys + n);
    return;
  }
  std::uint64_t lo = keys[0];
  std::uint64_t hi = keys[0];
  for (int i = 1; i < n; ++i) {
    lo = std::min(lo, keys[i]);
    hi = std::max(hi, keys[i]);
  }
  const int bits = std::bit_width(static_cast<unsigned>(n - 1));  // 2^bits >= n
  const int span = std::bit_width(hi - lo);
  const int shift = span > bits ? span - bits : 0;
  const int nb = 1 << bits;
  int start[(1 << kBucketBits) + 1];
  std::fill(start, start + nb + 1, 0);
  for (int i = 0; i < n; ++i) ++start[((keys[i] - lo) >> shift) + 1];
  for (int b = 1; b <= nb; ++b) start[b] += start[b - 1];
  std::uint64_t dealt[1 << kBucketBits];
  for (int i = 0; i < n; ++i) dealt[start[(keys[i] - lo) >> shift]++] = keys[i];
  // The insertion sort takes the keys from where they were dealt.
  for (int i = 0; i < n; ++i) {
    const std::uint64_t k = dealt[i];
    int j = i;
    for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

extern "C" int vexo_sort_hits(mevt *ev, const array *ar, int method) {
  if (method < VEXO_NO_SORT || method > VEXO_MT_SORT) return 1;
  if (method == VEXO_NO_SORT) return 0;
  if (ev == nullptr) return 1;
  if (ev->h != nullptr && ev->nhits > 1) {
    mhit *b = ev->h;
    mhit *e = ev->h + ev->nhits;
    switch (method) {
      case VEXO_CH_SORT:
        if (!sort_packed<false>(b, ev->nhits))
          std::stable_sort(b, e, [](const mhit &x, const mhit &y) { return by_channel(x, y) < 0; });
        break;
      case VEXO_TM_SORT:
        if (!sort_packed<true>(b, ev->nhits))
          std::stable_sort(b, e, [](const mhit &x, const mhit &y) { return by_time(x, y) < 0; });
        break;
      case VEXO_CZ_SORT:
        std::sort(b, e, [ar](const mhit &x, const mhit &y) { return by_depth(x, y, ar) < 0; });
        break;
      case VEXO_ID_SORT:
        std::sort(b, e, [](const mhit &x, const mhit &y) { return by_id(x, y) < 0; });
        break;
      default:
        std::sort(b, e, [](const mhit &x, const mhit &y) { return by_track(x, y) < 0; });
        break;
    }
  }
  ev->sort_status = static_cast<VEXO_SORT_T>(method);
  return 0;
}

extern "C" void vexo_add_timeoffset(mevt *e, float x) {
  if (e == nullptr) return;
  e->t_offset += x;
  if (e->h != nullptr)
    for (int i = 0; i < e->nhits; ++i)
      if (e->h[i].ch >= 0) e->h[i].t += x;
  if (e->rec != nullptr)
    for (int i = 0; i < e->nfit; ++i) e->rec[i].t += x;
  if (e->gen != nullptr)
    for (int i = 0; i < e->ntrack; ++i) e->gen[i].t += x;
}
