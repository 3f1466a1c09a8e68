// Building blocks of the F2000 field conversions, shared by the public
// conversion functions, the writer and (through the public names) the line
// parsers. The put_* helpers write straight into a caller's buffer so that
// the writer can assemble a whole line without one formatted print per field.
#ifndef VEXO_F2000_FIELDS_INTERNAL_H
#define VEXO_F2000_FIELDS_INTERNAL_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "f2000/lexer_internal.h"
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

/// Powers of ten 1e-36 .. 1e36, each the double nearest to it.
inline constexpr int kPowBias = 36;
inline constexpr double kPow10[] = {
    1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24,
    1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,
    1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
    1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,
    1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36};

inline double exact_pow10(int e) { return kPow10[e + kPowBias]; }

/// Up to nine decimal digits at @p p, which cannot leave the int range: their
/// value in @p v and @p p moved past them; false (and @p p as it was) when
/// there are none or a tenth follows.
inline bool read_digits9(const char *&p, unsigned *v) {
  unsigned d = static_cast<unsigned char>(*p) - '0';
  if (d > 9) return false;
  unsigned w = d;
  const char *q = p + 1;
  for (int n = 1; (d = static_cast<unsigned char>(*q) - '0') <= 9; ++n, ++q) {
    if (n == 9) return false;
    w = w * 10 + d;
  }
  *v = w;
  p = q;
  return true;
}

/// A plain integer at @p s as vexo_ovanta_strtoi reads one: a "-" and up
/// to ten digits, clamped to the int range. Returns where the digits end,
/// or nullptr when there are none.
inline const char *read_plain_int(const char *s, int *v) {
  const char *q = s + (*s == '-' ? 1 : 0);
  if (*q < '0' || *q > '9') return nullptr;
  std::int64_t w = 0;
  for (int n = 0; *q >= '0' && *q <= '9' && n < 10; ++n, ++q) w = w * 10 + (*q - '0');
  if (*s == '-') w = -w;
  *v = w < INT32_MIN ? INT32_MIN : (w > INT32_MAX ? INT32_MAX : static_cast<int>(w));
  return q;
}

/// The one-character markers the files are full of, as a token of their
/// own: "?" (not available) and "*", with the values the token
/// conversions give them. false for any other text.
template <typename T>
inline bool read_marker(const char *p, T not_available, T star, T *v) {
  if ((*p != '?' && *p != '*') || !f2k_ends_token(p[1])) return false;
  *v = *p == '?' ? not_available : star;
  return true;
}

/// Bytes that may be read past the NUL of a line in the block buffer, which
/// keeps this much room, defined, after its last line: numbers are read
/// eight characters at a time.
inline constexpr std::size_t kLineReadSlack = 16;

/// Eight characters as one little-endian word (the first in the low byte).
inline std::uint64_t load8(const char *s) {
  std::uint64_t v;
  std::memcpy(&v, s, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

/// 0x80 in each byte of @p x that is not a digit value (0 to 9), exact up to
/// the first such byte: adding 0x76 sets the high bit of every byte from 10
/// up, and a byte that carries out of itself is no digit value.
inline std::uint64_t non_digit_bytes(std::uint64_t x) {
  return ((x + 0x7676767676767676) | x) & 0x8080808080808080;
}

/// The value of the first @p n (1 to 8) bytes of @p x, all digit values.
inline std::uint64_t digits_value(std::uint64_t x, unsigned n) {
  // The digits move to the top bytes; the zero bytes below them are
  // leading zeros of the number.
  x <<= 8 * (8 - n);
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
  return (x * 10000 + (x >> 32)) & 0xFFFFFFFF;
}

// The eight decimal digits of @p n (below 10^8), leading zeros included, as
// digit values 0 to 9 one per byte, the first digit in the low byte: both
// halves, their hundreds and their tens split at once, lane by lane, in
// place of a division per digit pair. Each lane's quotient by
// multiplication and shift is exact over the lane's range (below 10^4 for
// the hundreds, below 100 for the tens).
inline std::uint64_t digit_values8(std::uint32_t n) {
  std::uint32_t hi = n / 10000;
  std::uint64_t x = hi | (std::uint64_t{n - hi * 10000} << 32);
  std::uint64_t h = ((x * 10486) >> 20) & 0x0000007F0000007F;
  x = h | ((x - h * 100) << 16);
  std::uint64_t t = ((x * 103) >> 10) & 0x000F000F000F000F;
  return t | ((x - t * 10) << 8);
}

// The four digits of @p n (below 10^4) in the same way, in half a word.
inline std::uint32_t digit_values4(std::uint32_t n) {
  std::uint32_t h = (n * 10486) >> 20;
  std::uint32_t x = h | ((n - h * 100) << 16);
  std::uint32_t t = ((x * 103) >> 10) & 0x000F000F;
  return t | ((x - t * 10) << 8);
}

// Eight characters of a little-endian word at @p p (the low byte first).
inline void store8(char *p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

/// "%i" of the values no word below takes (zero, ten digits and more).
char *put_int_slow(char *p, int v);

/// "%i"
inline char *put_int(char *p, int v) {
  // Channels, hit numbers and ids: below 10^8 their digits come from one
  // word, written whole and cut after the last digit, without a branch per
  // digit count.
  std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  if (u - 1 < 99999999u) {
    if (v < 0) *p++ = '-';
    if (u < 10000) {
      std::uint32_t d = digit_values4(u);
      unsigned lead = static_cast<unsigned>(__builtin_ctz(d)) >> 3;
      std::uint32_t c = (d | 0x30303030) >> (8 * lead);
      if constexpr (std::endian::native == std::endian::big) c = __builtin_bswap32(c);
      std::memcpy(p, &c, 4);
      return p + 4 - lead;
    }
    std::uint64_t d = digit_values8(u);
    unsigned lead = static_cast<unsigned>(__builtin_ctzll(d)) >> 3;
    store8(p, (d | 0x3030303030303030) >> (8 * lead));
    return p + 8 - lead;
  }
  return put_int_slow(p, v);
}

/// Where a number handed to parse_simple_number ends: at the text's NUL,
/// at the bound given, or at the end of its token (a separator or NUL).
/// kToken texts lie in the block buffer, whose slack lets them be read
/// eight bytes at a time.
enum class NumberEnd { kNul, kBound, kToken };

/// Numbers of at most eight characters after the sign, digits with at most
/// one point, ending their token: the fields of most lines. Converted from
/// one load, without a loop whose exit mispredicts as the lengths vary.
/// nullptr for anything else. The value is parse_simple_number's.
inline const char *parse_short_number(const char *s, bool neg, double *out) {
  // Each character less '0': digits become their values.
  std::uint64_t x = load8(s) ^ 0x3030303030303030;
  std::uint64_t m = non_digit_bytes(x);
  if (m == 0) return nullptr;
  unsigned k1 = static_cast<unsigned>(__builtin_ctzll(m)) >> 3;
  unsigned end = k1;
  unsigned frac = 0;
  if (static_cast<unsigned char>(x >> (8 * k1)) == ('.' ^ '0')) {
    std::uint64_t m2 = m & (m - 1);
    if (m2 == 0) return nullptr;
    end = static_cast<unsigned>(__builtin_ctzll(m2)) >> 3;
    // Drop the point: the digits after it move down one byte.
    std::uint64_t below = (std::uint64_t{1} << (8 * k1)) - 1;
    x = (x & below) | ((x >> 8) & ~below);
    frac = end - k1 - 1;
  }
  unsigned ndig = end - (end != k1 ? 1 : 0);
  if (ndig == 0 || !f2k_ends_token(s[end])) return nullptr;
  double d = static_cast<double>(digits_value(x, ndig));
  if (frac != 0) d /= exact_pow10(static_cast<int>(frac));
  *out = neg ? -d : d;
  return s + end;
}

/// Decimal numbers of at most 19 digits with an exponent that keeps
/// digits * 10^q within the exact powers of ten: the product (or quotient)
/// of two exact doubles, rounded once, is the correctly rounded value that
/// strtod gives. Returns where the number ended, or nullptr for anything
/// else, which must go the long way. Inline: the line parsers convert
/// their fields with it straight from the line, without a tokenizing pass.
/// With kNul and kToken no bound is needed, since a NUL or separator fails
/// every character test below.
template <NumberEnd kEnd>
[[gnu::always_inline]] inline const char *parse_simple_number(const char *s, const char *end, double *out) {
  auto more = [&] { return kEnd != NumberEnd::kBound || s < end; };
  bool neg = false;
  if (more() && (*s == '-' || *s == '+')) {
    // strtod takes "+", from_chars does not; either way the value is the same.
    neg = (*s == '-');
    ++s;
  }
  if constexpr (kEnd == NumberEnd::kToken) {
    if (const char *e = parse_short_number(s, neg, out)) return e;
  }
  // Digits past the nineteenth make the number fail below, so the loops
  // need no count of their own: the wrapped sum of such a text is unused.
  std::uint64_t w = 0;
  const char *first = s;
  while (more() && static_cast<unsigned>(*s - '0') <= 9) {
    w = w * 10 + static_cast<unsigned>(*s - '0');
    ++s;
  }
  std::ptrdiff_t ndig = s - first;
  std::ptrdiff_t frac = 0;
  if (more() && *s == '.') {
    ++s;
    const char *point = s;
    while (more() && static_cast<unsigned>(*s - '0') <= 9) {
      w = w * 10 + static_cast<unsigned>(*s - '0');
      ++s;
    }
    frac = s - point;
    ndig += frac;
  }
  if (ndig == 0 || ndig > 19) return nullptr;
  int ex = 0;
  if (more() && (*s == 'e' || *s == 'E')) {
    ++s;
    bool eneg = false;
    if (more() && (*s == '-' || *s == '+')) {
      eneg = (*s == '-');
      ++s;
    }
    int nex = 0;
    while (more() && *s >= '0' && *s <= '9' && nex < 4) {
      ex = ex * 10 + (*s - '0');
      ++s;
      ++nex;
    }
    if (nex == 0) return nullptr;
    if (eneg) ex = -ex;
  }
  if constexpr (kEnd == NumberEnd::kNul) {
    if (*s != '\0') return nullptr;
  } else if constexpr (kEnd == NumberEnd::kToken) {
    if (!f2k_ends_token(*s)) return nullptr;
  } else {
    if (s != end) return nullptr;
  }
  if (w > (std::uint64_t{1} << 53)) return nullptr;
  int q = ex - static_cast<int>(frac);  // frac is at most 19 here
  if (q < -22 || q > 22) return nullptr;
  double d = static_cast<double>(w);
  d = q < 0 ? d / exact_pow10(-q) : d * exact_pow10(q);
  *out = neg ? -d : d;
  return s;
}

/// strtod semantics on a NUL-terminated text: the number at its start, 0
/// when there is none. @p len is strlen(s).
double parse_strtod(const char *s, std::size_t len);
/// strtol(s, NULL, 10) as on a 32-bit platform: clamped to the int range.
int parse_strtol32(const char *s);

/// The three parts of a module type code ("r2018-bent-dig"), written into
/// the buffer (at most 3 * 8 characters).
char *put_pmtid(char *p, int type);
/// The name of a particle code as vexo_ovanta_spartid gives it, written into
/// the buffer (at most 16 characters).
char *put_partid(char *p, int id);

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
