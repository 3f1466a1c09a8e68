/* Prints every value the C reader puts into the records, one record per
 * line, so that the Python tests can compare the package's arrays with the
 * library's records without going through the binding. Floats are printed
 * with 9 significant digits, which gives back the same single-precision
 * number. "AR <code>" tells how the header read ended, the last line
 * "RC <code>" how the file ended. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexo.h>

static void block(const char *kind, const mevt_special_t *b) {
  int i, n = b->nval < 0 ? 0 : (b->nval > VEXO_MAXVAL ? VEXO_MAXVAL : b->nval);
  printf("%s %d %d", kind, b->id, n);
  for (i = 0; i < n; ++i) printf(" %.9g", b->val[i]);
  printf("\n");
}

static void track(const char *kind, const mtrack *t) {
  printf("%s %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %d %d %.9g %d\n", kind, t->id, t->e,
         t->x, t->y, t->z, t->t, t->costh, t->phi, t->px, t->py, t->pz, t->length, t->nmuon, t->parent, t->tag,
         t->weight, t->nuser);
}

int main(int argc, char **argv) {
  mcfile *fp;
  array *ar;
  mevt ev;
  int rc, i, k;
  if (argc != 2) {
    fprintf(stderr, "usage: dump_events FILE\n");
    return 2;
  }
  fp = vexo_mcopen(argv[1], "r", VEXO_FORMAT_F2000);
  if (!fp) {
    printf("OPENFAIL\n");
    return 0;
  }
  ar = malloc(sizeof *ar);
  if (!ar) return 1;
  vexo_init_array(ar);
  vexo_init_mevt(&ev);
  rc = vexo_rarr(fp, ar);
  printf("AR %d\n", rc);
  printf("A %d %d %d %d %d\n", ar->id, ar->nrun, ar->nch, ar->nstr, ar->is_calib.geo);
  for (i = 0; rc == VEXO_IO_OK && i < ar->nch && i < VEXO_MAXCHANNEL; ++i)
    printf("OM %.9g %.9g %.9g %.9g %d %d\n", ar->x[i], ar->y[i], ar->z[i], ar->costh[i], ar->str[i], ar->type[i]);
  while (rc == VEXO_IO_OK && (rc = vexo_revt(fp, ar, &ev)) == VEXO_IO_OK) {
    printf("E %d %d %d %d %d %.9g %.9g %u %d %d %d\n", ev.enr, ev.nrun, ev.mjd, ev.secs, ev.nsecs, ev.t_offset,
           ev.weight, ev.trigger, ev.nhits, ev.nch, ev.nstr);
    for (i = 0; i < ev.nhits; ++i) {
      const mhit *h = &ev.h[i];
      printf("H %d %d %.9g %.9g %.9g %d %d %d %.9g %d %d %d\n", h->ch, h->str, h->t, h->amp, h->tot, h->mt, h->ma,
             h->id, h->weight, h->hstat.n_tdc_edges, h->hstat.tdc_flag, h->nuser);
    }
    for (i = 0; i < ev.ntrack; ++i) track("T", &ev.gen[i]);
    for (i = 0; i < ev.nfit; ++i) {
      track("F", &ev.rec[i]);
      block("FR", &ev.fresult[i]);
    }
    for (i = 0; i < ev.nwf; ++i) {
      const waveform *w = &ev.wf[i];
      printf("W %d %d %d %d %d %.9g %.9g %.9g", w->id, w->om, w->ch, w->pa, w->ndigi, w->t_start, w->t_bin,
             w->baseline);
      for (k = 0; k < w->ndigi; ++k) printf(" %.9g", w->digi[k]);
      printf("\n");
    }
    for (i = 0; i < ev.ntrig; ++i) block("BT", &ev.ptrig[i]);
    for (i = 0; i < ev.nstat; ++i) block("BS", &ev.status[i]);
    for (i = 0; i < ev.nuser; ++i) block("BU", &ev.user[i]);
    for (i = 0; i < ev.nmcinfo; ++i) block("BM", &ev.mcinfo[i]);
    for (i = 0; i < ev.nfit_uses; ++i) printf("U fit %d %d\n", ev.fit_uses[i].hitid, ev.fit_uses[i].useid);
    for (i = 0; i < ev.ntrig_uses; ++i) printf("U trig %d %d\n", ev.trig_uses[i].hitid, ev.trig_uses[i].useid);
  }
  printf("RC %d\n", rc);
  vexo_free_mevt(&ev);
  vexo_free_array(ar);
  free(ar);
  vexo_mcclose(fp);
  return 0;
}
