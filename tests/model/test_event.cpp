// Event record: life cycle, deep copies, counting, string numbers, hit
// merging and direction conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "model/model_internal.h"
#include "model_test_util.h"

namespace {

// Checks the event record by building small events, passing them through the library calls and
// reading the fields back. Hits, tracks, wave forms and value blocks are built locally and added
// to an event, which keeps its own deep copy, so local ones that own heap memory are freed
// separately. Strings are put on the heap because the clear and free calls release them. Expected
// values are written out in tables or, for the one-walk string completion, worked out by the
// public calls on a copy. Ownership mistakes may pass the expectations and surface only under
// ASan, as leaks or double frees.
char *text(const char *s) {
  char *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

TEST(EventLifeCycle, InitialValues) {
  Event e;
  EXPECT_EQ(e->nrun, -1);
  EXPECT_EQ(e->enr, -1);
  EXPECT_FLOAT_EQ(e->weight, 1.0f);
  EXPECT_EQ(e->sort_status, VEXO_NO_SORT);
  EXPECT_EQ(e->h, nullptr);
  EXPECT_EQ(e->event_id, 0u);

  mhit h;
  vexo_init_mhit(&h);
  EXPECT_EQ(h.ch, -1);
  EXPECT_EQ(h.str, -1);
  EXPECT_FLOAT_EQ(h.t, -1000000.0f);
  EXPECT_FLOAT_EQ(h.amp, -1.0f);
  EXPECT_EQ(h.hstat.n_tdc_edges, 0);

  // The starting direction agrees with itself: costh 1 goes with pz -1, because the cosines point
  // opposite to the angles, as the Direction tests show.
  mtrack t;
  vexo_init_mtrack(&t);
  EXPECT_EQ(t.id, 5);
  EXPECT_FLOAT_EQ(t.costh, 1.0f);
  EXPECT_FLOAT_EQ(t.pz, -1.0f);
  EXPECT_FLOAT_EQ(t.length, -1.0f);
  EXPECT_EQ(t.nmuon, 1);

  waveform w;
  vexo_init_WF(&w);
  EXPECT_EQ(w.pa, -1);
  EXPECT_FLOAT_EQ(w.baseline, -1000000.0f);
  EXPECT_EQ(w.digi, nullptr);
}

TEST(EventLifeCycle, ClearRaisesEventIdAndReleasesEverything) {
  Event e;
  mhit h = make_hit(3, 1.0f, 0);
  // The comment belongs to the local hit. Adding the hit duplicates it, so the local one must
  // still be freed and the event frees its own.
  h.comment = text("hit note");
  vexo_add_mhit(e.get(), &h, 0);
  vexo_free_mhit(&h);
  e->comment = text("event note");
  e->tmp = std::malloc(16);
  e->nrun = 7;

  // Two clears in a row take event_id from 0 to 2 and show that clearing an already emptied record
  // is allowed. The id is the one field checked here that survives; nrun falls back from 7 to -1.
  vexo_clear_mevt(e.get());
  vexo_clear_mevt(e.get());
  EXPECT_EQ(e->event_id, 2u);
  EXPECT_EQ(e->nhits, 0);
  EXPECT_EQ(e->h, nullptr);
  EXPECT_EQ(e->comment, nullptr);
  EXPECT_EQ(e->tmp, nullptr);
  EXPECT_EQ(e->nrun, -1);
}

TEST(EventLifeCycle, FreeReleasesHalfBuiltFitList) {
  // A fit track without its result block must not leak.
  Event e;
  mtrack t;
  vexo_init_mtrack(&t);
  // The track list is built by hand because vexo_add_fit would add the result block along with the
  // track. The new memory is raw, so the copy into it must not depend on what the target held
  // before.
  e->rec = static_cast<mtrack *>(std::malloc(sizeof(mtrack)));
  vexo_cp_mtrack(&e->rec[0], &t);
  // Set after the copy, so the string has one owner, the track in the list, and only freeing the
  // event can release it.
  e->rec[0].comment = text("orphan");
  e->nfit = 1;
  vexo_free_mevt(e.get());
  EXPECT_EQ(e->rec, nullptr);
  EXPECT_EQ(e->nfit, 0);
}

TEST(EventCopy, DeepCopyIsIndependent) {
  Event src;
  vexo_clear_mevt(src.get());  // event_id 1, which the copy must carry
  mevt_special_t ub;
  // Only the first two values are preset to -1 here, which is enough for nval 2. The 42 in the
  // second one is looked for in the copy, two levels down: event, hit, user block.
  vexo_init_mevt_special(&ub, 2);
  ub.id = 1;
  ub.nval = 2;
  ub.val[1] = 42.0f;
  mhit h = make_hit(4, 12.5f, 9);
  vexo_add_mevt_special(&h.user, &h.nuser, &ub, 0);
  h.comment = text("hit note");
  vexo_add_mhit(src.get(), &h, 0);
  vexo_free_mhit(&h);

  mtrack t;
  vexo_init_mtrack(&t);
  t.tag = 3;
  mevt_special_t fr;
  // Sets up the eight-value jk block, which is why the copied result is expected to have nval 8
  // without any value being assigned here.
  vexo_init_fit_jk(&fr, 0);
  vexo_add_fit(src.get(), &t, &fr, 0);
  vexo_add_gen(src.get(), &t, 0);

  waveform w;
  vexo_init_WF(&w);
  float samples[3] = {1, 2, 3};
  // The samples live on the stack, so this wave form must never be given to a free call. Adding it
  // has to duplicate them, since the event later frees its own.
  w.digi = samples;
  w.ndigi = 3;
  vexo_add_WF(src.get(), &w, 0);

  // The first number is the hit id and matches the id 9 given to the hit above.
  mevt_uses_t u = {9, 0};
  vexo_add_fit_uses(src.get(), &u, 0);
  src->comment = text("event note");
  // Scratch memory belongs to one record alone: the copy is expected to start with a null tmp,
  // while the source still frees its block.
  src->tmp = std::malloc(8);
  src->trigger = 0x5;

  Event dst;
  ASSERT_EQ(vexo_cp_mevt(dst.get(), src.get()), 0);
  EXPECT_EQ(dst->event_id, 1u);
  EXPECT_EQ(dst->trigger, 0x5u);
  EXPECT_EQ(dst->tmp, nullptr);
  ASSERT_EQ(dst->nhits, 1);
  // Pointers must differ while contents agree. Equal pointers would mean two owners of one block,
  // and the second free would hit memory already released.
  EXPECT_NE(dst->h, src->h);
  EXPECT_NE(dst->h[0].comment, src->h[0].comment);
  EXPECT_STREQ(dst->h[0].comment, "hit note");
  ASSERT_EQ(dst->h[0].nuser, 1);
  EXPECT_NE(dst->h[0].user, src->h[0].user);
  EXPECT_FLOAT_EQ(dst->h[0].user[0].val[1], 42.0f);
  ASSERT_EQ(dst->nfit, 1);
  EXPECT_EQ(dst->fresult[0].nval, 8);
  EXPECT_EQ(dst->rec[0].tag, 3);
  ASSERT_EQ(dst->nwf, 1);
  EXPECT_NE(dst->wf[0].digi, src->wf[0].digi);
  EXPECT_FLOAT_EQ(dst->wf[0].digi[2], 3.0f);
  ASSERT_EQ(dst->nfit_uses, 1);
  EXPECT_EQ(dst->fit_uses[0].hitid, 9);
  EXPECT_STREQ(dst->comment, "event note");
  EXPECT_NE(dst->comment, src->comment);

  // Freeing the source must leave the copy intact (ASan checks the rest).
  vexo_free_mevt(src.get());
  EXPECT_STREQ(dst->h[0].comment, "hit note");
}

// A null source is refused with -1. Copying an event onto itself reports success and must do
// nothing, because emptying the target first would destroy the hits about to be copied.
TEST(EventCopy, RefusesNullAndSelf) {
  Event e;
  add_hits(e.get(), {make_hit(1, 1.0f, 0)});
  EXPECT_EQ(vexo_cp_mevt(e.get(), nullptr), -1);
  EXPECT_EQ(vexo_cp_mevt(e.get(), e.get()), 0);
  EXPECT_EQ(e->nhits, 1);
}

TEST(ElementCopy, HitCommentIsOwnCopy) {
  mhit a = make_hit(2, 5.0f, 1);
  a.comment = text("note");
  a.tmp = std::malloc(4);
  mhit b;
  // The target is initialised first so that it holds no stray pointers. Both hits are freed at the
  // end, which works only if neither shares memory with the other.
  vexo_init_mhit(&b);
  vexo_cp_mhit(&b, &a);
  EXPECT_NE(b.comment, a.comment);
  EXPECT_STREQ(b.comment, "note");
  EXPECT_EQ(b.tmp, nullptr);
  EXPECT_EQ(b.ch, 2);
  vexo_free_mhit(&a);
  vexo_free_mhit(&b);
  EXPECT_EQ(a.comment, nullptr);
  EXPECT_EQ(a.tmp, nullptr);
}

// The count is forced into 0 to 1000 and only that many values are copied. The last slot tells the
// cases apart: 1500 becomes 1000 and brings the 7 along, while 8 or -3 leaves the target's own -1
// in place.
TEST(ElementCopy, BlockValueCountIsLimited) {
  struct Case {
    int nval;
    int expect;
  } cases[] = {{1500, 1000}, {-3, 0}, {8, 8}, {1000, 1000}};
  for (const Case &c : cases) {
    auto in = std::make_unique<mevt_special_t>();
    vexo_init_mevt_special(in.get(), -1);
    in->id = 4;
    in->nval = c.nval;
    in->val[999] = 7.0f;
    auto out = std::make_unique<mevt_special_t>();
    vexo_init_mevt_special(out.get(), -1);
    vexo_cp_mevt_special(out.get(), in.get());
    EXPECT_EQ(out->nval, c.expect) << "nval " << c.nval;
    EXPECT_EQ(out->id, 4);
    EXPECT_FLOAT_EQ(out->val[999], c.expect == 1000 ? 7.0f : -1.0f) << "nval " << c.nval;
  }
}

// A count of -1 asks for the whole table. Pre-filling with 5 makes the edge visible: for 3, slot 2
// must become -1 and slot 3 must still be 5. The two conditions below keep the checks inside the
// table for 0 and 1000.
TEST(ElementInit, BlockInitFillsRequestedValues) {
  struct Case {
    int ntoken;
    int filled;
  } cases[] = {{-1, 1000}, {1000, 1000}, {999, 999}, {3, 3}, {0, 0}};
  for (const Case &c : cases) {
    mevt_special_t s;
    for (float &v : s.val) v = 5.0f;
    s.nval = 9;
    vexo_init_mevt_special(&s, c.ntoken);
    EXPECT_EQ(s.id, -1);
    EXPECT_EQ(s.nval, 0);
    if (c.filled > 0) {
      EXPECT_FLOAT_EQ(s.val[c.filled - 1], -1.0f) << c.ntoken;
    }
    if (c.filled < 1000) {
      EXPECT_FLOAT_EQ(s.val[c.filled], 5.0f) << c.ntoken;
    }
  }
}

TEST(ElementLifeCycle, TrackFreeReinitialises) {
  mtrack t;
  vexo_init_mtrack(&t);
  // Any value other than the starting id 5 will do; it shows that freeing a track also resets its
  // plain fields.
  t.id = 13;
  t.comment = text("x");
  vexo_free_mtrack(&t);
  EXPECT_EQ(t.id, 5);
  EXPECT_EQ(t.comment, nullptr);
}

// Channels count from 0 to 16383 and strings from 1 to 16384, with repeats counted once. The
// channels leave 0, 7 and 16383, the strings 1, 3 and 16384, so both counts are 3. String 0 stands
// for no string and is not counted.
TEST(Counting, ChannelsAndStringsInRange) {
  Event e;
  mhit hs[] = {make_hit(-1, 0), make_hit(16384, 0), make_hit(0, 0), make_hit(0, 1),
               make_hit(16383, 0), make_hit(7, 0)};
  int strs[] = {0, 16385, 1, 1, 16384, 3};
  for (int i = 0; i < 6; ++i) {
    hs[i].str = strs[i];
    vexo_add_mhit(e.get(), &hs[i], i);
  }
  EXPECT_EQ(vexo_count_nch(e.get()), 3);
  EXPECT_EQ(vexo_count_nstr(e.get()), 3);
  // The tables are zero again: a second count gives the same answer.
  EXPECT_EQ(vexo_count_nch(e.get()), 3);
  EXPECT_EQ(vexo_count_nstr(e.get()), 3);
  Event empty;
  EXPECT_EQ(vexo_count_nch(empty.get()), 0);
}

// With four channels, channel 2 gets string 5, while channel 4, one past the end, and channel -1
// get 0. The return value is the nstr already stored in the event, 11 here, not a fresh count.
TEST(StringNumbers, FromHeaderGeometry) {
  Header ar;
  ar->nch = 4;
  ar->str[2] = 5;
  ar->is_calib.geo = 1;
  Event e;
  add_hits(e.get(), {make_hit(2, 0), make_hit(4, 0), make_hit(-1, 0)});
  e->nstr = 11;
  EXPECT_EQ(vexo_fill_mhit_str(e.get(), ar.get()), 11);
  EXPECT_EQ(e->h[0].str, 5);
  EXPECT_EQ(e->h[1].str, 0);
  EXPECT_EQ(e->h[2].str, 0);

  // Without geometry the old number is not kept: the string goes from 5 back to 0.
  ar->is_calib.geo = 0;
  vexo_fill_mhit_str(e.get(), ar.get());
  EXPECT_EQ(e->h[0].str, 0);

  // The event now claims 16384 channels against the header's four. The call must refuse before
  // touching any hit, which the marker 99 proves.
  ar->is_calib.geo = 1;
  e->h[0].str = 99;
  e->nch = 16384;
  EXPECT_EQ(vexo_fill_mhit_str(e.get(), ar.get()), VEXO_INCONSISTENT_GEOMETRY);
  EXPECT_EQ(e->h[0].str, 99);
}

// What a reader does in one walk against the three public steps it stands
// for, on random events with channels in and out of range and headers with
// and without geometry (or claiming more channels than their tables hold).
TEST(StringNumbers, ReaderWalkMatchesTheThreeSteps) {
  // The fixed seed repeats the same sequence on one platform, so the round number in a failure
  // message can be followed up.
  std::srand(7);
  for (int round = 0; round < 200; ++round) {
    Header ar;
    // Five channel counts and a geometry flag that is off in every seventh round meet in all
    // combinations within 35 rounds, as 5 and 7 share no factor.
    const int kinds[] = {0, 5, 40, VEXO_MAXCHANNEL, VEXO_MAXCHANNEL + 1};
    ar->nch = kinds[round % 5];
    ar->is_calib.geo = round % 7 != 0;
    for (int c = 0; c < 64; ++c) ar->str[c] = std::rand() % 6 - 1;
    Event e;
    const int n = std::rand() % 30;
    for (int i = 0; i < n; ++i) {
      mhit h = make_hit(std::rand() % 70 - 3, i);
      // Both ways start from string 0, so a case that assigns no strings still compares equal.
      h.str = 0;
      vexo_add_mhit(e.get(), &h, i);
    }
    Event want;
    vexo_cp_mevt(want.get(), e.get());
    // The order matters. Filling the strings looks at the event's nch, so channels are counted
    // first; counting strings needs the filled numbers, so it comes last.
    want->nch = vexo_count_nch(want.get());
    // A header claiming more channels than its tables hold is skipped here, so the single walk
    // must leave the strings at 0 too.
    if (ar->nch <= VEXO_MAXCHANNEL) vexo_fill_mhit_str(want.get(), ar.get());
    want->nstr = vexo_count_nstr(want.get());

    vexo::detail::complete_hit_strings(e.get(), ar.get());
    ASSERT_EQ(e->nch, want->nch) << "round " << round;
    ASSERT_EQ(e->nstr, want->nstr) << "round " << round;
    for (int i = 0; i < n; ++i) ASSERT_EQ(e->h[i].str, want->h[i].str) << "round " << round;
  }
}

TEST(HitLookup, FirstHitWithId) {
  Event e;
  add_hits(e.get(), {make_hit(1, 0, 4), make_hit(2, 0, 7), make_hit(3, 0, 7)});
  EXPECT_EQ(vexo_mevt_ihit(e.get(), 7), 1);
  EXPECT_EQ(vexo_mevt_ihit(e.get(), 8), -1);
}

// One row of input and expected result. A pref of -1 means no preferred channel, and an amplitude
// or tot of -1 means the value is missing.
struct MergeCase {
  const char *name;
  int ch1, ch2, pref;
  float a1, a2, o1, o2;
  float amp, tot;
  int ma;   // expected ma (hit 1 has ma 11, hit 2 has ma 22)
  int ch;   // expected channel of hit 1
};

// Without a preference valid amplitudes add up, 2 + 3 = 5, and the larger one decides ma; if both
// are missing, tot decides. With a preferred channel only hits on it contribute. An amplitude of 0
// is kept but gives no owner, so ma becomes -1. The first hit takes over the second's channel only
// when that one supplies the amplitude, as in the row that ends on channel 6.
TEST(MergeHits, AmplitudeAndOwnerTable) {
  const MergeCase cases[] = {
      {"no preference, both valid", 1, 2, -1, 2, 3, 1, 1, 5, 2, 22, 1},
      {"no preference, one amplitude missing", 1, 2, -1, 2, -1, -1, -1, 2, -1, 11, 1},
      {"both missing, tot decides owner", 1, 2, -1, -1, -1, 1, 4, -1, 5, 22, 1},
      {"both missing, no tot", 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"only first on channel", 5, 6, 5, 3, 4, -1, -1, 3, -1, 11, 5},
      {"only first on channel, zero amp", 5, 6, 5, 0, 4, -1, -1, 0, -1, -1, 5},
      {"only second on channel", 5, 6, 6, 3, 4, -1, -1, 4, -1, 22, 6},
      {"only second, its amp missing", 5, 6, 6, 3, -1, -1, -1, -1, -1, -1, 5},
      {"neither on channel", 5, 6, 7, 3, 4, -1, -1, -1, -1, -1, 5},
      {"both on channel", 6, 6, 6, 3, 1, -1, -1, 4, -1, 11, 6},
  };
  for (const MergeCase &c : cases) {
    mhit h1 = make_hit(c.ch1, 10.0f, 1);
    mhit h2 = make_hit(c.ch2, 20.0f, 2);
    h1.amp = c.a1;
    h2.amp = c.a2;
    h1.tot = c.o1;
    h2.tot = c.o2;
    h1.ma = 11;
    h2.ma = 22;
    vexo_merge_hits(&h1, &h2, c.pref);
    EXPECT_FLOAT_EQ(h1.amp, c.amp) << c.name;
    EXPECT_FLOAT_EQ(h1.tot, c.tot) << c.name;
    EXPECT_EQ(h1.ma, c.ma) << c.name;
    EXPECT_EQ(h1.ch, c.ch) << c.name;
    // The second hit is emptied so that its charge is not counted twice, but it keeps its channel.
    EXPECT_FLOAT_EQ(h2.amp, 0.0f) << c.name;
    EXPECT_EQ(h2.ma, 0) << c.name;
    EXPECT_EQ(h2.ch, c.ch2) << c.name;
  }
}

// Weights multiply, 2 * 0.5 = 1. The edge count 3 and flag 8 are the larger of each pair, neither
// a sum (4 edges) nor joined bits (3 | 8 and the like).
TEST(MergeHits, TimeStatusAndWeight) {
  mhit h1 = make_hit(1, 10.0f, 1);
  mhit h2 = make_hit(1, 10.0f, 2);
  h1.mt = 3;
  h2.mt = 4;
  h1.weight = 2.0f;
  h2.weight = 0.5f;
  h1.hstat = {1, 8};
  h2.hstat = {3, 2};
  vexo_merge_hits(&h1, &h2, -1);
  EXPECT_EQ(h1.mt, 3);  // a tie keeps the first
  EXPECT_FLOAT_EQ(h1.weight, 1.0f);
  EXPECT_EQ(h1.hstat.n_tdc_edges, 3);
  EXPECT_EQ(h1.hstat.tdc_flag, 8);
  EXPECT_FLOAT_EQ(h2.t, 0.0f);
  EXPECT_EQ(h2.id, 2);

  // The earlier time wins and brings its mt with it: 4 replaces 10, and 9 replaces 3.
  mhit h3 = make_hit(1, 4.0f, 3);
  h3.mt = 9;
  vexo_merge_hits(&h1, &h3, -1);
  EXPECT_FLOAT_EQ(h1.t, 4.0f);
  EXPECT_EQ(h1.mt, 9);

  // Merging a hit into itself changes nothing.
  mhit before = h1;
  vexo_merge_hits(&h1, &h1, -1);
  // Without a check for equal pointers, emptying the second hit would wipe the first.
  EXPECT_EQ(std::memcmp(&before, &h1, sizeof h1), 0);
}

TEST(Direction, AnglesToCosines) {
  mtrack t;
  vexo_init_mtrack(&t);
  // The cosines are the negated unit vector of the angles. At costh 1 the sine is 0, so px and py
  // come out as -0; that compares equal to 0, hence the separate sign checks.
  vexo_tau_tr(&t);
  EXPECT_EQ(t.px, 0.0f);
  EXPECT_TRUE(std::signbit(t.px));
  EXPECT_TRUE(std::signbit(t.py));
  EXPECT_FLOAT_EQ(t.pz, -1.0f);

  t.costh = 0.0f;
  t.phi = static_cast<float>(std::numbers::pi / 2);
  vexo_tau_tr(&t);
  EXPECT_NEAR(t.px, 0.0f, 1e-6);
  EXPECT_NEAR(t.py, -1.0f, 1e-6);
  EXPECT_NEAR(t.pz, 0.0f, 1e-6);
}

// The vector is normalised and reversed before the angles are taken, so pz -2 gives costh 1. Phi
// stays from 0 up to but not including a full turn: (0, 1, 0) gives 3 pi / 2 rather than -pi / 2,
// and (-1, 0, 0) gives 0 rather than 2 pi. A null vector has a fixed answer too, costh 0 and phi
// pi.
TEST(Direction, CosinesToAngles) {
  struct Case {
    float px, py, pz;
    float costh, phi;
  } cases[] = {
      {1, 0, 0, 0, static_cast<float>(std::numbers::pi)},
      {0, 0, 0, 0, static_cast<float>(std::numbers::pi)},
      {0, 0, -2, 1, static_cast<float>(std::numbers::pi)},
      {0, 1, 0, 0, static_cast<float>(3 * std::numbers::pi / 2)},
      {-1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    mtrack t;
    vexo_init_mtrack(&t);
    t.px = c.px;
    t.py = c.py;
    t.pz = c.pz;
    vexo_tauinv_tr(&t);
    EXPECT_NEAR(t.costh, c.costh, 1e-6) << c.px << " " << c.py << " " << c.pz;
    EXPECT_NEAR(t.phi, c.phi, 1e-6) << c.px << " " << c.py << " " << c.pz;
    EXPECT_GE(t.phi, 0.0f);
  }

  // Round trip from an arbitrary direction, with normalisation.
  mtrack t;
  vexo_init_mtrack(&t);
  // The length is 13, as 9 + 16 + 144 = 169, so the call must also scale the stored vector.
  t.px = 3;
  t.py = -4;
  t.pz = 12;
  vexo_tauinv_tr(&t);
  EXPECT_NEAR(t.pz, 12.0f / 13.0f, 1e-6);
  // Saved because the way back overwrites the cosines it is compared with.
  const float px = t.px, py = t.py, pz = t.pz;
  vexo_tau_tr(&t);
  EXPECT_NEAR(t.px, px, 1e-6);
  EXPECT_NEAR(t.py, py, 1e-6);
  EXPECT_NEAR(t.pz, pz, 1e-6);
}

}  // namespace
