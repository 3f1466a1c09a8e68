// Reads an F2000 file event by event (and writes it back out with "copy"),
// then reports the events read and the peak resident memory.
//
//   read_f2000 read INPUT
//   read_f2000 copy INPUT OUTPUT
#include <vexo.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  const bool copy = argc == 4 && std::strcmp(argv[1], "copy") == 0;
  if (!copy && !(argc == 3 && std::strcmp(argv[1], "read") == 0)) {
    std::fprintf(stderr, "usage: read_f2000 read INPUT | copy INPUT OUTPUT\n");
    return 2;
  }
  mcfile *in = vexo_mcopen(argv[2], "r", VEXO_FORMAT_F2000);
  if (in == nullptr) {
    std::fprintf(stderr, "read_f2000: cannot open %s\n", argv[2]);
    return 1;
  }
  array *a = static_cast<array *>(std::malloc(sizeof(array)));
  vexo_init_array(a);
  int rc = vexo_rarr(in, a);
  mcfile *out = nullptr;
  if (rc == 0 && copy) {
    out = vexo_mcopen(argv[3], "w", VEXO_FORMAT_F2000);
    if (out == nullptr) return 1;
    vexo_mccpfp(in, out);
    rc = vexo_warr(out, a);
  }
  mevt e;
  vexo_init_mevt(&e);
  long n = 0;
  long hits = 0;
  while (rc == 0) {
    int r = vexo_revt(in, a, &e);
    if (r == VEXO_EOF) break;
    if (r != 0) {
      rc = r;
      break;
    }
    ++n;
    hits += e.nhits;
    if (out != nullptr) rc = vexo_wevt(out, &e, a);
  }
  vexo_free_mevt(&e);
  if (out != nullptr && vexo_mcclose(out) != 0 && rc == 0) rc = 1;
  vexo_mcclose(in);
  vexo_free_array(a);
  std::free(a);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // The reader's own CPU time: with a compressed input the decompressor is
  // a child, whose time the caller's clock adds to this.
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%ld events %ld hits maxrss_kb %ld cpu_s %.3f\n", n, hits, ru.ru_maxrss, cpu);
  if (rc != 0) {
    std::fprintf(stderr, "read_f2000: error %d after %ld events\n", rc, n);
    return 1;
  }
  return 0;
}
