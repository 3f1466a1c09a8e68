// The hit-removal primitives against brute-force filters of random events,
// their edge cases, and the one-level backup.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>

#include "clean/clean_test_util.h"

using namespace clean_test;

namespace {

// One primitive with its parameters, and the plain definition of the hits
// it keeps.
struct OracleCase {
  // The name is more than a label: the random-event test matches the prefix "garbel " in it to
  // decide how the result of run is checked.
  const char *name;
  // Returns the number of hits removed. The two "garbel" entries differ: they compare the
  // primitive's own result with the expected one and return 0 on a match, -1 otherwise.
  std::function<int(array *, mevt *)> run;
  // Works on the hit list the event was built from, not on the event, and returns the ids that
  // must remain. The comparison is on whole vectors, so the order counts too.
  std::function<std::vector<int>(const std::vector<HitSpec> &)> keep;
};

// Hit ranks within their channel, by time.
std::vector<int> rank_in_channel(const std::vector<HitSpec> &h) {
  // A hit's rank is the number of strictly earlier hits on its channel. Times 30, 10, 20 on one
  // channel give ranks 2, 0, 1; hits at equal times share a rank.
  std::vector<int> r(h.size(), 0);
  for (std::size_t i = 0; i < h.size(); ++i)
    for (std::size_t j = 0; j < h.size(); ++j)
      if (h[j].ch == h[i].ch && h[j].t < h[i].t) ++r[i];
  return r;
}

int hits_on_channel(const std::vector<HitSpec> &h, int ch) {
  // Each comparison adds 0 or 1, and the hit asking is itself counted, so a lone hit gives 1.
  int n = 0;
  for (const auto &x : h) n += x.ch == ch;
  return n;
}

// Isolation hit by hit in time order, erasing from a list as it goes.
std::vector<int> isolate_oracle(const std::vector<HitSpec> &h, float win) {
  // Holds indices into h in time order, so the neighbours in the list are the nearest hits in time
  // on each side.
  std::list<std::size_t> live;
  for (std::size_t i : time_order(h)) live.push_back(i);
  // Only the two live neighbours are looked at, and a distance of exactly win counts as near. With
  // times 0, 5, 30, 100 and win 10, the hits at 0 and 5 protect each other; 30 is 25 away from 5
  // and goes, then 100 goes too.
  for (auto it = live.begin(); it != live.end();) {
    bool near = false;
    if (it != live.begin() && std::fabs(h[*std::prev(it)].t - h[*it].t) <= win) near = true;
    if (std::next(it) != live.end() && std::fabs(h[*std::next(it)].t - h[*it].t) <= win) near = true;
    // Both branches yield the following element, since erase returns it, so the loop moves on by
    // one hit either way. An erased hit was farther than win from its successor, so its loss takes
    // no partner away.
    it = near ? std::next(it) : live.erase(it);
  }
  std::vector<int> out(live.begin(), live.end());
  // The list is in time order, while the result is compared with ids in event order, hence the
  // sort by index.
  std::sort(out.begin(), out.end());
  return out;
}

// Time-depth products d = (t - mean t)(z - mean z) of the test header.
std::vector<double> products(const std::vector<HitSpec> &h, const array *a) {
  // The depth comes from a->z without a range check, so every hit must lie on a channel of the
  // header.
  double ts = 0, zs = 0;
  for (const auto &x : h) {
    ts += x.t;
    zs += a->z[x.ch];
  }
  const double tb = ts / h.size(), zb = zs / h.size();
  std::vector<double> d;
  for (const auto &x : h) d.push_back((x.t - tb) * (a->z[x.ch] - zb));
  // d[i] belongs to h[i]. A positive value means that time and depth deviate from their means in
  // the same direction.
  return d;
}

// Both lists are static and built on the first call. Their lambdas keep that call's header
// pointer, so the header must live as long as the cases are used, and a later call with another
// header would still compute with the first.
const std::vector<OracleCase> &oracle_cases(const array *a) {
  static const std::vector<OracleCase> cases = {
      {"earliest 3", [](array *ar, mevt *e) { return vexo_rm_earliest_h(ar, e, 3); },
       [](const auto &h) {
         // The search covers only the first three places of the time order and returns the end of
         // that range when the hit is not there, which means it is kept. The min keeps the range
         // valid for events with one or two hits.
         auto o = time_order(h);
         return kept_ids(h, [&](std::size_t i) {
           return std::find(o.begin(), o.begin() + std::min<std::size_t>(3, o.size()), i) ==
                  o.begin() + std::min<std::size_t>(3, o.size());
         });
       }},
      {"latest 4", [](array *ar, mevt *e) { return vexo_rm_latest_h(ar, e, 4); },
       [](const auto &h) {
         auto o = time_order(h);
         // The sizes are unsigned, so the subtraction needs the guard. Ten hits keep the 6
         // earliest; four or fewer keep none.
         const std::size_t keep = o.size() > 4 ? o.size() - 4 : 0;
         return kept_ids(h, [&](std::size_t i) { return std::find(o.begin(), o.begin() + keep, i) != o.begin() + keep; });
       }},
      {"interval 100..700", [](array *ar, mevt *e) { return vexo_rm_interval_h(ar, e, 100, 700); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return h[i].t >= 100 && h[i].t <= 700; }); }},
      {"amp 2..7 all", [](array *ar, mevt *e) { return vexo_rm_amp_h(ar, e, 2, 7, -1, -1); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return h[i].amp >= 2 && h[i].amp <= 7; }); }},
      {"amp 2..7 ch 11..30", [](array *ar, mevt *e) { return vexo_rm_amp_h(ar, e, 2, 7, 11, 30); },
       [](const auto &h) {
         // The primitives count channels from 1 and the hits from 0, hence the + 1: range 11..30
         // covers indices 10 to 29. Hits outside the range stay whatever their amplitude.
         return kept_ids(h, [&](std::size_t i) {
           return h[i].ch + 1 < 11 || h[i].ch + 1 > 30 || (h[i].amp >= 2 && h[i].amp <= 7);
         });
       }},
      {"tot 1..5 ch 1..50", [](array *ar, mevt *e) { return vexo_rm_tot_h(ar, e, 1, 5, 1, 50); },
       [](const auto &h) {
         return kept_ids(h, [&](std::size_t i) { return h[i].ch + 1 > 50 || (h[i].tot >= 1 && h[i].tot <= 5); });
       }},
      {"additional 1", [](array *ar, mevt *e) { return vexo_rm_additional_h(ar, e, 1); },
       [](const auto &h) {
         // Rank 0 is the earliest hit of its channel, so limit 1 leaves the first hit on each
         // channel.
         auto r = rank_in_channel(h);
         return kept_ids(h, [&](std::size_t i) { return r[i] < 1; });
       }},
      {"additional 2", [](array *ar, mevt *e) { return vexo_rm_additional_h(ar, e, 2); },
       [](const auto &h) {
         // Ranks 0 and 1 stay: up to two hits per channel.
         auto r = rank_in_channel(h);
         return kept_ids(h, [&](std::size_t i) { return r[i] < 2; });
       }},
      {"additional 0", [](array *ar, mevt *e) { return vexo_rm_additional_h(ar, e, 0); },
       [](const auto &) { return std::vector<int>{}; }},
      {"mult 2", [](array *ar, mevt *e) { return vexo_rm_mult_h(ar, e, 2); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return hits_on_channel(h, h[i].ch) >= 2; }); }},
      {"string 3", [](array *ar, mevt *e) { return vexo_rm_string_h(ar, e, 3); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return string_of(h[i].ch) != 3; }); }},
      {"string -1", [](array *ar, mevt *e) { return vexo_rm_string_h(ar, e, -1); },
       [](const auto &h) { return kept_ids(h, [](std::size_t) { return true; }); }},
      {"channel 5", [](array *ar, mevt *e) { return vexo_rm_channel_h(ar, e, 5); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return h[i].ch != 4; }); }},
      {"channels 3..15", [](array *ar, mevt *e) { return vexo_rm_channels_h(ar, e, 3, 15); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return h[i].ch + 1 < 3 || h[i].ch + 1 > 15; }); }},
      {"channels 7..2 = 7", [](array *ar, mevt *e) { return vexo_rm_channels_h(ar, e, 7, 2); },
       [](const auto &h) { return kept_ids(h, [&](std::size_t i) { return h[i].ch != 6; }); }},
      {"channels 0..9 none", [](array *ar, mevt *e) { return vexo_rm_channels_h(ar, e, 0, 9); },
       [](const auto &h) { return kept_ids(h, [](std::size_t) { return true; }); }},
      {"isolate 40", [](array *ar, mevt *e) { return vexo_rm_isolate_h(ar, e, 40); },
       [](const auto &h) { return isolate_oracle(h, 40); }},
      {"coinc 30", [](array *ar, mevt *e) { return vexo_rm_coinc_h(ar, e, 30); },
       [](const auto &h) {
         // Each ordered pair is visited, so both partners get marked. A hit must not be paired
         // with itself, being 0 ns away. Two hits on the same channel do count, as only the string
         // is compared.
         std::vector<bool> mark(h.size());
         for (std::size_t j = 0; j < h.size(); ++j)
           for (std::size_t k = 0; k < h.size(); ++k)
             if (j != k && string_of(h[j].ch) == string_of(h[k].ch) && std::fabs(h[j].t - h[k].t) <= 30)
               mark[j] = true;
         return kept_ids(h, [&](std::size_t i) { return !mark[i]; });
       }},
      {"early_amp 5 > 4", [](array *ar, mevt *e) { return vexo_rm_early_amp_h(ar, e, 5, 4); },
       [](const auto &h) {
         // Looks at the five earliest hits and cuts those above 4. Amplitudes 1, 5, 1, 6, 1, 7 in
         // time order lose the 5 and the 6; the 7 is in sixth place and stays.
         auto o = time_order(h);
         std::vector<bool> mark(h.size());
         for (std::size_t k = 0; k < o.size() && k < 5; ++k) mark[o[k]] = h[o[k]].amp > 4;
         return kept_ids(h, [&](std::size_t i) { return !mark[i]; });
       }},
      {"amp_early 3 > 4", [](array *ar, mevt *e) { return vexo_rm_amp_early_h(ar, e, 3, 4); },
       [](const auto &h) {
         // Here the limit counts the hits cut, not the hits looked at. Amplitudes 1, 5, 1, 6, 1, 7
         // in time order lose 5, 6 and 7.
         auto o = time_order(h);
         std::vector<bool> mark(h.size());
         int n = 0;
         for (std::size_t k = 0; k < o.size() && n < 3; ++k)
           if (h[o[k]].amp > 4) mark[o[k]] = true, ++n;
         return kept_ids(h, [&](std::size_t i) { return !mark[i]; });
       }},
      {"split 3:1", [](array *ar, mevt *e) { return vexo_rm_split_h(ar, e, 3, 1); },
       [](const auto &h) {
         // The position in time order decides, not the index in the event: positions 1, 4, 7 and
         // so on are kept.
         auto o = time_order(h);
         return kept_ids(h, [&](std::size_t i) { return (std::find(o.begin(), o.end(), i) - o.begin()) % 3 == 1; });
       }},
      {"garbel 2", [](array *ar, mevt *e) {
         // The hit count must be read before the call, which changes it. The primitive is to
         // return 2 if there were at least two hits and 0 otherwise.
         const int n0 = e->nhits;
         return vexo_rm_garbel_h(ar, e, 2) == (n0 >= 2 ? 2 : 0) ? 0 : -1;
       },
       [a](const auto &h) {
         auto d = products(h, a);
         std::vector<std::size_t> o(h.size());
         for (std::size_t i = 0; i < o.size(); ++i) o[i] = i;
         // Largest products first, so the two leading entries are the hits to remove.
         std::sort(o.begin(), o.end(), [&](std::size_t x, std::size_t y) { return d[x] > d[y]; });
         // An event with fewer hits than asked for is left whole: the cleared list makes every
         // search fail, and so every hit is kept.
         if (o.size() < 2) o.clear();
         return kept_ids(h, [&](std::size_t i) { return std::find(o.begin(), o.begin() + std::min<std::size_t>(2, o.size()), i) == o.begin() + std::min<std::size_t>(2, o.size()); });
       }},
      {"garbel -3", [](array *ar, mevt *e) {
         // A negative count is returned with its sign: -3 when three hits were removed, 0 when the
         // event had fewer.
         const int n0 = e->nhits;
         return vexo_rm_garbel_h(ar, e, -3) == (n0 >= 3 ? -3 : 0) ? 0 : -1;
       },
       [a](const auto &h) {
         auto d = products(h, a);
         std::vector<std::size_t> o(h.size());
         for (std::size_t i = 0; i < o.size(); ++i) o[i] = i;
         // Ascending this time: a negative count takes the hits with the smallest products.
         std::sort(o.begin(), o.end(), [&](std::size_t x, std::size_t y) { return d[x] < d[y]; });
         if (o.size() < 3) o.clear();
         return kept_ids(h, [&](std::size_t i) { return std::find(o.begin(), o.begin() + std::min<std::size_t>(3, o.size()), i) == o.begin() + std::min<std::size_t>(3, o.size()); });
       }},
  };
  // garbel_s for the three sides: mean and spread of d by their definition.
  static std::vector<OracleCase> all = [&] {
    std::vector<OracleCase> v = cases;
    // Side 1 cuts only above the mean, -1 only below, 0 on both sides.
    for (int side : {-1, 0, 1})
      v.push_back({side < 0 ? "garbel_s 1:-1" : side == 0 ? "garbel_s 1:0" : "garbel_s 1:1",
                   [side](array *ar, mevt *e) { return vexo_rm_garbel_s_h(ar, e, 1.0f, side); },
                   [a, side](const auto &h) {
                     // The spread is the root of the mean square deviation, divided by n and not n
                     // - 1. The limits are strict, so a single hit, with d = 0 and spread 0,
                     // stays.
                     auto d = products(h, a);
                     long double m = 0, s2 = 0;
                     for (double x : d) m += x;
                     m /= d.size();
                     for (double x : d) s2 += (x - m) * (x - m);
                     const double sigma = std::sqrt(static_cast<double>(s2 / d.size()));
                     return kept_ids(h, [&](std::size_t i) {
                       const bool above = d[i] > static_cast<double>(m) + sigma;
                       const bool below = d[i] < static_cast<double>(m) - sigma;
                       return !((side >= 0 && above) || (side <= 0 && below));
                     });
                   }});
    return v;
  }();
  return all;
}

TEST(RemoveOracle, RandomEventsMatchThePlainDefinition) {
  Header a;
  make_header(a.get(), 60);
  // The fixed seed gives the same events on each run. The generator runs on from case to case, so
  // the cases do not share their events.
  std::mt19937 rng(20261216);
  for (const OracleCase &c : oracle_cases(a.get())) {
    for (int round = 0; round < 40; ++round) {
      // Sizes go from 1 to 25 and start again, so that events with fewer hits than a primitive's
      // count come up twice in the 40 rounds.
      const int n = 1 + round % 25;
      // Narrow channel and time ranges give shared channels and near hits.
      const auto hits = random_hits(rng, n, round % 2 ? 12 : 60, round % 3 ? 300.0f : 1000.0f);
      Event e;
      make_event(e.get(), hits);
      const int before = e->nhits;
      const int got = c.run(a.get(), e.get());
      const auto want = c.keep(hits);
      // A mismatch ends the test at once, as the checks on the result that follow mean little if
      // the wrong hits were kept.
      const auto have = ids(e.get());
      ASSERT_EQ(have, want) << c.name << " round " << round << ": kept " << show(have) << " want "
                            << show(want);
      // The blank in the prefix matters: it selects "garbel 2" and "garbel -3", whose run returns
      // 0 for success, but not the "garbel_s" cases, which return a count like the others.
      if (std::strncmp(c.name, "garbel ", 7) != 0)
        EXPECT_EQ(got, before - e->nhits) << c.name << " round " << round;
      else
        EXPECT_EQ(got, 0) << c.name << " result";
      // An event that loses its last hit must also give up its array and hold a null pointer.
      if (e->nhits == 0) {
        EXPECT_EQ(e->h, nullptr) << c.name;
      }
    }
  }
}

TEST(RemoveRange, RemovesTheRangeAndFreesWhatTheHitsOwn) {
  struct Case {
    int hit_nr, count, removed;
    std::vector<int> left;
  };
  // A count beyond the end is cut to what is there: from hit 3 of 10, a count of 10 removes 7. A
  // start outside 0..9 or a count of 0 removes nothing.
  const Case cases[] = {
      {3, 10, 7, {0, 1, 2}},
      {0, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {9, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {2, INT_MAX, 8, {0, 1}},  // hit_nr + count would overflow
      {-1, 2, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {4, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) {
    std::vector<HitSpec> hits;
    for (int i = 0; i < 10; ++i) hits.push_back({i, 10.0f * i});
    Event e;
    make_event(e.get(), hits);
    // Owned parts, for the sanitizer to see freed.
    for (int i = 0; i < e->nhits; ++i) {
      vexo_append_comment(&e->h[i].comment, "owned");
      e->h[i].tmp = std::malloc(16);
    }
    // The header argument may be null here: the removal by index goes by the event alone.
    EXPECT_EQ(vexo_rm_h(nullptr, e.get(), c.hit_nr, c.count), c.removed) << c.hit_nr << "," << c.count;
    EXPECT_EQ(ids(e.get()), c.left) << c.hit_nr << "," << c.count;
  }
  Event one;
  make_event(one.get(), {{1, 5.0f}});
  // Removing the only hit leaves a null array, and a further call on the empty event must return
  // 0.
  EXPECT_EQ(vexo_rm_h(nullptr, one.get(), 0, 1), 1);
  EXPECT_EQ(one->nhits, 0);
  EXPECT_EQ(one->h, nullptr);
  EXPECT_EQ(vexo_rm_h(nullptr, one.get(), 0, 1), 0);
}

TEST(RemoveEdges, BoundsOfWindowsAreKept) {
  Header a;
  make_header(a.get());
  Event e;
  make_event(e.get(), {{0, 99.9f}, {1, 100.0f}, {2, 500.0f}, {3, 700.0f}, {4, 700.1f}});
  // Both ends belong to the window: 100.0 and 700.0 stay, 99.9 and 700.1 go.
  EXPECT_EQ(vexo_rm_interval_h(a.get(), e.get(), 100, 700), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{1, 2, 3}));

  make_event(e.get(), {{1, 0, 0.5f}, {1, 1, 1.0f}, {2, 2, 5.0f}, {3, 3, 5.5f}, {1, 4, 9.0f}});
  // The pair -1, -1 applies the cut to all channels. Amplitudes 1.0 and 5.0 lie on the bounds and
  // stay; 0.5, 5.5 and 9.0 go.
  EXPECT_EQ(vexo_rm_amp_h(a.get(), e.get(), 1, 5, -1, -1), 3);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{1, 2}));
  // Channel range 3..4 (from 1): channel 2 untouched whatever its amplitude.
  make_event(e.get(), {{1, 0, 100.0f}, {2, 1, 100.0f}, {3, 2, 100.0f}, {4, 3, 100.0f}});
  // Channels 3..4 are indices 2 and 3, so hits 1 and 2 are cut. Hit 3 sits on index 4, channel 5,
  // and stays.
  EXPECT_EQ(vexo_rm_amp_h(a.get(), e.get(), 1, 5, 3, 4), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0, 3}));
}

TEST(RemoveEdges, ChannelRangesThatBreakThePreconditionsRemoveNothing) {
  Header a;
  make_header(a.get());
  Event e;
  make_event(e.get(), {{1, 0, 100.0f}, {2, 1, 100.0f}});
  // Only both values at -1 mean all channels; a single -1 is an invalid range. A reversed range is
  // invalid as well, unlike in vexo_rm_channels_h, where 7..2 acts on channel 7.
  EXPECT_EQ(vexo_rm_amp_h(a.get(), e.get(), 1, 5, -1, 4), 0);
  EXPECT_EQ(vexo_rm_amp_h(a.get(), e.get(), 1, 5, 4, 3), 0);
  EXPECT_EQ(vexo_rm_tot_h(a.get(), e.get(), 1, 5, 6, 1), 0);
  EXPECT_EQ(e->nhits, 2);
}

TEST(RemoveEdges, IsolationAndSameStringPairs) {
  Header a;
  make_header(a.get());
  Event e;
  make_event(e.get(), {{0, 0}, {1, 5}, {2, 30}, {3, 100}});
  // The hit at 30 is 25 ns from its nearest neighbour and the one at 100 is 70 ns away, both
  // beyond the window of 10.
  EXPECT_EQ(vexo_rm_isolate_h(a.get(), e.get(), 10), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0, 1}));

  // Both events have hits 15 ns apart, inside the window of 20. Only the channels differ, so the
  // second result of 0 comes from the string condition alone.
  make_event(e.get(), {{0, 0}, {1, 15}});
  EXPECT_EQ(vexo_rm_coinc_h(a.get(), e.get(), 20), 2);
  make_event(e.get(), {{0, 0}, {11, 15}});
  EXPECT_EQ(vexo_rm_coinc_h(a.get(), e.get(), 20), 0);
}

TEST(RemoveEdges, SplitKeepsOrRemovesOneInN) {
  Header a;
  make_header(a.get());
  Event e;
  std::vector<HitSpec> hits;
  for (int i = 0; i < 7; ++i) hits.push_back({i, 70.0f - 10.0f * i});  // reversed in time
  make_event(e.get(), hits);
  // Seven hits have positions 0 to 6 in time; two of them are kept and five go.
  EXPECT_EQ(vexo_rm_split_h(a.get(), e.get(), 3, 1), 5);
  // Time positions 1 and 4 are the hits at 20 and 50 ns: ids 5 and 2.
  EXPECT_EQ(ids(e.get()), (std::vector<int>{2, 5}));
  make_event(e.get(), hits);
  // A negative divisor turns the choice round: positions 1 and 4 are now the ones removed.
  EXPECT_EQ(vexo_rm_split_h(a.get(), e.get(), -3, 1), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0, 1, 3, 4, 6}));
  make_event(e.get(), hits);
  // INT_MIN has no positive counterpart in int, so it must not simply be negated. Of seven
  // positions only 0 is a multiple of it, hence one hit goes. A divisor of 0 removes nothing.
  EXPECT_EQ(vexo_rm_split_h(a.get(), e.get(), INT_MIN, 0), 1);
  EXPECT_EQ(vexo_rm_split_h(a.get(), e.get(), 0, 0), 0);
}

TEST(RemoveEdges, GarbelWithTooManyAndWithChannelsOutsideTheHeader) {
  Header a;
  make_header(a.get(), 20);
  Event e;
  make_event(e.get(), {{0, 0}, {5, 10}, {9, 20}});
  // Asking for more hits than the event has removes none, instead of as many as there are.
  EXPECT_EQ(vexo_rm_garbel_h(a.get(), e.get(), 4), 0);
  EXPECT_EQ(vexo_rm_garbel_h(a.get(), e.get(), INT_MIN), 0);
  EXPECT_EQ(e->nhits, 3);
  // Channels 25 and -3 lie outside the header: left out, never removed.
  make_event(e.get(), {{0, 0}, {25, 1000}, {5, 10}, {-3, -500}, {9, 20}});
  // Three of the five hits lie inside the header, so a count of 3 is just reached and takes all of
  // them.
  EXPECT_EQ(vexo_rm_garbel_h(a.get(), e.get(), 3), 3);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{1, 3}));
  make_event(e.get(), {{0, 0}, {25, 1000}, {5, 10}, {-3, -500}, {9, 20}, {19, 1e6f}});
  // The means and the spread come from the four hits inside the header, ids 0, 2, 4 and 5. Of
  // these, 4 and 5 are cut.
  EXPECT_EQ(vexo_rm_garbel_s_h(a.get(), e.get(), 1.0f, 0), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0, 1, 2, 3}));
}

TEST(RemoveEdges, GarbelSigmaOfEqualHitsRemovesNothing) {
  Header a;
  make_header(a.get());
  Event e;
  // Every hit at the same time and depth: d = 0 for all, spread 0.
  std::vector<HitSpec> same(7, HitSpec{3, 123.456f});
  for (int side : {-1, 0, 1}) {
    make_event(e.get(), same);
    EXPECT_EQ(vexo_rm_garbel_s_h(a.get(), e.get(), 1.0f, side), 0) << side;
  }
  // Two kinds of hits, mirror images about the means: every product is the
  // same but for rounding, which must not cut any.
  std::vector<HitSpec> pairs;
  // Three hits at one time and depth alternate with three at another. Both deviations change sign
  // between the two kinds, so the products agree. The times have no exact float value, which
  // brings in the rounding.
  for (int i = 0; i < 6; ++i) pairs.push_back({i % 2 ? 0 : 9, i % 2 ? 0.1f : 1000.3f});
  for (float r : {1.0f, 1.5f, 3.0f})
    for (int side : {-1, 0, 1}) {
      make_event(e.get(), pairs);
      EXPECT_EQ(vexo_rm_garbel_s_h(a.get(), e.get(), r, side), 0) << r << " " << side;
    }
  Event empty;
  EXPECT_EQ(vexo_rm_garbel_s_h(a.get(), empty.get(), 1.0f, 0), 0);
  make_event(e.get(), same);
  EXPECT_EQ(vexo_rm_garbel_s_h(a.get(), e.get(), 0.0f, 0), 0);
}

TEST(RemoveRandom, DrawsEveryIndexAndCountsWhatItRemoved) {
  Header a;
  make_header(a.get());
  std::vector<HitSpec> hits;
  for (int i = 0; i < 10; ++i) hits.push_back({i, 1.0f * i});
  std::set<int> drawn;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // Seeding twice with the same value lets the test draw the number the primitive will draw. The
    // scaling must match the primitive's: the draw is divided by 2147483647, multiplied by the 10
    // hits and truncated.
    std::srand(seed);
    const double r = std::rand();
    const int want = static_cast<int>(r / 2147483647.0 * 10);
    Event e;
    make_event(e.get(), hits);
    std::srand(seed);
    const int got = vexo_rnd_rm_h(a.get(), e.get());
    // vexo_rnd_rm_h returns the index of the removed hit, not a count. Ids equal indices here, so
    // that id must be gone afterwards.
    EXPECT_EQ(got, want) << "seed " << seed;
    EXPECT_EQ(e->nhits, 9);
    const auto left = ids(e.get());
    EXPECT_EQ(std::count(left.begin(), left.end(), got), 0);
    drawn.insert(got);
  }
  EXPECT_GT(drawn.size(), 5u);  // not always hit 0
  Event e;
  make_event(e.get(), hits);
  // This variant returns how many hits went: 4 of 10, then the 6 that are left although 100 were
  // asked for, then 0 for an empty event and for a negative count.
  EXPECT_EQ(vexo_rnd_rm_nh(a.get(), e.get(), 4), 4);
  EXPECT_EQ(e->nhits, 6);
  EXPECT_EQ(vexo_rnd_rm_nh(a.get(), e.get(), 100), 6);
  EXPECT_EQ(vexo_rnd_rm_nh(a.get(), e.get(), 3), 0);
  EXPECT_EQ(vexo_rnd_rm_nh(a.get(), e.get(), -1), 0);
}

// Generated tracks for the layer-crossing cut.
mtrack gen_track(int id, int tag, float z, float pz) {
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = id;
  t.tag = tag;
  t.x = 0;
  t.y = 0;
  t.z = z;
  t.px = 0;
  // Completes the direction to unit length: pz 1 gives a vertical track, pz 0 a horizontal one
  // along y. pz must lie within -1..1, or the root is not a number.
  t.py = std::sqrt(1 - pz * pz);
  t.pz = pz;
  return t;
}

TEST(RemoveTunnel, MarksHitsOnTheOtherSideOfALayer) {
  Header a;
  // The header is filled by hand, as the test depends on the exact depth of each module relative
  // to the layer.
  a->nch = 4;
  const float zm[] = {200.0f, 130.0f, 0.0f, -200.0f};
  for (int c = 0; c < 4; ++c) {
    a->x[c] = 0;
    a->y[c] = 0;
    a->z[c] = zm[c];
  }
  Event e;
  // A vertical muon at z 50 (tag 1): its point closest to each module is the
  // module's own depth. A shower (tag 2) at z 180 above the upper layer.
  make_event(e.get(), {{0, 0, 1, 1, 1}, {2, 1, 1, 1, 2}, {3, 2, 1, 1, -1}, {1, 3, 1, 1, 7}, {2, 4, 1, 1, 1}});
  mtrack muon = gen_track(5, 1, 50.0f, 1.0f);
  mtrack shower = gen_track(1003, 2, 180.0f, 0.0f);
  vexo_add_gen(e.get(), &muon, 0);
  vexo_add_gen(e.get(), &shower, 1);
  // Values 0 and 2 select no layer and must leave the event whole, since the call with 1 below
  // counts on all five hits.
  EXPECT_EQ(vexo_rm_tunnel_h(a.get(), e.get(), 0), 0);
  EXPECT_EQ(vexo_rm_tunnel_h(a.get(), e.get(), 2), 0);
  // Hit 0: muon depth = module depth 200: not crossing.
  // Hit 1: module 0 m, shower at 180: below the layer [90,170] with b above.
  // Hit 2: no mt, b stays 180, module -200 below every layer: marked.
  // Hit 3: mt 7 names no track: b stays 180, module 130 inside: not marked.
  // Hit 4: muon, module 0: b = 0: not crossing.
  EXPECT_EQ(vexo_rm_tunnel_h(a.get(), e.get(), 1), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0, 3, 4}));
  // Marked hits at the end of the event are removed too.
  make_event(e.get(), {{1, 0, 1, 1, 2}, {2, 1, 1, 1, 2}, {3, 2, 1, 1, 2}});
  vexo_add_gen(e.get(), &shower, 0);
  // With the shower at 180, module 130 lies inside the layer and stays, while modules 0 and -200
  // lie below it. These are the last two hits of the event.
  EXPECT_EQ(vexo_rm_tunnel_h(a.get(), e.get(), 1), 2);
  EXPECT_EQ(ids(e.get()), (std::vector<int>{0}));
  // A hit outside the header is never marked and indexes nothing.
  make_event(e.get(), {{4, 0, 1, 1, 2}, {-1, 1, 1, 1, 2}});
  vexo_add_gen(e.get(), &shower, 0);
  EXPECT_EQ(vexo_rm_tunnel_h(a.get(), e.get(), 1), 0);
}

// An event with trigger and fit definitions and uses pairs.
struct UsesFixture {
  Header a;
  Event e;
  UsesFixture() {
    make_header(a.get());
    // 40 definitions make trigger 36 valid and 41 invalid, as the trigger cases need.
    a->n_trigger = 40;
    a->n_fit = 2;
    std::vector<HitSpec> hits;
    // Times run from 60 down to 10, so a hit's index differs from its position in time.
    for (int i = 0; i < 6; ++i) hits.push_back({i, 10.0f * (6 - i)});
    make_event(e.get(), hits);
  }
  // Appends a block for trigger k, counted from 0, and then its uses. The count is passed as the
  // position, so blocks keep the order of the calls, and a use refers to a block by that order,
  // not by k.
  void trigger(int k, std::vector<mevt_uses_t> uses) {
    mevt_special_t b;
    vexo_init_mevt_special(&b, 0);
    b.id = k;
    vexo_add_mevt_special(&e->ptrig, &e->ntrig, &b, e->ntrig);
    for (const auto &u : uses) vexo_add_trig_uses(e.get(), &u, e->ntrig_uses);
  }
  void fit(int k, std::vector<mevt_uses_t> uses) {
    mtrack t;
    vexo_init_mtrack(&t);
    mevt_special_t r;
    vexo_init_mevt_special(&r, 0);
    r.id = k;
    vexo_add_fit(e.get(), &t, &r, e->nfit);
    for (const auto &u : uses) vexo_add_fit_uses(e.get(), &u, e->nfit_uses);
  }
};

TEST(RemoveUses, KeepsTheHitsOfTheTriggerBlock) {
  struct Case {
    const char *name;
    unsigned mask;
    // Counts from 1, while block ids count from 0: itrig 2 goes with block id 1 and mask bit 1,
    // value 0x2.
    int itrig;
    std::vector<mevt_uses_t> uses;  // for block 0 (useid 0) and others
    // A full list means the call must leave the event untouched, an empty one that every hit goes.
    std::vector<int> left;
  };
  const std::vector<Case> cases = {
      {"bit clear removes all", 0x0, 2, {{3, 0}}, {}},
      {"one hit used", 0x2, 2, {{3, 0}}, {3}},
      {"uses of other blocks ignored", 0x2, 2, {{4, 1}, {1, 0}, {5, 0}, {2, 1}}, {1, 5}},
      {"uses all", 0x2, 2, {{-1, 0}}, {0, 1, 2, 3, 4, 5}},
      {"no uses removes all", 0x2, 2, {{1, 1}}, {}},
      {"unknown hit id skipped", 0x2, 2, {{99, 0}, {0, 0}}, {0}},
      {"bad itrig", 0x2, 0, {{3, 0}}, {0, 1, 2, 3, 4, 5}},
      {"itrig beyond the definitions", 0x2, 41, {{3, 0}}, {0, 1, 2, 3, 4, 5}},
      {"no block of that trigger", 0x8, 4, {{3, 0}}, {0, 1, 2, 3, 4, 5}},
      {"trigger 36 tests bit 31", 0x80000000u, 36, {{3, 0}}, {3}},
      {"trigger 36, bit 31 clear", 0x7fffffffu, 36, {{3, 0}}, {}},
  };
  for (const Case &c : cases) {
    UsesFixture f;
    f.e->trigger = c.mask;
    // Block 0 belongs to trigger itrig - 1 (35 for the high ones), block 1
    // to another trigger.
    f.trigger(c.itrig == 36 ? 35 : 1, {});
    f.trigger(7, {});
    for (const auto &u : c.uses) vexo_add_trig_uses(f.e.get(), &u, f.e->ntrig_uses);
    vexo_rm_uses_h(f.a.get(), f.e.get(), c.itrig);
    EXPECT_EQ(ids(f.e.get()), c.left) << c.name;
  }
}

TEST(RemoveUses, KeepsTheHitsOfTheFit) {
  UsesFixture f;
  f.fit(0, {});
  f.fit(1, {});
  const mevt_uses_t uses[] = {{2, 1}, {4, 1}, {0, 0}};
  for (const auto &u : uses) vexo_add_fit_uses(f.e.get(), &u, f.e->nfit_uses);
  // Fits are chosen from 1, so 2 means the uses with second value 1: hits 2 and 4 stay and the
  // other four go. The use of hit 0 belongs to the first fit.
  EXPECT_EQ(vexo_rm_fuses_h(f.a.get(), f.e.get(), 2), 4);
  EXPECT_EQ(ids(f.e.get()), (std::vector<int>{2, 4}));
  // The header defines two fits, so 3 is out of range.
  EXPECT_EQ(vexo_rm_fuses_h(f.a.get(), f.e.get(), 3), 0);
}

// Everything of a hit that a restore must bring back.
std::string hit_text(const mevt *e) {
  std::ostringstream s;
  s << e->nhits << ' ' << e->nch << ' ' << e->nstr << ' ' << e->sort_status << ';';
  for (int i = 0; i < e->nhits; ++i) {
    const mhit &h = e->h[i];
    s << h.id << ':' << h.ch << ':' << h.t << ':' << h.amp << ':' << h.nuser << ':'
      << (h.comment ? h.comment : "-") << ' ';
  }
  return s.str();
}

TEST(Backup, CleanAndRestoreGivesTheSameHits) {
  Header a;
  make_header(a.get());
  Event e;
  std::mt19937 rng(7);
  make_event(e.get(), random_hits(rng, 30, 40, 500));
  // Every third hit gets a comment, a user block and a scratch block, so hits with and without
  // owned parts are both copied and restored.
  for (int i = 0; i < e->nhits; i += 3) {
    vexo_append_comment(&e->h[i].comment, "kept text");
    mevt_special_t u;
    vexo_init_mevt_special(&u, 2);
    vexo_add_mevt_special(&e->h[i].user, &e->h[i].nuser, &u, 0);
    e->h[i].tmp = std::malloc(8);
  }
  // Sorting and counting come before the text is taken, so that order, sort_status, nch and nstr
  // are part of what the restore has to bring back.
  vexo_sort_hits(e.get(), a.get(), VEXO_CZ_SORT);
  e->nch = vexo_count_nch(e.get());
  e->nstr = vexo_count_nstr(e.get());
  const std::string before = hit_text(e.get());
  void *tmp0 = e->h[0].tmp;

  ASSERT_EQ(vexo_clean_backup_hits(e.get()), 0);
  EXPECT_EQ(hit_text(e.get()), before);
  EXPECT_EQ(e->h[0].tmp, nullptr);  // scratch blocks are not copied
  vexo_rm_isolate_h(a.get(), e.get(), 5);
  vexo_rm_earliest_h(a.get(), e.get(), 4);
  e->nch = vexo_count_nch(e.get());
  // Makes sure the cuts changed something; otherwise the comparison after the restore would prove
  // nothing.
  EXPECT_NE(hit_text(e.get()), before);
  EXPECT_EQ(vexo_clean_restore_hits(e.get()), 0);
  EXPECT_EQ(hit_text(e.get()), before);
  // The original pointer is back, so the restore returns the hits set aside and not the copies the
  // cuts worked on.
  EXPECT_EQ(e->h[0].tmp, tmp0);

  // A restore without a backup changes nothing.
  EXPECT_EQ(vexo_clean_restore_hits(e.get()), 0);
  EXPECT_EQ(hit_text(e.get()), before);

  // A second backup replaces (and frees) the first; the restore brings the
  // state of the second.
  ASSERT_EQ(vexo_clean_backup_hits(e.get()), 0);
  // The second backup is taken after three more hits are gone, so its text differs from the first
  // and shows which of the two a restore returns.
  vexo_rm_latest_h(a.get(), e.get(), 3);
  const std::string middle = hit_text(e.get());
  ASSERT_EQ(vexo_clean_backup_hits(e.get()), 0);
  vexo_rm_h(a.get(), e.get(), 0, 1000);
  EXPECT_EQ(e->nhits, 0);
  vexo_clean_restore_hits(e.get());
  EXPECT_EQ(hit_text(e.get()), middle);

  // An event without hits backs up and restores as such.
  Event empty;
  // Having no hits must not count as a failed backup, and the restore must leave the array null.
  ASSERT_EQ(vexo_clean_backup_hits(empty.get()), 0);
  vexo_clean_restore_hits(empty.get());
  EXPECT_EQ(empty->nhits, 0);
  EXPECT_EQ(empty->h, nullptr);
}

}  // namespace
