// The F2000 writer: exact texts of header, event and footer, the version
// forms, history and comment wrapping, and write errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vexo/f2000_fields.h"
#include "vexo/model.h"
#include "vexo/sky.h"

namespace {

// A writing handle on a memory stream.
class MemHandle {
 public:
  // Builds a handle by hand instead of opening a file; calloc leaves all other members zero or
  // null. Without arguments it writes the 2004.1 forms.
  MemHandle(int major = 2004, int minor = 1) {
    fp_ = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
    fp_->fp = open_memstream(&buf_, &len_);
    fp_->mode = 1;
    fp_->format = VEXO_FORMAT_F2000;
    fp_->fmajor = major;
    fp_->fminor = minor;
  }
  // The stream is closed first, because open_memstream may still touch the buffer until then.
  // creator and comment are released with free(), so a test must set them to heap strings, for
  // example from strdup().
  ~MemHandle() {
    std::fclose(fp_->fp);
    std::free(buf_);
    std::free(fp_->creator);
    std::free(fp_->comment);
    std::free(fp_);
  }
  mcfile *get() { return fp_; }
  std::string text() {
    // buf_ and len_ are only brought up to date by a flush or close, and later writes may move the
    // buffer. Hence the flush before each look and the copy in the result.
    std::fflush(fp_->fp);
    return std::string(buf_, len_);
  }

 private:
  mcfile *fp_;
  char *buf_ = nullptr;
  std::size_t len_ = 0;
};

struct ArrayDeleter {
  void operator()(array *a) const {
    vexo_free_array(a);
    std::free(a);
  }
};
using ArrayPtr = std::unique_ptr<array, ArrayDeleter>;

// The memory from malloc is unset until vexo_init_array() has run, and the deleter relies on that
// state too.
ArrayPtr new_array() {
  ArrayPtr a(static_cast<array *>(std::malloc(sizeof(array))));
  vexo_init_array(a.get());
  return a;
}

// Builds a definition by value, so a caller can reuse one variable. nwords and npars count up
// while they index, starting from what vexo_init_array_hdef() leaves.
array_hdef_t def(int id, const char *tag, std::initializer_list<const char *> words,
                 std::initializer_list<const char *> pars = {}) {
  array_hdef_t d;
  vexo_init_array_hdef(&d);
  d.id = id;
  std::snprintf(d.tag, sizeof d.tag, "%s", tag);
  for (const char *w : words) std::snprintf(d.words[d.nwords++], VEXO_MAXTAG, "%s", w);
  for (const char *p : pars) std::snprintf(d.pars[d.npars++], VEXO_MAXTAG, "%s", p);
  return d;
}

// Definitions shared by the header and event cases.
void add_definitions(array *a) {
  // Positions matter as much as ids: "simple" and "ring" are triggers 0 and 1, while the fit
  // "line" is at position 0 with id 10. The events below refer to definitions by position.
  array_hdef_t d = def(0, "simple", {"mult"}, {"p1", "p2"});
  ASSERT_EQ(vexo_array_add_trigger_def(a, &d, a->n_trigger), 0);
  d = def(1, "ring", {"a", "b"});
  ASSERT_EQ(vexo_array_add_trigger_def(a, &d, a->n_trigger), 0);
  d = def(0, "daq", {"x"});
  ASSERT_EQ(vexo_array_add_stat_def(a, &d, a->n_stat), 0);
  d = def(10, "line", {"chi2", "ndf"});
  ASSERT_EQ(vexo_array_add_fit_def(a, &d, a->n_fit), 0);
  d = def(-1, "mc", {"w"});
  ASSERT_EQ(vexo_array_add_user_def(a, &d, a->n_user), 0);
}

// STAT_DEF shows no id, unlike TRIG_DEF and FIT_DEF, and a TRIG_PAR line appears only for
// "simple", as "ring" has no parameters. USER_DEF is left out because a full header puts the OM
// and calibration lines before it.
const char kDefinitionLines[] =
    "TRIG_DEF 0 simple mult\n"
    "TRIG_PAR simple p1 p2\n"
    "TRIG_DEF 1 ring a b\n"
    "STAT_DEF daq x\n"
    "FIT_DEF 10 line chi2 ndf\n";

TEST(F2kWriteHeader, DefinitionsOnly) {
  MemHandle h;
  ArrayPtr a = new_array();
  add_definitions(a.get());
  ASSERT_EQ(vexo_whead_f2k_1x1_2(h.get(), a.get(), nullptr), 0);
  EXPECT_EQ(h.text(), std::string("V 2000.2004.1\n") + kDefinitionLines +
                          "USER_DEF mc w\nTBEGIN ? ? ?\n");
}

// The version line announces the forms the handle writes its events in.
TEST(F2kWriteHeader, VersionLineFollowsHandle) {
  // The last two rows are versions the writer has no forms for; they are announced as 2004.1, the
  // form it falls back to.
  struct {
    int major, minor;
    const char *want;
  } cases[] = {{1, 1, "V 2000.1.1\n"},
               {1, 2, "V 2000.1.2\n"},
               {2004, 1, "V 2000.2004.1\n"},
               {0, 0, "V 2000.2004.1\n"},
               {7, 3, "V 2000.2004.1\n"}};
  for (const auto &c : cases) {
    MemHandle h(c.major, c.minor);
    ArrayPtr a = new_array();
    ASSERT_EQ(vexo_whead_f2k_1x1_2(h.get(), a.get(), nullptr), 0);
    EXPECT_EQ(h.text(), std::string(c.want) + "TBEGIN ? ? ?\n") << c.major << "." << c.minor;
  }
}

TEST(F2kWriteHeader, FullHeader) {
  MemHandle h;
  // Allocated with strdup because MemHandle frees it. The leading space is part of the text, which
  // explains the two spaces after HI below.
  h.get()->creator = strdup(" prog -o x\n");
  h.get()->comment = strdup("! file note\n");
  ArrayPtr a = new_array();
  a->comment = strdup("# head\n");
  a->id = OVANTA_B_10;
  a->nch = 2;
  a->nstr = 1;
  // In the ARRAY line this value is printed as the number 1e+06, whereas a track length of the
  // same size becomes "?".
  a->longitude = 1000000.0f;
  a->lattitude = -0.5f;
  a->depth = 1000.0f;
  a->is_calib = array_calib_stat_t{1, 1, 1, 1, 1};
  // The two channels take opposite choices where the text differs: costh 1 gives "up" and -1 gives
  // "dn", and serial -1 gives "?" while 17 is printed.
  const float xs[2] = {1, 0}, ys[2] = {2, 0}, zs[2] = {-3.5f, 0}, cs[2] = {1, -1};
  const int types[2] = {21020, 0}, serials[2] = {-1, 17};
  const float sens[2] = {1, 0.5f}, thr[2] = {1e-9f, 0.25f};
  for (int n = 0; n < 2; ++n) {
    a->str[n] = 1;
    a->clust[n] = n;
    a->x[n] = xs[n];
    a->y[n] = ys[n];
    a->z[n] = zs[n];
    a->costh[n] = cs[n];
    a->type[n] = types[n];
    a->serial[n] = serials[n];
    a->sensit[n] = sens[n];
    a->thresh[n] = thr[n];
    float base = 10.0f * static_cast<float>(n);
    // Each value is distinct, so a swapped member would show. The first three go to KTDC, the next
    // three to KADC and the next three to KTOT: for the second channel base is 10, giving 14 15
    // 16, 11 12 13 and 17 18 19.
    a->cal[n] = array_calib_t{base + 4, base + 5, base + 6, base + 1, base + 2,
                              base + 3, base + 7, base + 8, base + 9, 7};
  }
  std::snprintf(a->cal_utc.utc_src, VEXO_MAXTAG, "gps");
  a->cal_utc.secs = 12345;
  // Nanoseconds are padded to nine digits, so 789 must appear as .000000789 and not .789.
  a->cal_utc.nsecs = 789;
  // TBEGIN is written as year, day of the year and second of the day: 1 February is day 32, and
  // one minute past midnight is second 60.
  a->tbegin = 1075593660;  // 2004-02-01 00:01:00 UTC
  add_definitions(a.get());

  ASSERT_EQ(vexo_whead_f2k_1x1_2(h.get(), a.get(), nullptr), 0);
  EXPECT_EQ(h.text(),
            "V 2000.2004.1\n"
            "HI  prog -o x\n"
            "! file note\n"
            "# head\n"
            "ARRAY ovanta-b-10 1e+06 -0.5 1000 1 2\n"
            "TRIG_DEF 0 simple mult\n"
            "TRIG_PAR simple p1 p2\n"
            "TRIG_DEF 1 ring a b\n"
            "KH ADC TDC UTC\n"
            "STAT_DEF daq x\n"
            "FIT_DEF 10 line chi2 ndf\n"
            "OM 1 1 1 1 2 -3.5 up r2018-bent-dig ? 1 1e-09\n"
            "OM 2 2 1 0 0 0 dn q370-russ-coax 17 0.5 0.25\n"
            "KADC 1 1 2 3\n"
            "KADC 2 11 12 13\n"
            "KTDC 1 4 5 6\n"
            "KTDC 2 14 15 16\n"
            "KTOT 1 7 8 9\n"
            "KTOT 2 17 18 19\n"
            "KUTC gps 12345.000000789\n"
            "USER_DEF mc w\n"
            "TBEGIN 2004 32 60\n");
}

// Each row sets at most one flag, so each expected text shows what that flag alone brings in. The
// ARRAY line needs a flag or a channel; with neither, only the version and TBEGIN remain.
TEST(F2kWriteHeader, CalibrationFlagsChooseLines) {
  struct {
    array_calib_stat_t cs;
    int nch;
    const char *want_after_version;
  } cases[] = {
      // Only tot: KTOT lines, no KH line, and the ARRAY line for nch > 0.
      {{0, 0, 0, 1, 0}, 1, "ARRAY unknown 0 0 0 1 1\nKTOT 1 0 1 0\nTBEGIN ? ? ?\n"},
      // tdc alone still gives ARRAY (with nch 0) and KH.
      {{0, 0, 1, 0, 0}, 0, "ARRAY unknown 0 0 0 1 0\nKH TDC\nTBEGIN ? ? ?\n"},
      {{0, 0, 0, 0, 0}, 0, "TBEGIN ? ? ?\n"},
  };
  for (const auto &c : cases) {
    MemHandle h;
    ArrayPtr a = new_array();
    a->id = 0;
    a->nstr = 1;
    // Set explicitly so that the three numbers after "unknown" in the ARRAY line are fixed at 0 0
    // 0.
    a->longitude = a->lattitude = a->depth = 0.0f;
    a->nch = c.nch;
    a->is_calib = c.cs;
    for (int n = 0; n < 1; ++n) {
      a->cal[n].ped_tot = 0;
      a->cal[n].beta_tot = 1;
      a->cal[n].kappa_tot = 0;
    }
    ASSERT_EQ(vexo_whead_f2k_1x1_2(h.get(), a.get(), nullptr), 0);
    EXPECT_EQ(h.text(), std::string("V 2000.2004.1\n") + c.want_after_version);
  }
}

// The channel count is checked before any output, so not even the version line is written when it
// is one over the limit. A null handle or array is refused with an error as well.
TEST(F2kWriteHeader, TooManyChannelsWritesNothing) {
  MemHandle h;
  ArrayPtr a = new_array();
  a->nch = VEXO_MAXCHANNEL + 1;
  a->is_calib.geo = 1;
  EXPECT_EQ(vexo_whead_f2k_1x1_2(h.get(), a.get(), nullptr), VEXO_TOO_MANY_CHANNELS);
  EXPECT_EQ(h.text(), "");
  EXPECT_NE(vexo_whead_f2k_1x1_2(h.get(), nullptr, nullptr), 0);
  EXPECT_NE(vexo_whead_f2k_1x1_2(nullptr, a.get(), nullptr), 0);
}

// An event that uses every line the writer knows.
class F2kWriteEvent : public ::testing::Test {
 protected:
  // Builds the event that expected() spells out, so a value changed here has to change there too.
  // If an ASSERT fails in here, gtest skips the test body but still calls TearDown().
  void SetUp() override {
    ar_ = new_array();
    add_definitions(ar_.get());
    vexo_init_mevt(&ev_);
    ev_.enr = 7;
    ev_.nrun = 42;
    ev_.mjd = vexo_gps_to_mjd(2004, 32);
    ev_.secs = 45296;
    // A single nanosecond checks the zero padding: the EM line must show 45296.000000001.
    ev_.nsecs = 1;
    ev_.t_offset = 0.5f;
    ev_.comment = strdup("! event note\n");

    mtrack t;
    vexo_init_mtrack(&t);
    t.tag = 1;
    t.parent = -1;
    t.id = 5;
    t.x = 1.5f;
    t.y = -2.0f;
    t.z = 3.0f;
    // Directions are written as angles in degrees: costh 0.5 gives 60 and phi of a quarter turn
    // gives 90. The energy is scaled as well, 2500 appearing as 2.5.
    t.costh = 0.5f;
    t.phi = static_cast<float>(M_PI / 2);
    t.length = 1000000.0f;
    t.e = 2500.0f;
    t.t = 12.25f;
    ASSERT_EQ(vexo_add_gen(&ev_, &t, 0), 0);

    // Covers the special values of an HT line. Channels are written one higher, so 4 becomes 5.
    // Amplitude -2 gives "*" and -1 gives "?"; mt -3 gives "A" and -2 gives "N"; the time -1000000
    // and the tot -1 both give "?".
    struct {
      int ch;
      float amp;
      int id, mt;
      float t, tot;
      // The state {2, 1} is written as ">2" and {3, 0} as "3", while {0, 0} adds nothing to the
      // line.
      mhit_stat_t st;
    } hits[] = {{4, 3.5f, 0, 1, 100.5f, -1.0f, {2, 1}},
                {9, -2.0f, 1, -3, -1000000.0f, 4.0f, {0, 0}},
                {0, -1.0f, 2, -2, 7.0f, -1.0f, {3, 0}}};
    for (const auto &x : hits) {
      mhit h;
      vexo_init_mhit(&h);
      h.ch = x.ch;
      h.amp = x.amp;
      h.id = x.id;
      h.mt = h.ma = x.mt;
      h.t = x.t;
      h.tot = x.tot;
      h.hstat = x.st;
      ASSERT_EQ(vexo_add_mhit(&ev_, &h, ev_.nhits), 0);
    }

    waveform w;
    vexo_init_WF(&w);
    // Samples are cut, not rounded: 1.27 becomes 1.2 and -3.38 becomes -3.3. 0.7 is slightly
    // smaller in single precision, yet must still come out as 0.7.
    float digi[3] = {1.27f, -3.38f, 0.7f};
    // Module 12 and channel 3 are written together as 12.03, the channel taking two digits.
    w.om = 12;
    w.ch = 3;
    w.id = 1;
    w.pa = -1;
    w.ndigi = 3;
    w.t_start = 5.0f;
    w.t_bin = 2.5f;
    w.baseline = -1000000.0f;
    w.digi = digi;
    ASSERT_EQ(vexo_add_WF(&ev_, &w, 0), 0);

    mevt_special_t s;
    vexo_init_mevt_special(&s, 0);
    // The first trigger uses definition 1 and the third uses definition 0, so the expected text
    // shows that triggers come out in event order, not in definition order.
    s.id = 1;
    s.nval = 2;
    s.val[0] = 3.0f;
    s.val[1] = 4.5f;
    ASSERT_EQ(vexo_add_trigger(&ev_, &s, 0, 1), 0);
    s.id = 5;  // no such definition: left out, with its uses
    s.nval = 0;
    ASSERT_EQ(vexo_add_trigger(&ev_, &s, 1, 5), 0);
    s.id = 0;
    s.nval = 1;
    s.val[0] = 8.0f;
    ASSERT_EQ(vexo_add_trigger(&ev_, &s, 2, 0), 0);
    // Pairs of hit and trigger index. Trigger 0 gets hits 2, 0, 1, which must come out sorted and
    // joined as "0-2"; the hit of trigger 1 vanishes with its undefined trigger; trigger 2 gets
    // "1".
    for (auto [hit, use] : {std::pair{2, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 2}}) {
      mevt_uses_t u{hit, use};
      ASSERT_EQ(vexo_add_trig_uses(&ev_, &u, ev_.ntrig_uses), 0);
    }

    s.id = 0;
    s.nval = 1;
    s.val[0] = 1.0f;
    ASSERT_EQ(vexo_add_status(&ev_, &s, 0), 0);

    mtrack f;
    vexo_init_mtrack(&f);
    f.tag = 3;
    f.id = 6;
    f.x = f.y = f.z = 0.0f;
    f.costh = -1.0f;
    f.phi = 0.0f;
    f.t = 1.5f;
    f.length = 1000000.0f;
    // For a fit, an energy of 0 counts as unknown and is written as "?", like the length marker
    // above.
    f.e = 0.0f;
    mevt_special_t r;
    vexo_init_mevt_special(&r, 0);
    // This is the position of the definition; the FRESULT line shows that definition's own id, 10.
    r.id = 0;
    r.nval = 2;
    r.val[0] = 2.5f;
    r.val[1] = -1000000.0f;
    ASSERT_EQ(vexo_add_fit(&ev_, &f, &r, 0), 0);
    for (auto [hit, use] : {std::pair{2, 0}, {1, 0}}) {
      mevt_uses_t u{hit, use};
      ASSERT_EQ(vexo_add_fit_uses(&ev_, &u, ev_.nfit_uses), 0);
    }

    s.id = 0;
    s.nval = 1;
    s.val[0] = 0.25f;
    ASSERT_EQ(vexo_add_user(&ev_, &s, 0), 0);
  }
  void TearDown() override { vexo_free_mevt(&ev_); }

  // Takes the version as 100 * major + minor. Version 101 has neither hit states nor a WF line;
  // 102 has both, but its WF line lacks the baseline, which is the "?" before the samples in the
  // last form.
  static std::string expected(int version) {
    std::string s =
        "EM 7 42 2004 32 45296.000000001 0.5\n"
        "! event note\n"
        "TR 1 ? mu+ 1.5 -2 3 60 90 ? 2.5 12.25\n";
    if (version == 101) {
      s += "HT 5 3.5 0 1 100.5 ?\nHT 10 * 1 A ? 4\nHT 1 ? 2 N 7 ?\n";
    } else {
      s += "HT 5 3.5 0 1 100.5 ? >2\nHT 10 * 1 A ? 4\nHT 1 ? 2 N 7 ? 3\n";
      s += version == 102 ? "WF 12.03 1 ? 3 5 2.5 1.2 -3.3 0.7\n"
                          : "WF 12.03 1 ? 3 5 2.5 ? 1.2 -3.3 0.7\n";
    }
    s += "TRIG ring 3 4.5\nUSES 0-2\n"
         "TRIG simple 8\nUSES 1\n"
         "STATUS daq 1\n"
         "FIT 3 mu- 0 0 0 180 0 1.5 ? ?\nFRESULT 10 2.5 ?\nUSES 1-2\n"
         "US mc 0.25\n"
         "EE\n";
    return s;
  }

  ArrayPtr ar_;
  mevt ev_;
};

TEST_F(F2kWriteEvent, FormsOfEachVersion) {
  // 2004.1 becomes 200401, which expected() handles as the case that is neither 101 nor 102.
  for (auto [major, minor] : {std::pair{1, 1}, {1, 2}, {2004, 1}}) {
    MemHandle h(major, minor);
    ASSERT_EQ(vexo_wevt_f2k_1x1_2(h.get(), ar_.get(), &ev_), 0);
    EXPECT_EQ(h.text(), expected(100 * major + minor)) << "version " << major << "." << minor;
  }
}

// "?" reads back as -1.0 for a generated track's length, so both that and
// the 1000000.0 marker are written as "?".
TEST_F(F2kWriteEvent, TrackLengthMarkers) {
  struct {
    float length;
    const char *want;
  } cases[] = {{1000000.0f, " 90 ? 2.5"}, {-1.0f, " 90 ? 2.5"}, {5.0f, " 90 5 2.5"}};
  // Each wanted text spans phi, length and energy, so it can match only the TR line and not the
  // "?" fields of other lines.
  for (const auto &c : cases) {
    // Changing the event in place is harmless to other tests, since gtest builds a new fixture for
    // each one.
    ev_.gen[0].length = c.length;
    MemHandle h;
    ASSERT_EQ(vexo_wevt_f2k_1x1_2(h.get(), ar_.get(), &ev_), 0);
    EXPECT_NE(h.text().find(c.want), std::string::npos) << c.length;
  }
}

TEST_F(F2kWriteEvent, EventIsNotChanged) {
  // SetUp() stores the uses of trigger 0 as hits 2, 0, 1. The writer puts them out in order, so
  // sorting the event's own list would be noticed here.
  std::vector<std::pair<int, int>> before;
  for (int i = 0; i < ev_.ntrig_uses; ++i)
    before.emplace_back(ev_.trig_uses[i].hitid, ev_.trig_uses[i].useid);
  MemHandle h;
  ASSERT_EQ(vexo_wevt_f2k_1x1_2(h.get(), ar_.get(), &ev_), 0);
  for (int i = 0; i < ev_.ntrig_uses; ++i) {
    EXPECT_EQ(ev_.trig_uses[i].hitid, before[i].first);
    EXPECT_EQ(ev_.trig_uses[i].useid, before[i].second);
  }
}

TEST_F(F2kWriteEvent, UndefinedBlocksAreLeftOut) {
  // A trigger read from an "unknown" tag has id -1: no definition names it.
  ev_.ptrig[2].id = -1;
  // One status and one fit definition exist, both at position 0, so index 1 is just past the end
  // for either.
  ev_.status[0].id = 1;
  ev_.user[0].id = -1;
  ev_.fresult[0].id = 1;
  MemHandle h;
  ASSERT_EQ(vexo_wevt_f2k_1x1_2(h.get(), ar_.get(), &ev_), 0);
  std::string t = h.text();
  EXPECT_EQ(t.find("TRIG simple"), std::string::npos);
  // The newline in the pattern matters: without it the "USES 1-2" of the fit, which is meant to
  // stay, would match too.
  EXPECT_EQ(t.find("USES 1\n"), std::string::npos);
  EXPECT_EQ(t.find("STATUS"), std::string::npos);
  EXPECT_EQ(t.find("US mc"), std::string::npos);
  EXPECT_EQ(t.find("FRESULT"), std::string::npos);
  // The fit outlives its undefined result block, and its uses then follow the FIT line directly.
  EXPECT_NE(t.find("FIT 3 mu- 0 0 0 180 0 1.5 ? ?\nUSES 1-2\n"), std::string::npos);

  // Without a header no block that needs a definition is written.
  MemHandle h2;
  // A null array means no definitions at all, yet the event must still be written through to its
  // EE line.
  ASSERT_EQ(vexo_wevt_f2k_1x1_2(h2.get(), nullptr, &ev_), 0);
  t = h2.text();
  EXPECT_EQ(t.find("TRIG"), std::string::npos);
  EXPECT_NE(t.find("EE\n"), std::string::npos);
}

TEST(F2kWriteEvent2, EmptyEventAndDates) {
  mevt ev;
  vexo_init_mevt(&ev);
  ev.enr = 1;
  ev.nrun = 2;
  // Day 0 stands for an unknown date and gives "?" for both year and day. The negative nanoseconds
  // below come out as zeros.
  ev.mjd = 0;
  ev.secs = 3;
  ev.nsecs = -5;
  ev.t_offset = 0.0f;
  MemHandle h;
  ASSERT_EQ(vexo_wevt_f2k_1x1_2(h.get(), nullptr, &ev), 0);
  EXPECT_EQ(h.text(), "EM 1 2 ? ? 3.000000000 0\nEE\n");
  vexo_free_mevt(&ev);
}

TEST(F2kWriteFooter, TwoLines) {
  MemHandle h;
  ASSERT_EQ(vexo_wfoot_f2k_1x1_2(h.get(), nullptr, nullptr), 0);
  EXPECT_EQ(h.text(), "TEND ? ? ?\nEND\n");
}

// A backslash inside a line ends it there and the rest gets a new prefix, but one already at the
// end adds no further line. Empty lines are skipped, and text after the last newline is not
// written.
TEST(F2kWriteText, HistoryLines) {
  struct {
    const char *text;
    const char *want;
  } cases[] = {
      {"one\ntwo\n", "HI one\nHI two\n"},
      {"a\\b\n", "HI a\\\nHI b\n"},
      {"a\\\n", "HI a\\\n"},
      {"\n\nx\n", "HI x\n"},
      {"kept\nlost", "HI kept\n"},
      {"", ""},
  };
  for (const auto &c : cases) {
    MemHandle h;
    ASSERT_EQ(vexo_wrhist_f2k_1x1(h.get(), c.text, "HI "), 0);
    EXPECT_EQ(h.text(), c.want) << c.text;
  }
  // A line longer than the limit continues after a backslash.
  std::string longline(20000, 'x');
  MemHandle h;
  ASSERT_EQ(vexo_wrhist_f2k_1x1(h.get(), (longline + "\n").c_str(), "HI "), 0);
  std::string t = h.text();
  // A piece holds 9934 characters, which with the three of the prefix and the backslash makes 9938
  // before the newline. Two full pieces take 19868 of the 20000, leaving 132 for the last line.
  std::string want = "HI " + std::string(9934, 'x') + "\\\nHI " + std::string(9934, 'x') +
                     "\\\nHI " + std::string(20000 - 2 * 9934, 'x') + "\n";
  EXPECT_EQ(t, want);

  MemHandle h2;
  // A prefix that leaves no room for text is an error, while a null text or prefix is a success
  // that writes nothing. All three calls share one handle, so the final check covers them
  // together.
  EXPECT_EQ(vexo_wrhist_f2k_1x1(h2.get(), "x\n", std::string(9936, 'p').c_str()), VEXO_ILF);
  EXPECT_EQ(vexo_wrhist_f2k_1x1(h2.get(), nullptr, "HI "), 0);
  EXPECT_EQ(vexo_wrhist_f2k_1x1(h2.get(), "x\n", nullptr), 0);
  EXPECT_EQ(h2.text(), "");
}

// Unlike history, an empty comment line is kept. A mark after leading blanks is accepted as it
// stands, and only a line without one gets a "!" in front.
TEST(F2kWriteText, CommentLines) {
  struct {
    const char *text;
    const char *want;
  } cases[] = {
      {"! a\n# b\n", "! a\n# b\n"},
      {"! kept\n! lost", "! kept\n"},
      {"\n", "\n"},
      {"  ! indented\n", "  ! indented\n"},
      {"plain words\n", "!plain words\n"},  // else the file would not read back
  };
  for (const auto &c : cases) {
    MemHandle h;
    ASSERT_EQ(vexo_wrcomment_f2k_1x1(h.get(), c.text), 0);
    EXPECT_EQ(h.text(), c.want) << c.text;
  }
  std::string longline = "!" + std::string(25000, 'c');
  MemHandle h;
  ASSERT_EQ(vexo_wrcomment_f2k_1x1(h.get(), (longline + "\n").c_str()), 0);
  std::string t = h.text();
  // Lines of at most 9999 characters; every piece is a comment line; no
  // character is lost.
  std::string joined;
  std::size_t start = 0;
  // Walks the output line by line; start is always the first character of a line, so each piece
  // can be checked for its length and its leading mark.
  while (start < t.size()) {
    std::size_t e = t.find('\n', start);
    ASSERT_NE(e, std::string::npos);
    EXPECT_LE(e - start, 9999u);
    EXPECT_EQ(t[start], '!');
    joined += t.substr(start, e - start);
    start = e + 1;
  }
  // Each continuation restarts at the last written character as "!".
  EXPECT_EQ(t.substr(0, 10000), longline.substr(0, 9998) + "\\\n");
  // The first line fills indices 0 to 9998, 9998 characters of text and a backslash, and its
  // newline is at 9999. The next line so begins at 10000 with an added "!", and the text goes on
  // from character 9998.
  EXPECT_EQ(t[10000], '!');
  EXPECT_EQ(t.substr(10001, 100), longline.substr(9998, 100));
}

TEST(F2kWriteErrors, RefusedWritesAreReported) {
  ArrayPtr a = new_array();
  mevt ev;
  vexo_init_mevt(&ev);
  ev.mjd = 53005;

  struct Case {
    const char *path;
    const char *mode;
    bool unbuffered;
  } cases[] = {
      {"/dev/full", "w", true},   // the disk is full at once
      {"/dev/null", "r", false},  // a stream not open for writing
  };
  for (const auto &c : cases) {
    FILE *f = std::fopen(c.path, c.mode);
    ASSERT_NE(f, nullptr) << c.path;
    // Without a buffer each write reaches the device and fails at once; with one, a short write
    // would seem to succeed until a flush. The call must come before any other operation on the
    // stream.
    if (c.unbuffered) std::setvbuf(f, nullptr, _IONBF, 0);
    // Built by hand rather than with MemHandle, because the stream here has to be one that refuses
    // writes.
    mcfile *fp = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
    fp->fp = f;
    fp->fmajor = 2004;
    fp->fminor = 1;
    EXPECT_NE(vexo_whead_f2k_1x1_2(fp, a.get(), nullptr), 0) << c.path;
    EXPECT_NE(vexo_wevt_f2k_1x1_2(fp, a.get(), &ev), 0) << c.path;
    EXPECT_NE(vexo_wfoot_f2k_1x1_2(fp, nullptr, nullptr), 0) << c.path;
    EXPECT_NE(vexo_wrcomment_f2k_1x1(fp, "! x\n"), 0) << c.path;
    EXPECT_NE(vexo_wrhist_f2k_1x1(fp, "x\n", "HI "), 0) << c.path;
    std::fclose(f);
    std::free(fp);
  }
  // Buffered: the footer flushes, so the full disk shows there.
  FILE *f = std::fopen("/dev/full", "w");
  // Left with its default buffer, unlike the case above, so that only a flush inside the footer
  // call can bring the error to light.
  ASSERT_NE(f, nullptr);
  mcfile *fp = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
  fp->fp = f;
  EXPECT_NE(vexo_wfoot_f2k_1x1_2(fp, nullptr, nullptr), 0);
  std::fclose(f);
  std::free(fp);
  vexo_free_mevt(&ev);
}

}  // namespace
