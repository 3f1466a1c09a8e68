// The halvek ASCII format: writing.

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "f2000/fields_internal.h"
#include "formats/halvek_internal.h"
#include "vexo/halvek.h"
#include "vexo/model.h"
#include "vexo/physics.h"
#include "vexo/sky.h"

namespace {

// Every writer line ends with a newline; fpos counts the lines written.
void put_line(mcfile *fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put_line(mcfile *fp, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(fp->fp, fmt, ap);
  va_end(ap);
  ++fp->fpos;
}

long mm(float metres) { return vexo_nint(static_cast<double>(metres) * 1000.0); }

int clamp_nch(int nch) { return nch < 0 ? 0 : (nch > VEXO_MAXCHANNEL ? VEXO_MAXCHANNEL : nch); }

int orientation_code(float costh) {
  if (costh > 0.5f) return 1;
  if (costh < -0.5f) return 2;
  return 0;
}

// Length of a tag field, which may fill its 64 bytes without a terminator.
int tag_len(const char *tag) { return static_cast<int>(strnlen(tag, VEXO_MAXTAG)); }

// The result of a writer: the stream keeps its error once a write was
// refused, so this also reports a failure of an earlier write.
int write_result(const mcfile *fp) { return std::ferror(fp->fp) ? VEXO_WRITE_ERROR : 0; }

// An event's lines are assembled in one buffer per thread and written with
// one fwrite: the conversions below give the bytes of the printf
// conversions named beside them, without a formatted print per field.
using vexo::detail::put_g;
using vexo::detail::put_int;
using vexo::detail::put_str;
using vexo::detail::TextBuf;

thread_local TextBuf t_event;

// Room for any one line but the U lines: no field of these lines takes more
// than 64 bytes ("%.2f" of the largest float takes 43).
constexpr std::size_t kLineRoom = 20 * 64;

/// "%lld", "%li"
char *put_ll(char *p, long long v) { return std::to_chars(p, p + 24, v).ptr; }
/// "%.2f"
char *put_f2(char *p, double v) {
  // A float times 100 is exact in a double (24 + 7 bits of mantissa), so
  // rounding that to an integer rounds as printf does: ties to even.
  if (std::fabs(v) < 1e15 && static_cast<double>(static_cast<float>(v)) == v) {
    static constexpr char kTwoDigits[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    const auto n = static_cast<unsigned long long>(std::fabs(std::nearbyint(v * 100.0)));
    if (std::signbit(v)) *p++ = '-';
    p = std::to_chars(p, p + 24, n / 100).ptr;
    *p++ = '.';
    return put_str(p, kTwoDigits + 2 * (n % 100), 2);
  }
  return std::to_chars(p, p + 64, v, std::chars_format::fixed, 2).ptr;
}
inline char *put_sp(char *p) {
  *p = ' ';
  return p + 1;
}

// "%li %li %li %g %g %g %li %.2f" of a track: position in millimetres,
// direction, energy and time.
char *put_track_fields(char *p, const mtrack &t) {
  p = put_ll(p, mm(t.x));
  p = put_ll(put_sp(p), mm(t.y));
  p = put_ll(put_sp(p), mm(t.z));
  p = put_g(put_sp(p), static_cast<double>(t.px));
  p = put_g(put_sp(p), static_cast<double>(t.py));
  p = put_g(put_sp(p), static_cast<double>(t.pz));
  p = put_ll(put_sp(p), vexo_nint(t.e));
  return put_f2(put_sp(p), static_cast<double>(t.t));
}

}  // namespace

extern "C" int vexo_wrcomment_ascii(mcfile *fp, const char *s) {
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  if (s == nullptr) return 0;
  const char *p = s;
  while (*p != '\0') {
    const char *nl = std::strchr(p, '\n');
    std::size_t len = nl ? static_cast<std::size_t>(nl - p) : std::strlen(p);
    if (len > 0) {
      // A stored line begins with its comment marker ("!", or the blank of
      // a history line), which the "C " tag replaces. Lines taken from other
      // formats may come without one (an F2000 history line begins with the
      // program name): a letter or digit is text and stays.
      const std::size_t skip = std::isalnum(static_cast<unsigned char>(p[0])) ? 0 : 1;
      std::fputs("C ", fp->fp);
      std::fwrite(p + skip, 1, len - skip, fp->fp);
      std::fputc('\n', fp->fp);
      ++fp->fpos;
    }
    p += len;
    if (*p == '\n') ++p;
  }
  return write_result(fp);
}

extern "C" int vexo_warr_ascii(mcfile *fp, const array *geo) {
  if (fp == nullptr || fp->fp == nullptr || geo == nullptr) return VEXO_LIBRARY_ERROR;
  const halvek_fp_t &h = fp->info.halvek;
  put_line(fp, "V %i\n", -7);
  vexo_wrcomment_ascii(fp, fp->creator);
  vexo_wrcomment_ascii(fp, fp->comment);
  // An empty version word would let the next field take its place on
  // reading; a character that is no letter would end the line early.
  const char *vers = h.mc_vers[0] != '\0' ? h.mc_vers : "0.";
  const int id = std::isgraph(static_cast<unsigned char>(h.mc_id)) ? h.mc_id : 'U';
  put_line(fp, "M %c %.*s %i %i %i %i %i %i\n", id, VEXO_MAXLINE - 1, vers, geo->nrun, geo->id,
           h.igen, h.igtrack, h.daswrun, vexo_o_rdateconv(h.time));
  for (int i = 0; i < geo->n_trigger && geo->def_trig != nullptr; ++i)
    put_line(fp, "Q U %.*s -1 -1 -1. -1.\n", tag_len(geo->def_trig[i].tag), geo->def_trig[i].tag);
  vexo_wrcomment_ascii(fp, geo->comment);
  if (geo->nch > 0 || geo->id > 0)
    put_line(fp, "G %i %i %i %.2f %.2f %.1f\n", geo->id, geo->nch, geo->nstr,
             static_cast<double>(geo->lattitude), static_cast<double>(geo->longitude),
             static_cast<double>(geo->depth));
  const int nch = clamp_nch(geo->nch);
  for (int i = 0; i < nch; ++i)
    put_line(fp, "P %i %i %i %i %li %li %li %i %lld %f %f\n", i + 1, geo->type[i], geo->serial[i],
             geo->str[i], mm(geo->x[i]), mm(geo->y[i]), mm(geo->z[i]),
             orientation_code(geo->costh[i]), static_cast<long long>(geo->clust[i]) + 1,
             static_cast<double>(geo->thresh[i]), static_cast<double>(geo->sensit[i]));
  if (geo->is_calib.adc || geo->is_calib.tdc) {
    for (int i = 0; i < nch; ++i) {
      const array_calib_t &c = geo->cal[i];
      put_line(fp, "K %i %.5f %.3f %.3f %.2f %.5f %.2f\n", i + 1, static_cast<double>(c.beta_t),
               static_cast<double>(c.t_0), static_cast<double>(c.alpha_t),
               static_cast<double>(c.ped), static_cast<double>(c.beta_a),
               static_cast<double>(c.kappa));
    }
  }
  return write_result(fp);
}

extern "C" int vexo_wevt_ascii(mcfile *fp, const mevt *event, const array *ar) {
  if (fp == nullptr || fp->fp == nullptr || event == nullptr) return VEXO_LIBRARY_ERROR;
  const mevt &ev = *event;
  TextBuf &b = t_event;
  b.clear();
  int lines = 0;
  // Seconds since 1970 of the event; -1 when it has no date.
  const long long unix_time = vexo_mjd_to_unixtime(ev.mjd, ev.secs);
  {
    // "E %i %i %lld %i %i %i %i %li %li %i %s\n"
    char *p = put_str(b.reserve(kLineRoom), "E ", 2);
    p = put_int(p, ev.enr);
    p = put_int(put_sp(p), ev.nhits);
    p = put_ll(put_sp(p), unix_time);
    p = put_int(put_sp(p), ev.nsecs);
    p = put_str(p, " 0 0 0 ", 7);
    p = put_ll(p, static_cast<long>(ev.trigger));
    p = put_ll(put_sp(p), vexo_nint(ev.t_offset));
    p = put_int(put_sp(p), ev.ntrack);
    p = put_str(p, " Q1\n", 4);
    b.commit(p);
    ++lines;
  }
  for (int i = 0; i < ev.ntrack && ev.gen != nullptr; ++i) {
    // "T %i %li %li %li %g %g %g %li %.2f %i %li\n"
    const mtrack &t = ev.gen[i];
    char *p = put_str(b.reserve(kLineRoom), "T ", 2);
    p = put_int(p, t.tag);
    p = put_track_fields(put_sp(p), t);
    p = put_int(put_sp(p), t.id);
    p = put_ll(put_sp(p), mm(t.length));
    *p++ = '\n';
    b.commit(p);
    ++lines;
  }
  for (int i = 0; i < ev.nhits && ev.h != nullptr; ++i) {
    // "H %i %lld %g %.2f %.2f %s %i", then " %i\n" or "\n"
    const mhit &h = ev.h[i];
    char *p = put_str(b.reserve(kLineRoom), "H ", 2);
    p = put_int(p, h.str);
    p = put_ll(put_sp(p), static_cast<long long>(h.ch) + 1);
    p = put_g(put_sp(p), static_cast<double>(h.tot));
    p = put_f2(put_sp(p), static_cast<double>(h.amp));
    p = put_f2(put_sp(p), static_cast<double>(h.t));
    p = put_str(p, " U0 ", 4);
    p = put_int(p, h.mt);
    if (h.ma >= 1) p = put_int(put_sp(p), h.ma);
    *p++ = '\n';
    b.commit(p);
    ++lines;
  }
  for (int i = 0; i < ev.nfit && ev.rec != nullptr; ++i) {
    const mtrack &t = ev.rec[i];
    float jk[7] = {-1, -1, -1, -1, -1, -1, -1};
    if (ev.fresult != nullptr && ar != nullptr && ar->def_fit != nullptr) {
      const mevt_special_t &r = ev.fresult[i];
      if (r.id >= 0 && r.id < ar->n_fit && vexo_is_this_jk(&ar->def_fit[r.id], &r))
        for (int k = 0; k < 7; ++k) jk[k] = r.val[k];
    }
    // "F %i %li %li %li %g %g %g %li %.2f %g %g %g %g %g %i %i %li\n"
    char *p = put_str(b.reserve(kLineRoom), "F ", 2);
    p = put_int(p, static_cast<int>(vexo_nint(jk[0])));
    p = put_track_fields(put_sp(p), t);
    for (int k = 1; k <= 5; ++k) p = put_g(put_sp(p), static_cast<double>(jk[k]));
    p = put_int(put_sp(p), static_cast<int>(vexo_nint(jk[6])));
    p = put_int(put_sp(p), t.id);
    p = put_ll(put_sp(p), mm(t.length));
    *p++ = '\n';
    b.commit(p);
    ++lines;
  }
  for (int i = 0; i < ev.nuser && ev.user != nullptr; ++i) {
    // "U", then " %g" for each value
    const mevt_special_t &u = ev.user[i];
    const int n = u.nval < 0 ? 0 : (u.nval > VEXO_MAXVAL ? VEXO_MAXVAL : u.nval);
    char *p = b.reserve(static_cast<std::size_t>(n + 2) * vexo::detail::kMaxField);
    *p++ = 'U';
    for (int k = 0; k < n; ++k) p = put_g(put_sp(p), static_cast<double>(u.val[k]));
    *p++ = '\n';
    b.commit(p);
    ++lines;
  }
  std::fwrite(b.data(), 1, b.size(), fp->fp);
  fp->fpos += lines;
  vexo_wrcomment_ascii(fp, ev.comment);
  return write_result(fp);
}
