/* The public header compiles as strict C99 and the library links from C. */
#include <vexo.h>
#include <stddef.h>
#include <stdio.h>

int main(void) {
  /* Layouts that other languages mirror. */
  int ok = sizeof(int) == 4 && sizeof(float) == 4 && offsetof(mhit, ch) == 0 &&
           offsetof(mevt_special_t, val) == 2 * sizeof(int);
  if (!ok) {
    fprintf(stderr, "record layout differs\n");
    return 1;
  }
  return 0;
}
