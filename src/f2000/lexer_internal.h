// Tag comparison and the small text helpers of the F2000 lexer.
#ifndef VEXO_F2000_LEXER_INTERNAL_H
#define VEXO_F2000_LEXER_INTERNAL_H

#include <cstddef>
#include <cstdlib>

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

/// Character classes of the tokenizer: 0 token text, 1 separator (blank,
/// tab, line feed, carriage return), 2 the end of the text.
struct F2kTokenClasses {
  unsigned char cls[256] = {};
  constexpr F2kTokenClasses() {
    cls[static_cast<unsigned char>(' ')] = 1;
    cls[static_cast<unsigned char>('\t')] = 1;
    cls[static_cast<unsigned char>('\n')] = 1;
    cls[static_cast<unsigned char>('\r')] = 1;
    cls[0] = 2;
  }
};
inline constexpr F2kTokenClasses kF2kTokenClasses;

inline unsigned char f2k_token_class(char c) {
  return kF2kTokenClasses.cls[static_cast<unsigned char>(c)];
}

/// Whether @p c ends a token: a separator or the end of the text.
inline bool f2k_ends_token(char c) { return f2k_token_class(c) != 0; }

/// The first character at or after @p p that is no separator.
template <typename Char>
inline Char *f2k_skip_separators(Char *p) {
  while (f2k_token_class(*p) == 1) ++p;
  return p;
}

/// The end of the token at @p p: its first separator or the end of the text.
template <typename Char>
inline Char *f2k_token_end(Char *p) {
  // Printable characters first, with one comparison each; control
  // characters other than the separators belong to the token too.
  for (;;) {
    while (static_cast<unsigned char>(*p) > ' ') ++p;
    if (f2k_ends_token(*p)) return p;
    ++p;
  }
}

/// The four tag comparisons: 1 match, 0 no match, -1 the line holds only
/// white space.
int tokencmp(const char *key, const char *exam);
int tokencmp_notrail(const char *key, const char *exam);
int tokenchr(const char *keys, const char *exam);
int tokenchrpunct(const char *keys, const char *exam);

/// The pointer array of a tokenizer, grown as lines need; freed with it.
struct F2kTokens {
  char **slots = nullptr;
  std::size_t cap = 0;
  F2kTokens() = default;
  F2kTokens(const F2kTokens &) = delete;
  F2kTokens &operator=(const F2kTokens &) = delete;
  ~F2kTokens() { std::free(slots); }
};

/// Split @p s in place into tokens, the pointers in @p store (null after
/// the last); nullptr with *nargs 0 when the array cannot grow.
char **f2k_tokenize(char *s, F2kTokens &store, int *nargs);
/// As f2k_tokenize, into an array of the calling thread: what the readers
/// use, so that handles read in different threads share nothing.
char **f2k_tokenize_here(char *s, int *nargs);

/// Copy @p src without its leading white space to @p dest (NUL included);
/// returns the number of bytes copied without the NUL.
unsigned long f2k_strcleancpy(char *dest, const char *src);

}  // namespace vexo::detail

#endif
