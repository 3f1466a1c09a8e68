// Building blocks of the F2000 field conversions, shared by the public
// conversion functions, the writer and (through the public names) the line
// parsers. The put_* helpers write straight into a caller's buffer so that
// the writer can assemble a whole line without one formatted print per field.
#ifndef VEXO_F2000_FIELDS_INTERNAL_H
#define VEXO_F2000_FIELDS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vexo/f2000_fields.h"

namespace vexo::detail {

/// Most characters any single put_* call below writes (a %g of a double
/// takes at most 13, "-2147483648." plus nine digits 21); callers reserve
/// this much per field.
inline constexpr std::size_t kMaxField = 32;

/// Half of the largest single-precision value: reals from here on are
/// written as "inf" / "-inf".
inline constexpr double kHalfFltMax = 1.7014117331926443e38;
/// The largest single-precision value, what "inf" reads as.
inline constexpr double kFltMax = 3.4028234663852886e38;

/// "%i"
char *put_int(char *p, int v);
/// "%09i": at least nine digits, zero padded (a sign takes one of them)
char *put_int09(char *p, int v);
/// "%g" of a double (floats are widened first, as printf does)
char *put_g(char *p, double v);
/// "%4.2f"
char *put_f42(char *p, double v);
/// vexo_ovanta_itostr into the buffer
char *put_itostr(char *p, int i, int default_na);
/// vexo_ovanta_ftostr into the buffer
char *put_ftostr(char *p, double f, double default_na);
/// Copy a NUL-terminated text (length known by the caller to fit)
inline char *put_str(char *p, const char *s, std::size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}
inline char *put_str(char *p, const char *s) { return put_str(p, s, std::strlen(s)); }

/// strtod semantics on a NUL-terminated text: the number at its start, 0
/// when there is none. @p len is strlen(s).
double parse_strtod(const char *s, std::size_t len);
/// strtol(s, NULL, 10) as on a 32-bit platform: clamped to the int range.
int parse_strtol32(const char *s);

/// The three parts of a module type code ("r2018-bent-dig"), written into
/// the buffer (at most 3 * 8 characters).
char *put_pmtid(char *p, int type);

/// A growing byte buffer the writer builds whole blocks in.
class TextBuf {
 public:
  /// Room for @p need more bytes; returns where they go.
  char *reserve(std::size_t need) {
    if (used_ + need > data_.size()) grow(need);
    return data_.data() + used_;
  }
  void commit(char *end) { used_ = static_cast<std::size_t>(end - data_.data()); }
  void append(const char *s, std::size_t n) { commit(put_str(reserve(n), s, n)); }
  void append(char c) { *reserve(1) = c; ++used_; }
  const char *data() const { return data_.data(); }
  std::size_t size() const { return used_; }
  void clear() { used_ = 0; }

 private:
  void grow(std::size_t need);
  std::vector<char> data_;
  std::size_t used_ = 0;
};

/// Append the "USES" lines of use id @p id, taken from @p uses, which must
/// be sorted by use id, then hit id (vexo_sort_uses order).
void put_uses(TextBuf &out, const mevt_uses_t *uses, int n_uses, int id);

/// Sort pairs by use id, then hit id.
void sort_uses(mevt_uses_t *uses, int n_uses);

}  // namespace vexo::detail

#endif
