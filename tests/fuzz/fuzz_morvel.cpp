// Fuzz target of the morvel reader: the input is a morvel file; everything
// read from it is written back out in morvel to /dev/null.
#include "vexo/io.h"
#include "vexo/model.h"
#include "vexo/morvel.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_morvel_XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t k = write(fd, data + done, size - done);
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  close(fd);

  mcfile *in = vexo_mcopen(name.c_str(), "r", VEXO_FORMAT_MORVEL);
  if (in != nullptr) {
    auto ar = std::make_unique<array>();
    vexo_init_array(ar.get());
    mcfile *out = vexo_mcopen("/dev/null", "w", VEXO_FORMAT_MORVEL);
    if (vexo_rarr(in, ar.get()) == VEXO_IO_OK) {
      if (out != nullptr) {
        out->fmajor = in->fmajor;
        out->info.morvel.swap = in->info.morvel.swap;
        vexo_warr(out, ar.get());
      }
      mevt ev;
      vexo_init_mevt(&ev);
      // Every successful read consumes at least one word, so this ends.
      while (vexo_revt(in, ar.get(), &ev) == VEXO_IO_OK)
        if (out != nullptr) vexo_wevt(out, &ev, ar.get());
      vexo_free_mevt(&ev);
    }
    if (out != nullptr) vexo_mcclose(out);
    vexo_free_array(ar.get());
    vexo_mcclose(in);
  }
  unlink(name.c_str());
  return 0;
}
