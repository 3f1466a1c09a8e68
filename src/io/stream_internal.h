// The kinds of stream a file name can stand for: compressed (by suffix),
// remote (host:path) and plain, each one row of a table.
#ifndef VEXO_IO_STREAM_INTERNAL_H
#define VEXO_IO_STREAM_INTERNAL_H

#include <cstdio>
#include <string>
#include <vector>

namespace vexo::detail {

/// A compressor reached through a pipe: its name, the programs that do its
/// work (the first one found on PATH runs; a variable may name another
/// program with its own arguments), the name suffixes that select it (tried
/// in the table's order, the first that ends the name decides), the first
/// bytes of its data and its arguments. A new compressor is one row of
/// kCompressors.
struct Compressor {
  const char *program;        ///< the compressor's name ("gzip")
  const char *env;            ///< variable naming the program, or nullptr
  const char *programs[3];    ///< preferred first; null-terminated
  const char *suffixes[6];    ///< null-terminated
  const char *magic;          ///< first bytes of its data, or nullptr
  const char *read_args[4];   ///< decompress to standard output; null-terminated
  const char *write_args[4];  ///< compress standard input; null-terminated
};

extern const Compressor kCompressors[];
extern const std::size_t kCompressorCount;

/// The compressor whose suffix ends @p name, or nullptr.
const Compressor *compressor_for_name(const char *name);
/// The compressor of a program name, or nullptr.
const Compressor *compressor_named(const char *program);
/// The compressor whose data start with the @p n bytes at @p head, or
/// nullptr (also when n is too short to tell).
const Compressor *compressor_for_magic(const char *head, std::size_t n);
/// Whether the @p n bytes at @p head begin the first bytes of some
/// compressor's data; kMagicBytes bytes are enough to tell any of them.
bool begins_magic(const char *head, std::size_t n);
inline constexpr std::size_t kMagicBytes = 4;
/// The words of the command that reads (decompresses) or writes with @p c:
/// the program named by its variable when that is set, else the first of
/// its programs on PATH, then its arguments. Empty when no program can run.
std::vector<std::string> compressor_command(const Compressor &c, bool reading);

/// A decompressor of @p c reading the descriptor @p fd, of which the
/// @p n bytes at @p head were already read (they are handed on first).
/// NULL on failure; close with close_pipe (vexo_pclose). fd is not closed.
FILE *open_decompressing_fd(const Compressor &c, int fd, const char *head, std::size_t n);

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
