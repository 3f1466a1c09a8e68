// Hit ordering by channel, time, depth, identifier or responsible track, and
// shifting an event's times.
#include <algorithm>
#include <cmath>

#include "model/model_internal.h"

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

}  // namespace

extern "C" int vexo_sort_hits(mevt *ev, const array *ar, int method) {
  if (method < VEXO_NO_SORT || method > VEXO_MT_SORT) return 1;
  if (method == VEXO_NO_SORT) return 0;
  if (ev == nullptr) return 1;
  if (ev->h != nullptr && ev->nhits > 1) {
    mhit *b = ev->h;
    mhit *e = ev->h + ev->nhits;
    switch (method) {
      case VEXO_CH_SORT:
        std::sort(b, e, [](const mhit &x, const mhit &y) { return by_channel(x, y) < 0; });
        break;
      case VEXO_TM_SORT:
        std::sort(b, e, [](const mhit &x, const mhit &y) { return by_time(x, y) < 0; });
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
