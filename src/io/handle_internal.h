// What the readers of every format do with a handle.
#ifndef VEXO_IO_HANDLE_INTERNAL_H
#define VEXO_IO_HANDLE_INTERNAL_H

#include <cstddef>
#include <cstring>

#include "vexo/io.h"

namespace vexo::detail {

/// Keep a line just read in fp->last_line: its first 9999 characters, for
/// the messages, however long the line is.
inline void keep_last_line(mcfile *fp, const char *line, std::size_t n) {
  constexpr std::size_t kKeep = sizeof fp->last_line - 1;
  if (n > kKeep) n = kKeep;
  std::memcpy(fp->last_line, line, n);
  fp->last_line[n] = '\0';
}

}  // namespace vexo::detail

#endif
