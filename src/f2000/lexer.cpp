// F2000 lexer: tag comparison, the block buffer, the tokenizer and the
// error log of the first line that failed to parse.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "f2000/block_buffer_internal.h"
#include "f2000/fields_internal.h"
#include "f2000/lexer_internal.h"
#include "vexo/f2000.h"

namespace vexo::detail {

int tokencmp(const char *key, const char *exam) {
  const char *p = f2k_skip_space(exam);
  if (*p == '\0') return -1;
  std::size_t n = std::strlen(key);
  if (n == 0) return 0;
  return std::strncmp(key, p, n) == 0 ? 1 : 0;
}

// The tags given to this mode carry no trailing blank, so "EE" and "END"
// match any line that starts with them; the comparison itself is the same.
int tokencmp_notrail(const char *key, const char *exam) { return tokencmp(key, exam); }

int tokenchr(const char *keys, const char *exam) {
  const char *p = f2k_skip_space(exam);
  if (*p == '\0') return -1;
  return std::strchr(keys, *p) != nullptr ? 1 : 0;
}

int tokenchrpunct(const char *keys, const char *exam) {
  const char *p = f2k_skip_space(exam);
  if (*p == '\0') return -1;
  if (!std::ispunct(static_cast<unsigned char>(*p))) return 0;
  return std::strchr(keys, *p) != nullptr ? 1 : 0;
}

unsigned long f2k_strcleancpy(char *dest, const char *src) {
  const char *p = f2k_skip_space(src);
  std::size_t n = std::strlen(p);
  std::memcpy(dest, p, n + 1);
  return n;
}

namespace {

constexpr unsigned long kBuffStep = 32768;
constexpr unsigned long kLinesStep = 2048;

// Grow the text buffer to at least @p need bytes. The line pointers are
// rebased on the new block; a failed allocation leaves everything as it was.
bool grow_text(vexo_f2k_buffer_t *b, unsigned long need) {
  unsigned long ntot = b->ntot + kBuffStep;
  if (ntot < need) ntot = (need / kBuffStep + 1) * kBuffStep;
  char *nb = static_cast<char *>(std::malloc(ntot));
  if (nb == nullptr) return false;
  if (b->buff != nullptr) {
    std::memcpy(nb, b->buff, b->used);
    for (unsigned long i = 0; i < b->lines; ++i)
      b->line_pt[i] = nb + (b->line_pt[i] - b->buff);
    std::free(b->buff);
  }
  b->buff = nb;
  b->ntot = ntot;
  return true;
}

bool grow_lines(vexo_f2k_buffer_t *b, unsigned long need) {
  unsigned long tot = b->lines_tot + kLinesStep;
  if (tot < need) tot = (need / kLinesStep + 1) * kLinesStep;
  void *lp = std::realloc(b->line_pt, tot * sizeof(char *));
  if (lp == nullptr) return false;
  b->line_pt = static_cast<char **>(lp);
  void *td = std::realloc(b->type_def, tot * sizeof(const f2000_line_t *));
  if (td == nullptr) return false;  // line_pt is larger, which is harmless
  b->type_def = static_cast<const f2000_line_t **>(td);
  b->lines_tot = tot;
  return true;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" int vexo_init_f2k_buffer(vexo_f2k_buffer_t *b) {
  if (b == nullptr) return -1;
  b->buff = nullptr;
  b->type_def = nullptr;
  b->line_pt = nullptr;
  b->line = nullptr;
  b->ntot = 0;
  b->lines_tot = 0;
  b->line_len = 0;
  b->line_cap = 0;
  return vexo_reset_f2k_buffer(b);
}

extern "C" int vexo_reset_f2k_buffer(vexo_f2k_buffer_t *b) {
  if (b == nullptr) return -1;
  b->iline = 0;
  b->lines = 0;
  b->used = 0;
  int rc = 0;
  if (void *nb = std::realloc(b->buff, kBuffStep)) {
    b->buff = static_cast<char *>(nb);
    b->ntot = kBuffStep;
  } else {
    rc = -1;
  }
  if (void *lp = std::realloc(b->line_pt, kLinesStep * sizeof(char *))) {
    b->line_pt = static_cast<char **>(lp);
    if (void *td = std::realloc(b->type_def, kLinesStep * sizeof(const f2000_line_t *))) {
      b->type_def = static_cast<const f2000_line_t **>(td);
      b->lines_tot = kLinesStep;
    } else {
      rc = -1;
    }
  } else {
    rc = -1;
  }
  if (b->line_pt != nullptr && b->lines_tot > 0) b->line_pt[0] = nullptr;
  return rc;
}

extern "C" void vexo_clear_f2k_buffer(vexo_f2k_buffer_t *b) {
  if (b == nullptr) return;
  b->iline = 0;
  b->lines = 0;
  b->used = 0;
  if (b->line_pt != nullptr && b->lines_tot > 0) b->line_pt[0] = nullptr;
}

extern "C" void vexo_unlink_f2k_buffer(vexo_f2k_buffer_t *b) {
  if (b == nullptr) return;
  std::free(b->buff);
  std::free(b->type_def);
  std::free(b->line_pt);
  std::free(b->line);
  b->buff = nullptr;
  b->type_def = nullptr;
  b->line_pt = nullptr;
  b->line = nullptr;
  b->ntot = 0;
  b->lines_tot = 0;
  b->used = 0;
  b->lines = 0;
  b->iline = 0;
  b->line_len = 0;
  b->line_cap = 0;
}

extern "C" int vexo_push_f2k_buffer(vexo_f2k_buffer_t *b, const char *s,
                                    const f2000_line_t *type_def) {
  if (b == nullptr || s == nullptr) return -1;
  const char *p = f2k_skip_space(s);
  return f2k_push_line(b, p, std::strlen(p), type_def);
}

bool vexo::detail::f2k_grow_for_line(vexo_f2k_buffer_t *b, unsigned long room) {
  if (b->used + room >= b->ntot && !grow_text(b, b->used + room + 1)) return false;
  return b->lines + 1 < b->lines_tot || grow_lines(b, b->lines + 2);
}

char **vexo::detail::f2k_tokenize(char *s, F2kTokens &store, int *nargs) {
  if (nargs != nullptr) *nargs = 0;
  if (store.slots == nullptr) {
    void *nt = std::malloc(1001 * sizeof(char *));
    if (nt == nullptr) return nullptr;
    store.slots = static_cast<char **>(nt);
    store.cap = 1001;
  }
  // Work on local copies: the NUL bytes written into the text could alias
  // the store and force the compiler to reload it at every token.
  char **tokens = store.slots;
  std::size_t cap = store.cap;
  std::size_t n = 0;
  char *p = s;
  if (p != nullptr) {
    for (;;) {
      p = f2k_skip_separators(p);
      if (*p == '\0') break;
      // One slot more than the tokens, for the terminating null pointer.
      if (n + 2 > cap) {
        void *nt = std::realloc(tokens, (cap + 1001) * sizeof(char *));
        if (nt == nullptr) {
          store.slots = tokens;
          store.cap = cap;
          return nullptr;
        }
        tokens = static_cast<char **>(nt);
        cap += 1001;
      }
      tokens[n++] = p;
      p = f2k_token_end(p);
      if (*p == '\0') break;
      *p++ = '\0';
    }
  }
  tokens[n] = nullptr;
  store.slots = tokens;
  store.cap = cap;
  if (nargs != nullptr) *nargs = static_cast<int>(n);
  return tokens;
}

char **vexo::detail::f2k_tokenize_here(char *s, int *nargs) {
  // One pointer array per thread: a line's tokens are used up before the
  // next line is split, whatever handle it comes from, and readers of
  // different handles in different threads never share it.
  thread_local F2kTokens store;
  return f2k_tokenize(s, store, nargs);
}

extern "C" char **vexo_f2k_tokenize(char *s, int *nargs) {
  // The documented behaviour for callers: one array of the library, reused
  // by every call.
  static F2kTokens store;
  return f2k_tokenize(s, store, nargs);
}

extern "C" void vexo_f2k_errorlog(mcfile *fp) {
  if (fp == nullptr) return;
  f2000_fp_t &f = fp->info.f2000;
  vexo_f2k_buffer_t *b = f.f2k_buffer;
  if (f.parse_line[0] != '\0') return;  // keep the first failure of the file
  if (b == nullptr || b->iline >= b->lines) return;
  f.errline = fp->fpos - static_cast<int>(b->lines) + static_cast<int>(b->iline) + 1;
  const char *from = b->line_pt[b->iline];
  const char *to = b->iline + 1 < b->lines ? b->line_pt[b->iline + 1] : b->buff + b->used - 1;
  std::size_t n = static_cast<std::size_t>(to - from);
  if (n > sizeof f.parse_line - 1) n = sizeof f.parse_line - 1;
  // The tokenizer has cut the line with NUL bytes: show them as blanks.
  for (std::size_t i = 0; i < n; ++i) f.parse_line[i] = from[i] == '\0' ? ' ' : from[i];
  f.parse_line[n] = '\0';
}

extern "C" int vexo_f2k_dummy_parser(mcfile *, array *, mevt *, void *) { return 0; }

extern "C" int vexo_f2k_dummy_event_writer(const mcfile *, const array *, const mevt *) { return 0; }
