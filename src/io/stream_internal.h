// The kinds of stream a file name can stand for: compressed (by suffix),
// remote (host:path) and plain, each one row of a table.
#ifndef VEXO_IO_STREAM_INTERNAL_H
#define VEXO_IO_STREAM_INTERNAL_H

#include <cstdio>

namespace vexo::detail {

/// A compressor reached through a pipe: the program, the name suffixes that
/// select it (tried in the table's order, the first that ends the name
/// decides) and its arguments. A new compressor is one row of kCompressors.
struct Compressor {
  const char *program;
  const char *suffixes[6];    ///< null-terminated
  const char *read_args[4];   ///< decompress to standard output; null-terminated
  const char *write_args[4];  ///< compress standard input; null-terminated
};

extern const Compressor kCompressors[];
extern const std::size_t kCompressorCount;

/// The compressor whose suffix ends @p name, or nullptr.
const Compressor *compressor_for_name(const char *name);
/// The compressor of a program name, or nullptr.
const Compressor *compressor_named(const char *program);

/// Open a file through its compressor: decompressing when @p mode holds
/// 'r' (and no 'w'), compressing into it when it holds 'w'. NULL on failure.
FILE *open_compressed(const Compressor &c, const char *name, const char *mode);

/// One kind of stream: whether it takes a name in a mode, and how it opens
/// it. vexo_myopen walks the table; the last row (a plain file) takes every
/// name.
struct StreamBackend {
  const char *kind;
  bool piped;
  bool (*claims)(const char *name, const char *mode);
  FILE *(*open)(const char *name, const char *mode);
};

extern const StreamBackend kStreamBackends[];
extern const std::size_t kStreamBackendCount;

}  // namespace vexo::detail

#endif
