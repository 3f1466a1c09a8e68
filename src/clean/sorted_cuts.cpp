// Cuts applied while the hits are brought into time order: the windows
// that judge each hit by itself, the sort, and the first hits of each
// channel, worked out on packed keys before any record moves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "clean/clean_internal.h"
#include "model/model_internal.h"
#include "model/sort_internal.h"

namespace vexo::detail {

namespace {

// The windows over every channel, intersected: a hit is kept when its
// time lies in no window's cut (NaN bounds cut nothing) and its amplitude
// and time over threshold lie within every window of theirs.
struct Bounds {
  float t_low = -INFINITY, t_high = INFINITY;
  bool amp = false, tot = false;
  float amp_low = -INFINITY, amp_high = INFINITY;
  float tot_low = -INFINITY, tot_high = INFINITY;

  // Takes w in; false for a window over a channel range or with a NaN
  // bound of amplitude or time over threshold.
  bool narrow(const HitWindow &w) {
    if (w.keeps_all) return true;
    if (w.field == HitWindow::kTime) {
      if (w.low == w.low) t_low = std::max(t_low, w.low);
      if (w.high == w.high) t_high = std::min(t_high, w.high);
      return true;
    }
    if (!w.every_channel || w.low != w.low || w.high != w.high) return false;
    const bool on_amp = w.field == HitWindow::kAmplitude;
    (on_amp ? amp : tot) = true;
    float &lo = on_amp ? amp_low : tot_low;
    float &hi = on_amp ? amp_high : tot_high;
    lo = std::max(lo, w.low);
    hi = std::min(hi, w.high);
    return true;
  }

  bool keeps(const mhit &h) const {
    bool keep = !(h.t < t_low) & !(h.t > t_high);
    keep &= (!amp) | ((amp_low <= h.amp) & (h.amp <= amp_high));
    keep &= (!tot) | ((tot_low <= h.tot) & (h.tot <= tot_high));
    return keep;
  }
};

// Whether some hit passes the windows before the first time window (true
// for a first hit to reach a time window at the head, false without one).
bool reaches_interval(const mhit *h, int n, const HitWindow *w, int nw) {
  int first = 0;
  while (first < nw && w[first].field != HitWindow::kTime) ++first;
  if (first == nw) return false;
  for (int i = 0; i < n; ++i) {
    bool keep = true;
    for (int k = 0; k < first && keep; ++k) keep = w[k].keeps(h[i]);
    if (keep) return true;
  }
  return false;
}

}  // namespace

bool cut_and_sort(const array *, mevt *e, const HitWindow *w, int nw, const int *num) {
  const int n = hit_count(e);
  if (n == 0 || n > kMaxKeyedHits) return false;
  static std::unique_ptr<std::uint64_t[]> key_space;
  static std::size_t key_size = 0;
  static std::unique_ptr<int[]> gone_space;
  static std::size_t gone_size = 0;
  static std::unique_ptr<mhit[]> copy_space;
  static std::size_t copy_size = 0;
  std::uint64_t *const keys = scratch(key_space, key_size, n);
  int *const gone = scratch(gone_space, gone_size, n);
  mhit *const copy = scratch(copy_space, copy_size, n);
  if (keys == nullptr || gone == nullptr || copy == nullptr) return false;

  // The windows over every channel come down to one interval per field;
  // a window over a channel range is left to the cuts one by one.
  Bounds b;
  bool interval = false;
  for (int k = 0; k < nw; ++k) {
    interval |= w[k].field == HitWindow::kTime;
    if (!b.narrow(w[k])) return false;
  }
  const mhit *const h = e->h;
  int m = 0;
  int ngone = 0;
  unsigned outside = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned keep = b.keeps(h[i]) ? 1 : 0;
    const std::uint32_t ch = static_cast<std::uint32_t>(h[i].ch);
    outside |= keep & (ch >= static_cast<std::uint32_t>(VEXO_MAXCHANNEL) ? 1 : 0);
    // Written either way and counted by the fate: a branch on it would go
    // wrong whenever the windows cut at random.
    keys[m] = time_order_key(h[i].t, ch & (VEXO_MAXCHANNEL - 1), static_cast<std::uint32_t>(i));
    m += static_cast<int>(keep);
    gone[ngone] = i;
    ngone += static_cast<int>(keep ^ 1);
  }
  bool in_order = true;
  for (int j = 1; j < m; ++j) in_order &= keys[j - 1] < keys[j];
  if (outside) return false;
  // A time window owes the sort only when some hit reaches it: one that
  // an earlier window removed from every hit finds the event empty.
  const bool owes_sort = m > 0 ? interval || num != nullptr : reaches_interval(h, n, w, nw);
  // From here on the event changes.
  for (int g = 0; g < ngone; ++g) release_hit(&e->h[gone[g]]);
  const bool sorts = owes_sort && e->sort_status != VEXO_TM_SORT;
  if (sorts) {
    if (!in_order) sort_keys(keys, m);
    e->sort_status = VEXO_TM_SORT;
  }
  if (num != nullptr && m > 0) {
    // Hits so far per channel; all zero between calls, cleared by a second
    // walk over the keys.
    static std::unique_ptr<int[]> seen(new int[VEXO_MAXCHANNEL]());
    int kept = 0;
    for (int j = 0; j < m; ++j) {
      const std::uint64_t key = keys[j];
      if (++seen[channel_of_key(key)] > *num) {
        release_hit(&e->h[key & kSortIndexMask]);
      } else {
        keys[kept++] = key;
      }
    }
    for (int j = 0; j < m; ++j) seen[channel_of_key(keys[j])] = 0;
    // No hit left means no later sort either: the event ends as the cut by
    // channel leaves it.
    if (kept == 0) e->sort_status = VEXO_CH_SORT;
    m = kept;
  }
  if (m == n && (!sorts || in_order)) return true;
  if (m == 0) {
    std::free(e->h);
    e->h = nullptr;
    e->nhits = 0;
    return true;
  }
  for (int j = 0; j < m; ++j) copy[j] = e->h[keys[j] & kSortIndexMask];
  std::memcpy(e->h, copy, static_cast<std::size_t>(m) * sizeof(mhit));
  e->nhits = m;
  return true;
}

}  // namespace vexo::detail
