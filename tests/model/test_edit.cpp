// Event editing: insertion and deletion, trigger bits, uses pairs, id repair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "model_test_util.h"

namespace {

// Exercises the editing calls on an event's lists and on the numbers that link them. Most tests
// build a small event, edit it by position and compare what is left, including the return value,
// where 0 means done and 1 refused. Lists that become empty are expected to end as null pointers.
// The later tests follow the links: uses pairs tie a hit id to a fit or trigger number, and tracks
// and hits refer to track tags, so repairing ids also has to deal with the references.
std::vector<int> hit_ids(const mevt *ev) {
  std::vector<int> v;
  for (int i = 0; i < ev->nhits; ++i) v.push_back(ev->h[i].id);
  return v;
}

// Turns the records into standard pairs of hit id and use id, which can be compared and printed.
// With n at 0 the pointer is not read, so a null list is fine.
std::vector<std::pair<int, int>> pairs(const mevt_uses_t *u, int n) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(u[i].hitid, u[i].useid);
  return v;
}

TEST(EditHits, InsertPositions) {
  // With two hits, positions 0 to 2 are valid and 2 appends; 3 and -1 are refused and leave the
  // ids as they were.
  struct Case {
    int pos;
    int result;
    std::vector<int> ids;
  } cases[] = {{0, 0, {99, 1, 2}}, {1, 0, {1, 99, 2}}, {2, 0, {1, 2, 99}}, {3, 1, {1, 2}},
               {-1, 1, {1, 2}}};
  for (const Case &c : cases) {
    Event e;
    add_hits(e.get(), {make_hit(0, 1, 1), make_hit(0, 2, 2)});
    mhit n = make_hit(5, 3, 99);
    EXPECT_EQ(vexo_add_mhit(e.get(), &n, c.pos), c.result) << "pos " << c.pos;
    EXPECT_EQ(hit_ids(e.get()), c.ids) << "pos " << c.pos;
  }
}

TEST(EditHits, InsertCopiesAndDeleteReleases) {
  Event e;
  mhit h = make_hit(1, 1, 1);
  // Allocated with malloc because vexo_free_mhit releases it below; three bytes hold the two
  // letters and the terminator.
  h.comment = static_cast<char *>(std::malloc(3));
  std::strcpy(h.comment, "hi");
  ASSERT_EQ(vexo_add_mhit(e.get(), &h, 0), 0);
  EXPECT_NE(e->h[0].comment, h.comment);
  // Freeing the source before reading the event's comment shows that the event owns its own copy.
  vexo_free_mhit(&h);
  EXPECT_STREQ(e->h[0].comment, "hi");
  // Inserting a hit of the event itself: copied before the array moves.
  ASSERT_EQ(vexo_add_mhit(e.get(), &e->h[0], 0), 0);
  EXPECT_STREQ(e->h[0].comment, "hi");
  EXPECT_NE(e->h[0].comment, e->h[1].comment);

  // The event holds two hits at this point, so index 2 is one past the end.
  EXPECT_EQ(vexo_del_mhit(e.get(), 2), 1);
  EXPECT_EQ(vexo_del_mhit(e.get(), 0), 0);
  EXPECT_EQ(vexo_del_mhit(e.get(), 0), 0);
  EXPECT_EQ(e->nhits, 0);
  EXPECT_EQ(e->h, nullptr);
  EXPECT_EQ(vexo_del_mhit(e.get(), 0), 1);
}

TEST(EditHits, InconsistentListIsRefused) {
  mhit *list = nullptr;
  int count = 2;  // claims elements that are not there
  mhit h = make_hit(0, 0, 0);
  EXPECT_EQ(vexo_add_mevt_mhit(&list, &count, &h, 0), 1);
  EXPECT_EQ(vexo_del_mevt_mhit(&list, &count, 0), 1);
  EXPECT_EQ(vexo_add_mevt_mhit(nullptr, &count, &h, 0), 1);
  EXPECT_EQ(vexo_add_mhit(nullptr, &h, 0), 1);
}

TEST(EditArrays, WaveformsTracksAndBlocks) {
  Event e;
  waveform w;
  vexo_init_WF(&w);
  // These samples live on the stack, so w must not be passed to a function that frees them; the
  // event has to hold a copy.
  float s[2] = {4, 5};
  w.digi = s;
  w.ndigi = 2;
  ASSERT_EQ(vexo_add_WF(e.get(), &w, 0), 0);
  EXPECT_NE(e->wf[0].digi, s);
  EXPECT_EQ(vexo_del_WF(e.get(), 1), 1);
  EXPECT_EQ(vexo_del_WF(e.get(), 0), 0);
  EXPECT_EQ(e->wf, nullptr);

  mtrack t;
  vexo_init_mtrack(&t);
  t.tag = 1;
  ASSERT_EQ(vexo_add_gen(e.get(), &t, 0), 0);
  t.tag = 2;
  // Inserting at 0 moves the track tagged 1 to index 1, and deleting index 0 brings it back.
  ASSERT_EQ(vexo_add_gen(e.get(), &t, 0), 0);
  EXPECT_EQ(e->gen[0].tag, 2);
  EXPECT_EQ(vexo_del_gen(e.get(), 0), 0);
  EXPECT_EQ(e->gen[0].tag, 1);

  mevt_special_t b;
  vexo_init_mevt_special(&b, 3);
  b.nval = 3;
  using Add = int (*)(mevt *, const mevt_special_t *, int);
  using Del = int (*)(mevt *, int);
  // The three block lists have calls of the same shape, so a table with a pointer to each list's
  // counter lets one loop test them all.
  struct Ops {
    Add add;
    Del del;
    int mevt::*count;
  } ops[] = {{vexo_add_user, vexo_del_user, &mevt::nuser},
             {vexo_add_status, vexo_del_status, &mevt::nstat},
             {vexo_add_mcinfo, vexo_del_mcinfo, &mevt::nmcinfo}};
  for (const Ops &o : ops) {
    // Position 1 is refused while the list is empty and accepted once it holds one block.
    EXPECT_EQ(o.add(e.get(), &b, 1), 1);
    EXPECT_EQ(o.add(e.get(), &b, 0), 0);
    EXPECT_EQ(o.add(e.get(), &b, 1), 0);
    EXPECT_EQ(e.ev.*o.count, 2);
    EXPECT_EQ(o.del(e.get(), 2), 1);
    EXPECT_EQ(o.del(e.get(), 1), 0);
    EXPECT_EQ(o.del(e.get(), 0), 0);
    EXPECT_EQ(e.ev.*o.count, 0);
  }
  EXPECT_EQ(e->user, nullptr);
  EXPECT_EQ(e->status, nullptr);
  EXPECT_EQ(e->mcinfo, nullptr);
}

TEST(EditFits, AddThenDeleteRestores) {
  Event e;
  mtrack t;
  vexo_init_mtrack(&t);
  mevt_special_t r;
  vexo_init_fit_jk(&r, 0);
  // A fit lives in two parallel lists, the track in rec and its result in fresult, and both must
  // change at the same index.
  ASSERT_EQ(vexo_add_fit(e.get(), &t, &r, 0), 0);
  t.tag = 7;
  r.id = 1;
  ASSERT_EQ(vexo_add_fit(e.get(), &t, &r, 0), 0);
  EXPECT_EQ(e->nfit, 2);
  EXPECT_EQ(e->rec[0].tag, 7);
  EXPECT_EQ(e->fresult[0].id, 1);
  EXPECT_EQ(vexo_del_fit(e.get(), 0), 0);
  EXPECT_EQ(e->nfit, 1);
  EXPECT_EQ(e->rec[0].tag, -1);
  EXPECT_EQ(e->fresult[0].id, 0);

  // A failing second half leaves the fit list as it was.
  EXPECT_EQ(vexo_add_fit(e.get(), &t, nullptr, 0), 1);
  EXPECT_EQ(vexo_add_fit(e.get(), nullptr, &r, 0), 1);
  EXPECT_EQ(vexo_add_fit(e.get(), &t, &r, 2), 1);
  EXPECT_EQ(e->nfit, 1);
  EXPECT_EQ(vexo_del_fit(e.get(), 1), 1);
  EXPECT_EQ(vexo_del_fit(e.get(), 0), 0);
  EXPECT_EQ(e->rec, nullptr);
  EXPECT_EQ(e->fresult, nullptr);
}

TEST(EditTriggers, BitBookkeeping) {
  Event e;
  mevt_special_t tr;
  vexo_init_mevt_special(&tr, 0);
  tr.id = 3;
  ASSERT_EQ(vexo_add_trigger(e.get(), &tr, 0, 3), 0);
  EXPECT_EQ(e->trigger, 1u << 3);
  EXPECT_EQ(e->trigid, 1u << 3);
  // 40 does not fit a 32-bit mask and is recorded in bit 31, the highest one.
  tr.id = 40;
  ASSERT_EQ(vexo_add_trigger(e.get(), &tr, 1, 40), 0);
  EXPECT_EQ(e->trigger, (1u << 3) | (1u << 31));
  EXPECT_EQ(e->trigid, (1u << 3) | (1u << 31));

  EXPECT_EQ(vexo_del_trigger(e.get(), 1, 40), 0);  // bit 31 stays
  EXPECT_EQ(e->trigger, (1u << 3) | (1u << 31));
  EXPECT_EQ(e->trigid, (1u << 3) | (1u << 31));
  // Number 3 has a bit of its own, so deleting its trigger clears that bit in both masks.
  EXPECT_EQ(vexo_del_trigger(e.get(), 0, 3), 0);
  EXPECT_EQ(e->trigger, 1u << 31);
  EXPECT_EQ(e->ntrig, 0);

  // A negative number is refused whether it is the trigger's id or the separate argument, and no
  // trigger is added.
  tr.id = -1;
  EXPECT_EQ(vexo_add_trigger(e.get(), &tr, 0, 0), 1);
  tr.id = 2;
  EXPECT_EQ(vexo_add_trigger(e.get(), &tr, 0, -1), 1);
  EXPECT_EQ(e->ntrig, 0);
  // A bad position still sets the bits, then fails.
  EXPECT_EQ(vexo_add_trigger(e.get(), &tr, 5, 2), 1);
  EXPECT_EQ(e->trigger & (1u << 2), 1u << 2);
  // The failed add left no trigger behind, so there is nothing at index 0 to delete.
  EXPECT_EQ(vexo_del_trigger(e.get(), 0, 2), 1);
}

TEST(Uses, SortIsTotalAndStaysInBounds) {
  mevt_uses_t u[] = {{7, 2}, {3, 1}, {5, 2}};
  vexo_sort_uses(u, 3);
  // The order is by use id first and hit id second: use 1 leads, then hits 5 and 7 of use 2.
  EXPECT_EQ(pairs(u, 3), (std::vector<std::pair<int, int>>{{3, 1}, {5, 2}, {7, 2}}));

  // Many identical pairs and extreme values: the sort must neither read
  // outside the array nor lose pairs.
  std::vector<mevt_uses_t> many(200, mevt_uses_t{4, 4});
  // The smallest int is written as a subtraction because its digits alone do not fit an int.
  // Comparing such values by their difference would overflow.
  many[17] = {-2147483647 - 1, 2147483647};
  many[50] = {2147483647, -2147483647 - 1};
  vexo_sort_uses(many.data(), static_cast<int>(many.size()));
  EXPECT_EQ(many.front().useid, -2147483647 - 1);
  EXPECT_EQ(many.back().useid, 2147483647);
  for (std::size_t i = 1; i + 1 < many.size(); ++i) EXPECT_EQ(many[i].hitid, 4);
}

TEST(Uses, DeleteByFitTriggerAndHit) {
  Event e;
  for (auto [h, u] : {std::pair{1, 0}, {2, 1}, {3, 0}, {2, 0}}) {
    mevt_uses_t p = {h, u};
    vexo_add_fit_uses(e.get(), &p, e->nfit_uses);
    vexo_add_trig_uses(e.get(), &p, e->ntrig_uses);
  }
  // A hit that no pair names is not an error: the call returns 0 and removes nothing.
  EXPECT_EQ(vexo_del_ihit_uses(e.get(), 42), 0);
  EXPECT_EQ(e->nfit_uses, 4);
  // Drops the three pairs with use 0 from the fit list only; the trigger list still has all four.
  EXPECT_EQ(vexo_del_ifit_uses(e.get(), 0), 0);
  EXPECT_EQ(pairs(e->fit_uses, e->nfit_uses), (std::vector<std::pair<int, int>>{{2, 1}}));
  // Deleting by hit works on both lists: it empties the fit list and takes {2, 1} and {2, 0} from
  // the trigger list.
  EXPECT_EQ(vexo_del_ihit_uses(e.get(), 2), 0);
  EXPECT_EQ(e->nfit_uses, 0);
  EXPECT_EQ(e->fit_uses, nullptr);
  EXPECT_EQ(pairs(e->trig_uses, e->ntrig_uses),
            (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}}));
  EXPECT_EQ(vexo_del_itrig_uses(e.get(), 0), 0);
  EXPECT_EQ(e->trig_uses, nullptr);
}

TEST(Uses, CreateAndCountChannels) {
  Header ar;
  // Makes 0 to 9 the valid channels, which puts the hit on channel 12 outside.
  ar->nch = 10;
  Event e;
  EXPECT_EQ(vexo_create_fit_uses(e.get(), 0), 0);
  EXPECT_EQ(e->nfit_uses, 0);
  add_hits(e.get(), {make_hit(4, 1, 10), make_hit(4, 2, 11), make_hit(6, 3, 12),
                     make_hit(12, 4, 13)});
  mevt_uses_t old = {99, 5};
  vexo_add_fit_uses(e.get(), &old, 0);
  // Appends one pair per hit for fit 1 and keeps the pair that was already there.
  EXPECT_EQ(vexo_create_fit_uses(e.get(), 1), 0);
  EXPECT_EQ(pairs(e->fit_uses, e->nfit_uses),
            (std::vector<std::pair<int, int>>{{99, 5}, {10, 1}, {11, 1}, {12, 1}, {13, 1}}));
  EXPECT_EQ(vexo_create_trig_uses(e.get(), 2), 0);
  EXPECT_EQ(e->ntrig_uses, 4);

  // Fit 0 used only the two hits on channel 4 (and one unknown hit).
  for (int hid : {10, 11, 77}) {
    mevt_uses_t p = {hid, 0};
    vexo_add_fit_uses(e.get(), &p, e->nfit_uses);
  }
  // Channels are counted, not hits: 10 and 11 share channel 4, and 77 matches no hit, which gives
  // 1.
  EXPECT_EQ(vexo_count_fit_nch_uses(e.get(), ar.get(), 0), 1);
  // Fit 1 used channels 4, 6 and 12; 12 lies outside the header.
  EXPECT_EQ(vexo_count_fit_nch_uses(e.get(), ar.get(), 1), 2);
  EXPECT_EQ(vexo_count_fit_nch_uses(e.get(), ar.get(), 3), 0);
  // Counting reorders the event's own list, so an index into fit_uses taken before the call may
  // point to another pair afterwards.
  EXPECT_EQ(e->fit_uses[0].useid, 0);  // the pairs were sorted
}

TEST(Ids, UniqueValues) {
  Event e;
  EXPECT_EQ(vexo_unique_mhit_id(e.get()), 0);
  EXPECT_EQ(vexo_unique_gen_id(e.get()), 2);
  add_hits(e.get(), {make_hit(0, 0, 2), make_hit(0, 0, 3), make_hit(0, 0, 0)});
  // One more than the largest id, 3, although 1 is free.
  EXPECT_EQ(vexo_unique_mhit_id(e.get()), 4);
  mtrack t;
  vexo_init_mtrack(&t);
  t.tag = 3;
  vexo_add_gen(e.get(), &t, 0);
  EXPECT_EQ(vexo_unique_gen_id(e.get()), 4);
}

TEST(Ids, RepairHitIds) {
  Event e;
  add_hits(e.get(), {make_hit(0, 0, 5), make_hit(0, 0, 5), make_hit(0, 0, -1)});
  mevt_uses_t p = {5, 0};
  vexo_add_fit_uses(e.get(), &p, 0);
  vexo_add_trig_uses(e.get(), &p, 0);
  // Returns how many hits were renumbered. The first hit keeps 5, while its duplicate and the -1
  // get new ids.
  EXPECT_EQ(vexo_repair_mhit_id(e.get()), 2);
  EXPECT_EQ(hit_ids(e.get()), (std::vector<int>{5, 3, 4}));
  // Id 5 named two hits, so a pair that refers to it is ambiguous and is dropped from both lists.
  EXPECT_EQ(e->nfit_uses, 0);
  EXPECT_EQ(e->fit_uses, nullptr);
  EXPECT_EQ(e->ntrig_uses, 0);

  // Already unique: nothing changes, the pairs stay.
  vexo_add_fit_uses(e.get(), &p, 0);
  EXPECT_EQ(vexo_repair_mhit_id(e.get()), 0);
  EXPECT_EQ(e->nfit_uses, 1);

  // A repaired value must not collide with a later hit's id.
  Event f;
  add_hits(f.get(), {make_hit(0, 0, 1), make_hit(0, 0, 1), make_hit(0, 0, 3),
                     make_hit(0, 0, 4), make_hit(0, 0, 3)});
  // The second 1 cannot become 3 or 4, which later hits hold, so it gets 5 and the last 3 gets 6.
  EXPECT_EQ(vexo_repair_mhit_id(f.get()), 2);
  EXPECT_EQ(hit_ids(f.get()), (std::vector<int>{1, 5, 3, 4, 6}));
}

TEST(Ids, RepairTrackTagsDropsReferences) {
  Event e;
  mtrack t;
  vexo_init_mtrack(&t);
  for (int tag : {2, 2, -1}) {
    t.tag = tag;
    t.parent = 2;
    vexo_add_gen(e.get(), &t, e->ntrack);
  }
  mhit h = make_hit(0, 0, 0);
  h.mt = 2;
  h.ma = 2;
  vexo_add_mhit(e.get(), &h, 0);
  // Tag 2 stood for two tracks, so each parent, mt and ma that pointed to it is reset to -1, even
  // though the first track keeps the tag.
  EXPECT_EQ(vexo_repair_gen_id(e.get()), 2);
  EXPECT_EQ(e->gen[0].tag, 2);
  EXPECT_EQ(e->gen[1].tag, 5);
  EXPECT_EQ(e->gen[2].tag, 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e->gen[i].parent, -1);
  EXPECT_EQ(e->h[0].mt, -1);
  EXPECT_EQ(e->h[0].ma, -1);

  // Tag 5 now belongs to one track only, so a second repair finds nothing to change and must leave
  // this reference alone.
  e->gen[0].parent = 5;
  EXPECT_EQ(vexo_repair_gen_id(e.get()), 0);
  EXPECT_EQ(e->gen[0].parent, 5);
}

}  // namespace
