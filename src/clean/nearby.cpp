// Hit-removal primitives that judge a hit by the hits around it (local
// coincidences, neighbour counts) or by its distance from a fitted track.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "clean/clean_internal.h"
#include "vexo/geometry.h"
#include "vexo/utils.h"

using namespace vexo::detail;

namespace {

// Tests hit after hit in channel order and removes the failing ones at
// once, so that every test sees only the hits still present. The live hits
// stay one contiguous block [base, end) and a removal closes the gap from
// the shorter side, so removing many hits does not move the rest once per
// hit.
template <typename Keep>
int remove_sequentially(const array *a, mevt *e, Keep keep) {
  const int n = hit_count(e);
  if (n == 0) return 0;
  ensure_order(e, a, VEXO_CH_SORT);
  mhit *h = e->h;
  int base = 0;
  int end = n;
  int i = 0;
  while (i < end) {
    mevt view = *e;
    view.h = h + base;
    view.nhits = end - base;
    view.sort_status = VEXO_CH_SORT;
    if (keep(&view, i - base)) {
      ++i;
      continue;
    }
    release_hit(&h[i]);
    if (i - base <= end - i - 1) {
      std::memmove(h + base + 1, h + base, static_cast<std::size_t>(i - base) * sizeof(mhit));
      ++base;
      ++i;
    } else {
      std::memmove(h + i, h + i + 1, static_cast<std::size_t>(end - i - 1) * sizeof(mhit));
      --end;
    }
  }
  const int left = end - base;
  if (base > 0 && left > 0) std::memmove(h, h + base, static_cast<std::size_t>(left) * sizeof(mhit));
  e->nhits = left;
  if (left == 0) {
    std::free(e->h);
    e->h = nullptr;
  }
  return n - left;
}

// The reconstructed track ifit when it is a track or a point source.
const mtrack *fit_track(const mevt *e, int ifit, bool *track_like) {
  if (e->rec == nullptr || ifit < 0 || ifit >= e->nfit) return nullptr;
  const mtrack *t = &e->rec[ifit];
  if (vexo_is_track_like(t)) {
    *track_like = true;
    return t;
  }
  if (vexo_is_point_like(t)) {
    *track_like = false;
    return t;
  }
  return nullptr;
}

// Marks the hits inside the header for which cut(distance, residual)
// holds, then removes them; hits outside the header have no module to
// measure and stay.
template <typename Cut>
int remove_by_fit(const array *a, mevt *e, int ifit, Cut cut) {
  const int n = hit_count(e);
  if (n == 0 || a == nullptr) return 0;
  bool track_like = false;
  const mtrack *t = fit_track(e, ifit, &track_like);
  if (t == nullptr) return 0;
  auto &flag = scratch_flags(n);
  for (int i = 0; i < n; ++i) {
    const mhit &h = e->h[i];
    if (!channel_ok(a, h.ch)) continue;
    const double dist = track_like ? vexo_tdist(a, t, h.ch) : vexo_vdist(a, t, h.ch);
    const double expected = track_like ? vexo_art(a, t, h.ch) : vexo_pnt_art(a, t, h.ch);
    if (cut(dist, h.t - expected)) flag[static_cast<std::size_t>(i)] = 1;
  }
  return remove_flagged(e, flag);
}

// The neighbour count of vexo_neighbours for every hit at once: the
// distinct other channels of the header with a hit closer than twin in time
// whose module lies closer than radius. Asking vexo_neighbours hit by hit
// looks at every pair; here the hits are taken in time order and only the
// pairs within the time window are looked at. A hit outside the header
// gets -1, as from vexo_neighbours.
void count_neighbours(const array *a, const mevt *e, double radius, double twin,
                      std::vector<int> &count) {
  const int n = hit_count(e);
  count.assign(static_cast<std::size_t>(n), -1);
  static std::vector<int> by_time;
  by_time.clear();
  for (int i = 0; i < n; ++i) {
    if (!channel_ok(a, e->h[i].ch)) continue;
    count[static_cast<std::size_t>(i)] = 0;
    // A time that is not finite is never within any window.
    if (std::isfinite(e->h[i].t)) by_time.push_back(i);
  }
  std::sort(by_time.begin(), by_time.end(), [e](int x, int y) { return e->h[x].t < e->h[y].t; });
  // Channels already counted for the present hit carry its stamp.
  static std::vector<unsigned> stamp(VEXO_MAXCHANNEL, 0);
  static unsigned next_stamp = 0;
  const std::size_t m = by_time.size();
  for (std::size_t p = 0; p < m; ++p) {
    if (++next_stamp == 0) {
      std::fill(stamp.begin(), stamp.end(), 0u);
      next_stamp = 1;
    }
    const mhit &h0 = e->h[by_time[p]];
    const double t0 = h0.t;
    int found = 0;
    auto look = [&](std::size_t q) {
      const mhit &h = e->h[by_time[q]];
      if (!(std::fabs(t0 - h.t) < twin)) return false;  // beyond the window: stop
      unsigned &s = stamp[static_cast<std::size_t>(h.ch)];
      if (h.ch != h0.ch && s != next_stamp && vexo_om_dist(a, h0.ch, h.ch) < radius) {
        s = next_stamp;
        ++found;
      }
      return true;
    };
    for (std::size_t q = p; q-- > 0 && look(q);) {
    }
    for (std::size_t q = p + 1; q < m && look(q); ++q) {
    }
    count[static_cast<std::size_t>(by_time[p])] = found;
  }
}

}  // namespace

extern "C" int vexo_rm_nocoinc_h(const array *a, mevt *e, int coinc, float twin) {
  return remove_sequentially(
      a, e, [&](mevt *view, int i) { return vexo_is_coinc(view, a, i, coinc, twin) != 0; });
}

extern "C" int vexo_rm_snocoinc_h(const array *a, mevt *e, int coinc, float twin) {
  return remove_sequentially(
      a, e, [&](mevt *view, int i) { return vexo_is_scoinc(view, a, i, coinc, twin) != 0; });
}

extern "C" int vexo_rm_local_h(const array *a, mevt *e, double radius, double twin, int nhits) {
  const int n = hit_count(e);
  if (n == 0 || a == nullptr || a->nch <= 0) return 0;
  ensure_order(e, a, VEXO_CH_SORT);
  static std::vector<int> count;
  count_neighbours(a, e, radius, twin, count);
  auto &flag = scratch_flags(n);
  for (int i = 0; i < n; ++i) {
    // -1: the hit has no module in the header, so no neighbours to count.
    const int c = count[static_cast<std::size_t>(i)];
    if (c >= 0 && c < nhits) flag[static_cast<std::size_t>(i)] = 1;
  }
  return remove_flagged(e, flag);
}

extern "C" int vexo_rm_dt_rho_h(const array *a, mevt *e, int ifit, float rho, float tmin, float tmax) {
  return remove_by_fit(a, e, ifit, [&](double dist, double resid) {
    return dist > rho || resid < tmin || resid > tmax;
  });
}

extern "C" int vexo_rm_inrho_h(const array *a, mevt *e, int ifit, float rho) {
  if (!(rho != 0.0f) || std::isnan(rho)) return 0;
  const double limit = rho > 0 ? rho : std::fabs(std::trunc(static_cast<double>(rho)));
  return remove_by_fit(a, e, ifit, [&](double dist, double) {
    return rho > 0 ? dist < limit : dist > limit;
  });
}
