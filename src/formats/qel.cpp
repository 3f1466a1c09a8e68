// The qel ASCII format: file header line, event records, reading and writing.

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/qel_internal.h"
#include "io/handle_internal.h"
#include "vexo/messages.h"
#include "vexo/model.h"
#include "vexo/physics.h"
#include "vexo/qel.h"
#include "vexo/sky.h"

namespace vexo::detail {

namespace {

// Reads and writes event records as tagged text lines: a two-letter tag picks a qel_rd_ parser,
// which appends to the malloc'ed arrays and counters of the event. Reading runs from the header
// line through vexo_qel_FH, whose version gates read_event, up to the EN line, where derived
// counts are filled in. MU lines must precede the SH lines that fill the places they reserve.
// Writing mirrors this: head record, muons, showers, hits, fits, then EN. Lengths on MU, SH and FT
// lines are a hundred times the values in memory, and angles are in degrees.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Turns the file's numbering from 1 into numbering from 0. INT_MIN stays as it is, since
// subtracting from it would overflow.
int minus_one(int v) { return v == INT_MIN ? INT_MIN : v - 1; }

// MU and fit records create id 5; id 6 is treated alike, so it is written as MU too and comes back
// as 5.
bool is_muon(const mtrack &t) { return t.id == 5 || t.id == 6; }

// A file energy in memory units; one beyond the float range becomes
// infinite, as the conversion itself must not overflow.
float energy_from_file(float e) {
  // Computed in double, so an input of 1e36 gives 1e39 here and can be compared with FLT_MAX
  // before it is narrowed.
  const double v = e * 1000.0;
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

// Grow a malloc'ed array by n elements; false (array untouched) when the
// memory is not there.
template <typename T>
bool grow(T **list, int count, int n) {
  // Summed as size_t because two ints could overflow. The INT_MAX limit keeps the result fit for
  // the int counters, and the division guards the byte count below. New elements are
  // uninitialised, and the caller must fill them and raise its counter.
  std::size_t total = static_cast<std::size_t>(count) + static_cast<std::size_t>(n);
  if (total > static_cast<std::size_t>(INT_MAX) || total > SIZE_MAX / sizeof(T)) return false;
  void *p = std::realloc(*list, total * sizeof(T));
  if (p == nullptr) return false;
  *list = static_cast<T *>(p);
  return true;
}

// Append a track and its result block as one fit.
int append_fit(mtrack **fit, mevt_special_t **fitres, int *nfit, const mtrack &tr,
               const mevt_special_t &res) {
  // The counter rises only after both arrays have grown. If the second allocation fails, the first
  // merely has a spare element and both still agree with *nfit.
  if (!grow(fit, *nfit, 1)) return VEXO_LIBRARY_ERROR;
  if (!grow(fitres, *nfit, 1)) return VEXO_LIBRARY_ERROR;
  (*fit)[*nfit] = tr;
  (*fitres)[*nfit] = res;
  ++*nfit;
  return 0;
}

// Microseconds from the digits after a decimal point, truncated. Taken from
// the digits themselves: a binary fraction times 1e6 can land just below the
// whole number it stands for.
int micro_from_digits(const char *digits) {
  int us = 0;
  // Runs six times whatever the input: "5" gives 500000, and "1234567" gives 123456. The pointer
  // stops at the first non-digit, so the remaining places become zeros.
  for (int i = 0; i < 6; ++i) {
    int d = 0;
    if (std::isdigit(static_cast<unsigned char>(*digits))) d = *digits++ - '0';
    us = us * 10 + d;
  }
  return us;
}

}  // namespace

// Only the event number enters ev, or 0 if it cannot be parsed. Channel counts are worked out from
// the hits at EN, and muons come from their own records.
int qel_rd_EH(const char *s, mevt *ev) {
  int enr = 0, nmu = 0, nh = 0;
  float e = 0, th = 0, ph = 0, mass = 0;
  int n = std::sscanf(s, "%i %i %i %f %f %f %f", &enr, &nmu, &nh, &e, &th, &ph, &mass);
  ev->enr = n >= 1 ? enr : 0;
  return 0;
}

int qel_rd_DH(const char *s, mevt *ev) {
  int year = 70, day = 0, sec = 0, enr = 0, trigger = 0, nh = 0;
  float time_of_year = 0;
  // As long as the whole line plus room to spare, so the unbounded %s below cannot overrun it. The
  // preset '0' yields zero microseconds when the seconds carry no decimal point.
  std::vector<char> digits(std::strlen(s) + 2, '\0');
  digits[0] = '0';
  // The fraction is taken as text to keep its leading zeros: in "12.000345" the digits "000345"
  // mean 345 microseconds.
  std::sscanf(s, "%i %i %i.%s %f %i %i %i", &year, &day, &sec, digits.data(), &time_of_year, &enr,
              &trigger, &nh);
  const int us = micro_from_digits(digits.data());
  ev->mjd = vexo_gps_to_mjd(year, day);
  ev->secs = sec;
  ev->nsecs = us * 1000;
  ev->enr = enr;
  ev->trigger = static_cast<unsigned>(trigger);
  return 0;
}

// Appends one muon plus slots - 1 placeholders that qel_rd_SH fills later. *tr and *ntrack change
// only once the record has passed its checks and the memory is there.
int qel_rd_MU(const char *s, mtrack **tr, int *ntrack) {
  int num = 0, slots = 0;
  float e = 0, th = 0, ph = 0, sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
  int n = std::sscanf(s, "%i %f %i %f %f %f %f %f %f %f %f", &num, &e, &slots, &th, &ph, &sx, &sy,
                      &sz, &ex, &ey, &ez);
  // Eight fields mean a record without an end point. The end is then set to the start, which gives
  // length 0 and sends the direction through the angle branch below.
  if (n == 8) {
    ex = sx;
    ey = sy;
    ez = sz;
  } else if (n != 11) {
    return kQelMUFields;
  }
  // slots counts the muon itself, so 1 means no showers. Subtracting from the limit avoids the
  // overflow that adding slots to *ntrack could cause.
  if (slots < 1 || slots > kQelMaxTracks - *ntrack) return kQelMUSlots;
  mtrack mu;
  vexo_init_mtrack(&mu);
  mu.id = 5;
  mu.e = energy_from_file(e);
  mu.x = static_cast<float>(sx * 0.01);
  mu.y = static_cast<float>(sy * 0.01);
  mu.z = static_cast<float>(sz * 0.01);
  mu.costh = static_cast<float>(-std::cos(th * kDeg));
  mu.phi = static_cast<float>(ph * kDeg);
  mu.t = 0.0f;
  mu.nmuon = 1;
  const double dx = static_cast<double>(ex) - sx, dy = static_cast<double>(ey) - sy,
               dz = static_cast<double>(ez) - sz;
  const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  mu.length = static_cast<float>(len * 0.01);
  // Start and end coincide, so dividing by len would give no usable direction; vexo_tau_tr is
  // called instead, after costh and phi have been set.
  if (len < 1e-12) {
    vexo_tau_tr(&mu);
  } else {
    mu.px = static_cast<float>(dx / len);
    mu.py = static_cast<float>(dy / len);
    mu.pz = static_cast<float>(dz / len);
  }
  if (!grow(tr, *ntrack, slots)) return VEXO_LIBRARY_ERROR;
  // The copies after the muon hold the places of its showers.
  for (int i = 0; i < slots; ++i) {
    (*tr)[*ntrack + i] = mu;
    // An id of -1 keeps is_muon from counting the placeholder, so muon numbers in SH records stay
    // right.
    if (i > 0) (*tr)[*ntrack + i].id = -1;
  }
  *ntrack += slots;
  return 0;
}

// Puts a shower into a place reserved by an earlier MU record and never grows the array, which is
// why it has no allocation error to report.
int qel_rd_SH(const char *s, mtrack **tr, int *ntrack) {
  int mu = 0, slot = 0, type = 0;
  float e = 0, photons = 0, x = 0, y = 0, z = 0;
  int n = std::sscanf(s, "%i %i %i %f %f %f %f %f", &mu, &slot, &type, &e, &photons, &x, &y, &z);
  if (n < 8) return kQelSHFields;
  int id = -1;
  // shower_type is the inverse of this table, so a change here needs the same change there. An
  // unknown type gives id -1, which is written back as -1.
  switch (type) {
    case 1:
      id = 1001;
      break;
    case 2:
      id = 1003;
      break;
    case 3:
      id = 1004;
      break;
    case 4:
      id = 1002;
      break;
    case 5:
      id = 1005;
      break;
    default:
      break;
  }
  int m = 0;
  // mu is the ordinal among muons, not an index. With muons at indices 0 and 3, mu = 2 gives m =
  // 4, the place just after the second muon.
  if (mu > 0) {
    m = -1;
    int count = 0;
    for (int j = 0; j < *ntrack; ++j) {
      if (is_muon((*tr)[j]) && ++count == mu) {
        m = j + 1;
        break;
      }
    }
    if (m < 0) return kQelSHNoMuon;
  }
  if (m >= *ntrack) return kQelSHNoMuon;
  // Slot 2 is the first place reserved after the muon; a slot that leaves
  // the tracks, or that would overwrite a muon, belongs to no reserved place.
  const long target = static_cast<long>(m) + slot - 2;
  if (target < m || target >= *ntrack || is_muon((*tr)[target])) return kQelSHNoMuon;
  mtrack sh;
  vexo_init_mtrack(&sh);
  sh.id = id;
  sh.e = energy_from_file(e);
  sh.x = static_cast<float>(x * 0.01);
  sh.y = static_cast<float>(y * 0.01);
  sh.z = static_cast<float>(z * 0.01);
  sh.t = 0.0f;
  sh.length = 0.0f;
  sh.nmuon = 0;
  // An SH record has no direction of its own. The place after the muon still carries the muon's
  // direction, even once a shower has filled it, because each shower copies it on.
  const mtrack &from = (*tr)[m];
  sh.px = from.px;
  sh.py = from.py;
  sh.pz = from.pz;
  sh.costh = from.costh;
  sh.phi = from.phi;
  vexo_free_mtrack(&(*tr)[target]);
  (*tr)[target] = sh;
  return 0;
}

// Turns one record into one hit per pulse, all on the same channel. A record without pulses
// succeeds and adds nothing.
int qel_rd_HT(const char *s, mhit **h, int *nhits) {
  int module = 0, count = 0;
  float pe = 0, adc = 0, p[2 * kQelMaxPulses] = {};
  int n = std::sscanf(s, "%i %f %i %f %f %f %f %f %f %f %f %f %f %f", &module, &pe, &count, &adc,
                      &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9]);
  if (n < 4) return kQelHTFields;
  if (count < 0) return kQelHTPulses;
  // A record that says 0 pulses yet holds exactly one time and width pair is taken as one pulse.
  if (count == 0 && n == 6) count = 1;
  if (count > kQelMaxPulses) count = kQelMaxPulses;
  // Trusts the values present over the stated count: 3 pulses announced with n = 9 leaves (9 - 4)
  // / 2 = 2, and a lone time without its width is dropped.
  if (n < 4 + 2 * count) count = (n - 4) / 2;
  if (count == 0) return 0;
  if (!grow(h, *nhits, count)) return VEXO_LIBRARY_ERROR;
  for (int k = 0; k < count; ++k) {
    mhit &hit = (*h)[*nhits + k];
    vexo_init_mhit(&hit);
    hit.ch = minus_one(module);
    hit.str = 0;
    hit.mt = -1;
    hit.ma = -1;
    hit.t = p[2 * k];
    hit.tot = p[2 * k + 1];
    // The record has a single amplitude for all its pulses, so only the first hit gets it and the
    // others hold 0.
    hit.amp = k == 0 ? adc : 0.0f;
  }
  *nhits += count;
  return 0;
}

namespace {

// The part FT and SP records share: a muon-like reconstructed track.
mtrack fit_track(float theta, float phi, int index) {
  mtrack tr;
  vexo_init_mtrack(&tr);
  tr.id = 5;
  tr.e = 0.0f;
  tr.phi = static_cast<float>(phi * kDeg);
  // No sign change here, unlike in qel_rd_MU; write_event matches this by writing arccos(costh)
  // for FT and arccos(-costh) for MU.
  tr.costh = static_cast<float>(std::cos(theta * kDeg));
  tr.tag = index;
  tr.length = 1e6f;
  vexo_tau_tr(&tr);
  tr.nmuon = 1;
  return tr;
}

}  // namespace

int qel_rd_FT(const char *s, mtrack **fit, mevt_special_t **fitres, int *nfit) {
  float th = 0, ph = 0, x = 0, y = 0, z = 0, chi2 = 0, t = 0;
  int nh = 0;
  int n = std::sscanf(s, "%f %f %f %f %f %f %f %i", &th, &ph, &x, &y, &z, &chi2, &t, &nh);
  // Five fields, the angles and the position, are enough; a missing chi2 or time stays 0.
  if (n < 5) return kQelFTFields;
  mtrack tr = fit_track(th, ph, *nfit);
  tr.x = static_cast<float>(x * 0.01);
  tr.y = static_cast<float>(y * 0.01);
  tr.z = static_cast<float>(z * 0.01);
  tr.t = t;
  mevt_special_t res;
  vexo_init_fit_jk(&res, -1);
  // The id is an index into the header's fit definitions, and write_event checks it against n_fit
  // before using the block.
  res.id = 0;
  // The last entry, val[7], is where write_event looks for chi2 when it writes an FT record.
  const float v[8] = {0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, chi2};
  for (int i = 0; i < 8; ++i) res.val[i] = v[i];
  return append_fit(fit, fitres, nfit, tr, res);
}

int qel_rd_SP(const char *s, mtrack **fit, mevt_special_t **fitres, int *nfit) {
  double time = 0;
  float th = 0, ph = 0, x = 0, y = 0, size = 0, further = 0;
  int n = std::sscanf(s, "%lf %f %f %f %f %f %f", &time, &th, &ph, &x, &y, &size, &further);
  if (n < 5) return kQelSPFields;
  mtrack tr = fit_track(th, ph, *nfit);
  // Positions are taken over unscaled here, whereas FT multiplies them by 0.01.
  tr.x = x;
  tr.y = y;
  tr.z = 0.0f;
  mevt_special_t res;
  vexo_init_fit_jk(&res, -1);
  res.id = 0;
  const float v[8] = {9000.0f, 0.0f, 0.0f, 0.0f, size, further, -1.0f, 0.0f};
  for (int i = 0; i < 8; ++i) res.val[i] = v[i];
  return append_fit(fit, fitres, nfit, tr, res);
}

namespace {

// Collects records until EN, the only way to return 0. If the lines run out first the result is
// VEXO_EOF, even when ev already holds part of an event. Unknown tags are passed over.
int read_event(mcfile *fp, mevt *ev, const array *ar) {
  if (fp->fmajor < 2) return kQelOldVersion;
  vexo_clear_mevt(ev);
  std::string line;
  if (!read_ascii_line(fp, line)) return VEXO_EOF;
  if (ar != nullptr) ev->nrun = ar->nrun;
  bool have_head = false;
  do {
    // In a do-while loop, continue goes to the condition, so the next line is still read.
    if (line.size() < 2) continue;
    const char a = line[0], b = line[1];
    const char *s = line.c_str() + 2;
    int r = 0;
    // The derived fields wait until here because they need the complete event. Strings are filled
    // into the hits before they are counted.
    if (a == 'E' && b == 'N') {
      vexo_repair_gen_id(ev);
      ev->nch = vexo_count_nch(ev);
      vexo_fill_mhit_str(ev, ar);
      ev->nstr = vexo_count_nstr(ev);
      return 0;
    } else if (a == 'D' && b == 'H') {
      // DH and EH share one flag: an event may have one head of either kind, and the error code
      // names the kind that came second.
      if (have_head) return kQelSecondDH;
      have_head = true;
      qel_rd_DH(s, ev);
    } else if (a == 'E' && b == 'H') {
      if (have_head) return kQelSecondEH;
      have_head = true;
      qel_rd_EH(s, ev);
    } else if (a == 'M' && b == 'U') {
      r = qel_rd_MU(s, &ev->gen, &ev->ntrack);
      if (r != 0) return r == VEXO_LIBRARY_ERROR ? r : kQelBadMU;
    } else if (a == 'S' && b == 'H') {
      r = qel_rd_SH(s, &ev->gen, &ev->ntrack);
      if (r != 0) return kQelBadSH;
    } else if (a == 'H' && b == 'T') {
      r = qel_rd_HT(s, &ev->h, &ev->nhits);
      if (r != 0) return r == VEXO_LIBRARY_ERROR ? r : kQelBadHT;
    } else if (a == 'F' && b == 'T') {
      r = qel_rd_FT(s, &ev->rec, &ev->fresult, &ev->nfit);
      if (r != 0) return r == VEXO_LIBRARY_ERROR ? r : kQelBadFT;
    } else if (a == 'S' && b == 'P') {
      r = qel_rd_SP(s, &ev->rec, &ev->fresult, &ev->nfit);
      if (r != 0) return r == VEXO_LIBRARY_ERROR ? r : kQelBadSP;
    }
  } while (read_ascii_line(fp, line));
  return VEXO_EOF;
}

/* ---------------------------------------------------------------- writing */

void put(mcfile *fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put(mcfile *fp, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(fp->fp, fmt, ap);
  va_end(ap);
}

// Rounding can leave a cosine just beyond 1, for which acos would return NaN.
double clamp_cos(float c) {
  double v = c;
  return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
}

double degrees(double rad) { return rad / kDeg; }

int shower_type(int id) {
  switch (id) {
    case 1001:
      return 1;
    case 1003:
      return 2;
    case 1004:
      return 3;
    case 1002:
      return 4;
    case 1005:
      return 5;
    default:
      return -1;
  }
}

// Tracks are expected as each muon followed by its showers; that order alone decides which muon a
// shower is written under. fpos advances by one for each line written.
void write_event(mcfile *fp, const mevt &ev, const array *ar) {
  const int ntrack = ev.gen != nullptr ? ev.ntrack : 0;
  int nmuon = 0, first_muon = -1;
  for (int i = 0; i < ntrack; ++i)
    if (is_muon(ev.gen[i])) {
      if (first_muon < 0) first_muon = i;
      ++nmuon;
    }
  if (fp->info.qel.mc_id == 'D') {
    int year = -1, day = -1;
    vexo_mjd_to_gps(ev.mjd, &year, &day);
    // Rounds to the nearest microsecond, so 999999600 ns becomes 1000000, which the next step must
    // catch.
    long us = vexo_nint(ev.nsecs * 0.001);
    // Six digits of microseconds: a rounded 1000000 would read back as 0.1 s.
    if (us > 999999) us = 999999;
    put(fp, "DH %i %i %i.%06li %lld.%06li %i %li %i\n", year, day, ev.secs, us,
        static_cast<long long>(day) * 86400 + ev.secs, us, ev.enr, static_cast<long>(ev.trigger), ev.nhits);
  } else if (nmuon == 0) {
    put(fp, "EH %i %i %i\n", ev.enr, 0, ev.nch);
  } else {
    const mtrack &m = ev.gen[first_muon];
    put(fp, "EH %i %i %i %.0f %.2f %.2f %.0f\n", ev.enr, nmuon, ev.nch, -1.0,
        degrees(std::acos(clamp_cos(m.costh))), degrees(m.phi), -1.0);
  }
  ++fp->fpos;
  int muon_no = 0;
  for (int i = 0; i < ntrack; ++i) {
    const mtrack &m = ev.gen[i];
    if (!is_muon(m)) continue;
    ++muon_no;
    // Counts the muon and the non-muon tracks up to the next muon: a muon followed by two showers
    // reserves 3, and those showers are written as slots 2 and 3.
    int slots = 1;
    while (i + slots < ntrack && !is_muon(ev.gen[i + slots])) ++slots;
    // A negative length is replaced by 1e6, so the end point lies forward along the track and the
    // reader recovers the right direction from the difference.
    const double len = m.length < 0.0f ? 1e6 : m.length;
    // The reader takes theta as the zenith of the direction of travel
    // (costh = -cos theta); writing arccos(costh) would flip every muon.
    put(fp, "MU %i %.0f %i %.2f %.2f ", muon_no, m.e / 1000.0, slots,
        degrees(std::acos(-clamp_cos(m.costh))), degrees(m.phi));
    put(fp, "%.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", m.x * 100.0, m.y * 100.0, m.z * 100.0,
        (m.x + len * m.px) * 100.0, (m.y + len * m.py) * 100.0, (m.z + len * m.pz) * 100.0, 0.0);
    ++fp->fpos;
  }
  // A shower needs a place reserved by a muon before it; showers ahead of
  // the first muon have none, and an SH record for them could not be read.
  muon_no = 0;
  int last_muon = -1;
  for (int i = 0; i < ntrack; ++i) {
    const mtrack &t = ev.gen[i];
    if (is_muon(t)) {
      ++muon_no;
      last_muon = i;
      continue;
    }
    if (last_muon < 0) continue;
    put(fp, "SH %i %i %i %.0f %.0f %.1f %.1f %.1f\n", muon_no, i - last_muon + 1,
        shower_type(t.id), t.e / 1000.0, 0.0, t.x * 100.0, t.y * 100.0, t.z * 100.0);
    ++fp->fpos;
  }
  for (int i = 0; i < ev.nhits && ev.h != nullptr; ++i) {
    const mhit &h = ev.h[i];
    // Widened before adding 1, so a channel of INT_MAX does not overflow.
    put(fp, "HT %lld %i %i %.1f %.1f %.1f\n", static_cast<long long>(h.ch) + 1, 0, 1,
        static_cast<double>(h.amp), static_cast<double>(h.t), static_cast<double>(h.tot));
    ++fp->fpos;
  }
  for (int i = 0; i < ev.nfit && ev.rec != nullptr; ++i) {
    const mtrack &t = ev.rec[i];
    // Stays -1 unless the result block belongs to a known jk definition, since val[7] holds chi2
    // only in such a block.
    double chi2 = -1.0;
    if (ev.fresult != nullptr && ar != nullptr && ar->def_fit != nullptr) {
      const mevt_special_t &r = ev.fresult[i];
      if (r.id >= 0 && r.id < ar->n_fit && vexo_is_this_jk(&ar->def_fit[r.id], &r))
        chi2 = r.val[7];
    }
    put(fp, "FT %.1f %.1f %.1f %.1f %.1f", degrees(std::acos(clamp_cos(t.costh))), degrees(t.phi),
        t.x * 100.0, t.y * 100.0, t.z * 100.0);
    put(fp, " %f", chi2);
    put(fp, " %f %i\n", static_cast<double>(t.t), 0);
    ++fp->fpos;
  }
  put(fp, "EN\n");
  ++fp->fpos;
}

}  // namespace

}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" int vexo_qel_FH(const char *s, mcfile *fp) {
  if (s == nullptr || fp == nullptr) return kQelNoHeader;
  try {
    int version = 0, mc = 0;
    // Must be tried before the DATA pattern. sscanf counts only conversions, so "FH 3 MC 12" would
    // also reach a count of 1 there through its version number.
    if (std::sscanf(s, "FH %i MC %i", &version, &mc) == 2) {
      fp->fmajor = version;
      fp->info.qel.mc_id = 'M';
      std::snprintf(fp->info.qel.mc_vers, sizeof fp->info.qel.mc_vers, "%i", mc);
      return 0;
    }
    // Sized to the whole line so %s fits; it stays an empty string when no word follows.
    std::vector<char> word(std::strlen(s) + 1, '\0');
    if (std::sscanf(s, "FH %i DATA %s", &version, word.data()) >= 1) {
      fp->fmajor = version;
      fp->fminor = 0;
      fp->info.qel.mc_id = 'D';
      std::snprintf(fp->info.qel.mc_vers, sizeof fp->info.qel.mc_vers, "%s", "0.0");
      std::string line = "qelcalib (" + std::to_string(version) + ") " + word.data() + "\n";
      vexo_concat_comment(&fp->creator, line.c_str(), VEXO_FORMAT_QEL);
      return 0;
    }
    return kQelNoHeader;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" int vexo_rhd_qel(mcfile *fp) {
  // A new file begins on this handle.
  if (fp != nullptr) forget_ascii_line(fp);
  return 0;
}

extern "C" int vexo_revt_qel(mcfile *fp, mevt *ev, array *ar) {
  if (handle_of(fp) == nullptr || ev == nullptr) return VEXO_LIBRARY_ERROR;
  // Strings and vectors may throw when memory runs out, and no exception may leave a function
  // called from C.
  try {
    return read_event(fp, ev, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

// Returns VEXO_EOF only when there is no line at all. If lines end without an EN the result is 0,
// and the next call reports the end.
extern "C" int vexo_skipevt_qel(mcfile *fp) {
  if (handle_of(fp) == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    // The first line counts too: after a failed read it may be the very
    // "EN" of the bad event, and passing it over would skip a good event.
    std::string line;
    if (!read_ascii_line(fp, line)) return VEXO_EOF;
    do {
      if (line.size() >= 2 && line[0] == 'E' && line[1] == 'N') break;
    } while (read_ascii_line(fp, line));
    return 0;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" int vexo_whd_qel(mcfile *fp) {
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  // Written whatever fp->fmajor says; it passes the version check in read_event, which refuses
  // anything below 2.
  const int version = 3;
  if (fp->info.qel.mc_id == 'D')
    std::fprintf(fp->fp, "FH %i DATA unknown\n", version);
  else if (fp->info.qel.mc_id == 'M')
    std::fprintf(fp->fp, "FH %i MC %.*s\n", version, VEXO_MAXLINE - 1, fp->info.qel.mc_vers);
  else
    std::fprintf(fp->fp, "FH %i MC unknown\n", version);
  ++fp->fpos;
  // The stream keeps its error once a write was refused.
  return std::ferror(fp->fp) ? VEXO_WRITE_ERROR : 0;
}

extern "C" int vexo_wevt_qel(mcfile *fp, const mevt *event, const array *ar) {
  if (fp == nullptr || fp->fp == nullptr || event == nullptr) return VEXO_LIBRARY_ERROR;
  write_event(fp, *event, ar);
  // put ignores the result of each print, so this one check of the sticky error flag stands for
  // all the lines of the event.
  return std::ferror(fp->fp) ? VEXO_WRITE_ERROR : 0;
}
