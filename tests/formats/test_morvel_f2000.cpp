// An F2000 file through the morvel format and back to F2000: what morvel
// carries survives, and only what it cannot carry is lost.

#include "vexo/io.h"
#include "vexo/model.h"
#include "vexo/morvel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// unique_ptr skips its deleter when it holds null, so a failed open never reaches vexo_mcclose.
struct Closer {
  void operator()(mcfile *h) const { vexo_mcclose(h); }
};
using Handle = std::unique_ptr<mcfile, Closer>;

// Owns one array and the events read with it. The unique_ptr member makes it non-copyable, so the
// helpers take it by reference and the C buffers are freed once, events before the array.
struct Contents {
  std::unique_ptr<array> ar{new array};
  std::vector<mevt> ev;
  Contents() { vexo_init_array(ar.get()); }
  ~Contents() {
    for (auto &e : ev) vexo_free_mevt(&e);
    vexo_free_array(ar.get());
  }
};

// Appends each event in the file to c.ev. A failed ASSERT returns only from this helper, not from
// the test that called it, so the caller checks the event count itself.
void read_all(const std::string &name, int format, Contents &c) {
  Handle h(vexo_mcopen(name.c_str(), "r", format));
  ASSERT_TRUE(h) << name;
  ASSERT_EQ(vexo_rarr(h.get(), c.ar.get()), VEXO_IO_OK);
  mevt ev;
  vexo_init_mevt(&ev);
  int r;
  while ((r = vexo_revt(h.get(), c.ar.get(), &ev)) == VEXO_IO_OK) {
    // The new element is initialised in place before the copy, so the Contents destructor has a
    // valid event to free even if the copy fails.
    c.ev.emplace_back();
    vexo_init_mevt(&c.ev.back());
    ASSERT_EQ(vexo_cp_mevt(&c.ev.back(), &ev), 0);
  }
  // Freed ahead of the assertion, which would otherwise return without releasing it. The loop
  // stops on any status but OK; requiring VEXO_EOF tells a normal end from a read error.
  vexo_free_mevt(&ev);
  ASSERT_EQ(r, VEXO_EOF);
}

// The handle closes the file on return, so the next read_all opens a finished file.
void write_all(const std::string &name, int format, Contents &c) {
  Handle h(vexo_mcopen(name.c_str(), "w", format));
  ASSERT_TRUE(h) << name;
  ASSERT_EQ(vexo_warr(h.get(), c.ar.get()), VEXO_IO_OK);
  for (auto &e : c.ev) ASSERT_EQ(vexo_wevt(h.get(), &e, c.ar.get()), VEXO_IO_OK);
}

TEST(MorvelF2000, RoundTripLosesOnlyWhatMorvelCannotCarry) {
  // The process id keeps test processes running at the same time from sharing files.
  const std::string tmp = ::testing::TempDir() + "morvel_f2k_" + std::to_string(getpid());
  Contents src, mid, back;
  read_all(std::string(VEXO_TEST_DATA) + "/formats/morvel-source.f2k", VEXO_FORMAT_F2000, src);
  ASSERT_EQ(src.ev.size(), 2u);
  write_all(tmp + ".mvl", VEXO_FORMAT_MORVEL, src);
  read_all(tmp + ".mvl", VEXO_FORMAT_MORVEL, mid);
  write_all(tmp + ".f2k", VEXO_FORMAT_F2000, mid);
  read_all(tmp + ".f2k", VEXO_FORMAT_F2000, back);
  // Removed before the comparisons, so a failing ASSERT below leaves no files behind.
  unlink((tmp + ".mvl").c_str());
  unlink((tmp + ".f2k").c_str());

  // Header: geometry, thresholds and sensitivities, the detector stage and
  // the jk definition survive; module types and serial numbers do not.
  const array &a0 = *src.ar;
  const array &a2 = *back.ar;
  EXPECT_EQ(a2.id, a0.id);
  // Fatal on mismatch, because the loop indexes both arrays up to a0.nch.
  ASSERT_EQ(a2.nch, a0.nch);
  EXPECT_EQ(a2.nstr, a0.nstr);
  for (int i = 0; i < a0.nch; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(a2.x[i], a0.x[i]);
    EXPECT_FLOAT_EQ(a2.y[i], a0.y[i]);
    EXPECT_FLOAT_EQ(a2.z[i], a0.z[i]);
    EXPECT_FLOAT_EQ(a2.costh[i], a0.costh[i]);
    EXPECT_EQ(a2.str[i], a0.str[i]);
    EXPECT_EQ(a2.clust[i], a0.clust[i]);
    EXPECT_FLOAT_EQ(a2.thresh[i], a0.thresh[i]);
    EXPECT_FLOAT_EQ(a2.sensit[i], a0.sensit[i]);
  }
  ASSERT_EQ(a2.n_fit, 1);
  EXPECT_STREQ(a2.def_fit[0].tag, "vexo-jk");

  ASSERT_EQ(back.ev.size(), src.ev.size());
  for (std::size_t k = 0; k < src.ev.size(); ++k) {
    SCOPED_TRACE(k);
    const mevt &e0 = src.ev[k];
    const mevt &e2 = back.ev[k];
    EXPECT_EQ(e2.enr, e0.enr);
    EXPECT_EQ(e2.nrun, e0.nrun);
    EXPECT_EQ(mid.ev[k].mjd, 0);  // morvel events carry no time
    EXPECT_EQ(e2.secs, 0);
    ASSERT_EQ(e2.nhits, e0.nhits);
    for (int i = 0; i < e0.nhits; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(e2.h[i].ch, e0.h[i].ch);
      EXPECT_EQ(e2.h[i].str, e0.h[i].str);
      EXPECT_FLOAT_EQ(e2.h[i].amp, e0.h[i].amp);
      EXPECT_FLOAT_EQ(e2.h[i].t, e0.h[i].t);
      // A source value of -1 is expected back as 0, while 2 stays 2.
      EXPECT_EQ(e2.h[i].mt, e0.h[i].mt < 0 ? 0 : e0.h[i].mt);  // "none" packs as 0
      EXPECT_FLOAT_EQ(e2.h[i].tot, -1);  // no time over threshold
    }
    // Only the first generated track travels.
    ASSERT_EQ(e2.ntrack, e0.ntrack > 0 ? 1 : 0);
    if (e0.ntrack > 0) {
      const mtrack &g0 = e0.gen[0], &g2 = e2.gen[0];
      EXPECT_EQ(g2.id, g0.id);
      EXPECT_NEAR(g2.costh, g0.costh, 1e-5);
      EXPECT_NEAR(g2.phi, g0.phi, 1e-5);
      EXPECT_FLOAT_EQ(g2.x, g0.x);
      EXPECT_FLOAT_EQ(g2.y, g0.y);
      EXPECT_FLOAT_EQ(g2.z, g0.z);
      EXPECT_FLOAT_EQ(g2.e, g0.e);
      EXPECT_FLOAT_EQ(g2.t, g0.t);
    }
    ASSERT_EQ(e2.nfit, e0.nfit);
    if (e0.nfit > 0) {
      const mtrack &f0 = e0.rec[0], &f2 = e2.rec[0];
      EXPECT_NEAR(f2.costh, f0.costh, 1e-5);
      EXPECT_NEAR(f2.phi, f0.phi, 1e-5);
      EXPECT_FLOAT_EQ(f2.x, f0.x);
      EXPECT_FLOAT_EQ(f2.z, f0.z);
      EXPECT_FLOAT_EQ(f2.t, f0.t);
      // The checks below cover words 0 to 7, so the count must hold before they index val.
      ASSERT_EQ(e2.fresult[0].nval, 8);
      const float *v0 = e0.fresult[0].val, *v2 = e2.fresult[0].val;
      for (int w : {3, 4, 5, 6}) EXPECT_FLOAT_EQ(v2[w], v0[w]) << "jk word " << w;
      // rchi2, prob and chi2 are not in a morvel record; "id" comes from the
      // file's reconstruction version.
      for (int w : {1, 2, 7}) EXPECT_FLOAT_EQ(v2[w], -1) << "jk word " << w;
      EXPECT_FLOAT_EQ(v2[0], 0);
    }
  }
}

}  // namespace
