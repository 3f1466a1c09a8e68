// File names to streams: the compressor table and the stream kinds.

#include "io/stream_internal.h"

#include "vexo/io.h"

#include <cstring>

#include "io/pipe_internal.h"

namespace vexo::detail {

// igzip and lbzip2 write the formats of gzip and bzip2 several times
// faster (lbzip2 on every core); zstd runs its compression on every core.
// igzip's default level gives files about a tenth larger than gzip's.
const Compressor kCompressors[] = {
    {"gzip", "VEXO_GZIP", {"igzip", "gzip"}, {".gz", "-gz", ".GZ", "-GZ"}, "\x1f\x8b", {"-dc"}, {"-c"}},
    {"bzip", nullptr, {"bzip"}, {".bz", "-bz"}, nullptr, {"-dc"}, {}},
    {"bzip2", "VEXO_BZIP2", {"lbzip2", "bzip2"}, {".bz2", "-bz2"}, "BZh", {"-dc"}, {"-c"}},
    {"zstd", nullptr, {"zstd"}, {".zst", "-zst"}, "\x28\xb5\x2f\xfd", {"-dc", "-q"}, {"-c", "-q", "-T0"}},
};
const std::size_t kCompressorCount = sizeof kCompressors / sizeof kCompressors[0];

const Compressor *compressor_for_name(const char *name) {
  for (const Compressor &c : kCompressors)
    for (const char *const *s = c.suffixes; *s != nullptr; ++s)
      if (vexo_strsuf(name, *s)) return &c;
  return nullptr;
}

const Compressor *compressor_named(const char *program) {
  for (const Compressor &c : kCompressors)
    if (std::strcmp(c.program, program) == 0) return &c;
  return nullptr;
}

const Compressor *compressor_for_magic(const char *head, std::size_t n) {
  for (const Compressor &c : kCompressors) {
    if (c.magic == nullptr) continue;
    const std::size_t m = std::strlen(c.magic);
    if (n >= m && std::memcmp(head, c.magic, m) == 0) return &c;
  }
  return nullptr;
}

bool begins_magic(const char *head, std::size_t n) {
  for (const Compressor &c : kCompressors) {
    if (c.magic == nullptr) continue;
    const std::size_t m = std::strlen(c.magic);
    if (std::memcmp(head, c.magic, n < m ? n : m) == 0) return true;
  }
  return false;
}

namespace {

bool writing_mode(const char *mode) { return !std::strchr(mode, 'r') && std::strchr(mode, 'w'); }

bool claims_compressed(const char *name, const char *) { return compressor_for_name(name) != nullptr; }

FILE *open_by_suffix(const char *name, const char *mode) {
  return open_compressed(*compressor_for_name(name), name, mode);
}

// A remote name needs a mode that reads or writes, and a remote shell.
bool claims_remote(const char *name, const char *mode) {
  if (!std::strchr(mode, 'r') && !writing_mode(mode)) return false;
  return !remote_argv(name, writing_mode(mode)).empty();
}

FILE *open_remote(const char *name, const char *mode) {
  const bool writing = writing_mode(mode);
  Argv remote = remote_argv(name, writing);
  if (remote.empty()) return nullptr;
  if (writing) return spawn_pipeline({remote}, true, -1, -1);
  // The remote shell must not eat the caller's standard input.
  int devnull = open_devnull();
  if (devnull < 0) return nullptr;
  return spawn_pipeline({remote}, false, devnull, -1);
}

bool claims_any(const char *, const char *) { return true; }

FILE *open_plain(const char *name, const char *mode) { return std::fopen(name, mode); }

}  // namespace

const StreamBackend kStreamBackends[] = {
    {"compressed", true, claims_compressed, open_by_suffix},
    {"remote", true, claims_remote, open_remote},
    {"plain", false, claims_any, open_plain},
};
const std::size_t kStreamBackendCount = sizeof kStreamBackends / sizeof kStreamBackends[0];

}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

VEXO_API int vexo_strsuf(const char *str, const char *suf) {
  if (!str || !suf) return 0;
  std::size_t ls = std::strlen(str), lf = std::strlen(suf);
  if (lf > ls) return 0;
  return std::memcmp(str + ls - lf, suf, lf) == 0 ? 1 : 0;
}

VEXO_API FILE *vexo_myopen(const char *name, const char *mode, int *piped) {
  try {
    int dummy = 0;
    if (!piped) piped = &dummy;
    *piped = 0;
    if (!name || !mode) return nullptr;
    for (const StreamBackend &s : kStreamBackends) {
      if (s.claims(name, mode)) {
        *piped = s.piped ? 1 : 0;
        return s.open(name, mode);
      }
    }
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
