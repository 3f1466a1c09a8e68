// Picking one generated track by a rule, and ordering the generated tracks
// by the number of hits they made.
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "model/model_internal.h"
#include "vexo/geometry.h"
#include "vexo/utils.h"

namespace {

constexpr double kNoEnergy = -1000000.0;  // the "not set" marker and below
constexpr double kFarAway = 1000000.0;    // distances beyond do not qualify
constexpr double kNoTime = 1000000.0;     // hit times from here on are not set

// Hits per track tag. Only hits with mt >= 0 name a track: a track tagged
// -1 is not credited with the hits that name none.
std::unordered_map<int, int> hits_per_tag(const mevt *e) {
  std::unordered_map<int, int> n;
  if (e->h != nullptr)
    for (int i = 0; i < e->nhits; ++i)
      if (e->h[i].mt >= 0) ++n[e->h[i].mt];
  return n;
}

int hits_of(const std::unordered_map<int, int> &n, int tag) {
  auto it = n.find(tag);
  return it == n.end() ? 0 : it->second;
}

bool is_muon(const mtrack *t) { return t->id == 5 || t->id == 6; }

template <typename Pred>
int most_hits(const mevt *e, Pred qualifies) {
  const auto n = hits_per_tag(e);
  int best = -1, choice = -1;
  for (int j = 0; j < e->ntrack; ++j) {
    if (!qualifies(&e->gen[j])) continue;
    const int c = hits_of(n, e->gen[j].tag);
    if (c > best) best = c, choice = j;
  }
  return choice;
}

template <typename Pred>
int highest_energy(const mevt *e, Pred qualifies) {
  double best = kNoEnergy;
  int choice = -1;
  for (int j = 0; j < e->ntrack; ++j)
    if (qualifies(&e->gen[j]) && e->gen[j].e > best) best = e->gen[j].e, choice = j;
  return choice;
}

template <typename Pred>
int first(const mevt *e, Pred qualifies) {
  for (int j = 0; j < e->ntrack; ++j)
    if (qualifies(&e->gen[j])) return j;
  return -1;
}

int index_of_tag(const mevt *e, int tag) {
  for (int j = 0; j < e->ntrack; ++j)
    if (e->gen[j].tag == tag) return j;
  return -1;
}

// The track-like track whose group made the earliest hit with a time: the
// muon that lit the detector first. Without such a hit, the leading muon.
int first_hit_muon(mevt *e) {
  const int lead = most_hits(e, vexo_is_track_like);
  if (lead < 0) return -1;
  int choice = -1;
  double first_t = kNoTime;
  if (e->h != nullptr) {
    for (int i = 0; i < e->nhits; ++i) {
      const mhit &h = e->h[i];
      if (!(h.t < first_t) || h.mt < 0) continue;
      const int j = index_of_tag(e, h.mt);
      if (j < 0) continue;
      const int k = index_of_tag(e, vexo_tracklike_parent(e, &e->gen[j]));
      if (k < 0 || !vexo_is_track_like(&e->gen[k])) continue;
      first_t = h.t;
      choice = k;
    }
  }
  return choice >= 0 ? choice : lead;
}

}  // namespace

extern "C" int vexo_which_gen(mevt *e, VEXO_GENINFO_T selection) {
  if (e == nullptr || e->gen == nullptr || e->ntrack <= 0) return -1;
  auto point_like = [](const mtrack *t) { return vexo_is_point_like(t) != 0; };
  auto track_like = [](const mtrack *t) { return vexo_is_track_like(t) != 0; };
  auto neutrino = [](const mtrack *t) { return vexo_is_neutrino(const_cast<mtrack *>(t)) != 0; };
  auto cr_primary = [](const mtrack *t) { return vexo_is_cr_primary(const_cast<mtrack *>(t)) != 0; };
  switch (selection) {
    case MOST_HITS_MUON:
      return most_hits(e, track_like);
    case HIGHEST_ENERGY_MUON:
      return highest_energy(e, is_muon);
    case CLOSEST_MUON: {
      double best = kFarAway;
      int choice = -1;
      for (int j = 0; j < e->ntrack; ++j) {
        if (!is_muon(&e->gen[j])) continue;
        const double d = vexo_tdist_orig(&e->gen[j]);
        if (d <= best) best = d, choice = j;  // equal distances: the last
      }
      return choice;
    }
    case FIRST_HIT_MUON:
      return first_hit_muon(e);
    case MOST_HITS_SHOWER:
      return most_hits(e, point_like);
    case HIGHEST_ENERGY_SHOWER:
      return highest_energy(e, point_like);
    case ANY_PRIMARY:
      return first(e, [&](const mtrack *t) { return neutrino(t) || cr_primary(t); });
    case CR_PRIMARY:
      return first(e, cr_primary);
    case NEUTRINO_PRIMARY:
      return first(e, neutrino);
  }
  return -1;
}

extern "C" int vexo_get_leading_muon(mevt *e) { return vexo_which_gen(e, MOST_HITS_MUON); }

extern "C" void vexo_sort_generated_tracks(mevt *e, int keep_tracks, int keep_all) {
  if (e == nullptr || e->gen == nullptr || e->ntrack <= 0) return;
  const auto n = hits_per_tag(e);
  int most = 0;
  for (int j = 0; j < e->ntrack; ++j) most = std::max(most, hits_of(n, e->gen[j].tag));
  if (most == 0) return;

  // The records move in place: no copies, nothing to leak. Equal tags have
  // equal counts, so the count is a property of the record itself.
  mtrack *begin = e->gen;
  mtrack *end = e->gen + e->ntrack;
  std::stable_sort(begin, end, [&n](const mtrack &a, const mtrack &b) {
    return hits_of(n, a.tag) > hits_of(n, b.tag);
  });
  auto kept = [&](const mtrack &t) {
    if (hits_of(n, t.tag) > 0 || keep_all) return true;
    return keep_tracks && !vexo_is_secondary(const_cast<mtrack *>(&t));
  };
  mtrack *dropped = std::stable_partition(begin, end, kept);
  for (mtrack *t = dropped; t != end; ++t) vexo_free_mtrack(t);
  const int left = static_cast<int>(dropped - begin);
  e->ntrack = left;
  // left >= 1: some track has hits. When the smaller block cannot be had
  // the larger one serves as well.
  if (void *shrunk = std::realloc(e->gen, static_cast<std::size_t>(left) * sizeof(mtrack)))
    e->gen = static_cast<mtrack *>(shrunk);
}
