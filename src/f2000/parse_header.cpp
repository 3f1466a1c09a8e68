// Parsers of the F2000 preamble and header lines: history, detector,
// calibration kinds, trigger/fit/status/user definitions, optical modules,
// channel calibrations, UTC calibration and the start time.
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "f2000/parse_internal.h"
#include "f2000/reader_internal.h"
#include "vexo/f2000.h"
#include "vexo/f2000_fields.h"
#include "vexo/messages.h"
#include "vexo/model.h"

using namespace vexo::detail;

namespace {

// Turns the text lines of an F2000 preamble and header into fields of the handle and of the header
// record. The block walk in reader.cpp calls one parser per buffered line; apart from the HI
// parser, each tokenizes that line, checks its token count and stores values. A nonzero return
// stops the walk and gets the line logged, but fields stored before the failure stay in the
// record. Order in the file matters: ARRAY supplies the counts and detector id that OM and the
// channel calibration lines use, and TRIG_PAR needs an earlier TRIG_DEF.
char kNotSet[] = "?";

// Channel number of the file (from 1) to a table index, checked against
// the header's channel count.
bool channel_index(const char *tok, const array *a, int *n) {
  // Widened before the subtraction because f2k_atoi clamps to the int range, and INT_MIN - 1 would
  // overflow an int. Text without digits reads as 0, becomes -1 and is refused below.
  long long ch = static_cast<long long>(f2k_atoi(tok)) - 1;
  // The table size caps the count because the ARRAY parser stores nch before refusing one that is
  // too large. With nch 5, channel 5 gives index 4 and channel 6 is refused; a count of -1 refuses
  // every channel.
  int nch = a->nch < VEXO_MAXCHANNEL ? a->nch : VEXO_MAXCHANNEL;
  if (ch < 0 || ch >= nch) return false;
  *n = static_cast<int>(ch);
  return true;
}

// A definition from a line's tokens: @p first is the index of the first
// word. VEXO_LINE_NOT_PARSED for more than 1000 words.
int fill_words(char (*words)[VEXO_MAXTAG], int *count, char **tok, int ntok, int first) {
  // Callers check the token count first, so this is zero or more. Zero words is a valid
  // definition.
  int nw = ntok - first;
  if (nw > VEXO_MAXDEF) return VEXO_LINE_NOT_PARSED;
  for (int i = 0; i < nw; ++i) f2k_copy_tag(words[i], tok[first + i]);
  *count = nw;
  return 0;
}

// The record comes from malloc, so it must go back through free, not delete.
struct HdefDeleter {
  void operator()(array_hdef_t *p) const { std::free(p); }
};
using HdefPtr = std::unique_ptr<array_hdef_t, HdefDeleter>;

// A definition record is 128 kB: keep it off the stack.
HdefPtr new_hdef() {
  // Gives an empty pointer when memory fails, which callers must test before filling the record.
  HdefPtr p(static_cast<array_hdef_t *>(std::malloc(sizeof(array_hdef_t))));
  if (p) vexo_init_array_hdef(p.get());
  return p;
}

}  // namespace

extern "C" int vexo_ovanta_HI_1x1(mcfile *fp, array *, mevt *, void *) {
  const char *line = f2k_current_line(fp);
  std::size_t n = std::strlen(line);
  // Skips the tag and its blank. A line with nothing after them adds a bare line feed to the
  // creator text.
  const char *rest = n > 3 ? line + 3 : "\n";
  vexo_append_comment(&fp->creator, rest);
  return 0;
}

extern "C" int vexo_ovanta_ARRAY_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  // The tag and exactly six fields.
  if (n != 7) return VEXO_ILF;
  a->id = vexo_ovanta_idet(tok[1]);
  // A "?" coordinate becomes 1000000, while an unknown count below becomes -1.
  a->longitude = f2k_to_float(vexo_ovanta_strtof(tok[2], 1000000.0));
  a->lattitude = f2k_to_float(vexo_ovanta_strtof(tok[3], 1000000.0));
  a->depth = f2k_to_float(vexo_ovanta_strtof(tok[4], 1000000.0));
  a->nstr = vexo_ovanta_strtoi(tok[5], -1);
  a->nch = vexo_ovanta_strtoi(tok[6], -1);
  if (a->nch > VEXO_MAXCHANNEL) return VEXO_TOO_MANY_CHANNELS;
  a->is_calib.geo = 1;
  return 0;
}

extern "C" int vexo_ovanta_KH_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  // Marks set by words ahead of an unknown one remain set when the line is refused; sloppy reading
  // passes over such words.
  for (int i = 1; i < n; ++i) {
    if (std::strcmp(tok[i], "ADC") == 0) a->is_calib.adc = 1;
    else if (std::strcmp(tok[i], "TDC") == 0) a->is_calib.tdc = 1;
    else if (std::strcmp(tok[i], "UTC") == 0) a->is_calib.utc = 1;
    else if (std::strcmp(tok[i], "TOT") == 0) a->is_calib.tot = 1;
    else if (!fp->sloppy) return VEXO_LINE_NOT_PARSED;
  }
  return 0;
}

extern "C" int vexo_ovanta_TRIG_DEF_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (n < 3) return VEXO_ILF;
  // Triggers are told apart by tag, not by number, because TRIG_PAR looks its definition up by
  // tag.
  if (vexo_get_hdef_tag(a->def_trig, a->n_trigger, tok[2]) >= 0) return VEXO_INCONSISTENT_GEOMETRY;
  HdefPtr def = new_hdef();
  if (!def) return VEXO_LIBRARY_ERROR;
  def->id = f2k_atoi(tok[1]);
  f2k_copy_tag(def->tag, tok[2]);
  if (int r = fill_words(def->words, &def->nwords, tok, n, 3)) return r;
  // The unique_ptr still owns the record here and frees it on return.
  vexo_array_add_trigger_def(a, def.get(), a->n_trigger);
  return 0;
}

extern "C" int vexo_ovanta_TRIG_PAR_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (n < 2) return VEXO_ILF;
  int k = vexo_get_hdef_tag(a->def_trig, a->n_trigger, tok[1]);
  // The trigger must be defined already, and parameters are accepted once. A line without any
  // leaves npars at 0, so a later one can still supply them.
  if (k < 0 || a->def_trig[k].npars > 0) return VEXO_INCONSISTENT_GEOMETRY;
  return fill_words(a->def_trig[k].pars, &a->def_trig[k].npars, tok, n, 2);
}

extern "C" int vexo_ovanta_FIT_DEF_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (n < 3) return VEXO_ILF;
  int id = f2k_atoi(tok[1]);
  // Unlike triggers, fits are identified by number, so two may share a tag.
  if (vexo_get_hdef_id(a->def_fit, a->n_fit, id) >= 0) return VEXO_INCONSISTENT_GEOMETRY;
  HdefPtr def = new_hdef();
  if (!def) return VEXO_LIBRARY_ERROR;
  def->id = id;
  f2k_copy_tag(def->tag, tok[2]);
  if (int r = fill_words(def->words, &def->nwords, tok, n, 3)) return r;
  vexo_array_add_fit_def(a, def.get(), a->n_fit);
  return 0;
}

extern "C" int vexo_ovanta_STAT_DEF_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (n < 2) return VEXO_ILF;
  // Status definitions are numbered in file order.
  if (vexo_get_hdef_id(a->def_stat, a->n_stat, a->n_stat) >= 0) return VEXO_INCONSISTENT_GEOMETRY;
  HdefPtr def = new_hdef();
  if (!def) return VEXO_LIBRARY_ERROR;
  // The line carries no number: the first definition gets 0, the next 1, and the words start one
  // token earlier than in TRIG_DEF.
  def->id = a->n_stat;
  f2k_copy_tag(def->tag, tok[1]);
  if (int r = fill_words(def->words, &def->nwords, tok, n, 2)) return r;
  vexo_array_add_stat_def(a, def.get(), a->n_stat);
  return 0;
}

extern "C" int vexo_ovanta_USER_DEF_1x1(mcfile *fp, array *a, mevt *, void *) {
  int n;
  char **tok = f2k_tokenize_current(fp, &n);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (n < 2) return VEXO_ILF;
  if (vexo_get_hdef_tag(a->def_user, a->n_user, tok[1]) >= 0) return VEXO_INCONSISTENT_GEOMETRY;
  HdefPtr def = new_hdef();
  if (!def) return VEXO_LIBRARY_ERROR;
  // The line has no number either, so id keeps its initial value and the tag alone must be unique.
  f2k_copy_tag(def->tag, tok[1]);
  if (int r = fill_words(def->words, &def->nwords, tok, n, 2)) return r;
  vexo_array_add_user_def(a, def.get(), a->n_user);
  return 0;
}

extern "C" int vexo_ovanta_OM_1x1(mcfile *fp, array *a, mevt *, void *) {
  int ntok;
  char **tok = f2k_tokenize_current(fp, &ntok);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (ntok < 8) return VEXO_ILF;
  int n;
  if (!channel_index(tok[1], a, &n)) return VEXO_INCONSISTENT_GEOMETRY;
  a->str[n] = f2k_atoi(tok[3]);
  // The string number is bounded by the count from the ARRAY line.
  if (a->str[n] > a->nstr) return VEXO_INCONSISTENT_GEOMETRY;
  long long clust = static_cast<long long>(f2k_atoi(tok[2])) - 1;
  // The file counts from 1, so 3 is stored as 2. The clamp handles a token already at INT_MIN,
  // whose decrement no longer fits an int.
  a->clust[n] = clust < INT_MIN ? INT_MIN : static_cast<int>(clust);
  float *pos[3] = {&a->x[n], &a->y[n], &a->z[n]};
  for (int i = 0; i < 3; ++i) {
    *pos[i] = f2k_to_float(f2k_strtod(tok[4 + i]));
    // Text without a number reads as 0 and passes; only a NaN coordinate refuses the line.
    if (std::isnan(*pos[i])) return VEXO_ILF;
  }
  a->costh[n] = vexo_ovanta_fori(tok[7]);
  // The type lookup also takes the detector id, which the ARRAY line sets.
  a->type[n] = vexo_ovanta_iomid(ntok > 8 ? tok[8] : "unknown", a->id);
  // From here on the fields are optional, and a field left out gets the same value as one given as
  // "?".
  a->serial[n] = ntok > 9 ? vexo_ovanta_strtoi(tok[9], -1) : -1;
  a->sensit[n] = ntok > 10 ? f2k_to_float(vexo_ovanta_strtof(tok[10], 1.0)) : 1.0f;
  a->thresh[n] = ntok > 11 ? f2k_to_float(vexo_ovanta_strtof(tok[11], 1e-9)) : 1e-9f;
  a->is_calib.geo = 1;
  return 0;
}

namespace {

// Shared body of the three calibration parsers; the table entry says which fields, defaults and
// flags apply.
int parse_calib_line(mcfile *fp, array *a, const CalibLine &kind) {
  int ntok;
  char **tok = f2k_tokenize_current(fp, &ntok);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  // Tag, channel and three values make five tokens; four pass only for kinds whose third value may
  // be left out.
  if (ntok != 5 && !(kind.third_optional && ntok == 4)) return VEXO_ILF;
  int n;
  if (!channel_index(tok[1], a, &n)) return VEXO_INCONSISTENT_GEOMETRY;
  array_calib_t &c = a->cal[n];
  for (int i = 0; i < 3; ++i) {
    // A third value left out is stored as 0, whereas a "?" takes the kind's own default, such as 1
    // for the second value of KTOT.
    c.*kind.value[i] =
        2 + i < ntok ? f2k_to_float(vexo_ovanta_strtof(tok[2 + i], kind.missing[i])) : 0.0f;
  }
  // Bits accumulate over lines: a channel with KTDC (1), KADC (2) and KTOT (4) ends with 7.
  c.flag |= kind.flag;
  if (kind.marks_header) a->is_calib.*kind.written_if = 1;
  return 0;
}

}  // namespace

namespace vexo::detail {

// The parsers below pick entries by position, so reordering the table would make them store values
// in the wrong fields.
const CalibLine kCalibLines[3] = {
    {&KADC_line_1x1,
     {&array_calib_t::ped, &array_calib_t::beta_a, &array_calib_t::kappa},
     {0.0, 0.0, 0.0},
     true,
     2,
     &array_calib_stat_t::adc,
     true},
    // The "KH" line, not these lines, says that a header has TDC calibrations.
    {&KTDC_line_1x1,
     {&array_calib_t::beta_t, &array_calib_t::t_0, &array_calib_t::alpha_t},
     {0.0, 0.0, 0.0},
     false,
     1,
     &array_calib_stat_t::tdc,
     false},
    {&KTOT_line_1x1,
     {&array_calib_t::ped_tot, &array_calib_t::beta_tot, &array_calib_t::kappa_tot},
     {0.0, 1.0, 0.0},
     true,
     4,
     &array_calib_stat_t::tot,
     true},
};

}  // namespace vexo::detail

extern "C" int vexo_ovanta_KADC_1x1(mcfile *fp, array *a, mevt *, void *) {
  return parse_calib_line(fp, a, kCalibLines[0]);
}

extern "C" int vexo_ovanta_KTDC_1x1(mcfile *fp, array *a, mevt *, void *) {
  // This kind insists on all three values.
  return parse_calib_line(fp, a, kCalibLines[1]);
}

extern "C" int vexo_ovanta_KTOT_1x1(mcfile *fp, array *a, mevt *, void *) {
  return parse_calib_line(fp, a, kCalibLines[2]);
}

extern "C" int vexo_ovanta_KUTC_1x1(mcfile *fp, array *a, mevt *, void *) {
  int ntok;
  char **tok = f2k_tokenize_current(fp, &ntok);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (ntok != 3) return VEXO_ILF;
  f2k_copy_tag(a->cal_utc.utc_src, tok[1]);
  // Cuts the token at the point so that each half converts as an integer, then restores it. For
  // example, "12.5" gives 12 seconds and 5 nanoseconds. The header's UTC mark is not set here; it
  // comes from the KH line.
  if (char *dot = std::strchr(tok[2], '.')) {
    // The digits after the point are a count of nanoseconds, not a fraction.
    *dot = '\0';
    a->cal_utc.secs = vexo_ovanta_strtoi(tok[2], 0);
    a->cal_utc.nsecs = vexo_ovanta_strtoi(dot + 1, 0);
    *dot = '.';
  } else {
    a->cal_utc.secs = vexo_ovanta_strtoi(tok[2], 0);
    a->cal_utc.nsecs = 0;
  }
  return 0;
}

extern "C" int vexo_ovanta_TBEGIN_1x1(mcfile *fp, array *a, mevt *, void *) {
  int ntok;
  char **tok = f2k_tokenize_current(fp, &ntok);
  if (tok == nullptr) return VEXO_LIBRARY_ERROR;
  if (ntok < 1 || ntok > 4) return VEXO_ILF;
  int year = vexo_ovanta_strtoi(ntok > 1 ? tok[1] : kNotSet, 1970);
  int day = vexo_ovanta_strtoi(ntok > 2 ? tok[2] : kNotSet, 1);
  int sec = vexo_ovanta_strtoi(ntok > 3 ? tok[3] : kNotSet, 0);
  // Two-digit years pivot at 70: 5 becomes 2005 and 99 becomes 1999. Years from 1901 on are taken
  // as written.
  if (year < 0) year = 1970;
  else if (year < 70) year += 2000;
  else if (year <= 1900) year += 1900;
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
  long long begin = static_cast<long long>(timegm(&t));
  // The day is counted from 1 within the year: year 97, day 32, second 10 is 1 February 1997,
  // 00:00:10. The remainder keeps a large second count from moving the date, so 86400 counts as 0.
  begin += (static_cast<long long>(day) - 1) * 86400LL + sec % 86400;
  a->tbegin = static_cast<time_t>(begin);
  return 0;
}
