// The halvek ASCII format: line parsers, header and event reading, skipping,
// writing, and the codes of bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/halvek_internal.h"
#include "test_halvek_util.h"
#include "vexo/halvek.h"
#include "vexo/messages.h"
#include "vexo/model.h"
#include "vexo/sky.h"

using fmt_test::Event;
using fmt_test::Handle;
using fmt_test::Header;

namespace {

// What opening does for a halvek file: the version line, then the preamble.
int open_text(Handle &h) {
  std::string line;
  if (!vexo::detail::read_ascii_line(h.get(), line)) return VEXO_EOF;
  int r = vexo_a_V(line.c_str(), h.get());
  if (r != 0) return r;
  // Sets the line count to 1 for the version line just taken. The later fpos checks build on this:
  // version, comment and run line give 3.
  h->fpos = 1;
  return vexo_rhd_ascii(h.get());
}

// Open a whole file text and read its header.
int read_head(Handle &h, Header &ar) {
  // Opening and header errors come back through the same int, so one table can hold both kinds. A
  // bad run line gives -592 from open_text, and the header reader is then not called.
  int r = open_text(h);
  return r != 0 ? r : vexo_rarr_ascii(h.get(), ar.get());
}

// Shared by the header test and the full event test, so a changed line here moves expectations in
// both. The G line announces 5 channels on 2 strings, the P lines give positions in millimetres,
// and K 20000 names a channel far above those 5. The unknown X line and the blank line must be
// passed over without an error.
const char *kHead =
    "V -7\n"
    "C  mirlat (1.2) -x\n"
    "C  zavelt (3.0) -o a.hlv\n"
    "M S v1.0 12 0 3 4 5\n"
    "C header note\n"
    "G 2006 5 2 -90.00 0.00 1730.0\n"
    "Q U ovanta-a -1 -1 -1. -1.\n"
    "Q X lone\n"
    "P 1 7 100 1 1000 2000 -3000 2\n"
    "P 2 7 101 1 1000 2000 -4000 1 5\n"
    "P 3 7 102 1 1000 2000 -5000 0\n"
    "P 4 7 103 1 1000 2000 -6000 1.9 0 0.25 1.5\n"
    "P 5 8 104 2 0 0 0 2\n"
    "K 1 1.5 2 3 4 5 6\n"
    "K 20000 1 1 1 1 1 1\n"
    "X unknown tag, skipped\n"
    "\n";

TEST(HalvekVersion, ParsesOnlyAnIntegerAfterV) {
  struct Case {
    const char *line;
    int code;
    int fmajor;
  } cases[] = {
      {"V -7\n", 0, -7}, {"V 3", 0, 3},     {"V 2000.9.9\n", 0, 2000},
      {"V\n", -644, 99}, {"V x\n", -644, 99}, {"X 7\n", -644, 99},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_HALVEK, 0);
    // Marker values: a rejected line must leave both numbers as they were, while an accepted one
    // sets the minor to 0, even for "V 2000.9.9".
    h->fmajor = 99;
    h->fminor = 5;
    EXPECT_EQ(vexo_a_V(c.line, h.get()), c.code) << c.line;
    EXPECT_EQ(h->fmajor, c.fmajor) << c.line;
    EXPECT_EQ(h->fminor, c.code == 0 ? 0 : 5) << c.line;
  }
}

// The letter after M decides which numbers are kept. S becomes 'M' and drops igtrack to -1, B
// becomes 'D' and also clears igen to 0 and daswrun to -1, G drops igtrack alone, and the unknown
// Z becomes 'U' but keeps the 3, 4 and 5. A line without the date field counts as 700101.
TEST(HalvekPreamble, RunLineKinds) {
  struct Case {
    const char *run;
    int code, mc_id, nrun, igen, igtrack, daswrun, date;
  } cases[] = {
      {"M S vw 12 0 3 4 5\n", 0, 'M', 12, 3, -1, 5, 700101},
      {"M B vw 12 0 3 4 5 1040315\n", 0, 'D', 12, 0, -1, -1, 1040315},
      {"M G vw 12 0 3 4 5 1040315\n", 0, 'G', 12, 3, -1, 5, 1040315},
      {"M Z vw 12 0 3 4 5 1040315\n", 0, 'U', 12, 3, 4, 5, 1040315},
      {"M S vw 12 0 3 4\n", -592, 'U', 0, 0, -1, 0, 0},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_HALVEK, 0, std::string("V -7\nC first\n") + c.run);
    EXPECT_EQ(open_text(h), c.code) << c.run;
    EXPECT_STREQ(h->creator, "!first\n") << c.run;
    EXPECT_EQ(h->info.halvek.mc_id, c.mc_id) << c.run;
    // A run line one field short still leaves the creator text and mc_id 'U' behind, which were
    // checked above. The other columns of that row are fillers and are not compared.
    if (c.code != 0) continue;
    EXPECT_STREQ(h->info.halvek.mc_vers, "vw");
    EXPECT_EQ(h->info.halvek.nrun, c.nrun) << c.run;
    EXPECT_EQ(h->info.halvek.igen, c.igen) << c.run;
    EXPECT_EQ(h->info.halvek.igtrack, c.igtrack) << c.run;
    EXPECT_EQ(h->info.halvek.daswrun, c.daswrun) << c.run;
    // Both sides go through vexo_o_dateconv, so this pins which date was taken, not how the
    // conversion works.
    EXPECT_EQ(h->info.halvek.time, vexo_o_dateconv(c.date)) << c.run;
    EXPECT_EQ(h->fpos, 3);
  }
}

// With no run line, the preamble reader meets the G line while looking for more comments and must
// hold it back for the header reader. The count of 4 (V, two comments, G) shows that the held line
// is counted once. A lower-case c also starts a comment.
TEST(HalvekPreamble, LineAfterCommentsIsLeftForTheHeader) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V 7\nC a\nc b\nG 1 2 3\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  EXPECT_STREQ(h->creator, "!a\n!b\n");
  EXPECT_EQ(ar->id, 1);
  EXPECT_EQ(ar->nch, 2);
  EXPECT_EQ(ar->nstr, 3);
  EXPECT_EQ(h->fpos, 4);
}

TEST(HalvekHeader, ReadsGeometryCalibrationAndDefinitions) {
  Handle h(VEXO_FORMAT_HALVEK, 0, kHead);
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  EXPECT_EQ(ar->nrun, 12);
  EXPECT_EQ(ar->tbegin, vexo_o_dateconv(700101));
  // The M line divides the comments: the two before it went to the creator text, while this one
  // after it belongs to the array.
  EXPECT_STREQ(ar->comment, "!header note\n");
  EXPECT_EQ(ar->id, 2006);
  EXPECT_EQ(ar->nch, 5);
  EXPECT_EQ(ar->nstr, 2);
  EXPECT_FLOAT_EQ(ar->lattitude, -90.0f);
  EXPECT_FLOAT_EQ(ar->depth, 1730.0f);

  // Definition ids start at 1, but the trigger blocks of an event carry bit numbers that start at
  // 0. The words after the tag are kept as text, hence "-1." with its dot.
  ASSERT_EQ(ar->n_trigger, 2);
  EXPECT_EQ(ar->def_trig[0].id, 1);
  EXPECT_STREQ(ar->def_trig[0].tag, "ovanta-a");
  ASSERT_EQ(ar->def_trig[0].npars, 4);
  EXPECT_STREQ(ar->def_trig[0].pars[2], "-1.");
  EXPECT_EQ(ar->def_trig[1].id, 2);
  EXPECT_STREQ(ar->def_trig[1].tag, "lone");
  EXPECT_EQ(ar->def_trig[1].npars, 0);

  // Positions in metres, orientation codes 2/1/0 and a truncated 1.9.
  EXPECT_FLOAT_EQ(ar->x[0], 1.0f);
  EXPECT_FLOAT_EQ(ar->y[0], 2.0f);
  EXPECT_FLOAT_EQ(ar->z[1], -4.0f);
  // The eighth P field is the orientation: 2 gives -1, 1 gives 1 and 0 gives 0. Channel 4 has 1.9,
  // which is cut to 1 and so gives 1.
  const float costh[] = {-1.0f, 1.0f, 0.0f, 1.0f, -1.0f};
  // String 1: unset gives 0; explicit cluster 5 is 4; the next unset is 5;
  // an explicit 0 counts as unset. String 2 starts again at 0.
  const int clust[] = {0, 4, 5, 6, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(ar->costh[i], costh[i]) << i;
    EXPECT_EQ(ar->clust[i], clust[i]) << i;
  }
  EXPECT_EQ(ar->str[4], 2);
  EXPECT_EQ(ar->type[4], 8);
  EXPECT_EQ(ar->serial[4], 104);
  // The first P line ends at the orientation, so threshold and sensitivity take their defaults.
  // The fourth goes on with cluster 0, threshold 0.25 and sensitivity 1.5.
  EXPECT_FLOAT_EQ(ar->thresh[0], 1e-9f);
  EXPECT_FLOAT_EQ(ar->sensit[0], 1.0f);
  EXPECT_FLOAT_EQ(ar->thresh[3], 0.25f);
  EXPECT_FLOAT_EQ(ar->sensit[3], 1.5f);
  EXPECT_EQ(ar->is_calib.geo, 1);

  EXPECT_FLOAT_EQ(ar->cal[0].beta_t, 1.5f);
  EXPECT_FLOAT_EQ(ar->cal[0].kappa, 6.0f);
  // The K line for channel 1 sets its flag to 3. Channel 2 has no K line and stays at 0, and the
  // line for channel 20000 is dropped without failing the header.
  EXPECT_EQ(ar->cal[0].flag, 3);
  EXPECT_EQ(ar->cal[1].flag, 0);
  EXPECT_EQ(ar->is_calib.adc, 1);
  EXPECT_EQ(ar->is_calib.tdc, 1);

  // One jk fit definition for the one "mirlat (" history line.
  ASSERT_EQ(ar->n_fit, 1);
  EXPECT_EQ(ar->def_fit[0].id, 1);
  EXPECT_STREQ(ar->def_fit[0].tag, "vexo-jk");
  EXPECT_EQ(ar->def_fit[0].nwords, 8);

  // The user definitions come from the reader, as no header line asks for them. They name 100
  // words in blocks of 15: six full blocks make 90, so the seventh starts at u91 and holds 10.
  ASSERT_EQ(ar->n_user, 7);
  EXPECT_EQ(ar->def_user[0].id, 1);
  EXPECT_STREQ(ar->def_user[0].tag, "halvek1");
  EXPECT_EQ(ar->def_user[0].nwords, 15);
  EXPECT_STREQ(ar->def_user[0].words[0], "u1");
  EXPECT_STREQ(ar->def_user[1].words[0], "u16");
  EXPECT_STREQ(ar->def_user[6].tag, "halvek7");
  ASSERT_EQ(ar->def_user[6].nwords, 10);
  EXPECT_STREQ(ar->def_user[6].words[0], "u91");
  EXPECT_STREQ(ar->def_user[6].words[9], "u100");
  EXPECT_EQ(ar->def_user[6].npars, 0);
}

// The 32 lines define t0 to t31. The last one is dropped without an error, which leaves t30 at
// index 30.
TEST(HalvekHeader, AtMost31TriggerDefinitions) {
  std::string text = "V -7\nG 1 1 1\n";
  for (int i = 0; i < 32; ++i) text += "Q U t" + std::to_string(i) + "\n";
  Handle h(VEXO_FORMAT_HALVEK, 0, text);
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  ASSERT_EQ(ar->n_trigger, 31);
  EXPECT_STREQ(ar->def_trig[30].tag, "t30");
}

// The G line says 0 strings, yet the P line puts its channel on string 1. Raising the count to 1
// keeps the two consistent.
TEST(HalvekHeader, NoStringsCountsAsOne) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nG 1 1 0\nP 1 1 1 1 0 0 0 0\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  EXPECT_EQ(ar->nstr, 1);
  EXPECT_EQ(ar->clust[0], 0);
}

// Nothing else in this text sets id or depth, so 2000 and -1730 are the values the header had
// before the read.
TEST(HalvekHeader, BareGLineChangesNothing) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nG\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  EXPECT_EQ(ar->id, 2000);
  EXPECT_FLOAT_EQ(ar->depth, -1730.0f);
}

// Bad headers, each a fixture named for what it shows.
TEST(HalvekHeader, BadHeadersGiveTheirCodes) {
  struct Case {
    const char *file;
    int code;
  } cases[] = {
      {"halvek-p-before-g.hlv", -787},
      {"halvek-p-channel-above-nch.hlv", -787},
      {"halvek-p-seven-fields.hlv", -784},
      {"halvek-p-orientation-3.hlv", -795},
      {"halvek-g-too-many-channels.hlv", VEXO_TOO_MANY_CHANNELS},
      {"halvek-g-negative-channels.hlv", VEXO_INCONSISTENT_GEOMETRY},
      {"halvek-eof-after-comment.hlv", VEXO_EOF},
      {"halvek-run-line-six-fields.hlv", -592},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_HALVEK, 0, fmt_test::slurp(fmt_test::data_path(c.file)));
    Header ar;
    EXPECT_EQ(read_head(h, ar), c.code) << c.file;
  }
}

TEST(HalvekEvent, ReadsEveryLineKind) {
  std::string text = std::string(kHead) +
                     "C before event\n"
                     "E 42 3 1072915210 250 0 0 0 5 2.5 2 Q1\n"
                     "T 1 1000 2000 -3000 0 0 -1 1000 12.25 5 250\n"
                     "T 2 0 0 0 1 0 0 10 0 1001\n"
                     "H 1 1 3.5 1.25 100.5 U0 1 2\n"
                     "H 2 5 -1 0.5 200\n"
                     "F 3 0 0 0 1 0 0 0 5 1.5 0.25 2 0.1 0.2 1 5 -1000\n"
                     "F 0 1 2 3 0 0 1 7 8 9 10 11 12 13\n"
                     "U 1 2 3\n"
                     "C in event\n"
                     "Z ignored\n"
                     "E 43 0\n";
  Handle h(VEXO_FORMAT_HALVEK, 0, text);
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->nrun, 12);
  EXPECT_EQ(ev->enr, 42);
  // 1072915210 seconds are 12418 whole days and 10 seconds. Day 0 of that count is MJD 40587, and
  // 40587 + 12418 = 53005.
  EXPECT_EQ(ev->mjd, 53005);
  EXPECT_EQ(ev->secs, 10);
  EXPECT_EQ(ev->nsecs, 250);
  EXPECT_FLOAT_EQ(ev->t_offset, 2.5f);
  // The header read takes every comment up to the first E line.
  EXPECT_STREQ(ev->comment, "!in event\n");
  EXPECT_STREQ(ar->comment, "!header note\n!before event\n");
  // Mask 5: trigger blocks for bits 0 and 2, in that order.
  ASSERT_EQ(ev->ntrig, 2);
  EXPECT_EQ(ev->ptrig[0].id, 0);
  EXPECT_EQ(ev->ptrig[1].id, 2);
  EXPECT_EQ(ev->trigger, 5u);

  ASSERT_EQ(ev->ntrack, 2);
  EXPECT_EQ(ev->gen[0].tag, 1);
  // Lengths and positions go from millimetres to metres, so 250 becomes 0.25, while the energy
  // stays as written. The direction 0 0 -1 gives costh 1, the opposite sign of its z part. The
  // second T line has no length field and gets -1.
  EXPECT_EQ(ev->gen[0].id, 5);
  EXPECT_FLOAT_EQ(ev->gen[0].x, 1.0f);
  EXPECT_FLOAT_EQ(ev->gen[0].z, -3.0f);
  EXPECT_FLOAT_EQ(ev->gen[0].length, 0.25f);
  EXPECT_FLOAT_EQ(ev->gen[0].costh, 1.0f);
  EXPECT_FLOAT_EQ(ev->gen[0].e, 1000.0f);
  EXPECT_FLOAT_EQ(ev->gen[1].length, -1.0f);
  EXPECT_EQ(ev->gen[1].id, 1001);

  ASSERT_EQ(ev->nhits, 2);
  // An H line gives string, then channel. Channels count from 1 in the file and from 0 in memory,
  // but strings keep their number. Hit ids follow the order of the lines, and the two values after
  // U0 become mt and ma, or -1 when absent.
  EXPECT_EQ(ev->h[0].ch, 0);
  EXPECT_EQ(ev->h[0].id, 1);
  EXPECT_FLOAT_EQ(ev->h[0].tot, 3.5f);
  EXPECT_FLOAT_EQ(ev->h[0].amp, 1.25f);
  EXPECT_FLOAT_EQ(ev->h[0].t, 100.5f);
  EXPECT_EQ(ev->h[0].mt, 1);
  EXPECT_EQ(ev->h[0].ma, 2);
  EXPECT_EQ(ev->h[1].ch, 4);
  EXPECT_EQ(ev->h[1].str, 2);
  EXPECT_EQ(ev->h[1].id, 2);
  EXPECT_EQ(ev->h[1].mt, -1);
  EXPECT_EQ(ev->h[1].ma, -1);
  EXPECT_EQ(ev->nch, 2);
  EXPECT_EQ(ev->nstr, 2);

  ASSERT_EQ(ev->nfit, 2);
  // The first F value goes to val[0], and the six after the time go to val[1] to val[6]. Then come
  // the particle id and the length, where -1000 mm reads as -1. No field on the line feeds val[7],
  // so it stays -1.
  EXPECT_EQ(ev->rec[0].tag, 1);
  EXPECT_EQ(ev->rec[0].id, 5);
  EXPECT_FLOAT_EQ(ev->rec[0].length, -1.0f);
  EXPECT_FLOAT_EQ(ev->rec[0].t, 5.0f);
  EXPECT_EQ(ev->fresult[0].id, 0);
  ASSERT_EQ(ev->fresult[0].nval, 8);
  const float jk[8] = {3, 1.5f, 0.25f, 2, 0.1f, 0.2f, 1, -1};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(ev->fresult[0].val[i], jk[i]) << i;
  // 14 fields: particle id 6, length unknown, the missing cutflag -1.
  EXPECT_EQ(ev->rec[1].tag, 2);
  EXPECT_EQ(ev->rec[1].id, 6);
  EXPECT_FLOAT_EQ(ev->rec[1].length, -1.0f);
  EXPECT_EQ(ev->fresult[1].id, 1);
  EXPECT_FLOAT_EQ(ev->fresult[1].val[5], 13.0f);
  EXPECT_FLOAT_EQ(ev->fresult[1].val[6], -1.0f);

  ASSERT_EQ(ev->nuser, 1);
  EXPECT_EQ(ev->user[0].id, 0);
  ASSERT_EQ(ev->user[0].nval, 3);
  EXPECT_FLOAT_EQ(ev->user[0].val[2], 3.0f);

  // The next E line was left for the next read.
  Event ev2;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev2.get(), ar.get()), 0);
  EXPECT_EQ(ev2->enr, 43);
  EXPECT_EQ(vexo_revt_ascii(h.get(), ev2.get(), ar.get()), VEXO_EOF);
}

// An E line with just a number and a hit count means time zero, which is MJD 40587, and no
// triggers or tracks. Fewer hits than announced are accepted, whereas more are an error (-275 in
// the table of bad lines).
TEST(HalvekEvent, ShortLinesTakeDefaults) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nE 7 3\nH 1 1 1 1 1\nH 1 2 1 1 1\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->enr, 7);
  EXPECT_EQ(ev->mjd, 40587);
  EXPECT_EQ(ev->secs, 0);
  EXPECT_EQ(ev->ntrig, 0);
  EXPECT_EQ(ev->ntrack, 0);
  // Three announced, two came.
  EXPECT_EQ(ev->nhits, 2);
}

// The two lines hold 120 values and are joined before being cut into blocks: the second block
// takes 16 to 20 from the first line and 21 to 30 from the second. Values 101 to 120 are dropped
// without an error.
TEST(HalvekEvent, UserValuesFillBlocksOfFifteenUpToOneHundred) {
  std::string line1 = "U";
  for (int i = 1; i <= 20; ++i) line1 += " " + std::to_string(i);
  std::string line2 = "U";
  for (int i = 21; i <= 120; ++i) line2 += " " + std::to_string(i);
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nE 1 0\n" + line1 + "\n" + line2 + "\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  ASSERT_EQ(ev->nuser, 7);
  int expect = 1;
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(ev->user[k].id, k);
    EXPECT_EQ(ev->user[k].nval, k < 6 ? 15 : 10) << k;
    for (int i = 0; i < ev->user[k].nval; ++i) EXPECT_FLOAT_EQ(ev->user[k].val[i], expect++);
  }
}

// The largest float is about 3.4e38, so 1e39 overflows to infinity with its sign kept. The 3 after
// the x is not stored.
TEST(HalvekEvent, UserValueBeyondFloatRangeIsInfinite) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nE 1 0\nU 1e39 -1e39 2 x 3\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  ASSERT_EQ(ev->nuser, 1);
  // The values end at the first word that is no number.
  ASSERT_EQ(ev->user[0].nval, 3);
  EXPECT_TRUE(std::isinf(ev->user[0].val[0]));
  EXPECT_LT(ev->user[0].val[1], 0.0f);
  EXPECT_FLOAT_EQ(ev->user[0].val[2], 2.0f);
}

TEST(HalvekEvent, BadEventLinesGiveTheirCodes) {
  struct Case {
    const char *body;
    int code;
  } cases[] = {
      {"E 1\n", -234},
      {"E 1 1\nH 1 1 1 1 1\nH 1 2 1 1 1\n", -275},
      {"E 1 1\nH 1 1 1 1\n", -277},
      {"E 1 -3\nH 1 1 1 1 1\n", -275},
      {"E 1 0 0 0 0 0 0 0 0 1\nT 1 0 0 0 0 0 1 0 0 5\nT 1 0 0 0 0 0 1 0 0 5\n", -282},
      {"E 1 0 0 0 0 0 0 0 0 1\nT 1 0 0 0 0 0 1 0 0\n", -284},
      {"E 1 0\nF 1 0 0 0 0 0 1 0 0\n", -266},
      {"E 1 0\nP 1 1 1 1 0 0 0 0\n", -298},
      {"E 1 0\nV -7\n", -298},
      {"E 1 0\nG 1 2 3\n", -298},
      {"E 1 0\nM S v 1 2 3 4 5\n", -298},
  };
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_HALVEK, 0, std::string("V -7\n") + c.body);
    Header ar;
    // The header read stops at the E line without judging it, so even a bare "E 1" passes here and
    // gives its -234 in the event read. The cases of -298 are header lines met inside an event.
    ASSERT_EQ(read_head(h, ar), 0) << c.body;
    Event ev;
    EXPECT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), c.code) << c.body;
  }
}

// A line longer than the old 10000-character buffer is one line: its tail,
// which here looks like a hit line, must not be read as a line of its own.
TEST(HalvekEvent, LongLineIsReadWhole) {
  // The two characters of "C " and 9997 x's put the H at index 9999. A reader filling a
  // 10000-character buffer, with its closing zero, would start its next piece exactly there.
  std::string comment = "C " + std::string(9997, 'x') + "H 1 1 1 1 1\n";
  ASSERT_EQ(comment.find('H'), 9999u);
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nE 1 0\n" + comment);
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->nhits, 0);
  ASSERT_NE(ev->comment, nullptr);
  // The stored text is one character shorter than the line because "C " turns into "!"; the
  // newline is kept. last_line, by contrast, holds the first 9999 characters.
  EXPECT_EQ(std::strlen(ev->comment), comment.size() - 1);
  EXPECT_EQ(std::strlen(h->last_line), 9999u);
  EXPECT_EQ(h->fpos, 3);
}

TEST(HalvekEvent, EventLineAtEndWithoutNewlineIsRead) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nE 1 0\nE 2 0");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  // The second E line waits; the stream must not look finished.
  EXPECT_FALSE(std::feof(h->fp));
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->enr, 2);
  // The end is reported after the held E line has been used up, not when the file itself runs out.
  EXPECT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), VEXO_EOF);
}

TEST(HalvekSkip, SkipsOneEventAndLeavesTheNext) {
  Handle h(VEXO_FORMAT_HALVEK, 0, "V -7\nE 1 1\nH 1 1 1 1 1\nE 2 0\n");
  Header ar;
  ASSERT_EQ(read_head(h, ar), 0);
  // The header read already holds the first E line, so the skip has to begin with it and stop at
  // the second. The final fpos of 4 shows that held lines are not counted twice.
  EXPECT_EQ(vexo_skipevt_ascii(h.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
  EXPECT_EQ(ev->enr, 2);
  EXPECT_EQ(h->fpos, 4);
  EXPECT_EQ(vexo_skipevt_ascii(h.get()), VEXO_EOF);
}

// After a read that failed on the last line of its event, the skip that
// sloppy reading makes must not take the next event with it.
TEST(HalvekSkip, AfterAFailureOnTheLastLineKeepsTheNextEvent) {
  // The three cases fail on the last hit line, on the E line itself, and on a hit line with one
  // more behind it. In the first two the skip has nothing left to drop; in the third it must drop
  // the remaining H line.
  struct Case {
    const char *bad;
  } cases[] = {{"E 2 1\nH 1\n"}, {"E 2\n"}, {"E 2 1\nH 1\nH 1 1 1 1 1\n"}};
  for (const Case &c : cases) {
    Handle h(VEXO_FORMAT_HALVEK, 0, std::string("V -7\nE 1 0\n") + c.bad + "E 3 0\n");
    Header ar;
    ASSERT_EQ(read_head(h, ar), 0);
    Event ev;
    ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0);
    // Bad input gives codes below VEXO_EOF. A result equal to it would mean that the second event
    // was not found at all.
    EXPECT_LT(vexo_revt_ascii(h.get(), ev.get(), ar.get()), VEXO_EOF) << c.bad;
    EXPECT_EQ(vexo_skipevt_ascii(h.get()), 0);
    ASSERT_EQ(vexo_revt_ascii(h.get(), ev.get(), ar.get()), 0) << c.bad;
    EXPECT_EQ(ev->enr, 3) << c.bad;
  }
}

/* ---------------------------------------------------------------- writing */

void fill_header(mcfile *fp, array *ar) {
  vexo_append_comment(&fp->creator, "! mirlat (1.2) -x\n");
  halvek_fp_t &hv = fp->info.halvek;
  hv.mc_id = 'M';
  std::strcpy(hv.mc_vers, "v1");
  hv.igen = 3;
  hv.igtrack = -1;
  hv.daswrun = 5;
  hv.time = vexo_o_dateconv(1040315);
  ar->nrun = 12;
  ar->id = 2006;
  ar->nch = 2;
  ar->nstr = 1;
  ar->lattitude = -90.0f;
  ar->longitude = 0.0f;
  ar->depth = 1730.0f;
  array_hdef_t *def = new array_hdef_t;
  vexo_init_array_hdef(def);
  std::strcpy(def->tag, "ovanta-a");
  vexo_array_add_trigger_def(ar, def, 0);
  // The same object is refilled as the fit definition and deleted afterwards. The expected Q line
  // still shows "ovanta-a", so the array must not depend on this object after the add.
  vexo_jk_to_fitdef(def, 1);
  vexo_array_add_fit_def(ar, def, 0);
  delete def;
  vexo_append_comment(&ar->comment, "!note\n");
  ar->x[0] = 1.5f;
  ar->y[0] = -2.0f;
  ar->z[0] = -100.5f;
  ar->costh[0] = 1.0f;
  ar->type[0] = 7;
  ar->serial[0] = 3;
  ar->str[0] = 1;
  ar->clust[0] = 0;
  ar->thresh[0] = 0.5f;
  // Channel 2 keeps its defaults except for these two values, which test the rounding to codes:
  // -0.2 is written as orientation 0, and cluster -1 as 0, the mark for unset.
  ar->costh[1] = -0.2f;
  ar->clust[1] = -1;
}

void fill_event(mevt *ev) {
  ev->enr = 5;
  ev->mjd = 53005;  // exactly midnight
  ev->secs = 0;
  ev->nsecs = 250;
  ev->trigger = 5;
  ev->t_offset = 2.5f;
  mtrack t;
  vexo_init_mtrack(&t);
  t.tag = 1;
  t.id = 5;
  t.x = 1;
  t.y = 2;
  t.z = -3;
  t.px = 0;
  t.py = 0;
  t.pz = -1;
  // Written as 1000, since the T line carries whole energies.
  t.e = 1000.4f;
  t.t = 12.25f;
  t.length = 0.5f;
  vexo_add_gen(ev, &t, 0);
  mhit h;
  vexo_init_mhit(&h);
  h.str = 1;
  h.ch = 0;
  h.tot = 3.5f;
  h.amp = 1.25f;
  h.t = 100.5f;
  h.mt = 1;
  // An ma of 0 is left off the H line, so this hit ends in "U0 1" while the next, with 2, ends in
  // "U0 1 2".
  h.ma = 0;
  h.id = 1;
  vexo_add_mhit(ev, &h, 0);
  // The second hit reuses the first one's fields, so string, amplitude and time are the same in
  // both lines.
  h.ch = 1;
  h.ma = 2;
  h.id = 2;
  vexo_add_mhit(ev, &h, 1);
  mtrack f;
  vexo_init_mtrack(&f);
  f.x = f.y = f.z = 0;
  f.px = 1;
  f.py = 0;
  f.pz = 0;
  f.e = 0;
  f.t = 5;
  f.id = 5;
  f.tag = 1;
  mevt_special_t r;
  vexo_init_fit_jk(&r, 0);
  // The F line has places for the first seven values. The last one, 7, is not written.
  const float jk[8] = {3, 1.5f, 0.25f, 2, 0.125f, 0.5f, 0, 7};
  for (int i = 0; i < 8; ++i) r.val[i] = jk[i];
  vexo_add_fit(ev, &f, &r, 0);
  mevt_special_t u;
  vexo_init_mevt_special(&u, 0);
  u.id = 0;
  u.nval = 2;
  u.val[0] = 1.5f;
  u.val[1] = -2.0f;
  vexo_add_user(ev, &u, 0);
  vexo_append_comment(&ev->comment, "!evt note\n");
}

TEST(HalvekWrite, WritesTheLineFormats) {
  Handle h(VEXO_FORMAT_HALVEK, 1);
  Header ar;
  Event ev;
  fill_header(h.get(), ar.get());
  fill_event(ev.get());
  ASSERT_EQ(vexo_warr_ascii(h.get(), ar.get()), 0);
  ASSERT_EQ(vexo_wevt_ascii(h.get(), ev.get(), ar.get()), 0);
  // Memory units turn back into file units: 1.5 m becomes 1500, channel 0 becomes 1, cluster 0
  // becomes 1, and the unknown fit length -1 becomes -1000. The offset 2.5 is written as the whole
  // number 3. The M line repeats the array id 2006, and the fit definition gets no line of its
  // own.
  EXPECT_EQ(h.text(),
            "V -7\n"
            "C  mirlat (1.2) -x\n"
            "M M v1 12 2006 3 -1 5 1040315\n"
            "Q U ovanta-a -1 -1 -1. -1.\n"
            "C note\n"
            "G 2006 2 1 -90.00 0.00 1730.0\n"
            "P 1 7 3 1 1500 -2000 -100500 1 1 0.500000 1.000000\n"
            "P 2 2020021 0 0 0 0 0 0 0 0.010000 1.000000\n"
            "E 5 2 1072915200 250 0 0 0 5 3 1 Q1\n"
            "T 1 1000 2000 -3000 0 0 -1 1000 12.25 5 500\n"
            "H 1 1 3.5 1.25 100.50 U0 1\n"
            "H 1 2 3.5 1.25 100.50 U0 1 2\n"
            "F 3 0 0 0 1 0 0 0 5.00 1.5 0.25 2 0.125 0.5 0 5 -1000\n"
            "U 1.5 -2\n"
            "C evt note\n");
  EXPECT_EQ(h->fpos, 15);
}

// No header is filled, so nothing says that the fit's values are jk ones. All seven places become
// -1, while position, direction, time, particle id and length are still written.
TEST(HalvekWrite, FitWithoutJkDefinitionWritesMinusOnes) {
  Handle h(VEXO_FORMAT_HALVEK, 1);
  Header ar;
  Event ev;
  fill_event(ev.get());
  ASSERT_EQ(vexo_wevt_ascii(h.get(), ev.get(), ar.get()), 0);
  EXPECT_NE(h.text().find("F -1 0 0 0 1 0 0 0 5.00 -1 -1 -1 -1 -1 -1 5 -1000\n"),
            std::string::npos);
}

// mc_vers is not set here, yet "0." reads back, so the writer puts a word in its place. Without
// one, the later fields of the M line would move up and 77 would be taken as the version.
TEST(HalvekWrite, EmptyVersionWordStillReadsBack) {
  Handle w(VEXO_FORMAT_HALVEK, 1);
  Header ar;
  ar->nrun = 77;
  ASSERT_EQ(vexo_warr_ascii(w.get(), ar.get()), 0);
  Handle r(VEXO_FORMAT_HALVEK, 0, w.text());
  Header back;
  ASSERT_EQ(read_head(r, back), 0);
  EXPECT_EQ(back->nrun, 77);
  EXPECT_STREQ(r->info.halvek.mc_vers, "0.");
}

TEST(HalvekRoundTrip, HeaderAndEventReadBack) {
  Handle w(VEXO_FORMAT_HALVEK, 1);
  Header ar;
  Event ev;
  fill_header(w.get(), ar.get());
  // The -0.2 from fill_header is written as orientation 0 and could not read back equal, so it is
  // set to 0 before writing.
  ar->costh[1] = 0.0f;
  // The calibration values need this flag: without it, as in the line format test, no K lines are
  // written.
  ar->is_calib.adc = 1;
  ar->cal[1].beta_t = 0.25f;
  ar->cal[1].ped = 12.5f;
  fill_event(ev.get());
  ASSERT_EQ(vexo_warr_ascii(w.get(), ar.get()), 0);
  ASSERT_EQ(vexo_wevt_ascii(w.get(), ev.get(), ar.get()), 0);
  // The same event is written twice, so that reading must find the border between two full events
  // and not just the end of the file.
  ASSERT_EQ(vexo_wevt_ascii(w.get(), ev.get(), ar.get()), 0);

  Handle r(VEXO_FORMAT_HALVEK, 0, w.text());
  Header a2;
  ASSERT_EQ(read_head(r, a2), 0);
  EXPECT_EQ(r->info.halvek.mc_id, 'M');
  EXPECT_EQ(r->info.halvek.time, w->info.halvek.time);
  EXPECT_EQ(a2->nrun, 12);
  EXPECT_EQ(a2->id, 2006);
  EXPECT_EQ(a2->nch, 2);
  EXPECT_EQ(a2->nstr, 1);
  EXPECT_STREQ(a2->comment, "!note\n");
  EXPECT_EQ(vexo_comp_array(a2.get(), ar.get()) & 0x2, 0);
  EXPECT_FLOAT_EQ(a2->costh[1], 0.0f);
  EXPECT_FLOAT_EQ(a2->cal[1].beta_t, 0.25f);
  EXPECT_FLOAT_EQ(a2->cal[1].ped, 12.5f);
  // The definition is rebuilt from the "mirlat (" line in the creator text, as the written header
  // has no line for fits.
  EXPECT_EQ(a2->n_fit, 1);

  for (int k = 0; k < 2; ++k) {
    Event e2;
    ASSERT_EQ(vexo_revt_ascii(r.get(), e2.get(), a2.get()), 0);
    EXPECT_EQ(e2->enr, 5);
    EXPECT_EQ(e2->mjd, 53005);
    EXPECT_EQ(e2->secs, 0);
    EXPECT_EQ(e2->nsecs, 250);
    EXPECT_EQ(e2->trigger, 5u);
    ASSERT_EQ(e2->ntrack, 1);
    EXPECT_FLOAT_EQ(e2->gen[0].pz, -1.0f);
    EXPECT_FLOAT_EQ(e2->gen[0].length, 0.5f);
    ASSERT_EQ(e2->nhits, 2);
    EXPECT_EQ(e2->h[1].ch, 1);
    EXPECT_EQ(e2->h[1].ma, 2);
    EXPECT_EQ(e2->h[0].ma, -1);  // an ma of 0 is not written
    ASSERT_EQ(e2->nfit, 1);
    // The eighth value is left out because the F line does not carry it. The offset and the energy
    // are not compared either, as they were rounded on writing.
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(e2->fresult[0].val[i], ev->fresult[0].val[i]);
    ASSERT_EQ(e2->nuser, 1);
    EXPECT_FLOAT_EQ(e2->user[0].val[1], -2.0f);
    EXPECT_STREQ(e2->comment, "!evt note\n");
  }
  Event e3;
  EXPECT_EQ(vexo_revt_ascii(r.get(), e3.get(), a2.get()), VEXO_EOF);
}

// A first character '!', '#' or space counts as the marker and is cut, so "# hash" keeps its inner
// space and gives two after the C. Empty lines and a null text write nothing, and a last line
// without a newline still gets one.
TEST(HalvekComment, WritesEachStoredLineWithoutItsMarker) {
  Handle h(VEXO_FORMAT_HALVEK, 1);
  EXPECT_EQ(vexo_wrcomment_ascii(h.get(), nullptr), 0);
  EXPECT_EQ(vexo_wrcomment_ascii(h.get(), "!one\n\n!two\n zavelt -o a\n# hash"), 0);
  // A line without a marker, as F2000 keeps its history, loses nothing.
  EXPECT_EQ(vexo_wrcomment_ascii(h.get(), "zavelt -o b\n"), 0);
  EXPECT_EQ(h.text(), "C one\nC two\nC zavelt -o a\nC  hash\nC zavelt -o b\n");
}

}  // namespace
