// Event utilities and generated-track selection, against brute-force oracles
// written here: filters over the hits, double loops over pairs, and the
// plain step-by-step definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model_test_util.h"
#include "vexo/geometry.h"
#include "vexo/utils.h"

namespace {

// Defaults stand for a plain noise hit: amplitude 1, mt -1 for no track, str 0. Tests that compare
// strings must pass str themselves, since it is not derived from ch.
mhit hit(int ch, float t, int id, float amp = 1.0f, int mt = -1, int str = 0) {
  mhit h = make_hit(ch, t, id);
  h.amp = amp;
  h.mt = mt;
  h.str = str;
  return h;
}

// Initialises the whole track before setting the three fields, so a test states just what it
// depends on. A parent of -1 ends the parent walk in group_oracle below.
mtrack track(int id, int tag, int parent = -1) {
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = id;
  t.tag = tag;
  t.parent = parent;
  return t;
}

// Appends at ev->ntrack, so the order of the list becomes the order of positions in gen. Tests
// that expect a position, not a tag, rely on this.
void add_tracks(mevt *ev, std::initializer_list<mtrack> tracks) {
  for (const mtrack &t : tracks) vexo_add_gen(ev, &t, ev->ntrack);
}

std::vector<int> tags(const mevt *ev) {
  std::vector<int> v;
  for (int j = 0; j < ev->ntrack; ++j) v.push_back(ev->gen[j].tag);
  return v;
}

// The tests number their hits through id, so this list shows both which hits survived an operation
// and the order they ended up in.
std::vector<int> hit_ids(const mevt *ev) {
  std::vector<int> v;
  for (int i = 0; i < ev->nhits; ++i) v.push_back(ev->h[i].id);
  return v;
}

// The event keeps its fit pairs and trigger pairs in separate arrays with separate counts, hence
// the length as an argument. Standard pairs make whole lists comparable and printable.
std::vector<std::pair<int, int>> pairs(const mevt_uses_t *u, int n) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(u[i].hitid, u[i].useid);
  return v;
}

template <typename T>
std::string show(const std::vector<T> &v) {
  std::string s = "{";
  for (const auto &x : v) s += std::to_string(x) + " ";
  return s + "}";
}

/* ------------------------------------------------------------------ header */

// The renumbering as stated: repeatedly the smallest string number above the
// previous one becomes the next number.
std::vector<int> renumber_oracle(std::vector<int> str) {
  // The number of channels is also the upper limit for a valid string number. Values outside 1 to
  // nch are neither renumbered nor counted, they pass through unchanged.
  const int nch = static_cast<int>(str.size());
  // New numbers go into a copy while the search goes on reading str. Writing in place would let a
  // number already given be picked up again as an old one.
  std::vector<int> out = str;
  int b = 0;
  // Here k is the next new number and b the last old one used. For {3, 3, 7, 0, 2}, nch is 5: k =
  // 1 takes 2, k = 2 takes 3, then nothing is left because 7 exceeds 5, giving {2, 2, 7, 0, 1}.
  for (int k = 1; k <= nch; ++k) {
    int c = INT_MAX;
    for (int s : str)
      if (s > b && s <= nch) c = std::min(c, s);
    // INT_MAX doubles as the mark for nothing found. No valid string number can equal it, as they
    // end at nch.
    if (c == INT_MAX) break;
    for (int i = 0; i < nch; ++i)
      if (str[i] == c) out[i] = k;
    b = c;
  }
  return out;
}

void set_strings(array *ar, const std::vector<int> &str) {
  ar->nch = static_cast<int>(str.size());
  for (int i = 0; i < ar->nch; ++i) ar->str[i] = str[i];
}

TEST(Strings, CountAndRenumber) {
  struct Case {
    std::vector<int> str;
    int count;
    std::vector<int> renumbered;
  };
  // The count covers distinct numbers from 1 to the number of channels. In the third case there
  // are four channels, so 4 counts once although it occurs twice, while -1 and 9 are left as they
  // are.
  const Case cases[] = {
      {{3, 3, 7, 0, 2}, 2, {2, 2, 7, 0, 1}},
      {{1, 1, 2, 2}, 2, {1, 1, 2, 2}},
      {{4, -1, 4, 9}, 1, {1, -1, 1, 9}},
      {{}, 0, {}},
  };
  for (const auto &c : cases) {
    Header ar;
    set_strings(ar.get(), c.str);
    EXPECT_EQ(vexo_count_geo(ar.get()), c.count) << show(c.str);
    vexo_make_str(ar.get());
    EXPECT_EQ(ar->nstr, c.count) << show(c.str);
    EXPECT_EQ(std::vector<int>(ar->str, ar->str + ar->nch), c.renumbered) << show(c.str);
  }
  std::mt19937 gen(7);
  for (int k = 0; k < 300; ++k) {
    const int nch = static_cast<int>(gen() % 40);
    std::vector<int> str(nch);
    // Draws from -2 to nch + 3, so the random lists hold numbers on both sides of the valid range
    // 1 to nch. With nch = 0 the loop body does not run.
    for (int &s : str) s = static_cast<int>(gen() % (nch + 6)) - 2;
    std::set<int> distinct;
    for (int s : str)
      if (s >= 1 && s <= nch) distinct.insert(s);
    Header ar;
    set_strings(ar.get(), str);
    EXPECT_EQ(vexo_count_geo(ar.get()), static_cast<int>(distinct.size())) << show(str);
    vexo_make_str(ar.get());
    EXPECT_EQ(std::vector<int>(ar->str, ar->str + nch), renumber_oracle(str)) << show(str);
  }
  // A null header must be accepted by both functions: nothing to renumber, and a count of zero.
  vexo_make_str(nullptr);
  EXPECT_EQ(vexo_count_geo(nullptr), 0);
}

TEST(Clusters, PositionOnTheString) {
  Header ar;
  set_strings(ar.get(), {1, 2, 1, 1});
  // The position is the number of earlier channels on the same string. Channel 3 lies on string 1
  // after channels 0 and 2, so it gets 2. Channel 1 is the first of string 2 and gets 0.
  EXPECT_EQ(vexo_give_clust(ar.get(), 3), 2);
  EXPECT_EQ(vexo_give_clust(ar.get(), 1), 0);
  EXPECT_EQ(vexo_give_clust(ar.get(), 4), -1);
  EXPECT_EQ(vexo_give_clust(ar.get(), -1), -1);
  ar->nch = VEXO_MAXCHANNEL + 5;  // a damaged header reads only its tables
  EXPECT_EQ(vexo_give_clust(ar.get(), VEXO_MAXCHANNEL), -1);
  // Nothing is compared after this call. With nch still beyond the table size, the point is that
  // it returns without running past the tables.
  vexo_make_clust(ar.get());

  std::mt19937 gen(11);
  for (int k = 0; k < 100; ++k) {
    Header h;
    std::vector<int> str(gen() % 50);
    // Draws -1 to 3, and the count below treats -1 and 0 like other string numbers: channels
    // sharing such a value are still numbered among themselves.
    for (int &s : str) s = static_cast<int>(gen() % 5) - 1;
    set_strings(h.get(), str);
    vexo_make_clust(h.get());
    for (int i = 0; i < h->nch; ++i) {
      int below = 0;
      // Adds the comparison result as 0 or 1, so below becomes the number of earlier channels with
      // an equal string number.
      for (int j = 0; j < i; ++j) below += str[j] == str[i];
      EXPECT_EQ(h->clust[i], below) << show(str) << " channel " << i;
      EXPECT_EQ(vexo_give_clust(h.get(), i), below) << show(str) << " channel " << i;
    }
  }
}

/* -------------------------------------------------------------- amplitudes */

TEST(Amplitudes, SumsKeepTheMissingMarkers) {
  Event e;
  EXPECT_EQ(vexo_count_pe(e.get()), 0.0);
  // The amplitude of -1 is treated in two ways. vexo_omhit leaves it out of channel 5, giving 2.5,
  // while vexo_count_pe adds it in, giving 2.5 - 1 + 0 = 1.5.
  add_hits(e.get(), {hit(5, 10, 0, 2.5f), hit(5, 20, 1, -1.0f), hit(3, 30, 2, 0.0f)});
  float pe = -7;
  EXPECT_EQ(vexo_omhit(&pe, 5, e.get()), 1);
  EXPECT_FLOAT_EQ(pe, 2.5f);
  // An amplitude of zero still makes the channel a hit one: the result is 1 with a sum of 0,
  // unlike channel 4, which has no hit and yields 0.
  EXPECT_EQ(vexo_omhit(&pe, 3, e.get()), 1);
  EXPECT_FLOAT_EQ(pe, 0.0f);
  EXPECT_EQ(vexo_omhit(&pe, 4, e.get()), 0);
  EXPECT_FLOAT_EQ(pe, 0.0f);
  EXPECT_DOUBLE_EQ(vexo_count_pe(e.get()), 1.5);
}

TEST(Amplitudes, PerChannelSumsLeaveOutForeignChannels) {
  std::mt19937 gen(5);
  const int nch = 12;
  for (int k = 0; k < 100; ++k) {
    Event e;
    Header ar;
    ar->nch = nch;
    const int n = static_cast<int>(gen() % 30);
    for (int i = 0; i < n; ++i) {
      // Channels outside the header too: -1, nch and far beyond the tables.
      const int choices[] = {-1, nch, 20000, INT_MAX};
      const int ch = gen() % 8 == 0 ? choices[gen() % 4] : static_cast<int>(gen() % nch);
      // Amplitudes are whole numbers from -2 to 6, so the sums are exact in whatever order they
      // are added. Negative ones do enter the per-channel sums here.
      const mhit h = hit(ch, 0, i, static_cast<float>(static_cast<int>(gen() % 9) - 2));
      vexo_add_mhit(e.get(), &h, e->nhits);
    }
    // One element more than nch, prefilled with -5. The last element serves as a guard, and the
    // prefill also shows that channels without hits are really set to zero.
    std::vector<float> pe(nch + 1, -5.0f);
    std::vector<int> nh(nch + 1, -5);
    const double total = vexo_count_ompe(e.get(), ar.get(), pe.data(), nh.data());
    double want_total = 0.0;
    for (int c = 0; c < nch; ++c) {
      double want = 0.0;
      int count = 0;
      for (int i = 0; i < e->nhits; ++i)
        if (e->h[i].ch == c) want += e->h[i].amp, ++count;
      EXPECT_FLOAT_EQ(pe[c], static_cast<float>(want)) << "case " << k << " channel " << c;
      EXPECT_EQ(nh[c], count) << "case " << k << " channel " << c;
      want_total += want;
    }
    EXPECT_DOUBLE_EQ(total, want_total) << "case " << k;
    EXPECT_EQ(pe[nch], -5.0f);  // beyond nch nothing is written
    EXPECT_EQ(nh[nch], -5);
    // Either array may be left out.
    EXPECT_DOUBLE_EQ(vexo_count_ompe(e.get(), ar.get(), nullptr, nullptr), want_total);
  }
}

/* ----------------------------------------------------------------- removal */

TEST(RemoveHit, TakesItsUsesPairsAlong) {
  Event e;
  add_hits(e.get(), {hit(0, 1, 10), hit(1, 2, 11), hit(2, 3, 12)});
  // The first number of a pair is a hit's id, not its position. The ids start at 10 so that the
  // two cannot be confused.
  const mevt_uses_t fu[] = {{10, 0}, {11, 0}, {11, 1}, {12, 1}};
  for (const auto &u : fu) vexo_add_fit_uses(e.get(), &u, e->nfit_uses);
  const mevt_uses_t tu[] = {{11, 0}, {12, 0}};
  for (const auto &u : tu) vexo_add_trig_uses(e.get(), &u, e->ntrig_uses);

  EXPECT_EQ(vexo_remove_hit(e.get(), 3), 1);  // == nhits: nothing changes
  EXPECT_EQ(vexo_remove_hit(e.get(), -1), 1);
  EXPECT_EQ(hit_ids(e.get()), (std::vector<int>{10, 11, 12}));

  // Position 1 holds id 11, so both fit pairs and the trigger pair naming 11 must go. The other
  // pairs keep their useid, as no fit or trigger was removed.
  EXPECT_EQ(vexo_remove_hit(e.get(), 1), 0);
  EXPECT_EQ(hit_ids(e.get()), (std::vector<int>{10, 12}));
  EXPECT_EQ(pairs(e->fit_uses, e->nfit_uses), (std::vector<std::pair<int, int>>{{10, 0}, {12, 1}}));
  EXPECT_EQ(pairs(e->trig_uses, e->ntrig_uses), (std::vector<std::pair<int, int>>{{12, 0}}));
}

// Uses pairs name a fit by its position: removing a fit must leave every
// remaining pair naming the same fit as before, whatever the tracks' tags.
TEST(RemoveFit, PairsFollowTheFitPositions) {
  std::mt19937 gen(3);
  for (int k = 0; k < 60; ++k) {
    Event e;
    const int nfit = 1 + static_cast<int>(gen() % 4);
    mevt_special_t res;
    vexo_init_mevt_special(&res, 0);
    for (int f = 0; f < nfit; ++f) {
      mtrack t = track(5, static_cast<int>(gen() % 4));  // tags unrelated to positions
      t.e = static_cast<float>(100 + f);                 // marks the fit
      vexo_add_fit(e.get(), &t, &res, e->nfit);
    }
    std::vector<std::pair<int, int>> before;
    const int npairs = static_cast<int>(gen() % 10);
    for (int i = 0; i < npairs; ++i) {
      // The event has no hits at all here. The pairs merely carry hit ids along, so that the test
      // can tell them apart after the removal.
      const mevt_uses_t u = {static_cast<int>(gen() % 5), static_cast<int>(gen() % nfit)};
      vexo_add_fit_uses(e.get(), &u, e->nfit_uses);
      before.emplace_back(u.hitid, u.useid);
    }
    // Gives 0 to nfit, shifted down by one in every fifth case, so the range is -1 to nfit. Both
    // ends are invalid and must leave fits and pairs unchanged.
    const int ifit = static_cast<int>(gen() % (nfit + 1)) - (k % 5 == 0 ? 1 : 0);
    const bool valid = ifit >= 0 && ifit < nfit;
    EXPECT_EQ(vexo_remove_fit(e.get(), ifit), valid ? 0 : 1) << "case " << k;
    std::vector<std::pair<int, int>> want;
    // With three fits and ifit = 1, a pair naming fit 0 stays, one naming fit 1 is dropped and one
    // naming fit 2 now says 1, because the later fit moved down.
    for (auto p : before) {
      if (!valid) want.push_back(p);
      else if (p.second != ifit) want.emplace_back(p.first, p.second > ifit ? p.second - 1 : p.second);
    }
    EXPECT_EQ(pairs(e->fit_uses, e->nfit_uses), want) << "case " << k << " ifit " << ifit;
    ASSERT_EQ(e->nfit, valid ? nfit - 1 : nfit);
    // The fit a pair names is still the one it named: its mark says so.
    for (int i = 0; i < e->nfit_uses; ++i)
      EXPECT_EQ(e->rec[e->fit_uses[i].useid].e, 100.0f + (valid && e->fit_uses[i].useid >= ifit
                                                              ? e->fit_uses[i].useid + 1
                                                              : e->fit_uses[i].useid));
  }
}

// The group of a hit by the plain definition: follow parents from the track
// its mt names until a track-like one (or the chain ends).
int group_oracle(const std::map<int, mtrack> &by_tag, int mt) {
  auto it = by_tag.find(mt);
  // An mt that matches no track forms a group of its own under that number, so it cannot fall into
  // a muon's group by accident.
  if (it == by_tag.end()) return mt;
  std::set<int> visited;
  mtrack t = it->second;
  // The test for track-like comes first, so a muon ends the walk even if it has a parent. The
  // failed insertion of a tag seen before ends a cycle of parents.
  while (!vexo_is_track_like(&t) && t.parent != -1 && visited.insert(t.tag).second) {
    auto up = by_tag.find(t.parent);
    if (up == by_tag.end()) break;
    t = up->second;
  }
  return t.tag;
}

TEST(RemoveGroups, KeepsTheLeadingMuonsGroup) {
  // Tracks: muon 1 (4 hits with its secondaries), muon 2 (2 hits), electron
  // 3 from muon 1, secondary 4 from electron 3, pair 5 from an unknown parent.
  auto fill = [](mevt *e) {
    // Traced through the parents, hits 0, 2, 3 and 7 belong to muon 1 and hits 1 and 9 to muon 2.
    // Hit 6 stays with track 5, whose parent is unknown, hit 8 names no track, and hits 4 and 5
    // are noise.
    add_tracks(e, {track(5, 1), track(6, 2), track(3, 3, 1), track(1003, 4, 3), track(1005, 5, 99)});
    add_hits(e, {hit(0, 0, 0, 1, 1), hit(1, 0, 1, 1, 2), hit(2, 0, 2, 1, 3), hit(3, 0, 3, 1, 4),
                 hit(4, 0, 4, 1, -1), hit(5, 0, 5, 1, 0), hit(6, 0, 6, 1, 5), hit(7, 0, 7, 1, 1),
                 hit(8, 0, 8, 1, 77), hit(9, 0, 9, 1, 2)});
  };
  struct Case {
    int invert, keep_noise;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {0, 0, {0, 2, 3, 7}},
      {0, 1, {0, 2, 3, 4, 5, 7}},
      {1, 0, {1, 6, 8, 9}},
      {1, 1, {1, 4, 5, 6, 8, 9}},
  };
  for (const auto &c : cases) {
    Event e;
    fill(e.get());
    // Ties a fit pair to hit 6, which survives only when the selection is inverted. That lets the
    // check at the end see pairs both kept and removed.
    const mevt_uses_t u = {6, 0};
    vexo_add_fit_uses(e.get(), &u, 0);
    // Oracle: filter the hits by the definition.
    std::map<int, mtrack> by_tag;
    // Runs backwards so that the earliest track with a tag is written last and wins, should a tag
    // occur twice.
    for (int j = e->ntrack - 1; j >= 0; --j) by_tag[e->gen[j].tag] = e->gen[j];
    std::vector<int> want;
    for (int i = 0; i < e->nhits; ++i) {
      const mhit &h = e->h[i];
      // Noise, with mt of 0 or below, is decided by keep_noise alone and is untouched by invert.
      // For the rest, comparing with != flips the choice when invert is set; the 1 is the tag of
      // the leading muon.
      const bool keep = h.mt <= 0 ? c.keep_noise : ((group_oracle(by_tag, h.mt) == 1) != (c.invert != 0));
      if (keep) want.push_back(h.id);
    }
    // The oracle is held against the handwritten list first, while the event is still whole. The
    // call after it changes the event and returns the number of hits left.
    EXPECT_EQ(want, c.ids) << "oracle, invert " << c.invert << " keep_noise " << c.keep_noise;
    EXPECT_EQ(vexo_remove_groups(e.get(), c.invert, c.keep_noise), static_cast<int>(c.ids.size()));
    EXPECT_EQ(hit_ids(e.get()), c.ids) << "invert " << c.invert << " keep_noise " << c.keep_noise;
    const bool kept6 = std::count(c.ids.begin(), c.ids.end(), 6) > 0;
    EXPECT_EQ(e->nfit_uses, kept6 ? 1 : 0);  // the removed hit's pairs went with it
  }
  // Without a track-like generated track: all hits go, or none when inverted.
  for (int invert : {0, 1}) {
    Event e;
    add_tracks(e.get(), {track(3, 1)});
    add_hits(e.get(), {hit(0, 0, 0, 1, 1), hit(1, 0, 1, 1, -1)});
    // keep_noise is set in both passes, yet without a muon the noise hit goes too unless the
    // selection is inverted.
    EXPECT_EQ(vexo_remove_groups(e.get(), invert, 1), invert ? 2 : 0);
  }
}

TEST(ParentWalk, FindsTheTrackLikeAncestor) {
  Event e;
  add_tracks(e.get(), {track(5, 1), track(1003, 2, 1), track(1003, 3, 42), track(2, 4, 2),
                       track(1, 5, 6), track(1, 6, 5)});
  // Here j is a position in gen and want is a tag. Track 3 has an unknown parent and so answers
  // with its own tag, while track 4 climbs through 2 to reach muon 1.
  struct Case {
    int j, want;
  } cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 1}};
  for (auto c : cases) EXPECT_EQ(vexo_tracklike_parent(e.get(), &e->gen[c.j]), c.want) << c.j;
  // A cycle of parents ends the walk at one of its tracks.
  const int r = vexo_tracklike_parent(e.get(), &e->gen[4]);
  EXPECT_TRUE(r == 5 || r == 6) << r;
  EXPECT_EQ(vexo_tracklike_parent(e.get(), nullptr), -1);
}

TEST(ParticleClasses, ByIdentifier) {
  struct Case {
    int id;
    int secondary, neutrino, cr, track, point;
  };
  // The identifiers sit at and beside the edges of the ranges. A particle may be in two classes:
  // 1001, 1004 and 1006 are both secondary and point-like, while 1005 is secondary without being
  // point-like.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},       {1, 0, 0, 0, 0, 1},       {3, 0, 0, 0, 0, 1},
      {4, 0, 1, 0, 0, 0},       {5, 0, 0, 0, 1, 0},       {6, 0, 0, 0, 1, 0},
      {7, 0, 0, 0, 0, 1},       {32, 0, 0, 0, 0, 1},      {33, 0, 0, 0, 1, 0},
      {34, 0, 0, 0, 1, 0},      {35, 0, 0, 0, 0, 0},      {200, 0, 0, 0, 0, 0},
      {201, 0, 1, 0, 0, 0},     {206, 0, 1, 0, 0, 0},     {207, 0, 0, 0, 0, 0},
      {1000, 0, 0, 0, 0, 0},    {1001, 1, 0, 0, 0, 1},    {1004, 1, 0, 0, 0, 1},
      {1005, 1, 0, 0, 0, 0},    {1006, 1, 0, 0, 0, 1},    {1007, 0, 0, 0, 0, 0},
      {1999, 0, 0, 0, 0, 0},    {2000, 0, 0, 0, 0, 1},    {2100, 0, 0, 0, 0, 1},
      {2999, 0, 0, 0, 0, 1},    {3000, 0, 0, 1, 0, 0},    {3999, 0, 0, 1, 0, 0},
      {4000, 0, 0, 0, 0, 0},    {-5, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    mtrack t = track(c.id, 1);
    // Compares with exactly 0 or 1, so a function returning some other nonzero value for true
    // would fail.
    EXPECT_EQ(vexo_is_secondary(&t), c.secondary) << c.id;
    EXPECT_EQ(vexo_is_neutrino(&t), c.neutrino) << c.id;
    EXPECT_EQ(vexo_is_cr_primary(&t), c.cr) << c.id;
    EXPECT_EQ(vexo_is_track_like(&t), c.track) << c.id;
    EXPECT_EQ(vexo_is_point_like(&t), c.point) << c.id;
  }
}

/* ------------------------------------------------------------- local tests */

// The coincidence by its definition: the channels of the hit's string with
// a hit in time form runs; the run through the hit's channel, linked by
// steps of at most `step` channels and cut to the reach of the fold, must
// hold at least `fold` channels. Strings are blocks of 8 channels here, so
// a hit's string follows from its channel.
int coinc_oracle(const mevt *e, int ihit, int fold, float twin, int step) {
  // Comes before the hit is used: with a fold of 1 or less the hit itself is enough.
  if (fold <= 1) return 1;
  const mhit &h0 = e->h[ihit];
  // The farthest channel that fold - 1 further steps can reach, plus one, because the comparison
  // below is strict. For fold 3 that allows 2 channels away with step 1, and 4 with step 2.
  const long reach = step == 1 ? fold : 2L * fold - 1;
  std::set<long> lit;
  for (int i = 0; i < e->nhits; ++i) {
    const mhit &h = e->h[i];
    if (h.str == h0.str && std::fabs(static_cast<double>(h.t) - h0.t) <= twin &&
        std::labs(h.ch - static_cast<long>(h0.ch)) < reach)
      lit.insert(h.ch);
  }
  // The count starts from the hit's own channel. Being a set, lit holds a channel once, so several
  // hits on one channel never raise the count.
  lit.insert(h0.ch);
  int count = 1;
  for (int dir : {-1, 1}) {
    long c = h0.ch;
    for (;;) {
      long next = LONG_MIN;
      // Nearer channels are tried first. With step 2 and channels 4, 5 and 6 lit, the walk from 4
      // goes to 5 and then 6 and counts three; jumping straight to 6 would lose one.
      for (int s = 1; s <= step; ++s)
        if (lit.count(c + dir * s)) {
          next = c + dir * s;
          break;
        }
      if (next == LONG_MIN) break;
      ++count;
      c = next;
    }
  }
  return count >= fold;
}

// A random event with its header, shared by the coincidence and neighbour tests. The generator
// comes by reference, so successive events continue one sequence and differ from each other.
struct LocalEvent {
  Event e;
  Header ar;
  explicit LocalEvent(std::mt19937 &gen, int nhits, int nch) {
    ar->nch = nch;
    for (int c = 0; c < nch; ++c) {
      // String numbers start at 1 and change every 8 channels. The hits below carry the same
      // number, which coinc_oracle needs because it reads the string from the hit and not from the
      // header.
      ar->str[c] = c / 8 + 1;
      ar->x[c] = static_cast<float>(gen() % 50);
      ar->y[c] = static_cast<float>(gen() % 50);
      ar->z[c] = static_cast<float>(-(c % 8) * 10);
    }
    for (int i = 0; i < nhits; ++i) {
      const int ch = static_cast<int>(gen() % nch);
      const mhit h = hit(ch, static_cast<float>(gen() % 100), i, 1, -1, ch / 8 + 1);
      vexo_add_mhit(e.get(), &h, e->nhits);
    }
  }
};

TEST(Coincidence, MatchesTheRunDefinition) {
  std::mt19937 gen(2);
  for (int k = 0; k < 150; ++k) {
    LocalEvent le(gen, 1 + static_cast<int>(gen() % 25), 24);
    mevt *e = le.e.get();
    const float twin = static_cast<float>(gen() % 40);
    for (int fold = 0; fold <= 5; ++fold) {
      for (int i = 0; i < e->nhits; ++i) {
        // The call leaves the event in channel order, so position i can name another hit
        // afterwards. It therefore runs before the oracle. The reordering happens at fold 0, where
        // the answer is 1 whichever hit is meant.
        const int coinc = vexo_is_coinc(e, le.ar.get(), i, fold, twin);
        ASSERT_EQ(e->sort_status, VEXO_CH_SORT);
        EXPECT_EQ(coinc, coinc_oracle(e, i, fold, twin, 1))
            << "case " << k << " hit " << i << " fold " << fold << " twin " << twin;
        EXPECT_EQ(vexo_is_scoinc(e, le.ar.get(), i, fold, twin), coinc_oracle(e, i, fold, twin, 2))
            << "case " << k << " hit " << i << " fold " << fold << " twin " << twin;
      }
    }
  }
}

TEST(Coincidence, FixedCases) {
  struct Case {
    const char *what;
    std::vector<mhit> hits;
    int fold;
    int coinc, scoinc;  // for hit 0
  };
  // The time window is 10, so a gap of 20 is late. Hits are listed in ascending channel and time
  // order, so sorting leaves the positions alone and hit 0 stays the first one listed.
  const Case cases[] = {
      {"adjacent in time", {hit(4, 100, 0, 1, -1, 1), hit(5, 105, 1, 1, -1, 1)}, 2, 1, 1},
      {"adjacent, late", {hit(4, 100, 0, 1, -1, 1), hit(5, 120, 1, 1, -1, 1)}, 2, 0, 0},
      {"one channel between", {hit(4, 100, 0, 1, -1, 1), hit(6, 100, 1, 1, -1, 1)}, 2, 0, 1},
      {"two channels between", {hit(4, 100, 0, 1, -1, 1), hit(7, 100, 1, 1, -1, 1)}, 2, 0, 0},
      {"other string", {hit(5, 100, 0, 1, -1, 2), hit(6, 100, 1, 1, -1, 3)}, 2, 0, 0},
      {"same channel only", {hit(5, 100, 0, 1, -1, 2), hit(5, 101, 1, 1, -1, 2)}, 2, 0, 0},
      {"fold 1", {hit(5, 100, 0, 1, -1, 2)}, 1, 1, 1},
      {"three in a row", {hit(3, 0, 0, 1, -1, 1), hit(4, 0, 1, 1, -1, 1), hit(5, 0, 2, 1, -1, 1)}, 3, 1, 1},
      {"fold beyond the run", {hit(3, 0, 0, 1, -1, 1), hit(4, 0, 1, 1, -1, 1)}, 3, 0, 0},
  };
  for (const auto &c : cases) {
    Event e;
    for (const mhit &h : c.hits) vexo_add_mhit(e.get(), &h, e->nhits);
    // No header is passed: the hits carry their own channel and string, and that must be enough.
    EXPECT_EQ(vexo_is_coinc(e.get(), nullptr, 0, c.fold, 10.0f), c.coinc) << c.what;
    EXPECT_EQ(vexo_is_scoinc(e.get(), nullptr, 0, c.fold, 10.0f), c.scoinc) << c.what;
    if (e->nhits > 1) {  // symmetric: the other hit sees the same run
      EXPECT_EQ(vexo_is_coinc(e.get(), nullptr, 1, c.fold, 10.0f), c.coinc) << c.what;
    }
  }
}

TEST(Coincidence, BadHitIndexAndHugeFold) {
  Event e;
  add_hits(e.get(), {hit(INT_MAX, 0, 0, 1, -1, 1), hit(INT_MAX - 1, 0, 1, 1, -1, 1),
                     hit(INT_MIN, 0, 2, 1, -1, 1), hit(INT_MIN + 1, 0, 3, 1, -1, 1)});
  // The event has four hits, so 4 is the first position past the end.
  for (int ihit : {-1, 4, INT_MAX, INT_MIN}) {
    EXPECT_EQ(vexo_is_coinc(e.get(), nullptr, ihit, 2, 10.0f), 0) << ihit;
    EXPECT_EQ(vexo_is_scoinc(e.get(), nullptr, ihit, 2, 10.0f), 0) << ihit;
  }
  EXPECT_EQ(e->sort_status, VEXO_NO_SORT);  // a bad index touches nothing
  // Channels at the ends of the int range and a fold whose reach does not
  // fit in an int: computed without overflow, the runs are what they are.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vexo_is_coinc(e.get(), nullptr, i, INT_MAX, 10.0f), 0) << i;
    EXPECT_EQ(vexo_is_scoinc(e.get(), nullptr, i, INT_MAX, 10.0f), 0) << i;
    // Both pairs at the ends of the range are neighbours, INT_MIN with INT_MIN + 1 and INT_MAX - 1
    // with INT_MAX, so each hit finds a partner. Since all four are asked, the reordering by the
    // calls does not matter.
    EXPECT_EQ(vexo_is_scoinc(e.get(), nullptr, i, 2, 10.0f), 1) << i;
  }
  Event empty;
  // The position is judged before the fold: a fold of 1 would otherwise accept a hit that does not
  // exist.
  EXPECT_EQ(vexo_is_coinc(empty.get(), nullptr, 0, 1, 10.0f), 0);
  EXPECT_EQ(vexo_is_coinc(nullptr, nullptr, 0, 1, 10.0f), 0);
}

TEST(Neighbours, MatchADoubleLoop) {
  std::mt19937 gen(9);
  for (int k = 0; k < 150; ++k) {
    LocalEvent le(gen, 1 + static_cast<int>(gen() % 30), 16);
    mevt *e = le.e.get();
    const double radius = gen() % 60, twin = gen() % 50;
    // Sorts once before the loops, so that the double loop and the call mean the same hit by
    // position i.
    vexo_sort_hits(e, nullptr, VEXO_CH_SORT);
    for (int i = 0; i < e->nhits; ++i) {
      // Counts channels, not hits, and leaves out the hit's own channel. Time and distance must
      // lie strictly below their limits, so a window or radius of 0 finds no neighbour.
      std::set<int> near;
      for (int j = 0; j < e->nhits; ++j) {
        const mhit &a = e->h[i], &b = e->h[j];
        const double d = std::sqrt(std::pow(le.ar->x[a.ch] - le.ar->x[b.ch], 2.0) +
                                   std::pow(le.ar->y[a.ch] - le.ar->y[b.ch], 2.0) +
                                   std::pow(le.ar->z[a.ch] - le.ar->z[b.ch], 2.0));
        if (b.ch != a.ch && std::fabs(a.t - b.t) < twin && d < radius) near.insert(b.ch);
      }
      EXPECT_EQ(vexo_neighbours(le.ar.get(), e, i, radius, twin), static_cast<int>(near.size()))
          << "case " << k << " hit " << i;
    }
  }
}

TEST(Neighbours, HitsOutsideTheHeader) {
  Header ar;
  ar->nch = 3;
  ar->x[1] = 1.0f;
  ar->x[2] = 2.0f;
  Event e;
  // Listed in channel order, with times deciding between the two hits on channel 0, so the
  // positions used below hold after sorting. Channel 2 lies within the radius but has no hit, so
  // it is not counted.
  add_hits(e.get(), {hit(-1, 0, 0), hit(0, 0, 1), hit(0, 1, 2), hit(1, 0, 3), hit(3, 0, 4),
                     hit(VEXO_MAXCHANNEL, 0, 5), hit(INT_MAX, 0, 6)});
  vexo_sort_hits(e.get(), nullptr, VEXO_CH_SORT);
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), 1, 10.0, 5.0), 1);  // channel 0: only channel 1
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), 0, 10.0, 5.0), -1);  // channel -1
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), 4, 10.0, 5.0), -1);  // channel 3 = nch
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), 6, 10.0, 5.0), -1);
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), 7, 10.0, 5.0), -1);  // no such hit
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), -1, 10.0, 5.0), -1);
  ar->nch = 0;
  // Position 1 gave 1 before. With nch at 0 even channel 0 is outside the header, and the same
  // question now yields -1.
  EXPECT_EQ(vexo_neighbours(ar.get(), e.get(), 1, 10.0, 5.0), -1);
}

/* ------------------------------------------------------------------ centre */

TEST(Centre, WeightedMeanOfTheHitModules) {
  Header ar;
  ar->nch = 4;
  ar->z[1] = 10.0f;
  ar->x[2] = 6.0f;
  Event e;
  add_hits(e.get(), {hit(0, 0, 0, 1.0f), hit(1, 0, 1, 4.0f)});
  double rc[3] = {9, 9, 9};
  // The last argument is the power applied to the amplitude. Power 1 weighs z = 0 with 1 and z =
  // 10 with 4, giving 40 / 5 = 8; power 0 weighs both alike, giving 5.
  EXPECT_EQ(vexo_centre(e.get(), ar.get(), rc, 1.0), 1);
  EXPECT_DOUBLE_EQ(rc[2], 8.0);
  EXPECT_EQ(vexo_centre(e.get(), ar.get(), rc, 0.0), 1);
  EXPECT_DOUBLE_EQ(rc[2], 5.0);
  // Small, missing and negative amplitudes weigh as 1; foreign channels
  // are left out.
  add_hits(e.get(), {hit(2, 0, 2, -1.0f), hit(2, 0, 3, 1.9f), hit(-3, 0, 4, 50.0f), hit(4, 0, 5, 50.0f)});
  EXPECT_EQ(vexo_centre(e.get(), ar.get(), rc, 2.0), 1);
  // The weights of hits 0 to 3 at power 2: amplitude 4 gives 16, while 1.9 counts as 1 and not
  // 3.61. Two hits at x = 6 give 12 and one at z = 10 gives 160, each over 19.
  const double w = 1 + 16 + 1 + 1;
  EXPECT_DOUBLE_EQ(rc[0], 12.0 / w);
  EXPECT_DOUBLE_EQ(rc[1], 0.0);
  EXPECT_DOUBLE_EQ(rc[2], 160.0 / w);

  Event none;
  // Filled with 9 so the zeros below prove that the result is cleared when nothing can be
  // averaged. Hits lying wholly outside the header are treated the same way.
  rc[0] = rc[1] = rc[2] = 9;
  EXPECT_EQ(vexo_centre(none.get(), ar.get(), rc, 1.0), 0);
  EXPECT_EQ(rc[0], 0.0);
  EXPECT_EQ(rc[1], 0.0);
  EXPECT_EQ(rc[2], 0.0);
  Event foreign;
  add_hits(foreign.get(), {hit(7, 0, 0, 3.0f)});
  rc[2] = 9;
  EXPECT_EQ(vexo_centre(foreign.get(), ar.get(), rc, 1.0), 0);
  EXPECT_EQ(rc[2], 0.0);
}

/* ------------------------------------------------ generated-track selection */

TEST(WhichGen, RulesAndTies) {
  struct Case {
    const char *what;
    std::vector<mtrack> tracks;
    std::vector<int> hit_mt;
    VEXO_GENINFO_T rule;
    // A position in gen, or -1 when no track qualifies. It differs from the tags in the table,
    // which start at 1 in most cases.
    int want;
  };
  auto E = [](mtrack t, float e) { t.e = e; return t; };
  // Places the track by x and y and gives it a pz, so the closest cases can be read from the
  // table: 4 along y beats 30 along x.
  auto X = [](mtrack t, float x, float y) {
    t.x = x, t.y = y, t.pz = 1.0f;
    return t;
  };
  // Ties are settled differently by rule: equal hit counts and equal energies go to the first
  // track, equal distances to the last. Tracks of the wrong class are passed over even when they
  // would win, as the shower at distance 0 is.
  const Case cases[] = {
      {"most hits", {track(5, 1), track(6, 2)}, {1, 2, 2}, MOST_HITS_MUON, 1},
      {"equal hits: the first", {track(5, 1), track(6, 2)}, {1, 2}, MOST_HITS_MUON, 0},
      {"no hits still qualifies", {track(5, 1)}, {}, MOST_HITS_MUON, 0},
      {"electron alone", {track(3, 1)}, {1}, MOST_HITS_MUON, -1},
      {"id 33 is track-like", {track(3, 1), track(33, 2)}, {}, MOST_HITS_MUON, 1},
      {"noise is nobody's: a tag -1 muon gets no credit", {track(5, -1), track(5, 3)}, {-1, -1, -1, 3},
       MOST_HITS_MUON, 1},
      {"showers", {track(5, 1), track(2, 2), track(1003, 3)}, {1, 1, 3}, MOST_HITS_SHOWER, 2},
      {"highest energy", {E(track(5, 1), 10), E(track(6, 2), 30)}, {}, HIGHEST_ENERGY_MUON, 1},
      {"equal energies: the first", {E(track(5, 1), 30), E(track(6, 2), 30)}, {}, HIGHEST_ENERGY_MUON, 0},
      {"energy not set", {E(track(5, 1), -1000000.0f)}, {}, HIGHEST_ENERGY_MUON, -1},
      {"id 33 is no muon", {E(track(33, 1), 50)}, {}, HIGHEST_ENERGY_MUON, -1},
      {"shower energy", {E(track(5, 1), 99), E(track(2, 2), 3)}, {}, HIGHEST_ENERGY_SHOWER, 1},
      {"closest", {X(track(5, 1), 30, 0), X(track(5, 2), 0, 4)}, {}, CLOSEST_MUON, 1},
      {"equal distances: the last", {X(track(5, 1), 3, 0), X(track(6, 2), 0, 3), X(track(2, 3), 0, 0)},
       {}, CLOSEST_MUON, 1},
      {"too far", {X(track(5, 1), 2e6f, 0)}, {}, CLOSEST_MUON, -1},
      {"any primary", {track(5, 1), track(3005, 2), track(4, 3)}, {}, ANY_PRIMARY, 1},
      {"cosmic ray", {track(204, 1), track(3005, 2)}, {}, CR_PRIMARY, 1},
      {"neutrino", {track(3005, 1), track(204, 2)}, {}, NEUTRINO_PRIMARY, 1},
      {"rule 0", {track(5, 1)}, {}, static_cast<VEXO_GENINFO_T>(0), -1},
      {"rule 10", {track(5, 1)}, {}, static_cast<VEXO_GENINFO_T>(10), -1},
      {"no tracks", {}, {1}, MOST_HITS_MUON, -1},
      {"no tracks, primary", {}, {}, ANY_PRIMARY, -1},
  };
  for (const auto &c : cases) {
    Event e;
    for (const mtrack &t : c.tracks) vexo_add_gen(e.get(), &t, e->ntrack);
    for (int mt : c.hit_mt) {
      const mhit h = hit(0, 0, e->nhits, 1, mt);
      vexo_add_mhit(e.get(), &h, e->nhits);
    }
    EXPECT_EQ(vexo_which_gen(e.get(), c.rule), c.want) << c.what;
    // The leading muon is the answer of this rule under another name, so both must agree on every
    // such case, ties and failures included.
    if (c.rule == MOST_HITS_MUON) {
      EXPECT_EQ(vexo_get_leading_muon(e.get()), c.want) << c.what;
    }
  }
  EXPECT_EQ(vexo_which_gen(nullptr, MOST_HITS_MUON), -1);
}

TEST(WhichGen, FirstHitMuon) {
  Event e;
  // Muon 1 makes most hits, muon 2 (through its electron 3) the earliest.
  add_tracks(e.get(), {track(5, 1), track(5, 2), track(3, 3, 2)});
  // The hits at 5 and 10 are earlier still, but one names an unknown track and the other is noise,
  // so neither counts. The hit at 40 belongs to electron 3 and is credited to its parent, muon 2.
  add_hits(e.get(), {hit(0, 50, 0, 1, 1), hit(1, 60, 1, 1, 1), hit(2, 40, 2, 1, 3),
                     hit(3, 10, 3, 1, -1), hit(4, 5, 4, 1, 9)});
  EXPECT_EQ(vexo_which_gen(e.get(), MOST_HITS_MUON), 0);
  EXPECT_EQ(vexo_which_gen(e.get(), FIRST_HIT_MUON), 1);
  // Times not set do not count: then the leading muon.
  e->h[2].t = 2e6f;
  EXPECT_EQ(vexo_which_gen(e.get(), FIRST_HIT_MUON), 0);
  Event showers;
  // A shower with a timed hit does not stand in for a muon: the result is -1.
  add_tracks(showers.get(), {track(2, 1)});
  add_hits(showers.get(), {hit(0, 5, 0, 1, 1)});
  EXPECT_EQ(vexo_which_gen(showers.get(), FIRST_HIT_MUON), -1);
}

// The reordering as stated: rebuild the list for count m down to 0.
std::vector<int> reorder_oracle(const mevt *e, int keep_tracks, int keep_all) {
  std::vector<int> c(e->ntrack, 0);
  int m = 0;
  for (int j = 0; j < e->ntrack; ++j) {
    // Noise with a negative mt gives no credit, even to a track whose tag is the same negative
    // number. Tracks sharing a tag are each credited with the full count.
    for (int i = 0; i < e->nhits; ++i) c[j] += e->h[i].mt >= 0 && e->h[i].mt == e->gen[j].tag;
    m = std::max(m, c[j]);
  }
  // Without a single matched hit the list stays as it is, and tracks are not dropped whatever the
  // two flags say.
  if (m == 0) return tags(e);
  std::vector<int> out;
  // Walking the counts downwards while the inner loop goes forwards keeps tracks with equal counts
  // in their old order.
  for (int level = m; level >= 0; --level)
    for (int j = 0; j < e->ntrack; ++j) {
      if (c[j] != level) continue;
      mtrack t = e->gen[j];
      // Tracks with hits stay regardless of the flags. Those without stay if keep_all is set, or
      // if keep_tracks is set and the track is no secondary.
      if (level > 0 || keep_all || (keep_tracks && !vexo_is_secondary(&t))) out.push_back(t.tag);
    }
  return out;
}

TEST(SortGeneratedTracks, MostHitsFirst) {
  struct Case {
    int keep_tracks, keep_all;
    std::vector<int> tags;
  };
  // With the hits below, tag 2 has five and tag 1 three, so 2 leads. Tags 3 and 4 have none, and 3
  // is a secondary, so keep_tracks alone brings back just 4.
  const Case cases[] = {{1, 0, {2, 1, 4}}, {1, 1, {2, 1, 3, 4}}, {0, 0, {2, 1}}, {0, 1, {2, 1, 3, 4}}};
  for (bool noise : {false, true}) {
    for (const auto &c : cases) {
      Event e;
      add_tracks(e.get(), {track(5, 1), track(5, 2), track(1005, 3), track(5, 4)});
      // Owned parts of the tracks, dropped ones included, are released.
      for (int j = 0; j < e->ntrack; ++j) {
        // Every track gets a buffer of its own. Moving tracks about must carry the pointer along
        // with its track, which the text comparison after the reordering checks.
        e->gen[j].comment = static_cast<char *>(std::malloc(8));
        std::strcpy(e->gen[j].comment, "owned");
      }
      for (int mt : {1, 2, 2, 1, 2, 1, 2, 2}) {
        const mhit h = hit(0, 0, e->nhits, 1, noise ? -1 : mt);
        vexo_add_mhit(e.get(), &h, e->nhits);
      }
      const std::vector<int> want = noise ? std::vector<int>{1, 2, 3, 4} : c.tags;
      // Checks the oracle against the handwritten list while the event is unchanged; the
      // reordering that follows rewrites the very list it reads.
      EXPECT_EQ(reorder_oracle(e.get(), c.keep_tracks, c.keep_all), want);
      vexo_sort_generated_tracks(e.get(), c.keep_tracks, c.keep_all);
      EXPECT_EQ(tags(e.get()), want) << "keep_tracks " << c.keep_tracks << " keep_all " << c.keep_all
                                     << " noise " << noise;
      for (int j = 0; j < e->ntrack; ++j) EXPECT_STREQ(e->gen[j].comment, "owned");
    }
  }
  Event empty;
  vexo_sort_generated_tracks(empty.get(), 1, 1);
  EXPECT_EQ(empty->ntrack, 0);
  vexo_sort_generated_tracks(nullptr, 1, 1);
}

TEST(SortGeneratedTracks, MatchesTheRebuild) {
  std::mt19937 gen(13);
  const int ids[] = {5, 6, 1001, 1005, 2, 4};
  for (int k = 0; k < 200; ++k) {
    Event e;
    const int ntrack = static_cast<int>(gen() % 7);
    for (int j = 0; j < ntrack; ++j) {
      // Repeated and negative tags too.
      const mtrack t = track(ids[gen() % 6], static_cast<int>(gen() % 6) - 1);
      vexo_add_gen(e.get(), &t, e->ntrack);
    }
    const int nhits = static_cast<int>(gen() % 12);
    for (int i = 0; i < nhits; ++i) {
      // Draws -1 to 5 while the tags go from -1 to 4, so some hits are noise and some name a track
      // that does not exist.
      const mhit h = hit(0, 0, i, 1, static_cast<int>(gen() % 7) - 1);
      vexo_add_mhit(e.get(), &h, e->nhits);
    }
    const int keep_tracks = gen() % 2, keep_all = gen() % 2;
    // Taken before the call, since the oracle needs the tracks in their original order and number.
    const std::vector<int> want = reorder_oracle(e.get(), keep_tracks, keep_all);
    vexo_sort_generated_tracks(e.get(), keep_tracks, keep_all);
    EXPECT_EQ(tags(e.get()), want) << "case " << k;
    EXPECT_EQ(e->ntrack, static_cast<int>(want.size()));
  }
}

}  // namespace
