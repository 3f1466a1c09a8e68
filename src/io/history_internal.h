#ifndef VEXO_IO_HISTORY_INTERNAL_H
#define VEXO_IO_HISTORY_INTERNAL_H

#include <cstddef>

namespace vexo::detail {

/** The sayings vexo_poem draws from, and their count. */
extern const char *const kPoems[];
extern const std::size_t kPoemCount;

/** Append a formatted text (printf conventions) to a comment text. */
void append_comment_format(char **comment, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/** Longest physical history line before vexo_write_parameters breaks it. */
constexpr std::size_t kMaxHistoryLine = 9936;

}  // namespace vexo::detail

#endif
