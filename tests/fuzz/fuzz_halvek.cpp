// Fuzz target of the halvek reader: the bytes are a halvek file. It is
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
      "/tmp/vexo_fuzz_halvek_" + std::to_string(static_cast<long>(getpid())) + ".hlv";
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

  mcfile *in = vexo_mcopen(path.c_str(), "r", VEXO_FORMAT_HALVEK);
  if (in != nullptr) {
    array *ar = static_cast<array *>(std::calloc(1, sizeof(array)));
    if (ar != nullptr) {
      vexo_init_array(ar);
      vexo_rarr(in, ar);
      mcfile *out = vexo_mcopen("/dev/null", "w", VEXO_FORMAT_HALVEK);
      if (out != nullptr) {
        vexo_mccpfp(in, out);
        vexo_warr(out, ar);
      }
      mevt ev;
      vexo_init_mevt(&ev);
      // Every read or skip consumes at least one line, so this ends.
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
