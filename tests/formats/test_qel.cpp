// The qel ASCII format: file header line, record parsers, events, skipping,
// writing, and the geometry file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "formats/halvek_internal.h"
#include "formats/qel_internal.h"
#include "test_halvek_util.h"
#include "vexo/model.h"
#include "vexo/qel.h"
#include "vexo/sky.h"

using fmt_test::Event;
using fmt_test::Handle;
using fmt_test::Header;
using fmt_test::TempPath;
using namespace vexo::detail;

namespace {

// Exercises the qel text format at three levels: single record parsers fed literal strings, whole
// events read or written through a handle, and the geometry file on disk. A reading test first
// passes the file header line through open_text, then lets the event reader take the records up to
// EN; a writing test compares the text collected by the handle. Much of the expected data follows
// from units: in MU, SH and FT records a position of 100 is 1.0 in memory, and a MU or SH energy
// of 2.5 is 2500. File channels, slots and strings count from one.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// What opening does for a qel file: the file header line.
int open_text(Handle &h) {
  std::string line;
  if (!vexo::detail::read_ascii_line(h.get(), line)) return VEXO_EOF;
  int r = vexo_qel_FH(line.c_str(), h.get());
  // The header line was read here and not by the event reader, so it is counted by hand; later
  // line counts start from this 1.
  h->fpos = 1;
  // The second step runs only after a good FH line; otherwise the code of the FH parser is passed
  // on unchanged.
  return r == 0 ? vexo_rhd_qel(h.get()) : r;
}

// Arrays that the record parsers grow, freed at the end.
struct Tracks {
  // Null and zero form the empty list that the first record grows. The parsers get the addresses
  // of both, since pointer and count change together.
  mtrack *tr = nullptr;
  int n = 0;
  ~Tracks() {
    // What each track owns has to go before the array that holds the tracks.
    for (int i = 0; i < n; ++i) vexo_free_mtrack(&tr[i]);
    std::free(tr);
  }
};
struct Hits {
  mhit *h = nullptr;
  int n = 0;
  ~Hits() {
    for (int i = 0; i < n; ++i) vexo_free_mhit(&h[i]);
    std::free(h);
  }
};
// The two arrays run in parallel under one count: each accepted FT or SP record adds a track and a
// result at the same index.
struct Fits {
  mtrack *tr = nullptr;
  mevt_special_t *res = nullptr;
  int n = 0;
  ~Fits() {
    std::free(tr);
    std::free(res);
  }
};

TEST(QelFileHeader, MonteCarloAndDataLines) {
  // The word after the kind lands in different places: "MC 12" sets version 12 and no creator,
  // while "DATA run7.dat" sets version 0.0 and a creator line built from the major number and the
  // name.
  struct Case {
    const char *line;
    int code, fmajor, mc_id;
    const char *mc_vers, *creator;
  } cases[] = {
      {"FH 3 MC 12\n", 0, 3, 'M', "12", nullptr},
      {"FH 2 DATA run7.dat\n", 0, 2, 'D', "0.0", "!qelcalib (2) run7.dat\n"},
      // A file of unknown kind reads back as a data file.
      {"FH 3 MC unknown\n", 0, 3, 'D', "0.0", "!qelcalib (3) \n"},
      {"FH 4\n", 0, 4, 'D', "0.0", "!qelcalib (4) \n"},
      {"FH x\n", -576, 9, 'U', "0.", nullptr},
      {"V 2000.1.2\n", -576, 9, 'U', "0.", nullptr},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_QEL, 0);
    // A value that no line in the table contains: rejected lines must leave the 9 standing,
    // accepted ones replace it.
    h->fmajor = 9;
    EXPECT_EQ(vexo_qel_FH(c.line, h.get()), c.code) << c.line;
    EXPECT_EQ(h->fmajor, c.fmajor) << c.line;
    EXPECT_EQ(h->info.qel.mc_id, c.mc_id) << c.line;
    EXPECT_STREQ(h->info.qel.mc_vers, c.mc_vers) << c.line;
    // EXPECT_STREQ treats two null pointers as equal, so a nullptr in the table demands that no
    // creator was set.
    EXPECT_STREQ(h->creator, c.creator) << c.line;
  }
}

TEST(QelFileHeader, WrittenByKind) {
  // Of these three kinds only 'M' puts its version into the line; the other two end in the word
  // unknown whatever mc_vers holds.
  struct Case {
    int mc_id;
    const char *vers, *line;
  } cases[] = {
      {'D', "0.0", "FH 3 DATA unknown\n"},
      {'M', "17", "FH 3 MC 17\n"},
      {'U', "0.", "FH 3 MC unknown\n"},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_QEL, 1);
    h->info.qel.mc_id = c.mc_id;
    std::strcpy(h->info.qel.mc_vers, c.vers);
    EXPECT_EQ(vexo_whd_qel(h.get()), 0);
    EXPECT_EQ(h.text(), c.line);
  }
}

TEST(QelRecords, HitPulses) {
  // The number of hits follows the complete time and width pairs, not the announced count: 9
  // announced with five pairs gives five hits, 0 announced with one pair gives one. Four fields
  // are enough for success, three give -808, and a negative count gives -809.
  struct Case {
    const char *s;
    int code, nhits;
  } cases[] = {
      // Three pulses announced, two pairs present: two hits.
      {" 7 2.5 3 40 10 1 20 2", 0, 2},
      {" 7 2.5 0 40 10 1", 0, 1},
      {" 7 2.5 0 40", 0, 0},
      {" 7 2.5 9 40 1 1 2 2 3 3 4 4 5 5", 0, 5},
      {" 7 2.5 2", -808, 0},
      {"", -808, 0},
      {" 7 2.5 -1 40 10 1", -809, 0},
  };
  for (const Case &c : cases) {
    Hits hits;
    EXPECT_EQ(qel_rd_HT(c.s, &hits.h, &hits.n), c.code) << c.s;
    ASSERT_EQ(hits.n, c.nhits) << c.s;
    for (int i = 0; i < hits.n; ++i) {
      // Channel 7 in the record is index 6 in memory.
      EXPECT_EQ(hits.h[i].ch, 6) << c.s;
      // The parser sees no geometry, so the string stays 0 here; the event reader fills it in from
      // the array header.
      EXPECT_EQ(hits.h[i].str, 0);
      EXPECT_EQ(hits.h[i].mt, -1);
      // The one amplitude of the record goes to the first hit and the rest get 0, so a sum over
      // the hits counts the 40 once.
      EXPECT_FLOAT_EQ(hits.h[i].amp, i == 0 ? 40.0f : 0.0f) << c.s;
    }
  }
  Hits hits;
  ASSERT_EQ(qel_rd_HT(" 7 2.5 3 40 10 1 20 2", &hits.h, &hits.n), 0);
  EXPECT_FLOAT_EQ(hits.h[1].t, 20.0f);
  EXPECT_FLOAT_EQ(hits.h[1].tot, 2.0f);
}

TEST(QelRecords, MuonReservesSlotsForItsShowers) {
  Tracks t;
  // Eight fields: the end is the start; direction from the angles.
  ASSERT_EQ(qel_rd_MU(" 1 2.5 3 180 0 100 200 300", &t.tr, &t.n), 0);
  // The third field, 3, counts the muon itself plus two places for showers.
  ASSERT_EQ(t.n, 3);
  EXPECT_EQ(t.tr[0].id, 5);
  // An id of -1 marks a reserved place that a later SH record may fill.
  EXPECT_EQ(t.tr[1].id, -1);
  EXPECT_EQ(t.tr[2].id, -1);
  EXPECT_FLOAT_EQ(t.tr[0].e, 2500.0f);
  EXPECT_FLOAT_EQ(t.tr[0].x, 1.0f);
  EXPECT_FLOAT_EQ(t.tr[0].z, 3.0f);
  // The angles of a MU record give the direction of travel, while costh has the opposite sign:
  // zenith 180 gives pz = cos(180) = -1 and costh = +1.
  EXPECT_FLOAT_EQ(t.tr[0].costh, 1.0f);
  EXPECT_FLOAT_EQ(t.tr[0].pz, -1.0f);
  EXPECT_FLOAT_EQ(t.tr[0].length, 0.0f);
  EXPECT_EQ(t.tr[0].nmuon, 1);

  // The first two fields are the muon number and the slot, counted from one with the muon in slot
  // 1. Slot 2 is therefore tr[1], and the list does not grow.
  ASSERT_EQ(qel_rd_SH(" 1 2 1 5 0 10 20 30", &t.tr, &t.n), 0);
  ASSERT_EQ(qel_rd_SH(" 1 3 4 6 0 10 20 30", &t.tr, &t.n), 0);
  EXPECT_EQ(t.tr[1].id, 1001);
  // The id is not simply 1000 plus the kind: kind 4 gives 1002, and in ReadsRecordsUpToEN kind 2
  // gives 1003.
  EXPECT_EQ(t.tr[2].id, 1002);
  EXPECT_FLOAT_EQ(t.tr[1].e, 5000.0f);
  EXPECT_FLOAT_EQ(t.tr[1].x, 0.1f);
  EXPECT_FLOAT_EQ(t.tr[1].length, 0.0f);
  EXPECT_FLOAT_EQ(t.tr[1].pz, -1.0f);  // the muon's direction
  EXPECT_EQ(t.tr[1].nmuon, 0);

  // Eleven fields: direction and length from start to end.
  ASSERT_EQ(qel_rd_MU(" 2 1 1 0 0 0 0 100 0 0 0 0", &t.tr, &t.n), 0);
  // A slot count of 1 reserves nothing beyond the muon, so the list grows from 3 to 4.
  ASSERT_EQ(t.n, 4);
  EXPECT_FLOAT_EQ(t.tr[3].length, 1.0f);
  EXPECT_FLOAT_EQ(t.tr[3].pz, -1.0f);
  // In this record the angles and the points disagree. The leg from z 100 down to 0 sets pz to -1,
  // while costh still comes from the zenith field 0, as -cos(0) = -1.
  EXPECT_FLOAT_EQ(t.tr[3].costh, -1.0f);

  // An energy beyond the float range in memory units is infinite.
  ASSERT_EQ(qel_rd_MU(" 3 1e38 1 0 0 0 0 0", &t.tr, &t.n), 0);
  EXPECT_TRUE(std::isinf(t.tr[4].e));
}

TEST(QelRecords, BadMuonsAndShowers) {
  // A null sh means that the muon record itself must fail; otherwise the muon must pass and the
  // code is that of the shower. Those muons reserve two slots, so slot 3 lies outside, slot 1 is
  // the muon, and only slot 2 could take a shower.
  struct Case {
    const char *mu, *sh;
    int code;
  } cases[] = {
      {" 1 2.5 1 0 0 0 0 100 0", nullptr, -677},
      {" 1 2.5 1 0", nullptr, -677},
      {" 1 2.5 0 0 0 0 0 100", nullptr, -680},
      {" 1 2.5 200000 0 0 0 0 100", nullptr, -680},
      {" 1 2.5 2 0 0 0 0 100", " 1 2 1 5 0 1 2", -741},
      {" 1 2.5 2 0 0 0 0 100", " 2 2 1 5 0 1 2 3", -763},
      {" 1 2.5 2 0 0 0 0 100", " 1 3 1 5 0 1 2 3", -763},
      {" 1 2.5 2 0 0 0 0 100", " 1 1 1 5 0 1 2 3", -763},
      // No muon before: the first track is the muon itself, not a slot.
      {" 1 2.5 2 0 0 0 0 100", " 0 2 1 5 0 1 2 3", -763},
  };
  for (const Case &c : cases) {
    // A fresh list for each case, so that a slot reserved by an earlier muon cannot accept this
    // shower.
    Tracks t;
    int r = qel_rd_MU(c.mu, &t.tr, &t.n);
    if (c.sh != nullptr) {
      ASSERT_EQ(r, 0) << c.mu;
      r = qel_rd_SH(c.sh, &t.tr, &t.n);
    }
    EXPECT_EQ(r, c.code) << c.mu << " / " << (c.sh ? c.sh : "");
  }
}

TEST(QelRecords, FitAndSurfaceTracks) {
  Fits f;
  ASSERT_EQ(qel_rd_FT(" 60 90 100 200 300 2.5 12.5 7", &f.tr, &f.res, &f.n), 0);
  // Five fields are the least an FT record needs; the missing sixth leaves val[7] at 0.
  ASSERT_EQ(qel_rd_FT(" 0 0 0 0 0", &f.tr, &f.res, &f.n), 0);
  ASSERT_EQ(qel_rd_SP(" 5.5 60 90 100 200 7 8", &f.tr, &f.res, &f.n), 0);
  ASSERT_EQ(f.n, 3);
  const mtrack &ft = f.tr[0];
  EXPECT_EQ(ft.id, 5);
  // The tag is the position in the list: 0, 1 and 2 for the three records, FT and SP alike.
  EXPECT_EQ(ft.tag, 0);
  // Unlike in a MU record, the zenith is used without a change of sign: 60 degrees gives +0.5. The
  // direction of travel is still opposite, so py is -sin(60) times sin(90), about -0.866.
  EXPECT_NEAR(ft.costh, 0.5f, 1e-6);
  EXPECT_NEAR(ft.phi, 90 * kDeg, 1e-6);
  EXPECT_FLOAT_EQ(ft.x, 1.0f);
  EXPECT_FLOAT_EQ(ft.z, 3.0f);
  EXPECT_FLOAT_EQ(ft.t, 12.5f);
  EXPECT_FLOAT_EQ(ft.length, 1e6f);
  EXPECT_NEAR(ft.py, -std::sqrt(0.75), 1e-6);
  EXPECT_EQ(f.tr[1].tag, 1);
  EXPECT_EQ(f.res[1].val[7], 0.0f);
  // The sixth FT field, 2.5, ends up in val[7]; the last two SP fields, 7 and 8, go to val[4] and
  // val[5].
  const float ft_vals[8] = {0, -1, 0, 0, 0, 0, -1, 2.5f};
  const float sp_vals[8] = {9000, 0, 0, 0, 7, 8, -1, 0};
  EXPECT_EQ(f.res[0].id, 0);
  EXPECT_EQ(f.res[2].id, 0);
  ASSERT_EQ(f.res[0].nval, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(f.res[0].val[i], ft_vals[i]) << i;
    EXPECT_FLOAT_EQ(f.res[2].val[i], sp_vals[i]) << i;
  }
  const mtrack &sp = f.tr[2];
  // SP positions are taken as they stand, whereas FT turns 100 into 1. The record has no z, so
  // that is 0.
  EXPECT_FLOAT_EQ(sp.x, 100.0f);
  EXPECT_FLOAT_EQ(sp.y, 200.0f);
  EXPECT_FLOAT_EQ(sp.z, 0.0f);
  EXPECT_EQ(sp.tag, 2);

  EXPECT_EQ(qel_rd_FT(" 1 2 3 4", &f.tr, &f.res, &f.n), -950);
  EXPECT_EQ(qel_rd_SP(" 1 2 3 4", &f.tr, &f.res, &f.n), -891);
  // A record that is too short must add neither a track nor a result, or the two arrays would no
  // longer match the count.
  EXPECT_EQ(f.n, 3);
}

TEST(QelRecords, DataHeaderTime) {
  // Year and day of the year become the day number: day 1 of 2004 is 53005, day 2 is 53006. The
  // fraction of the seconds is cut after six digits, so 7.0000039 gives 3 microseconds, or 3000
  // ns.
  struct Case {
    const char *s;
    int mjd, secs, nsecs, enr;
    unsigned trigger;
  } cases[] = {
      {" 2004 1 12.5 12.5 9 3 2", 53005, 12, 500000000, 9, 3},
      // Digits taken as digits: 1 microsecond stays 1.
      {" 2004 2 7.000001 0 1", 53006, 7, 1000, 1, 0},
      {" 2004 2 7.0000039 0 1", 53006, 7, 3000, 1, 0},
      {" 2004 2 7", 53006, 7, 0, 0, 0},
      {"", -1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Event ev;
    // Missing fields are no error for this parser: even an empty record returns 0 and leaves the
    // day at -1.
    EXPECT_EQ(qel_rd_DH(c.s, ev.get()), 0);
    EXPECT_EQ(ev->mjd, c.mjd) << c.s;
    EXPECT_EQ(ev->secs, c.secs) << c.s;
    EXPECT_EQ(ev->nsecs, c.nsecs) << c.s;
    EXPECT_EQ(ev->enr, c.enr) << c.s;
    EXPECT_EQ(ev->trigger, c.trigger) << c.s;
  }
  Event ev;
  // Set beforehand to show that an unreadable number yields 0 and does not keep the old value.
  ev->enr = 4;
  qel_rd_EH(" x", ev.get());
  EXPECT_EQ(ev->enr, 0);
  qel_rd_EH(" 17 1 2", ev.get());
  EXPECT_EQ(ev->enr, 17);
}

TEST(QelEvent, BadEventsGiveTheirCodes) {
  struct Case {
    const char *file;
    int code;
  } cases[] = {
      {"qel-version-1.qel", -205},         {"qel-second-dh.qel", -221},
      {"qel-eh-after-dh.qel", -224},       {"qel-mu-nine-fields.qel", -227},
      {"qel-mu-no-slots.qel", -227},       {"qel-mu-huge-slot-count.qel", -227},
      {"qel-sh-no-muon.qel", -229},        {"qel-sh-slot-outside.qel", -229},
      {"qel-ft-four-fields.qel", -232},    {"qel-sp-four-fields.qel", -235},
      {"qel-ht-negative-pulses.qel", -237}, {"qel-ht-two-fields.qel", -237},
      {"qel-ends-before-en.qel", VEXO_EOF},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_QEL, 0, fmt_test::slurp(fmt_test::data_path(c.file)));
    // Each header line is good, so the code checked below comes from the event reader, for the
    // version 1 file as well.
    ASSERT_EQ(open_text(h), 0) << c.file;
    Header ar;
    Event ev;
    // The event reader reports its own code for the kind of record, not that of the parser: too
    // few HT fields are -808 in qel_rd_HT but -237 here.
    EXPECT_EQ(vexo_revt_qel(h.get(), ev.get(), ar.get()), c.code) << c.file;
  }
}

// A geometry of three strings; string 2 has no modules.
void fill_geometry(array *ar) {
  ar->depth = 1730;
  ar->nstr = 3;
  ar->nch = 3;
  const float x[] = {10, 10, -5}, y[] = {20, 20, 5}, z[] = {-100, -110, -50};
  // The three values cover the module types in the file: -1 is written as down.pmt, 1 as up.pmt
  // and 0 as unknown.pmt.
  const float costh[] = {-1, 1, 0};
  const int str[] = {1, 1, 3};
  for (int i = 0; i < 3; ++i) {
    ar->x[i] = x[i];
    ar->y[i] = y[i];
    ar->z[i] = z[i];
    ar->costh[i] = costh[i];
    ar->str[i] = str[i];
  }
}

TEST(QelEvent, ReadsRecordsUpToEN) {
  TempPath geo("geo");
  Header g;
  fill_geometry(g.get());
  ASSERT_EQ(vexo_warr_qel(geo.path.c_str(), g.get()), 0);
  Header ar;
  ASSERT_EQ(vexo_rarr_qel(geo.path.c_str(), ar.get()), 0);
  // Neither text holds a run number; the event takes it from the array header.
  ar->nrun = 31;
  Handle h(VEXO_FORMAT_QEL, 0,
           "FH 3 MC 5\n"
           "EH 12 1 3 1 2 3 4\n"
           "MU 1 2.5 3 180 0 100 200 300\n"
           "SH 1 2 1 5 0 10 20 30\n"
           "SH 1 3 2 5 0 10 20 30\n"
           "HT 3 1.0 2 40 10 1 20 2\n"
           "HT 1 1.0 1 30 5 1\n"
           "XX unknown record\n"
           "FT 60 90 100 200 300 2.5 12.5 7\n"
           "EN\n"
           "EH 13\n"
           "EN\n");
  ASSERT_EQ(open_text(h), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_qel(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->nrun, 31);
  EXPECT_EQ(ev->enr, 12);
  ASSERT_EQ(ev->ntrack, 3);
  EXPECT_EQ(ev->gen[1].id, 1001);
  EXPECT_EQ(ev->gen[2].id, 1003);
  // Tags made unique.
  EXPECT_GE(ev->gen[0].tag, 0);
  EXPECT_NE(ev->gen[0].tag, ev->gen[1].tag);
  EXPECT_NE(ev->gen[1].tag, ev->gen[2].tag);
  ASSERT_EQ(ev->nhits, 3);
  EXPECT_EQ(ev->h[0].str, 3);  // channel 2 is on string 3
  EXPECT_EQ(ev->h[2].str, 1);
  // Three hits lie on two channels, since the first HT record gave two of them.
  EXPECT_EQ(ev->nch, 2);
  EXPECT_EQ(ev->nstr, 2);
  ASSERT_EQ(ev->nfit, 1);
  // One header line plus nine lines up to EN, with the unknown XX record counted too.
  EXPECT_EQ(h->fpos, 10);
  ASSERT_EQ(vexo_revt_qel(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->enr, 13);
  // The same event object is used again, so the three hits of event 12 must be gone.
  EXPECT_EQ(ev->nhits, 0);
  EXPECT_EQ(vexo_revt_qel(h.get(), ev.get(), ar.get()), VEXO_EOF);
}

TEST(QelSkip, ResumesAtTheNextEvent) {
  Handle h(VEXO_FORMAT_QEL, 0, "FH 3 MC 5\nEH 1\nHT 1\nEN\nEH 2\nEN\nEH 3\nEN\n");
  ASSERT_EQ(open_text(h), 0);
  Header ar;
  Event ev;
  ASSERT_EQ(vexo_revt_qel(h.get(), ev.get(), ar.get()), -237);
  // The bad record was the last before EN: the skip ends at that EN.
  ASSERT_EQ(vexo_skipevt_qel(h.get()), 0);
  ASSERT_EQ(vexo_revt_qel(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->enr, 2);
  // Event 2 was read through its EN, so this skip uses up event 3 and leaves nothing for the next
  // one.
  ASSERT_EQ(vexo_skipevt_qel(h.get()), 0);
  EXPECT_EQ(vexo_skipevt_qel(h.get()), VEXO_EOF);
}

/* ---------------------------------------------------------------- writing */

void fill_event(mevt *ev) {
  ev->enr = 5;
  // Set by hand and different from the single hit added below, so the two counts cannot be
  // mistaken for each other in the EH line.
  ev->nch = 2;
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = 5;
  t.e = 2000;
  t.costh = 1;
  t.phi = 0;
  t.x = 1;
  t.y = 2;
  t.z = 3;
  t.px = 0;
  t.py = 0;
  t.pz = -1;
  // With pz = -1 the end lies at z = 3 - 10 = -7, which the MU record shows as -700.0.
  t.length = 10;
  vexo_add_gen(ev, &t, 0);
  vexo_init_mtrack(&t);
  t.id = 1001;
  // SH records carry whole thousands: 2400 is written as 2.
  t.e = 2400;
  t.x = 0.1f;
  t.y = 0.2f;
  t.z = 0.3f;
  vexo_add_gen(ev, &t, 1);
  t.id = 1002;
  t.e = 3000;
  t.x = -0.5f;
  t.y = 0;
  t.z = 0.25f;
  vexo_add_gen(ev, &t, 2);
  mhit h;
  vexo_init_mhit(&h);
  h.ch = 3;
  h.amp = 1.5f;
  h.t = 100.5f;
  h.tot = 2;
  vexo_add_mhit(ev, &h, 0);
  mtrack f;
  vexo_init_mtrack(&f);
  f.costh = 0.5f;
  f.phi = static_cast<float>(90 * kDeg);
  f.x = 1;
  f.y = 2;
  f.z = 3;
  f.t = 7.5f;
  mevt_special_t r;
  vexo_init_fit_jk(&r, 0);
  // This is the value that the FT record writes as chi2.
  r.val[7] = 2.5f;
  vexo_add_fit(ev, &f, &r, 0);
}

TEST(QelWrite, WritesTheRecordFormats) {
  Handle h(VEXO_FORMAT_QEL, 1);
  Header ar;
  array_hdef_t *jk = new array_hdef_t;
  vexo_jk_to_fitdef(jk, 1);
  vexo_array_add_fit_def(ar.get(), jk, 0);
  delete jk;
  Event ev;
  fill_event(ev.get());
  ASSERT_EQ(vexo_wevt_qel(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(h.text(),
            "EH 5 1 2 -1 0.00 0.00 -1\n"
            "MU 1 2 3 180.00 0.00 100.0 200.0 300.0 100.0 200.0 -700.0 0.0\n"
            "SH 1 2 1 2 0 10.0 20.0 30.0\n"
            "SH 1 3 4 3 0 -50.0 0.0 25.0\n"
            "HT 4 0 1 1.5 100.5 2.0\n"
            "FT 60.0 90.0 100.0 200.0 300.0 2.500000 7.500000 0\n"
            "EN\n");
  // Counts the lines written, EH through EN.
  EXPECT_EQ(h->fpos, 7);

  // Without a jk definition the chi2 is not known.
  Handle h2(VEXO_FORMAT_QEL, 1);
  Header bare;
  ASSERT_EQ(vexo_wevt_qel(h2.get(), ev.get(), bare.get()), 0);
  EXPECT_NE(h2.text().find(" -1.000000 7.500000 0\n"), std::string::npos);
}

TEST(QelWrite, ShowerBeforeAnyMuonIsLeftOut) {
  Handle h(VEXO_FORMAT_QEL, 1);
  Header ar;
  Event ev;
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = 1001;
  vexo_add_gen(ev.get(), &t, 0);
  // An SH record has to name a muon and a slot. With no muon the track is dropped and the call
  // still succeeds.
  ASSERT_EQ(vexo_wevt_qel(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(h.text(), "EH -1 0 0\nEN\n");
}

TEST(QelRoundTrip, EventReadsBack) {
  Handle w(VEXO_FORMAT_QEL, 1);
  w->info.qel.mc_id = 'D';
  Header ar;
  array_hdef_t *jk = new array_hdef_t;
  vexo_jk_to_fitdef(jk, 1);
  vexo_array_add_fit_def(ar.get(), jk, 0);
  delete jk;
  Event ev;
  fill_event(ev.get());
  ev->mjd = 53005;
  ev->secs = 3600;
  ev->nsecs = 999999999;  // rounds to a whole second of microseconds
  ev->trigger = 6;
  ASSERT_EQ(vexo_whd_qel(w.get()), 0);
  ASSERT_EQ(vexo_wevt_qel(w.get(), ev.get(), ar.get()), 0);

  Handle r(VEXO_FORMAT_QEL, 0, w.text());
  ASSERT_EQ(open_text(r), 0);
  EXPECT_EQ(r->info.qel.mc_id, 'D');
  Event e2;
  ASSERT_EQ(vexo_revt_qel(r.get(), e2.get(), ar.get()), 0);
  EXPECT_EQ(e2->enr, 5);
  EXPECT_EQ(e2->mjd, 53005);
  EXPECT_EQ(e2->secs, 3600);
  // The microseconds stop at 999999 and do not carry, so the second stays 3600 and the last 999 ns
  // are lost.
  EXPECT_EQ(e2->nsecs, 999999000);
  EXPECT_EQ(e2->trigger, 6u);
  ASSERT_EQ(e2->ntrack, 3);
  const mtrack &mu = e2->gen[0];
  EXPECT_EQ(mu.id, 5);
  EXPECT_FLOAT_EQ(mu.e, 2000.0f);
  // The zenith keeps its sign, and agrees with the direction of travel.
  EXPECT_NEAR(mu.costh, 1.0f, 1e-6);
  EXPECT_NEAR(mu.pz, -1.0f, 1e-6);
  EXPECT_NEAR(mu.length, 10.0f, 1e-4);
  EXPECT_FLOAT_EQ(mu.x, 1.0f);
  // Shower energies are not compared, because the 2400 written as 2 would come back as 2000.
  EXPECT_EQ(e2->gen[1].id, 1001);
  EXPECT_EQ(e2->gen[2].id, 1002);
  EXPECT_FLOAT_EQ(e2->gen[2].x, -0.5f);
  EXPECT_FLOAT_EQ(e2->gen[2].z, 0.25f);
  ASSERT_EQ(e2->nhits, 1);
  EXPECT_EQ(e2->h[0].ch, 3);
  EXPECT_FLOAT_EQ(e2->h[0].amp, 1.5f);
  EXPECT_FLOAT_EQ(e2->h[0].t, 100.5f);
  EXPECT_FLOAT_EQ(e2->h[0].tot, 2.0f);
  ASSERT_EQ(e2->nfit, 1);
  EXPECT_NEAR(e2->rec[0].costh, 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(e2->rec[0].t, 7.5f);
  EXPECT_FLOAT_EQ(e2->fresult[0].val[7], 2.5f);
}

TEST(QelRoundTrip, TiltedMuonKeepsItsDirection) {
  Handle w(VEXO_FORMAT_QEL, 1);
  Header ar;
  Event ev;
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = 5;
  t.costh = 0.6f;
  t.phi = 1.0f;
  t.x = t.y = t.z = 0;
  // The reader derives the direction of a full MU record from its start and end, so the two must
  // lie apart.
  t.length = 100;
  vexo_tau_tr(&t);
  vexo_add_gen(ev.get(), &t, 0);
  ASSERT_EQ(vexo_wevt_qel(w.get(), ev.get(), ar.get()), 0);
  // Only the event was written, so the header line that open_text expects is put in front.
  Handle r(VEXO_FORMAT_QEL, 0, "FH 3 MC 1\n" + w.text());
  ASSERT_EQ(open_text(r), 0);
  Event e2;
  ASSERT_EQ(vexo_revt_qel(r.get(), e2.get(), ar.get()), 0);
  ASSERT_EQ(e2->ntrack, 1);
  EXPECT_NEAR(e2->gen[0].costh, 0.6f, 1e-4);
  // Angles are written with two decimals of a degree. Rounding costs up to 0.005 degree, about
  // 8.7e-5 radian, just inside this tolerance.
  EXPECT_NEAR(e2->gen[0].phi, 1.0f, 1e-4);
  EXPECT_NEAR(e2->gen[0].px, t.px, 1e-3);
  EXPECT_NEAR(e2->gen[0].pz, t.pz, 1e-3);
}

/* ---------------------------------------------------------- geometry file */

TEST(QelGeometry, WrittenFileReadsBack) {
  TempPath geo("geo");
  Header g;
  fill_geometry(g.get());
  ASSERT_EQ(vexo_warr_qel(geo.path.c_str(), g.get()), 0);
  EXPECT_EQ(fmt_test::slurp(geo.path),
            "1730\t\t! Depth of detector center\n"
            "3\t\t! Number of strings\n"
            "\n10.000 20.000\t! x, y of string 1\n"
            "2\t\t! Nr of OMs\n\n"
            "-100.000\t\t! z of OM 1\ndown.pmt\n"
            "-110.000\t\t! z of OM 2\nup.pmt\n"
            "\n0.000 0.000\t! x, y of string 2\n"
            "0\t\t! Nr of OMs\n\n"
            "\n-5.000 5.000\t! x, y of string 3\n"
            "1\t\t! Nr of OMs\n\n"
            "-50.000\t\t! z of OM 1\nunknown.pmt\n");
  Header ar;
  ASSERT_EQ(vexo_rarr_qel(geo.path.c_str(), ar.get()), 0);
  EXPECT_EQ(vexo_comp_array(ar.get(), g.get()) & 0x2, 0);
  EXPECT_FLOAT_EQ(ar->depth, 1730.0f);
  EXPECT_EQ(ar->id, 2006);
  EXPECT_FLOAT_EQ(ar->longitude, -90.0f);
  EXPECT_FLOAT_EQ(ar->lattitude, 0.0f);
  EXPECT_EQ(ar->is_calib.geo, 1);
  // Counts the modules within a string: 0 and 1 on string 1, then 0 again on string 3.
  const int clust[] = {0, 1, 0};
  const float sensit[] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ar->clust[i], clust[i]) << i;
    EXPECT_FLOAT_EQ(ar->sensit[i], sensit[i]) << i;
    EXPECT_EQ(ar->type[i], 2020021);
  }
  // The geometry file has no definitions; the reader supplies these triggers and the fit itself.
  ASSERT_EQ(ar->n_trigger, 5);
  const char *tags[] = {"ovanta-a", "ovanta-b", "spase-1", "spase-2", "gasp"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ar->def_trig[i].id, i + 1);
    EXPECT_STREQ(ar->def_trig[i].tag, tags[i]);
    ASSERT_EQ(ar->def_trig[i].npars, 1);
  }
  EXPECT_STREQ(ar->def_trig[1].pars[0], "type=majority");
  ASSERT_EQ(ar->n_fit, 1);
  EXPECT_EQ(ar->def_fit[0].id, 1);
  EXPECT_STREQ(ar->def_fit[0].tag, "vexo-jk");
}

TEST(QelGeometry, ExistingFileIsCheckedNotRewritten) {
  TempPath geo("geo");
  Header g;
  fill_geometry(g.get());
  ASSERT_EQ(vexo_warr_qel(geo.path.c_str(), g.get()), 0);
  const std::string first = fmt_test::slurp(geo.path);
  // Another detector id, run or calibration is no reason to refuse.
  g->id = 99;
  g->nrun = 5;
  g->cal[0].ped = 3;
  EXPECT_EQ(vexo_warr_qel(geo.path.c_str(), g.get()), 0);
  // Positions are part of the file: module 2 stands there at -110, so the same call now reports a
  // mismatch.
  g->z[1] = -200;
  EXPECT_EQ(vexo_warr_qel(geo.path.c_str(), g.get()), -321);
  EXPECT_EQ(fmt_test::slurp(geo.path), first);
}

TEST(QelGeometry, NameFromTheEnvironment) {
  TempPath geo("env.geo");
  ASSERT_EQ(setenv("VEXO_QEL_GEO_FILE", geo.path.c_str(), 1), 0);
  Header g;
  fill_geometry(g.get());
  EXPECT_EQ(vexo_warr_qel(nullptr, g.get()), 0);
  Header ar;
  EXPECT_EQ(vexo_rarr_qel(nullptr, ar.get()), 0);
  EXPECT_EQ(ar->nch, 3);
  // Has to go before the default name is checked, and would otherwise reach later tests in this
  // process.
  unsetenv("VEXO_QEL_GEO_FILE");
  EXPECT_EQ(qel_geo_name(nullptr), "ovanta.geo");
}

TEST(QelGeometry, BadGeometryFiles) {
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {fmt_test::data_path("qel-geo-missing.geo"), -75},
      {fmt_test::data_path("qel-geo-negative-strings.geo"), VEXO_INCONSISTENT_GEOMETRY},
      {fmt_test::data_path("qel-geo-too-many-modules.geo"), VEXO_TOO_MANY_CHANNELS},
      {fmt_test::data_path("qel-geo-truncated.geo"), VEXO_EOF},
      {fmt_test::data_path("qel-geo-free-layout.geo"), 0},
  };
  for (const Case &c : cases) {
    Header ar;
    EXPECT_EQ(vexo_rarr_qel(c.path.c_str(), ar.get()), c.code) << c.path;
  }
  Header ar;
  ASSERT_EQ(vexo_rarr_qel(fmt_test::data_path("qel-geo-free-layout.geo").c_str(), ar.get()), 0);
  EXPECT_FLOAT_EQ(ar->depth, 1730.0f);
  EXPECT_EQ(ar->nch, 1);
  EXPECT_FLOAT_EQ(ar->x[0], 1.5f);
  EXPECT_FLOAT_EQ(ar->z[0], -3.0f);
  EXPECT_FLOAT_EQ(ar->costh[0], 0.0f);
  EXPECT_FLOAT_EQ(ar->sensit[0], 0.0f);

  Header g;
  // Nothing can be read under this name and no file can be created there either.
  EXPECT_EQ(vexo_warr_qel("/nonexistent-vexo-dir/x.geo", g.get()), -326);
  // An existing file that cannot be read is not accepted either.
  EXPECT_EQ(vexo_warr_qel(fmt_test::data_path("qel-geo-truncated.geo").c_str(), g.get()),
            VEXO_EOF);
}

}  // namespace
