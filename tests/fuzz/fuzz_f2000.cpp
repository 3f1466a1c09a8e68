// Fuzz target of the F2000 reader: the bytes are an F2000 file. It is
// opened, its header and every event are read, and what was read is written
// back out to /dev/null, so that the writer meets whatever the reader let
// through.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "vexo.h"

namespace {

// One file per process, reused by every input.
const std::string &input_path() {
  static const std::string path =
      "/tmp/vexo_fuzz_f2000_" + std::to_string(static_cast<long>(getpid())) + ".f2k";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = input_path();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::fclose(f);
    std::remove(path.c_str());
    return 0;
  }
  std::fclose(f);

  mcfile *in = vexo_mcopen(path.c_str(), "r", VEXO_FORMAT_F2000);
  if (in != nullptr) {
    array *ar = static_cast<array *>(std::calloc(1, sizeof(array)));
    if (ar != nullptr) {
      vexo_init_array(ar);
      vexo_rarr(in, ar);
      mcfile *out = vexo_mcopen("/dev/null", "w", VEXO_FORMAT_F2000);
      if (out != nullptr) {
        out->fmajor = in->fmajor;
        out->fminor = in->fminor;
        vexo_mccpfp(in, out);
        vexo_warr(out, ar);
      }
      mevt ev;
      vexo_init_mevt(&ev);
      // After a bad event the skip decides: a line that no block takes
      // stays pushed back and would be met again by every read.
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
  std::remove(path.c_str());
  return 0;
}
