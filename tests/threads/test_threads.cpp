// Handles read and written in different threads at once: each copy must
// give the same bytes as when it runs alone. Run under ThreadSanitizer
// (the tsan preset) this also shows any state the threads would share.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "f2000/test_read_common.h"
#include "vexo.h"

namespace {

using f2ktest::TempFile;

std::string slurp(const std::string &path) {
  // Binary mode keeps the bytes as written. A file that cannot be opened yields an empty string,
  // which the caller has to rule out.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library's add function is a parameter, so one builder serves trigger, status, fit and user
// definitions. The word and parameter lists must fit the arrays of the definition.
void add_def(array *a, int (*add)(array *, const array_hdef_t *, int), int pos, int id,
             const char *tag, std::vector<const char *> words, std::vector<const char *> pars) {
  array_hdef_t d;
  vexo_init_array_hdef(&d);
  d.id = id;
  std::snprintf(d.tag, sizeof d.tag, "%s", tag);
  // The counter doubles as the next free index; snprintf cuts a long word to VEXO_MAXTAG and still
  // terminates it.
  for (const char *w : words) std::snprintf(d.words[d.nwords++], VEXO_MAXTAG, "%s", w);
  for (const char *p : pars) std::snprintf(d.pars[d.npars++], VEXO_MAXTAG, "%s", p);
  add(a, &d, pos);
}

// A detector small enough for every format (the morvel format numbers
// channels with two digits) and events with every kind of block, so that
// every line parser and writer runs.
void make_header(array *a, std::mt19937 &rng) {
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  a->id = OVANTA_II;
  a->nch = 60;
  a->nstr = 4;
  a->depth = 1730.0f;
  a->is_calib.geo = a->is_calib.adc = a->is_calib.tdc = 1;
  for (int n = 0; n < a->nch; ++n) {
    // Fifteen channels to a string, numbered from 1: channels 0 to 14 are on string 1, channel 59
    // on string 4.
    a->str[n] = n / 15 + 1;
    a->clust[n] = n;
    a->x[n] = 20.0f * static_cast<float>(n / 15);
    a->y[n] = -10.0f * static_cast<float>(n / 15);
    a->z[n] = 200.0f - 15.0f * static_cast<float>(n % 15) + jitter(rng);
    a->costh[n] = -1.0f;
    a->type[n] = 2000030;
    a->serial[n] = 1000 + n;
    a->cal[n].ped = jitter(rng) + 5.0f;
    a->cal[n].beta_a = 1.0f;
    a->cal[n].beta_t = 1.04f;
    a->cal[n].t_0 = 100.0f * jitter(rng);
  }
  a->tbegin = 1075593660;
  // These definitions and the blocks in make_event belong together: id 0 throughout, two values
  // for trigger and fit, one for status and user. Change both sides at once.
  add_def(a, &vexo_array_add_trigger_def, a->n_trigger, 0, "majority", {"nhit", "nstr"},
          {"thresh=18"});
  add_def(a, &vexo_array_add_stat_def, a->n_stat, 0, "daq", {"deadtime"}, {});
  add_def(a, &vexo_array_add_fit_def, a->n_fit, 0, "linefit", {"velocity", "chi2"}, {});
  add_def(a, &vexo_array_add_user_def, a->n_user, -1, "mcweight", {"w"}, {});
}

void make_event(mevt *e, const array *a, int i, std::mt19937 &rng) {
  // The distributions are made afresh for a draw, so the only random state is rng, and the order
  // of the calls decides the content for a given seed.
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The caller reuses one record for the whole file, so the previous event's tracks, hits and
  // blocks must go first.
  vexo_clear_mevt(e);
  e->enr = i;
  e->nrun = 77;
  e->mjd = 53005;
  e->secs = i * 7;
  e->nsecs = pick(0, 999999999);
  // Ordinary particles and the two families named by number (Z..., A...).
  const int kParticles[] = {5, 202, 3006, 3656};
  for (int k = 0; k < 3; ++k) {
    mtrack t;
    vexo_init_mtrack(&t);
    t.x = uni(-400, 400);
    t.costh = uni(-1, 1);
    t.phi = uni(0, 6.28f);
    vexo_tau_tr(&t);
    t.tag = k + 1;
    t.id = kParticles[pick(0, 3)];
    t.e = uni(100, 1e5f);
    vexo_add_gen(e, &t, e->ntrack);
  }
  // At least five hits, so the lists of used hits further down are never empty.
  const int nh = pick(5, 40);
  for (int k = 0; k < nh; ++k) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = pick(0, a->nch - 1);
    // The id equals the position in the event; the trigger and fit uses below refer to hits by
    // this number.
    h.id = k;
    h.amp = uni(0.2f, 40.0f);
    h.mt = h.ma = 2;
    h.t = uni(0, 3000);
    h.tot = uni(5, 400);
    vexo_add_mhit(e, &h, e->nhits);
  }
  mevt_special_t s;
  vexo_init_mevt_special(&s, 0);
  s.id = 0;
  s.nval = 2;
  s.val[0] = static_cast<float>(nh);
  s.val[1] = 3.0f;
  vexo_add_trigger(e, &s, 0, 0);
  // Lists every second hit from the last one down, so the ids arrive in descending order: with 5
  // hits they are 4, 2, 0.
  for (int hh = nh - 1; hh >= 0; hh -= 2) {
    mevt_uses_t u{hh, 0};
    vexo_add_trig_uses(e, &u, e->ntrig_uses);
  }
  // The same block now serves status and user with one value. val[0] still holds the hit count,
  // and val[1] no longer counts.
  s.nval = 1;
  vexo_add_status(e, &s, 0);
  vexo_add_user(e, &s, 0);
  mtrack f;
  vexo_init_mtrack(&f);
  f.tag = 1;
  f.id = 5;
  f.costh = uni(-1, 1);
  vexo_tau_tr(&f);
  mevt_special_t r;
  vexo_init_mevt_special(&r, 0);
  r.id = 0;
  r.nval = 2;
  r.val[0] = uni(0, 1);
  r.val[1] = uni(0, 50);
  vexo_add_fit(e, &f, &r, 0);
  for (int hh = 0; hh < nh; hh += 3) {
    mevt_uses_t u{hh, 0};
    vexo_add_fit_uses(e, &u, e->nfit_uses);
  }
}

// An F2000 file of @p nevents events in the version major.minor.
void write_input(const std::string &path, unsigned seed, int major, int minor, int nevents) {
  std::mt19937 rng(seed);
  Header h;
  Event e;
  make_header(h.get(), rng);
  mcfile *out = vexo_mcopen(path.c_str(), "w", VEXO_FORMAT_F2000);
  ASSERT_NE(out, nullptr);
  // Set between opening and the first write, so that header and events go out in the same version.
  out->fmajor = major;
  out->fminor = minor;
  // A failed assertion leaves only this function, and the test carries on. Its check of status and
  // event count on the lone copy then has to notice a short file.
  ASSERT_EQ(vexo_warr(out, h.get()), VEXO_IO_OK);
  for (int i = 1; i <= nevents; ++i) {
    make_event(e.get(), h.get(), i, rng);
    ASSERT_EQ(vexo_wevt(out, e.get(), h.get()), VEXO_IO_OK);
  }
  ASSERT_EQ(vexo_mcclose(out), 0);
}

// One job belongs to one thread while that runs. The test fills the first three fields, and reads
// the results only after the join, so no lock is needed.
struct CopyJob {
  std::string in;
  std::string out;
  int format_out;
  int events = 0;   // events copied
  long long counts = 0;  // what the reader counted: channels and strings hit
  int status = -1;  // 0 when every step succeeded
};

// What a copy tool does: header, provenance, every event, close.
void copy(CopyJob &job) {
  Header h;
  Event e;
  mcfile *in = vexo_mcopen(job.in.c_str(), "r", VEXO_FORMAT_F2000);
  mcfile *out = vexo_mcopen(job.out.c_str(), "w", job.format_out);
  // The status keeps the first failure: 1 open, 2 header read, 3 header write, 4 event write, 5
  // reading ended other than at end of file, 6 and 7 closing input and output. Later steps run
  // only while it is 0, but open handles are closed in any case.
  job.status = in == nullptr || out == nullptr;
  if (job.status == 0 && vexo_rarr(in, h.get()) != VEXO_IO_OK) job.status = 2;
  // Comes after the input header has been read and before the output header is written.
  if (job.status == 0) vexo_mccpfp(in, out);
  if (job.status == 0 && vexo_warr(out, h.get()) != VEXO_IO_OK) job.status = 3;
  int r = VEXO_IO_OK;
  while (job.status == 0 && (r = vexo_revt(in, h.get(), e.get())) == VEXO_IO_OK) {
    if (vexo_wevt(out, e.get(), h.get()) != VEXO_IO_OK) job.status = 4;
    // Packs two sums into one number: 12 channels on 3 strings add 1200003. With 300 events and 4
    // strings the string part stays at or below 1200, so it never spills into the channel part.
    job.counts += 100000LL * e->nch + e->nstr;
    ++job.events;
  }
  // The loop also stops on a read error, so only VEXO_EOF shows that the input was read to its
  // end.
  if (job.status == 0 && r != VEXO_EOF) job.status = 5;
  if (in != nullptr && vexo_mcclose(in) != 0 && job.status == 0) job.status = 6;
  if (out != nullptr && vexo_mcclose(out) != 0 && job.status == 0) job.status = 7;
}

TEST(Threads, FourCopiesAtOnceGiveWhatEachGivesAlone) {
  constexpr int kEvents = 300;
  struct Input {
    int major, minor, format_out;
  };
  // Every F2000 version in, F2000 and morvel out.
  const Input kInputs[] = {{1, 1, VEXO_FORMAT_F2000},
                           {1, 2, VEXO_FORMAT_F2000},
                           {2004, 1, VEXO_FORMAT_F2000},
                           {2004, 1, VEXO_FORMAT_MORVEL}};
  // These vectors and the two below share one index, that of kInputs. The temporary files must
  // outlive the jobs that hold their paths.
  std::vector<std::unique_ptr<TempFile>> inputs, alone, together;
  std::vector<CopyJob> jobs, reference;
  for (unsigned i = 0; i < std::size(kInputs); ++i) {
    inputs.push_back(std::make_unique<TempFile>());
    alone.push_back(std::make_unique<TempFile>());
    together.push_back(std::make_unique<TempFile>());
    // Seeds 11 to 14 give the inputs different contents, so data slipping from one thread into
    // another would change an output.
    write_input(inputs[i]->path(), 11 + i, kInputs[i].major, kInputs[i].minor, kEvents);
    // The lone and the threaded copy read the same input but write to separate files, which keeps
    // the reference intact through the rounds.
    reference.push_back({inputs[i]->path(), alone[i]->path(), kInputs[i].format_out});
    jobs.push_back({inputs[i]->path(), together[i]->path(), kInputs[i].format_out});
  }
  for (CopyJob &job : reference) {
    copy(job);
    // Stops the test here, because a faulty reference would make the comparisons below
    // meaningless.
    ASSERT_EQ(job.status, 0) << job.in;
    ASSERT_EQ(job.events, kEvents) << job.in;
  }

  // A few rounds, so that the threads meet in every part of the copy.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (CopyJob &job : jobs) {
      // copy adds to these fields, so without the reset the second round would report 600 events.
      job.events = 0;
      job.counts = 0;
      job.status = -1;
      // std::thread copies its arguments; std::ref makes the results land in jobs. The vector must
      // not grow while the threads hold these references.
      threads.emplace_back(copy, std::ref(job));
    }
    // Joining comes before any check, both to make the results visible and because destroying an
    // unjoined thread ends the program.
    for (std::thread &t : threads) t.join();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", input " + std::to_string(i));
      EXPECT_EQ(jobs[i].status, 0);
      EXPECT_EQ(jobs[i].events, kEvents);
      EXPECT_EQ(jobs[i].counts, reference[i].counts);
      const std::string expected = slurp(reference[i].out);
      // Two unreadable files would both come back empty and compare equal.
      EXPECT_FALSE(expected.empty());
      // Compared as a bool so that a mismatch does not print two whole files.
      EXPECT_TRUE(slurp(jobs[i].out) == expected) << "output differs from the lone run";
    }
  }
}

}  // namespace
