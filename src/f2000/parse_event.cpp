// Parsers of the F2000 event lines: event header, generated tracks, hits,
// waveforms, user and status blocks, and the trigger and fit blocks with
// their "FRESULT" and "USES" lines.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "f2000/parse_internal.h"
#include "vexo/f2000.h"
#include "vexo/f2000_fields.h"
#include "vexo/messages.h"
#include "vexo/model.h"
#include "vexo/physics.h"
#include "vexo/sky.h"

using namespace vexo::detail;

namespace {

char kNotSet[] = "?";
char kZeroTime[] = "0.000000000";

constexpr double kPi = 3.14159265358979323846;

// File channel (from 1) to record channel (from 0), without overflow.
int record_channel(int file_ch) {
  long long ch = static_cast<long long>(file_ch) - 1;
  return ch < INT_MIN ? INT_MIN : static_cast<int>(ch);
}
int record_channel(const char *tok) { return record_channel(f2k_atoi(tok)); }

// Zenith θ and azimuth φ in degrees to costh and phi in radians, φ reduced
// into [0, 360) first.
void set_direction(mtrack *t, double theta_deg, double phi_deg) {
  t->costh = f2k_to_float(std::cos(theta_deg * kPi / 180.0));
  double p = std::fmod(phi_deg, 360.0);
  if (p < 0) p += 360.0;
  if (p >= 360.0) p = 0.0;
  t->phi = f2k_to_float(p * kPi / 180.0);
}

// Values of a block from the fields that follow, for the words of its
// definition: at most nwords, at most 1000, as many as there are fields.
void read_values(mevt_special_t *s, const array_hdef_t *def, int k, F2kFields &f) {
  vexo_clear_mevt_special(s, def->nwords);
  s->id = k;
  int nv = 0;
  double v = 0.0;
  for (; nv < def->nwords && nv < VEXO_MAXVAL && f.special(&v); ++nv) s->val[nv] = f2k_to_float(v);
  s->nval = nv;
}

int find_tag(const array_hdef_t *list, int n, const char *tag) {
  return list != nullptr ? vexo_get_hdef_tag(list, n, tag) : -1;
}

// "US" and "STATUS": a block of values for a definition found by tag.
int parse_value_block(mcfile *fp, const array *a, mevt *e, bool user) {
  F2kFields f(f2k_current_line(fp));
  char *tag = f.next() != nullptr ? f.next() : nullptr;
  if (tag == nullptr) return VEXO_ILF;
  // A refused line is cut into its tokens all the same, for its log.
  if (a == nullptr) return f.drain(), VEXO_HEADERTAG_NOTFOUND;
  const array_hdef_t *list = user ? a->def_user : a->def_stat;
  int k = find_tag(list, user ? a->n_user : a->n_stat, tag);
  if (k < 0) return f.drain(), VEXO_HEADERTAG_NOTFOUND;
  mevt_special_t s;
  read_values(&s, &list[k], k, f);
  if (user) f2k_append_special(&e->user, &e->nuser, &s);
  else f2k_append_special(&e->status, &e->nstat, &s);
  return 0;
}

// Every field of the record: a hit of a file owns nothing.
[[gnu::always_inline]] inline void set_hit(mhit *h, int file_ch, double amp, int id, int mt,
                                           double t, double tot) {
  h->ch = record_channel(file_ch);
  h->str = 0;
  h->t = f2k_to_float(t);
  h->amp = f2k_to_float(amp);
  h->tot = f2k_to_float(tot);
  h->mt = h->ma = mt;
  h->id = id;
  h->weight = 1.0f;
  h->nuser = 0;
  h->user = nullptr;
  h->comment = nullptr;
  h->tmp = nullptr;
}

// The common hit line (plain numbers and markers, a status of digits) read
// without cutting it into tokens: most lines of most files are such lines.
// false, the line untouched, for any other.
[[gnu::always_inline]] inline bool read_plain_hit(const char *line, bool with_status, mhit *h) {
  PlainFields f(line);
  double amp = 0.0, t = 0.0, tot = 0.0;
  int ch = 0, id = 0, mt = 0;
  if (!f.skip() || !f.integer<false>(0, &ch) || !f.real(-1.0, &amp) ||
      !f.integer<true>(-1, &id) || !f.integer<true>(-1, &mt) || !f.real(-1000000.0, &t) ||
      !f.real(-1.0, &tot))
    return false;
  h->hstat.n_tdc_edges = 0;
  h->hstat.tdc_flag = 0;
  if (f.field()) {
    // The status: ">" for a TDC overflow, then the number of edges.
    if (!with_status) return false;
    const char *p = f.pos();
    if (*p == '>') {
      h->hstat.tdc_flag = 1;
      ++p;
    }
    unsigned n = 0;  // the number may be left out after ">"
    if (!f2k_ends_token(*p) && (!read_digits9(p, &n) || !f2k_ends_token(*p))) return false;
    h->hstat.n_tdc_edges = static_cast<int>(n);
    f.set_pos(p);
    if (f.field()) return false;
  }
  set_hit(h, ch, amp, id, mt, t, tot);
  return true;
}

// A hit line of any form, cut into tokens as it is read.
int read_cut_hit(char *line, bool with_status, mhit *h) {
  F2kFields f(line);
  char *ch = nullptr;
  double amp = 0.0, t = 0.0, tot = 0.0;
  int id = 0, mt = 0;
  // Every conversion is free of side effects, so the fields are converted
  // as they come and the count of tokens is checked afterwards.
  if (f.next() == nullptr || (ch = f.next()) == nullptr || !f.real(-1.0, &amp) ||
      !f.integer(-1, &id) || !f.integer(-1, &mt) || !f.real(-1000000.0, &t) ||
      !f.real(-1.0, &tot))
    return VEXO_ILF;
  char *stat = f.next();
  if (stat != nullptr && (!with_status || f.next() != nullptr)) {
    f.drain();
    return VEXO_ILF;
  }
  h->hstat.n_tdc_edges = 0;
  h->hstat.tdc_flag = 0;
  if (stat != nullptr && vexo_ovanta_mhit_stat(&h->hstat, stat) != 0) return VEXO_ILF;
  set_hit(h, f2k_atoi(ch), amp, id, mt, t, tot);
  return 0;
}

// A hit line: the quick way when it has the common form.
[[gnu::always_inline]] inline int read_hit_line(char *line, bool with_status, mhit *h) {
  return read_plain_hit(line, with_status, h) ? 0 : read_cut_hit(line, with_status, h);
}

}  // namespace

namespace vexo::detail {

int f2k_parse_hit_run(mcfile *fp, mevt *e, unsigned long end) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  const bool with_status = b->type_def[b->iline]->parser == vexo_ovanta_HT_1x2;
  // Room for the whole run at once: the hits go straight into their slots.
  if (f2k_hit_room(e, end - b->iline)) {
    // Each hit is built in its slot; a failing line leaves the slot unused.
    for (; b->iline < end; ++b->iline) {
      if (int r = read_hit_line(b->line_pt[b->iline], with_status, &e->h[e->nhits])) return r;
      e->nhits += 1;
    }
  } else {
    for (; b->iline < end; ++b->iline) {
      mhit h;
      if (int r = read_hit_line(b->line_pt[b->iline], with_status, &h)) return r;
      f2k_append_hit(e, &h);
    }
  }
  b->iline = end - 1;  // the walk steps on past the run
  return 0;
}

}  // namespace vexo::detail

namespace {

int parse_hit(mcfile *fp, mevt *e, bool with_status) {
  mhit h;
  if (int r = read_hit_line(f2k_current_line(fp), with_status, &h)) return r;
  f2k_append_hit(e, &h);
  return 0;
}

// The samples of a waveform when every one is a plain number or a marker,
// read without cutting the line; false, the line untouched, otherwise.
bool read_plain_samples(const char *p, int n, float *out) {
  PlainFields f(p);
  for (int i = 0; i < n; ++i) {
    double d = 0.0;
    if (!f.real(-1000000.0, &d)) return false;
    out[i] = f2k_to_float(d);
  }
  return true;
}

int parse_waveform(mcfile *fp, mevt *e, bool with_baseline) {
  F2kFields f(f2k_current_line(fp));
  waveform wf;
  vexo_init_WF(&wf);
  double omch = 0.0, t_start = 0.0, t_bin = 0.0, baseline = 0.0;
  char *ndigi = nullptr;
  if (f.next() == nullptr || !f.real(-1.0, &omch) || !f.integer(-1, &wf.id) ||
      !f.integer(-1, &wf.pa) || (ndigi = f.next()) == nullptr || !f.real(-1.0, &t_start) ||
      !f.real(-1.0, &t_bin) || (with_baseline && !f.real(-1000000.0, &baseline)))
    return VEXO_ILF;
  // Module and channel as om.ch (channel in hundredths), in single precision.
  float v = f2k_to_float(omch);
  if (!std::isfinite(v) || std::fabs(v) >= 2147483647.0f) {
    f.drain();
    return VEXO_ILF;
  }
  wf.om = static_cast<int>(vexo_nint(v));
  wf.ch = static_cast<int>(vexo_nint((v - static_cast<float>(wf.om)) * 100.0f));
  wf.ndigi = f2k_atoi(ndigi);
  wf.t_start = f2k_to_float(t_start);
  wf.t_bin = f2k_to_float(t_bin);
  if (with_baseline) wf.baseline = f2k_to_float(baseline);
  if (wf.ndigi < 1 || wf.ndigi > 4096) {
    f.drain();
    return VEXO_ILF;
  }
  wf.digi = static_cast<float *>(std::malloc(static_cast<std::size_t>(wf.ndigi) * sizeof(float)));
  if (wf.digi == nullptr) {
    // Too few samples is the line's fault, whatever the memory says.
    int left = f.drain();
    return left < wf.ndigi ? VEXO_ILF : VEXO_LIBRARY_ERROR;
  }
  if (!read_plain_samples(f.pos(), wf.ndigi, wf.digi)) {
    // Some sample is no plain number: all of them go the general way.
    for (int i = 0; i < wf.ndigi; ++i) {
      double d = 0.0;
      if (!f.real(-1000000.0, &d)) {
        std::free(wf.digi);
        return VEXO_ILF;
      }
      wf.digi[i] = f2k_to_float(d);
    }
  }
  f2k_append_wf(e, &wf);
  return 0;
}

// Append a pair to the block, refusing to grow past kMaxUsesPerBlock.
bool grow_uses(F2kBlock *blk, int hitid);
inline bool add_use(F2kBlock *blk, int hitid) {
  if (blk->nuses >= blk->cap) return grow_uses(blk, hitid);
  blk->uses[blk->nuses].hitid = hitid;
  blk->uses[blk->nuses].useid = blk->useid;
  ++blk->nuses;
  return true;
}

// The block is full: grow it, then append.
bool grow_uses(F2kBlock *blk, int hitid) {
  if (blk->cap >= kMaxUsesPerBlock) return false;
  // Doubling keeps a long range linear: a fixed step copies the whole
  // block again every thousand pairs.
  int cap = std::min(std::max(blk->cap * 2, 1000), kMaxUsesPerBlock);
  const std::size_t bytes = static_cast<std::size_t>(cap) * sizeof(mevt_uses_t);
  void *nu = blk->uses == blk->local ? std::malloc(bytes) : std::realloc(blk->uses, bytes);
  if (nu == nullptr) return false;
  if (blk->uses == blk->local)
    std::memcpy(nu, blk->local, static_cast<std::size_t>(blk->nuses) * sizeof(mevt_uses_t));
  blk->uses = static_cast<mevt_uses_t *>(nu);
  blk->cap = cap;
  return add_use(blk, hitid);
}

// The common USES line, hit numbers and ranges of plain digits, read
// without cutting it into tokens. false for any other line, or a pair the
// block refuses; the caller then drops what was added and parses the line
// the general way, which gives the same pairs or the same refusal.
bool read_plain_uses(const char *line, F2kBlock *blk) {
  PlainFields f(line);
  if (!f.skip()) return false;  // the tag
  while (f.field()) {
    const char *p = f.pos();
    unsigned from = 0, to = 0;
    if (!read_digits9(p, &from)) return false;
    to = from;
    if (*p == '-') {
      ++p;
      if (!read_digits9(p, &to)) return false;
    }
    if (!f2k_ends_token(*p)) return false;
    for (unsigned h = from; h <= to; ++h)
      if (!add_use(blk, static_cast<int>(h))) return false;
    f.set_pos(p);
  }
  return true;
}

// Take the lines that follow a block's first line while they belong to it:
// comment lines always, FRESULT lines only in fit blocks, USES lines in both.
int take_block_lines(mcfile *fp, array *a, mevt *e, F2kBlock *blk, bool fit) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  while (b->iline + 1 < b->lines) {
    const f2000_line_t *d = b->type_def[b->iline + 1];
    if (d->line_id == COMMENT_LINE) {
      ++b->iline;
      vexo_append_comment(&e->comment, b->line_pt[b->iline]);
    } else if (d->line_id == USES_LINE || (fit && d->line_id == FRESULT_LINE)) {
      ++b->iline;
      if (int r = d->parser(fp, a, e, blk)) return r;
    } else {
      break;
    }
  }
  return 0;
}

}  // namespace

extern "C" int vexo_ovanta_EM_1x1(mcfile *fp, array *, mevt *e, void *) {
  // Up to six fields after the tag, each with its value when left out.
  F2kFields f(f2k_current_line(fp));
  int enr = -1, nrun = -1, year = 1970, day = 1;
  double t_offset = 0.0;
  f.next();  // the tag
  char *time = nullptr;
  if (!f.integer(-1, &enr) || !f.integer(-1, &nrun) || !f.integer(1970, &year) ||
      !f.integer(1, &day) || (time = f.next()) == nullptr || !f.real(0.0, &t_offset)) {
    // The line ended: the rest keep their values.
  }
  if (f.drain() != 0) return VEXO_ILF;
  e->enr = enr;
  e->nrun = nrun;
  e->mjd = vexo_gps_to_mjd(vexo_f2k_y2k(year), day);
  vexo_ovanta_strtimetoi(time != nullptr ? time : kZeroTime, &e->secs, &e->nsecs);
  e->t_offset = f2k_to_float(t_offset);
  return 0;
}

extern "C" int vexo_ovanta_TR_1x1(mcfile *fp, array *, mevt *e, void *) {
  F2kFields f(f2k_current_line(fp));
  mtrack t;
  vexo_init_mtrack(&t);
  char *id = nullptr;
  double x = 0.0, y = 0.0, z = 0.0, theta = 0.0, phi = 0.0, length = 0.0, en = 0.0, tm = 0.0;
  if (f.next() == nullptr || !f.integer(-1, &t.tag) || !f.integer(-1, &t.parent) ||
      (id = f.next()) == nullptr || !f.real(-1000000.0, &x) || !f.real(-1000000.0, &y) ||
      !f.real(-1000000.0, &z) || !f.real(0.0, &theta) || !f.real(0.0, &phi) ||
      !f.real(-1.0, &length) || !f.real(-1.0, &en) || !f.real(-1000000.0, &tm))
    return VEXO_ILF;
  if (f.drain() != 0) return VEXO_ILF;
  t.id = vexo_ovanta_ipartid(id);
  t.x = f2k_to_float(x);
  t.y = f2k_to_float(y);
  t.z = f2k_to_float(z);
  set_direction(&t, theta, phi);
  vexo_tau_tr(&t);
  t.length = f2k_to_float(length);
  t.e = f2k_to_float(en * 1000.0);
  t.t = f2k_to_float(tm);
  t.nmuon = 0;
  f2k_append_track(&e->gen, &e->ntrack, &t);
  return 0;
}

extern "C" int vexo_ovanta_HT_1x1(mcfile *fp, array *, mevt *e, void *) {
  return parse_hit(fp, e, false);
}

extern "C" int vexo_ovanta_HT_1x2(mcfile *fp, array *, mevt *e, void *) {
  return parse_hit(fp, e, true);
}

extern "C" int vexo_ovanta_CH_1x1(mcfile *fp, array *, mevt *e, void *) {
  int ntok;
  char **tok = f2k_tokenize_current(fp, &ntok);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (ntok < 7 || (ntok - 2) % 5 != 0) return VEXO_ILF;
  int ch = record_channel(tok[1]);
  for (int g = 2; g + 4 < ntok; g += 5) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = ch;
    h.str = 0;
    // Only the first group's amplitude is read: the channel's hits share it.
    h.amp = g == 2 ? f2k_to_float(vexo_ovanta_strtof(tok[g], -1.0)) : -2.0f;
    h.id = f2k_atoi(tok[g + 1]);
    h.mt = h.ma = vexo_ovanta_strtoi(tok[g + 2], -1);
    h.t = f2k_to_float(vexo_ovanta_strtof(tok[g + 3], -1000000.0));
    h.tot = f2k_to_float(vexo_ovanta_strtof(tok[g + 4], -1.0));
    f2k_append_hit(e, &h);
  }
  return 0;
}

extern "C" int vexo_ovanta_WF_1x2(mcfile *fp, array *, mevt *e, void *) {
  return parse_waveform(fp, e, false);
}

extern "C" int vexo_ovanta_WF_2004x1(mcfile *fp, array *, mevt *e, void *) {
  return parse_waveform(fp, e, true);
}

extern "C" int vexo_ovanta_US_1x1(mcfile *fp, array *a, mevt *e, void *) {
  return parse_value_block(fp, a, e, true);
}

extern "C" int vexo_ovanta_STATUS_1x1(mcfile *fp, array *a, mevt *e, void *) {
  return parse_value_block(fp, a, e, false);
}

extern "C" int vexo_ovanta_TRIG_1x1(mcfile *fp, array *a, mevt *, void *misc) {
  if (misc == nullptr) return VEXO_LINE_NOT_PARSED;
  auto *blk = static_cast<F2kBlock *>(misc);
  F2kFields f(f2k_current_line(fp));
  char *tag = f.next() != nullptr ? f.next() : nullptr;
  if (tag == nullptr) return VEXO_ILF;
  int k = a != nullptr ? find_tag(a->def_trig, a->n_trigger, tag) : -1;
  if (k < 0) {
    f.drain();
    return std::strstr(tag, "unknown") != nullptr ? 0 : VEXO_HEADERTAG_NOTFOUND;
  }
  read_values(&blk->result, &a->def_trig[k], k, f);
  return 0;
}

extern "C" int vexo_ovanta_FIT_1x1(mcfile *fp, array *, mevt *, void *misc) {
  if (misc == nullptr) return VEXO_LINE_NOT_PARSED;
  mtrack &t = static_cast<F2kBlock *>(misc)->track;
  // Eight fields after the tag, then the length and the energy, which may
  // be left out: read field by field, as the generated tracks are.
  F2kFields f(f2k_current_line(fp));
  char *id = nullptr;
  int tag = 0;
  double x = 0.0, y = 0.0, z = 0.0, theta = 0.0, phi = 0.0, tm = 0.0;
  double length = 0.0, en = 0.0;
  if (f.next() == nullptr || !f.integer(-1, &tag) || (id = f.next()) == nullptr ||
      !f.real(-1000000.0, &x) || !f.real(-1000000.0, &y) || !f.real(-1000000.0, &z) ||
      !f.real(0.0, &theta) || !f.real(0.0, &phi) || !f.real(-1000000.0, &tm))
    return VEXO_ILF;
  if (!f.real(1000000.0, &length)) length = vexo_ovanta_strtof(kNotSet, 1000000.0);
  else if (!f.real(0.0, &en)) en = vexo_ovanta_strtof(kNotSet, 0.0);
  if (f.drain() != 0) return VEXO_ILF;
  vexo_clear_mtrack(&t);
  t.tag = tag;
  t.id = vexo_ovanta_ipartid(id);
  t.x = f2k_to_float(x);
  t.y = f2k_to_float(y);
  t.z = f2k_to_float(z);
  set_direction(&t, theta, phi);
  vexo_tau_tr(&t);
  t.t = f2k_to_float(tm);
  t.length = f2k_to_float(length);
  t.e = f2k_to_float(en * 1000.0);
  return 0;
}

extern "C" int vexo_ovanta_FRESULT_1x1(mcfile *fp, array *a, mevt *, void *misc) {
  // A result belongs to the fit block it stands in; alone it has no fit.
  if (misc == nullptr) return VEXO_LINE_NOT_PARSED;
  auto *blk = static_cast<F2kBlock *>(misc);
  F2kFields f(f2k_current_line(fp));
  char *id = f.next() != nullptr ? f.next() : nullptr;
  if (id == nullptr) return VEXO_ILF;
  int k = (a != nullptr && a->def_fit != nullptr)
              ? vexo_get_hdef_id(a->def_fit, a->n_fit, f2k_atoi(id))
              : -1;
  if (k < 0) return f.drain(), VEXO_HEADERTAG_NOTFOUND;
  read_values(&blk->result, &a->def_fit[k], k, f);
  return 0;
}

extern "C" int vexo_ovanta_USES_1x1(mcfile *fp, array *, mevt *, void *misc) {
  // Hit numbers belong to the fit or trigger block they stand in.
  if (misc == nullptr) return VEXO_LINE_NOT_PARSED;
  auto *blk = static_cast<F2kBlock *>(misc);
  const int before = blk->nuses;
  if (read_plain_uses(f2k_current_line(fp), blk)) return 0;
  blk->nuses = before;  // the line goes the general way, from its start
  F2kFields f(f2k_current_line(fp));
  f.next();  // the tag
  // A refused pair ends the parse; the rest of the line is still cut into
  // tokens, for the log of the failing line.
  auto refuse = [&f] {
    f.drain();
    return VEXO_LINE_NOT_PARSED;
  };
  while (char *tok = f.next()) {
    if (tok[0] == 'a' && std::strcmp(tok, "all") == 0) {
      if (!add_use(blk, -1)) return refuse();
      continue;
    }
    const char *end;
    int from = f2k_atoi(tok, &end);
    if (end != tok && *end == '-') {
      const char *end2;
      int to = f2k_atoi(end + 1, &end2);
      if (end2 != end + 1) {
        for (long long h = from; h <= to; ++h)
          if (!add_use(blk, static_cast<int>(h))) return refuse();
        continue;
      }
    }
    if (!add_use(blk, from)) return refuse();
  }
  return 0;
}

extern "C" int vexo_ovanta_trigblock_1x1(mcfile *fp, array *a, mevt *e, void *) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  if (b->type_def[b->iline]->line_id != TRIG_LINE) return VEXO_LINE_NOT_PARSED;
  F2kBlock blk;
  blk.useid = e->ntrig;
  if (vexo_ovanta_TRIG_1x1(fp, a, e, &blk) != 0) return VEXO_LINE_NOT_PARSED;
  if (int r = take_block_lines(fp, a, e, &blk, false)) return r;
  // A trigger without a definition (a tag with "unknown") is not added; its
  // uses would otherwise be credited to the next trigger of the event.
  if (blk.result.id < 0) return 0;
  // The trigger bits are set whether or not the list can take the block.
  e->trigger |= 1u << (blk.result.id >= 32 ? 31 : blk.result.id);
  e->trigid |= 1u << (blk.result.id >= 32 ? 31 : blk.result.id);
  f2k_append_special(&e->ptrig, &e->ntrig, &blk.result);
  if (!f2k_append_uses(&e->trig_uses, &e->ntrig_uses, blk.uses, blk.nuses))
    return VEXO_LIBRARY_ERROR;
  return 0;
}

extern "C" int vexo_ovanta_fitblock_1x1(mcfile *fp, array *a, mevt *e, void *) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  if (b->type_def[b->iline]->line_id != FIT_LINE) return VEXO_LINE_NOT_PARSED;
  F2kBlock blk;
  blk.useid = e->nfit;
  if (vexo_ovanta_FIT_1x1(fp, a, e, &blk) != 0) return VEXO_LINE_NOT_PARSED;
  int r = take_block_lines(fp, a, e, &blk, true);
  if (r == 0) {
    // A fit is a track and its result: both or neither.
    int nrec = e->nfit;
    if (f2k_append_track(&e->rec, &nrec, &blk.track)) {
      int nres = e->nfit;
      if (f2k_append_special(&e->fresult, &nres, &blk.result)) e->nfit = nrec;
    }
    if (!f2k_append_uses(&e->fit_uses, &e->nfit_uses, blk.uses, blk.nuses))
      r = VEXO_LIBRARY_ERROR;
  }
  vexo_free_mtrack(&blk.track);
  return r;
}
