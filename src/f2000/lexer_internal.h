// Tag comparison and the small text helpers of the F2000 lexer.
#ifndef VEXO_F2000_LEXER_INTERNAL_H
#define VEXO_F2000_LEXER_INTERNAL_H

#include "vexo/f2000.h"

namespace vexo::detail {

/// The white space skipped before a tag: blank, tab, line feed, vertical
/// tab, form feed, carriage return.
inline bool f2k_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// First non-white character of @p s (may be the terminating NUL).
inline const char *f2k_skip_space(const char *s) {
  while (f2k_is_space(*s)) ++s;
  return s;
}

/// The four tag comparisons: 1 match, 0 no match, -1 the line holds only
/// white space.
int tokencmp(const char *key, const char *exam);
int tokencmp_notrail(const char *key, const char *exam);
int tokenchr(const char *keys, const char *exam);
int tokenchrpunct(const char *keys, const char *exam);

/// Copy @p src without its leading white space to @p dest (NUL included);
/// returns the number of bytes copied without the NUL.
unsigned long f2k_strcleancpy(char *dest, const char *src);

}  // namespace vexo::detail

#endif
