#include "vexo/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Weak, so that a program may define program_name itself (as C programs of
// this family traditionally do) without a duplicate-symbol clash when it
// links the static library.
extern "C" {
__attribute__((weak)) VEXO_API const char *program_name = nullptr;
}

namespace vexo::detail {
namespace {

// The whole line is formatted first and written with one call, so that a
// message is never interleaved with other output on the same stream.
void print_line(const char *format, va_list ap) {
  if (format == nullptr) return;
  va_list fallback;
  va_copy(fallback, ap);
  try {
    std::string line;
    if (program_name != nullptr && program_name[0] != '\0') {
      line = program_name;
      line += ": ";
    }
    const std::size_t head = line.size();
    va_list measure;
    va_copy(measure, ap);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0) {
      line.resize(head + static_cast<std::size_t>(n) + 1);
      std::vsnprintf(line.data() + head, static_cast<std::size_t>(n) + 1, format, ap);
      line.resize(head + static_cast<std::size_t>(n));
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // Out of memory: still show the message, unbuffered, piece by piece.
    std::vfprintf(stderr, format, fallback);
    std::fputc('\n', stderr);
  }
  va_end(fallback);
  std::fflush(stderr);
}

}  // namespace
}  // namespace vexo::detail

extern "C" void vexo_msgprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vexo::detail::print_line(format, ap);
  va_end(ap);
}

extern "C" void vexo_warnprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vexo::detail::print_line(format, ap);
  va_end(ap);
}

extern "C" void vexo_errorprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vexo::detail::print_line(format, ap);
  va_end(ap);
}
