// Cross-talk removal against the pair-by-pair definition, the built-in map
// and windows, and hits that must never be paired.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clean/clean_test_util.h"

using namespace clean_test;

namespace {

// Uncalibrated header: pedestal 0 and gain 1 unless a test says otherwise.
void plain_header(array *a, int nch = 400) {
  make_header(a, nch);
  // Slopes of 1 leave times and amplitudes unscaled, so the cases below can be read directly in
  // the hits' own t and amp.
  for (int c = 0; c < nch; ++c) {
    a->cal[c].beta_a = 1.0f;
    a->cal[c].beta_t = 1.0f;
  }
}

// A hit with its own string number (the map's windows go by string).
mhit hit(int ch, int str, float t, float amp, int id) {
  // The init call fills the whole record first, so it must stay ahead of the assignments or it
  // would overwrite them.
  mhit h;
  vexo_init_mhit(&h);
  h.ch = ch;
  h.str = str;
  h.t = t;
  h.amp = amp;
  h.id = id;
  return h;
}

void set_hits(mevt *e, const std::vector<mhit> &hits) {
  // Clearing first lets one event be filled again with other hits, as the later tests do.
  vexo_clear_mevt(e);
  for (const mhit &h : hits) vexo_add_mhit(e, &h, e->nhits);
}

TEST(Xtalk, PairsOfOneStringWithinTheWindow) {
  // The talker is fixed in the loop below: id 0, channel 3, string 1, time 100, amplitude 10. A
  // case describes only the second hit, the call's limits and the ids that must survive.
  struct Case {
    const char *name;
    float t2, amp2, window, adc_min, ratio;
    int str2;
    std::vector<int> left;
  };
  // A listener goes only if all limits hold strictly. With ratio 0.2 an amplitude of 0.5 is below
  // 10 * 0.2 = 2 and is removed; with 0.04 the limit is 0.4 and it stays. Time 300 is exactly 200
  // from the talker, which is already outside the window.
  const Case cases[] = {
      {"induced hit removed", 150, 0.5f, 200, 2, 0.2f, 1, {0}},
      {"ratio too small", 150, 0.5f, 200, 2, 0.04f, 1, {0, 1}},
      {"window is strict", 300, 0.5f, 200, 2, 0.2f, 1, {0, 1}},
      {"talker later than listener", 20, 0.5f, 200, 2, 0.2f, 1, {0}},
      {"amplitude equal to adc_min", 150, 2.0f, 200, 2, 1.0f, 1, {0, 1}},
      {"other string", 101, 0.5f, 200, 2, 0.2f, 2, {0, 1}},
      {"missing amplitude counts as 0", 150, -1.0f, 200, 1, 0.2f, 1, {0}},
  };
  Header a;
  plain_header(a.get());
  for (const Case &c : cases) {
    Event e;
    set_hits(e.get(), {hit(3, 1, 100, 10, 0), hit(5, c.str2, c.t2, c.amp2, 1)});
    const int removed = vexo_rm_xtalk_h(a.get(), e.get(), c.window, c.adc_min, c.ratio);
    EXPECT_EQ(ids(e.get()), c.left) << c.name;
    EXPECT_EQ(removed, 2 - static_cast<int>(c.left.size())) << c.name;
    // The time-sort mark is expected in every case, also when no hit was removed.
    EXPECT_EQ(e->sort_status, VEXO_TM_SORT) << c.name;
  }
  // A talker of amplitude exactly adc_min induces nothing.
  Event e;
  // The second hit would otherwise qualify: it is 10 away, and 0.1 is below both adc_min 2 and 2 *
  // 1. Only the talker's amplitude, which must exceed 2, prevents the removal.
  set_hits(e.get(), {hit(3, 1, 100, 2, 0), hit(5, 1, 110, 0.1f, 1)});
  EXPECT_EQ(vexo_rm_xtalk_h(a.get(), e.get(), 200, 2, 1), 0);
}

// Raw time and amplitude as the definition states them, for the oracle.
struct Raw {
  bool ok;
  long long T;
  double A;
};

// Turns a hit back into raw units. With calibrated data, t 100.7, amp 4, alpha_t 10, t_0 50 and
// beta_t 1, the time is cut to 100, becomes 100 + 10 / 2 = 105 and then 50 + 105 = 155. Each step
// truncates, so merging the steps could shift the result by one and change a decision at the
// window's edge.
Raw raw_of(const array *a, const mhit &h) {
  const array_calib_t &c = a->cal[h.ch];
  double T = std::trunc(h.t);
  if (a->is_calib.adc) {
    // The amplitude term needs a positive amplitude; the guard avoids a division by zero and the
    // root of a negative number.
    if (h.amp > 0) T = std::trunc(T + c.alpha_t / std::sqrt(static_cast<double>(h.amp)));
    T = std::trunc((c.t_0 + T) / c.beta_t);
  }
  // A missing amplitude becomes 0 before the pedestal is considered, so it can't turn negative.
  // Calibrated amplitudes are taken as they are.
  double A = h.amp <= 0 ? 0 : (a->is_calib.adc ? h.amp : (h.amp - c.ped) * c.beta_a);
  return {true, static_cast<long long>(T), A};
}

TEST(Xtalk, RandomEventsMatchThePairDefinition) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(0, 1);
  for (int calibrated = 0; calibrated < 2; ++calibrated) {
    Header a;
    plain_header(a.get(), 40);
    // Both flags change together, because a header with only one of them set is an error, tested
    // separately below.
    a->is_calib.adc = a->is_calib.tdc = calibrated;
    for (int c = 0; c < 40; ++c) {
      a->cal[c].ped = calibrated ? 0 : u(rng);
      a->cal[c].beta_a = 0.5f + u(rng);
      // The slope stays around 0.8 to 1.2, well away from 0, because raw_of divides by it.
      a->cal[c].beta_t = 0.8f + 0.4f * u(rng);
      a->cal[c].t_0 = 50 * u(rng);
      a->cal[c].alpha_t = 10 * u(rng);
    }
    for (int round = 0; round < 60; ++round) {
      std::vector<mhit> hits;
      const int n = 2 + round % 15;
      for (int i = 0; i < n; ++i) {
        // The modulo keeps the channel at 39 or below even if the draw rounds up to 1.
        const int ch = static_cast<int>(u(rng) * 40) % 40;
        // About a tenth of the hits have no amplitude. The product of two draws favours small
        // values, which gives many listeners below adc_min beside some talkers above it.
        const float amp = u(rng) < 0.1f ? -1.0f : 12 * u(rng) * u(rng);
        // Ten channels share a string, so channels 0 to 39 give strings 1 to 4. The id equals the
        // index, which lets the expected survivors be listed by index.
        hits.push_back(hit(ch, ch / 10 + 1, 400 * u(rng), amp, i));
      }
      const float window = 150, adc_min = 2, ratio = 0.3f;
      // Flags are collected over the full list before anything is dropped. A talker lies above
      // adc_min and a listener below it, so no hit is both and the order of the pairs doesn't
      // matter.
      std::vector<bool> flag(hits.size());
      for (std::size_t i = 0; i < hits.size(); ++i)
        for (std::size_t j = 0; j < hits.size(); ++j) {
          if (i == j || hits[i].str != hits[j].str) continue;
          const Raw ti = raw_of(a.get(), hits[i]), lj = raw_of(a.get(), hits[j]);
          if (std::llabs(lj.T - ti.T) < window && ti.A > adc_min && lj.A < adc_min &&
              lj.A < ti.A * ratio)
            flag[j] = true;
        }
      std::vector<int> want;
      for (std::size_t j = 0; j < hits.size(); ++j)
        if (!flag[j]) want.push_back(static_cast<int>(j));
      Event e;
      set_hits(e.get(), hits);
      const int removed = vexo_rm_xtalk_h(a.get(), e.get(), window, adc_min, ratio);
      ASSERT_EQ(ids(e.get()), want) << "calibrated " << calibrated << " round " << round;
      EXPECT_EQ(removed, n - e->nhits);
    }
  }
}

TEST(Xtalk, InconsistentCalibrationFailsAtTheFirstPair) {
  Header a;
  plain_header(a.get());
  a->is_calib.adc = 1;
  a->is_calib.tdc = 0;
  Event e;
  // The later hit is added first, so the order found after the failed call shows that sorting came
  // before the error.
  set_hits(e.get(), {hit(3, 1, 150, 0.5f, 0), hit(5, 1, 100, 10, 1)});
  EXPECT_EQ(vexo_rm_xtalk_h(a.get(), e.get(), 200, 2, 0.2f), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(e->nhits, 2);
  EXPECT_EQ(e->h[0].id, 1);  // left in time order
  // One hit forms no pair, so the same contradictory flags go unnoticed and the call returns 0.
  set_hits(e.get(), {hit(3, 1, 150, 0.5f, 0)});
  EXPECT_EQ(vexo_rm_xtalk_h(a.get(), e.get(), 200, 2, 0.2f), 0);
  set_hits(e.get(), {hit(158, 6, 100, 50, 0), hit(186, 6, 120, 0.3f, 1)});
  EXPECT_EQ(vexo_rm_xtalk_map_h(a.get(), e.get(), 2, 0.2f), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(e->nhits, 2);
  Event empty;
  EXPECT_EQ(vexo_rm_xtalk_h(a.get(), empty.get(), 200, 2, 0.2f), 0);
}

TEST(Xtalk, HitsWithoutAUsableRawTimeAreNeverPaired) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *name;
    mhit listener;
    bool calibrated;
    int zero_beta_channel;
  };
  // Apart from the named defect each listener would qualify: same string, a quiet 0.5 and, where
  // the time is finite and in range, only 10 from the talker. The header has 200 channels, so
  // channel 300 lies outside it.
  const Case cases[] = {
      {"NaN time", hit(5, 1, std::nanf(""), 0.5f, 1), false, -1},
      {"infinite time", hit(5, 1, inf, 0.5f, 1), false, -1},
      {"time beyond int", hit(5, 1, 3e9f, 0.5f, 1), false, -1},
      {"channel beyond the header", hit(300, 1, 110, 0.5f, 1), false, -1},
      {"negative channel", hit(-4, 1, 110, 0.5f, 1), false, -1},
      {"channel beyond the tables", hit(20000, 1, 110, 0.5f, 1), false, -1},
      {"beta_t 0, calibrated", hit(5, 1, 110, 0.5f, 1), true, 5},
  };
  for (const Case &c : cases) {
    Header a;
    plain_header(a.get(), 200);
    a->is_calib.adc = a->is_calib.tdc = c.calibrated;
    // A zero slope would put a division by zero into the raw time. The value -1 means that no
    // channel is altered.
    if (c.zero_beta_channel >= 0) a->cal[c.zero_beta_channel].beta_t = 0;
    Event e;
    set_hits(e.get(), {hit(3, 1, 100, 10, 0), c.listener});
    EXPECT_EQ(vexo_rm_xtalk_h(a.get(), e.get(), 200, 2, 0.2f), 0) << c.name;
    EXPECT_EQ(e->nhits, 2) << c.name;
    // Nor does such a hit talk.
    mhit talker = c.listener;
    // With amplitude 50 the same hit is loud enough to talk, and its new partner at 105 with 0.1
    // is quiet enough to listen.
    talker.amp = 50;
    set_hits(e.get(), {talker, hit(3, 1, 105, 0.1f, 0)});
    EXPECT_EQ(vexo_rm_xtalk_h(a.get(), e.get(), 200, 2, 0.2f), 0) << c.name << " as talker";
  }
  // Raw times at both ends of the int range: their difference needs 64 bits.
  Header a;
  plain_header(a.get());
  Event e;
  // In 32 bits the difference would wrap to -256.
  set_hits(e.get(), {hit(3, 1, -2147483520.0f, 10, 0), hit(5, 1, 2147483520.0f, 0.1f, 1)});
  // The true difference is 4294967040. Wrapped to -256 it would fall inside the window of 300 and
  // the quiet hit would be removed.
  EXPECT_EQ(vexo_rm_xtalk_h(a.get(), e.get(), 300, 2, 0.2f), 0);
}

TEST(XtalkMap, WindowsByTalkerString) {
  struct Case {
    const char *name;
    int talker_ch, talker_str;
    float dt;
    int listener_ch;
    int removed;
  };
  // The window depends on the talker's string and is strict: for string 6, 449 is inside and 450
  // is not; 299 passes for string 5, and 275 fails for string 9.
  const Case cases[] = {
      {"158 -> 186 inside 450", 158, 6, 449, 186, 1},
      {"158 -> 186 at 450", 158, 6, 450, 186, 0},
      {"listener earlier", 158, 6, -449, 186, 1},
      {"string 4 never talks", 158, 4, 1, 186, 0},
      {"string outside the table", 158, 11, 1, 186, 0},
      {"negative string", 158, -2, 1, 186, 0},
      {"string 5: 300", 158, 5, 299, 186, 1},
      {"string 9: 275", 158, 9, 275, 186, 0},
      {"186 does not talk to 158", 186, 6, 1, 158, 0},
      {"186 -> 161", 186, 6, 1, 161, 1},
  };
  Header a;
  plain_header(a.get());
  for (const Case &c : cases) {
    Event e;
    // The listener sits on string 1 whatever the talker's string is, so the map pairs by channel
    // and doesn't ask for a common string.
    set_hits(e.get(), {hit(c.talker_ch, c.talker_str, 1000, 50, 0),
                       hit(c.listener_ch, 1, 1000 + c.dt, 0.3f, 1)});
    EXPECT_EQ(vexo_rm_xtalk_map_h(a.get(), e.get(), 2, 0.2f), c.removed) << c.name;
  }
}

TEST(XtalkMap, TalkersAndTheirListeners) {
  // The relation has a direction: 123 talks to 151, but 151 does not talk to 123.
  struct Pair {
    int talker, listener;
    bool listens;
  };
  // Rows of the map, their ends, and channels just outside them.
  const Pair pairs[] = {
      {87, 112, true},   {88, 117, true},   {89, 115, true},   {92, 112, false}, {97, 119, true},
      {99, 119, false},  {101, 120, true},  {114, 88, true},   {115, 89, true},  {117, 90, true},
      {123, 151, true},  {125, 150, false}, {129, 153, true},  {131, 155, true}, {138, 145, true},
      {150, 123, true},  {151, 123, false}, {153, 130, true},  {157, 129, true}, {158, 191, true},
      {165, 188, true},  {166, 186, false}, {167, 191, true},  {170, 192, true}, {171, 186, false},
      {172, 190, true},  {187, 161, true},  {188, 163, true},  {191, 164, true}, {196, 222, false},
      {199, 223, true},  {225, 197, true},  {226, 197, false}, {233, 261, true}, {235, 260, false},
      {248, 255, true},  {255, 248, true},  {262, 232, false}, {264, 232, true}, {267, 299, true},
      {273, 296, true},  {274, 301, true},  {277, 300, true},  {278, 296, false}, {278, 301, true},
      {279, 296, true},  {280, 298, true},  {280, 289, false}, {282, 289, true}, {283, 288, true},
      {284, 290, true},  {285, 291, true},  {288, 283, true},  {289, 282, true}, {296, 275, true},
      {297, 271, true},  {298, 270, false}, {299, 275, true},  {299, 271, false}, {300, 270, false},
      {301, 296, false}, {0, 1, false},
  };
  Header a;
  plain_header(a.get());
  for (const Pair &p : pairs) {
    Event e;
    // Ten apart on string 6 is well inside its window, and 0.3 is below both adc_min 2 and 50 *
    // 0.2 = 10, so the channel pair alone decides the result.
    set_hits(e.get(), {hit(p.talker, 6, 1000, 50, 0), hit(p.listener, 6, 1010, 0.3f, 1)});
    EXPECT_EQ(vexo_rm_xtalk_map_h(a.get(), e.get(), 2, 0.2f), p.listens ? 1 : 0)
        << p.talker << " -> " << p.listener;
  }
  // Talkers outside the map's channels are ignored.
  Event e;
  // Channel 350 exists in the 400-channel header but not in the map. Channel 112 can listen, as
  // the table above shows for 87, so the result depends on the talkers.
  set_hits(e.get(), {hit(-1, 6, 1000, 50, 0), hit(350, 6, 1000, 50, 1), hit(112, 6, 1005, 0.1f, 2)});
  EXPECT_EQ(vexo_rm_xtalk_map_h(a.get(), e.get(), 2, 0.2f), 0);
}

}  // namespace
