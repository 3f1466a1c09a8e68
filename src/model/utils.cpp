// Event utilities: string and cluster numbering, amplitude sums, removal of
// hits and fits with their uses pairs, particle classes, the local
// coincidence and neighbour tests and the hit centre.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/model_internal.h"
#include "vexo/geometry.h"
#include "vexo/utils.h"

using vexo::detail::header_channels;
using vexo::detail::is_header_channel;

/* ------------------------------------------------------------------ header */

namespace {

// The distinct string numbers s with 1 <= s <= nch of the header's
// channels, ascending.
std::vector<int> string_numbers(const array *a) {
  const int n = header_channels(a);
  std::vector<int> s;
  for (int i = 0; i < n; ++i)
    if (a->str[i] >= 1 && a->str[i] <= a->nch) s.push_back(a->str[i]);
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

}  // namespace

extern "C" int vexo_count_geo(const array *a) {
  return static_cast<int>(string_numbers(a).size());
}

extern "C" void vexo_make_str(array *a) {
  if (a == nullptr) return;
  // The k-th smallest string number becomes k: numbers keep their order
  // and leave no gaps.
  const std::vector<int> old = string_numbers(a);
  a->nstr = static_cast<int>(old.size());
  const int n = header_channels(a);
  for (int i = 0; i < n; ++i) {
    auto it = std::lower_bound(old.begin(), old.end(), a->str[i]);
    if (it != old.end() && *it == a->str[i]) a->str[i] = static_cast<int>(it - old.begin()) + 1;
  }
}

extern "C" int vexo_give_clust(const array *a, int ich) {
  if (!is_header_channel(a, ich)) return -1;
  int below = 0;
  for (int i = 0; i < ich; ++i)
    if (a->str[i] == a->str[ich]) ++below;
  return below;
}

extern "C" void vexo_make_clust(array *a) {
  // One pass with a running count per string gives every channel the
  // number of channels of its string below it.
  std::unordered_map<int, int> seen;
  const int n = header_channels(a);
  for (int i = 0; i < n; ++i) a->clust[i] = seen[a->str[i]]++;
}

/* -------------------------------------------------------------- amplitudes */

extern "C" double vexo_count_pe(const mevt *ev) {
  if (ev == nullptr || ev->h == nullptr) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < ev->nhits; ++i) sum += ev->h[i].amp;
  return sum;
}

extern "C" double vexo_count_ompe(const mevt *e, const array *a, float *pe_oms, int *hit_oms) {
  if (a == nullptr) return vexo_count_pe(e);
  const int n = header_channels(a);
  for (int i = 0; i < n; ++i) {
    if (pe_oms != nullptr) pe_oms[i] = 0.0f;
    if (hit_oms != nullptr) hit_oms[i] = 0;
  }
  if (e == nullptr || e->h == nullptr) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < e->nhits; ++i) {
    const mhit &h = e->h[i];
    if (!is_header_channel(a, h.ch)) continue;
    sum += h.amp;
    if (pe_oms != nullptr) pe_oms[h.ch] += h.amp;
    if (hit_oms != nullptr) ++hit_oms[h.ch];
  }
  return sum;
}

extern "C" int vexo_omhit(float *pesum, int iom, const mevt *event) {
  int hit = 0;
  float sum = 0.0f;
  if (event != nullptr && event->h != nullptr) {
    for (int i = 0; i < event->nhits; ++i) {
      const mhit &h = event->h[i];
      if (h.ch != iom) continue;
      hit = 1;
      if (h.amp > 0.0f) sum += h.amp;
    }
  }
  if (pesum != nullptr) *pesum = sum;
  return hit;
}

/* ----------------------------------------------------------------- removal */

extern "C" int vexo_remove_hit(mevt *e, int ihit) {
  if (e == nullptr || e->h == nullptr || ihit < 0 || ihit >= e->nhits) return 1;
  const int id = e->h[ihit].id;
  if (vexo_del_mhit(e, ihit) != 0) return 1;
  vexo_del_ihit_uses(e, id);
  return 0;
}

extern "C" int vexo_remove_fit(mevt *e, int ifit) {
  if (e == nullptr || ifit < 0 || ifit >= e->nfit) return 1;
  if (vexo_del_fit(e, ifit) != 0) return 1;
  // Pairs name a fit by its position in the list: the later fits moved
  // down by one, and so do the pairs that name them.
  vexo_del_ifit_uses(e, ifit);
  for (int i = 0; i < e->nfit_uses; ++i)
    if (e->fit_uses[i].useid > ifit) --e->fit_uses[i].useid;
  return 0;
}

namespace {

// The first generated track bearing tag, or NULL.
const mtrack *gen_by_tag(const mevt *e, int tag) {
  if (e == nullptr || e->gen == nullptr) return nullptr;
  for (int j = 0; j < e->ntrack; ++j)
    if (e->gen[j].tag == tag) return &e->gen[j];
  return nullptr;
}

}  // namespace

extern "C" int vexo_tracklike_parent(const mevt *e, const mtrack *t) {
  if (t == nullptr) return -1;
  // A chain without cycles visits each generated track at most once, so
  // ntrack steps end every walk; a cycle of parents stops there.
  const int max_steps = (e != nullptr && e->gen != nullptr) ? e->ntrack : 0;
  const mtrack *cur = t;
  for (int step = 0; step < max_steps && !vexo_is_track_like(cur) && cur->parent != -1; ++step) {
    const mtrack *up = gen_by_tag(e, cur->parent);
    if (up == nullptr) break;
    cur = up;
  }
  return cur->tag;
}

extern "C" int vexo_remove_groups(mevt *e, int invert, int keep_noise) {
  if (e == nullptr) return 0;
  const int lead = vexo_get_leading_muon(e);
  if (lead < 0) {
    if (!invert)
      for (int i = e->nhits - 1; i >= 0; --i) vexo_remove_hit(e, i);
    return e->nhits;
  }
  const int lead_tag = e->gen[lead].tag;
  int i = 0;
  while (i < e->nhits) {
    const int mt = e->h[i].mt;
    bool keep;
    if (mt <= 0) {
      keep = keep_noise != 0;
    } else {
      const mtrack *t = gen_by_tag(e, mt);
      const int group = t != nullptr ? vexo_tracklike_parent(e, t) : mt;
      keep = (group == lead_tag) == (invert == 0);
    }
    // A removed hit lets the next one take its index.
    if (keep || vexo_remove_hit(e, i) != 0) ++i;
  }
  return e->nhits;
}

/* -------------------------------------------------------- particle classes */

extern "C" int vexo_is_secondary(mtrack *t) {
  return t != nullptr && t->id >= 1001 && t->id <= 1006;
}

extern "C" int vexo_is_neutrino(mtrack *t) {
  return t != nullptr && (t->id == 4 || (t->id >= 201 && t->id <= 206));
}

extern "C" int vexo_is_cr_primary(mtrack *t) {
  return t != nullptr && t->id >= 3000 && t->id <= 3999;
}

extern "C" int vexo_is_track_like(const mtrack *t) {
  return t != nullptr && (t->id == 5 || t->id == 6 || t->id == 33 || t->id == 34);
}

extern "C" int vexo_is_point_like(const mtrack *t) {
  if (t == nullptr) return 0;
  const int id = t->id;
  return (id >= 1 && id <= 3) || (id >= 7 && id <= 32) || (id >= 1001 && id <= 1004) ||
         id == 1006 || (id >= 2000 && id <= 2999);
}

/* ------------------------------------------------------------- local tests */

namespace {

// Brings the hits into channel order, unless they are; false when ihit is
// not a hit (then nothing is touched).
bool channel_ordered_hit(mevt *e, const array *ar, int ihit) {
  if (e == nullptr || e->h == nullptr || ihit < 0 || ihit >= e->nhits) return false;
  if (e->sort_status != VEXO_CH_SORT) vexo_sort_hits(e, ar, VEXO_CH_SORT);
  return true;
}

// The coincidence run through hit ihit, walking outwards while each counted
// channel lies at most `step` channels beyond the last one counted, within
// `reach` channels of the hit's own (reach excluded).
int coincidence_run(mevt *e, const array *ar, int ihit, int fold, float twin, int step) {
  if (!channel_ordered_hit(e, ar, ihit)) return 0;
  if (fold <= 1) return 1;
  const mhit &h0 = e->h[ihit];
  const std::int64_t c0 = h0.ch;
  const int s0 = h0.str;
  const double t0 = h0.t;
  // Far channels are computed in 64 bits: a large fold must not overflow.
  const std::int64_t reach = step == 1 ? fold : 2 * static_cast<std::int64_t>(fold) - 1;
  int count = 1;

  std::int64_t last = c0;
  for (int i = ihit - 1; i >= 0; --i) {
    const mhit &h = e->h[i];
    if (h.ch == last) continue;
    if (h.str != s0 || h.ch <= c0 - reach || h.ch < last - step) break;
    if (std::fabs(h.t - t0) <= twin) {
      last = h.ch;
      if (++count >= fold) return 1;
    }
  }
  last = c0;
  for (int i = ihit + 1; i < e->nhits; ++i) {
    const mhit &h = e->h[i];
    if (h.ch == last) continue;
    if (h.str != s0 || h.ch >= c0 + reach || h.ch > last + step) break;
    if (std::fabs(h.t - t0) <= twin) {
      last = h.ch;
      if (++count >= fold) return 1;
    }
  }
  return 0;
}

}  // namespace

extern "C" int vexo_is_coinc(mevt *e, const array *ar, int ihit, int fold, float twin) {
  return coincidence_run(e, ar, ihit, fold, twin, 1);
}

extern "C" int vexo_is_scoinc(mevt *e, const array *ar, int ihit, int fold, float twin) {
  return coincidence_run(e, ar, ihit, fold, twin, 2);
}

extern "C" int vexo_neighbours(array *a, mevt *e, int ihit, double radius, double twin) {
  if (a == nullptr || a->nch <= 0) return -1;
  if (!channel_ordered_hit(e, a, ihit)) return -1;
  const int c0 = e->h[ihit].ch;
  if (!is_header_channel(a, c0)) return -1;
  const double t0 = e->h[ihit].t;
  int last = -1;
  int count = 0;
  for (int i = 0; i < e->nhits; ++i) {
    const mhit &h = e->h[i];
    if (h.ch == last || h.ch == c0 || !is_header_channel(a, h.ch)) continue;
    if (std::fabs(t0 - h.t) < twin && vexo_om_dist(a, c0, h.ch) < radius) {
      ++count;
      last = h.ch;
    }
  }
  return count;
}

/* ------------------------------------------------------------------ centre */

extern "C" int vexo_centre(const mevt *ev, const array *geom, double *rc, double amp_pwr) {
  if (rc == nullptr) return 0;
  double sx = 0.0, sy = 0.0, sz = 0.0, sw = 0.0;
  if (ev != nullptr && ev->h != nullptr) {
    for (int i = 0; i < ev->nhits; ++i) {
      const mhit &h = ev->h[i];
      if (!is_header_channel(geom, h.ch)) continue;
      // Small, missing and negative amplitudes weigh as one photoelectron.
      const double amp = h.amp >= 2.0f ? h.amp : 1.0;
      const double w = std::pow(amp, amp_pwr);
      sx += w * geom->x[h.ch];
      sy += w * geom->y[h.ch];
      sz += w * geom->z[h.ch];
      sw += w;
    }
  }
  if (sw == 0.0) {
    rc[0] = rc[1] = rc[2] = 0.0;
    return 0;
  }
  rc[0] = sx / sw;
  rc[1] = sy / sw;
  rc[2] = sz / sw;
  return 1;
}
