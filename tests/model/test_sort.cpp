// Hit ordering by its five keys, and shifting an event's times.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "model/sort_internal.h"
#include "model_test_util.h"

namespace {

using ChT = std::vector<std::pair<int, float>>;

ChT ch_t(const mevt *ev) {
  ChT v;
  for (int i = 0; i < ev->nhits; ++i) v.emplace_back(ev->h[i].ch, ev->h[i].t);
  return v;
}

struct SortCase {
  const char *name;
  int method;
  ChT in;
  ChT expect;
};

TEST(SortHits, KeysAndTies) {
  const SortCase cases[] = {
      {"channel, then time", VEXO_CH_SORT, {{3, 10}, {1, 20}, {3, 5}}, {{1, 20}, {3, 5}, {3, 10}}},
      {"time", VEXO_TM_SORT, {{3, 10}, {1, 20}, {3, 5}}, {{3, 5}, {3, 10}, {1, 20}}},
      {"equal times by channel", VEXO_TM_SORT, {{7, 4}, {2, 4}}, {{2, 4}, {7, 4}}},
      {"depth, no header", VEXO_CZ_SORT, {{3, 10}, {1, 20}, {3, 5}}, {{1, 20}, {3, 5}, {3, 10}}},
  };
  for (const SortCase &c : cases) {
    Event e;
    for (auto [ch, t] : c.in) add_hits(e.get(), {make_hit(ch, t)});
    EXPECT_EQ(vexo_sort_hits(e.get(), nullptr, c.method), 0) << c.name;
    EXPECT_EQ(ch_t(e.get()), c.expect) << c.name;
    EXPECT_EQ(e->sort_status, c.method) << c.name;
  }
}

TEST(SortHits, DepthUsesHeaderZ) {
  Header ar;
  ar->nch = 4;
  ar->z[0] = 30;
  ar->z[1] = -10;
  ar->z[2] = 30;
  ar->z[3] = 0;
  Event e;
  add_hits(e.get(), {make_hit(0, 1), make_hit(9, 1), make_hit(2, 1), make_hit(3, 1),
                     make_hit(-1, 1), make_hit(1, 1), make_hit(0, 0)});
  ASSERT_EQ(vexo_sort_hits(e.get(), ar.get(), VEXO_CZ_SORT), 0);
  // Channels outside the header fall back to channel order: -1 first, 9 last.
  EXPECT_EQ(ch_t(e.get()),
            (ChT{{-1, 1}, {1, 1}, {3, 1}, {0, 0}, {0, 1}, {2, 1}, {9, 1}}));
}

TEST(SortHits, IdAndTrackKeysWithExtremeValues) {
  Event e;
  add_hits(e.get(), {make_hit(1, 0, INT_MAX), make_hit(2, 0, INT_MIN), make_hit(0, 0, 0),
                     make_hit(5, 0, INT_MAX), make_hit(3, 0, -1)});
  ASSERT_EQ(vexo_sort_hits(e.get(), nullptr, VEXO_ID_SORT), 0);
  std::vector<int> ids;
  for (int i = 0; i < e->nhits; ++i) ids.push_back(e->h[i].id);
  EXPECT_EQ(ids, (std::vector<int>{INT_MIN, -1, 0, INT_MAX, INT_MAX}));
  EXPECT_EQ(e->h[3].ch, 1);  // equal ids by channel

  for (int i = 0; i < e->nhits; ++i) e->h[i].mt = e->h[i].id == INT_MIN ? INT_MAX : INT_MIN;
  ASSERT_EQ(vexo_sort_hits(e.get(), nullptr, VEXO_MT_SORT), 0);
  EXPECT_EQ(e->h[e->nhits - 1].mt, INT_MAX);
  EXPECT_EQ(e->h[0].ch, 0);
  EXPECT_EQ(e->sort_status, VEXO_MT_SORT);
}

TEST(SortHits, NaNTimesKeepAValidOrder) {
  // Many NaN times mixed with numbers: the sort must stay inside the array
  // (ASan watches), keep every hit and order the numbers.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ch(0, 20);
  std::uniform_real_distribution<float> t(0, 100);
  Event e;
  for (int i = 0; i < 300; ++i) {
    mhit h = make_hit(ch(rng), i % 3 == 0 ? NAN : t(rng), i);
    vexo_add_mhit(e.get(), &h, e->nhits);
  }
  for (int method : {VEXO_TM_SORT, VEXO_CH_SORT}) {
    ASSERT_EQ(vexo_sort_hits(e.get(), nullptr, method), 0);
    ASSERT_EQ(e->nhits, 300);
    ASSERT_EQ(vexo_sort_hits(e.get(), nullptr, VEXO_ID_SORT), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(e->h[i].id, i);
  }
  ASSERT_EQ(vexo_sort_hits(e.get(), nullptr, VEXO_TM_SORT), 0);
  for (int i = 1; i < 200; ++i) EXPECT_LE(e->h[i - 1].t, e->h[i].t);
  for (int i = 200; i < 300; ++i) EXPECT_TRUE(std::isnan(e->h[i].t));
}

// The orders by their plain definition: each key, ties passed on to the
// next key (a NaN time after every number, equal to another NaN).
int cmp_f(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}
int cmp_i(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }
int oracle(const mhit &a, const mhit &b, int method, const array *ar) {
  auto by_time = [](const mhit &x, const mhit &y) {
    int c = cmp_f(x.t, y.t);
    return c ? c : cmp_i(x.ch, y.ch);
  };
  auto by_ch = [&](const mhit &x, const mhit &y) {
    int c = cmp_i(x.ch, y.ch);
    return c ? c : by_time(x, y);
  };
  switch (method) {
    case VEXO_TM_SORT: return by_time(a, b);
    case VEXO_CZ_SORT:
      if (ar && a.ch >= 0 && a.ch < ar->nch && b.ch >= 0 && b.ch < ar->nch) {
        int c = cmp_f(ar->z[a.ch], ar->z[b.ch]);
        if (c) return c;
      }
      return by_ch(a, b);
    case VEXO_ID_SORT: { int c = cmp_i(a.id, b.id); return c ? c : by_ch(a, b); }
    case VEXO_MT_SORT: { int c = cmp_i(a.mt, b.mt); return c ? c : by_ch(a, b); }
    default: return by_ch(a, b);
  }
}

TEST(SortHits, RandomEventsAgainstThePlainOrders) {
  // Few distinct values, so that ties chain through every key; signed zeros,
  // NaN, extreme ints and channels the header does not know.
  std::mt19937 rng(11);
  static array ar;
  vexo_init_array(&ar);
  ar.nch = 12;
  for (int ch = 0; ch < ar.nch; ++ch) ar.z[ch] = static_cast<float>((ch * 7) % 5) - 2.0f;
  const float times[] = {0.0f, -0.0f, 1.5f, -3.0f, NAN, 1e30f, -INFINITY};
  const int ints[] = {INT_MIN, -1, 0, 2, INT_MAX};
  for (int round = 0; round < 200; ++round) {
    Event e;
    const int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      mhit h = make_hit(static_cast<int>(rng() % 16) - 2, times[rng() % 7], ints[rng() % 5]);
      h.mt = ints[rng() % 5];
      h.amp = static_cast<float>(i);  // tells the hits apart
      vexo_add_mhit(e.get(), &h, e->nhits);
    }
    for (int method = VEXO_CH_SORT; method <= VEXO_MT_SORT; ++method) {
      const array *hdr = round % 2 ? &ar : nullptr;
      ASSERT_EQ(vexo_sort_hits(e.get(), hdr, method), 0);
      std::vector<int> seen(n, 0);
      for (int i = 0; i < n; ++i) ++seen[static_cast<int>(e->h[i].amp)];
      for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << "hit " << i << " lost or doubled";
      for (int i = 1; i < n; ++i)
        ASSERT_LE(oracle(e->h[i - 1], e->h[i], method, hdr), 0)
            << "method " << method << " round " << round << " at " << i;
    }
  }
}

// Time and channel order against a stable sort by the plain definition:
// hits alike in every key keep the order they had. Channels over the whole
// range a header may hold, events with a channel outside it, events short
// and long, times at the edges of the float order.
TEST(SortHits, TimeAndChannelOrdersKeepAlikeHitsInPlace) {
  std::mt19937 rng(5);
  const float times[] = {0.0f, -0.0f, 1.5f, -3.0f, NAN, std::copysign(NAN, -1.0f), 1e30f, -INFINITY,
                         INFINITY, 1e-45f, -1e-45f};
  const int channels[] = {0, 1, 2, 8191, VEXO_MAXCHANNEL - 1};
  const int strays[] = {-1, VEXO_MAXCHANNEL, INT_MIN, INT_MAX};
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + static_cast<int>(rng() % 150);
    std::vector<mhit> in;
    for (int i = 0; i < n; ++i) {
      in.push_back(make_hit(channels[rng() % 5], times[rng() % 11], i));
      in.back().amp = static_cast<float>(i);
    }
    if (round % 3 == 0) in[rng() % n].ch = strays[rng() % 4];
    for (int method : {VEXO_TM_SORT, VEXO_CH_SORT}) {
      Event e;
      for (const mhit &h : in) vexo_add_mhit(e.get(), &h, e->nhits);
      ASSERT_EQ(vexo_sort_hits(e.get(), nullptr, method), 0);
      std::vector<mhit> want = in;
      std::stable_sort(want.begin(), want.end(),
                       [&](const mhit &x, const mhit &y) { return oracle(x, y, method, nullptr) < 0; });
      ASSERT_EQ(e->nhits, n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(e->h[i].id, want[i].id) << "method " << method << " round " << round << " at " << i;
      EXPECT_EQ(e->sort_status, method);
    }
  }
}

// The packed keys of an event against the standard sort, for counts on
// both sides of the insertion, bucket and comparison paths, and spreads
// from a few low bits to the whole word (buckets crowded or empty).
TEST(SortHits, PackedKeysAgainstTheStandardSort) {
  struct Spread {
    const char *name;
    std::uint64_t mask;  // random bits kept
    bool in_order, reversed;
  };
  const Spread spreads[] = {
      {"whole word", ~std::uint64_t{0}, false, false},
      {"low 20 bits", (std::uint64_t{1} << 20) - 1, false, false},
      {"one bucket's worth", 0xFF, false, false},
      {"times of one event", 0x00000FFFFFFFFFFFull, false, false},
      {"in order", ~std::uint64_t{0}, true, false},
      {"reversed", ~std::uint64_t{0}, false, true},
  };
  std::mt19937_64 rng(11);
  for (const Spread &s : spreads)
    for (int n : {1, 2, 3, 11, 12, 13, 31, 64, 65, 200, 255, 256, 257, 700}) {
      // Distinct keys, as the positions below the packed fields make them;
      // a few huge outliers stretch the range of the crowded spreads.
      std::vector<std::uint64_t> keys;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t outlier = rng() % 97 == 0 ? std::uint64_t{1} << 63 : 0;
        keys.push_back((((rng() & s.mask) << 10) | outlier) + static_cast<std::uint64_t>(i));
      }
      if (s.in_order) std::sort(keys.begin(), keys.end());
      if (s.reversed) std::sort(keys.rbegin(), keys.rend());
      std::vector<std::uint64_t> want = keys;
      std::sort(want.begin(), want.end());
      vexo::detail::sort_keys(keys.data(), n);
      EXPECT_EQ(keys, want) << s.name << ", " << n << " keys";
    }
}

TEST(SortHits, MethodRange) {
  Event e;
  add_hits(e.get(), {make_hit(2, 0), make_hit(1, 0)});
  e->sort_status = VEXO_TM_SORT;
  EXPECT_EQ(vexo_sort_hits(e.get(), nullptr, VEXO_NO_SORT), 0);
  EXPECT_EQ(e->sort_status, VEXO_TM_SORT);
  EXPECT_EQ(e->h[0].ch, 2);
  EXPECT_EQ(vexo_sort_hits(e.get(), nullptr, 6), 1);
  EXPECT_EQ(vexo_sort_hits(e.get(), nullptr, -1), 1);
  EXPECT_EQ(e->sort_status, VEXO_TM_SORT);
  EXPECT_EQ(e->h[0].ch, 2);
}

TEST(TimeOffset, ShiftsHitsAndTracks) {
  Event e;
  add_hits(e.get(), {make_hit(-1, 5), make_hit(0, 5)});
  mtrack t;
  vexo_init_mtrack(&t);
  t.t = 1;
  vexo_add_gen(e.get(), &t, 0);
  mevt_special_t r;
  vexo_init_fit_jk(&r, 0);
  t.t = 2;
  vexo_add_fit(e.get(), &t, &r, 0);
  e->t_offset = 3;
  vexo_add_timeoffset(e.get(), 100);
  EXPECT_FLOAT_EQ(e->t_offset, 103);
  EXPECT_FLOAT_EQ(e->h[0].t, 5);
  EXPECT_FLOAT_EQ(e->h[1].t, 105);
  EXPECT_FLOAT_EQ(e->gen[0].t, 101);
  EXPECT_FLOAT_EQ(e->rec[0].t, 102);
}

}  // namespace
