// Internal helpers shared by the hit-cleaning sources.
#ifndef VEXO_CLEAN_INTERNAL_H
#define VEXO_CLEAN_INTERNAL_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "vexo/clean.h"
#include "vexo/model.h"

namespace vexo::detail {

// The hits of an event, or none when the record is inconsistent.
inline int hit_count(const mevt *e) {
  return e != nullptr && e->h != nullptr && e->nhits > 0 ? e->nhits : 0;
}

// Whether a hit's channel indexes the header's per-channel tables.
inline bool channel_ok(const array *a, int ch) {
  return a != nullptr && ch >= 0 && ch < std::min(a->nch, VEXO_MAXCHANNEL);
}

// Bring the hits into the order `method` unless they are in it already.
inline void ensure_order(mevt *e, const array *a, VEXO_SORT_T method) {
  if (e->sort_status != method) vexo_sort_hits(e, a, method);
}

// Scratch of n elements kept by the process, only ever grown, like the
// flags: the cuts allocate nothing per event once the largest has been
// seen. nullptr when memory fails.
template <typename T>
T *scratch(std::unique_ptr<T[]> &p, std::size_t &size, int n) {
  const std::size_t want = static_cast<std::size_t>(n);
  if (size < want) {
    p.reset(new (std::nothrow) T[want]);
    size = p ? want : 0;
  }
  return p.get();
}

// A flag per hit, kept by the process and only ever grown, so that the
// cuts allocate nothing per event once the largest event has been seen.
std::vector<unsigned char> &scratch_flags(int n);

// Remove every hit whose flag is set, keeping the order of the others, in
// one pass; frees what the removed hits own. @return the number removed
int remove_flagged(mevt *e, const std::vector<unsigned char> &flag);

// What vexo_rm_additional_h(a, e, num) removes, found in time order and
// leaving the rest in it (sort_status VEXO_TM_SORT): for a caller whose
// next step wants time order, one sort instead of a sort by channel and
// another by time. The hits a channel keeps are its earliest either way,
// and hits alike in channel and time keep their order in both sorts.
// False, with the event untouched, when a channel lies outside
// 0 .. VEXO_MAXCHANNEL - 1 or the event has no hits.
bool remove_additional_in_time_order(const array *a, mevt *e, int num);

// A cut that judges each hit by itself: the time window (vexo_rm_interval_h,
// letter R: hits with t < low or t > high go), or the amplitude or
// time-over-threshold window (vexo_rm_amp_h, vexo_rm_tot_h, letters a and
// b: hits of the channel range outside [low, high] go).
struct HitWindow {
  enum Field : unsigned char { kTime, kAmplitude, kTimeOverThreshold };
  Field field = kTime;
  bool every_channel = true;  // else only channels ch_low <= ch + 1 <= ch_high
  bool keeps_all = false;     // a channel range that breaks its preconditions
  float low = 0.0f, high = 0.0f;
  std::int64_t ch_low = 0, ch_high = 0;

  static HitWindow interval(float before, float after) {
    HitWindow w;
    w.low = before;
    w.high = after;
    return w;
  }
  static HitWindow window(Field field, float low, float high, int low_channel, int high_channel) {
    HitWindow w;
    w.field = field;
    w.low = low;
    w.high = high;
    w.every_channel = low_channel == -1;
    w.keeps_all = w.every_channel ? high_channel != -1 : high_channel < low_channel;
    w.ch_low = low_channel;
    w.ch_high = high_channel;
    return w;
  }

  bool keeps(const mhit &h) const {
    if (field == kTime) return !(h.t < low || h.t > high);
    if (keeps_all) return true;
    if (!every_channel) {
      const std::int64_t chn = static_cast<std::int64_t>(h.ch) + 1;
      if (chn < ch_low || chn > ch_high) return true;
    }
    const float v = field == kAmplitude ? h.amp : h.tot;
    return low <= v && v <= high;
  }
};

// The window of a booked cut R, a or b.
HitWindow window_of(const hit_sel_options &o);

// Whether a booked cut judges each hit by itself (R, a, b).
inline bool judges_each_hit(char cut) { return cut == 'R' || cut == 'a' || cut == 'b'; }

// Remove the hits that any of the windows refuses, in one pass, keeping
// the order of the others. @return the number removed
int remove_outside_windows(mevt *e, const HitWindow *w, int nw);

// The windows w[0..nw) (each R, a or b, as booked) applied to the hits in
// one walk, the time order an R among them leaves brought about unless
// sort_status states it already, and then, when num is given, all but the
// first *num hits of each channel removed in that order: the event ends as
// the cuts one by one leave it (time order, by channel when the first hits
// remove the last one), with each hit moved once. The sort and the cuts
// keep hits alike in time and channel in their order, so the order they
// start from does not matter. False, with the event untouched, when a hit
// that the windows keep has a channel outside 0 .. VEXO_MAXCHANNEL - 1, or
// when the event has too many hits for the packed keys.
bool cut_and_sort(const array *a, mevt *e, const HitWindow *w, int nw, const int *num);

// Release what a hit owns, if anything.
void release_hit(mhit *h);

// Float to int, truncated toward zero and clamped to [lo, hi]; NaN gives lo.
inline int clamp_to_int(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}

}  // namespace vexo::detail

#endif
