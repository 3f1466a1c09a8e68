// The F2000 writer: preamble and header, events, footer.
//
// A block is written by a table of line writers, one per line kind, each
// named by the reader's descriptor of that kind and listed in the order
// the lines are written.
//
// Each block is assembled in one reusable buffer and handed to the stream
// with a single fwrite, so that writing costs little more than formatting
// the numbers; a short write or a stream error is reported as a result code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "f2000/fields_internal.h"
#include "f2000/parse_internal.h"
#include "f2000/reader_internal.h"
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

namespace {

// What the line writers write from: the handle (version, history and
// comment texts), the header and, for an event, the event.
struct WriteContext {
  const mcfile *fp;
  const array *geo;
  const mevt *e;
  long long version;  // 100 * fmajor + fminor
};

// The tag of a line kind as the reader's descriptor spells it.
struct Tag {
  const char *text;
  std::size_t len;
};

inline Tag tag_of(const f2000_line_t &line) { return {line.tag, tag_len(line.tag)}; }

// A line writer writes every line of its kind that the block holds (maybe
// none), in order. Each row of a block's writer table names the reader's
// descriptor of that kind, so that reading and writing show the same
// structure.
using LineWriter = void (*)(TextBuf &b, Tag tag, const WriteContext &c);
struct WriterRow {
  const f2000_line_t *line;
  LineWriter write;
};

// ------------------------------------------------------------ header lines

void put_version_line(TextBuf &b, Tag tag, const WriteContext &c) {
  // The version line names the forms the events will be written in: a
  // handle set to 1.1 or 1.2 writes those hit and waveform forms, and a file
  // announcing 2004.1 over 1.2 waveform lines would not read back. Any
  // other version is written as 2004.1, the version of a new output handle.
  b.append(tag.text, tag.len);
  if (c.version == 101) {
    b.append("2000.1.1\n", 9);
  } else if (c.version == 102) {
    b.append("2000.1.2\n", 9);
  } else {
    b.append("2000.2004.1\n", 12);
  }
}

void put_history_lines(TextBuf &b, Tag, const WriteContext &c) {
  if (c.fp->creator != nullptr) put_history(b, c.fp->creator, HI_line_1x1.tag);
}

void put_header_comments(TextBuf &b, Tag, const WriteContext &c) {
  put_comment(b, c.fp->comment);
  put_comment(b, c.geo->comment);
}

void put_array_line(TextBuf &b, Tag tag, const WriteContext &c) {
  const array &g = *c.geo;
  const array_calib_stat_t &cs = g.is_calib;
  if (!(cs.geo || cs.tdc || cs.adc || g.nch > 0)) return;
  char *p = b.reserve(6 * kMaxField + 80);
  p = put_str(p, tag.text, tag.len);
  p = put_str(p, vexo_ovanta_sdet(g.id));
  *p++ = ' ';
  p = put_g(p, g.longitude);
  *p++ = ' ';
  p = put_g(p, g.lattitude);
  *p++ = ' ';
  p = put_g(p, g.depth);
  *p++ = ' ';
  p = put_int(p, g.nstr);
  *p++ = ' ';
  p = put_int(p, g.nch);
  *p++ = '\n';
  b.commit(p);
}

// "<tag><id> <name> <words>" of a trigger or fit definition.
void put_numbered_def(TextBuf &b, Tag tag, const array_hdef_t &d) {
  char *p = b.reserve(tag.len + kMaxField + 1);
  p = put_str(p, tag.text, tag.len);
  p = put_int(p, d.id);
  *p++ = ' ';
  b.commit(p);
  put_tagged(b, "", 0, d.tag);
  put_words(b, d.words, d.nwords);
  b.append('\n');
}

// "<tag><name> <words>" of a definition known by its name alone.
void put_named_def(TextBuf &b, Tag tag, const char *name, const char (*words)[VEXO_MAXTAG],
                   int nwords) {
  put_tagged(b, tag.text, tag.len, name);
  put_words(b, words, nwords);
  b.append('\n');
}

// Each trigger definition with its parameters right after it.
void put_trigger_defs(TextBuf &b, Tag tag, const WriteContext &c) {
  const Tag par = tag_of(TRIG_PAR_line_1x1);
  const int n = safe_count(c.geo->n_trigger, c.geo->def_trig);
  for (int i = 0; i < n; ++i) {
    const array_hdef_t &d = c.geo->def_trig[i];
    put_numbered_def(b, tag, d);
    if (d.npars > 0) put_named_def(b, par, d.tag, d.pars, d.npars);
  }
}

void put_kh_line(TextBuf &b, Tag tag, const WriteContext &c) {
  const array_calib_stat_t &cs = c.geo->is_calib;
  if (!(cs.adc || cs.tdc || cs.utc)) return;
  // The tag without its blank: the words bring their own.
  b.append(tag.text, tag.len > 0 ? tag.len - 1 : 0);
  if (cs.adc) b.append(" ADC", 4);
  if (cs.tdc) b.append(" TDC", 4);
  if (cs.utc) b.append(" UTC", 4);
  b.append('\n');
}

// Status and user definitions are written alike: name and words.
void put_named_defs(TextBuf &b, Tag tag, const array_hdef_t *defs, int count) {
  const int n = safe_count(count, defs);
  for (int i = 0; i < n; ++i) put_named_def(b, tag, defs[i].tag, defs[i].words, defs[i].nwords);
}

void put_stat_defs(TextBuf &b, Tag tag, const WriteContext &c) {
  put_named_defs(b, tag, c.geo->def_stat, c.geo->n_stat);
}

void put_fit_defs(TextBuf &b, Tag tag, const WriteContext &c) {
  const int n = safe_count(c.geo->n_fit, c.geo->def_fit);
  for (int i = 0; i < n; ++i) put_numbered_def(b, tag, c.geo->def_fit[i]);
}

void put_user_defs(TextBuf &b, Tag tag, const WriteContext &c) {
  put_named_defs(b, tag, c.geo->def_user, c.geo->n_user);
}

void put_om_lines(TextBuf &b, Tag tag, const WriteContext &c) {
  const array &g = *c.geo;
  if (!g.is_calib.geo) return;
  for (int n = 0; n < g.nch; ++n) {
    char *p = b.reserve(11 * kMaxField + 16);
    p = put_str(p, tag.text, tag.len);
    p = put_int(p, n + 1);
    *p++ = ' ';
    p = put_int(p, g.clust[n] + 1);
    *p++ = ' ';
    p = put_int(p, g.str[n]);
    *p++ = ' ';
    p = put_g(p, g.x[n]);
    *p++ = ' ';
    p = put_g(p, g.y[n]);
    *p++ = ' ';
    p = put_g(p, g.z[n]);
    *p++ = ' ';
    // "%2s": every orientation word has at least two letters.
    p = put_str(p, vexo_ovanta_sori(g.costh[n]));
    *p++ = ' ';
    p = put_pmtid(p, g.type[n]);
    *p++ = ' ';
    p = put_itostr(p, g.serial[n], -1);
    *p++ = ' ';
    p = put_g(p, g.sensit[n]);
    *p++ = ' ';
    p = put_g(p, g.thresh[n]);
    *p++ = '\n';
    b.commit(p);
  }
}

// One calibration kind of the table the reader parses with.
void put_calib_lines(TextBuf &b, const CalibLine &kind, const array &g) {
  if (!(g.is_calib.*kind.written_if)) return;
  const Tag tag = tag_of(*kind.line);
  for (int n = 0; n < g.nch; ++n) {
    const array_calib_t &k = g.cal[n];
    char *p = b.reserve(4 * kMaxField + 16);
    p = put_str(p, tag.text, tag.len);
    p = put_int(p, n + 1);
    for (float array_calib_t::*value : kind.value) {
      *p++ = ' ';
      p = put_g(p, k.*value);
    }
    *p++ = '\n';
    b.commit(p);
  }
}

template <int Kind>
void put_calib_kind(TextBuf &b, Tag, const WriteContext &c) {
  put_calib_lines(b, kCalibLines[Kind], *c.geo);
}

void put_kutc_line(TextBuf &b, Tag tag, const WriteContext &c) {
  const array &g = *c.geo;
  if (!g.is_calib.utc) return;
  put_tagged(b, tag.text, tag.len, g.cal_utc.utc_src);
  char *p = b.reserve(2 * kMaxField + 4);
  *p++ = ' ';
  p = put_int(p, g.cal_utc.secs);
  *p++ = '.';
  p = put_int09(p, g.cal_utc.nsecs);
  *p++ = '\n';
  b.commit(p);
}

void put_tbegin_line(TextBuf &b, Tag tag, const WriteContext &c) {
  struct tm tm {};
  if (c.geo->tbegin > 0 && gmtime_r(&c.geo->tbegin, &tm) != nullptr) {
    char *p = b.reserve(tag.len + 3 * kMaxField + 16);
    p = put_str(p, tag.text, tag.len);
    p = put_int(p, tm.tm_year + 1900);
    *p++ = ' ';
    p = put_int(p, tm.tm_yday + 1);
    *p++ = ' ';
    p = put_int(p, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    *p++ = '\n';
    b.commit(p);
  } else {
    b.append(tag.text, tag.len);
    b.append("? ? ?\n", 6);
  }
}

// The preamble and the header, in the order of writing. Definitions of
// Monte Carlo information and the end time are not written.
const WriterRow kHeaderWriters[] = {
    {&V_line_1x1, put_version_line},
    {&HI_line_1x1, put_history_lines},
    {&COMMENT_line_1x1, put_header_comments},
    {&ARRAY_line_1x1, put_array_line},
    {&TRIG_DEF_line_1x1, put_trigger_defs},
    {&KH_line_1x1, put_kh_line},
    {&STAT_DEF_line_1x1, put_stat_defs},
    {&FIT_DEF_line_1x1, put_fit_defs},
    {&OM_line_1x1, put_om_lines},
    {&KADC_line_1x1, put_calib_kind<0>},
    {&KTDC_line_1x1, put_calib_kind<1>},
    {&KTOT_line_1x1, put_calib_kind<2>},
    {&KUTC_line_1x1, put_kutc_line},
    {&USER_DEF_line_1x1, put_user_defs},
    {&TBEGIN_line_1x1, put_tbegin_line},
};

// ------------------------------------------------------------- event lines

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

void put_em_line(TextBuf &b, Tag tag, const WriteContext &c) {
  const mevt &e = *c.e;
  int year = -1;
  int day = -1;
  if (e.mjd > 0) vexo_mjd_to_gps(e.mjd, &year, &day);
  char *p = b.reserve(tag.len + 8 * kMaxField);
  p = put_str(p, tag.text, tag.len);
  p = put_int(p, e.enr);
  *p++ = ' ';
  p = put_int(p, e.nrun);
  *p++ = ' ';
  p = put_itostr(p, year, -1);
  *p++ = ' ';
  p = put_itostr(p, day, -1);
  *p++ = ' ';
  p = put_int(p, e.secs);
  *p++ = '.';
  p = put_int09(p, e.nsecs < 0 ? 0 : e.nsecs);
  *p++ = ' ';
  p = put_g(p, e.t_offset);
  *p++ = '\n';
  b.commit(p);
}

void put_event_comment(TextBuf &b, Tag, const WriteContext &c) { put_comment(b, c.e->comment); }

void put_tr_lines(TextBuf &b, Tag tag, const WriteContext &c) {
  const int n = safe_count(c.e->ntrack, c.e->gen);
  for (int i = 0; i < n; ++i) {
    const mtrack &t = c.e->gen[i];
    char *p = b.reserve(12 * kMaxField + 16);
    p = put_str(p, tag.text, tag.len);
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
}

void put_hit(TextBuf &b, Tag tag, const mhit &h, long long version) {
  char *p = b.reserve(8 * kMaxField + 16);
  p = put_str(p, tag.text, tag.len);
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

void put_ht_lines(TextBuf &b, Tag tag, const WriteContext &c) {
  const int n = safe_count(c.e->nhits, c.e->h);
  for (int i = 0; i < n; ++i) put_hit(b, tag, c.e->h[i], c.version);
}

void put_waveform(TextBuf &b, Tag tag, const waveform &w, long long version) {
  const int n = safe_count(w.ndigi, w.digi);
  char *p = b.reserve(static_cast<std::size_t>(n + 8) * kMaxField);
  p = put_str(p, tag.text, tag.len);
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

// Version 1.1 has no waveform lines.
void put_wf_lines(TextBuf &b, Tag tag, const WriteContext &c) {
  if (c.version <= 101) return;
  const int n = safe_count(c.e->nwf, c.e->wf);
  for (int i = 0; i < n; ++i) put_waveform(b, tag, c.e->wf[i], c.version);
}

// The event's pairs in use id, hit id order: as they are when already so
// (as read from a file, they are), else a sorted copy, since the event is
// the caller's and stays as it is.
const mevt_uses_t *sorted_uses(const mevt_uses_t *u, int n) {
  if (n <= 0) return nullptr;
  auto before = [](const mevt_uses_t &a, const mevt_uses_t &b) {
    return a.useid != b.useid ? a.useid < b.useid : a.hitid < b.hitid;
  };
  if (std::is_sorted(u, u + n, before)) return u;
  g_uses.assign(u, u + n);
  sort_uses(g_uses.data(), n);
  return g_uses.data();
}

// Each trigger block with the hits it used. Blocks of unknown triggers (id
// -1 after reading "unknown") have no definition to name them; they are
// left out with their uses.
void put_trigger_blocks(TextBuf &b, Tag tag, const WriteContext &c) {
  if (c.geo == nullptr) return;
  const mevt &e = *c.e;
  const int ndef = safe_count(c.geo->n_trigger, c.geo->def_trig);
  const int ntrig = safe_count(e.ntrig, e.ptrig);
  const int nuses = safe_count(e.ntrig_uses, e.trig_uses);
  const mevt_uses_t *uses = sorted_uses(e.trig_uses, nuses);
  for (int i = 0; i < ntrig; ++i) {
    const mevt_special_t &s = e.ptrig[i];
    if (s.id < 0 || s.id >= ndef) continue;
    put_tagged(b, tag.text, tag.len, c.geo->def_trig[s.id].tag);
    put_values_g(b, s);
    put_uses(b, uses, nuses, i);
  }
}

// A block of values named by its definition: status and user blocks.
void put_named_blocks(TextBuf &b, Tag tag, const mevt_special_t *blocks, int nblocks,
                      const array_hdef_t *defs, int ndefs) {
  const int n = safe_count(nblocks, blocks);
  const int nd = safe_count(ndefs, defs);
  for (int i = 0; i < n; ++i) {
    const mevt_special_t &s = blocks[i];
    if (s.id < 0 || s.id >= nd) continue;
    put_tagged(b, tag.text, tag.len, defs[s.id].tag);
    put_values_g(b, s);
  }
}

void put_status_lines(TextBuf &b, Tag tag, const WriteContext &c) {
  if (c.geo == nullptr) return;
  put_named_blocks(b, tag, c.e->status, c.e->nstat, c.geo->def_stat, c.geo->n_stat);
}

void put_us_lines(TextBuf &b, Tag tag, const WriteContext &c) {
  if (c.geo == nullptr) return;
  put_named_blocks(b, tag, c.e->user, c.e->nuser, c.geo->def_user, c.geo->n_user);
}

void put_fit_line(TextBuf &b, Tag tag, const mtrack &t) {
  char *p = b.reserve(11 * kMaxField + 16);
  p = put_str(p, tag.text, tag.len);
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
}

// The result of a fit whose definition the header holds.
void put_fresult_line(TextBuf &b, Tag tag, const mevt_special_t &r, const array_hdef_t &def) {
  const int n = clamp_nval(r.nval);
  char *p = b.reserve(static_cast<std::size_t>(n + 2) * kMaxField);
  p = put_str(p, tag.text, tag.len);
  p = put_int(p, def.id);
  for (int k = 0; k < n; ++k) {
    *p++ = ' ';
    p = put_ftostr(p, r.val[k], -1000000.0);
  }
  *p++ = '\n';
  b.commit(p);
}

// Each fit with its result and the hits it used.
void put_fit_blocks(TextBuf &b, Tag tag, const WriteContext &c) {
  const mevt &e = *c.e;
  const Tag fresult = tag_of(FRESULT_line_1x1);
  const int nfit = safe_count(e.nfit, e.rec);
  const int nfdef = c.geo != nullptr ? safe_count(c.geo->n_fit, c.geo->def_fit) : 0;
  const int nuses = safe_count(e.nfit_uses, e.fit_uses);
  const mevt_uses_t *uses = sorted_uses(e.fit_uses, nuses);
  for (int i = 0; i < nfit; ++i) {
    put_fit_line(b, tag, e.rec[i]);
    if (e.fresult != nullptr) {
      const mevt_special_t &r = e.fresult[i];
      if (r.id >= 0 && r.id < nfdef) put_fresult_line(b, fresult, r, c.geo->def_fit[r.id]);
    }
    put_uses(b, uses, nuses, i);
  }
}

void put_ee_line(TextBuf &b, Tag tag, const WriteContext &) {
  b.append(tag.text, tag.len);
  b.append('\n');
}

// An event block, in the order of writing. Monte Carlo information blocks,
// the comments of hits and tracks and their user blocks are not written.
const WriterRow kEventWriters[] = {
    {&EM_line_1x1, put_em_line},
    {&COMMENT_line_1x1, put_event_comment},
    {&TR_line_1x1, put_tr_lines},
    {&HT_line_1x2, put_ht_lines},
    {&WF_line_2004x1, put_wf_lines},
    {&TRIG_block_1x1, put_trigger_blocks},
    {&STATUS_line_1x1, put_status_lines},
    {&FIT_block_1x1, put_fit_blocks},
    {&US_line_1x1, put_us_lines},
    {&EE_line_1x1, put_ee_line},
};

void put_block(TextBuf &b, const WriteContext &c, const WriterRow *rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) rows[i].write(b, tag_of(*rows[i].line), c);
}

}  // namespace

void put_header(TextBuf &b, const mcfile *fp, const array *geo) {
  const WriteContext c{fp, geo, nullptr, 100LL * fp->fmajor + fp->fminor};
  put_block(b, c, kHeaderWriters, std::size(kHeaderWriters));
}

void put_event(TextBuf &b, const mcfile *fp, const array *ar, const mevt *e) {
  const WriteContext c{fp, ar, e, 100LL * fp->fmajor + fp->fminor};
  put_block(b, c, kEventWriters, std::size(kEventWriters));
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
