// Internal helpers shared by the hit-cleaning sources.
#ifndef VEXO_CLEAN_INTERNAL_H
#define VEXO_CLEAN_INTERNAL_H

#include <algorithm>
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

// The hits of the time window cut (vexo_rm_interval_h) removed in the
// order they are in, without sorting. @return the number removed
int remove_outside_interval(mevt *e, float before, float after);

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
