// Cuts by nearby hits (coincidences, neighbours) and by the distance from a
// fitted track, against plain definitions written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clean/clean_test_util.h"

using namespace clean_test;

namespace {

// Hits in the channel order of the library: channel, then time.
std::vector<std::size_t> channel_order(const std::vector<HitSpec> &h) {
  std::vector<std::size_t> idx(h.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return h[a].ch != h[b].ch ? h[a].ch < h[b].ch : h[a].t < h[b].t;
  });
  return idx;
}

// Whether hit `self` of `live` has a run of `fold` hit channels through its
// own on its string, each hit within twin of it; `step` 1 for adjacent
// channels, 2 when one channel of the run may be missing.
bool in_run(const std::vector<HitSpec> &h, const std::vector<std::size_t> &live, std::size_t self,
            int fold, float twin, int step) {
  if (fold <= 1) return true;
  const HitSpec &x = h[live[self]];
  auto in_time = [&](int ch) {
    if (string_of(ch) != string_of(x.ch)) return false;
    for (std::size_t k = 0; k < live.size(); ++k)
      if (k != self && h[live[k]].ch == ch && std::fabs(h[live[k]].t - x.t) <= twin) return true;
    return false;
  };
  const int reach = step == 1 ? fold - 1 : 2 * fold - 2;  // channels on either side
  int count = 1;
  for (int dir : {-1, 1}) {
    int c = x.ch;
    for (;;) {
      int next = 0;
      for (int s = 1; s <= step && next == 0; ++s) {
        const int cand = c + dir * s;
        if (std::abs(cand - x.ch) > reach) break;
        if (in_time(cand)) next = cand;
      }
      if (next == 0) break;
      c = next;
      ++count;
    }
  }
  return count >= fold;
}

// Tests hit after hit in channel order, dropping the failing ones at once.
std::vector<int> coincidence_oracle(const std::vector<HitSpec> &h, int fold, float twin, int step) {
  std::vector<std::size_t> live = channel_order(h);
  for (std::size_t i = 0; i < live.size();) {
    if (in_run(h, live, i, fold, twin, step))
      ++i;
    else
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::vector<int> out(live.begin(), live.end());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Coincidence, RandomEventsMatchTheRunDefinition) {
  Header a;
  make_header(a.get(), 40);
  std::mt19937 rng(4242);
  struct Case {
    int fold;
    float twin;
  };
  const Case cases[] = {{1, 10}, {2, 30}, {2, 80}, {3, 60}, {3, 200}, {4, 150}};
  for (const Case &c : cases)
    for (int step = 1; step <= 2; ++step)
      for (int round = 0; round < 40; ++round) {
        // Channels 1..38 keep the runs away from channel 0, where the
        // walk's ends and the oracle's "no channel" marker would meet.
        auto hits = random_hits(rng, 2 + round % 20, 38, round % 2 ? 200.0f : 500.0f);
        for (auto &x : hits) x.ch += 1;
        Event e;
        make_event(e.get(), hits);
        const int before = e->nhits;
        const int got = step == 1 ? vexo_rm_nocoinc_h(a.get(), e.get(), c.fold, c.twin)
                                  : vexo_rm_snocoinc_h(a.get(), e.get(), c.fold, c.twin);
        const auto want = coincidence_oracle(hits, c.fold, c.twin, step);
        ASSERT_EQ(ids(e.get()), want) << "fold " << c.fold << " twin " << c.twin << " step " << step
                                      << " round " << round;
        EXPECT_EQ(got, before - e->nhits);
        EXPECT_EQ(e->sort_status, VEXO_CH_SORT);
      }
}

TEST(Coincidence, EdgeCases) {
  Header a;
  make_header(a.get());
  Event e;
  make_event(e.get(), {{4, 100}, {5, 105}});
  EXPECT_EQ(vexo_rm_nocoinc_h(a.get(), e.get(), 2, 10), 0);
  make_event(e.get(), {{4, 100}, {5, 120}});
  EXPECT_EQ(vexo_rm_nocoinc_h(a.get(), e.get(), 2, 10), 2);
  make_event(e.get(), {{4, 100}, {6, 105}});
  EXPECT_EQ(vexo_rm_nocoinc_h(a.get(), e.get(), 2, 10), 2);
  make_event(e.get(), {{4, 100}, {6, 105}});
  EXPECT_EQ(vexo_rm_snocoinc_h(a.get(), e.get(), 2, 10), 0);
  // Channels 9 and 10 lie on different strings.
  make_event(e.get(), {{9, 100}, {10, 100}});
  EXPECT_EQ(vexo_rm_nocoinc_h(a.get(), e.get(), 2, 10), 2);
  EXPECT_EQ(e->h, nullptr);
  // A removed hit no longer helps the hits after it: 3 sees only 4 in time
  // and goes; then 4 sees only 5, and 5 nothing. Tested all at once, 4
  // would have kept its run 3-4-5.
  make_event(e.get(), {{3, 0}, {4, 8}, {5, 16}});
  EXPECT_EQ(vexo_rm_nocoinc_h(a.get(), e.get(), 3, 10), 3);
}

// Module distance of the test header, written out.
double module_distance(const array *a, int c1, int c2) {
  const double dx = a->x[c1] - a->x[c2], dy = a->y[c1] - a->y[c2], dz = a->z[c1] - a->z[c2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(LocalDensity, RandomEventsMatchTheNeighbourCount) {
  Header a;
  make_header(a.get(), 40);
  std::mt19937 rng(77);
  struct Case {
    double radius, twin;
    int need;
  };
  const Case cases[] = {{15, 50, 1}, {25, 100, 2}, {35, 300, 3}, {50, 1000, 0}};
  for (const Case &c : cases)
    for (int round = 0; round < 40; ++round) {
      const auto hits = random_hits(rng, 1 + round % 25, 40, 400);
      std::vector<bool> keep(hits.size());
      for (std::size_t i = 0; i < hits.size(); ++i) {
        std::set<int> channels;
        for (const auto &x : hits)
          if (x.ch != hits[i].ch && std::fabs(x.t - hits[i].t) < c.twin &&
              module_distance(a.get(), x.ch, hits[i].ch) < c.radius)
            channels.insert(x.ch);
        keep[i] = static_cast<int>(channels.size()) >= c.need;
      }
      Event e;
      make_event(e.get(), hits);
      vexo_rm_local_h(a.get(), e.get(), c.radius, c.twin, c.need);
      ASSERT_EQ(ids(e.get()), kept_ids(hits, [&](std::size_t i) { return keep[i]; }))
          << "radius " << c.radius << " round " << round;
    }
}

TEST(LocalDensity, AgreesWithTheNeighbourCountHitByHit) {
  Header a;
  make_header(a.get(), 40);
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    auto hits = random_hits(rng, 2 + round % 30, 44, 300);  // channels 40..43 outside
    if (round % 3 == 0) hits[0].t = std::nanf("");
    if (round % 4 == 0) hits.push_back({hits[1].ch, hits[1].t});  // same channel, same time
    if (round % 5 == 0) hits.push_back({-1, 10.0f});
    const double radius = 12.0 + round % 4 * 8.0, twin = 10.0 + round % 5 * 25.0;
    const int need = round % 3;
    Event probe;
    make_event(probe.get(), hits);
    vexo_sort_hits(probe.get(), a.get(), VEXO_CH_SORT);
    std::vector<int> want;
    for (int i = 0; i < probe->nhits; ++i) {
      const int c = vexo_neighbours(a.get(), probe.get(), i, radius, twin);
      if (c < 0 || c >= need) want.push_back(probe->h[i].id);
    }
    std::sort(want.begin(), want.end());
    Event e;
    make_event(e.get(), hits);
    vexo_rm_local_h(a.get(), e.get(), radius, twin, need);
    ASSERT_EQ(ids(e.get()), want) << "round " << round;
  }
}

TEST(LocalDensity, HeaderWithoutChannelsAndHitsOutsideIt) {
  Header none;
  Event e;
  make_event(e.get(), {{0, 0}, {1, 5}, {30, 500}});
  EXPECT_EQ(vexo_rm_local_h(none.get(), e.get(), 100, 100, 1), 0);
  EXPECT_EQ(e->nhits, 3);
  Header a;
  make_header(a.get(), 20);
  // Channel 30 and -2 are not in the header: kept, and never a neighbour.
  make_event(e.get(), {{0, 0}, {1, 5}, {30, 500}, {-2, 3}, {15, 900}});
  EXPECT_EQ(vexo_rm_local_h(a.get(), e.get(), 15, 100, 1), 1);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0, 1, 2, 3}));
}

// A fitted track of the given particle type through (x, y, z) at time 0.
mtrack fit_track(int id, double x, double y, double z, double px, double py, double pz) {
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = id;
  t.x = static_cast<float>(x);
  t.y = static_cast<float>(y);
  t.z = static_cast<float>(z);
  const double n = std::sqrt(px * px + py * py + pz * pz);
  t.px = static_cast<float>(px / n);
  t.py = static_cast<float>(py / n);
  t.pz = static_cast<float>(pz / n);
  t.t = 0;
  return t;
}

// Perpendicular distance of a module from the line, by the cross product.
double line_distance(const array *a, int ch, const mtrack &t) {
  const double d[3] = {a->x[ch] - t.x, a->y[ch] - t.y, a->z[ch] - t.z};
  const double p[3] = {t.px, t.py, t.pz};
  const double c[3] = {d[1] * p[2] - d[2] * p[1], d[2] * p[0] - d[0] * p[2], d[0] * p[1] - d[1] * p[0]};
  return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

double point_distance(const array *a, int ch, const mtrack &t) {
  const double d[3] = {a->x[ch] - t.x, a->y[ch] - t.y, a->z[ch] - t.z};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST(FitDistance, DistanceAndResidualCuts) {
  Header a;
  make_header(a.get(), 60);
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 rng(5);
  const mtrack muon = fit_track(5, 13, 4, -20, 0.3, 0.1, -1);
  const mtrack cascade = fit_track(2000, 30, 0, -40, 0, 0, 1);
  struct Case {
    const char *name;
    mtrack track;
    bool dt_rho;  // else inrho
    double rho, tmin, tmax;
  };
  const Case cases[] = {
      {"dt_rho: far from the muon", muon, true, 25, -inf, inf},
      {"dt_rho: residual window", muon, true, 1e9, -50, 200},
      {"dt_rho: both", muon, true, 35, -100, 400},
      {"dt_rho: point source", cascade, true, 40, -30, 300},
      {"inrho: inside 25 m", muon, false, 25, 0, 0},
      {"inrho: beyond 30 m", muon, false, -30.7, 0, 0},
      {"inrho: point source inside 45 m", cascade, false, 45, 0, 0},
  };
  for (const Case &c : cases)
    for (int round = 0; round < 20; ++round) {
      auto hits = random_hits(rng, 1 + round, 60, 600);
      Event e;
      make_event(e.get(), hits);
      mevt_special_t r;
      vexo_init_mevt_special(&r, 0);
      vexo_add_fit(e.get(), &c.track, &r, 0);
      const bool line = c.track.id == 5;
      const int removed = c.dt_rho ? vexo_rm_dt_rho_h(a.get(), e.get(), 0, static_cast<float>(c.rho),
                                                      static_cast<float>(c.tmin), static_cast<float>(c.tmax))
                                   : vexo_rm_inrho_h(a.get(), e.get(), 0, static_cast<float>(c.rho));
      const auto want = kept_ids(hits, [&](std::size_t i) {
        const int ch = hits[i].ch;
        const double d = line ? line_distance(a.get(), ch, c.track) : point_distance(a.get(), ch, c.track);
        if (!c.dt_rho) return c.rho > 0 ? !(d < c.rho) : !(d > std::trunc(-c.rho));
        const double expected = line ? vexo_art(a.get(), &c.track, ch) : vexo_pnt_art(a.get(), &c.track, ch);
        const double resid = hits[i].t - expected;
        return !(d > c.rho || resid < c.tmin || resid > c.tmax);
      });
      ASSERT_EQ(ids(e.get()), want) << c.name << " round " << round;
      EXPECT_EQ(removed, static_cast<int>(hits.size() - want.size())) << c.name;
    }
}

TEST(FitDistance, NothingForBadFitsAndHitsOutsideTheHeader) {
  Header a;
  make_header(a.get(), 20);
  Event e;
  make_event(e.get(), {{0, 0}, {5, 10}, {19, 20}, {25, 30}, {-1, 40}});
  mevt_special_t r;
  vexo_init_mevt_special(&r, 0);
  const mtrack neutrino = fit_track(4, 0, 0, 0, 0, 0, 1);
  const mtrack muon = fit_track(5, 0, 0, 0, 0, 0, 1);
  vexo_add_fit(e.get(), &neutrino, &r, 0);
  vexo_add_fit(e.get(), &muon, &r, 1);
  EXPECT_EQ(vexo_rm_inrho_h(a.get(), e.get(), 0, 1000), 0);   // neither class
  EXPECT_EQ(vexo_rm_inrho_h(a.get(), e.get(), -1, 1000), 0);  // no such fit
  EXPECT_EQ(vexo_rm_inrho_h(a.get(), e.get(), 2, 1000), 0);
  EXPECT_EQ(vexo_rm_inrho_h(a.get(), e.get(), 1, 0), 0);
  EXPECT_EQ(vexo_rm_inrho_h(a.get(), e.get(), 1, std::nanf("")), 0);
  // Every module lies within 1000 m; the two hits outside the header stay.
  EXPECT_EQ(vexo_rm_inrho_h(a.get(), e.get(), 1, 1000), 3);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{3, 4}));
}

}  // namespace
