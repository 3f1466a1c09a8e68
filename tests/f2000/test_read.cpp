// Reading whole F2000 files of the three versions into records, field by
// field, and the codes of files whose block structure is broken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_read_common.h"

using namespace f2ktest;

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(F2kRead, Version2004AllLineTypes) {
  Handle fp = open_f2k(data_path("full-2004.f2k"));
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->format, VEXO_FORMAT_F2000);
  EXPECT_EQ(fp->fmajor, 2004);
  EXPECT_EQ(fp->fminor, 1);
  // Preamble: history and comment texts of the handle.
  ASSERT_NE(fp->creator, nullptr);
  EXPECT_STREQ(fp->creator, "zavelt -o out.f2k in.f2k\n\n");
  ASSERT_NE(fp->comment, nullptr);
  EXPECT_STREQ(fp->comment, "! a preamble comment\n");

  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  EXPECT_EQ(ar->id, 2007);
  EXPECT_FLOAT_EQ(ar->longitude, 1000000.0f);
  EXPECT_FLOAT_EQ(ar->lattitude, 1000000.0f);
  EXPECT_FLOAT_EQ(ar->depth, 1000000.0f);
  EXPECT_EQ(ar->nstr, 3);
  EXPECT_EQ(ar->nch, 4);
  EXPECT_EQ(ar->is_calib.geo, 1);
  EXPECT_EQ(ar->is_calib.adc, 1);
  EXPECT_EQ(ar->is_calib.tdc, 1);
  EXPECT_EQ(ar->is_calib.utc, 1);
  EXPECT_EQ(ar->is_calib.tot, 1);  // from the KTOT line
  // Definitions.
  ASSERT_EQ(ar->n_fit, 1);
  EXPECT_EQ(ar->def_fit[0].id, 7);
  EXPECT_STREQ(ar->def_fit[0].tag, "linefit");
  ASSERT_EQ(ar->def_fit[0].nwords, 3);
  EXPECT_STREQ(ar->def_fit[0].words[2], "prob");
  ASSERT_EQ(ar->n_trigger, 1);
  EXPECT_EQ(ar->def_trig[0].id, 3);
  EXPECT_STREQ(ar->def_trig[0].tag, "majority");
  EXPECT_EQ(ar->def_trig[0].nwords, 2);
  ASSERT_EQ(ar->def_trig[0].npars, 2);
  EXPECT_STREQ(ar->def_trig[0].pars[0], "5");
  EXPECT_STREQ(ar->def_trig[0].pars[1], "2500");
  ASSERT_EQ(ar->n_stat, 1);
  EXPECT_EQ(ar->def_stat[0].id, 0);
  EXPECT_STREQ(ar->def_stat[0].tag, "quality");
  ASSERT_EQ(ar->n_user, 1);
  EXPECT_EQ(ar->def_user[0].id, -1);
  EXPECT_STREQ(ar->def_user[0].words[1], "energy");
  // Modules: the full form, and the defaults of the short form.
  EXPECT_EQ(ar->clust[0], 0);
  EXPECT_EQ(ar->str[0], 1);
  EXPECT_FLOAT_EQ(ar->x[0], 10.5f);
  EXPECT_FLOAT_EQ(ar->y[0], -3.25f);
  EXPECT_FLOAT_EQ(ar->z[0], -100.0f);
  EXPECT_FLOAT_EQ(ar->costh[0], -1.0f);
  EXPECT_EQ(ar->type[0], 2000000 + 21020);
  EXPECT_EQ(ar->serial[0], 77);
  EXPECT_FLOAT_EQ(ar->sensit[0], 0.9f);
  EXPECT_FLOAT_EQ(ar->thresh[0], 0.4f);
  EXPECT_EQ(ar->clust[1], 1);
  EXPECT_FLOAT_EQ(ar->costh[1], 1.0f);
  EXPECT_EQ(ar->type[1], 2000000);
  EXPECT_EQ(ar->serial[1], -1);
  EXPECT_FLOAT_EQ(ar->sensit[1], 1.0f);
  EXPECT_FLOAT_EQ(ar->thresh[1], 1e-9f);
  EXPECT_EQ(ar->str[2], 2);
  EXPECT_FLOAT_EQ(ar->costh[2], 0.0f);
  EXPECT_EQ(ar->str[3], 3);
  // Calibrations.
  EXPECT_FLOAT_EQ(ar->cal[0].ped, 0.5f);
  EXPECT_FLOAT_EQ(ar->cal[0].beta_a, 2.5f);
  EXPECT_FLOAT_EQ(ar->cal[0].kappa, 0.0f);
  EXPECT_FLOAT_EQ(ar->cal[0].beta_t, 1.5f);
  EXPECT_FLOAT_EQ(ar->cal[0].t_0, 20.0f);
  EXPECT_FLOAT_EQ(ar->cal[0].alpha_t, 0.01f);
  EXPECT_EQ(ar->cal[0].flag, 3);
  EXPECT_FLOAT_EQ(ar->cal[1].kappa, 0.3f);
  EXPECT_EQ(ar->cal[1].flag, 2);
  EXPECT_FLOAT_EQ(ar->cal[2].ped_tot, 1.0f);
  EXPECT_FLOAT_EQ(ar->cal[2].beta_tot, 1.0f);
  EXPECT_EQ(ar->cal[2].flag, 4);
  EXPECT_STREQ(ar->cal_utc.utc_src, "gps");
  EXPECT_EQ(ar->cal_utc.secs, 12345);
  EXPECT_EQ(ar->cal_utc.nsecs, 789);
  EXPECT_EQ(ar->tbegin, static_cast<time_t>(1075593660));  // 2004-02-01 00:01:00 UTC
  ASSERT_NE(ar->comment, nullptr);
  EXPECT_STREQ(ar->comment, "# header comment\n");

  Event ev;
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->enr, 1);
  EXPECT_EQ(ev->nrun, 77);
  EXPECT_EQ(ev->mjd, 53005 + 14);
  EXPECT_EQ(ev->secs, 45296);
  EXPECT_EQ(ev->nsecs, 1);
  EXPECT_FLOAT_EQ(ev->t_offset, 12.5f);
  EXPECT_EQ(ev->ee, 1);

  ASSERT_EQ(ev->ntrack, 1);
  const mtrack &tr = ev->gen[0];
  EXPECT_EQ(tr.tag, 1);
  EXPECT_EQ(tr.parent, -1);
  EXPECT_EQ(tr.id, 6);
  EXPECT_FLOAT_EQ(tr.x, 1.0f);
  EXPECT_FLOAT_EQ(tr.z, 3.0f);
  EXPECT_NEAR(tr.costh, 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(tr.phi, static_cast<float>(kPi / 2));  // 450 degrees
  EXPECT_NEAR(tr.py, -1.0f, 1e-6);                       // vexo_tau_tr ran
  EXPECT_FLOAT_EQ(tr.length, -1.0f);
  EXPECT_FLOAT_EQ(tr.e, 1500.0f);
  EXPECT_FLOAT_EQ(tr.t, 10.0f);
  EXPECT_EQ(tr.nmuon, 0);

  ASSERT_EQ(ev->nhits, 4);
  const mhit &h0 = ev->h[0];
  EXPECT_EQ(h0.ch, 0);
  EXPECT_EQ(h0.str, 1);
  EXPECT_FLOAT_EQ(h0.amp, 3.5f);
  EXPECT_EQ(h0.id, 0);
  EXPECT_EQ(h0.mt, 1);
  EXPECT_EQ(h0.ma, 1);
  EXPECT_FLOAT_EQ(h0.t, 100.5f);
  EXPECT_FLOAT_EQ(h0.tot, 20.0f);
  EXPECT_EQ(h0.hstat.tdc_flag, 1);
  EXPECT_EQ(h0.hstat.n_tdc_edges, 3);
  const mhit &h1 = ev->h[1];
  EXPECT_FLOAT_EQ(h1.amp, -2.0f);
  EXPECT_EQ(h1.mt, -3);
  EXPECT_FLOAT_EQ(h1.tot, -1.0f);
  EXPECT_EQ(h1.hstat.n_tdc_edges, 0);
  // A CH line with two groups: two hits on one channel, the second without
  // an amplitude of its own.
  EXPECT_EQ(ev->h[2].ch, 2);
  EXPECT_EQ(ev->h[2].str, 2);
  EXPECT_FLOAT_EQ(ev->h[2].amp, 2.0f);
  EXPECT_EQ(ev->h[2].id, 5);
  EXPECT_EQ(ev->h[3].ch, 2);
  EXPECT_FLOAT_EQ(ev->h[3].amp, -2.0f);
  EXPECT_EQ(ev->h[3].id, 6);
  EXPECT_EQ(ev->h[3].mt, -1);
  EXPECT_FLOAT_EQ(ev->h[3].t, 210.0f);
  EXPECT_FLOAT_EQ(ev->h[3].tot, 11.0f);
  EXPECT_EQ(ev->nch, 3);
  EXPECT_EQ(ev->nstr, 2);

  ASSERT_EQ(ev->nwf, 1);
  const waveform &wf = ev->wf[0];
  EXPECT_EQ(wf.om, 12);
  EXPECT_EQ(wf.ch, 3);
  EXPECT_EQ(wf.id, 4);
  EXPECT_EQ(wf.pa, 1);
  ASSERT_EQ(wf.ndigi, 3);
  EXPECT_FLOAT_EQ(wf.t_start, 100.0f);
  EXPECT_FLOAT_EQ(wf.t_bin, 2.5f);
  EXPECT_FLOAT_EQ(wf.baseline, 0.75f);
  EXPECT_FLOAT_EQ(wf.digi[2], 3.5f);

  ASSERT_EQ(ev->nuser, 1);
  EXPECT_EQ(ev->user[0].id, 0);
  ASSERT_EQ(ev->user[0].nval, 2);
  EXPECT_FLOAT_EQ(ev->user[0].val[1], 1e6f);
  ASSERT_EQ(ev->nstat, 1);
  ASSERT_EQ(ev->status[0].nval, 2);
  EXPECT_FLOAT_EQ(ev->status[0].val[0], 12.0f);
  EXPECT_FLOAT_EQ(ev->status[0].val[1], 1.0f);  // "yes"

  // The trigger with an unknown tag is accepted but not added, and its
  // USES line is not credited to any other trigger.
  ASSERT_EQ(ev->ntrig, 1);
  EXPECT_EQ(ev->ptrig[0].id, 0);
  ASSERT_EQ(ev->ptrig[0].nval, 2);
  EXPECT_FLOAT_EQ(ev->ptrig[0].val[1], 2000.0f);
  EXPECT_EQ(ev->trigger, 1u);
  EXPECT_EQ(ev->trigid, 1u);
  ASSERT_EQ(ev->ntrig_uses, 3);
  const int trig_hits[] = {0, 1, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ev->trig_uses[i].hitid, trig_hits[i]);
    EXPECT_EQ(ev->trig_uses[i].useid, 0);
  }

  ASSERT_EQ(ev->nfit, 1);
  const mtrack &fit = ev->rec[0];
  EXPECT_EQ(fit.tag, 7);
  EXPECT_EQ(fit.id, 5);
  EXPECT_FLOAT_EQ(fit.costh, static_cast<float>(std::cos(kPi / 4)));
  EXPECT_FLOAT_EQ(fit.phi, static_cast<float>(kPi / 2));
  EXPECT_FLOAT_EQ(fit.t, 5.0f);
  EXPECT_FLOAT_EQ(fit.length, 1000000.0f);
  EXPECT_FLOAT_EQ(fit.e, 2000.0f);
  EXPECT_EQ(ev->fresult[0].id, 0);
  ASSERT_EQ(ev->fresult[0].nval, 3);
  EXPECT_FLOAT_EQ(ev->fresult[0].val[1], 1.5f);
  ASSERT_EQ(ev->nfit_uses, 4);
  const int fit_hits[] = {0, 1, -1, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ev->fit_uses[i].hitid, fit_hits[i]);
    EXPECT_EQ(ev->fit_uses[i].useid, 0);
  }
  ASSERT_NE(ev->comment, nullptr);
  EXPECT_STREQ(ev->comment, "! a comment inside the fit block\n! event comment\n");

  // Second event: a two-digit year and a time without a point.
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->enr, 2);
  EXPECT_EQ(ev->mjd, 53005 + 14);
  EXPECT_EQ(ev->secs, 3600);
  EXPECT_EQ(ev->nsecs, 0);
  EXPECT_FLOAT_EQ(ev->t_offset, 0.0f);
  EXPECT_EQ(ev->nhits, 0);
  EXPECT_EQ(ev->comment, nullptr);

  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_EOF);
  EXPECT_EQ(fp->info.f2000.parse_line[0], '\0');
}

TEST(F2kRead, Version1x1) {
  Handle fp = open_f2k(data_path("full-1x1.f2k"));
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->fmajor, 1);
  EXPECT_EQ(fp->fminor, 1);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  EXPECT_EQ(ar->id, 2000);
  EXPECT_FLOAT_EQ(ar->lattitude, 2.0f);
  Event ev;
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->enr, 5);
  EXPECT_EQ(ev->nrun, 6);
  EXPECT_EQ(ev->secs, 12);
  EXPECT_EQ(ev->nsecs, 500000000);
  ASSERT_EQ(ev->nhits, 2);
  EXPECT_EQ(ev->h[1].id, 4);
  EXPECT_FLOAT_EQ(ev->h[1].tot, 5.0f);
  EXPECT_EQ(ev->ee, 1);  // "EE" followed by text still closes the event
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_EOF);
}

TEST(F2kRead, Version1x2) {
  Handle fp = open_f2k(data_path("full-1x2.f2k"));
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->fminor, 2);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->secs, 1);
  EXPECT_EQ(ev->nsecs, 250000000);
  ASSERT_EQ(ev->nhits, 2);
  EXPECT_EQ(ev->h[0].hstat.n_tdc_edges, 2);
  EXPECT_EQ(ev->h[0].hstat.tdc_flag, 0);
  ASSERT_EQ(ev->nwf, 1);
  EXPECT_EQ(ev->wf[0].om, 2);
  EXPECT_EQ(ev->wf[0].ch, 1);
  EXPECT_FLOAT_EQ(ev->wf[0].baseline, -1000000.0f);  // no baseline in 1.2
  ASSERT_EQ(ev->wf[0].ndigi, 2);
  EXPECT_FLOAT_EQ(ev->wf[0].digi[0], 1.26f);
  EXPECT_FLOAT_EQ(ev->wf[0].digi[1], -2.75f);
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_EOF);
}

// The codes of successive event reads on files whose blocks are broken.
struct StructureCase {
  const char *file;
  std::vector<int> codes;  // of the event reads, in order
};

TEST(F2kRead, BrokenBlockStructure) {
  const StructureCase cases[] = {
      // The file ends inside an event: not recognised, then the end.
      {"missing-ee.f2k", {VEXO_EVENT_NOT_RECOGNIZED, VEXO_EOF}},
      {"truncated.f2k", {0, VEXO_EVENT_NOT_RECOGNIZED, VEXO_EOF}},
      {"no-footer.f2k", {0, VEXO_EOF, VEXO_EOF}},
      {"tend-without-end.f2k", {0, VEXO_EOF}},
      // A line that is neither a comment nor a known tag stays pushed back.
      {"dot-line.f2k", {0, VEXO_EVENT_NOT_RECOGNIZED, VEXO_EVENT_NOT_RECOGNIZED}},
      {"wf-in-1x1.f2k", {VEXO_EVENT_NOT_RECOGNIZED}},
      // FRESULT and USES lines outside a fit or trigger block.
      {"uses-outside-block.f2k", {VEXO_LINE_NOT_PARSED, 0, VEXO_EOF}},
      {"fresult-outside-fit.f2k", {VEXO_LINE_NOT_PARSED, VEXO_EOF}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Handle fp = open_f2k(data_path(c.file));
    ASSERT_TRUE(fp);
    ArrayPtr ar = new_array();
    ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
    Event ev;
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), c.codes[i]) << "read " << i;
  }
}

TEST(F2kRead, SkipMovesOverEventsAndMeetsTheSameBadLine) {
  Handle fp = open_f2k(data_path("full-2004.f2k"));
  ASSERT_TRUE(fp);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  Event ev;
  EXPECT_EQ(vexo_skipevt(fp.get()), 0);
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->enr, 2);
  EXPECT_EQ(vexo_skipevt(fp.get()), VEXO_EOF);

  Handle bad = open_f2k(data_path("dot-line.f2k"));
  ASSERT_TRUE(bad);
  ASSERT_EQ(vexo_rarr(bad.get(), ar.get()), 0);
  EXPECT_EQ(vexo_skipevt(bad.get()), 0);
  EXPECT_EQ(vexo_skipevt(bad.get()), VEXO_EVENT_NOT_RECOGNIZED);
  EXPECT_EQ(vexo_revt(bad.get(), ar.get(), ev.get()), VEXO_EVENT_NOT_RECOGNIZED);
}

TEST(F2kRead, LineCountAndLogOfTheFirstFailingLine) {
  // Two bad events: the log keeps the first failing line and its number.
  TempFile f("V 2000.2004.1\nEM 1 1\nHT 1 2 3\nEE\nEM 2 1\nTR 1\nEE\n");
  Handle fp = open_f2k(f.path());
  ASSERT_TRUE(fp);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  Event ev;
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_ILF);
  EXPECT_EQ(fp->fpos, 4);
  EXPECT_EQ(fp->info.f2000.errline, 3);
  // The tokenizer cut the line: its NUL bytes (line end and terminator
  // included) show as blanks.
  EXPECT_STREQ(fp->info.f2000.parse_line, "HT 1 2 3  ");
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_ILF);
  EXPECT_EQ(fp->info.f2000.errline, 3);
  EXPECT_STREQ(fp->info.f2000.parse_line, "HT 1 2 3  ");
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_EOF);
}

TEST(F2kRead, CrLfLineEnds) {
  Handle fp = open_f2k(data_path("crlf.f2k"));
  ASSERT_TRUE(fp);
  EXPECT_STREQ(fp->creator, "crlf\r\n");
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  EXPECT_EQ(ar->nch, 1);
  EXPECT_EQ(ar->is_calib.adc, 1);
  EXPECT_FLOAT_EQ(ar->costh[0], 1.0f);  // "up", not "up\r"
  Event ev;
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  ASSERT_EQ(ev->nhits, 1);
  EXPECT_FLOAT_EQ(ev->h[0].tot, -1.0f);
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_EOF);
}

TEST(F2kRead, NulBytes) {
  // A line that starts with NUL is no line; a NUL inside a line ends its text.
  Handle fp = open_f2k(data_path("nul-bytes.f2k"));
  ASSERT_TRUE(fp);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  Event ev;
  EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), VEXO_ILF);
  EXPECT_EQ(ev->nhits, 0);
}

TEST(F2kRead, BinaryGarbageGivesCodesNotCrashes) {
  std::string junk = "V 2000.2004.1\nARRAY ovanta ? ? ? 2 2\nEM 1 1\n";
  unsigned x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    junk.push_back(static_cast<char>(x >> 16));
  }
  TempFile f(junk);
  Handle fp = open_f2k(f.path());
  ASSERT_TRUE(fp);
  ArrayPtr ar = new_array();
  EXPECT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  Event ev;
  int r = 0;
  for (int i = 0; i < 100 && r != VEXO_EOF; ++i) {
    r = vexo_revt(fp.get(), ar.get(), ev.get());
    EXPECT_LE(r, 0);
  }
}

TEST(F2kRead, LongLinesAreReadWhole) {
  // A waveform of 4096 samples makes a line of about 30000 characters; a
  // comment of 50000 characters follows it inside the event.
  std::string wf = "WF 3.02 1 0 4096 0 1 0";
  for (int i = 0; i < 4096; ++i) wf += " " + std::to_string(i % 1000) + ".5";
  std::string comment = "!" + std::string(50000, 'c');
  std::string text = "V 2000.2004.1\nEM 1 1\n" + wf + "\n" + comment + "\nHT 1 1 0 -1 10 ?\nEE\n" +
                     "EM 2 1\n" + std::string(9998, ' ') + "HT 2 1 0 -1 10 ?\nEE\n";
  read_plain_and_gzip(text, [&](mcfile *fp, array *ar) {
    Event ev;
    ASSERT_EQ(vexo_revt(fp, ar, ev.get()), 0);
    ASSERT_EQ(ev->nwf, 1);
    ASSERT_EQ(ev->wf[0].ndigi, 4096);
    EXPECT_FLOAT_EQ(ev->wf[0].digi[4095], 95.5f);
    EXPECT_EQ(ev->nhits, 1);
    ASSERT_NE(ev->comment, nullptr);
    EXPECT_EQ(std::strlen(ev->comment), comment.size() + 1);
    EXPECT_EQ(fp->fpos, 6);
    // The last line (EE) is in last_line; a long line keeps its first 9999.
    ASSERT_EQ(vexo_revt(fp, ar, ev.get()), 0);
    ASSERT_EQ(ev->nhits, 1);
    EXPECT_EQ(ev->h[0].ch, 1);
    EXPECT_EQ(fp->fpos, 9);
    EXPECT_STREQ(fp->last_line, "EE\n");
    EXPECT_EQ(vexo_revt(fp, ar, ev.get()), VEXO_EOF);
  });
}

TEST(F2kRead, LastLineKeepsTheStartOfALongBadLine) {
  std::string bad = "XX" + std::string(20000, 'y') + "\n";
  read_plain_and_gzip("V 2000.2004.1\nEM 1 1\n" + bad + "EE\n", [&](mcfile *fp, array *ar) {
    Event ev;
    EXPECT_EQ(vexo_revt(fp, ar, ev.get()), VEXO_EVENT_NOT_RECOGNIZED);
    EXPECT_EQ(std::strlen(fp->last_line), 9999u);
    EXPECT_EQ(std::string(fp->last_line, 2), "XX");
    // The pushed-back line is the whole line, met again by the next read.
    EXPECT_EQ(vexo_revt(fp, ar, ev.get()), VEXO_EVENT_NOT_RECOGNIZED);
    const vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
    ASSERT_EQ(b->line_len, bad.size());
    EXPECT_EQ(std::string(b->line, b->line_len), bad);
  });
}

// A long line that ends an event's inner lines is pushed back and then read
// whole as the next event's first line: a tail lost to last_line would drop
// the run number.
TEST(F2kRead, PushedBackLongLineKeepsItsTail) {
  std::string em2 = "EM 2" + std::string(12000, ' ') + "77\n";
  std::string text = "V 2000.2004.1\nEM 1 5\nHT 1 1 0 -1 10 ?\n" + em2 + "HT 2 1 0 -1 10 ?\nEE\n";
  read_plain_and_gzip(text, [](mcfile *fp, array *ar) {
    fp->sloppy = 1;
    Event ev;
    // The first event has no "EE": it is refused where the next one starts.
    EXPECT_EQ(vexo_revt(fp, ar, ev.get()), VEXO_EVENT_NOT_RECOGNIZED);
    ASSERT_EQ(vexo_revt(fp, ar, ev.get()), 0);
    EXPECT_EQ(ev->enr, 2);
    EXPECT_EQ(ev->nrun, 77);
    ASSERT_EQ(ev->nhits, 1);
    EXPECT_EQ(ev->h[0].ch, 1);  // the file's channel 2
  });
}

// Reading into the same record again: what the caller hung on the previous
// event's hits and tracks is released (the sanitizer build sees leaks), and
// lists the new event lacks are empty, whatever blocks the record keeps.
TEST(F2kRead, ReusedEventHoldsOnlyTheNewEvent) {
  OpenText t(
      "V 2000.2004.1\nEM 1 1\nTR 1 ? mu- 0 0 0 0 0 ? 1 ?\nHT 1 1 0 -1 10 ?\nHT 2 1 1 -1 11 ?\n"
      "WF 1.00 0 0 2 0 1 0 5 6\nEE\n"
      "EM 2 1\nHT 3 2 0 -1 12 ?\nEE\n");
  ASSERT_TRUE(t.fp);
  ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
  ASSERT_EQ(ev->nhits, 2);
  ASSERT_EQ(ev->ntrack, 1);
  ASSERT_EQ(ev->nwf, 1);
  ev->h[1].comment = strdup("! kept by the caller");
  mevt_special_t block;
  vexo_init_mevt_special(&block, 3);
  ASSERT_EQ(vexo_add_mevt_special(&ev->gen[0].user, &ev->gen[0].nuser, &block, 0), 0);
  ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->enr, 2);
  ASSERT_EQ(ev->nhits, 1);
  EXPECT_EQ(ev->h[0].ch, 2);
  EXPECT_EQ(ev->h[0].comment, nullptr);
  EXPECT_EQ(ev->h[0].nuser, 0);
  EXPECT_EQ(ev->ntrack, 0);
  EXPECT_EQ(ev->gen, nullptr);
  EXPECT_EQ(ev->nwf, 0);
  EXPECT_EQ(ev->wf, nullptr);
  EXPECT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), VEXO_EOF);
}

// Waveform samples of every spelling: plain numbers, markers, exponents,
// long and special values, each the token conversion's value, whether the
// line is read the quick way or the general way.
TEST(F2kRead, WaveformSamplesAreTheTokenConversions) {
  const std::vector<std::string> plain = {"1.5", "-0.2", "0", "?", "*", "129.9", "-7"};
  const std::vector<std::string> mixed = {"1.5", "1e3", "inf", "?", "0.123456789", "-Inf", "+2"};
  for (const auto *samples : {&plain, &mixed}) {
    std::string line = "WF 1.00 0 0 " + std::to_string(samples->size()) + " 0 1 0";
    for (const std::string &tok : *samples) line += "\t" + tok;
    OpenText t("V 2000.2004.1\nEM 1 1\n" + line + "\nEE\n");
    SCOPED_TRACE(line);
    ASSERT_TRUE(t.fp);
    ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
    Event ev;
    ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
    ASSERT_EQ(ev->nwf, 1);
    ASSERT_EQ(ev->wf[0].ndigi, static_cast<int>(samples->size()));
    for (std::size_t i = 0; i < samples->size(); ++i) {
      float want = static_cast<float>(vexo_ovanta_strtof((*samples)[i].c_str(), -1000000.0));
      EXPECT_EQ(ev->wf[0].digi[i], want) << (*samples)[i];
    }
  }
}

// A block of values holds zeros past its values, also when the reader puts
// it where the previous event had a longer block.
TEST(F2kRead, BlocksHoldZerosPastTheirValues) {
  OpenText t(
      "V 2000.2004.1\nFIT_DEF 1 f a b c d\nUSER_DEF u a b c\n"
      "EM 1 1\nFIT 1 mu 0 0 0 0 0 0\nFRESULT 1 5 6 7 8\nUS u 1 2 3\nEE\n"
      "EM 2 1\nFIT 1 mu 0 0 0 0 0 0\nFRESULT 1 9\nUS u 4\nEE\n");
  ASSERT_TRUE(t.fp);
  ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
  ASSERT_EQ(ev->nfit, 1);
  ASSERT_EQ(ev->fresult[0].nval, 4);
  ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
  ASSERT_EQ(ev->nfit, 1);
  ASSERT_EQ(ev->nuser, 1);
  for (const mevt_special_t *b : {&ev->fresult[0], &ev->user[0]}) {
    ASSERT_EQ(b->nval, 1);
    int nonzero = 0;
    for (int k = 1; k < VEXO_MAXVAL; ++k) nonzero += b->val[k] != 0.0f;
    EXPECT_EQ(nonzero, 0);
  }
  EXPECT_FLOAT_EQ(ev->fresult[0].val[0], 9.0f);
  EXPECT_FLOAT_EQ(ev->user[0].val[0], 4.0f);
}

// Hit lines are parsed run by run: a comment between two runs, hits of
// every form, and a failing line inside a run, which stops the event at
// that line and is logged with its line number.
TEST(F2kRead, HitRunsAndAFailingHitLine) {
  OpenText t(
      "V 2000.2004.1\nEM 1 1\nHT 1 1 0 -1 10 ?\nHT 2 * 1 -1 11 ? >3\n! a comment\n"
      "HT 3 1e1 2 -1 12 ?\nHT +4 1 3 -1 13 ?\nHT 5\t1 4 -1 14 ? 7\nEE\n"
      "EM 2 1\nHT 1 1 0 -1 10 ?\nHT 2 1 1 -1 11 ?\nHT 3 x y\nHT 4 1 3 -1 13 ?\nEE\n");
  ASSERT_TRUE(t.fp);
  ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
  ASSERT_EQ(ev->nhits, 5);
  const int ch[] = {0, 1, 2, 3, 4};
  const float amp[] = {1.0f, -2.0f, 10.0f, 1.0f, 1.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ev->h[i].ch, ch[i]) << i;
    EXPECT_FLOAT_EQ(ev->h[i].amp, amp[i]) << i;
    EXPECT_EQ(ev->h[i].comment, nullptr);
  }
  EXPECT_EQ(ev->h[1].hstat.tdc_flag, 1);
  EXPECT_EQ(ev->h[1].hstat.n_tdc_edges, 3);
  EXPECT_EQ(ev->h[4].hstat.n_tdc_edges, 7);
  ASSERT_NE(ev->comment, nullptr);
  EXPECT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), VEXO_ILF);
  EXPECT_EQ(t.fp->info.f2000.errline, 13);
  EXPECT_STREQ(t.fp->info.f2000.parse_line, "HT 3 x y  ");
}

}  // namespace
