// Direct hits of a track hypothesis and the observables computed from them.
#include "vexo/observables.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "vexo/f2000_fields.h"
#include "vexo/geometry.h"
#include "vexo/messages.h"
#include "vexo/model.h"
#include "vexo/pandel.h"
#include "vexo/physics.h"
#include "vexo/utils.h"

namespace vexo::detail {
namespace {

constexpr float kNotSet = -1000000.0f;  // a float result without a value
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kLiveSensit = 1e-9;  // modules at or below count as dead
// The N(0, 24 ns) density is exp(-r^2 / 1152) / sqrt(1152 pi).
constexpr double kTwoSigma2 = 1152.0;
constexpr double kTwoSigma2Pi = 3619.1147369354417;

// Per-channel record of the probability smoothness (also the projection
// and time of a direct hit for the time smoothness).
struct smooth_t {
  int ich;
  int is_hit;
  double ldir;
  double time;
  double phit;
};

// Position and time of a direct hit, for the step vector.
struct mag {
  double x, y, z, time;
};

// One observable of the current call: its window, what it accumulates over
// the direct hits, and where its result goes.
struct dir_conf_t {
  float early = -1e6f;
  float late = 1e6f;
  int is_what = IS_DIR_UNKNOW;
  int last_string = 0;
  int ndir = 0;
  float zdist_low = 0, zdist_up = 0, zdist_nlow = 0, zdist_nup = 0;
  float max_reas_length = 0;
  std::vector<double> values;
  std::vector<int> ivalues;
  std::vector<smooth_t> sm;
  std::vector<mag> mg;
  void *arg = nullptr;

  int count = 0;          // c, s, k
  bool any_hit = false;   // s: a direct hit was seen (string numbers may be 0)
  double sum = 0;         // x, y, z, R: the running sum; d, D: the extreme
  double frame[3][3]{};   // O: origin T, reference a, third axis b
};

struct Letter {
  char letter;
  OBSER_T what;
};

const Letter kLetters[] = {
    {'c', IS_DIR_CH},
    {'s', IS_DIR_STR},
    {'k', IS_DIR_NOCH},
    {'x', IS_DIR_COGX},
    {'y', IS_DIR_COGY},
    {'z', IS_DIR_COGZ},
    {'d', IS_DIR_S_DIST},
    {'D', IS_DIR_M_DIST},
    {'R', IS_DIR_R_DIST},
    {'L', IS_DIR_Z_LEN},
    {'M', IS_DIR_Z_LENM1},
    {'O', IS_DIR_L_OAZI},
    {'v', IS_DIR_SMOOTH_VANILLA},
    {'p', IS_DIR_SMOOTH_RMS_VAN},
    {'r', IS_DIR_SMOOTH_REAS_LENGTH},
    {'a', IS_DIR_SMOOTH_RMS_REAS},
    {'t', IS_DIR_SMOOTH_TIMELD},
    {'b', IS_DIR_SMOOTH_BOURBON},
    {'f', IS_DIR_SMOOTH_FIG},
    {'V', IS_DIR_SMOOTH_PHIT},
    {'T', IS_DIR_SMOOTH_TIMELE},
    {'Z', IS_DIR_MAG_ZEN},
    {'A', IS_DIR_MAG_AZIMUTH},
    {'S', IS_DIR_MAG_SOLID_DIFF},
    {'m', IS_DIR_MAG},
    {'P', IS_DIR_SIGL},
};

OBSER_T observable_of(char c) {
  for (const auto &l : kLetters)
    if (l.letter == c) return l.what;
  return IS_DIR_UNKNOW;
}

// The configuration of the current call and the extra window: module-wide,
// the window's parameters survive from call to call.
std::vector<dir_conf_t> g_conf;
float g_velta[4] = {0, 0, 0, 0};
bool g_velta_on = false;

double clamp_unit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

// Context of one evaluation.
struct Hypothesis {
  const array *a;
  const mtrack *tr;
  bool track_like;

  double ldir(int ch) const {
    return (a->x[ch] - tr->x) * static_cast<double>(tr->px) +
           (a->y[ch] - tr->y) * static_cast<double>(tr->py) +
           (a->z[ch] - tr->z) * static_cast<double>(tr->pz);
  }
  // Distance of a module from the track line, or from the vertex of a
  // point-like source.
  double rho(int ch) const { return track_like ? vexo_tdist(a, tr, ch) : vexo_vdist(a, tr, ch); }
  double expected_time(int ch) const {
    return track_like ? vexo_art(a, tr, ch) : vexo_pnt_art(a, tr, ch);
  }
  bool live(int ch) const { return a->sensit[ch] > kLiveSensit; }
  int nch() const { return std::clamp(a->nch, 0, VEXO_MAXCHANNEL); }
};

// Parses the option string into g_conf; false after reporting an error.
bool parse_options(const char *fmt) {
  g_velta_on = false;
  g_conf.clear();
  std::string copy = fmt != nullptr ? fmt : "";
  char *save = nullptr;
  for (char *tok = strtok_r(copy.data(), " \t\r\n", &save); tok != nullptr;
       tok = strtok_r(nullptr, " \t\r\n", &save)) {
    if (std::strchr(tok, ';') == nullptr || std::strchr(tok, ':') == nullptr) {
      vexo_errorprintf("vexo_get_direct_hits, formats string obsevable %s", tok);
      return false;
    }
    dir_conf_t conf;
    char letter = 0;
    float p[4];
    if (std::sscanf(tok, "%f:%f;%c", &conf.early, &conf.late, &letter) == 3 &&
        observable_of(letter) != IS_DIR_UNKNOW) {
      conf.is_what = observable_of(letter);
      g_conf.push_back(std::move(conf));
    } else if (std::sscanf(tok, "%f:%f:%f:%f;C", &p[0], &p[1], &p[2], &p[3]) == 4) {
      std::copy(p, p + 4, g_velta);
      g_velta_on = true;
    } else {
      vexo_errorprintf("vexo_get_direct_hits, cannot parse format string %s", tok);
      return false;
    }
  }
  if (g_conf.empty()) {
    vexo_errorprintf("vexo_get_direct_hits, No valid option string %s", fmt != nullptr ? fmt : "");
    return false;
  }
  return true;
}

bool int_result(int what) { return what > 0; }

// A NULL target only drops the result.
void write_int(dir_conf_t &c, int v) {
  if (c.arg != nullptr) *static_cast<int *>(c.arg) = v;
}
void write_float(dir_conf_t &c, double v) {
  if (c.arg != nullptr) *static_cast<float *>(c.arg) = static_cast<float>(v);
}

// ---------------------------------------------------------------- updates

void init_azimuth_frame(dir_conf_t &c, const mtrack *tr) {
  double t[3] = {0, 0, 0};
  vexo_track_closest(nullptr, t, tr, 0.0, 0.0, 0.0);
  const double dir[3] = {tr->px, tr->py, tr->pz};
  double a[3];
  const double norm = std::sqrt(vexo_scalprod(t, t));
  if (norm > 1e-9) {
    for (int i = 0; i < 3; ++i) a[i] = -t[i] / norm;
  } else {
    // The track runs through the origin: any perpendicular will do; take
    // the axis least aligned with the track and remove its component.
    double axis[3] = {0, 0, 0};
    int k = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(dir[i]) < std::fabs(dir[k])) k = i;
    axis[k] = 1.0;
    const double dd = vexo_scalprod(dir, dir);
    const double proj = dd > 0 ? vexo_scalprod(axis, dir) / dd : 0.0;
    for (int i = 0; i < 3; ++i) a[i] = axis[i] - proj * dir[i];
    const double an = std::sqrt(vexo_scalprod(a, a));
    for (int i = 0; i < 3; ++i) a[i] /= an;
  }
  double b[3];
  vexo_vecprod(dir, a, b);
  for (int i = 0; i < 3; ++i) {
    c.frame[0][i] = t[i];
    c.frame[1][i] = a[i];
    c.frame[2][i] = b[i];
  }
}

void init_smooth_phit(dir_conf_t &c, const Hypothesis &h) {
  const int n = h.nch();
  c.sm.assign(n, smooth_t{});
  const double energy = h.tr->e > 0 ? h.tr->e : 1e5;
  for (int ch = 0; ch < n; ++ch) {
    smooth_t &s = c.sm[ch];
    s.ich = ch;
    s.ldir = h.ldir(ch);
    if (!h.live(ch)) continue;
    double perp = 0, cs = 0;
    vexo_tang(h.a, h.tr, ch, &perp, &cs);
    perp = std::max(perp, 0.5);
    const double p = vexo_pt_ph_dt(perp, cs, energy, h.a->sensit[ch], c.early, c.late);
    if (p > 0) s.phit = p;  // NaN fails the test too
  }
}

// The M observable keeps the two lowest and the two highest projections.
void update_length_m1(dir_conf_t &c, float l) {
  if (c.ndir == 0) {
    c.zdist_low = c.zdist_nlow = c.zdist_nup = c.zdist_up = l;
  } else if (l > c.zdist_up) {
    c.zdist_nup = c.zdist_up;
    if (c.ndir == 1) c.zdist_nlow = l;
    c.zdist_up = l;
  } else if (l < c.zdist_low) {
    c.zdist_nlow = c.zdist_low;
    if (c.ndir == 1) c.zdist_nup = l;
    c.zdist_low = l;
  } else {
    if (l < c.zdist_nlow) c.zdist_nlow = l;
    if (l > c.zdist_nup) c.zdist_nup = l;
  }
}

void update(dir_conf_t &c, const Hypothesis &h, const mhit &hit) {
  const int ch = hit.ch;
  switch (c.is_what) {
    case IS_DIR_CH:
      ++c.count;
      c.last_string = hit.str;
      return;  // counts keep ndir at 0
    case IS_DIR_STR:
      // A flag of its own marks the first hit: string number 0 (not
      // filled in) is a string like any other here.
      if (!c.any_hit || hit.str != c.last_string) ++c.count;
      c.any_hit = true;
      c.last_string = hit.str;
      return;
    case IS_DIR_NOCH:
      ++c.ivalues[ch];
      break;
    case IS_DIR_COGX:
      c.sum += h.a->x[ch];
      break;
    case IS_DIR_COGY:
      c.sum += h.a->y[ch];
      break;
    case IS_DIR_COGZ:
      c.sum += h.a->z[ch];
      break;
    case IS_DIR_R_DIST:
      c.sum += h.rho(ch);
      break;
    case IS_DIR_M_DIST:
      c.sum = std::max(c.sum, h.rho(ch));
      break;
    case IS_DIR_S_DIST: {
      const double r = h.rho(ch);
      c.sum = c.ndir == 0 ? r : std::min(c.sum, r);
      break;
    }
    case IS_DIR_Z_LEN: {
      const float l = h.track_like ? static_cast<float>(h.ldir(ch)) : 0.0f;
      if (c.ndir == 0) c.zdist_low = c.zdist_up = l;
      c.zdist_low = std::min(c.zdist_low, l);
      c.zdist_up = std::max(c.zdist_up, l);
      break;
    }
    case IS_DIR_Z_LENM1:
      update_length_m1(c, h.track_like ? static_cast<float>(h.ldir(ch)) : 0.0f);
      break;
    case IS_DIR_SIGL: {
      const float l = static_cast<float>(h.ldir(ch));
      c.zdist_low += l;
      c.zdist_up += l * l;
      break;
    }
    case IS_DIR_L_OAZI: {
      if (c.ndir == 0) init_azimuth_frame(c, h.tr);
      const double d[3] = {h.a->x[ch] - c.frame[0][0], h.a->y[ch] - c.frame[0][1],
                           h.a->z[ch] - c.frame[0][2]};
      c.values.push_back(std::atan2(vexo_scalprod(c.frame[2], d), vexo_scalprod(c.frame[1], d)));
      break;
    }
    case IS_DIR_SMOOTH_VANILLA:
    case IS_DIR_SMOOTH_RMS_VAN:
    case IS_DIR_SMOOTH_BOURBON:
    case IS_DIR_SMOOTH_REAS_LENGTH:
    case IS_DIR_SMOOTH_RMS_REAS:
    case IS_DIR_SMOOTH_FIG:
      c.values.push_back(h.ldir(ch));
      break;
    case IS_DIR_SMOOTH_TIMELE:
      c.values.push_back(hit.t);
      break;
    case IS_DIR_SMOOTH_TIMELD:
      c.sm.push_back(smooth_t{ch, 1, h.ldir(ch), hit.t, 0.0});
      break;
    case IS_DIR_SMOOTH_PHIT:
      if (c.ndir == 0) init_smooth_phit(c, h);
      c.sm[ch].is_hit = 1;
      break;
    case IS_DIR_MAG_ZEN:
    case IS_DIR_MAG_AZIMUTH:
    case IS_DIR_MAG_SOLID_DIFF:
    case IS_DIR_MAG:
      c.mg.push_back(mag{h.a->x[ch], h.a->y[ch], h.a->z[ch], hit.t});
      break;
    default:
      break;
  }
  ++c.ndir;
}

// ---------------------------------------------------------------- results

// Keeps the term of the largest magnitude; a later one replaces it only
// when strictly larger.
struct SignedMax {
  float kept = 0.0f;
  void add(float s) {
    if (std::fabs(s) > std::fabs(kept)) kept = s;
  }
};

// Sorts the values and measures them from the first; the first keeps its
// own value. Returns the extent.
double own_extent(std::vector<double> &v) {
  std::sort(v.begin(), v.end());
  for (std::size_t i = 1; i < v.size(); ++i) v[i] -= v[0];
  return v.back();
}

float smooth_term(int i, int k, double value, double extent) {
  return static_cast<float>(i) / static_cast<float>(k) -
         static_cast<float>(value) / static_cast<float>(extent);
}

// Root of a spread computed in single precision: rounding may leave a
// hair below zero, which means no spread.
double root_of_variance(double var) { return var > 0 ? std::sqrt(var) : 0.0; }

double eval_lazi(std::vector<double> &phi) {
  if (phi.size() < 2) return 0.0;
  std::sort(phi.begin(), phi.end());
  double gap = phi.front() + 2 * std::numbers::pi - phi.back();
  for (std::size_t i = 1; i < phi.size(); ++i) gap = std::max(gap, phi[i] - phi[i - 1]);
  return gap * kRadToDeg;
}

double smooth_own_extent(dir_conf_t &c) {
  const int n = static_cast<int>(c.values.size());
  if (n < 3) return kNotSet;
  const double extent = own_extent(c.values);
  if (extent == 0) return kNotSet;
  const int k = n - 1;
  switch (c.is_what) {
    case IS_DIR_SMOOTH_VANILLA:
    case IS_DIR_SMOOTH_TIMELE: {
      SignedMax m;
      for (int i = 1; i <= n - 1; ++i) m.add(smooth_term(i, k, c.values[i], extent));
      return m.kept;
    }
    case IS_DIR_SMOOTH_RMS_VAN: {
      float sum2 = 0;
      for (int i = 1; i <= n - 1; ++i) {
        const float s = smooth_term(i, k, c.values[i], extent);
        sum2 += s * s;
      }
      return std::sqrt(sum2 / (n - 2));
    }
    default: {  // IS_DIR_SMOOTH_BOURBON: the inner hits only
      float sum = 0, sum2 = 0;
      for (int i = 1; i <= n - 2; ++i) {
        const float s = smooth_term(i, k, c.values[i], extent);
        sum += s;
        sum2 += s * s;
      }
      const float mean = sum / (n - 2);
      return root_of_variance(sum2 / (n - 2) - mean * mean);
    }
  }
}

double smooth_time_along(dir_conf_t &c) {
  const int n = static_cast<int>(c.sm.size());
  if (n < 4) return kNotSet;
  std::stable_sort(c.sm.begin(), c.sm.end(),
                   [](const smooth_t &x, const smooth_t &y) { return x.ldir < y.ldir; });
  for (int i = 1; i < n; ++i) c.sm[i].time -= c.sm[0].time;
  double span = c.sm[n - 1].time;
  if (std::fabs(span) <= 1e-9) span = 1e-9;
  SignedMax m;
  for (int i = 1; i <= n - 1; ++i) m.add(smooth_term(i, n - 1, c.sm[i].time, span));
  return m.kept;
}

// The stretch of track where direct hits are reasonable: the projections
// of the live modules within 25 m of the track, widened to the direct hits
// unless an end hit lies 50 m or more beyond it (then it is dropped). The
// code tells what was dropped: +1 the lowest, +4 the highest (+2: the top
// was widened). Measures the kept values from the low end.
int define_max_reas_length(dir_conf_t &c, const Hypothesis &h) {
  std::vector<double> &v = c.values;
  std::sort(v.begin(), v.end());
  const int n = static_cast<int>(v.size());
  double lo = 0, hi = 0;
  for (int ch = 0; ch < h.nch(); ++ch) {
    if (!h.live(ch)) continue;
    double dist = 0;
    vexo_track_closest(&dist, nullptr, h.tr, h.a->x[ch], h.a->y[ch], h.a->z[ch]);
    if (dist >= 25.0) continue;
    const double l = h.ldir(ch);
    lo = std::min(lo, l);
    hi = std::max(hi, l);
  }
  int code = 0;
  if (lo > v[0]) {
    if (std::fabs(lo - v[0]) < 50.0) {
      lo = v[0];
    } else {
      code = 1;
      if (lo > v[1]) lo = v[1];
    }
  }
  if (v[n - 1] > hi) {
    if (std::fabs(hi - v[n - 1]) < 50.0) {
      hi = v[n - 1];
      code += 2;
    } else {
      code += 4;
      if (hi < v[n - 2]) hi = v[n - 2];
    }
  }
  c.max_reas_length = static_cast<float>(hi - lo);
  if (c.max_reas_length == 0) return code;
  const int drop_high = code > 3 ? 1 : 0;
  for (int i = code % 2; i < n - drop_high; ++i) v[i] -= lo;
  return code;
}

double smooth_reasonable(dir_conf_t &c, const Hypothesis &h) {
  const int n = static_cast<int>(c.values.size());
  if (n < 4) return kNotSet;
  const int code = define_max_reas_length(c, h);
  if (c.max_reas_length == 0) return kNotSet;
  const int drop_low = code % 2, drop_high = code > 3 ? 1 : 0;
  const int n1 = n - drop_low - drop_high;
  SignedMax m;
  float sum = 0, sum2 = 0;
  for (int i = drop_low; i <= n - drop_high - 1; ++i) {
    const float s = smooth_term(i, n1, c.values[i], c.max_reas_length);
    m.add(s);
    sum += s;
    sum2 += s * s;
  }
  if (c.is_what == IS_DIR_SMOOTH_REAS_LENGTH) return m.kept;
  if (c.is_what == IS_DIR_SMOOTH_RMS_REAS) return std::sqrt(sum2 / (n1 - 1));
  const float mean = sum / (n1 - 1);
  return root_of_variance(sum2 / (n1 - 1) - mean * mean);
}

double calc_smooth_phit(dir_conf_t &c) {
  if (c.ndir == 0) return kNotSet;
  std::stable_sort(c.sm.begin(), c.sm.end(),
                   [](const smooth_t &x, const smooth_t &y) { return x.ldir < y.ldir; });
  double total_p = 0, total_hits = 0;
  for (const auto &s : c.sm) {
    total_p += s.phit;
    total_hits += s.is_hit;
  }
  double result = kNotSet;
  if (total_p > 1e-9 && total_hits > 0) {
    double cum_p = 0, cum_hits = 0, kept = 0;
    for (const auto &s : c.sm) {
      cum_p += s.phit;
      cum_hits += s.is_hit;
      const double d = cum_p / total_p - cum_hits / total_hits;
      if (std::fabs(d) > std::fabs(kept)) kept = d;
    }
    result = -kept;  // observed minus expected
  }
  c.sm.clear();
  c.sm.shrink_to_fit();
  return result;
}

double step_vector(dir_conf_t &c, const mtrack *tr) {
  if (c.mg.size() < 2) return kNotSet;
  std::stable_sort(c.mg.begin(), c.mg.end(),
                   [](const mag &x, const mag &y) { return x.time < y.time; });
  double sum[3] = {0, 0, 0};
  for (std::size_t i = 1; i < c.mg.size(); ++i) {
    const double step[3] = {c.mg[i - 1].x - c.mg[i].x, c.mg[i - 1].y - c.mg[i].y,
                            c.mg[i - 1].z - c.mg[i].z};
    const double len = std::sqrt(vexo_scalprod(step, step));
    if (len <= 0) continue;
    for (int k = 0; k < 3; ++k) sum[k] += step[k] / len;
  }
  const double len = std::sqrt(vexo_scalprod(sum, sum));
  if (c.is_what == IS_DIR_MAG) return len;
  // Steps that cancel (or all hits on one module) leave no direction.
  if (len <= 0) return kNotSet;
  const double n[3] = {sum[0] / len, sum[1] / len, sum[2] / len};
  switch (c.is_what) {
    case IS_DIR_MAG_ZEN:
      return std::acos(clamp_unit(n[2])) * kRadToDeg;
    case IS_DIR_MAG_SOLID_DIFF: {
      const double p[3] = {tr->px, tr->py, tr->pz};
      return std::fabs(std::acos(clamp_unit(vexo_scalprod(n, p))) * kRadToDeg);
    }
    default: {  // IS_DIR_MAG_AZIMUTH
      double phi = std::atan2(n[1], n[0]) * kRadToDeg;
      if (phi < 0) phi += 360.0;
      if (phi >= 360.0) phi -= 360.0;
      return phi;
    }
  }
}

int count_missed_modules(const dir_conf_t &c, const Hypothesis &h) {
  int missed = 0;
  for (int ch = 0; ch < h.nch(); ++ch)
    if (h.live(ch) && c.ivalues[ch] == 0 && h.rho(ch) < 10.0) ++missed;
  return missed;
}

void finish(dir_conf_t &c, const Hypothesis &h) {
  switch (c.is_what) {
    case IS_DIR_CH:
    case IS_DIR_STR:
      write_int(c, c.count);
      return;
    case IS_DIR_NOCH:
      write_int(c, count_missed_modules(c, h));
      return;
    case IS_DIR_COGX:
    case IS_DIR_COGY:
    case IS_DIR_COGZ:
    case IS_DIR_R_DIST:
      write_float(c, c.ndir > 0 ? c.sum / c.ndir : 0.0);
      return;
    case IS_DIR_S_DIST:
    case IS_DIR_M_DIST:
      write_float(c, c.sum);
      return;
    case IS_DIR_Z_LEN:
      write_float(c, c.zdist_up - c.zdist_low);
      return;
    case IS_DIR_Z_LENM1:
      write_float(c, std::max({c.zdist_up - c.zdist_nlow, c.zdist_nup - c.zdist_low, 0.0f}));
      return;
    case IS_DIR_SIGL: {
      if (c.ndir < 2) {
        write_float(c, 0.0);
        return;
      }
      const float mean = c.zdist_low / c.ndir;
      write_float(c, root_of_variance(c.zdist_up / c.ndir - mean * mean));
      return;
    }
    case IS_DIR_L_OAZI:
      write_float(c, eval_lazi(c.values));
      return;
    case IS_DIR_SMOOTH_VANILLA:
    case IS_DIR_SMOOTH_RMS_VAN:
    case IS_DIR_SMOOTH_BOURBON:
    case IS_DIR_SMOOTH_TIMELE:
      write_float(c, smooth_own_extent(c));
      return;
    case IS_DIR_SMOOTH_TIMELD:
      write_float(c, smooth_time_along(c));
      return;
    case IS_DIR_SMOOTH_REAS_LENGTH:
    case IS_DIR_SMOOTH_RMS_REAS:
    case IS_DIR_SMOOTH_FIG:
      write_float(c, smooth_reasonable(c, h));
      return;
    case IS_DIR_SMOOTH_PHIT:
      write_float(c, calc_smooth_phit(c));
      return;
    case IS_DIR_MAG_ZEN:
    case IS_DIR_MAG_AZIMUTH:
    case IS_DIR_MAG_SOLID_DIFF:
    case IS_DIR_MAG:
      write_float(c, step_vector(c, h.tr));
      return;
    default:
      return;
  }
}

// Whether the extra window lets a hit with residual r at distance d pass.
bool in_extra_window(double r, double d) {
  const double low = g_velta[0] + std::pow(d / g_velta[2], 4);
  const double high = std::min(static_cast<double>(g_velta[3]) * d, static_cast<double>(g_velta[1]));
  return low <= r && r <= high;
}

double evaluate(const array *a, const mtrack *tr, mevt *e) {
  vexo_sort_hits(e, a, VEXO_CH_SORT);
  const bool track_like = vexo_is_track_like(tr) != 0;
  if (!track_like && vexo_is_point_like(tr) == 0) {
    vexo_warnprintf("vexo_get_direct_hits, Track %s (%i) is neither point nor track like",
                    vexo_ovanta_spartid(tr->id), tr->id);
    return -1.0;
  }
  const Hypothesis h{a, tr, track_like};
  bool warn_range = false;
  for (auto &c : g_conf) {
    if (c.is_what == IS_DIR_NOCH) c.ivalues.assign(h.nch(), 0);
    if (c.is_what == IS_DIR_SMOOTH_PHIT) warn_range = true;
  }

  double sum = 0;
  for (int i = 0; i < e->nhits; ++i) {
    const mhit &hit = e->h[i];
    if (hit.ch < 0 || hit.ch >= h.nch()) {
      if (warn_range)
        vexo_warnprintf("vexo_ndirect, e->h[i].ch=%i >= a->nch=%i (out of range)", hit.ch, a->nch);
      continue;
    }
    const double r = hit.t - h.expected_time(hit.ch);
    sum += std::exp(-r * r / kTwoSigma2);
    if (g_velta_on && !in_extra_window(r, vexo_tdist(a, tr, hit.ch))) continue;
    for (auto &c : g_conf)
      if (c.early <= r && r < c.late) update(c, h, hit);
  }
  sum /= std::sqrt(kTwoSigma2Pi);
  for (auto &c : g_conf) finish(c, h);
  return sum;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" double vexo_get_direct_hits(const array *a, const mtrack *tr, mevt *e, const char *fmt,
                                       ...) {
  if (!parse_options(fmt)) return -1.0;
  va_list ap;
  va_start(ap, fmt);
  for (auto &c : g_conf) {
    c.arg = int_result(c.is_what) ? static_cast<void *>(va_arg(ap, int *))
                                  : static_cast<void *>(va_arg(ap, float *));
    if (int_result(c.is_what))
      write_int(c, 0);
    else
      write_float(c, 0.0);
  }
  va_end(ap);
  if (a == nullptr || tr == nullptr || e == nullptr) {
    vexo_errorprintf("vexo_get_direct_hits, no header, track or event");
    return -1.0;
  }
  return evaluate(a, tr, e);
}
