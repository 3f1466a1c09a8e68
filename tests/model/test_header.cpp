// Header record: life cycle, copy, comparison bits, channel copy, compact header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>

#include "model_test_util.h"

namespace {

// Checks the header record, which holds per-channel tables, calibration, definition lists and a
// comment, and its compact form, which nests channels inside modules. Headers are filled directly
// or through the definition calls, then cleared, copied or compared. Comparison returns a sum of
// bits, one for each group of fields, so a test can name which part differs. Channel tables are
// compared up to nch, whereas initialising covers their full size. Lists, comments and modules are
// heap memory owned by the header, and clearing or freeing it releases them.
array_hdef_t make_def(int id, const char *tag) {
  array_hdef_t d;
  vexo_init_array_hdef(&d);
  d.id = id;
  std::strcpy(d.tag, tag);
  return d;
}

TEST(HeaderLifeCycle, InitialValues) {
  Header ar;
  EXPECT_EQ(ar->id, 2000);
  EXPECT_FLOAT_EQ(ar->depth, -1730.0f);
  EXPECT_EQ(ar->tbegin, -1);
  // The last slot is read because a new header has no channels: an initialiser that stopped at nch
  // would leave the tables unset.
  EXPECT_EQ(ar->type[16383], 2020021);
  EXPECT_FLOAT_EQ(ar->thresh[16383], 0.01f);
  EXPECT_FLOAT_EQ(ar->costh[0], -1.0f);
  EXPECT_FLOAT_EQ(ar->cal[16383].beta_a, 1.0f);
  EXPECT_FLOAT_EQ(ar->cal[16383].beta_tot, 1.0f);
  EXPECT_STREQ(ar->cal_utc.utc_src, "?");
  EXPECT_EQ(ar->def_fit, nullptr);
}

// Every channel of every table starts alike, also in a record that held
// something before.
TEST(HeaderLifeCycle, EveryChannelStartsLikeTheFirst) {
  // Allocated directly rather than through the Header helper, so that the fill pattern is what the
  // initialiser finds.
  std::unique_ptr<array> ar(new array);
  std::memset(ar.get(), 0x55, sizeof(array));
  vexo_init_array(ar.get());
  // Channel 0 serves as the reference for the loop, which compares the other channels with it.
  EXPECT_EQ(ar->costh[0], -1.0f);
  EXPECT_EQ(ar->sensit[0], 1.0f);
  for (int i = 1; i < VEXO_MAXCHANNEL; ++i) {
    ASSERT_EQ(ar->str[i], ar->str[0]) << i;
    ASSERT_EQ(ar->clust[i], ar->clust[0]) << i;
    ASSERT_EQ(ar->x[i], ar->x[0]) << i;
    ASSERT_EQ(ar->y[i], ar->y[0]) << i;
    ASSERT_EQ(ar->z[i], ar->z[0]) << i;
    ASSERT_EQ(ar->costh[i], ar->costh[0]) << i;
    ASSERT_EQ(ar->type[i], ar->type[0]) << i;
    ASSERT_EQ(ar->serial[i], ar->serial[0]) << i;
    ASSERT_EQ(ar->thresh[i], ar->thresh[0]) << i;
    ASSERT_EQ(ar->sensit[i], ar->sensit[0]) << i;
    // Comparing bytes covers the whole calibration record, so a field added to it later is checked
    // without a change here.
    ASSERT_EQ(std::memcmp(&ar->cal[i], &ar->cal[0], sizeof ar->cal[0]), 0) << i;
  }
}

// Clearing raises array_id from 0 to 1 and puts the rest back to its starting state. The values
// are set in different kinds of storage, tables, nested records, a list and a heap string, so that
// each way of resetting is used.
TEST(HeaderLifeCycle, ClearKeepsOnlyRaisedArrayId) {
  Header ar;
  ar->nch = 3;
  ar->x[2] = 5.0f;
  ar->cal[1].t_0 = 3.0f;
  std::strcpy(ar->cal_utc.utc_src, "gps");
  array_hdef_t d = make_def(1, "trig");
  vexo_array_add_trigger_def(ar.get(), &d, 0);
  // Must come from the heap, since clearing releases it.
  ar->comment = static_cast<char *>(std::calloc(4, 1));
  vexo_clear_array(ar.get());
  EXPECT_EQ(ar->array_id, 1u);
  EXPECT_EQ(ar->nch, 0);
  EXPECT_FLOAT_EQ(ar->x[2], 0.0f);
  EXPECT_FLOAT_EQ(ar->cal[1].t_0, 0.0f);
  EXPECT_STREQ(ar->cal_utc.utc_src, "?");
  EXPECT_EQ(ar->n_trigger, 0);
  EXPECT_EQ(ar->def_trig, nullptr);
  EXPECT_EQ(ar->comment, nullptr);
}

TEST(HeaderCopy, DeepCopiesListsAndComment) {
  Header in;
  in->nch = 2;
  in->z[1] = -400.0f;
  array_hdef_t d = make_def(3, "fit-a");
  // The same local definition goes into two lists. Each list stores its own copy, so the local one
  // can be reused.
  vexo_array_add_fit_def(in.get(), &d, 0);
  vexo_array_add_user_def(in.get(), &d, 0);
  in->comment = static_cast<char *>(std::malloc(6));
  std::strcpy(in->comment, "hello");
  in->tmp = std::malloc(4);
  Header out;
  vexo_cp_array(out.get(), in.get());
  // A result of 0 says that the contents agree but nothing about sharing, so the pointers are
  // checked separately.
  EXPECT_EQ(vexo_comp_array(out.get(), in.get()), 0);
  EXPECT_NE(out->def_fit, in->def_fit);
  EXPECT_NE(out->def_user, in->def_user);
  EXPECT_NE(out->comment, in->comment);
  EXPECT_STREQ(out->comment, "hello");
  EXPECT_EQ(out->tmp, nullptr);
  // Freeing the source first shows that the copied list does not lean on its memory.
  vexo_free_array(in.get());
  EXPECT_STREQ(out->def_fit[0].tag, "fit-a");
}

// One row: a change made to the second of two equal headers and the bits the comparison must then
// return.
struct CompCase {
  const char *name;
  std::function<void(array *)> change;
  int bits;
};

// The bits are 0x1 for general fields, 0x2 for positions and strings, 0x4 for hardware values, 0x8
// for calibration, and 0x10 to 0x100 for the trigger, user, fit, status and MC lists.
TEST(HeaderCompare, DifferenceBits) {
  // Positions have a tolerance: a shift of 0.005 passes and 0.02 does not. Thresholds are held
  // tighter, as 0.0001 already counts. NaN must count as a difference, although any "greater than
  // tolerance" test on it is false. Channel 10 lies just past the ten in use and is ignored.
  const CompCase cases[] = {
      {"identical", [](array *) {}, 0},
      {"x by 0.005", [](array *a) { a->x[5] += 0.005f; }, 0},
      {"x by 0.02", [](array *a) { a->x[5] += 0.02f; }, 0x2},
      {"z NaN", [](array *a) { a->z[5] = NAN; }, 0x2},
      {"string", [](array *a) { a->str[9] = 4; }, 0x2},
      {"channel beyond nch", [](array *a) { a->x[10] = 99.0f; }, 0},
      {"thresh by 0.0001", [](array *a) { a->thresh[3] += 0.0001f; }, 0x4},
      {"serial", [](array *a) { a->serial[0] = 17; }, 0x4},
      {"depth", [](array *a) { a->depth = -1800.0f; }, 0x1},
      {"nrun", [](array *a) { a->nrun = 2; }, 0x1},
      {"longitude NaN", [](array *a) { a->longitude = NAN; }, 0x1},
      {"calibration value", [](array *a) { a->cal[9].kappa_tot = 0.5f; }, 0x8},
      {"calibration flag", [](array *a) { a->cal[0].flag = 1; }, 0x8},
      {"calibration presence", [](array *a) { a->is_calib.tot = 1; }, 0x8},
      {"not compared", [](array *a) {
         // These fields are left out of the comparison, so two headers reported as equal may still
         // differ in them.
         a->clust[1] = 3;
         a->tbegin = 100;
         std::strcpy(a->cal_utc.utc_src, "gps");
       }, 0},
      {"trigger tag", [](array *a) { std::strcpy(a->def_trig[0].tag, "other"); }, 0x10},
      {"trigger count", [](array *a) { vexo_del_trig_def(a, 0); }, 0x10},
      {"user word", [](array *a) { std::strcpy(a->def_user[0].words[0], "w"); }, 0x20},
      {"fit id", [](array *a) { a->def_fit[0].id = 8; }, 0x40},
      {"status pars", [](array *a) { a->def_stat[0].npars = 1; }, 0x80},
      {"mc info", [](array *a) { a->def_mcinfo[0].nwords = 2; }, 0x100},
      {"several at once", [](array *a) {
         // One change in each of three groups adds up: 0x1 + 0x2 + 0x4 = 0x7.
         a->id = 1;
         a->y[0] = 1.0f;
         a->sensit[0] = 0.5f;
       }, 0x7},
  };
  for (const CompCase &c : cases) {
    Header a, b;
    // Both headers are built by the same steps, and afresh for every row, so no change carries
    // over into the next.
    for (array *h : {a.get(), b.get()}) {
      h->nch = 10;
      h->is_calib.geo = 1;
      for (int i = 0; i < 10; ++i) h->x[i] = static_cast<float>(i) * 10.0f;
      array_hdef_t d = make_def(1, "def");
      // One word is declared in use; with a count of 0 the "user word" row would change a word
      // that is not compared.
      d.nwords = 1;
      std::strcpy(d.words[0], "val");
      vexo_array_add_trigger_def(h, &d, 0);
      vexo_array_add_user_def(h, &d, 0);
      vexo_array_add_fit_def(h, &d, 0);
      vexo_array_add_stat_def(h, &d, 0);
      // The MC list is filled through the general list call, which takes the list and its count by
      // address.
      vexo_add_array_hdef(&h->def_mcinfo, &h->n_mcinfo, &d, 0);
    }
    c.change(b.get());
    EXPECT_EQ(vexo_comp_array(a.get(), b.get()), c.bits) << c.name;
  }
}

// Clearing is not the same as starting anew: array_id is now 1 instead of 0, and that alone sets
// the general bit.
TEST(HeaderCompare, ClearedHeaderDiffersInId) {
  Header a, b;
  EXPECT_EQ(vexo_comp_array(a.get(), b.get()), 0);
  vexo_clear_array(b.get());
  EXPECT_EQ(vexo_comp_array(a.get(), b.get()), 0x1);
}

// Channel 0 differs in position, threshold and calibration, but with nch 0 in both headers no
// channel is looked at.
TEST(HeaderCompare, NoChannelsComparedWhenEmpty) {
  Header a, b;
  b->x[0] = 50.0f;
  b->thresh[0] = 3.0f;
  b->cal[0].ped = 2.0f;
  EXPECT_EQ(vexo_comp_array(a.get(), b.get()), 0);
  // A count beyond the tables is compared, not read past.
  a->nch = b->nch = 1 << 20;
  // With 1048576 channels claimed, the comparison has to stop at the table size, and the three
  // differences in channel 0 now appear as 0x2, 0x4 and 0x8.
  EXPECT_EQ(vexo_comp_array(a.get(), b.get()), 0x2 | 0x4 | 0x8);
}

TEST(HeaderChannels, ChannelCopy) {
  Header in, out;
  in->str[4] = 2;
  in->clust[4] = 6;
  in->z[4] = -300.0f;
  in->sensit[4] = 0.8f;
  in->cal[4].t_0 = 12.0f;
  // The source and target indices are independent, here 4 to 7. The copy does not raise nch, so
  // the caller has to keep the count.
  vexo_channel_cp(out.get(), 7, in.get(), 4);
  EXPECT_EQ(out->str[7], 2);
  EXPECT_EQ(out->clust[7], 6);
  EXPECT_FLOAT_EQ(out->z[7], -300.0f);
  EXPECT_FLOAT_EQ(out->sensit[7], 0.8f);
  EXPECT_FLOAT_EQ(out->cal[7].t_0, 12.0f);
  EXPECT_EQ(out->nch, 0);
  // Out-of-table indices are ignored.
  vexo_channel_cp(out.get(), 16384, in.get(), 4);
  vexo_channel_cp(out.get(), 0, in.get(), -1);
  // Slot 0 was the target of the call with source -1, and it must keep its starting value.
  EXPECT_EQ(out->str[0], 0);
}

// One call finds both a free id and a free tag, and looks only at its own list. The trigger list
// holds ids 0 and 1 with "trig" and "trig1", giving 2 and "trig2", while the empty status list
// gives 0 and leaves the tag as it is.
TEST(HeaderDefs, UniqueIdsPerList) {
  Header ar;
  array_hdef_t t0 = make_def(0, "trig");
  array_hdef_t t1 = make_def(1, "trig1");
  vexo_array_add_trigger_def(ar.get(), &t0, 0);
  vexo_array_add_trigger_def(ar.get(), &t1, 1);
  char tag[64];
  EXPECT_EQ(vexo_unique_trigger_id(tag, ar.get(), "trig"), 2);
  EXPECT_STREQ(tag, "trig2");
  EXPECT_EQ(vexo_unique_status_id(tag, ar.get(), "trig"), 0);
  EXPECT_STREQ(tag, "trig");
  EXPECT_EQ(vexo_unique_user_id(tag, ar.get(), "user"), 0);
  EXPECT_STREQ(tag, "user");
  EXPECT_EQ(vexo_del_trig_def(ar.get(), 2), 1);
  // Deleting the first entry moves the second to index 0.
  EXPECT_EQ(vexo_del_trig_def(ar.get(), 0), 0);
  EXPECT_STREQ(ar->def_trig[0].tag, "trig1");
}

TEST(CompactHeader, LifeCycle) {
  mhead_t h;
  vexo_init_mhead(&h);
  EXPECT_EQ(h.id, 2000);
  EXPECT_STREQ(h.cal_utc.utc_src, "?");
  h.n_om = 2;
  // The header takes ownership of the module array and, through it, of each module's channel
  // array. Both must come from malloc.
  h.om = static_cast<mom_def_t *>(std::malloc(2 * sizeof(mom_def_t)));
  for (int i = 0; i < 2; ++i) {
    // New memory is raw, so each module is initialised before its count and channel pointer are
    // set; doing it afterwards would overwrite them.
    vexo_init_mom(&h.om[i]);
    h.om[i].n_ch = 3;
    h.om[i].ch = static_cast<mch_def_t *>(std::malloc(3 * sizeof(mch_def_t)));
    for (int j = 0; j < 3; ++j) vexo_init_mch(&h.om[i].ch[j]);
  }
  EXPECT_EQ(h.om[1].type, 2020021);
  EXPECT_EQ(h.om[1].costh, -1);
  EXPECT_FLOAT_EQ(h.om[1].ch[2].thresh, 0.01f);
  EXPECT_FLOAT_EQ(h.om[1].ch[2].cal.beta_a, 1.0f);
  array_hdef_t d = make_def(0, "fit");
  vexo_add_array_hdef(&h.def_fit, &h.n_fit, &d, 0);
  // Release has to go from the inside out: the channel arrays first, then the modules that point
  // to them, and the definition list besides.
  vexo_clear_mhead(&h);  // ASan reports anything left behind
  EXPECT_EQ(h.array_id, 1u);
  EXPECT_EQ(h.om, nullptr);
  EXPECT_EQ(h.n_om, 0);
  EXPECT_EQ(h.def_fit, nullptr);
  // Freeing after a clear must cope with a header that owns nothing any more.
  vexo_free_mhead(&h);
}

}  // namespace
