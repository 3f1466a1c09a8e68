// The halvek ASCII format: reading.

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/halvek_internal.h"
#include "io/handle_internal.h"
#include "vexo/halvek.h"
#include "vexo/messages.h"
#include "vexo/model.h"
#include "vexo/sky.h"

namespace vexo::detail {

namespace {

// Room for one %s field of a line: the whole line, so no scan can overflow.
std::vector<char> word_room(const char *s) { return std::vector<char>(std::strlen(s) + 1, '\0'); }

// Copy a text into a fixed field of n bytes, cut to fit.
void copy_cut(char *field, std::size_t n, const char *s) {
  // At most n - 1 characters are taken so that the terminator still fits; n must be at least 1, or
  // n - 1 would wrap around.
  std::size_t len = strnlen(s, n - 1);
  std::memcpy(field, s, len);
  field[len] = '\0';
}

// v - 1 without overflowing at the lower end (such a value is invalid anyway).
int minus_one(long v) {
  // File numbers count from 1 and indices from 0, so 1 becomes 0 and 0 becomes -1.
  if (v <= INT_MIN) return INT_MIN;
  if (v > static_cast<long>(INT_MAX) + 1) return INT_MAX;
  return static_cast<int>(v - 1);
}

// An empty string is allowed here: line[0] is then the terminator, and the answer is false.
bool is_comment(const std::string &line) { return line[0] == 'C' || line[0] == 'c'; }

// A track's position and length come in millimetres.
void fill_track_from_mm(mtrack *tr, float x, float y, float z, float length) {
  tr->x = static_cast<float>(x * 0.001);
  tr->y = static_cast<float>(y * 0.001);
  tr->z = static_cast<float>(z * 0.001);
  tr->length = static_cast<float>(length * 0.001);
  // Callers pass -1 for a length the line did not give. Scaling turns that into -0.001, so any
  // negative result is set back to -1.
  if (tr->length < 0.0f) tr->length = -1.0f;
}

}  // namespace

// Appends the text of one comment line to *comment, which may belong to the handle, the header or
// an event. "C some text" adds "some text" with its line ending; a missing line ending is
// supplied.
void vexo_a_C(const char *s, char **comment) {
  while (*s == ' ' || *s == '\t') ++s;
  // The text begins two characters after the tag; a bare tag keeps the
  // line ending, so that the next comment still starts a line of its own.
  std::size_t len = std::strlen(s);
  // The length test keeps s + 2 from stepping past the terminator when the line is a lone tag
  // without a line ending.
  std::string text = len >= 2 ? std::string(s + 2) : std::string();
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  vexo_concat_comment(comment, text.c_str(), VEXO_FORMAT_HALVEK);
}

// Parses the M line into the handle. Everything is scanned into locals first, so a refused line
// leaves the stored fields as they were.
int vexo_a_M(const char *s, mcfile *fp) {
  char id = 'U';
  std::vector<char> vers = word_room(s);
  int nrun = 0, geo = 0, igen = 0, igtrack = 0, daswrun = 0, date = 700101;
  int n = std::sscanf(s, "M %c %s %i %i %i %i %i %i ", &id, vers.data(), &nrun, &geo, &igen,
                      &igtrack, &daswrun, &date);
  // The date is the one optional field: with seven conversions it keeps its default of 700101.
  if (n != 7 && n != 8) return kHalvekBadRunLine;
  halvek_fp_t &h = fp->info.halvek;
  switch (id) {
    case 'B':
    case 'D':
      h.mc_id = 'D';
      break;
    case 'G':
      h.mc_id = 'G';
      break;
    case 'J':
    case 'M':
    case 'S':
      h.mc_id = 'M';
      break;
    default:
      h.mc_id = 'U';
      break;
  }
  copy_cut(h.mc_vers, sizeof h.mc_vers, vers.data());
  h.nrun = nrun;
  h.igen = igen;
  h.igtrack = igtrack;
  h.daswrun = daswrun;
  h.time = vexo_o_dateconv(date);
  // Branches on the folded mc_id, not on the letter in the file, so 'B' is treated like 'D'. It
  // has to follow the assignments above because it overrides some of them.
  switch (h.mc_id) {
    case 'D':
      h.igtrack = -1;
      h.igen = 0;
      h.daswrun = -1;
      break;
    case 'G':
      h.igeo = 0;
      h.igtrack = -1;
      break;
    case 'M':
      h.igtrack = -1;
      break;
    default:
      break;
  }
  return 0;
}

// Parses the G line. A bare "G" makes sscanf return EOF and changes nothing; on a line cut short
// later, the missing fields become 0. The channel count is checked before anything is stored, so a
// refused line leaves ar untouched.
int vexo_a_G(const char *s, array *ar) {
  int id = 0, nch = 0, nstr = 0;
  float lat = 0.0f, lon = 0.0f, depth = 0.0f;
  int n = std::sscanf(s, "G %i %i %i %f %f %f", &id, &nch, &nstr, &lat, &lon, &depth);
  if (n == EOF) return 0;
  // The channel tables hold 16384 entries: a larger count would send every
  // loop over the channels out of them.
  if (nch > VEXO_MAXCHANNEL) return VEXO_TOO_MANY_CHANNELS;
  if (nch < 0) return VEXO_INCONSISTENT_GEOMETRY;
  ar->id = id;
  ar->nch = nch;
  ar->nstr = nstr;
  ar->lattitude = lat;
  ar->longitude = lon;
  ar->depth = depth;
  return 0;
}

// Adds one trigger definition. A line with another tag converts nothing and returns 0, which lets
// read_header pass lines here without looking at the tag first.
int vexo_a_Q(const char *s, array *ar) {
  char letter = 0;
  std::vector<char> w[5];
  for (auto &x : w) x = word_room(s);
  int n = std::sscanf(s, "Q %c %s %s %s %s %s", &letter, w[0].data(), w[1].data(), w[2].data(),
                      w[3].data(), w[4].data());
  if (n < 2 || n > 6) return 0;
  // Definitions beyond the limit are dropped without an error, and reading goes on.
  if (ar->n_trigger >= kHalvekMaxTriggerDefs) return 0;
  auto def = std::make_unique<array_hdef_t>();
  vexo_init_array_hdef(def.get());
  def->id = ar->n_trigger + 1;
  copy_cut(def->tag, VEXO_MAXTAG, w[0].data());
  def->nwords = 0;
  // The letter and the tag are not parameters. "Q x name a b" converts four fields, giving npars =
  // 2 with the parameters taken from w[1] and w[2].
  def->npars = n - 2;
  for (int i = 0; i < def->npars; ++i) copy_cut(def->pars[i], VEXO_MAXTAG, w[i + 1].data());
  vexo_array_add_trigger_def(ar, def.get(), ar->n_trigger);
  return 0;
}

// Stores one channel's position and properties. Returns 0 for a line with another tag, so the
// caller can go on to try vexo_a_K and vexo_a_Q on it.
int vexo_a_P(const char *s, array *ar) {
  long ch = 0, type = 0, serial = 0, str = 0, clust = 0;
  float x = 0, y = 0, z = 0, orient = 0, thresh = 1e-9f, sensit = 1.0f;
  int n = std::sscanf(s, "P %li %li %li %li %f %f %f %f %li %f %f", &ch, &type, &serial, &str, &x,
                      &y, &z, &orient, &clust, &thresh, &sensit);
  if (n <= 0) return 0;
  // The fields up to the orientation are required; cluster, threshold and sensitivity keep their
  // defaults when absent.
  if (n < 8) return kHalvekShortP;
  // The number must fit both the fixed tables and the count announced by the G line, so that line
  // has to be parsed before the P lines.
  if (ch < 1 || ch > VEXO_MAXCHANNEL || ch > ar->nch) return kHalvekBadChannel;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(orient >= 0.0f && orient <= 2.0f)) return kHalvekBadOrientation;
  const int i = static_cast<int>(ch - 1);
  ar->x[i] = static_cast<float>(x / 1000.0);
  ar->y[i] = static_cast<float>(y / 1000.0);
  ar->z[i] = static_cast<float>(z / 1000.0);
  ar->str[i] = static_cast<int>(str);
  ar->type[i] = static_cast<int>(type);
  ar->serial[i] = static_cast<int>(serial);
  // The cast truncates: 0.5 counts as 0 and 1.7 as 1, so within the accepted range only exactly 2
  // gives -1.
  switch (static_cast<int>(orient)) {
    case 0:
      ar->costh[i] = 0.0f;
      break;
    case 1:
      ar->costh[i] = 1.0f;
      break;
    default:
      ar->costh[i] = -1.0f;
      break;
  }
  // -1 marks a channel without a cluster number, which number_clusters fills in later. A written 0
  // also becomes -1 and is treated the same way.
  ar->clust[i] = n >= 9 ? minus_one(clust) : -1;
  ar->thresh[i] = thresh;
  ar->sensit[i] = sensit;
  ar->is_calib.geo = 1;
  return 0;
}

// Stores one channel's calibration; values missing at the end of the line stay 0. A line with
// another tag returns 0 with nothing changed.
int vexo_a_K(const char *s, array *ar) {
  int ch = 0;
  float v[6] = {0, 0, 0, 0, 0, 0};
  int n = std::sscanf(s, "K %i %f %f %f %f %f %f", &ch, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  if (n <= 0) return 0;
  // A channel number outside the table is not stored, and the line is not reported as an error.
  if (ch >= 1 && ch <= VEXO_MAXCHANNEL) {
    array_calib_t &c = ar->cal[ch - 1];
    vexo_init_array_calib(&c);
    c.beta_t = v[0];
    c.t_0 = v[1];
    c.alpha_t = v[2];
    c.ped = v[3];
    c.beta_a = v[4];
    c.kappa = v[5];
    c.flag = 3;
  }
  ar->is_calib.adc = 1;
  ar->is_calib.tdc = 1;
  return 0;
}

// Starts an event from its E line. The announced hit and track numbers go back to the caller,
// which passes them to vexo_a_H and vexo_a_T as upper bounds.
int vexo_a_E(const char *s, mevt *ev, int *nhits, int *ntrack) {
  int enr = 0, nh = 0, t = 0, clock_hi = 0, period = 0, ntr = 0;
  unsigned ns = 0, clock_lo = 0;
  long mask = 0;
  float t_offset = 0.0f;
  std::vector<char> word = word_room(s);
  int n = std::sscanf(s, "E %i %i %i %u %i %u %i %li %g %i %s ", &enr, &nh, &t, &ns, &clock_hi,
                      &clock_lo, &period, &mask, &t_offset, &ntr, word.data());
  // Only the event number and the hit count are required; the remaining fields keep their zero
  // defaults.
  if (n < 2) return kHalvekShortE;
  ev->enr = enr;
  ev->t_offset = t_offset;
  *nhits = nh;
  *ntrack = ntr;
  // A time of -1 is taken as the epoch itself, giving day 40587 and second 0.
  if (t == -1) t = 0;
  if (t > 0) {
    ev->mjd = vexo_unixtime_to_mjd(t);
    ev->secs = vexo_unixtime_to_mjdsecs(t);
  } else {
    // The epoch and earlier: the day conversions only take positive times.
    long long days = t / 86400, rest = t % 86400;
    // Integer division truncates towards zero, so a negative remainder borrows a day. For t = -10,
    // days is 0 and rest is -10; they become -1 and 86390, that is day 40586.
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    ev->mjd = static_cast<int>(days + 40587);
    ev->secs = static_cast<int>(rest);
  }
  ev->nsecs = static_cast<int>(ns);
  // Each set bit among the lowest 32 becomes a trigger whose id is the bit number: a mask of 5
  // gives triggers 0 and 2. The unsigned cast keeps the shift well defined for a negative mask.
  for (int i = 0; i < 32; ++i) {
    if (((static_cast<unsigned long>(mask) >> i) & 1UL) == 0) continue;
    mevt_special_t block;
    vexo_init_mevt_special(&block, 0);
    block.id = i;
    if (vexo_add_trigger(ev, &block, ev->ntrig, i) != 0) return VEXO_LIBRARY_ERROR;
  }
  return 0;
}

int vexo_a_H(const char *s, mevt *ev, int nhits_announced) {
  // The announced count is an upper limit only. One hit too many is an error, while an event with
  // fewer hits is accepted.
  if (ev->nhits >= nhits_announced) return kHalvekTooManyH;
  int str = 0, ch = 0, mt = -1, ma = -1;
  float tot = 0, amp = 0, t = 0;
  std::vector<char> word = word_room(s);
  // The word is scanned only to reach the two numbers behind it. If the line ends earlier, mt and
  // ma stay -1.
  int n = std::sscanf(s, "H %i %i %g %g %g %s %i %i", &str, &ch, &tot, &amp, &t, word.data(), &mt,
                      &ma);
  if (n < 5) return kHalvekShortH;
  mhit h;
  vexo_init_mhit(&h);
  h.str = str;
  h.ch = minus_one(ch);
  h.tot = tot;
  h.amp = amp;
  h.t = t;
  h.mt = mt;
  h.ma = ma;
  // Ids follow the order of the H lines and start at 1.
  h.id = ev->nhits + 1;
  if (vexo_add_mhit(ev, &h, ev->nhits) != 0) return VEXO_LIBRARY_ERROR;
  return 0;
}

// Appends one generated track, within the announced count just as vexo_a_H does for hits.
int vexo_a_T(const char *s, mevt *ev, int ntrack_announced) {
  if (ev->ntrack >= ntrack_announced) return kHalvekTooManyT;
  int tag = 0, id = 0;
  float x = 0, y = 0, z = 0, px = 0, py = 0, pz = 0, e = 0, t = 0, length = -1.0f;
  int n = std::sscanf(s, "T %i %f %f %f %f %f %f %f %f %i %f ", &tag, &x, &y, &z, &px, &py, &pz,
                      &e, &t, &id, &length);
  // Only the length may be missing; it then stays -1, which fill_track_from_mm preserves.
  if (n != 10 && n != 11) return kHalvekBadT;
  mtrack tr;
  vexo_init_mtrack(&tr);
  tr.tag = tag;
  fill_track_from_mm(&tr, x, y, z, length);
  tr.px = px;
  tr.py = py;
  tr.pz = pz;
  tr.e = e;
  tr.t = t;
  tr.id = id;
  vexo_tauinv_tr(&tr);
  if (vexo_add_gen(ev, &tr, ev->ntrack) != 0) return VEXO_LIBRARY_ERROR;
  return 0;
}

// Appends one fit as a track plus a result block. The first ten numbers are required; later values
// that are missing stay -1, and the particle id defaults to 6.
int vexo_a_F(const char *s, mevt *ev) {
  float v[15];
  for (float &x : v) x = -1.0f;
  int pid = 6;
  float length = -1.0f;
  int n = std::sscanf(s, "F %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %i %g", &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                      &v[12], &v[13], &v[14], &pid, &length);
  if (n < 10) return kHalvekShortF;
  mtrack tr;
  vexo_init_mtrack(&tr);
  fill_track_from_mm(&tr, v[1], v[2], v[3], length);
  tr.px = v[4];
  tr.py = v[5];
  tr.pz = v[6];
  tr.e = v[7];
  tr.t = v[8];
  tr.id = pid;
  vexo_tauinv_tr(&tr);
  mevt_special_t block;
  vexo_init_fit_jk(&block, -1);
  block.val[0] = v[0];
  // v[1] to v[8] went into the track, so the block takes v[0] and then v[9] to v[14] as val[1] to
  // val[6].
  for (int i = 1; i <= 6; ++i) block.val[i] = v[8 + i];
  // The block id is the position of the fit from 0, the track tag the same position from 1: the
  // first fit gets id 0 and tag 1.
  block.id = ev->nfit;
  tr.tag = ev->nfit + 1;
  if (vexo_add_fit(ev, &tr, &block, ev->nfit) != 0) return kHalvekAddFit;
  return 0;
}

// Adds the numbers of a U line to the event's user blocks. Values run on from line to line, so a
// partly filled last block is taken out, filled further and appended again.
int vexo_a_U(const char *s, mevt *ev) {
  int held = 0;
  // The limit on user values applies to the whole event, so the values held from earlier U lines
  // count too.
  for (int i = 0; i < ev->nuser && ev->user != nullptr; ++i) held += ev->user[i].nval;
  mevt_special_t cur;
  bool taken = false;
  // The last block is continued by the values of this line.
  if (ev->nuser > 0 && ev->user != nullptr) {
    vexo_cp_mevt_special(&cur, &ev->user[ev->nuser - 1]);
    if (vexo_del_user(ev, ev->nuser - 1) != 0) return kHalvekUserBlock;
    taken = true;
  } else {
    vexo_init_mevt_special(&cur, 0);
    cur.id = 0;
  }
  const char *p = s + 1;
  while (held < kHalvekMaxUserValues) {
    char *end = nullptr;
    const double d = std::strtod(p, &end);
    // strtod leaves end at p when no number follows, which ends the loop at the end of the line or
    // at the first text that is not a number.
    if (end == p) break;
    p = end;
    // A number beyond the float range is infinite, not an overflow.
    const float v = d > FLT_MAX ? HUGE_VALF : (d < -FLT_MAX ? -HUGE_VALF : static_cast<float>(d));
    // A full block is stored only when a further value arrives. One filled exactly by the end of a
    // line is stored after the loop; the next U line takes it out, puts it back here and opens a
    // new one.
    if (cur.nval >= kHalvekUserBlockSize) {
      if (vexo_add_user(ev, &cur, ev->nuser) != 0) return kHalvekUserBlock;
      vexo_init_mevt_special(&cur, 0);
      // Block k holds the values of the user definition at position k.
      cur.id = ev->nuser;
      taken = false;
    }
    cur.val[cur.nval++] = v;
    ++held;
  }
  // A block that was taken out must go back even if this line added nothing. A U line without
  // numbers in an event without blocks adds none.
  if (cur.nval > 0 || taken) {
    if (vexo_add_user(ev, &cur, ev->nuser) != 0) return kHalvekUserBlock;
  }
  return 0;
}

// Declares the definitions that name the values stored by vexo_a_U. The number in the names runs
// on across definitions: the second starts where the first stopped, not at u1 again.
void declare_vexo_halvek_user(array *ar) {
  auto def = std::make_unique<array_hdef_t>();
  int value = 1;
  for (int k = 1; k <= 7; ++k) {
    vexo_init_array_hdef(def.get());
    def->id = k;
    std::snprintf(def->tag, VEXO_MAXTAG, "halvek%i", k);
    def->nwords = 0;
    def->npars = 0;
    for (int j = 0; j < kHalvekUserBlockSize && value <= kHalvekMaxUserValues; ++j, ++value)
      std::snprintf(def->words[def->nwords++], VEXO_MAXTAG, "u%i", value);
    vexo_array_add_user_def(ar, def.get(), ar->n_user);
  }
}

// Adds one fit definition for each line of s that contains "mirlat (". A null text adds nothing.
void parse_fit_def_ascii(array *ar, const char *s) {
  if (s == nullptr) return;
  auto def = std::make_unique<array_hdef_t>();
  const char *p = s;
  while (*p != '\0') {
    const char *nl = std::strchr(p, '\n');
    std::string line = nl ? std::string(p, nl) : std::string(p);
    // Without a final newline, p lands on the terminator and the loop ends.
    p = nl ? nl + 1 : p + line.size();
    if (line.empty() || line.find("mirlat (") == std::string::npos) continue;
    vexo_jk_to_fitdef(def.get(), ar->n_fit + 1);
    vexo_array_add_fit_def(ar, def.get(), ar->n_fit);
  }
}

namespace {

// Channels without a cluster number count up along their string; a channel
// with one restarts the counting after it.
void number_clusters(array *ar) {
  std::unordered_map<int, long long> next;
  const int nch = ar->nch < VEXO_MAXCHANNEL ? ar->nch : VEXO_MAXCHANNEL;
  for (int i = 0; i < nch; ++i) {
    const int s = ar->str[i];
    if (s < 1 || s > ar->nstr) continue;
    long long &counter = next[s];
    // The counter starts at 0 for a new string. Cluster values -1, -1, 5, -1 along one string
    // become 0, 1, 5, 6. It is wider than int because it can reach INT_MAX + 1, which is cut back
    // here.
    if (ar->clust[i] == -1) ar->clust[i] = counter > INT_MAX ? INT_MAX : static_cast<int>(counter);
    counter = static_cast<long long>(ar->clust[i]) + 1;
  }
}

// Reads the header in two stages: C, G and Q lines up to the first other tag, then channel lines
// up to the first E line, which is handed back for read_event. Run number and start time come from
// the handle, so vexo_rhd_ascii has to run first.
int read_header(mcfile *fp, array *ar) {
  // The caller reuses its header from file to file: release the previous
  // file's definition lists before starting afresh.
  vexo_free_array(ar);
  vexo_init_array(ar);
  ar->nrun = fp->info.halvek.nrun;
  std::string line;
  while (read_ascii_line(fp, line)) {
    const char c = line[0];
    if (c == 'C') {
      vexo_a_C(line.c_str(), &ar->comment);
    } else if (c == 'G') {
      int r = vexo_a_G(line.c_str(), ar);
      if (r != 0) return r;
    } else if (c == 'Q') {
      vexo_a_Q(line.c_str(), ar);
    } else {
      unread_ascii_line(fp);
      break;
    }
  }
  // With at least one string, number_clusters also accepts channels on string 1 when the file
  // announced none.
  if (ar->nstr == 0) ar->nstr = 1;
  bool after_comment = false;
  while (true) {
    if (!read_ascii_line(fp, line)) {
      // A file that ends on comment lines counts as ended; one that ends otherwise still yields
      // its header.
      if (after_comment) return VEXO_EOF;
      break;
    }
    if (line[0] == 'E') {
      unread_ascii_line(fp);
      break;
    }
    if (is_comment(line)) {
      vexo_a_C(line.c_str(), &ar->comment);
      after_comment = true;
      continue;
    }
    after_comment = false;
    // The line is offered to the three parsers in turn, and those whose tag does not match leave
    // ar alone. Only vexo_a_P can stop the reading here.
    int r = vexo_a_P(line.c_str(), ar);
    if (r != 0) return r;
    vexo_a_K(line.c_str(), ar);
    vexo_a_Q(line.c_str(), ar);
  }
  // Has to wait until all P lines are in, since the numbering follows channel order and not the
  // order of lines.
  number_clusters(ar);
  // fp->creator holds the comment lines that vexo_rhd_ascii collected before the M line.
  parse_fit_def_ascii(ar, fp->creator);
  declare_vexo_halvek_user(ar);
  ar->tbegin = fp->info.halvek.time;
  return 0;
}

int read_event(mcfile *fp, mevt *ev, const array *ar) {
  vexo_clear_mevt(ev);
  std::string line;
  if (!read_ascii_line(fp, line)) return VEXO_EOF;
  if (ar != nullptr) ev->nrun = ar->nrun;
  // Skips to the next E line. Comments on the way are kept with the event, other lines are
  // dropped.
  while (line[0] != 'E') {
    if (is_comment(line)) vexo_a_C(line.c_str(), &ev->comment);
    if (!read_ascii_line(fp, line)) return VEXO_EOF;
  }
  // Hits and tracks are appended as their lines come, so the announced
  // numbers only bound them and a wild count allocates nothing.
  int nhits = 0, ntrack = 0;
  int r = vexo_a_E(line.c_str(), ev, &nhits, &ntrack);
  if (r != 0) return r;
  while (read_ascii_line(fp, line)) {
    const char *s = line.c_str();
    r = 0;
    switch (line[0]) {
      // The next event's E line ends this one and is handed back for the following call. The end
      // of the file also completes an event; only the call after that returns VEXO_EOF.
      case 'E':
        unread_ascii_line(fp);
        goto done;
      case 'C':
      case 'c':
        vexo_a_C(s, &ev->comment);
        break;
      case 'H':
        r = vexo_a_H(s, ev, nhits);
        break;
      case 'T':
        r = vexo_a_T(s, ev, ntrack);
        break;
      case 'F':
        r = vexo_a_F(s, ev);
        break;
      case 'U':
        r = vexo_a_U(s, ev);
        break;
      // A header tag inside an event is an error, whereas tags not listed here are ignored.
      case 'G':
      case 'M':
      case 'P':
      case 'V':
        r = kHalvekHeaderInEvent;
        break;
      default:
        break;
    }
    if (r != 0) return r;
  }
done:
  // Counted last, when all hits of the event have been appended.
  ev->nch = vexo_count_nch(ev);
  ev->nstr = vexo_count_nstr(ev);
  return 0;
}

}  // namespace

}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" int vexo_a_V(const char *s, mcfile *fp) {
  if (s == nullptr || fp == nullptr) return kHalvekBadVersion;
  int v = 0;
  if (std::sscanf(s, "V %i ", &v) != 1) return kHalvekBadVersion;
  fp->fmajor = v;
  fp->fminor = 0;
  // A new file begins on this handle: nothing handed back before counts.
  forget_ascii_line(fp);
  return 0;
}

// Collects leading comments into fp->creator and parses the M line if there is one. Any other line
// is handed back for vexo_rarr_ascii, and the result is still 0. Exceptions become an error code
// because they must not reach C callers.
extern "C" int vexo_rhd_ascii(mcfile *fp) {
  if (handle_of(fp) == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    std::string line;
    while (read_ascii_line(fp, line)) {
      if (is_comment(line)) {
        vexo_a_C(line.c_str(), &fp->creator);
        continue;
      }
      if (line[0] == 'M') return vexo_a_M(line.c_str(), fp);
      unread_ascii_line(fp);
      break;
    }
    return 0;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" int vexo_rarr_ascii(mcfile *fp, array *ar) {
  if (handle_of(fp) == nullptr || ar == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    return read_header(fp, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" int vexo_revt_ascii(mcfile *fp, mevt *ev, array *ar) {
  if (handle_of(fp) == nullptr || ev == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    // Clears a mark left by an earlier failed read, so that it cannot mislead a later skip.
    take_broken_event_mark(fp);
    int r = read_event(fp, ev, ar);
    // Tells vexo_skipevt_ascii that the stream stopped inside an event. The end of the file is no
    // such case.
    if (r != 0 && r != VEXO_EOF) mark_broken_event(fp);
    return r;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" int vexo_skipevt_ascii(mcfile *fp) {
  if (handle_of(fp) == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    // Normally the first line is the E line of the event to skip. After a
    // read that failed inside an event it may already be the next event's
    // E line: the bad event had nothing left, and the next one stays.
    const bool inside_event = take_broken_event_mark(fp);
    std::string line;
    if (!read_ascii_line(fp, line)) return VEXO_EOF;
    if (inside_event && line[0] == 'E') {
      unread_ascii_line(fp);
      return 0;
    }
    // Drops the rest of the event and hands back the next E line, leaving the stream where
    // vexo_revt_ascii expects it.
    while (read_ascii_line(fp, line)) {
      if (line[0] == 'E') {
        unread_ascii_line(fp);
        break;
      }
    }
    return 0;
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}
