/*
 * Exits nonzero unless the library's version text contains a dot.
 */
#include <vexo.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char *v = vexo_library_version();
  /* The null test comes first because strchr needs a string. */
  if (v == NULL || strchr(v, '.') == NULL) {
    fprintf(stderr, "bad version text\n");
    return 1;
  }
  printf("vexo %s\n", v);
  return 0;
}
