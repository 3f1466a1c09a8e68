// Seeded generator of realistic F2000 files, written by the library's own
// writer: a detector of 20 strings with 300 channels and the mix of a real
// run. Per event about 40 hits, 2 generated tracks, 1 or 2 triggers with
// their USES lines, a STATUS and a US line, 2 fits with FRESULT and USES
// lines; digitised waveforms in a few percent of the events. The numbers
// have the digits a detector writes: times to 0.1 ns, amplitudes, positions
// and angles with two decimals.
//
//   gen_f2000 OUTPUT SIZE_MB [SEED [CHANNELS]]
#include <vexo.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// All random values come from this one generator, so the file depends on the seed and on the order
// of the draws. Adding, dropping or moving a single draw changes every value after it for the same
// seed.
std::mt19937 rng;
float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
// Both ends are included, unlike uni, whose upper end is open; index ranges therefore end at nch -
// 1 or nch, as the numbering needs.
int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
// x to a multiple of step: the digits a detector writes.
float q(float x, float step) { return static_cast<float>(std::nearbyint(x / step) * step); }
float tenth(float x) { return q(x, 0.1f); }
float cent(float x) { return q(x, 0.01f); }

// Builds a definition on the stack and hands it to fn. Callers pass the current count of the list
// as pos, so definitions go in behind one another, and make_event looks them up by that position.
void add_def(array *a, int (*fn)(array *, const array_hdef_t *, int), int pos, int id,
             const char *tag, std::vector<const char *> words, std::vector<const char *> pars) {
  array_hdef_t d;
  vexo_init_array_hdef(&d);
  d.id = id;
  std::snprintf(d.tag, sizeof d.tag, "%s", tag);
  // The count doubles as the index of the next slot, so nwords ends as the number of names;
  // make_event later takes it as the number of values to fill in.
  for (const char *w : words) std::snprintf(d.words[d.nwords++], VEXO_MAXTAG, "%s", w);
  for (const char *p : pars) std::snprintf(d.pars[d.npars++], VEXO_MAXTAG, "%s", p);
  fn(a, &d, pos);
}

// Channels of the detector: 300 by default; the morvel format numbers
// channels with two digits, so its benchmark takes a detector of 90.
int g_channels = 300;

void make_header(array *a) {
  a->id = OVANTA_II;
  a->nch = g_channels;
  // Rounds up, so that a partly filled last string still counts: 300 channels give 314 / 15 = 20
  // strings, 100 give 114 / 15 = 7, the last with 10 channels.
  a->nstr = (g_channels + 14) / 15;
  a->longitude = -63.453f;
  a->lattitude = -89.99f;
  a->depth = 1730.0f;
  a->is_calib.geo = 1;
  a->is_calib.adc = 1;
  a->is_calib.tdc = 1;
  for (int n = 0; n < a->nch; ++n) {
    int s = n / 15;
    // 0.314 rad is about a twentieth of a full turn, so 20 strings go once round a circle of
    // radius 60. The terms in s % 3 and s % 4 shift them off the exact circle.
    float sx = 60.0f * std::cos(s * 0.314f) + (s % 3) * 7.0f;
    float sy = 60.0f * std::sin(s * 0.314f) - (s % 4) * 5.0f;
    a->str[n] = s + 1;
    a->clust[n] = n;
    a->x[n] = cent(sx);
    a->y[n] = cent(sy);
    // Channels descend in steps of 15 from 200 to -10 within a string, each moved by up to 0.5
    // before rounding.
    a->z[n] = cent(200.0f - 15.0f * static_cast<float>(n % 15) + uni(-0.5f, 0.5f));
    a->costh[n] = (n % 15 == 0) ? 1.0f : -1.0f;
    a->type[n] = 2000000 + (s < 10 ? 30 : 21020);
    a->serial[n] = 1000 + n;
    a->sensit[n] = cent(uni(0.8f, 1.2f));
    a->thresh[n] = 0.3f;
    a->cal[n].ped = cent(uni(0, 20));
    a->cal[n].beta_a = cent(uni(0.8f, 1.2f));
    a->cal[n].kappa = 0.0f;
    a->cal[n].beta_t = 1.04f;
    a->cal[n].t_0 = tenth(uni(-300, 300));
    a->cal[n].alpha_t = cent(uni(0, 20));
  }
  a->tbegin = 1075593660;
  // The ids 0, 1 and 2 follow the order of adding. make_event uses k both as trigger id and as
  // index into def_trig, so the two must stay in step.
  add_def(a, &vexo_array_add_trigger_def, a->n_trigger, 0, "majority", {"nhit", "nstr"},
          {"thresh=18", "window=2000"});
  add_def(a, &vexo_array_add_trigger_def, a->n_trigger, 1, "string", {"nhit"}, {});
  add_def(a, &vexo_array_add_trigger_def, a->n_trigger, 2, "spase", {}, {});
  add_def(a, &vexo_array_add_stat_def, a->n_stat, 0, "daq", {"deadtime", "noise"}, {});
  add_def(a, &vexo_array_add_fit_def, a->n_fit, 0, "vexo-jk",
          {"id", "rchi2", "prob", "sigth", "covmin", "covmax", "cutflag", "chi2"}, {});
  add_def(a, &vexo_array_add_fit_def, a->n_fit, 1, "linefit", {"velocity"}, {});
  add_def(a, &vexo_array_add_user_def, a->n_user, -1, "mcweight", {"w", "ow", "e"}, {});
}

// Positions with two decimals; the zenith and azimuth with two decimals in
// degrees, as the file gives them.
void track(mtrack *t) {
  constexpr float kDeg = 3.14159265f / 180.0f;
  t->x = cent(uni(-400, 400));
  t->y = cent(uni(-400, 400));
  t->z = cent(uni(-400, 400));
  // The angle is rounded while still in degrees; rounding the cosine or the radians instead would
  // not give two decimals in the file.
  t->costh = std::cos(cent(uni(0, 180)) * kDeg);
  t->phi = cent(uni(0, 359.99f)) * kDeg;
  // The direction components follow from costh and phi, so both must be set before this call.
  vexo_tau_tr(t);
}

// Refills the same record for each event. The header must come from make_header, since the trigger
// and fit blocks take their number of values from its definitions.
void make_event(mevt *e, const array *a, int i) {
  vexo_clear_mevt(e);
  e->enr = i;
  e->nrun = 8123;
  e->mjd = 53005 + i / 40000;
  e->secs = (i * 7) % 86400;
  e->nsecs = pick(0, 999999999);
  e->t_offset = 0.0f;

  const int ntr = 2;
  for (int k = 0; k < ntr; ++k) {
    mtrack t;
    vexo_init_mtrack(&t);
    track(&t);
    t.tag = k + 1;
    // The second track names the first as its parent through that track's tag, which is 1 because
    // tags are k + 1.
    t.parent = k == 0 ? -1 : 1;
    t.id = k == 0 ? 202 : (k == 1 ? 5 : 1001 + k);
    t.length = k == 1 ? tenth(uni(0, 2000)) : -1.0f;
    t.e = tenth(uni(100, 1e5f));
    t.t = tenth(uni(-500, 500));
    vexo_add_gen(e, &t, e->ntrack);
  }

  int nh = pick(30, 50);
  float t0 = uni(0, 2000);
  for (int k = 0; k < nh; ++k) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = pick(0, a->nch - 1);
    // The id equals the position in the list, so the loops over hh below can use a plain index as
    // the hit's id in the uses pairs.
    h.id = k;
    h.amp = chance(0.05) ? -2.0f : cent(uni(0.2f, 40.0f));
    h.mt = h.ma = chance(0.7) ? 2 : -1;
    h.t = tenth(t0 + uni(0, 3000));
    h.tot = chance(0.6) ? tenth(uni(5, 400)) : -1.0f;
    // Braces evaluate their elements from left to right, which keeps the order of the two draws
    // fixed.
    if (chance(0.2)) h.hstat = mhit_stat_t{pick(1, 4), pick(0, 1)};
    vexo_add_mhit(e, &h, e->nhits);
  }

  int nwf = chance(0.03) ? pick(1, 2) : 0;
  std::vector<float> d;
  for (int k = 0; k < nwf; ++k) {
    waveform w;
    vexo_init_WF(&w);
    // Counts from 1, whereas the channel of a hit above counts from 0.
    w.om = pick(1, a->nch);
    w.ch = 0;
    w.id = k;
    w.pa = pick(0, 3);
    w.ndigi = pick(64, 256);
    w.t_start = tenth(uni(0, 3000));
    w.t_bin = 3.33f;
    w.baseline = cent(uni(-2, 2));
    d.assign(static_cast<std::size_t>(w.ndigi), 0.0f);
    float peak = uni(5, 500);
    for (int s = 0; s < w.ndigi; ++s) {
      // A Gaussian pulse with its top a third of the way in: with 96 samples it peaks at sample
      // 32, and at sample 40 x is 1 and the pulse is down to about 37% of the peak.
      float x = static_cast<float>(s - w.ndigi / 3) / 8.0f;
      d[static_cast<std::size_t>(s)] = peak * std::exp(-x * x) + uni(-1, 1);
    }
    // Points into d, which the next waveform overwrites and which is gone when this function
    // returns, before main writes the event. This relies on vexo_add_WF keeping its own copy of
    // the samples.
    w.digi = d.data();
    vexo_add_WF(e, &w, e->nwf);
  }

  int ntrig = pick(1, 2);
  for (int k = 0; k < ntrig; ++k) {
    mevt_special_t s;
    vexo_init_mevt_special(&s, 0);
    s.id = k;
    s.nval = a->def_trig[k].nwords;
    for (int j = 0; j < s.nval; ++j) s.val[j] = static_cast<float>(pick(1, 60));
    vexo_add_trigger(e, &s, k, k);
    for (int hh = 0; hh < nh; ++hh) {
      if (chance(0.7)) {
        mevt_uses_t u{hh, k};
        vexo_add_trig_uses(e, &u, e->ntrig_uses);
      }
    }
  }
  mevt_special_t st;
  vexo_init_mevt_special(&st, 0);
  st.id = 0;
  st.nval = 2;
  st.val[0] = cent(uni(0, 1));
  st.val[1] = cent(uni(0, 50));
  vexo_add_status(e, &st, 0);

  // One fit for each fit definition in make_header; a larger count would need further definitions
  // there, as def_fit[k] is read below.
  const int nfit = 2;
  for (int k = 0; k < nfit; ++k) {
    mtrack f;
    vexo_init_mtrack(&f);
    track(&f);
    f.tag = k;
    f.id = 5;
    f.length = 1000000.0f;
    f.e = chance(0.5) ? 0.0f : tenth(uni(10, 1e5f));
    f.t = tenth(uni(-100, 100));
    mevt_special_t r;
    vexo_init_mevt_special(&r, 0);
    r.id = k;
    r.nval = a->def_fit[k].nwords;
    for (int j = 0; j < r.nval; ++j) r.val[j] = cent(uni(0, 10));
    // The track and its result go in together at the same position k, so the two lists stay
    // parallel.
    vexo_add_fit(e, &f, &r, k);
    for (int hh = 0; hh < nh; ++hh) {
      if (chance(0.5)) {
        mevt_uses_t u{hh, k};
        vexo_add_fit_uses(e, &u, e->nfit_uses);
      }
    }
  }
  mevt_special_t us;
  vexo_init_mevt_special(&us, 0);
  us.id = 0;
  us.nval = 3;
  us.val[0] = cent(uni(0, 1));
  us.val[1] = uni(0, 1e-3f);
  us.val[2] = tenth(uni(100, 1e5f));
  vexo_add_user(e, &us, 0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gen_f2000 OUTPUT SIZE_MB [SEED [CHANNELS]]\n");
    return 2;
  }
  const double megabytes = std::atof(argv[2]);
  rng.seed(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 20041u);
  // Must come before make_header, which sizes the detector from it. Text that is not a number
  // reads as 0 and is raised to 1 channel.
  if (argc > 4) g_channels = std::clamp(std::atoi(argv[4]), 1, VEXO_MAXCHANNEL);

  array *a = static_cast<array *>(std::malloc(sizeof(array)));
  vexo_init_array(a);
  make_header(a);
  mcfile *out = vexo_mcopen(argv[1], "w", VEXO_FORMAT_F2000);
  if (out == nullptr) {
    std::fprintf(stderr, "gen_f2000: cannot open %s\n", argv[1]);
    return 1;
  }
  vexo_append_comment(&out->creator, " gen_f2000 (bench)\n");
  int rc = vexo_warr(out, a);
  mevt e;
  vexo_init_mevt(&e);
  const long long target = static_cast<long long>(megabytes * 1e6);
  int n = 0;
  // The size is tested before each event, so the file ends up to one event beyond the target, and
  // a SIZE_MB of 0 gives a header without events.
  while (rc == 0 && static_cast<long long>(ftello(out->fp)) < target) {
    make_event(&e, a, n++);
    rc = vexo_wevt(out, &e, a);
  }
  vexo_free_mevt(&e);
  // Output still buffered can fail to reach the disk only at closing, so a failure here counts as
  // a failed write.
  if (vexo_mcclose(out) != 0) rc = 1;
  vexo_free_array(a);
  std::free(a);
  if (rc != 0) {
    std::fprintf(stderr, "gen_f2000: write failed (%d)\n", rc);
    return 1;
  }
  std::printf("%d events\n", n);
  return 0;
}
