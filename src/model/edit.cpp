// Event editing: insertion and deletion in every array of an event, trigger
// bit bookkeeping, hit-uses pairs, and repair of hit ids and track tags.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "model/model_internal.h"

using namespace vexo::detail;

namespace {

// Insert a copy of elem at ipos. The copy is made before the array moves,
// so elem may point into the list itself; a failed copy or allocation
// leaves the list as it was.
template <typename T, typename Copy, typename Release>
int list_add(T **list, int *count, const T *elem, int ipos, Copy copy, Release release) {
  if (list == nullptr || count == nullptr || elem == nullptr) return 1;
  const int n = *count;
  // Positions run from 0 to n inclusive: 0 puts the element first and n appends it. A list of
  // INT_MAX elements is refused because its count could not grow by one.
  if (n < 0 || n == INT_MAX || ipos < 0 || ipos > n) return 1;
  if (n > 0 && *list == nullptr) return 1;
  // Value-initialised, so whatever the copy leaves unwritten is zero. copy_special writes just the
  // values that are in use, and the rest of the block enters the list as zeros.
  T fresh{};
  // A copy that fails may already own part of its memory, so it is released here. Each copy
  // function must therefore leave an element its release function can handle, even on failure.
  if (!copy(&fresh, elem)) {
    release(&fresh);
    return 1;
  }
  // On failure realloc keeps the old block and *list still points to it. On success the old block
  // may be gone, so from here on the elements are reached through grown until *list is set.
  T *grown = static_cast<T *>(std::realloc(*list, (static_cast<std::size_t>(n) + 1) * sizeof(T)));
  if (grown == nullptr) {
    release(&fresh);
    return 1;
  }
  // With n = 3 and ipos = 1, two elements move up one slot. Elements travel as raw bytes, so their
  // pointers go with them; fresh hands over what it owns in the same way and must not be released
  // afterwards.
  std::memmove(&grown[ipos + 1], &grown[ipos], static_cast<std::size_t>(n - ipos) * sizeof(T));
  std::memcpy(&grown[ipos], &fresh, sizeof(T));
  *list = grown;
  *count = n + 1;
  return 0;
}

// Release the element at ipos, close the gap and shrink the block. A position outside 0 to n - 1
// returns 1 with the list unchanged. A list that becomes empty ends as a null pointer with count
// 0, a state list_add accepts.
template <typename T, typename Release>
int list_del(T **list, int *count, int ipos, Release release) {
  if (list == nullptr || count == nullptr || *list == nullptr) return 1;
  const int n = *count;
  if (n <= 0 || ipos < 0 || ipos >= n) return 1;
  release(&(*list)[ipos]);
  // With n = 4 and ipos = 1, two elements move down one slot. The last slot then holds a stale
  // byte copy whose pointers belong to the moved element, so it must not be released.
  std::memmove(&(*list)[ipos], &(*list)[ipos + 1],
               static_cast<std::size_t>(n - ipos - 1) * sizeof(T));
  *count = n - 1;
  // The last element is handled with free, because realloc to a size of zero has no portable
  // result.
  if (n == 1) {
    std::free(*list);
    *list = nullptr;
  } else {
    T *shrunk = static_cast<T *>(std::realloc(*list, static_cast<std::size_t>(n - 1) * sizeof(T)));
    if (shrunk != nullptr) *list = shrunk;  // a failed shrink keeps the larger block
  }
  return 0;
}

// Returns bool to fit list_add. A block of values owns no memory, so copying it cannot run out of
// any.
bool copy_special(mevt_special_t *out, const mevt_special_t *in) {
  vexo_cp_mevt_special(out, in);
  return true;
}

bool copy_pair(mevt_uses_t *out, const mevt_uses_t *in) {
  *out = *in;
  return true;
}

// For elements that own no memory. The void pointer lets one function serve both blocks of values
// and uses pairs.
void release_nothing(void *) {}

// Numbers from 31 up share the top bit: 3 gives 0x8, while 31 and 40 both give 0x80000000.
// Shifting by 32 or more would be undefined, and so would a negative shift, which the caller has
// to rule out.
unsigned trigger_bit(int i) { return 1u << (i >= 32 ? 31 : i); }

// Delete in place every pair that matches, keeping the order of the others.
template <typename Match>
int del_uses_if(mevt_uses_t **list, int *count, Match match) {
  // An empty list has nothing to match and counts as success.
  if (*list == nullptr || *count <= 0) return 0;
  int kept = 0;
  // kept never runs ahead of i, so a pair is read before its slot can be overwritten. Use ids 1,
  // 2, 1 with a match on 2 become 1, 1 and kept ends at 2.
  for (int i = 0; i < *count; ++i)
    if (!match((*list)[i])) (*list)[kept++] = (*list)[i];
  if (kept == *count) return 0;
  *count = kept;
  if (kept == 0) {
    std::free(*list);
    *list = nullptr;
  } else {
    auto *shrunk = static_cast<mevt_uses_t *>(
        std::realloc(*list, static_cast<std::size_t>(kept) * sizeof(mevt_uses_t)));
    // If shrinking fails the old, larger block stays valid, and the count already tells how much
    // of it is in use.
    if (shrunk != nullptr) *list = shrunk;
  }
  return 0;
}

// Appends one pair for each hit of the event, all with the same useid. Pairs already in the list
// are not looked at, so a second call with the same useid adds them again. An event without hits
// is a success that changes nothing.
int create_uses(mevt *e, mevt_uses_t **list, int *count, int useid) {
  if (e == nullptr || e->h == nullptr || e->nhits <= 0) return 0;
  // The sum of old and new pairs must fit an int. Subtracting from INT_MAX keeps the test itself
  // from overflowing.
  if (*count < 0 || (*count > 0 && *list == nullptr) || e->nhits > INT_MAX - *count) return 1;
  const std::size_t total = static_cast<std::size_t>(*count) + static_cast<std::size_t>(e->nhits);
  auto *grown = static_cast<mevt_uses_t *>(std::realloc(*list, total * sizeof(mevt_uses_t)));
  if (grown == nullptr) return 1;
  // With 2 pairs present and 3 hits, slots 2 to 4 are written and the count becomes 5.
  for (int i = 0; i < e->nhits; ++i) {
    grown[*count + i].hitid = e->h[i].id;
    grown[*count + i].useid = useid;
  }
  *list = grown;
  *count = static_cast<int>(total);
  return 0;
}

// Gives every negative or repeated key a fresh value, the smallest free one
// from start on. A replaced key was either negative or still held by an
// earlier element, so no value below the search cursor ever becomes free
// and the cursor only moves forward: linear instead of cubic time.
template <typename T, typename Key>
int repair_keys(T *arr, int n, int start, Key key) {
  if (arr == nullptr || n <= 0) return 0;
  std::unordered_set<int> all;
  all.reserve(static_cast<std::size_t>(n) * 2);
  // The keys of the whole array are gathered first, so that a fresh value cannot collide with a
  // valid key further on. Keys 0, -1, 0 with start 3 become 0, 3, 4, which makes two changes.
  for (int i = 0; i < n; ++i) all.insert(key(arr[i]));
  std::unordered_set<int> seen;
  seen.reserve(static_cast<std::size_t>(n) * 2);
  long long cursor = start;
  int changes = 0;
  for (int i = 0; i < n; ++i) {
    // A reference into the element, so assigning k changes the array. The first holder of a
    // non-negative key keeps it; later holders get a new one.
    int &k = key(arr[i]);
    if (k < 0 || seen.count(k) != 0) {
      while (all.count(static_cast<int>(cursor)) != 0) ++cursor;
      k = static_cast<int>(cursor);
      all.insert(k);
      ++changes;
    }
    seen.insert(k);
  }
  return changes;
}

// Finds the smallest value from start on that no element bears, and start itself when the array is
// empty. Gaps below start are ignored: keys 0, 1, 3 with start 3 give 4.
template <typename T, typename Key>
int smallest_free(const T *arr, int n, int start, Key key) {
  if (arr == nullptr || n <= 0) return start;
  std::unordered_set<int> all;
  all.reserve(static_cast<std::size_t>(n) * 2);
  for (int i = 0; i < n; ++i) all.insert(key(arr[i]));
  int cand = start;
  while (all.count(cand) != 0) ++cand;
  return cand;
}

}  // namespace

namespace vexo::detail {

int vexo_add_mevt_WF(waveform **list, int *count, const waveform *wf, int ipos) {
  return list_add(list, count, wf, ipos, copy_wf, vexo_free_WF);
}

int vexo_del_mevt_WF(waveform **list, int *count, int ipos) {
  return list_del(list, count, ipos, vexo_free_WF);
}

}  // namespace vexo::detail

/* --------------------------------------------------------- generic lists */

extern "C" int vexo_add_mevt_mhit(mhit **list, int *count, const mhit *h, int ipos) {
  // The list gets its own copy of the hit with its user blocks and comment, so the caller still
  // owns h and has to free it.
  return list_add(list, count, h, ipos, copy_mhit, vexo_free_mhit);
}

extern "C" int vexo_del_mevt_mhit(mhit **list, int *count, int ipos) {
  return list_del(list, count, ipos, vexo_free_mhit);
}

extern "C" int vexo_add_mevt_mtrack(mtrack **list, int *count, const mtrack *tr, int ipos) {
  return list_add(list, count, tr, ipos, copy_mtrack, vexo_free_mtrack);
}

extern "C" int vexo_del_mevt_mtrack(mtrack **list, int *count, int ipos) {
  return list_del(list, count, ipos, vexo_free_mtrack);
}

extern "C" int vexo_add_mevt_special(mevt_special_t **list, int *count, const mevt_special_t *s,
                                     int ipos) {
  return list_add(list, count, s, ipos, copy_special, release_nothing);
}

extern "C" int vexo_del_mevt_special(mevt_special_t **list, int *count, int ipos) {
  return list_del(list, count, ipos, release_nothing);
}

extern "C" int vexo_add_mevt_uses(mevt_uses_t **list, int *count, const mevt_uses_t *u,
                                  int ipos) {
  return list_add(list, count, u, ipos, copy_pair, release_nothing);
}

extern "C" int vexo_del_mevt_uses(mevt_uses_t **list, int *count, int ipos) {
  return list_del(list, count, ipos, release_nothing);
}

/* ---------------------------------------------------------- event arrays */

extern "C" int vexo_add_mhit(mevt *ev, const mhit *h, int ihit) {
  // Of the event's counts just nhits follows. The hit keeps the id it came with, and nch and nstr
  // are not recounted.
  return ev ? vexo_add_mevt_mhit(&ev->h, &ev->nhits, h, ihit) : 1;
}

extern "C" int vexo_del_mhit(mevt *ev, int ihit) {
  // Uses pairs that name the id of the deleted hit stay in the event; vexo_del_ihit_uses takes
  // them out.
  return ev ? vexo_del_mevt_mhit(&ev->h, &ev->nhits, ihit) : 1;
}

extern "C" int vexo_add_WF(mevt *ev, const waveform *wf, int iwf) {
  return ev ? vexo_add_mevt_WF(&ev->wf, &ev->nwf, wf, iwf) : 1;
}

extern "C" int vexo_del_WF(mevt *ev, int iwf) {
  if (ev == nullptr || ev->wf == nullptr || iwf < 0 || iwf >= ev->nwf) return 1;
  vexo_free_WF(&ev->wf[iwf]);
  return vexo_del_mevt_WF(&ev->wf, &ev->nwf, iwf);
}

extern "C" int vexo_add_gen(mevt *ev, const mtrack *tr, int itrack) {
  return ev ? vexo_add_mevt_mtrack(&ev->gen, &ev->ntrack, tr, itrack) : 1;
}

extern "C" int vexo_del_gen(mevt *ev, int itrack) {
  return ev ? vexo_del_mevt_mtrack(&ev->gen, &ev->ntrack, itrack) : 1;
}

// A fit is a track in rec and a result in fresult at the same index, with nfit as the length of
// both. The inserts work on copies of nfit, and the event's count moves once both have succeeded.
extern "C" int vexo_add_fit(mevt *ev, const mtrack *ft, const mevt_special_t *fr, int ifit) {
  if (ev == nullptr || fr == nullptr) return 1;
  int nrec = ev->nfit;
  if (vexo_add_mevt_mtrack(&ev->rec, &nrec, ft, ifit) != 0) return 1;
  int nres = ev->nfit;
  if (vexo_add_mevt_special(&ev->fresult, &nres, fr, ifit) != 0) {
    // Without this step rec would be one element longer than fresult. nrec already includes the
    // new track, so the deletion finds it at ifit.
    vexo_del_mevt_mtrack(&ev->rec, &nrec, ifit);
    return 1;
  }
  ev->nfit = nrec;
  return 0;
}

extern "C" int vexo_del_fit(mevt *ev, int ifit) {
  if (ev == nullptr || ev->rec == nullptr || ev->fresult == nullptr) return 1;
  // With the arrays and the index checked here, neither deletion below can be refused, so the two
  // arrays cannot end up with different lengths.
  if (ev->nfit <= 0 || ifit < 0 || ifit >= ev->nfit) return 1;
  int nrec = ev->nfit;
  int nres = ev->nfit;
  vexo_del_mevt_mtrack(&ev->rec, &nrec, ifit);
  vexo_del_mevt_special(&ev->fresult, &nres, ifit);
  ev->nfit = nrec;
  return 0;
}

extern "C" int vexo_add_user(mevt *ev, const mevt_special_t *us, int iu) {
  return ev ? vexo_add_mevt_special(&ev->user, &ev->nuser, us, iu) : 1;
}

extern "C" int vexo_del_user(mevt *ev, int iu) {
  return ev ? vexo_del_mevt_special(&ev->user, &ev->nuser, iu) : 1;
}

extern "C" int vexo_add_status(mevt *ev, const mevt_special_t *st, int is) {
  return ev ? vexo_add_mevt_special(&ev->status, &ev->nstat, st, is) : 1;
}

extern "C" int vexo_del_status(mevt *ev, int is) {
  return ev ? vexo_del_mevt_special(&ev->status, &ev->nstat, is) : 1;
}

extern "C" int vexo_add_mcinfo(mevt *ev, const mevt_special_t *mci, int imci) {
  return ev ? vexo_add_mevt_special(&ev->mcinfo, &ev->nmcinfo, mci, imci) : 1;
}

extern "C" int vexo_del_mcinfo(mevt *ev, int imci) {
  return ev ? vexo_del_mevt_special(&ev->mcinfo, &ev->nmcinfo, imci) : 1;
}

extern "C" int vexo_add_trigger(mevt *ev, const mevt_special_t *tr, int itr, int idef) {
  // Both numbers become shift counts in trigger_bit, so negative ones are refused before the masks
  // are touched.
  if (ev == nullptr || tr == nullptr || tr->id < 0 || idef < 0) return 1;
  ev->trigger |= trigger_bit(tr->id);
  ev->trigid |= trigger_bit(idef);
  return vexo_add_mevt_special(&ev->ptrig, &ev->ntrig, tr, itr);
}

extern "C" int vexo_del_trigger(mevt *ev, int itr, int idef) {
  if (ev == nullptr || ev->ptrig == nullptr || itr < 0 || itr >= ev->ntrig || idef < 0) return 1;
  // Read before the deletion, which releases this slot and may move the next block into it.
  const int id = ev->ptrig[itr].id;
  if (id < 0) return 1;
  if (id <= 31) ev->trigger &= ~(1u << id);
  if (idef <= 31) ev->trigid &= ~(1u << idef);
  return vexo_del_mevt_special(&ev->ptrig, &ev->ntrig, itr);
}

extern "C" int vexo_add_trig_uses(mevt *ev, const mevt_uses_t *tu, int ituse) {
  return ev ? vexo_add_mevt_uses(&ev->trig_uses, &ev->ntrig_uses, tu, ituse) : 1;
}

extern "C" int vexo_del_trig_uses(mevt *ev, int ituse) {
  return ev ? vexo_del_mevt_uses(&ev->trig_uses, &ev->ntrig_uses, ituse) : 1;
}

extern "C" int vexo_add_fit_uses(mevt *ev, const mevt_uses_t *fu, int ifuse) {
  return ev ? vexo_add_mevt_uses(&ev->fit_uses, &ev->nfit_uses, fu, ifuse) : 1;
}

extern "C" int vexo_del_fit_uses(mevt *ev, int ifuse) {
  return ev ? vexo_del_mevt_uses(&ev->fit_uses, &ev->nfit_uses, ifuse) : 1;
}

/* ------------------------------------------------------------ uses pairs */

extern "C" int vexo_del_ifit_uses(mevt *e, int fitid) {
  // Returns 1 just for a missing event. Finding no pair of this fit is a success, as del_uses_if
  // gives 0 either way.
  if (e == nullptr) return 1;
  return del_uses_if(&e->fit_uses, &e->nfit_uses,
                     [fitid](const mevt_uses_t &u) { return u.useid == fitid; });
}

extern "C" int vexo_del_itrig_uses(mevt *e, int trigid) {
  if (e == nullptr) return 1;
  return del_uses_if(&e->trig_uses, &e->ntrig_uses,
                     [trigid](const mevt_uses_t &u) { return u.useid == trigid; });
}

extern "C" int vexo_del_ihit_uses(mevt *e, int hitid) {
  if (e == nullptr) return 1;
  auto match = [hitid](const mevt_uses_t &u) { return u.hitid == hitid; };
  // The plain | runs the second deletion whatever the first returns, so the hit disappears from
  // both lists.
  return del_uses_if(&e->fit_uses, &e->nfit_uses, match) |
         del_uses_if(&e->trig_uses, &e->ntrig_uses, match);
}

extern "C" int vexo_create_fit_uses(mevt *e, int ifit) {
  return e ? create_uses(e, &e->fit_uses, &e->nfit_uses, ifit) : 1;
}

extern "C" int vexo_create_trig_uses(mevt *e, int itrig) {
  return e ? create_uses(e, &e->trig_uses, &e->ntrig_uses, itrig) : 1;
}

// Groups the pairs of one use together, in rising order of hitid. vexo_count_fit_nch_uses relies
// on that grouping.
extern "C" void vexo_sort_uses(mevt_uses_t *use, int nuse) {
  if (use == nullptr || nuse <= 1) return;
  // A strict weak ordering: identical pairs are equivalent, so the standard
  // sort stays within the array.
  std::sort(use, use + nuse, [](const mevt_uses_t &a, const mevt_uses_t &b) {
    if (a.useid != b.useid) return a.useid < b.useid;
    return a.hitid < b.hitid;
  });
}

// Counts the distinct channels among the hits a fit uses. If its pairs lead to hits on channels 5,
// 5 and 7, the result is 2.
extern "C" int vexo_count_fit_nch_uses(mevt *e, const array *a, int ifit) {
  if (e == nullptr || a == nullptr || e->fit_uses == nullptr || e->nfit_uses <= 0) return 0;
  // Sorts the event's own list, so the order of the pairs changes for the caller too. The pairs of
  // ifit then form one run, and the loop below can stop at its end.
  vexo_sort_uses(e->fit_uses, e->nfit_uses);
  int i = 0;
  while (i < e->nfit_uses && e->fit_uses[i].useid != ifit) ++i;
  if (i == e->nfit_uses) return 0;
  // The table has one entry per channel of the array, limited to 0 to VEXO_MAXCHANNEL, so a bad
  // channel count cannot ask for a negative or huge size.
  const int nch = a->nch < 0 ? 0 : (a->nch > VEXO_MAXCHANNEL ? VEXO_MAXCHANNEL : a->nch);
  std::vector<char> seen(static_cast<std::size_t>(nch), 0);
  int n = 0;
  for (; i < e->nfit_uses && e->fit_uses[i].useid == ifit; ++i) {
    const int ih = vexo_mevt_ihit(e, e->fit_uses[i].hitid);
    // A pair may name a hit that is no longer in the event; it adds nothing to the count.
    if (ih < 0) continue;
    const int ch = e->h[ih].ch;
    if (ch < 0 || ch >= nch || seen[static_cast<std::size_t>(ch)]) continue;
    seen[static_cast<std::size_t>(ch)] = 1;
    ++n;
  }
  return n;
}

/* ------------------------------------------------------- ids and tags */

extern "C" int vexo_unique_mhit_id(const mevt *ev) {
  if (ev == nullptr) return 0;
  // Starts at nhits, so hits numbered 0 to nhits - 1 get the next number at once.
  return smallest_free(ev->h, ev->nhits, ev->nhits < 0 ? 0 : ev->nhits,
                       [](const mhit &h) { return h.id; });
}

extern "C" int vexo_unique_gen_id(const mevt *ev) {
  if (ev == nullptr) return 2;
  // Starts two above the number of tracks, so an event without tracks gives 2, the same as a
  // missing event.
  const int start = ev->ntrack < 0 ? 2 : ev->ntrack + 2;
  return smallest_free(ev->gen, ev->ntrack, start, [](const mtrack &t) { return t.tag; });
}

extern "C" int vexo_repair_mhit_id(mevt *ev) {
  if (ev == nullptr) return 0;
  const int changes =
      repair_keys(ev->h, ev->nhits, ev->nhits, [](mhit &h) -> int & { return h.id; });
  // Pairs find their hits by id. After a repair a pair could no longer tell which of two hits with
  // the same old id it meant, so both lists are dropped as a whole.
  if (changes > 0) {
    std::free(ev->trig_uses);
    ev->trig_uses = nullptr;
    ev->ntrig_uses = 0;
    std::free(ev->fit_uses);
    ev->fit_uses = nullptr;
    ev->nfit_uses = 0;
  }
  return changes;
}

extern "C" int vexo_repair_gen_id(mevt *ev) {
  if (ev == nullptr) return 0;
  const int changes =
      repair_keys(ev->gen, ev->ntrack, ev->ntrack + 2, [](mtrack &t) -> int & { return t.tag; });
  // If even one tag changed, the parent of every track and the mt and ma of every hit go back to
  // -1, the value a newly initialised record has.
  if (changes > 0) {
    for (int i = 0; i < ev->ntrack; ++i) ev->gen[i].parent = -1;
    if (ev->h != nullptr)
      for (int i = 0; i < ev->nhits; ++i) {
        ev->h[i].mt = -1;
        ev->h[i].ma = -1;
      }
  }
  return changes;
}
