// What the fuzz targets share: the input bytes are read from memory through
// vexo_mcopen_mem (the readers are reached as programs reach them), and
// everything read is written back out to /dev/null in the same format, so
// that the writers meet whatever the readers let through. One header
// record serves every input: each header read starts it afresh.
#ifndef VEXO_TESTS_FUZZ_COMMON_H
#define VEXO_TESTS_FUZZ_COMMON_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "vexo.h"

namespace vexo_fuzz {

/// A scratch file name of this process, the same for every input.
inline std::string temp_path(const char *format, const char *suffix) {
  return "/tmp/vexo_fuzz_" + std::string(format) + "_" +
         std::to_string(static_cast<long>(getpid())) + suffix;
}

inline bool write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

/// The header record of every input, made once: it is large (every channel
/// has its entries), and setting one up for each input would cost more than
/// reading most inputs.
inline array *shared_header() {
  static array *ar = [] {
    auto *a = static_cast<array *>(std::calloc(1, sizeof(array)));
    if (a != nullptr) vexo_init_array(a);
    return a;
  }();
  return ar;
}

/// Reads the header and every event of @p in (closed here) and writes them
/// to /dev/null in the same format and version.
inline void read_and_write_back(mcfile *in, int format) {
  if (in == nullptr) return;
  array *ar = shared_header();
  if (ar == nullptr) {
    vexo_mcclose(in);
    return;
  }
  // A morvel file whose header failed has no record boundaries to go by;
  // the line formats go on to the events whatever the header gave.
  const bool go_on = vexo_rarr(in, ar) == VEXO_IO_OK || format != VEXO_FORMAT_MORVEL;
  mcfile *out = vexo_mcopen("/dev/null", "w", format);
  if (out != nullptr) {
    out->fmajor = in->fmajor;
    out->fminor = in->fminor;
    if (format == VEXO_FORMAT_MORVEL) out->info.morvel.swap = in->info.morvel.swap;
    vexo_mccpfp(in, out);
    if (go_on) vexo_warr(out, ar);
  }
  mevt ev;
  vexo_init_mevt(&ev);
  // A read or a skip that succeeds consumes input, so this ends; a failed
  // skip ends the file.
  while (go_on) {
    int r = vexo_revt(in, ar, &ev);
    if (r == VEXO_EOF) break;
    if (r == VEXO_IO_OK && out != nullptr) vexo_wevt(out, &ev, ar);
    if (r != VEXO_IO_OK && (format == VEXO_FORMAT_MORVEL || vexo_skipevt(in) != 0)) break;
  }
  vexo_free_mevt(&ev);
  if (out != nullptr) vexo_mcclose(out);
  // The lists go; the next header read sets the record up again.
  vexo_free_array(ar);
  vexo_mcclose(in);
}

/// The whole target for a format whose input is one file.
inline int run_one_file(const uint8_t *data, size_t size, int format) {
  read_and_write_back(vexo_mcopen_mem(data, size, format), format);
  return 0;
}

}  // namespace vexo_fuzz

#endif
