// Library-level conversion chains through the public entry points:
// an F2000 file is read, written as halvek (resp. qel), read back and
// written as F2000 again. What each format does not carry may be lost, and
// the rest must come through.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vexo.h"

namespace fs = std::filesystem;

namespace {

// A header and the events of one file, with their memory.
struct FileRecords {
  std::unique_ptr<array, void (*)(array *)> ar{nullptr, [](array *a) {
                                                  vexo_free_array(a);
                                                  std::free(a);
                                                }};
  std::vector<std::unique_ptr<mevt, void (*)(mevt *)>> events;
  mcfile *fp = nullptr;  // the input handle, closed by the caller
};

// Read a whole file: header and every event. Leaves the handle open so that
// its provenance can be copied.
void read_all(const std::string &path, int format, FileRecords &out, int expect_format) {
  out.fp = vexo_mcopen(path.c_str(), "r", format);
  ASSERT_NE(out.fp, nullptr) << path;
  ASSERT_EQ(out.fp->format, expect_format) << path;
  out.ar.reset(static_cast<array *>(std::calloc(1, sizeof(array))));
  vexo_init_array(out.ar.get());
  ASSERT_EQ(vexo_rarr(out.fp, out.ar.get()), 0) << path;
  for (;;) {
    std::unique_ptr<mevt, void (*)(mevt *)> ev(new mevt, [](mevt *e) {
      vexo_free_mevt(e);
      delete e;
    });
    vexo_init_mevt(ev.get());
    int r = vexo_revt(out.fp, out.ar.get(), ev.get());
    if (r == VEXO_EOF) break;
    ASSERT_EQ(r, 0) << path << " event " << out.events.size();
    out.events.push_back(std::move(ev));
  }
}

void write_all(const FileRecords &in, const std::string &path, int format) {
  mcfile *out = vexo_mcopen(path.c_str(), "w", format);
  ASSERT_NE(out, nullptr) << path;
  ASSERT_EQ(vexo_mccpfp(in.fp, out), 0);
  ASSERT_EQ(vexo_warr(out, in.ar.get()), 0) << path;
  for (const auto &ev : in.events) ASSERT_EQ(vexo_wevt(out, ev.get(), in.ar.get()), 0) << path;
  EXPECT_EQ(vexo_mcclose(out), 0) << path;
}

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexo-chain-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VEXO_QEL_GEO_FILE", (dir_ / "chain.geo").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEXO_QEL_GEO_FILE");
    fs::remove_all(dir_);
  }
  std::string path(const char *leaf) const { return (dir_ / leaf).string(); }
  fs::path dir_;
};

const std::string kSource = std::string(VEXO_TEST_DATA) + "/f2000/full-2004.f2k";

float reduced_orientation(float costh) {
  return costh > 0.5f ? 1.0f : (costh < -0.5f ? -1.0f : 0.0f);
}

// What halvek carries of a header.
void expect_halvek_header(const array &a, const array &b) {
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.nrun, a.nrun);
  ASSERT_EQ(b.nch, a.nch);
  EXPECT_EQ(b.nstr, a.nstr == 0 ? 1 : a.nstr);
  EXPECT_NEAR(b.lattitude, a.lattitude, 0.005);
  EXPECT_NEAR(b.longitude, a.longitude, 0.005);
  EXPECT_NEAR(b.depth, a.depth, 0.05);
  for (int i = 0; i < a.nch; ++i) {
    EXPECT_NEAR(b.x[i], a.x[i], 0.0005) << i;
    EXPECT_NEAR(b.y[i], a.y[i], 0.0005) << i;
    EXPECT_NEAR(b.z[i], a.z[i], 0.0005) << i;
    EXPECT_EQ(b.costh[i], reduced_orientation(a.costh[i])) << i;
    EXPECT_EQ(b.str[i], a.str[i]) << i;
    EXPECT_EQ(b.type[i], a.type[i]) << i;
    EXPECT_EQ(b.serial[i], a.serial[i]) << i;
    if (a.clust[i] >= 0) {
      EXPECT_EQ(b.clust[i], a.clust[i]) << i;
    }
    EXPECT_NEAR(b.thresh[i], a.thresh[i], 1e-6) << i;
    EXPECT_NEAR(b.sensit[i], a.sensit[i], 1e-6) << i;
    if (a.is_calib.adc || a.is_calib.tdc) {
      EXPECT_NEAR(b.cal[i].beta_t, a.cal[i].beta_t, 5e-6) << i;
      EXPECT_NEAR(b.cal[i].t_0, a.cal[i].t_0, 5e-4) << i;
      EXPECT_NEAR(b.cal[i].alpha_t, a.cal[i].alpha_t, 5e-4) << i;
      EXPECT_NEAR(b.cal[i].ped, a.cal[i].ped, 5e-3) << i;
      EXPECT_NEAR(b.cal[i].beta_a, a.cal[i].beta_a, 5e-6) << i;
      EXPECT_NEAR(b.cal[i].kappa, a.cal[i].kappa, 5e-3) << i;
    }
  }
  ASSERT_EQ(b.n_trigger, a.n_trigger);
  for (int i = 0; i < a.n_trigger; ++i) EXPECT_STREQ(b.def_trig[i].tag, a.def_trig[i].tag);
}

void expect_track(const mtrack &a, const mtrack &b, int i) {
  EXPECT_EQ(b.id, a.id) << i;
  EXPECT_NEAR(b.x, a.x, 0.0005) << i;
  EXPECT_NEAR(b.y, a.y, 0.0005) << i;
  EXPECT_NEAR(b.z, a.z, 0.0005) << i;
  EXPECT_NEAR(b.px, a.px, 1e-5) << i;
  EXPECT_NEAR(b.py, a.py, 1e-5) << i;
  EXPECT_NEAR(b.pz, a.pz, 1e-5) << i;
  EXPECT_NEAR(b.e, a.e, 0.5) << i;
  EXPECT_NEAR(b.t, a.t, 0.005) << i;
  if (a.length < 0) {
    EXPECT_EQ(b.length, -1.0f) << i;
  } else {
    EXPECT_NEAR(b.length, a.length, 0.0005) << i;
  }
}

// What halvek carries of an event.
// F2000 keeps one track tag per hit: its reader gives ma the value of mt.
enum class Leg { kHalvek, kF2000 };

void expect_halvek_event(const mevt &a, const mevt &b, const array &ar_a, Leg leg) {
  EXPECT_EQ(b.enr, a.enr);
  EXPECT_EQ(b.nrun, ar_a.nrun);
  EXPECT_EQ(b.mjd, a.mjd);
  EXPECT_EQ(b.secs, a.secs);
  EXPECT_EQ(b.nsecs, a.nsecs);
  EXPECT_EQ(b.trigger, a.trigger);
  EXPECT_EQ(b.t_offset, std::round(a.t_offset));
  ASSERT_EQ(b.nhits, a.nhits);
  for (int i = 0; i < a.nhits; ++i) {
    const mhit &x = a.h[i], &y = b.h[i];
    EXPECT_EQ(y.ch, x.ch) << i;
    EXPECT_EQ(y.str, x.str) << i;
    EXPECT_NEAR(y.t, x.t, 0.005) << i;
    EXPECT_NEAR(y.amp, x.amp, 0.005) << i;
    EXPECT_NEAR(y.tot, x.tot, 1e-5 * std::fabs(x.tot) + 1e-6) << i;
    EXPECT_EQ(y.mt, x.mt) << i;
    EXPECT_EQ(y.ma, leg == Leg::kF2000 ? x.mt : (x.ma >= 1 ? x.ma : -1)) << i;
  }
  ASSERT_EQ(b.ntrack, a.ntrack);
  for (int i = 0; i < a.ntrack; ++i) {
    EXPECT_EQ(b.gen[i].tag, a.gen[i].tag) << i;
    expect_track(a.gen[i], b.gen[i], i);
  }
  ASSERT_EQ(b.nfit, a.nfit);
  for (int i = 0; i < a.nfit; ++i) expect_track(a.rec[i], b.rec[i], i);
  // User values: the first 100, in order.
  std::vector<float> ua, ub;
  for (int k = 0; k < a.nuser; ++k)
    for (int i = 0; i < a.user[k].nval; ++i) ua.push_back(a.user[k].val[i]);
  for (int k = 0; k < b.nuser; ++k)
    for (int i = 0; i < b.user[k].nval; ++i) ub.push_back(b.user[k].val[i]);
  if (ua.size() > 100) ua.resize(100);
  ASSERT_EQ(ub.size(), ua.size());
  for (std::size_t i = 0; i < ua.size(); ++i)
    EXPECT_NEAR(ub[i], ua[i], 1e-5 * std::fabs(ua[i])) << i;
}

TEST_F(Chain, F2000ThroughHalvekAndBack) {
  FileRecords a;
  read_all(kSource, VEXO_FORMAT_F2000, a, VEXO_FORMAT_F2000);
  ASSERT_GE(a.events.size(), 1u);
  ASSERT_GT(a.events[0]->nhits, 0);
  ASSERT_GT(a.events[0]->ntrack + a.events[0]->nfit, 0);
  write_all(a, path("chain.hlv"), VEXO_FORMAT_HALVEK);
  vexo_mcclose(a.fp);

  FileRecords b;
  read_all(path("chain.hlv"), VEXO_FORMAT_F2000, b, VEXO_FORMAT_HALVEK);
  expect_halvek_header(*a.ar, *b.ar);
  ASSERT_EQ(b.events.size(), a.events.size());
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    expect_halvek_event(*a.events[i], *b.events[i], *a.ar, Leg::kHalvek);
  }
  // The history of the F2000 file travels along.
  ASSERT_NE(b.fp->creator, nullptr);
  EXPECT_NE(std::string(b.fp->creator).find("zavelt -o out.f2k in.f2k"), std::string::npos);

  // Written as F2000 again: nothing that halvek carried is lost.
  write_all(b, path("chain.f2k"), VEXO_FORMAT_F2000);
  vexo_mcclose(b.fp);
  FileRecords c;
  read_all(path("chain.f2k"), VEXO_FORMAT_HALVEK, c, VEXO_FORMAT_F2000);
  // F2000 gives user definitions no identifier; the rest is the same.
  EXPECT_EQ(vexo_comp_array(c.ar.get(), b.ar.get()) & ~(0x1 | 0x20), 0);
  ASSERT_EQ(c.ar->n_user, b.ar->n_user);
  for (int i = 0; i < b.ar->n_user; ++i) {
    EXPECT_STREQ(c.ar->def_user[i].tag, b.ar->def_user[i].tag);
    EXPECT_EQ(c.ar->def_user[i].nwords, b.ar->def_user[i].nwords);
  }
  ASSERT_EQ(c.events.size(), b.events.size());
  for (std::size_t i = 0; i < b.events.size(); ++i) {
    SCOPED_TRACE("second leg, event " + std::to_string(i));
    expect_halvek_event(*b.events[i], *c.events[i], *b.ar, Leg::kF2000);
  }
  vexo_mcclose(c.fp);
}

}  // namespace

namespace {

// What qel carries of an event written with an EH record: the number, hits
// to a tenth, muons and the showers behind them, fits.
void expect_qel_event(const mevt &a, const mevt &b, bool from_qel) {
  EXPECT_EQ(b.enr, a.enr);
  ASSERT_EQ(b.nhits, a.nhits);
  for (int i = 0; i < a.nhits; ++i) {
    EXPECT_EQ(b.h[i].ch, a.h[i].ch) << i;
    EXPECT_NEAR(b.h[i].amp, a.h[i].amp, 0.05) << i;
    EXPECT_NEAR(b.h[i].t, a.h[i].t, 0.05) << i;
    EXPECT_NEAR(b.h[i].tot, a.h[i].tot, 0.05) << i;
  }
  // Showers ahead of the first muon have no place in the file.
  int first = 0;
  if (!from_qel)
    while (first < a.ntrack && a.gen[first].id != 5 && a.gen[first].id != 6) ++first;
  ASSERT_EQ(b.ntrack, a.ntrack - first);
  for (int i = 0; i < b.ntrack; ++i) {
    const mtrack &x = a.gen[first + i], &y = b.gen[i];
    const bool muon = x.id == 5 || x.id == 6;
    EXPECT_EQ(y.id, muon ? 5 : x.id) << i;
    EXPECT_NEAR(y.x, x.x, 0.0005) << i;
    EXPECT_NEAR(y.y, x.y, 0.0005) << i;
    EXPECT_NEAR(y.z, x.z, 0.0005) << i;
    EXPECT_NEAR(y.e, x.e, 500.0) << i;
    if (muon) {
      EXPECT_NEAR(y.costh, x.costh, 1e-4) << i;
      EXPECT_NEAR(y.pz, x.pz, 1e-3) << i;
    }
  }
  ASSERT_EQ(b.nfit, a.nfit);
  for (int i = 0; i < a.nfit; ++i) {
    EXPECT_NEAR(b.rec[i].x, a.rec[i].x, 0.0005) << i;
    EXPECT_NEAR(b.rec[i].z, a.rec[i].z, 0.0005) << i;
    EXPECT_NEAR(b.rec[i].costh, a.rec[i].costh, 2e-3) << i;
    EXPECT_NEAR(b.rec[i].t, a.rec[i].t, 1e-5 + 1e-6 * std::fabs(a.rec[i].t)) << i;
  }
}

TEST_F(Chain, F2000ThroughQelAndBack) {
  FileRecords a;
  read_all(kSource, VEXO_FORMAT_F2000, a, VEXO_FORMAT_F2000);
  ASSERT_GT(a.events[0]->nhits, 0);
  ASSERT_GT(a.events[0]->ntrack, 0);
  ASSERT_GT(a.events[0]->nfit, 0);
  write_all(a, path("chain.qel"), VEXO_FORMAT_QEL);
  vexo_mcclose(a.fp);
  ASSERT_TRUE(fs::exists(dir_ / "chain.geo"));

  FileRecords b;
  read_all(path("chain.qel"), VEXO_FORMAT_F2000, b, VEXO_FORMAT_QEL);
  // The geometry file keeps strings, depths and orientations; a string's
  // position is the mean of its modules.
  ASSERT_EQ(b.ar->nch, a.ar->nch);
  EXPECT_EQ(b.ar->nstr, a.ar->nstr);
  for (int i = 0; i < a.ar->nch; ++i) {
    EXPECT_EQ(b.ar->str[i], a.ar->str[i]) << i;
    EXPECT_NEAR(b.ar->z[i], a.ar->z[i], 0.0005) << i;
    EXPECT_EQ(b.ar->costh[i], reduced_orientation(a.ar->costh[i])) << i;
  }
  ASSERT_EQ(b.events.size(), a.events.size());
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    expect_qel_event(*a.events[i], *b.events[i], false);
  }

  write_all(b, path("chain.f2k"), VEXO_FORMAT_F2000);
  vexo_mcclose(b.fp);
  FileRecords c;
  read_all(path("chain.f2k"), VEXO_FORMAT_QEL, c, VEXO_FORMAT_F2000);
  EXPECT_EQ(vexo_comp_array(c.ar.get(), b.ar.get()) & 0x2, 0);
  ASSERT_EQ(c.events.size(), b.events.size());
  for (std::size_t i = 0; i < b.events.size(); ++i) {
    SCOPED_TRACE("second leg, event " + std::to_string(i));
    expect_qel_event(*b.events[i], *c.events[i], true);
  }
  vexo_mcclose(c.fp);
}

}  // namespace

namespace {

// Opening reads the first line through a buffer of 10000 characters; the
// rest of a longer first line must not come back as a line of its own.
TEST_F(Chain, FirstLineLongerThanTheOpeningBuffer) {
  struct Case {
    const char *leaf, *head, *tail, *body;
    int format;
  } cases[] = {
      {"long.hlv", "V -7 ", "G 1 2 3\n", "E 1 0\n", VEXO_FORMAT_HALVEK},
      {"long.qel", "FH 3 MC 5 ", "EH 9\n", "EH 1\nEN\n", VEXO_FORMAT_QEL},
  };
  fs::path geo = dir_ / "chain.geo";
  {
    std::FILE *g = std::fopen(geo.c_str(), "w");
    ASSERT_NE(g, nullptr);
    std::fputs("1730\n0\n", g);
    std::fclose(g);
  }
  for (const Case &c : cases) {
    std::string first = c.head;
    first += std::string(9999 - first.size(), ' ');
    first += c.tail;
    std::string name = path(c.leaf);
    std::FILE *f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs((first + c.body).c_str(), f);
    std::fclose(f);
    FileRecords r;
    read_all(name, VEXO_FORMAT_F2000, r, c.format);
    EXPECT_EQ(r.ar->nch, 0) << c.leaf;
    ASSERT_EQ(r.events.size(), 1u) << c.leaf;
    EXPECT_EQ(r.events[0]->enr, 1) << c.leaf;
    vexo_mcclose(r.fp);
  }
}

}  // namespace
