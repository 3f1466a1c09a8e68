// Shared pieces of the F2000 line parsers: plain number readings with the C
// conversions' results, the current buffered line, and the record a trigger
// or fit block collects while its lines are parsed.
#ifndef VEXO_F2000_PARSE_INTERNAL_H
#define VEXO_F2000_PARSE_INTERNAL_H

#include <cstdlib>

#include "vexo/f2000.h"

namespace vexo::detail {

/// atoi as on a 32-bit platform: leading white space, a sign, decimal
/// digits; 0 without digits; clamped to the int range. @p end (optional)
/// receives where the reading stopped, or @p s when there were no digits.
int f2k_atoi(const char *s, const char **end = nullptr);

/// strtod: the number at the start of @p s, 0 when there is none.
double f2k_strtod(const char *s);

/// A double narrowed to float as C does, also for values beyond the float
/// range (which become infinite or the largest float, as rounding says).
float f2k_to_float_slow(double d);
inline float f2k_to_float(double d) {
  if (d <= 3.4028234663852886e38 && d >= -3.4028234663852886e38) return static_cast<float>(d);
  return f2k_to_float_slow(d);
}

/// Append a hit (one that owns nothing) to the event. The array grows in
/// steps, using the room that its block already has, since an event is
/// filled hit by hit.
void f2k_append_hit(mevt *e, const mhit *h);

/// Copy at most 63 characters of a token into a 64-character field.
void f2k_copy_tag(char *dest, const char *src);

/// The buffered line being parsed (the block buffer's line at iline).
char *f2k_current_line(mcfile *fp);

/// Tokenize the current line. Returns nullptr when the tokenizer cannot grow.
char **f2k_tokenize_current(mcfile *fp, int *n);

/// What a trigger or fit block collects before it is added to the event.
struct F2kBlock {
  mtrack track;            ///< the fit's track
  mevt_special_t result;   ///< the fit result or the trigger's values
  mevt_uses_t *uses = nullptr;
  int nuses = 0;
  int cap = 0;
  int useid = 0;           ///< index the fit or trigger will have in the event
  F2kBlock();
  ~F2kBlock() { std::free(uses); }
  F2kBlock(const F2kBlock &) = delete;
  F2kBlock &operator=(const F2kBlock &) = delete;
};

/// Most uses pairs one block may collect: a range such as 0-2000000000
/// would otherwise exhaust the memory.
inline constexpr int kMaxUsesPerBlock = 1 << 22;

/// Append a block's pairs to an event's uses array. false when memory fails.
bool f2k_append_uses(mevt_uses_t **list, int *count, const mevt_uses_t *add, int nadd);

}  // namespace vexo::detail

#endif
