// The halvek ASCII format: writing.

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
  // Seconds since 1970 of the event; -1 when it has no date.
  const long long unix_time = vexo_mjd_to_unixtime(ev.mjd, ev.secs);
  put_line(fp, "E %i %i %lld %i %i %i %i %li %li %i %s\n", ev.enr, ev.nhits, unix_time, ev.nsecs,
           0, 0, 0, static_cast<long>(ev.trigger), vexo_nint(ev.t_offset), ev.ntrack, "Q1");
  for (int i = 0; i < ev.ntrack && ev.gen != nullptr; ++i) {
    const mtrack &t = ev.gen[i];
    put_line(fp, "T %i %li %li %li %g %g %g %li %.2f %i %li\n", t.tag, mm(t.x), mm(t.y), mm(t.z),
             static_cast<double>(t.px), static_cast<double>(t.py), static_cast<double>(t.pz),
             vexo_nint(t.e), static_cast<double>(t.t), t.id, mm(t.length));
  }
  for (int i = 0; i < ev.nhits && ev.h != nullptr; ++i) {
    const mhit &h = ev.h[i];
    std::fprintf(fp->fp, "H %i %lld %g %.2f %.2f %s %i", h.str, static_cast<long long>(h.ch) + 1,
                 static_cast<double>(h.tot), static_cast<double>(h.amp), static_cast<double>(h.t),
                 "U0", h.mt);
    if (h.ma >= 1)
      put_line(fp, " %i\n", h.ma);
    else
      put_line(fp, "\n");
  }
  for (int i = 0; i < ev.nfit && ev.rec != nullptr; ++i) {
    const mtrack &t = ev.rec[i];
    float jk[7] = {-1, -1, -1, -1, -1, -1, -1};
    if (ev.fresult != nullptr && ar != nullptr && ar->def_fit != nullptr) {
      const mevt_special_t &r = ev.fresult[i];
      if (r.id >= 0 && r.id < ar->n_fit && vexo_is_this_jk(&ar->def_fit[r.id], &r))
        for (int k = 0; k < 7; ++k) jk[k] = r.val[k];
    }
    put_line(fp, "F %i %li %li %li %g %g %g %li %.2f %g %g %g %g %g %i %i %li\n",
             static_cast<int>(vexo_nint(jk[0])), mm(t.x), mm(t.y), mm(t.z),
             static_cast<double>(t.px), static_cast<double>(t.py), static_cast<double>(t.pz),
             vexo_nint(t.e), static_cast<double>(t.t), static_cast<double>(jk[1]),
             static_cast<double>(jk[2]), static_cast<double>(jk[3]), static_cast<double>(jk[4]),
             static_cast<double>(jk[5]), static_cast<int>(vexo_nint(jk[6])), t.id, mm(t.length));
  }
  for (int i = 0; i < ev.nuser && ev.user != nullptr; ++i) {
    const mevt_special_t &u = ev.user[i];
    std::fputc('U', fp->fp);
    const int n = u.nval < 0 ? 0 : (u.nval > VEXO_MAXVAL ? VEXO_MAXVAL : u.nval);
    for (int k = 0; k < n; ++k) std::fprintf(fp->fp, " %g", static_cast<double>(u.val[k]));
    put_line(fp, "\n");
  }
  vexo_wrcomment_ascii(fp, ev.comment);
  return write_result(fp);
}
