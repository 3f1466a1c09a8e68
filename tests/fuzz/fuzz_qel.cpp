// Fuzz target of the qel reader. The bytes are a qel event file, or a
// geometry file, a line "%%" and a qel event file. The geometry goes to a
// file of its own named by VEXO_QEL_GEO_FILE (a small default geometry when
// the input brings none); the event file is opened, the header and every
// event are read, and what was read is written back out to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "vexo.h"

namespace {

std::string temp_path(const char *what) {
  return "/tmp/vexo_fuzz_qel_" + std::to_string(static_cast<long>(getpid())) + what;
}

bool write_file(const std::string &path, const char *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

const char kGeometry[] =
    "1730\n2\n0 0\n2\n-100\ndown.pmt\n-110\nup.pmt\n10 20\n1\n-50\ndead.pmt\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string events = temp_path(".qel");
  static const std::string geometry = temp_path(".geo");
  const char *bytes = reinterpret_cast<const char *>(data);
  std::string all(bytes, size);
  std::size_t cut = all.find("\n%%\n");
  bool ok = cut == std::string::npos
                ? write_file(geometry, kGeometry, sizeof kGeometry - 1) &&
                      write_file(events, bytes, size)
                : write_file(geometry, bytes, cut + 1) &&
                      write_file(events, bytes + cut + 4, size - cut - 4);
  if (ok && setenv("VEXO_QEL_GEO_FILE", geometry.c_str(), 1) == 0) {
    mcfile *in = vexo_mcopen(events.c_str(), "r", VEXO_FORMAT_QEL);
    if (in != nullptr) {
      array *ar = static_cast<array *>(std::calloc(1, sizeof(array)));
      if (ar != nullptr) {
        vexo_init_array(ar);
        vexo_rarr(in, ar);
        mcfile *out = vexo_mcopen("/dev/null", "w", VEXO_FORMAT_QEL);
        if (out != nullptr) {
          vexo_mccpfp(in, out);
          // The geometry file exists: it is checked against the header,
          // never rewritten.
          vexo_warr(out, ar);
        }
        mevt ev;
        vexo_init_mevt(&ev);
        for (;;) {
          int r = vexo_revt(in, ar, &ev);
          if (r == VEXO_EOF) break;
          if (r == 0 && out != nullptr) vexo_wevt(out, &ev, ar);
          if (r != 0 && vexo_skipevt(in) != 0) break;
        }
        vexo_free_mevt(&ev);
        if (out != nullptr) vexo_mcclose(out);
        vexo_free_array(ar);
        std::free(ar);
      }
      vexo_mcclose(in);
    }
  }
  std::remove(events.c_str());
  std::remove(geometry.c_str());
  return 0;
}
