/* The public header compiles as strict C99, and a C program can build,
 * write, read back and free records through the shared library. */
#define _POSIX_C_SOURCE 200809L
#include <vexo.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Returns from the enclosing function with 1 at the first false condition, so later checks may
   rely on earlier ones. The do-while wrapper makes a use with its semicolon a single statement,
   also inside an if. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

int main(void) {
  static array ar; /* too large for the stack */
  mevt ev, back;
  mhit h;
  mcfile *out, *in;
  char name[] = "/tmp/vexo-c-api-XXXXXX";
  int fd, i;

  /* Layouts that other languages mirror. */
  CHECK(sizeof(int) == 4 && sizeof(float) == 4);
  /* Two ints must come before val with no padding after them, which puts it at byte 8. */
  CHECK(offsetof(mevt_special_t, val) == 2 * sizeof(int));
  CHECK(sizeof(((array_hdef_t *)0)->words) == 1000 * 64);

  vexo_init_array(&ar);
  ar.nch = 2;
  ar.nstr = 1;
  ar.str[0] = ar.str[1] = 1;
  ar.z[1] = -10.0f;
  ar.is_calib.geo = 1;

  vexo_init_mevt(&ev);
  ev.nrun = 7;
  ev.enr = 42;
  /* Times run 100, 90, 80 on channels 0, 1, 0, so the time sort has to bring the hit added last to
     the front. */
  for (i = 0; i < 3; ++i) {
    vexo_init_mhit(&h);
    h.ch = i % 2;
    h.t = 100.0f - 10.0f * (float)i;
    h.amp = 1.5f;
    h.id = i;
    CHECK(vexo_add_mhit(&ev, &h, ev.nhits) == 0);
  }
  CHECK(ev.nhits == 3);
  CHECK(vexo_sort_hits(&ev, &ar, VEXO_TM_SORT) == 0);
  CHECK(ev.h[0].t == 80.0f);

  /* mkstemp replaces the X characters in name, which is why name is a writable array. The library
     opens by path, so the descriptor is closed at once. */
  fd = mkstemp(name);
  CHECK(fd >= 0);
  close(fd);
  out = vexo_mcopen(name, "w", VEXO_FORMAT_F2000);
  CHECK(out != NULL);
  CHECK(vexo_warr(out, &ar) == VEXO_IO_OK);
  CHECK(vexo_wevt(out, &ev, &ar) == VEXO_IO_OK);
  CHECK(vexo_mcclose(out) == 0);

  in = vexo_mcopen(name, "r", VEXO_FORMAT_F2000);
  CHECK(in != NULL);
  CHECK(strcmp(vexo_which_format(in), "ovanta-f2000") == 0);
  vexo_init_mevt(&back);
  /* The array comes first in the file, and reading the event takes it as an argument. */
  CHECK(vexo_rarr(in, &ar) == VEXO_IO_OK);
  CHECK(ar.nch == 2);
  CHECK(vexo_revt(in, &ar, &back) == VEXO_IO_OK);
  CHECK(back.nrun == 7 && back.enr == 42 && back.nhits == 3);
  CHECK(back.h[0].t == 80.0f && back.h[2].amp == 1.5f);
  /* One event was written, so the second read must report the end. */
  CHECK(vexo_revt(in, &ar, &back) == VEXO_EOF);
  /* The result-code names of every format reach C callers. */
  CHECK(strcmp(vexo_strerror(VEXO_QEL_GEO_DIFFERS),
               vexo_strerror(VEXO_MORVEL_KRAVIN_BAD_FIT)) == 0);
  CHECK(vexo_wevt_ascii(NULL, &back, &ar) == VEXO_LIBRARY_ERROR);
  CHECK(vexo_mcclose(in) == 0);
  remove(name);

  vexo_free_mevt(&ev);
  vexo_free_mevt(&back);
  vexo_free_array(&ar);
  CHECK(ev.h == NULL && ev.nhits == 0);
  return 0;
}
