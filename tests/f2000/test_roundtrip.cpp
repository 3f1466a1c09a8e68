// Round trips through the F2000 writer and reader: for a file the writer
// produced, read-then-write gives the same bytes, and read-write-read gives
// the same records, in each of the three versions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vexo.h"

namespace {

// Reads in binary mode, so that comparisons are byte for byte. A path that cannot be opened yields
// an empty string, not an error.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owns a unique file name for one test: the constructor creates the file to reserve the name, and
// the destructor removes it. The descriptor is closed at once because the library opens files by
// path.
class TempPath {
 public:
  TempPath() {
    // mkstemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/vexo_f2kwrite_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempPath() { std::remove(path_.c_str()); }
  const char *c_str() const { return path_.c_str(); }
  const std::string &str() const { return path_; }

 private:
  std::string path_;
};

// The record itself comes from malloc in new_array(), so free() must follow vexo_free_array(),
// which still needs the record to be there.
struct ArrayDeleter {
  void operator()(array *a) const {
    vexo_free_array(a);
    std::free(a);
  }
};
using ArrayPtr = std::unique_ptr<array, ArrayDeleter>;

// malloc leaves the memory unset, so vexo_init_array() has to run before anything reads the
// record, the deleter included.
ArrayPtr new_array() {
  ArrayPtr a(static_cast<array *>(std::malloc(sizeof(array))));
  vexo_init_array(a.get());
  return a;
}

// Owns what the events in v point to and frees each once at the end. Copying an Events would make
// two owners of the same pointers, so it is filled through a pointer and stays in one place.
struct Events {
  std::vector<mevt> v;
  ~Events() {
    for (auto &e : v) vexo_free_mevt(&e);
  }
};

// ------------------------------------------------------------- generator

class Gen {
 public:
  // Every value depends on the seed and on the order of the draws, so one added draw shifts all
  // that follow. The standard fixes the output of mt19937 but not that of the distributions, so
  // another standard library may give other events from the same seed.
  explicit Gen(unsigned seed) : rng_(seed) {}
  float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  // Both ends can occur, so pick(0, nch - 1) covers exactly the valid channel indices.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // Fills a header that event() depends on: it takes word counts from def_trig[0..1] and
  // def_fit[0..1], so at least two trigger and two fit definitions must be added here.
  void header(array *a) {
    a->id = OVANTA_B_10;
    a->nstr = 6;
    a->nch = 60;
    a->longitude = 1000000.0f;
    a->lattitude = uni(-90, 90);
    a->depth = 1366.5f;
    a->is_calib = array_calib_stat_t{1, 1, 1, 1, 1};
    for (int n = 0; n < a->nch; ++n) {
      // Ten channels to a string: channels 0 to 9 get string 1 and channels 50 to 59 get string 6,
      // which agrees with nstr.
      a->str[n] = n / 10 + 1;
      a->clust[n] = n / 2;
      a->x[n] = uni(-50, 50);
      a->y[n] = uni(-50, 50);
      a->z[n] = uni(-200, 200);
      a->costh[n] = chance(0.8) ? -1.0f : 1.0f;
      a->type[n] = 2000000 + 21020;
      a->serial[n] = chance(0.3) ? -1 : pick(1, 9999);
      a->sensit[n] = uni(0.5f, 1.5f);
      a->thresh[n] = 0.25f;
      // The ten values go in by position, so their order must follow the members of array_calib_t.
      // Draws inside braces run from left to right, which keeps them repeatable.
      a->cal[n] = array_calib_t{uni(0.5f, 2), uni(-10, 10), uni(0, 5),  uni(0, 100), uni(0.5f, 2),
                                0.0f,         uni(0, 10),   uni(0, 2),  0.0f,        7};
    }
    std::snprintf(a->cal_utc.utc_src, VEXO_MAXTAG, "gps-clock");
    a->cal_utc.secs = 12345;
    a->cal_utc.nsecs = 789;
    a->tbegin = 1075593660;
    // Both lines start with a comment mark and end in a newline. The comment writer puts "!"
    // before a plain line and drops a last line without a newline.
    a->comment = strdup("! header comment\n# second line\n");
    add(a, &vexo_array_add_trigger_def, a->n_trigger, 0, "majority", {"nhit", "nstr"},
        {"thresh=8"});
    add(a, &vexo_array_add_trigger_def, a->n_trigger, 1, "string", {"nhit"}, {});
    add(a, &vexo_array_add_stat_def, a->n_stat, 0, "daq", {"dead", "noise"}, {});
    add(a, &vexo_array_add_fit_def, a->n_fit, 0, "vexo-jk",
        {"id", "rchi2", "prob", "sigth", "covmin", "covmax", "cutflag", "chi2"}, {});
    // Id 7 at position 1 keeps the two numbers apart: a fit result in an event refers to its
    // definition by position, while the file shows the definition's id.
    add(a, &vexo_array_add_fit_def, a->n_fit, 7, "linefit", {"v"}, {});
    add(a, &vexo_array_add_user_def, a->n_user, -1, "mcweight", {"w", "e"}, {});
  }

  // One event; `huge_wf` adds a waveform of thousands of samples, a line of
  // tens of thousands of characters.
  void event(mevt *e, int i, const array *a, bool huge_wf) {
    vexo_init_mevt(e);
    e->enr = i;
    e->nrun = 4711;
    e->mjd = 53005 + pick(0, 400);
    e->secs = pick(0, 86399);
    // The file carries nine decimals of the second, so the whole range of nanoseconds can survive
    // the text.
    e->nsecs = pick(0, 999999999);
    e->t_offset = chance(0.5) ? 0.0f : uni(-100, 100);
    if (chance(0.3)) e->comment = strdup("! event comment\n");

    int ntr = pick(0, 3);
    for (int k = 0; k < ntr; ++k) {
      mtrack t;
      vexo_init_mtrack(&t);
      track(&t);
      t.tag = k + 1;
      // The first track has tag 1 and no parent; later ones name it as theirs. With three tracks,
      // tags 1, 2, 3 have parents -1, 1, 1.
      t.parent = k == 0 ? -1 : 1;
      t.id = k == 0 ? 202 : (chance(0.5) ? 5 : 3026);
      // 1000000.0 marks an unknown length and is written as "?", which reads back as -1.0. The
      // generated events can therefore differ from the ones read.
      t.length = chance(0.5) ? 1000000.0f : uni(0, 1000);
      t.e = uni(0, 1e6f);
      t.t = chance(0.2) ? -1000000.0f : uni(-1000, 1000);
      vexo_add_gen(e, &t, e->ntrack);
    }

    int nh = pick(1, 40);
    for (int k = 0; k < nh; ++k) {
      mhit h;
      vexo_init_mhit(&h);
      h.ch = pick(0, a->nch - 1);
      h.id = k;
      int amp_kind = pick(0, 9);
      // One hit in ten gets -2 and one in ten gets -1, the two amplitudes the writer replaces by
      // "*" and "?".
      h.amp = amp_kind == 0 ? -2.0f : amp_kind == 1 ? -1.0f : uni(0, 50);
      int mt_kind = pick(0, 9);
      // Of the ten kinds, 0 gives -2, 1 gives -3, 2 to 4 give -1, and 5 to 9 give a number from 1
      // to 3. mt and ma get the same value because the HT line has one field for the two.
      h.mt = h.ma = mt_kind == 0 ? -2 : mt_kind == 1 ? -3 : mt_kind < 5 ? -1 : pick(1, 3);
      h.t = chance(0.05) ? -1000000.0f : uni(-2000, 5000);
      h.tot = chance(0.5) ? -1.0f : uni(0, 300);
      if (chance(0.3)) h.hstat = mhit_stat_t{pick(0, 4), pick(0, 1)};
      vexo_add_mhit(e, &h, e->nhits);
    }

    // The extra waveform guarantees at least one in the huge event, even when the draw gives 0.
    int nwf = pick(0, 2) + (huge_wf ? 1 : 0);
    for (int k = 0; k < nwf; ++k) {
      waveform w;
      vexo_init_WF(&w);
      w.om = pick(1, 60);
      w.ch = pick(0, 9);
      w.id = k;
      w.pa = chance(0.5) ? -1 : pick(0, 5);
      // Only the last waveform of the huge event is long. Most of its samples lie between 100 and
      // 1000 and take five characters and a space, so 3500 of them make a line of roughly 20,000
      // characters.
      w.ndigi = (huge_wf && k == nwf - 1) ? 3500 : pick(1, 60);
      w.t_start = uni(0, 1000);
      w.t_bin = 3.3f;
      w.baseline = chance(0.5) ? -1000000.0f : uni(-5, 5);
      std::vector<float> d(static_cast<std::size_t>(w.ndigi));
      for (float &x : d) x = uni(-20, 1000);
      w.digi = d.data();
      // The samples in d live only until the end of this pass, so the event relies on
      // vexo_add_WF() to take them over.
      vexo_add_WF(e, &w, e->nwf);
    }

    int ntrig = pick(1, 2);
    for (int k = 0; k < ntrig; ++k) {
      mevt_special_t s;
      vexo_init_mevt_special(&s, 0);
      s.id = k;
      // The number of values has to match the words of the definition at the same position, which
      // s.id names.
      s.nval = a->def_trig[k].nwords;
      for (int j = 0; j < s.nval; ++j) s.val[j] = static_cast<float>(pick(0, 40));
      vexo_add_trigger(e, &s, k, k);
      // Called straight after its trigger, so the uses are stored grouped by trigger and, within
      // each, in rising hit order.
      uses(e, k, nh, true);
    }
    mevt_special_t st;
    vexo_init_mevt_special(&st, 0);
    st.id = 0;
    st.nval = 2;
    st.val[0] = 0.0f;
    st.val[1] = uni(0, 1);
    vexo_add_status(e, &st, 0);

    int nfit = pick(0, 2);
    // k serves as both the index of the fit and the position of its definition, so nfit must not
    // exceed the number of fit definitions.
    for (int k = 0; k < nfit; ++k) {
      mtrack f;
      vexo_init_mtrack(&f);
      track(&f);
      f.tag = k;
      f.id = 5;
      f.length = chance(0.5) ? 1000000.0f : uni(0, 500);
      f.e = chance(0.5) ? 0.0f : uni(0, 1e5f);
      f.t = uni(-100, 100);
      mevt_special_t r;
      vexo_init_mevt_special(&r, 0);
      r.id = k;
      r.nval = a->def_fit[k].nwords;
      for (int j = 0; j < r.nval; ++j) r.val[j] = chance(0.2) ? -1000000.0f : uni(0, 10);
      vexo_add_fit(e, &f, &r, k);
      uses(e, k, nh, false);
    }
    if (chance(0.5)) {
      mevt_special_t u;
      vexo_init_mevt_special(&u, 0);
      u.id = 0;
      u.nval = 2;
      u.val[0] = uni(0, 1);
      u.val[1] = uni(1, 1e4f);
      vexo_add_user(e, &u, 0);
    }
  }

 private:
  // Sets position and direction only; tag, parent, id, length, energy and time are left to the
  // caller. The upper limit 6.28 stays just below a full turn.
  void track(mtrack *t) {
    t->x = uni(-500, 500);
    t->y = uni(-500, 500);
    t->z = uni(-500, 500);
    t->costh = uni(-1, 1);
    t->phi = uni(0, 6.28f);
    vexo_tau_tr(t);
  }

  // Lets each hit join with probability 0.6. The loop index can stand for the hit id because
  // event() numbers its hits 0 to nh - 1 in order.
  void uses(mevt *e, int useid, int nh, bool trig) {
    for (int h = 0; h < nh; ++h) {
      if (!chance(0.6)) continue;
      mevt_uses_t u{h, useid};
      if (trig) {
        vexo_add_trig_uses(e, &u, e->ntrig_uses);
      } else {
        vexo_add_fit_uses(e, &u, e->nfit_uses);
      }
    }
  }

  using AddFn = int (*)(array *, const array_hdef_t *, int);
  // One helper serves all four kinds of definition, since their add functions share the AddFn
  // signature. nwords and npars double as the write index and start from the state
  // vexo_init_array_hdef() leaves.
  void add(array *a, AddFn fn, int pos, int id, const char *tag,
           std::initializer_list<const char *> words, std::initializer_list<const char *> pars) {
    array_hdef_t d;
    vexo_init_array_hdef(&d);
    d.id = id;
    std::snprintf(d.tag, sizeof d.tag, "%s", tag);
    for (const char *w : words) std::snprintf(d.words[d.nwords++], VEXO_MAXTAG, "%s", w);
    for (const char *p : pars) std::snprintf(d.pars[d.npars++], VEXO_MAXTAG, "%s", p);
    // A failed ASSERT leaves only add(); header() would go on with the next definition, though the
    // test is already marked as failed.
    ASSERT_EQ(fn(a, &d, pos), 0);
  }

  std::mt19937 rng_;
};

// ------------------------------------------------------------ comparison

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Compares the values both blocks have. A difference in nval is reported before the loop, so
// stopping at the shorter block hides nothing.
std::string diff_special(const char *what, int i, const mevt_special_t &a,
                         const mevt_special_t &b) {
  std::ostringstream o;
  if (a.id != b.id || a.nval != b.nval) o << what << i << " id/nval ";
  for (int k = 0; k < a.nval && k < b.nval; ++k)
    if (!same(a.val[k], b.val[k])) o << what << i << " val" << k << " ";
  return o.str();
}

// The number after "float" in the message is an index into fa and fb: "rec0 float5" means costh of
// the first fit. A new member must go at the same place in both arrays, and the loop limit 11 must
// grow with them.
std::string diff_track(const char *what, int i, const mtrack &a, const mtrack &b) {
  std::ostringstream o;
  if (a.id != b.id || a.tag != b.tag || a.parent != b.parent || a.nmuon != b.nmuon)
    o << what << i << " ids ";
  const float fa[] = {a.e, a.x, a.y, a.z, a.t, a.costh, a.phi, a.px, a.py, a.pz, a.length};
  const float fb[] = {b.e, b.x, b.y, b.z, b.t, b.costh, b.phi, b.px, b.py, b.pz, b.length};
  for (int k = 0; k < 11; ++k)
    if (!same(fa[k], fb[k])) o << what << i << " float" << k << " ";
  return o.str();
}

// Every field the format carries; empty when equal.
std::string diff_events(const mevt &a, const mevt &b) {
  std::ostringstream o;
  if (a.nrun != b.nrun || a.enr != b.enr || a.mjd != b.mjd || a.secs != b.secs ||
      a.nsecs != b.nsecs || !same(a.t_offset, b.t_offset) || a.ee != b.ee || a.nch != b.nch ||
      a.nstr != b.nstr || a.trigger != b.trigger || a.trigid != b.trigid)
    o << "event fields ";
  // A std::string cannot be built from a null pointer, so a null comment counts as an empty one.
  if (std::string(a.comment ? a.comment : "") != std::string(b.comment ? b.comment : ""))
    o << "comment ";
  // Unequal counts end the comparison here, because the loops below index both events with the
  // counts of a.
  if (a.nhits != b.nhits) return o.str() + "nhits";
  for (int i = 0; i < a.nhits; ++i) {
    const mhit &x = a.h[i], &y = b.h[i];
    if (x.ch != y.ch || x.str != y.str || x.mt != y.mt || x.ma != y.ma || x.id != y.id ||
        !same(x.t, y.t) || !same(x.amp, y.amp) || !same(x.tot, y.tot) ||
        x.hstat.n_tdc_edges != y.hstat.n_tdc_edges || x.hstat.tdc_flag != y.hstat.tdc_flag)
      o << "hit" << i << " ";
  }
  if (a.nwf != b.nwf) return o.str() + "nwf";
  for (int i = 0; i < a.nwf; ++i) {
    const waveform &x = a.wf[i], &y = b.wf[i];
    if (x.id != y.id || x.om != y.om || x.ch != y.ch || x.pa != y.pa || x.ndigi != y.ndigi ||
        !same(x.t_start, y.t_start) || !same(x.t_bin, y.t_bin) || !same(x.baseline, y.baseline))
      o << "wf" << i << " ";
    // Stops at the first differing sample, so a long waveform does not flood the failure message.
    for (int k = 0; k < x.ndigi && k < y.ndigi; ++k)
      if (!same(x.digi[k], y.digi[k])) {
        o << "wf" << i << " digi" << k << " ";
        break;
      }
  }
  if (a.ntrack != b.ntrack || a.nfit != b.nfit || a.nuser != b.nuser || a.nstat != b.nstat ||
      a.ntrig != b.ntrig || a.ntrig_uses != b.ntrig_uses || a.nfit_uses != b.nfit_uses)
    return o.str() + "counts";
  for (int i = 0; i < a.ntrack; ++i) o << diff_track("gen", i, a.gen[i], b.gen[i]);
  for (int i = 0; i < a.nfit; ++i) {
    o << diff_track("rec", i, a.rec[i], b.rec[i]);
    o << diff_special("fresult", i, a.fresult[i], b.fresult[i]);
  }
  for (int i = 0; i < a.nuser; ++i) o << diff_special("user", i, a.user[i], b.user[i]);
  for (int i = 0; i < a.nstat; ++i) o << diff_special("status", i, a.status[i], b.status[i]);
  for (int i = 0; i < a.ntrig; ++i) o << diff_special("trig", i, a.ptrig[i], b.ptrig[i]);
  for (int i = 0; i < a.ntrig_uses; ++i)
    if (a.trig_uses[i].hitid != b.trig_uses[i].hitid ||
        a.trig_uses[i].useid != b.trig_uses[i].useid)
      o << "trig_uses" << i << " ";
  for (int i = 0; i < a.nfit_uses; ++i)
    if (a.fit_uses[i].hitid != b.fit_uses[i].hitid || a.fit_uses[i].useid != b.fit_uses[i].useid)
      o << "fit_uses" << i << " ";
  return o.str();
}

// ----------------------------------------------------------- file helpers

// Write a header and events with a handle set to the given version.
void write_file(const char *path, int major, int minor, const char *creator,
                const char *comment, const array *a, const std::vector<mevt> &events) {
  mcfile *out = vexo_mcopen(path, "w", VEXO_FORMAT_F2000);
  ASSERT_NE(out, nullptr);
  // The version must be set before vexo_warr(), which writes the version line from the handle. The
  // history and comment below go into the header too and have the same deadline.
  out->fmajor = major;
  out->fminor = minor;
  if (creator) vexo_append_comment(&out->creator, creator);
  if (comment) vexo_append_comment(&out->comment, comment);
  ASSERT_EQ(vexo_warr(out, a), 0);
  for (const mevt &e : events) ASSERT_EQ(vexo_wevt(out, &e, a), 0);
  // Output may still sit in the stream's buffer, so a failed write can first show when the file is
  // closed.
  ASSERT_EQ(vexo_mcclose(out), 0);
}

// Read a whole file; copy it to `copy_to` (when given) as it is read.
void read_file(const char *path, array *a, Events *events, int *major, int *minor,
               const char *copy_to) {
  mcfile *in = vexo_mcopen(path, "r", VEXO_FORMAT_F2000);
  ASSERT_NE(in, nullptr) << path;
  *major = in->fmajor;
  *minor = in->fminor;
  ASSERT_EQ(vexo_rarr(in, a), 0);
  mcfile *out = nullptr;
  if (copy_to != nullptr) {
    out = vexo_mcopen(copy_to, "w", VEXO_FORMAT_F2000);
    ASSERT_NE(out, nullptr);
    // The copy has to use the version of its source, otherwise the line forms would differ and the
    // byte comparison would fail.
    out->fmajor = in->fmajor;
    out->fminor = in->fminor;
    // Comes before vexo_warr(), which writes the history and file comment held by the output
    // handle.
    ASSERT_EQ(vexo_mccpfp(in, out), 0);
    ASSERT_EQ(vexo_warr(out, a), 0);
  }
  for (;;) {
    mevt e;
    vexo_init_mevt(&e);
    int r = vexo_revt(in, a, &e);
    if (r == VEXO_EOF) {
      // This event is never stored, so it is freed here; the stored ones are freed by Events.
      vexo_free_mevt(&e);
      break;
    }
    ASSERT_EQ(r, 0) << "event " << events->v.size() << " of " << path;
    if (out != nullptr) {
      ASSERT_EQ(vexo_wevt(out, &e, a), 0);
    }
    // The vector now holds the event's pointers, so e must not be freed; the next pass starts with
    // a freshly initialised one.
    events->v.push_back(e);
  }
  if (out != nullptr) {
    ASSERT_EQ(vexo_mcclose(out), 0);
  }
  vexo_mcclose(in);
}

struct Version {
  int major, minor;
};

class F2kRoundTrip : public ::testing::TestWithParam<Version> {};

// The generated events go to the first file; reading that gives ev1 and the second file, and
// reading the second gives ev2 and the third. Records are compared between ev1 and ev2, not with
// the generated ones, because the text drops precision, such as all but one decimal of a sample.
TEST_P(F2kRoundTrip, ReadWriteKeepsBytesAndRecords) {
  const Version v = GetParam();
  Gen gen(1234 + static_cast<unsigned>(v.minor));
  ArrayPtr a = new_array();
  gen.header(a.get());
  Events made;
  for (int i = 0; i < 25; ++i) {
    made.v.emplace_back();
    // The event is filled in place, and the pointer from back() is good only until the next
    // emplace_back(). Event 3 is the one with the long waveform.
    gen.event(&made.v.back(), i, a.get(), i == 3);
  }

  TempPath first, second, third;
  write_file(first.c_str(), v.major, v.minor, " gen -seed 1234\n", "! file comment\n", a.get(),
             made.v);

  ArrayPtr a1 = new_array(), a2 = new_array();
  Events ev1, ev2;
  int major = 0, minor = 0;
  read_file(first.c_str(), a1.get(), &ev1, &major, &minor, second.c_str());
  EXPECT_EQ(major, v.major);
  EXPECT_EQ(minor, v.minor);
  ASSERT_EQ(ev1.v.size(), made.v.size());

  const std::string bytes1 = slurp(first.str());
  ASSERT_EQ(slurp(second.str()), bytes1);
  // Versions 1.1, 1.2 and 2004.1 become 101, 102 and 200401; only the first has no waveform lines.
  if (100 * v.major + v.minor > 101) {
    // The long waveform line made it through whole.
    std::size_t wf = bytes1.find("\nWF ");
    std::size_t longest = 0;
    while (wf != std::string::npos) {
      std::size_t end = bytes1.find('\n', wf + 1);
      longest = std::max(longest, end - wf - 1);
      // The search resumes at the newline ending this line, because that same newline may begin
      // the next "\nWF " match.
      wf = bytes1.find("\nWF ", end);
    }
    EXPECT_GT(longest, 10000u);
  }

  read_file(second.c_str(), a2.get(), &ev2, &major, &minor, third.c_str());
  EXPECT_EQ(slurp(third.str()), bytes1);
  EXPECT_EQ(vexo_comp_array(a1.get(), a2.get()), 0);
  EXPECT_EQ(a1->tbegin, a2->tbegin);
  EXPECT_STREQ(a1->comment, a2->comment);
  ASSERT_EQ(ev1.v.size(), ev2.v.size());
  for (std::size_t i = 0; i < ev1.v.size(); ++i) {
    EXPECT_EQ(diff_events(ev1.v[i], ev2.v[i]), "") << "event " << i;
  }

  // What the version cannot carry is absent; what it can is there.
  bool any_status = false;
  int nwf = 0;
  for (const mevt &e : ev1.v) {
    nwf += e.nwf;
    for (int k = 0; k < e.nhits; ++k)
      any_status |= e.h[k].hstat.n_tdc_edges != 0 || e.h[k].hstat.tdc_flag != 0;
  }
  if (100 * v.major + v.minor == 101) {
    EXPECT_EQ(nwf, 0);
    EXPECT_FALSE(any_status);
  } else {
    // Event 3 guarantees a waveform. The hit states rest on chance: about 27 hits in 100 get a
    // nonzero one, and there are at least 25 hits.
    EXPECT_GT(nwf, 0);
    EXPECT_TRUE(any_status);
  }
  // The header's values survive the first write to the precision written.
  EXPECT_EQ(a1->nch, a->nch);
  EXPECT_EQ(a1->type[5], a->type[5]);
  EXPECT_EQ(a1->n_trigger, 2);
  EXPECT_EQ(a1->def_trig[0].npars, 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, F2kRoundTrip,
                         ::testing::Values(Version{1, 1}, Version{1, 2}, Version{2004, 1}),
                         [](const auto &info) {
                           // An underscore joins the numbers because gtest allows only letters,
                           // digits and underscores in these names.
                           return "v" + std::to_string(info.param.major) + "_" +
                                  std::to_string(info.param.minor);
                         });

// Samples are cut to one decimal; a sample read back from its own text must
// be cut to the same text again (0.7 is 0.69999998 in single precision).
TEST(F2kRoundTripValues, WaveformSamplesAreStable) {
  ArrayPtr a = new_array();
  mevt e;
  vexo_init_mevt(&e);
  e.mjd = 53005;
  waveform w;
  vexo_init_WF(&w);
  std::vector<float> d;
  // Gives 4001 samples from -200 to 200 in steps of 0.1, most with a tiny offset away from zero: i
  // = 8 gives 0.8001 and i = -8 gives -0.8001, while i = 7 gives plain 0.7.
  for (int i = -2000; i <= 2000; ++i) d.push_back(static_cast<float>(i) / 10.0f + 0.0001f * (i % 7));
  w.om = 3;
  w.ch = 49;
  w.ndigi = static_cast<int>(d.size());
  w.digi = d.data();
  w.t_start = 0.0f;
  w.t_bin = 1.0f;
  vexo_add_WF(&e, &w, 0);
  // The copy shares its pointers with e. A plain vector frees nothing, so the single
  // vexo_free_mevt() at the end is the only release.
  std::vector<mevt> one(1, e);

  TempPath first, second;
  write_file(first.c_str(), 2004, 1, nullptr, nullptr, a.get(), one);
  ArrayPtr a1 = new_array();
  Events ev;
  int major, minor;
  read_file(first.c_str(), a1.get(), &ev, &major, &minor, second.c_str());
  EXPECT_EQ(slurp(second.str()), slurp(first.str()));
  ASSERT_EQ(ev.v.size(), 1u);
  ASSERT_EQ(ev.v[0].nwf, 1);
  EXPECT_EQ(ev.v[0].wf[0].om, 3);
  EXPECT_EQ(ev.v[0].wf[0].ch, 49);
  EXPECT_EQ(ev.v[0].wf[0].ndigi, w.ndigi);
  vexo_free_mevt(&e);
}

// Over-long history and comment lines are cut into lines that read back
// into texts which are written the same way again.
TEST(F2kRoundTripValues, LongHistoryAndCommentLines) {
  ArrayPtr a = new_array();
  a->comment = strdup(("! " + std::string(25000, 'c') + "\n").c_str());
  // Past the length limit and with a backslash inside, so the writer has to break the line for
  // both reasons.
  std::string history = " prog " + std::string(20000, 'h') + "\\ then more\n";
  // Neither this text nor the history may contain the letter c: the last check counts exactly
  // 25000 of them in the whole file.
  std::string comment = "plain " + std::string(12000, 'x') + "\n";
  std::vector<mevt> none;
  TempPath first, second;
  write_file(first.c_str(), 2004, 1, history.c_str(), comment.c_str(), a.get(), none);
  const std::string bytes = slurp(first.str());
  // Two spaces follow HI, one from the line prefix and one from the text itself.
  ASSERT_NE(bytes.find("\nHI  prog hhh"), std::string::npos);
  ASSERT_NE(bytes.find("\n!plain xxx"), std::string::npos);

  ArrayPtr a1 = new_array();
  Events ev;
  int major, minor;
  read_file(first.c_str(), a1.get(), &ev, &major, &minor, second.c_str());
  EXPECT_EQ(slurp(second.str()), bytes);
  // Nothing of the header comment is lost in the cutting.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'c'), 25000);
}

}  // namespace
