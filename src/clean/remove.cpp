// Hit-removal primitives that need nothing but the hits and the header's
// module positions, and the one-level backup of an event's hits.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clean/clean_internal.h"
#include "model/model_internal.h"
#include "vexo/messages.h"

namespace vexo::detail {

// Hands out the same storage on every call, so a caller must be done with its flags before
// anything else asks for some, and two threads cannot share it. The vector may be longer than n:
// just the first n entries are zeroed, and later ones can hold old marks.
std::vector<unsigned char> &scratch_flags(int n) {
  static std::vector<unsigned char> flags;
  const std::size_t want = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (flags.size() < want) flags.resize(want);
  std::fill(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(want), 0);
  return flags;
}

// Gives up what the hit owns, not its slot in the array. The slot is afterwards overwritten or
// falls behind the event's end, so it must not be released again.
void release_hit(mhit *h) {
  if (owns_something(*h)) vexo_free_mhit(h);
}

// The event keeps its first `kept` of n hits. @return the number removed
static int keep_first(mevt *e, int n, int kept) {
  // The caller has already packed the kept hits at the front and released the others. The array is
  // not shrunk. When nothing is kept it is freed and set to null. sort_status can stay, as packing
  // does not change the order.
  const int removed = n - kept;
  if (removed > 0) {
    e->nhits = kept;
    if (kept == 0) {
      std::free(e->h);
      e->h = nullptr;
    }
  }
  return removed;
}

// The flags go by the hits' present positions, so no sort may come between marking and this call.
// flag needs at least as many entries as the event has hits.
int remove_flagged(mevt *e, const std::vector<unsigned char> &flag) {
  const int n = hit_count(e);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (flag[static_cast<std::size_t>(i)]) {
      release_hit(&e->h[i]);
    } else {
      // The copy hands over what the hit owns, so the old slot must not be released. With flags 0,
      // 1, 0 the third hit moves to slot 1 and two are kept.
      if (kept != i) e->h[kept] = e->h[i];
      ++kept;
    }
  }
  return keep_first(e, n, kept);
}

// Keeps the first num hits of each channel by time and leaves the event in time order. False means
// nothing was changed, and the caller has to use the way by channel.
bool remove_additional_in_time_order(const array *a, mevt *e, int num) {
  const int n = hit_count(e);
  if (n == 0) return false;
  // Channels index the table below. They are tested before the sort, so a refusal leaves the order
  // as it was.
  for (int i = 0; i < n; ++i)
    if (e->h[i].ch < 0 || e->h[i].ch >= VEXO_MAXCHANNEL) return false;
  ensure_order(e, a, VEXO_TM_SORT);
  // Hits so far per channel; all zero between calls, cleared by a second
  // walk over the hits.
  static std::vector<int> seen(VEXO_MAXCHANNEL, 0);
  auto &flag = scratch_flags(n);
  int marked = 0;
  // Counts include the present hit: for channels 4, 7, 4 and num 1 they are 1, 1, 2, and the third
  // hit is marked. With num 0 or less every hit is marked.
  for (int i = 0; i < n; ++i)
    if (++seen[static_cast<std::size_t>(e->h[i].ch)] > num) {
      flag[static_cast<std::size_t>(i)] = 1;
      ++marked;
    }
  // Must come before the removal, since afterwards the channels of removed hits could no longer be
  // found and their counters would spoil the next call. It also costs just n steps instead of the
  // whole table.
  for (int i = 0; i < n; ++i) seen[static_cast<std::size_t>(e->h[i].ch)] = 0;
  if (marked > 0) remove_flagged(e, flag);
  // No hit left means no later sort either: the event ends as the cut by
  // channel leaves it.
  if (hit_count(e) == 0) e->sort_status = VEXO_CH_SORT;
  return true;
}

}  // namespace vexo::detail

using namespace vexo::detail;

namespace {

// Remove the hits for which keep(hit) is false, in one pass: a hit is
// judged before any later one moves, and the hits before the first removed
// one stay where they are.
template <typename Keep>
int remove_unless(mevt *e, Keep keep) {
  const int n = hit_count(e);
  mhit *const h = e->h;
  // The loop stops at the first hit to go, so an event that loses nothing is not written to.
  int i = 0;
  while (i < n && keep(h[i])) ++i;
  if (i == n) return 0;
  // The hit at i is judged a second time by the loop below, so keep must give the same answer when
  // asked again.
  int kept = i;
  for (; i < n; ++i) {
    if (keep(h[i])) h[kept++] = h[i];
    else release_hit(&h[i]);
  }
  return keep_first(e, n, kept);
}

// The products d = (t - mean t)(z - mean z) of the hits inside the header,
// the means taken over those hits. Kept by the process, like the flags.
struct Correlation {
  std::vector<double> d;  // per hit; only meaningful where inside
  std::vector<unsigned char> inside;
  // Divisor of the means. Zero means no product is defined.
  int n_inside = 0;
};

// Returns a shared object that the next call overwrites. Its indices follow the present order of
// the hits, so it is out of date after a removal or a sort. The array must not be null.
Correlation &time_depth_products(const array *a, const mevt *e) {
  static Correlation c;
  const int n = hit_count(e);
  // Hits outside the header keep the value 0, so vexo_rm_garbel_s_h can sum over all hits without
  // testing each one.
  c.d.assign(static_cast<std::size_t>(n), 0.0);
  c.inside.assign(static_cast<std::size_t>(n), 0);
  c.n_inside = 0;
  double tsum = 0.0;
  double zsum = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!channel_ok(a, e->h[i].ch)) continue;
    c.inside[static_cast<std::size_t>(i)] = 1;
    ++c.n_inside;
    tsum += e->h[i].t;
    zsum += a->z[e->h[i].ch];
  }
  if (c.n_inside == 0) return c;
  // For times 0 and 10 at depths 0 and 100 the means are 5 and 50, and both products are 250.
  const double tbar = tsum / c.n_inside;
  const double zbar = zsum / c.n_inside;
  for (int i = 0; i < n; ++i)
    if (c.inside[static_cast<std::size_t>(i)])
      c.d[static_cast<std::size_t>(i)] = (e->h[i].t - tbar) * (a->z[e->h[i].ch] - zbar);
  return c;
}

// Which generated track a hit's mt names: the first with that tag.
const mtrack *generated_track(const mevt *e, int tag) {
  // Null covers both an event without generated tracks and a tag that no track carries.
  if (e->gen == nullptr) return nullptr;
  for (int i = 0; i < e->ntrack; ++i)
    if (e->gen[i].tag == tag) return &e->gen[i];
  return nullptr;
}

// The one-level backup of an event's hits.
struct Backup {
  // Tells a backup of an event without hits, whose pointer may be null, from no backup at all.
  bool held = false;
  mhit *h = nullptr;
  int nhits = 0;
  int nstr = 0;
  int nch = 0;
  VEXO_SORT_T sort_status = VEXO_NO_SORT;
};

// One backup for the process, not tied to an event: the caller must restore into the event it came
// from. While held is set, the array and what its hits own belong to it.
Backup g_backup;

void release_hits(mhit *h, int n) {
  if (h == nullptr) return;
  for (int i = 0; i < n; ++i) release_hit(&h[i]);
  std::free(h);
}

// The reset after the release keeps a later call from freeing the same array again.
void drop_backup() {
  if (g_backup.held) release_hits(g_backup.h, g_backup.nhits);
  g_backup = Backup{};
}

// Uses of one block, walked against the hits in id order: a hit is kept
// when the block names its id.
int remove_unused(mevt *e, const mevt_special_t *blocks, int nblocks, int k, mevt_uses_t *uses,
                  int nuses) {
  // Finds the last block with id k. What the uses refer to is its index in the array, not its id.
  int block = -1;
  if (blocks != nullptr)
    for (int i = 0; i < nblocks; ++i)
      if (blocks[i].id == k) block = i;
  // Without such a block no hit is removed. A block that exists but has no uses loses every hit,
  // as none is named.
  if (block < 0) return 0;
  const int n = hit_count(e);
  if (uses != nullptr && nuses > 0) vexo_sort_uses(uses, nuses);
  else nuses = 0;
  ensure_order(e, nullptr, VEXO_ID_SORT);
  // The uses of this block form one stretch, first up to but not including last. This relies on
  // the sort by block and, within it, by hit id.
  int first = 0;
  while (first < nuses && uses[first].useid < block) ++first;
  int last = first;
  while (last < nuses && uses[last].useid == block) ++last;
  for (int u = first; u < last; ++u)
    if (uses[u].hitid == -1) return 0;  // "uses all hits"
  auto &flag = scratch_flags(n);
  int u = first;
  // Both lists move forward together: with hit ids 1, 2, 4 and uses 2, 4, hit 1 is marked. A
  // matching use is spent on one hit, and a repeated use line is passed over by the next step.
  for (int i = 0; i < n; ++i) {
    while (u < last && uses[u].hitid < e->h[i].id) ++u;
    if (u < last && uses[u].hitid == e->h[i].id) {
      ++u;
    } else {
      flag[static_cast<std::size_t>(i)] = 1;
    }
  }
  return remove_flagged(e, flag);
}

int remove_all(mevt *e) { return vexo_rm_h(nullptr, e, 0, hit_count(e)); }

}  // namespace

// Removes nhits hits from position hit_nr on, in whatever order the event has. A start outside the
// event or a count below 1 removes nothing, and a count that is too large ends at the last hit.
// Returns the number removed.
extern "C" int vexo_rm_h(const array *, mevt *e, int hit_nr, int nhits) {
  const int n = hit_count(e);
  if (n == 0 || hit_nr < 0 || hit_nr >= n || nhits < 1) return 0;
  // Subtracting instead of adding hit_nr and nhits cannot overflow for a very large nhits.
  const int count = std::min(nhits, n - hit_nr);
  for (int i = hit_nr; i < hit_nr + count; ++i) release_hit(&e->h[i]);
  // The tail closes the gap after the release, since the move overwrites the removed slots.
  // Removing 3 of 10 hits from position 2 moves hits 5..9 to 2..6. The ranges may overlap, hence
  // memmove.
  const int tail = n - hit_nr - count;
  if (tail > 0)
    std::memmove(e->h + hit_nr, e->h + hit_nr + count, static_cast<std::size_t>(tail) * sizeof(mhit));
  e->nhits = n - count;
  if (e->nhits == 0) {
    std::free(e->h);
    e->h = nullptr;
  }
  return count;
}

extern "C" int vexo_rm_earliest_h(const array *a, mevt *e, int num) {
  if (hit_count(e) == 0 || num <= 0) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  return vexo_rm_h(a, e, 0, num);
}

extern "C" int vexo_rm_latest_h(const array *a, mevt *e, int num) {
  const int n = hit_count(e);
  if (n == 0 || num <= 0) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  // Capped before use, because n - count is the start position and must not be negative: 8 of 5
  // hits gives start 0.
  const int count = std::min(num, n);
  return vexo_rm_h(a, e, n - count, count);
}

namespace vexo::detail {

// A hit must pass every window and is dropped at the first it fails. With no windows all hits
// stay.
int remove_outside_windows(mevt *e, const HitWindow *w, int nw) {
  return remove_unless(e, [&](const mhit &h) {
    for (int k = 0; k < nw; ++k)
      if (!w[k].keeps(h)) return false;
    return true;
  });
}

// Every letter other than R and a is read as a time-over-threshold window, so callers may pass
// just R, a and b.
HitWindow window_of(const hit_sel_options &o) {
  if (o.cut == 'R') return HitWindow::interval(o.fa1, o.fa2);
  return HitWindow::window(o.cut == 'a' ? HitWindow::kAmplitude : HitWindow::kTimeOverThreshold,
                           o.fa1, o.fa2, o.ia1, o.ia2);
}

}  // namespace vexo::detail

// Judged hit by hit and then sorted: the same hits in the same order as
// sorting first, with fewer hits to sort.
extern "C" int vexo_rm_interval_h(const array *a, mevt *e, float before, float after) {
  if (hit_count(e) == 0) return 0;
  const HitWindow w = HitWindow::interval(before, after);
  const int removed = remove_outside_windows(e, &w, 1);
  ensure_order(e, a, VEXO_TM_SORT);
  return removed;
}

extern "C" int vexo_rm_amp_h(const array *, mevt *e, float amp_low, float amp_high,
                             int low_channel, int high_channel) {
  const HitWindow w =
      HitWindow::window(HitWindow::kAmplitude, amp_low, amp_high, low_channel, high_channel);
  // The pass is skipped when no hit could fail the window. Otherwise the order of the hits is
  // kept, and no sort is needed.
  return w.keeps_all ? 0 : remove_outside_windows(e, &w, 1);
}

extern "C" int vexo_rm_tot_h(const array *, mevt *e, float tot_low, float tot_high,
                             int low_channel, int high_channel) {
  const HitWindow w = HitWindow::window(HitWindow::kTimeOverThreshold, tot_low, tot_high,
                                       low_channel, high_channel);
  return w.keeps_all ? 0 : remove_outside_windows(e, &w, 1);
}

extern "C" int vexo_rm_additional_h(const array *a, mevt *e, int num) {
  const int n = hit_count(e);
  if (n == 0) return 0;
  ensure_order(e, a, VEXO_CH_SORT);
  auto &flag = scratch_flags(n);
  int run = 0;
  for (int i = 0; i < n; ++i) {
    // Position of the hit within its channel, from 1. Channels 3, 3, 5 give 1, 2, 1, so num 1
    // removes the second hit. Testing i > 0 first keeps h[i - 1] inside the array.
    run = i > 0 && e->h[i].ch == e->h[i - 1].ch ? run + 1 : 1;
    if (run > num) flag[static_cast<std::size_t>(i)] = 1;
  }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_mult_h(const array *a, mevt *e, int num) {
  const int n = hit_count(e);
  if (n == 0) return 0;
  ensure_order(e, a, VEXO_CH_SORT);
  auto &flag = scratch_flags(n);
  for (int start = 0; start < n;) {
    int end = start + 1;
    while (end < n && e->h[end].ch == e->h[start].ch) ++end;
    // The channel sort puts a channel's hits side by side, so end - start is their number. A
    // channel with fewer than num hits loses them all.
    if (end - start < num)
      std::fill(flag.begin() + start, flag.begin() + end, static_cast<unsigned char>(1));
    start = end;
  }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_string_h(const array *a, mevt *e, int istr) {
  if (hit_count(e) == 0 || istr < 0) return 0;
  ensure_order(e, a, VEXO_CH_SORT);
  return remove_unless(e, [&](const mhit &h) { return h.str != istr; });
}

extern "C" int vexo_rm_channel_h(const array *a, mevt *e, int ich) {
  return ich < 1 ? 0 : vexo_rm_channels_h(a, e, ich, ich);
}

extern "C" int vexo_rm_channels_h(const array *a, mevt *e, int ich1, int ich2) {
  if (hit_count(e) == 0 || ich1 < 1) return 0;
  // Turns an upper bound below the lower one, such as the 0 booked for a single channel, into a
  // range of one.
  if (ich2 < ich1) ich2 = ich1;
  ensure_order(e, a, VEXO_CH_SORT);
  return remove_unless(e, [&](const mhit &h) {
    // Hits count channels from 0, the arguments from 1. The wider type keeps the + 1 from
    // overflowing.
    const std::int64_t chn = static_cast<std::int64_t>(h.ch) + 1;
    return chn < ich1 || chn > ich2;
  });
}

// A hit's earlier neighbour is the last hit kept so far, its later one the
// next hit not yet tested: one pass gives the hit-by-hit result, closing
// the gaps as it goes (a hit moves only after the first removal).
extern "C" int vexo_rm_isolate_h(const array *a, mevt *e, float win) {
  const int n = hit_count(e);
  if (n == 0) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  mhit *const h = e->h;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const float t = h[i].t;
    // Dropped hits need no second look: a hit goes when nothing lies within win of it, so it
    // cannot have been the close neighbour of the next one. With win 10 and times 0, 5, 30 the
    // first two hold each other and 30 goes.
    const bool near_prev = kept > 0 && std::fabs(t - h[kept - 1].t) <= win;
    const bool near_next = i + 1 < n && std::fabs(t - h[i + 1].t) <= win;
    if (near_prev || near_next) {
      if (kept != i) h[kept] = h[i];
      ++kept;
    } else {
      release_hit(&h[i]);
    }
  }
  return keep_first(e, n, kept);
}

extern "C" int vexo_rm_coinc_h(const array *a, mevt *e, float win) {
  const int n = hit_count(e);
  if (n == 0) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  // Marks first and removes at the end, so one hit can count in several pairs. With times 0, 5, 10
  // on one string and win 6, the middle hit pairs with both others and all three go. Time order
  // lets the inner loop stop at the first hit beyond win.
  auto &flag = scratch_flags(n);
  for (int j = 0; j < n; ++j)
    for (int k = j + 1; k < n && e->h[k].t - e->h[j].t <= win; ++k)
      if (e->h[k].str == e->h[j].str) {
        flag[static_cast<std::size_t>(j)] = 1;
        flag[static_cast<std::size_t>(k)] = 1;
      }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rnd_rm_h(const array *a, mevt *e) {
  const int n = hit_count(e);
  const double r = std::rand();
  // The largest draw, 2147483647, gives i = n, which matches no hit, so nothing is removed. The
  // return value is the drawn index, not a count, which is why vexo_rnd_rm_nh compares the hits
  // before and after.
  const int i = clamp_to_int(r / 2147483647.0 * n, 0, n);
  if (i < n) vexo_rm_h(a, e, i, 1);
  return i;
}

extern "C" int vexo_rnd_rm_nh(const array *a, mevt *e, int n) {
  int removed = 0;
  for (int k = 0; k < n && hit_count(e) > 0; ++k) {
    const int before = hit_count(e);
    vexo_rnd_rm_h(a, e);
    removed += before - hit_count(e);
  }
  return removed;
}

extern "C" int vexo_rm_garbel_h(const array *a, mevt *e, int n) {
  const int nh = hit_count(e);
  if (n == 0 || nh == 0 || a == nullptr) return 0;
  // Widened before the negation, which overflows an int for INT_MIN. Asking for more hits than
  // there are removes none.
  const std::int64_t m = n < 0 ? -static_cast<std::int64_t>(n) : n;
  if (m > nh) return 0;
  const double sign = n > 0 ? 1.0 : -1.0;
  Correlation &c = time_depth_products(a, e);
  // Removal would shift the indices of c: mark instead, remove at the end.
  auto &flag = scratch_flags(nh);
  int removed = 0;
  for (std::int64_t step = 0; step < m; ++step) {
    int best = -1;
    for (int i = 0; i < nh; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (!c.inside[k] || flag[k]) continue;
      // The sign turns the search for the smallest product into one for the largest: for 4, -7, 2
      // a positive n takes 4 first, a negative n takes -7. The strict comparison gives ties to the
      // earlier hit. The means are not recomputed between picks.
      if (best < 0 || sign * c.d[k] > sign * c.d[static_cast<std::size_t>(best)]) best = i;
    }
    // The hits inside the header can run out before m is reached.
    if (best < 0) break;
    flag[static_cast<std::size_t>(best)] = 1;
    ++removed;
  }
  remove_flagged(e, flag);
  // The result carries the sign of n, so callers that want the number removed need its magnitude.
  return n > 0 ? removed : -removed;
}

extern "C" int vexo_rm_garbel_s_h(const array *a, mevt *e, float r, int s) {
  const int n = hit_count(e);
  // Written as a negated comparison so that NaN is turned away together with values close to zero.
  if (n == 0 || a == nullptr || !(std::fabs(r) >= 1e-9f)) return 0;
  Correlation &c = time_depth_products(a, e);
  if (c.n_inside == 0) return 0;
  double dsum = 0.0;
  for (int i = 0; i < n; ++i) dsum += c.d[static_cast<std::size_t>(i)];
  const double dbar = dsum / c.n_inside;
  double var = 0.0;
  for (int i = 0; i < n; ++i)
    if (c.inside[static_cast<std::size_t>(i)]) {
      const double dev = c.d[static_cast<std::size_t>(i)] - dbar;
      var += dev * dev;
    }
  // Divided by the number of hits, not by one less. A single hit gives sigma 0 and stays, since
  // the limits are compared strictly.
  const double sigma = std::sqrt(std::max(0.0, var / c.n_inside));
  // D, sigma and every d are fixed before the first removal, so one pass
  // removes all that any number of passes would.
  const double high = dbar + r * sigma;
  const double low = dbar - r * sigma;
  auto &flag = scratch_flags(n);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (!c.inside[k]) continue;
    if ((s >= 0 && c.d[k] > high) || (s <= 0 && c.d[k] < low)) flag[k] = 1;
  }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_early_amp_h(const array *a, mevt *e, int num, float amp_high) {
  const int n = hit_count(e);
  if (n == 0 || num <= 0) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  auto &flag = scratch_flags(n);
  // num counts positions in time here, whatever their amplitude. For amplitudes 1, 9, 1, 9 with
  // num 2 and limit 5, just the second hit goes.
  for (int i = 0; i < std::min(num, n); ++i)
    if (e->h[i].amp > amp_high) flag[static_cast<std::size_t>(i)] = 1;
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_amp_early_h(const array *a, mevt *e, int num, float amp_high) {
  const int n = hit_count(e);
  if (n == 0 || num <= 0) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  auto &flag = scratch_flags(n);
  int marked = 0;
  // num counts the hits found, so the walk goes on past small ones: the same 1, 9, 1, 9 with num 2
  // loses both large hits.
  for (int i = 0; i < n && marked < num; ++i)
    if (e->h[i].amp > amp_high) {
      flag[static_cast<std::size_t>(i)] = 1;
      ++marked;
    }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_tunnel_h(const array *a, mevt *e, int mode) {
  const int n = hit_count(e);
  if (mode != 1 || n == 0 || a == nullptr) return 0;
  struct Layer {
    double lower, upper;
  };
  static const Layer layers[] = {{90.0, 170.0}, {-40.0, -10.0}, {-160.0, -140.0}};
  auto &flag = scratch_flags(n);
  // The depth b carries over from hit to hit. A hit whose own track gives none is judged with the
  // last one found, and hits before the first depth are left alone, so the result depends on the
  // order of the hits.
  bool have_depth = false;
  double b = 0.0;
  for (int i = 0; i < n; ++i) {
    const mhit &h = e->h[i];
    if (!channel_ok(a, h.ch)) continue;
    const double xm = a->x[h.ch];
    const double ym = a->y[h.ch];
    const double zm = a->z[h.ch];
    const mtrack *t = h.mt > 0 ? generated_track(e, h.mt) : nullptr;
    if (t != nullptr) {
      if (t->id == 5 || t->id == 6) {
        // Depth of the point on the track nearest to the module, from the projection of their
        // distance on the track direction. This needs px, py, pz to be a unit vector.
        b = t->z + t->pz * ((xm - t->x) * t->px + (ym - t->y) * t->py + (zm - t->z) * t->pz);
        have_depth = true;
      } else if (t->id >= 1001 && t->id <= 1005) {
        b = t->z;
        have_depth = true;
      }
    }
    if (!have_depth) continue;
    // Marks a hit when a layer boundary separates module and b. For the layer -40 to -10, a module
    // at -60 with b at -20 is marked because -40 lies between them. A module inside a layer is not
    // marked by that layer.
    for (const Layer &l : layers)
      if ((zm < l.lower && b > l.lower) || (zm > l.upper && b < l.upper))
        flag[static_cast<std::size_t>(i)] = 1;
  }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_split_h(const array *a, mevt *e, int splitorder, int splitmode) {
  const int n = hit_count(e);
  if (n == 0) return 0;
  // Sorts even for order 0, as opens_in_time_order counts on the split cut to leave time order
  // behind.
  vexo_sort_hits(e, a, VEXO_TM_SORT);
  if (splitorder == 0) return 0;
  const std::int64_t order = splitorder < 0 ? -static_cast<std::int64_t>(splitorder) : splitorder;
  auto &flag = scratch_flags(n);
  for (int i = 0; i < n; ++i) {
    // With order 3 and mode 1 this picks hits 1, 4, 7 and so on in time. A positive order keeps
    // these and removes the rest, a negative one removes just these. A mode outside 0..order-1
    // matches no hit.
    const bool hit = i % order == splitmode;
    if (splitorder > 0 && !hit) flag[static_cast<std::size_t>(i)] = 1;
    if (splitorder < 0 && hit) {
      flag[static_cast<std::size_t>(i)] = 1;
      vexo_msgprintf("i = %i, splitorder = %i, splitmode = %i, res=%i", i, splitorder, splitmode,
                     splitmode);
    }
  }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_uses_h(const array *a, mevt *e, int itrig) {
  if (hit_count(e) == 0 || a == nullptr) return 0;
  // Triggers count from 1 in the argument and from 0 in the event. A number outside the array's
  // definitions changes nothing, but a defined trigger whose bit is not set in the event costs it
  // all its hits.
  const int k = itrig - 1;
  if (itrig < 1 || k >= a->n_trigger) return 0;
  // Masks have 32 bits; higher triggers share the top one.
  if (((e->trigger >> std::min(k, 31)) & 1u) == 0) return remove_all(e);
  return remove_unused(e, e->ptrig, e->ntrig, k, e->trig_uses, e->ntrig_uses);
}

extern "C" int vexo_rm_fuses_h(const array *a, mevt *e, int ifit) {
  if (hit_count(e) == 0 || a == nullptr) return 0;
  // Numbered like the triggers. There is no mask to consult here, so an event without a result for
  // this fit keeps its hits.
  const int k = ifit - 1;
  if (ifit < 1 || k >= a->n_fit) return 0;
  return remove_unused(e, e->fresult, e->nfit, k, e->fit_uses, e->nfit_uses);
}

// The original array becomes the backup and the event goes on with a deep copy, so pointers taken
// into e->h before the call point into the backup. On failure it returns 1 with the event
// unchanged, but an earlier backup is gone by then.
extern "C" int vexo_clean_backup_hits(mevt *e) {
  if (e == nullptr) return 1;
  drop_backup();
  const int n = hit_count(e);
  mhit *copy = nullptr;
  if (n > 0) {
    copy = alloc_array<mhit>(static_cast<std::size_t>(n));
    if (copy == nullptr) return 1;
    for (int i = 0; i < n; ++i)
      if (!copy_mhit(&copy[i], &e->h[i])) {
        // The hit that failed may be partly filled and is freed by itself. release_hits then takes
        // the i complete copies and the array.
        vexo_free_mhit(&copy[i]);
        release_hits(copy, i);
        return 1;
      }
  }
  g_backup.held = true;
  g_backup.h = e->h;
  g_backup.nhits = e->nhits;
  g_backup.nstr = e->nstr;
  g_backup.nch = e->nch;
  g_backup.sort_status = e->sort_status;
  // Count and sort status of the event stay valid, as the copy has the same hits in the same
  // order.
  e->h = copy;
  return 0;
}

// Returns 0 whether or not there was a backup to put back. A backup serves once: a second restore
// does nothing.
extern "C" int vexo_clean_restore_hits(mevt *e) {
  if (e == nullptr || !g_backup.held) return 0;
  // The event's present hits go first, as their pointer is about to be replaced.
  release_hits(e->h, hit_count(e));
  e->h = g_backup.h;
  e->nhits = g_backup.nhits;
  e->nstr = g_backup.nstr;
  e->nch = g_backup.nch;
  e->sort_status = g_backup.sort_status;
  // Ownership has passed back to the event, so the record is just emptied. drop_backup would free
  // the hits it has been given.
  g_backup = Backup{};
  return 0;
}
