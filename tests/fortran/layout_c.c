/* The C side of the layout test: offsetof and sizeof of every field of the
 * records shared with Fortran through COMMON blocks. layout.f90 reports what
 * its declarations in vexo.fi give; every field must be reported once. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vexo.h>

/* Compares the memory layout of the shared records as the C compiler and Fortran see it. The
   Fortran program calls check_field_ and check_record_ with names, offsets and sizes; each call
   looks up the name in a table built with offsetof and sizeof and prints any difference. Both add
   to one failure count, and each field entry remembers how often it was reported. layout_failures_
   must come last, because it turns fields not reported exactly once into failures before handing
   back the total. */
typedef struct {
  const char *block;
  const char *field;
  size_t offset;
  size_t size;
  int seen;
} field_t;

/* The names become strings, so they must be spelled as Fortran sends them. The null pointer is
   never followed, since sizeof does not evaluate its operand here. */
#define F(type, name) {#type, #name, offsetof(type, name), sizeof(((type *)0)->name), 0}

/* Not const, because the seen counts change. A new field of a record belongs here too: if Fortran
   reports a field that is not listed, that counts as a failure. */
static field_t fields[] = {
    F(mevt_special_t, id), F(mevt_special_t, nval), F(mevt_special_t, val),

    F(mtrack, id), F(mtrack, e), F(mtrack, x), F(mtrack, y), F(mtrack, z), F(mtrack, t),
    F(mtrack, costh), F(mtrack, phi), F(mtrack, px), F(mtrack, py), F(mtrack, pz),
    F(mtrack, length), F(mtrack, nmuon), F(mtrack, parent), F(mtrack, tag), F(mtrack, weight),
    F(mtrack, nuser), F(mtrack, user), F(mtrack, comment), F(mtrack, tmp),

    F(waveform, id), F(waveform, om), F(waveform, ch), F(waveform, pa), F(waveform, ndigi),
    F(waveform, t_start), F(waveform, t_bin), F(waveform, baseline), F(waveform, digi),

    F(mevt, nrun), F(mevt, enr), F(mevt, mjd), F(mevt, secs), F(mevt, nsecs),
    F(mevt, t_offset), F(mevt, weight), F(mevt, ee), F(mevt, nch), F(mevt, nstr),
    F(mevt, nhits), F(mevt, nwf), F(mevt, ntrack), F(mevt, nfit), F(mevt, nuser),
    F(mevt, nstat), F(mevt, ntrig), F(mevt, nmcinfo), F(mevt, ntrig_uses), F(mevt, nfit_uses),
    F(mevt, sort_status), F(mevt, event_id), F(mevt, trigger), F(mevt, trigid), F(mevt, h),
    F(mevt, wf), F(mevt, gen), F(mevt, rec), F(mevt, fresult), F(mevt, user), F(mevt, status),
    F(mevt, ptrig), F(mevt, mcinfo), F(mevt, trig_uses), F(mevt, fit_uses), F(mevt, comment),
    F(mevt, tmp),

    F(vexo_fmhit_t, ch), F(vexo_fmhit_t, str), F(vexo_fmhit_t, t), F(vexo_fmhit_t, amp),
    F(vexo_fmhit_t, tot), F(vexo_fmhit_t, mt), F(vexo_fmhit_t, ma), F(vexo_fmhit_t, id),
    F(vexo_fmhit_t, weight), F(vexo_fmhit_t, n_tdc_edges), F(vexo_fmhit_t, tdc_flag),

    F(array_hdef_t, id), F(array_hdef_t, tag), F(array_hdef_t, nwords), F(array_hdef_t, npars),
    F(array_hdef_t, words), F(array_hdef_t, pars),

    F(array_calib_t, beta_t), F(array_calib_t, t_0), F(array_calib_t, alpha_t),
    F(array_calib_t, ped), F(array_calib_t, beta_a), F(array_calib_t, kappa),
    F(array_calib_t, ped_tot), F(array_calib_t, beta_tot), F(array_calib_t, kappa_tot),
    F(array_calib_t, flag),

    F(array_calib_stat_t, geo), F(array_calib_stat_t, adc), F(array_calib_stat_t, tdc),
    F(array_calib_stat_t, tot), F(array_calib_stat_t, utc),

    F(array_calib_utc_t, utc_src), F(array_calib_utc_t, secs), F(array_calib_utc_t, nsecs),

    F(array, id), F(array, nch), F(array, nstr), F(array, longitude), F(array, lattitude),
    F(array, depth), F(array, nrun), F(array, str), F(array, clust), F(array, x), F(array, y),
    F(array, z), F(array, costh), F(array, type), F(array, serial), F(array, thresh),
    F(array, sensit), F(array, n_trigger), F(array, n_user), F(array, n_fit), F(array, n_stat),
    F(array, n_mcinfo), F(array, tbegin), F(array, tend), F(array, is_calib), F(array, cal),
    F(array, cal_utc), F(array, def_trig), F(array, def_user), F(array, def_fit),
    F(array, def_stat), F(array, def_mcinfo), F(array, array_id), F(array, comment),
    F(array, tmp),
};

#define NFIELDS (sizeof fields / sizeof fields[0])

/* The total size shows what field offsets cannot, such as padding after the last field. */
static const struct {
  const char *block;
  size_t size;
} records[] = {
    {"mevt_special_t", sizeof(mevt_special_t)}, {"mtrack", sizeof(mtrack)},
    {"waveform", sizeof(waveform)},             {"mevt", sizeof(mevt)},
    {"vexo_fmhit_t", sizeof(vexo_fmhit_t)},     {"array_hdef_t", sizeof(array_hdef_t)},
    {"array_calib_t", sizeof(array_calib_t)},   {"array_calib_stat_t", sizeof(array_calib_stat_t)},
    {"array_calib_utc_t", sizeof(array_calib_utc_t)}, {"array", sizeof(array)},
};

/* Only ever grows, and layout_failures_ adds to it as well, so a second call of that routine would
   count the same unreported fields again. */
static int failures = 0;

/* A Fortran text argument: blank-padded, with its length passed hidden. */
static void fortran_text(char *out, size_t room, const char *s, size_t len) {
  while (len > 0 && s[len - 1] == ' ') --len;
  /* Keeps one byte for the terminator; with the 64-byte buffers used here, a name is cut after 63
     characters. */
  if (len >= room) len = room - 1;
  memcpy(out, s, len);
  out[len] = '\0';
}

/* Follows the gfortran calling convention: a trailing underscore, numbers passed by address, and
   the text lengths by value after the other arguments, in the order of the texts. */
void check_field_(const char *block, const char *field, const int64_t *offset, const int64_t *size,
                  size_t block_len, size_t field_len) {
  char b[64];
  char f[64];
  fortran_text(b, sizeof b, block, block_len);
  fortran_text(f, sizeof f, field, field_len);
  for (size_t i = 0; i < NFIELDS; ++i) {
    /* Both names have to match, as a field name such as id occurs in several records. */
    if (strcmp(fields[i].block, b) != 0 || strcmp(fields[i].field, f) != 0) continue;
    /* Counted before the comparison, so a field with a wrong offset is not reported a second time
       as never compared. */
    ++fields[i].seen;
    /* A negative value from Fortran turns into a huge unsigned one and so cannot match. */
    if ((size_t)*offset != fields[i].offset || (size_t)*size != fields[i].size) {
      printf("%s.%s: Fortran offset %lld size %lld, C offset %zu size %zu\n", b, f,
             (long long)*offset, (long long)*size, fields[i].offset, fields[i].size);
      ++failures;
    }
    return;
  }
  /* Reached only when no entry matched; a misspelled name is thus a failure and is not passed
     over. */
  printf("%s.%s: no such field in C\n", b, f);
  ++failures;
}

void check_record_(const char *block, const int64_t *size, size_t block_len) {
  char b[64];
  fortran_text(b, sizeof b, block, block_len);
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    if (strcmp(records[i].block, b) != 0) continue;
    if ((size_t)*size != records[i].size) {
      printf("%s: Fortran size %lld, C size %zu\n", b, (long long)*size, records[i].size);
      ++failures;
    }
    return;
  }
  printf("%s: no such record in C\n", b);
  ++failures;
}

/* Every C field must have been compared exactly once. */
void layout_failures_(int *n) {
  for (size_t i = 0; i < NFIELDS; ++i) {
    /* Zero means that Fortran never reported the field, two or more that it was reported
       repeatedly; each such field adds one failure. */
    if (fields[i].seen != 1) {
      printf("%s.%s: compared %d times\n", fields[i].block, fields[i].field, fields[i].seen);
      ++failures;
    }
  }
  *n = failures;
}
