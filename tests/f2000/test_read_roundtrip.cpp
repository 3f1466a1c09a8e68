// What the reader takes from a file, written by the writer and read again,
// gives the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_read_common.h"

using namespace f2ktest;

namespace {

// Takes fixture files through a full cycle: header, events and history text are read into memory,
// written to a temporary file, read again from there, and the two sets of records compared field
// by field. The event list owns what its records point to and frees it when the test ends, so the
// first set stays alive for both the writing and the comparison. The helpers use fatal assertions,
// which leave only the helper itself; the test body wraps the reading and writing ones so that a
// failure there ends the test.
struct Events {
  std::vector<mevt> v;
  ~Events() {
    for (auto &e : v) vexo_free_mevt(&e);
  }
};

// Read a whole file: preamble into the handle, header, every event.
void read_all(const std::string &path, array *ar, Events *evs, std::string *creator) {
  Handle fp = open_f2k(path);
  ASSERT_TRUE(fp);
  if (creator != nullptr && fp->creator != nullptr) *creator = fp->creator;
  ASSERT_EQ(vexo_rarr(fp.get(), ar), 0);
  for (;;) {
    mevt e;
    // Each event gets a fresh record. Reusing one would let the next read release or overwrite
    // blocks that a record already in the list still points to.
    vexo_init_mevt(&e);
    int r = vexo_revt(fp.get(), ar, &e);
    if (r != 0) {
      // A record that was not filled never reaches the list, so it is freed here, and before the
      // assertion, which returns from the function on any code but the end of file.
      vexo_free_mevt(&e);
      ASSERT_EQ(r, VEXO_EOF);
      break;
    }
    // The copy is shallow: from here the list owns the blocks, and e must not be freed.
    evs->v.push_back(e);
  }
}

void write_all(const std::string &in_path, const std::string &out_path, const array *ar,
               Events *evs) {
  // The input is opened again only for its preamble, which lives in the handle and not in the
  // header or event records.
  Handle in = open_f2k(in_path);
  ASSERT_TRUE(in);
  mcfile *out = vexo_mcopen(out_path.c_str(), "w", VEXO_FORMAT_F2000);
  ASSERT_NE(out, nullptr);
  vexo_mccpfp(in.get(), out);
  EXPECT_EQ(vexo_warr(out, ar), 0);
  for (auto &e : evs->v) EXPECT_EQ(vexo_wevt(out, &e, ar), 0);
  // A plain pointer is used for the output because the Handle deleter would drop this return code.
  // The close must also come before the file is read back, or buffered output could be missing.
  EXPECT_EQ(vexo_mcclose(out), 0);
}

void expect_same_block(const mevt_special_t &a, const mevt_special_t &b) {
  EXPECT_EQ(a.id, b.id);
  ASSERT_EQ(a.nval, b.nval);
  for (int i = 0; i < a.nval; ++i) EXPECT_FLOAT_EQ(a.val[i], b.val[i]) << "value " << i;
}

void expect_same_track(const mtrack &a, const mtrack &b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_EQ(a.parent, b.parent);
  EXPECT_FLOAT_EQ(a.x, b.x);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(a.z, b.z);
  EXPECT_FLOAT_EQ(a.t, b.t);
  // Angles stand in degrees in the file but as cosine and radians in the record, so they pass
  // through conversions and get an absolute tolerance.
  EXPECT_NEAR(a.costh, b.costh, 1e-6);
  EXPECT_NEAR(a.phi, b.phi, 1e-5);
  EXPECT_FLOAT_EQ(a.length, b.length);
  EXPECT_FLOAT_EQ(a.e, b.e);
}

void expect_same_event(const mevt &a, const mevt &b) {
  EXPECT_EQ(a.enr, b.enr);
  EXPECT_EQ(a.nrun, b.nrun);
  EXPECT_EQ(a.mjd, b.mjd);
  EXPECT_EQ(a.secs, b.secs);
  EXPECT_EQ(a.nsecs, b.nsecs);
  EXPECT_FLOAT_EQ(a.t_offset, b.t_offset);
  EXPECT_EQ(a.nch, b.nch);
  EXPECT_EQ(a.nstr, b.nstr);
  // Fatal, because the loop below indexes both lists by the first one's count.
  ASSERT_EQ(a.nhits, b.nhits);
  for (int i = 0; i < a.nhits; ++i) {
    SCOPED_TRACE("hit " + std::to_string(i));
    EXPECT_EQ(a.h[i].ch, b.h[i].ch);
    EXPECT_EQ(a.h[i].str, b.h[i].str);
    EXPECT_EQ(a.h[i].id, b.h[i].id);
    EXPECT_EQ(a.h[i].mt, b.h[i].mt);
    EXPECT_FLOAT_EQ(a.h[i].amp, b.h[i].amp);
    EXPECT_FLOAT_EQ(a.h[i].t, b.h[i].t);
    EXPECT_FLOAT_EQ(a.h[i].tot, b.h[i].tot);
    EXPECT_EQ(a.h[i].hstat.n_tdc_edges, b.h[i].hstat.n_tdc_edges);
    EXPECT_EQ(a.h[i].hstat.tdc_flag, b.h[i].hstat.tdc_flag);
  }
  ASSERT_EQ(a.nwf, b.nwf);
  for (int i = 0; i < a.nwf; ++i) {
    EXPECT_EQ(a.wf[i].om, b.wf[i].om);
    EXPECT_EQ(a.wf[i].ch, b.wf[i].ch);
    EXPECT_EQ(a.wf[i].id, b.wf[i].id);
    EXPECT_FLOAT_EQ(a.wf[i].baseline, b.wf[i].baseline);
    // The cut goes toward zero: 1.26 is expected back as 1.2, and -2.75 as -2.7.
    ASSERT_EQ(a.wf[i].ndigi, b.wf[i].ndigi);
    // Samples are written cut to one decimal.
    for (int k = 0; k < a.wf[i].ndigi; ++k)
      EXPECT_NEAR(std::trunc(a.wf[i].digi[k] * 10.0) / 10.0, b.wf[i].digi[k], 1e-5);
  }
  ASSERT_EQ(a.ntrack, b.ntrack);
  for (int i = 0; i < a.ntrack; ++i) expect_same_track(a.gen[i], b.gen[i]);
  ASSERT_EQ(a.nfit, b.nfit);
  for (int i = 0; i < a.nfit; ++i) {
    expect_same_track(a.rec[i], b.rec[i]);
    expect_same_block(a.fresult[i], b.fresult[i]);
  }
  ASSERT_EQ(a.nuser, b.nuser);
  for (int i = 0; i < a.nuser; ++i) expect_same_block(a.user[i], b.user[i]);
  ASSERT_EQ(a.nstat, b.nstat);
  for (int i = 0; i < a.nstat; ++i) expect_same_block(a.status[i], b.status[i]);
  ASSERT_EQ(a.ntrig, b.ntrig);
  for (int i = 0; i < a.ntrig; ++i) expect_same_block(a.ptrig[i], b.ptrig[i]);
  // The writer sorts the uses pairs it writes; compare them as sets.
  auto uses = [](const mevt_uses_t *u, int n) {
    // Sorting goes by useid, then hitid; duplicates stay, so a pair written twice would show. Fit
    // hits 0, 1, -1, 5 of fit 0 become (0,-1), (0,0), (0,1), (0,5).
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < n; ++i) v.emplace_back(u[i].useid, u[i].hitid);
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(uses(a.fit_uses, a.nfit_uses), uses(b.fit_uses, b.nfit_uses));
  EXPECT_EQ(uses(a.trig_uses, a.ntrig_uses), uses(b.trig_uses, b.ntrig_uses));
  // An event without a comment must come back with a null pointer, not an empty text.
  EXPECT_EQ(a.comment == nullptr, b.comment == nullptr);
  if (a.comment != nullptr && b.comment != nullptr) {
    EXPECT_STREQ(a.comment, b.comment);
  }
}

class F2kReadWriteRead : public ::testing::TestWithParam<const char *> {};

TEST_P(F2kReadWriteRead, SameRecords) {
  ArrayPtr a1 = new_array();
  Events e1;
  std::string creator1;
  ASSERT_NO_FATAL_FAILURE(read_all(data_path(GetParam()), a1.get(), &e1, &creator1));
  TempFile out;
  ASSERT_NO_FATAL_FAILURE(write_all(data_path(GetParam()), out.path(), a1.get(), &e1));
  ArrayPtr a2 = new_array();
  Events e2;
  std::string creator2;
  ASSERT_NO_FATAL_FAILURE(read_all(out.path(), a2.get(), &e2, &creator2));

  // Empty history lines are not written.
  auto no_empty_lines = [](std::string s) {
    // Each pass drops one newline of a pair, so a run of any length shrinks to one: "a\n\n\n" ends
    // as "a\n". Only the first text is treated this way; the second must already be free of empty
    // lines.
    for (std::size_t k; (k = s.find("\n\n")) != std::string::npos;) s.erase(k, 1);
    return s;
  };
  EXPECT_EQ(no_empty_lines(creator1), creator2);
  EXPECT_EQ(a1->id, a2->id);
  EXPECT_EQ(a1->nch, a2->nch);
  EXPECT_EQ(a1->nstr, a2->nstr);
  EXPECT_EQ(a1->n_fit, a2->n_fit);
  EXPECT_EQ(a1->n_trigger, a2->n_trigger);
  EXPECT_EQ(a1->n_user, a2->n_user);
  EXPECT_EQ(a1->n_stat, a2->n_stat);
  // A start time that is not set is written as "?" and reads back as 0.
  EXPECT_EQ(a1->tbegin > 0 ? a1->tbegin : 0, a2->tbegin);
  for (int ch = 0; ch < a1->nch; ++ch) {
    EXPECT_EQ(a1->str[ch], a2->str[ch]);
    EXPECT_EQ(a1->type[ch], a2->type[ch]);
    EXPECT_FLOAT_EQ(a1->z[ch], a2->z[ch]);
    EXPECT_FLOAT_EQ(a1->costh[ch], a2->costh[ch]);
  }
  // Fatal, since a lost event would make the loop index past the second list.
  ASSERT_EQ(e1.v.size(), e2.v.size());
  for (std::size_t i = 0; i < e1.v.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    expect_same_event(e1.v[i], e2.v[i]);
  }
}

// The history text of the CRLF fixture, "crlf\r\n", holds no empty line, so it must return with
// its carriage return intact.
INSTANTIATE_TEST_SUITE_P(Fixtures, F2kReadWriteRead,
                         ::testing::Values("full-2004.f2k", "full-1x1.f2k", "full-1x2.f2k",
                                           "crlf.f2k"));

}  // namespace
