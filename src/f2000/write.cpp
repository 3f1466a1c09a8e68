// The F2000 writer: preamble and header, events, footer.
//
// Each block is assembled in one reusable buffer and handed to the stream
// with a single fwrite, so that writing costs little more than formatting
// the numbers; a short write or a stream error is reported as a result code.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "f2000/fields_internal.h"
#include "f2000/write_internal.h"
#include "vexo/sky.h"

using namespace vexo::detail;

namespace vexo::detail {

namespace {

// The block being written and the sorted copy of an event's uses pairs:
// kept from block to block so that writing allocates nothing, one per
// thread so that handles written in different threads share nothing.
thread_local TextBuf g_block;
thread_local std::vector<mevt_uses_t> g_uses;

inline std::size_t tag_len(const char *tag) { return strnlen(tag, VEXO_MAXTAG - 1); }

// Count that is safe to walk: negative counts and missing arrays are empty.
template <typename T>
inline int safe_count(int n, const T *p) {
  return (p == nullptr || n < 0) ? 0 : n;
}

inline int clamp_nval(int n) { return n < 0 ? 0 : (n > VEXO_MAXVAL ? VEXO_MAXVAL : n); }

// " word" for each of the first n words of a definition.
void put_words(TextBuf &b, const char (*words)[VEXO_MAXTAG], int n) {
  n = n < 0 ? 0 : (n > VEXO_MAXDEF ? VEXO_MAXDEF : n);
  for (int i = 0; i < n; ++i) {
    std::size_t len = tag_len(words[i]);
    char *p = b.reserve(len + 1);
    *p++ = ' ';
    b.commit(put_str(p, words[i], len));
  }
}

void put_tagged(TextBuf &b, const char *lead, std::size_t lead_len, const char *tag) {
  std::size_t len = tag_len(tag);
  char *p = b.reserve(lead_len + len);
  p = put_str(p, lead, lead_len);
  b.commit(put_str(p, tag, len));
}

// A block of values as " %g" each (trigger, status, user blocks).
void put_values_g(TextBuf &b, const mevt_special_t &s) {
  int n = clamp_nval(s.nval);
  char *p = b.reserve(static_cast<std::size_t>(n) * kMaxField + 1);
  for (int i = 0; i < n; ++i) {
    *p++ = ' ';
    p = put_g(p, s.val[i]);
  }
  *p++ = '\n';
  b.commit(p);
}

bool is_comment_char(char c) {
  static const char kSet[] = "*!/$%&(][?~+-_:,;@|<>^#\"\\";
  return c != '\0' && std::strchr(kSet, c) != nullptr;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One comment line (without its line feed), split into lines the reader
// takes whole: 9999 characters and the line feed at most.
void put_comment_line(TextBuf &b, const char *s, std::size_t len) {
  constexpr std::size_t kMax = 9999;
  constexpr std::size_t kPiece = 9998;
  if (len <= kMax) {
    b.append(s, len);
    b.append('\n');
    return;
  }
  b.append(s, kPiece);
  b.append("\\\n", 2);
  // The continuation restarts at the last character written, replaced by
  // "!" so that it is again a comment line; nothing of the text is lost.
  std::string rest = "!";
  rest.append(s + kPiece, len - kPiece);
  put_comment_line(b, rest.data(), rest.size());
}

}  // namespace

int put_history(TextBuf &b, const char *s, const char *pre) {
  if (s == nullptr || pre == nullptr) return 0;
  const std::size_t plen = std::strlen(pre);
  const long m = 9937 - static_cast<long>(plen + 1);
  if (m <= 0) return VEXO_ILF;
  const std::size_t max_chars = static_cast<std::size_t>(m) + 1;

  const char *line = s;
  for (const char *nl = std::strchr(line, '\n'); nl != nullptr;
       line = nl + 1, nl = std::strchr(line, '\n')) {
    const char *p = line;
    // One text line may become several output lines: at each backslash
    // and whenever a line has grown to its limit.
    while (p < nl) {
      const char *start = p;
      std::size_t n = 0;
      bool backslash = false;
      while (p < nl) {
        if (*p == '\\') {
          backslash = true;
          ++p;
          break;
        }
        if (n == max_chars) break;
        ++p;
        ++n;
      }
      bool cut = !backslash && p < nl;
      if (n == 0 && !backslash) continue;
      char *o = b.reserve(plen + n + 3);
      o = put_str(o, pre, plen);
      o = put_str(o, start, n);
      if (backslash || cut) *o++ = '\\';
      *o++ = '\n';
      b.commit(o);
    }
  }
  return 0;
}

void put_comment(TextBuf &b, const char *s) {
  if (s == nullptr) return;
  const char *line = s;
  for (const char *nl = std::strchr(line, '\n'); nl != nullptr;
       line = nl + 1, nl = std::strchr(line, '\n')) {
    std::size_t len = static_cast<std::size_t>(nl - line);
    const char *q = line;
    while (q < nl && is_blank(*q)) ++q;
    if (q < nl && !is_comment_char(*q)) {
      // Text that does not start with a comment character would make the
      // file unreadable; mark it as a comment.
      std::string marked = "!";
      marked.append(line, len);
      put_comment_line(b, marked.data(), marked.size());
    } else {
      put_comment_line(b, line, len);
    }
  }
}

int flush_block(const mcfile *fp, TextBuf &b) {
  std::size_t n = b.size();
  std::size_t done = n == 0 ? 0 : std::fwrite(b.data(), 1, n, fp->fp);
  b.clear();
  if (done != n || std::ferror(fp->fp)) return kWriteFailed;
  return 0;
}

void put_header(TextBuf &b, const mcfile *fp, const array *geo) {
  // The version line names the forms the events will be written in: a
  // handle set to 1.1 or 1.2 writes those hit and waveform forms, and a file
  // announcing 2004.1 over 1.2 waveform lines would not read back. Any
  // other version is written as 2004.1, the version of a new output handle.
  const long long version = 100LL * fp->fmajor + fp->fminor;
  if (version == 101) {
    b.append("V 2000.1.1\n", 11);
  } else if (version == 102) {
    b.append("V 2000.1.2\n", 11);
  } else {
    b.append("V 2000.2004.1\n", 14);
  }
  if (fp->creator != nullptr) put_history(b, fp->creator, "HI ");
  put_comment(b, fp->comment);
  put_comment(b, geo->comment);

  const array_calib_stat_t &cs = geo->is_calib;
  const int nch = geo->nch;

  if (cs.geo || cs.tdc || cs.adc || nch > 0) {
    char *p = b.reserve(6 * kMaxField + 80);
    p = put_str(p, "ARRAY ", 6);
    p = put_str(p, vexo_ovanta_sdet(geo->id));
    *p++ = ' ';
    p = put_g(p, geo->longitude);
    *p++ = ' ';
    p = put_g(p, geo->lattitude);
    *p++ = ' ';
    p = put_g(p, geo->depth);
    *p++ = ' ';
    p = put_int(p, geo->nstr);
    *p++ = ' ';
    p = put_int(p, geo->nch);
    *p++ = '\n';
    b.commit(p);
  }

  const int ntrig = safe_count(geo->n_trigger, geo->def_trig);
  for (int i = 0; i < ntrig; ++i) {
    const array_hdef_t &d = geo->def_trig[i];
    char *p = b.reserve(kMaxField + 16);
    p = put_str(p, "TRIG_DEF ", 9);
    p = put_int(p, d.id);
    *p++ = ' ';
    b.commit(p);
    put_tagged(b, "", 0, d.tag);
    put_words(b, d.words, d.nwords);
    b.append('\n');
    if (d.npars > 0) {
      put_tagged(b, "TRIG_PAR ", 9, d.tag);
      put_words(b, d.pars, d.npars);
      b.append('\n');
    }
  }

  if (cs.adc || cs.tdc || cs.utc) {
    b.append("KH", 2);
    if (cs.adc) b.append(" ADC", 4);
    if (cs.tdc) b.append(" TDC", 4);
    if (cs.utc) b.append(" UTC", 4);
    b.append('\n');
  }

  const int nstat = safe_count(geo->n_stat, geo->def_stat);
  for (int i = 0; i < nstat; ++i) {
    put_tagged(b, "STAT_DEF ", 9, geo->def_stat[i].tag);
    put_words(b, geo->def_stat[i].words, geo->def_stat[i].nwords);
    b.append('\n');
  }

  const int nfit = safe_count(geo->n_fit, geo->def_fit);
  for (int i = 0; i < nfit; ++i) {
    const array_hdef_t &d = geo->def_fit[i];
    char *p = b.reserve(kMaxField + 16);
    p = put_str(p, "FIT_DEF ", 8);
    p = put_int(p, d.id);
    *p++ = ' ';
    b.commit(p);
    put_tagged(b, "", 0, d.tag);
    put_words(b, d.words, d.nwords);
    b.append('\n');
  }

  if (cs.geo) {
    for (int n = 0; n < nch; ++n) {
      char *p = b.reserve(11 * kMaxField + 16);
      p = put_str(p, "OM ", 3);
      p = put_int(p, n + 1);
      *p++ = ' ';
      p = put_int(p, geo->clust[n] + 1);
      *p++ = ' ';
      p = put_int(p, geo->str[n]);
      *p++ = ' ';
      p = put_g(p, geo->x[n]);
      *p++ = ' ';
      p = put_g(p, geo->y[n]);
      *p++ = ' ';
      p = put_g(p, geo->z[n]);
      *p++ = ' ';
      // "%2s": every orientation word has at least two letters.
      p = put_str(p, vexo_ovanta_sori(geo->costh[n]));
      *p++ = ' ';
      p = put_pmtid(p, geo->type[n]);
      *p++ = ' ';
      p = put_itostr(p, geo->serial[n], -1);
      *p++ = ' ';
      p = put_g(p, geo->sensit[n]);
      *p++ = ' ';
      p = put_g(p, geo->thresh[n]);
      *p++ = '\n';
      b.commit(p);
    }
  }

  // The three per-channel calibration lines share one form.
  auto put_cal = [&](const char *tag, std::size_t tlen, float array_calib_t::*a,
                     float array_calib_t::*bb, float array_calib_t::*c) {
    for (int n = 0; n < nch; ++n) {
      const array_calib_t &k = geo->cal[n];
      char *p = b.reserve(4 * kMaxField + 16);
      p = put_str(p, tag, tlen);
      p = put_int(p, n + 1);
      *p++ = ' ';
      p = put_g(p, k.*a);
      *p++ = ' ';
      p = put_g(p, k.*bb);
      *p++ = ' ';
      p = put_g(p, k.*c);
      *p++ = '\n';
      b.commit(p);
    }
  };
  if (cs.adc) put_cal("KADC ", 5, &array_calib_t::ped, &array_calib_t::beta_a, &array_calib_t::kappa);
  if (cs.tdc) put_cal("KTDC ", 5, &array_calib_t::beta_t, &array_calib_t::t_0, &array_calib_t::alpha_t);
  if (cs.tot) {
    put_cal("KTOT ", 5, &array_calib_t::ped_tot, &array_calib_t::beta_tot,
            &array_calib_t::kappa_tot);
  }
  if (cs.utc) {
    put_tagged(b, "KUTC ", 5, geo->cal_utc.utc_src);
    char *p = b.reserve(2 * kMaxField + 4);
    *p++ = ' ';
    p = put_int(p, geo->cal_utc.secs);
    *p++ = '.';
    p = put_int09(p, geo->cal_utc.nsecs);
    *p++ = '\n';
    b.commit(p);
  }

  const int nuser = safe_count(geo->n_user, geo->def_user);
  for (int i = 0; i < nuser; ++i) {
    put_tagged(b, "USER_DEF ", 9, geo->def_user[i].tag);
    put_words(b, geo->def_user[i].words, geo->def_user[i].nwords);
    b.append('\n');
  }

  struct tm tm {};
  if (geo->tbegin > 0 && gmtime_r(&geo->tbegin, &tm) != nullptr) {
    char *p = b.reserve(3 * kMaxField + 16);
    p = put_str(p, "TBEGIN ", 7);
    p = put_int(p, tm.tm_year + 1900);
    *p++ = ' ';
    p = put_int(p, tm.tm_yday + 1);
    *p++ = ' ';
    p = put_int(p, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    *p++ = '\n';
    b.commit(p);
  } else {
    b.append("TBEGIN ? ? ?\n", 13);
  }
}

namespace {

char *put_track_head(char *p, const mtrack &t) {
  p = put_g(p, t.x);
  *p++ = ' ';
  p = put_g(p, t.y);
  *p++ = ' ';
  p = put_g(p, t.z);
  *p++ = ' ';
  p = put_g(p, std::acos(static_cast<double>(t.costh)) * 180.0 / M_PI);
  *p++ = ' ';
  return put_g(p, t.phi * 180.0 / M_PI);
}

void put_hit(TextBuf &b, const mhit &h, long long version) {
  char *p = b.reserve(8 * kMaxField + 16);
  p = put_str(p, "HT ", 3);
  p = put_int(p, h.ch + 1);
  *p++ = ' ';
  if (h.amp == -2.0f) {
    *p++ = '*';
  } else {
    p = put_ftostr(p, h.amp, -1.0);
  }
  *p++ = ' ';
  p = put_int(p, h.id);
  *p++ = ' ';
  if (h.mt == -2) {
    *p++ = 'N';
  } else if (h.mt == -3) {
    *p++ = 'A';
  } else {
    p = put_itostr(p, h.mt, -1);
  }
  *p++ = ' ';
  p = put_ftostr(p, h.t, -1000000.0);
  *p++ = ' ';
  p = put_ftostr(p, h.tot, -1.0);
  if (version > 101 && (h.hstat.n_tdc_edges != 0 || h.hstat.tdc_flag != 0)) {
    *p++ = ' ';
    if (h.hstat.tdc_flag) *p++ = '>';
    p = put_int(p, h.hstat.n_tdc_edges);
  }
  *p++ = '\n';
  b.commit(p);
}

void put_waveform(TextBuf &b, const waveform &w, long long version) {
  const int n = safe_count(w.ndigi, w.digi);
  char *p = b.reserve(static_cast<std::size_t>(n + 8) * kMaxField);
  p = put_str(p, "WF ", 3);
  float omch = static_cast<float>(w.om) + static_cast<float>(w.ch) / 100.0f;
  p = put_f42(p, omch);
  *p++ = ' ';
  p = put_itostr(p, w.id, -1);
  *p++ = ' ';
  p = put_itostr(p, w.pa, -1);
  *p++ = ' ';
  p = put_int(p, w.ndigi);
  *p++ = ' ';
  p = put_ftostr(p, w.t_start, -1.0);
  *p++ = ' ';
  p = put_ftostr(p, w.t_bin, -1.0);
  if (version > 200400) {
    *p++ = ' ';
    p = put_ftostr(p, w.baseline, -1000000.0);
  }
  for (int i = 0; i < n; ++i) {
    // Cut to one decimal in single precision, so that a sample read back
    // from its own text is cut to the same value again.
    float tenfold = w.digi[i] * 10.0f;
    double cut = static_cast<double>(std::trunc(tenfold)) / 10.0;
    *p++ = ' ';
    p = put_ftostr(p, cut, -1000000.0);
  }
  *p++ = '\n';
  b.commit(p);
}

// Sorted copy of an event's pairs: the event is the caller's and stays as
// it is.
const mevt_uses_t *sorted_uses(const mevt_uses_t *u, int n) {
  g_uses.assign(u, u + n);
  sort_uses(g_uses.data(), n);
  return g_uses.data();
}

}  // namespace

void put_event(TextBuf &b, const mcfile *fp, const array *ar, const mevt *e) {
  const long long version = 100LL * fp->fmajor + fp->fminor;

  int year = -1;
  int day = -1;
  if (e->mjd > 0) vexo_mjd_to_gps(e->mjd, &year, &day);
  {
    char *p = b.reserve(8 * kMaxField);
    p = put_str(p, "EM ", 3);
    p = put_int(p, e->enr);
    *p++ = ' ';
    p = put_int(p, e->nrun);
    *p++ = ' ';
    p = put_itostr(p, year, -1);
    *p++ = ' ';
    p = put_itostr(p, day, -1);
    *p++ = ' ';
    p = put_int(p, e->secs);
    *p++ = '.';
    p = put_int09(p, e->nsecs < 0 ? 0 : e->nsecs);
    *p++ = ' ';
    p = put_g(p, e->t_offset);
    *p++ = '\n';
    b.commit(p);
  }

  put_comment(b, e->comment);

  const int ntrack = safe_count(e->ntrack, e->gen);
  for (int i = 0; i < ntrack; ++i) {
    const mtrack &t = e->gen[i];
    char *p = b.reserve(12 * kMaxField + 16);
    p = put_str(p, "TR ", 3);
    p = put_int(p, t.tag);
    *p++ = ' ';
    p = put_itostr(p, t.parent, -1);
    *p++ = ' ';
    p = put_partid(p, t.id);
    *p++ = ' ';
    p = put_track_head(p, t);
    *p++ = ' ';
    // "?" stands for 1000000.0 here but reads back as -1.0, the "not known"
    // length of a generated track; -1.0 is written as "?" too, so that a
    // file read and written again stays the same.
    if (std::fabs(t.length + 1.0f) < 1e-5f) {
      *p++ = '?';
    } else {
      p = put_ftostr(p, t.length, 1000000.0);
    }
    *p++ = ' ';
    p = put_ftostr(p, t.e / 1000, -1.0);
    *p++ = ' ';
    p = put_ftostr(p, t.t, -1000000.0);
    *p++ = '\n';
    b.commit(p);
  }

  const int nhits = safe_count(e->nhits, e->h);
  for (int i = 0; i < nhits; ++i) put_hit(b, e->h[i], version);

  if (version > 101) {
    const int nwf = safe_count(e->nwf, e->wf);
    for (int i = 0; i < nwf; ++i) put_waveform(b, e->wf[i], version);
  }

  if (ar != nullptr) {
    const int ndef = safe_count(ar->n_trigger, ar->def_trig);
    const int ntrig = safe_count(e->ntrig, e->ptrig);
    const int nuses = safe_count(e->ntrig_uses, e->trig_uses);
    const mevt_uses_t *uses = nuses > 0 ? sorted_uses(e->trig_uses, nuses) : nullptr;
    for (int i = 0; i < ntrig; ++i) {
      const mevt_special_t &s = e->ptrig[i];
      // Blocks of unknown triggers (id -1 after reading "unknown") have no
      // definition to name them; they are left out with their uses.
      if (s.id < 0 || s.id >= ndef) continue;
      put_tagged(b, "TRIG ", 5, ar->def_trig[s.id].tag);
      put_values_g(b, s);
      put_uses(b, uses, nuses, i);
    }

    const int nsdef = safe_count(ar->n_stat, ar->def_stat);
    const int nstat = safe_count(e->nstat, e->status);
    for (int i = 0; i < nstat; ++i) {
      const mevt_special_t &s = e->status[i];
      if (s.id < 0 || s.id >= nsdef) continue;
      put_tagged(b, "STATUS ", 7, ar->def_stat[s.id].tag);
      put_values_g(b, s);
    }
  }

  {
    const int nfit = safe_count(e->nfit, e->rec);
    const int nfdef = ar != nullptr ? safe_count(ar->n_fit, ar->def_fit) : 0;
    const int nuses = safe_count(e->nfit_uses, e->fit_uses);
    const mevt_uses_t *uses = nuses > 0 ? sorted_uses(e->fit_uses, nuses) : nullptr;
    for (int i = 0; i < nfit; ++i) {
      const mtrack &t = e->rec[i];
      char *p = b.reserve(11 * kMaxField + 16);
      p = put_str(p, "FIT ", 4);
      p = put_int(p, t.tag);
      *p++ = ' ';
      p = put_partid(p, t.id);
      *p++ = ' ';
      p = put_track_head(p, t);
      *p++ = ' ';
      p = put_g(p, t.t);
      *p++ = ' ';
      p = put_ftostr(p, t.length, 1000000.0);
      *p++ = ' ';
      p = put_ftostr(p, t.e / 1000, 0.0);
      *p++ = '\n';
      b.commit(p);
      if (e->fresult != nullptr) {
        const mevt_special_t &r = e->fresult[i];
        if (r.id >= 0 && r.id < nfdef) {
          const int n = clamp_nval(r.nval);
          p = b.reserve(static_cast<std::size_t>(n + 2) * kMaxField);
          p = put_str(p, "FRESULT ", 8);
          p = put_int(p, ar->def_fit[r.id].id);
          for (int k = 0; k < n; ++k) {
            *p++ = ' ';
            p = put_ftostr(p, r.val[k], -1000000.0);
          }
          *p++ = '\n';
          b.commit(p);
        }
      }
      put_uses(b, uses, nuses, i);
    }
  }

  if (ar != nullptr) {
    const int nudef = safe_count(ar->n_user, ar->def_user);
    const int nuser = safe_count(e->nuser, e->user);
    for (int i = 0; i < nuser; ++i) {
      const mevt_special_t &s = e->user[i];
      if (s.id < 0 || s.id >= nudef) continue;
      put_tagged(b, "US ", 3, ar->def_user[s.id].tag);
      put_values_g(b, s);
    }
  }

  b.append("EE\n", 3);
}

}  // namespace vexo::detail

extern "C" {

VEXO_API int vexo_whead_f2k_1x1_2(const mcfile *fp, const array *geo, const mevt *e) {
  (void)e;
  if (fp == nullptr || fp->fp == nullptr || geo == nullptr) return VEXO_LIBRARY_ERROR;
  // The per-channel tables hold 16384 entries; a larger count is not a
  // header this record can hold.
  if (geo->nch > VEXO_MAXCHANNEL) return VEXO_TOO_MANY_CHANNELS;
  try {
    g_block.clear();
    put_header(g_block, fp, geo);
    return flush_block(fp, g_block);
  } catch (...) {
    // The block could not grow: nothing of it was written.
    g_block.clear();
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_wevt_f2k_1x1_2(const mcfile *fp, const array *ar, const mevt *event) {
  if (fp == nullptr || fp->fp == nullptr || event == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    g_block.clear();
    put_event(g_block, fp, ar, event);
    return flush_block(fp, g_block);
  } catch (...) {
    // The block could not grow: nothing of it was written.
    g_block.clear();
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_wfoot_f2k_1x1_2(const mcfile *fp, const array *a, const mevt *e) {
  (void)a;
  (void)e;
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  static const char kFoot[] = "TEND ? ? ?\nEND\n";
  std::size_t n = sizeof kFoot - 1;
  // The last block: flush, so that a full disk shows here and not only at
  // close.
  if (std::fwrite(kFoot, 1, n, fp->fp) != n || std::fflush(fp->fp) != 0 ||
      std::ferror(fp->fp)) {
    return kWriteFailed;
  }
  return 0;
}

VEXO_API int vexo_wrhist_f2k_1x1(const mcfile *fp, const char *s, const char *pre) {
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  if (s == nullptr || pre == nullptr) return 0;
  try {
    g_block.clear();
    int r = put_history(g_block, s, pre);
    if (r != 0) {
      g_block.clear();
      return r;
    }
    return flush_block(fp, g_block);
  } catch (...) {
    // The block could not grow: nothing of it was written.
    g_block.clear();
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API int vexo_wrcomment_f2k_1x1(const mcfile *fp, const char *s) {
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  if (s == nullptr) return 0;
  try {
    g_block.clear();
    put_comment(g_block, s);
    return flush_block(fp, g_block);
  } catch (...) {
    // The block could not grow: nothing of it was written.
    g_block.clear();
    return VEXO_LIBRARY_ERROR;
  }
}

}  // extern "C"
