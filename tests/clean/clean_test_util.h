// Events and headers for the hit-cleaning tests: hits given by a table of
// values, random events with a fixed seed, and the hit ids that remain.
#ifndef VEXO_TESTS_CLEAN_UTIL_H
#define VEXO_TESTS_CLEAN_UTIL_H

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "vexo.h"

namespace clean_test {

// The values a test gives a hit; every hit gets a unique id.
struct HitSpec {
  int ch;
  float t;
  float amp = 1.0f;
  float tot = 1.0f;
  int mt = -1;
};

// A header of nch channels, ten to a string (string = ch / 10 + 1), the
// modules 10 m apart along z on strings 20 m apart along x.
inline void make_header(array *a, int nch = 100) {
  a->nch = nch;
  a->nstr = (nch + 9) / 10;
  for (int c = 0; c < nch; ++c) {
    a->str[c] = c / 10 + 1;
    a->x[c] = 20.0f * static_cast<float>(c / 10);
    a->y[c] = 0.0f;
    a->z[c] = -10.0f * static_cast<float>(c % 10);
  }
}

inline int string_of(int ch) { return ch >= 0 ? ch / 10 + 1 : 0; }

// Fills e with the hits in the order given; ids are 0, 1, 2, ...
inline void make_event(mevt *e, const std::vector<HitSpec> &hits) {
  vexo_clear_mevt(e);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = hits[i].ch;
    h.str = string_of(hits[i].ch);
    h.t = hits[i].t;
    h.amp = hits[i].amp;
    h.tot = hits[i].tot;
    h.mt = hits[i].mt;
    h.id = static_cast<int>(i);
    vexo_add_mhit(e, &h, e->nhits);
  }
  e->sort_status = VEXO_NO_SORT;
}

// Random hits on channels [0, nch) with distinct times in [0, span).
inline std::vector<HitSpec> random_hits(std::mt19937 &rng, int n, int nch, float span) {
  std::uniform_int_distribution<int> ch(0, nch - 1);
  std::uniform_real_distribution<float> amp(0.0f, 10.0f);
  std::set<float> used;
  std::vector<HitSpec> out;
  std::uniform_real_distribution<float> t(0.0f, span);
  while (static_cast<int>(out.size()) < n) {
    const float ti = t(rng);
    if (!used.insert(ti).second) continue;
    out.push_back({ch(rng), ti, amp(rng), amp(rng), -1});
  }
  return out;
}

// The ids of the hits left, as a sorted list.
inline std::vector<int> ids(const mevt *e) {
  std::vector<int> out;
  for (int i = 0; i < e->nhits; ++i) out.push_back(e->h[i].id);
  std::sort(out.begin(), out.end());
  return out;
}

// The ids of the hits for which keep(index) holds.
template <typename Keep>
std::vector<int> kept_ids(const std::vector<HitSpec> &hits, Keep keep) {
  std::vector<int> out;
  for (std::size_t i = 0; i < hits.size(); ++i)
    if (keep(i)) out.push_back(static_cast<int>(i));
  return out;
}

// Positions of the hits in time order (times are distinct).
inline std::vector<std::size_t> time_order(const std::vector<HitSpec> &hits) {
  std::vector<std::size_t> idx(hits.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return hits[a].t < hits[b].t; });
  return idx;
}

inline std::string show(const std::vector<int> &v) {
  std::ostringstream s;
  for (int x : v) s << x << ' ';
  return s.str();
}

}  // namespace clean_test

#endif
