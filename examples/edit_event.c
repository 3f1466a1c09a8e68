/* Build an event in memory, edit it and print it.
 *
 * Shows the life cycle of the records (init, edit, free) and the editing
 * operations: hits are inserted at chosen positions, one is removed together
 * with the uses pairs that refer to it, and the rest are sorted by time.
 */
#include <stdio.h>

#include <vexo.h>

static void print_event(const char *title, const mevt *ev) {
  int i;
  printf("%s: run %d event %d, %d hits, %d fits, %d fit-uses pairs\n", title, ev->nrun,
         ev->enr, ev->nhits, ev->nfit, ev->nfit_uses);
  for (i = 0; i < ev->nhits; ++i) {
    const mhit *h = &ev->h[i];
    printf("  hit id %d  ch %d  t %8.2f  amp %5.2f\n", h->id, h->ch, (double)h->t,
           (double)h->amp);
  }
  for (i = 0; i < ev->nfit; ++i) {
    const mtrack *t = &ev->rec[i];
    printf("  fit %d  costh %6.3f  phi %6.3f  dir (%6.3f %6.3f %6.3f)  rchi2 %g\n", i,
           (double)t->costh, (double)t->phi, (double)t->px, (double)t->py, (double)t->pz,
           (double)ev->fresult[i].val[1]);
  }
}

int main(void) {
  static const struct {
    int ch;
    float t;
    float amp;
  } raw[] = {{12, 830.5f, 1.2f}, {3, 412.0f, 0.8f}, {7, 655.25f, 2.5f}};
  mevt ev;
  mhit h;
  mtrack fit;
  mevt_special_t result;
  int i;
  int status = 0;

  vexo_init_mevt(&ev);
  ev.nrun = 1001;
  ev.enr = 42;

  for (i = 0; i < 3; ++i) {
    vexo_init_mhit(&h);
    h.ch = raw[i].ch;
    h.t = raw[i].t;
    h.amp = raw[i].amp;
    h.id = vexo_unique_mhit_id(&ev);
    status |= vexo_add_mhit(&ev, &h, ev.nhits);
  }

  /* A reconstructed track coming from 60 degrees zenith, with its result. */
  vexo_init_mtrack(&fit);
  fit.costh = 0.5f;
  fit.phi = 1.0f;
  vexo_tau_tr(&fit);
  vexo_init_fit_jk(&result, 0);
  result.val[1] = 1.7f; /* rchi2 */
  status |= vexo_add_fit(&ev, &fit, &result, 0);
  status |= vexo_create_fit_uses(&ev, 0);
  print_event("built", &ev);

  /* An early hit goes in front; the hit with id 1 goes out with its pairs. */
  vexo_init_mhit(&h);
  h.ch = 5;
  h.t = 120.0f;
  h.amp = 0.4f;
  h.id = vexo_unique_mhit_id(&ev);
  status |= vexo_add_mhit(&ev, &h, 0);
  i = vexo_mevt_ihit(&ev, 1);
  status |= vexo_del_ihit_uses(&ev, 1);
  status |= vexo_del_mhit(&ev, i);
  status |= vexo_sort_hits(&ev, NULL, VEXO_TM_SORT);
  print_event("edited and sorted by time", &ev);

  vexo_free_mevt(&ev);
  if (status != 0) {
    fprintf(stderr, "edit_event: an editing step failed\n");
    return 1;
  }
  return 0;
}
