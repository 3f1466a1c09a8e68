// What the fuzz targets share: the input bytes become a file (the readers
// are reached through vexo_mcopen, as programs reach them), everything read
// from it is written back out to /dev/null in the same format, so that the
// writers meet whatever the readers let through.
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

/// Opens `path` in `format`, reads its header and every event and writes
/// them to /dev/null in the same format and version.
inline void read_and_write_back(const std::string &path, int format) {
  mcfile *in = vexo_mcopen(path.c_str(), "r", format);
  if (in == nullptr) return;
  array *ar = static_cast<array *>(std::calloc(1, sizeof(array)));
  if (ar == nullptr) {
    vexo_mcclose(in);
    return;
  }
  vexo_init_array(ar);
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
  vexo_free_array(ar);
  std::free(ar);
  vexo_mcclose(in);
}

/// The whole target for a format whose input is one file.
inline int run_one_file(const uint8_t *data, size_t size, const char *name, const char *suffix,
                        int format) {
  static const std::string path = temp_path(name, suffix);
  if (write_file(path, data, size)) read_and_write_back(path, format);
  std::remove(path.c_str());
  return 0;
}

}  // namespace vexo_fuzz

#endif
