// Numbers, markers, times, years, hit status, parameter values and USES
// lines of F2000 fields.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "f2000/fields_internal.h"

namespace vexo::detail {

namespace {

inline bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Which markers a field holds; one pass over the text, since the reader
// calls this for every field of every hit.
struct Markers {
  bool na = false;         // "?" or "na"
  bool star = false;       // "*"
  bool minus_inf = false;  // "-inf"
  bool inf = false;        // "inf"
  bool big_n = false;      // "N"
  bool big_a = false;      // "A"
  std::size_t len = 0;
};

Markers scan_markers(const char *s) {
  Markers m;
  std::size_t i = 0;
  for (; s[i] != '\0'; ++i) {
    switch (s[i]) {
      case '?':
        m.na = true;
        break;
      case 'n':
        if (s[i + 1] == 'a') m.na = true;
        break;
      case '*':
        m.star = true;
        break;
      case 'i':
        if (s[i + 1] == 'n' && s[i + 2] == 'f') {
          m.inf = true;
          if (i > 0 && s[i - 1] == '-') m.minus_inf = true;
        }
        break;
      case 'N':
        m.big_n = true;
        break;
      case 'A':
        m.big_a = true;
        break;
      default:
        break;
    }
  }
  m.len = i;
  return m;
}

bool parse_simple(const char *s, const char *end, double *out);

}  // namespace

int parse_strtol32(const char *s) {
  while (is_c_space(*s)) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') {
    neg = (*s == '-');
    ++s;
  }
  // Saturate instead of overflowing: the platform this format comes from
  // has a 32-bit long, where strtol clamps to the int range.
  std::int64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    if (v > std::int64_t{INT_MAX} + 1) v = std::int64_t{INT_MAX} + 1;
    ++s;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

double parse_strtod(const char *s, std::size_t len) {
  double v = 0.0;
  if (parse_simple(s, s + len, &v)) return v;
  auto r = std::from_chars(s, s + len, v);
  // from_chars knows neither leading blanks, "+", hexadecimal nor the
  // overflow results of strtod; those few cases go to strtod itself.
  if (r.ec == std::errc() && *r.ptr != 'x' && *r.ptr != 'X') return v;
  return std::strtod(s, nullptr);
}

char *put_int_slow(char *p, int v) { return std::to_chars(p, p + kMaxField, v).ptr; }

char *put_int09(char *p, int v) {
  char digits[16];
  char *end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  std::size_t n = static_cast<std::size_t>(end - digits);
  const char *d = digits;
  if (v < 0) {
    *p++ = '-';
    ++d;
    --n;
    for (std::size_t k = n; k < 8; ++k) *p++ = '0';
  } else {
    for (std::size_t k = n; k < 9; ++k) *p++ = '0';
  }
  return put_str(p, d, n);
}

namespace {

// |a| scaled to six digits before the point: a * 10^(5 - e10).
inline double scale6(double a, int e10) {
  int k = 5 - e10;
  return k >= 0 ? a * exact_pow10(k) : a / exact_pow10(-k);
}

constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// "%g" for the values the format is full of: six significant digits got
// with one multiplication instead of an exact decimal expansion. Returns
// nullptr when the value is not one it can do exactly (zero, huge or tiny
// magnitudes, and values within reach of a rounding tie, where only the
// exact expansion knows which way printf rounds).
[[gnu::always_inline]] inline char *put_g_fast(char *p, double v) {
  double a = std::fabs(v);
  if (!(a >= 1e-30 && a < 1e30)) return nullptr;
  // The decimal exponent from the binary one: log10(2) ~ 78913 / 2^18,
  // off by at most one, which one comparison settles.
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  int e10 = (e2 * 78913) >> 18;
  if (a >= exact_pow10(e10 + 1)) ++e10;
  double s = scale6(a, e10);
  if (s < 99999.0) {
    --e10;
    s = scale6(a, e10);
  } else if (s >= 1000000.0) {
    ++e10;
    s = scale6(a, e10);
  }
  long whole = static_cast<long>(s);
  double frac = s - static_cast<double>(whole);
  if (std::fabs(frac - 0.5) < 1e-6) return nullptr;
  long m = whole + (frac > 0.5 ? 1 : 0);
  if (m >= 1000000) {
    m /= 10;
    ++e10;
  }
  if (m < 100000 || m > 999999) return nullptr;

  // The six digits and two zeros as one word of characters, the first in
  // the low byte: the forms below write it whole, or shifted, rather than
  // a digit at a time, and take as many bytes as they need (callers give
  // every field kMaxField bytes). It never goes through memory, whose
  // reload of bytes just stored piecewise would stall.
  std::uint64_t dv = digit_values8(static_cast<std::uint32_t>(m) * 100);
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  std::uint64_t w = dv | kZeros;
  // Significant digits without the trailing zeros: up to the last byte that
  // is no zero (the first digit never is).
  int nd = ((63 - __builtin_clzll(dv)) >> 3) + 1;

  if (v < 0) *p++ = '-';
  if (e10 < -4 || e10 >= 6) {
    *p++ = static_cast<char>(w);
    if (nd > 1) {
      *p++ = '.';
      store8(p, w >> 8);
      p += nd - 1;
    }
    *p++ = 'e';
    int x = e10;
    if (x < 0) {
      *p++ = '-';
      x = -x;
    } else {
      *p++ = '+';
    }
    std::memcpy(p, kTwoDigits + 2 * x, 2);
    return p + 2;
  }
  if (e10 >= 0) {
    int ip = e10 + 1;  // digits before the point, 1 to 6
    store8(p, w);
    if (nd <= ip) return p + ip;
    p[ip] = '.';
    // The digits after the point, zeros shifted in behind them.
    store8(p + ip + 1, (w >> (8 * ip)) | (kZeros << (64 - 8 * ip)));
    return p + nd + 1;
  }
  int zeros = -e10 - 1;  // after "0.", before the digits
  std::memcpy(p, "0.000000", 8);
  store8(p + 2 + zeros, w);
  return p + 2 + zeros + nd;
}

bool parse_simple(const char *s, const char *end, double *out) {
  return parse_simple_number<NumberEnd::kBound>(s, end, out) != nullptr;
}

}  // namespace

char *put_g(char *p, double v) {
  if (char *q = put_g_fast(p, v)) return q;
  return std::to_chars(p, p + kMaxField, v, std::chars_format::general, 6).ptr;
}

char *put_f42(char *p, double v) {
  char tmp[400];  // fixed notation of the largest double: 309 digits
  char *end = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, 2).ptr;
  std::size_t n = static_cast<std::size_t>(end - tmp);
  for (std::size_t k = n; k < 4; ++k) *p++ = ' ';
  // A module number too large for a line field is not a module number;
  // it is cut rather than overrunning the caller's field room.
  if (n > kMaxField - 4) n = kMaxField - 4;
  return put_str(p, tmp, n);
}

char *put_itostr(char *p, int i, int default_na) {
  if (i == default_na) {
    *p++ = '?';
    return p;
  }
  if (i == INT_MAX) return put_str(p, "inf", 3);
  if (i <= -INT_MAX) return put_str(p, "-inf", 4);
  return put_int(p, i);
}

char *put_ftostr(char *p, double f, double default_na) {
  // Most fields are plain values of the fast %g's range: one test of the
  // magnitude (false for NaN) takes them past the markers.
  if (double a = std::fabs(f); a >= 1e-30 && a < 1e30 && !(std::fabs(f - default_na) < 1e-5)) {
    if (char *q = put_g_fast(p, f)) return q;
    return std::to_chars(p, p + kMaxField, f, std::chars_format::general, 6).ptr;
  }
  if (std::isnan(f)) return put_str(p, "NaN", 3);
  if (std::fabs(f - default_na) < 1e-5) {
    *p++ = '?';
    return p;
  }
  if (f >= kHalfFltMax) return put_str(p, "inf", 3);
  if (f <= -kHalfFltMax) return put_str(p, "-inf", 4);
  return put_g(p, f);
}

void TextBuf::grow(std::size_t need) {
  std::size_t want = std::max(data_.size() * 2, used_ + need + 4096);
  data_.resize(want);
}

void sort_uses(mevt_uses_t *uses, int n_uses) {
  if (uses == nullptr || n_uses <= 1) return;
  std::sort(uses, uses + n_uses, [](const mevt_uses_t &a, const mevt_uses_t &b) {
    return a.useid != b.useid ? a.useid < b.useid : a.hitid < b.hitid;
  });
}

void put_uses(TextBuf &out, const mevt_uses_t *uses, int n_uses, int id) {
  if (uses == nullptr || n_uses <= 0) return;
  const mevt_uses_t *first =
      std::lower_bound(uses, uses + n_uses, id,
                       [](const mevt_uses_t &u, int key) { return u.useid < key; });
  const mevt_uses_t *end = uses + n_uses;
  if (first == end || first->useid != id) return;

  // Line limits: the reader takes lines of up to 9998 characters, and the
  // 64 characters of slack keep every line well below that.
  constexpr std::size_t kMaxLine = 9999;
  constexpr int kMaxItems = 1000;

  std::size_t line_start = out.size();
  out.append("USES", 4);
  int items = 0;
  bool open_range = false;
  int last = 0;
  bool have_last = false;
  for (const mevt_uses_t *u = first; u != end && u->useid == id; ++u) {
    int h = u->hitid;
    if (have_last) {
      // A repeated number adds nothing that a reader could keep, so it
      // neither opens nor extends a range ("5 5" is written "5", not
      // "5-5", which would read back as a single 5 and write differently).
      if (h == last) continue;
      if (last != INT_MAX && h == last + 1) {
        open_range = true;
        last = h;
        continue;
      }
    }
    if (open_range) {
      char *p = out.reserve(kMaxField);
      *p++ = '-';
      out.commit(put_int(p, last));
      ++items;
      open_range = false;
    }
    if ((out.size() - line_start) + 64 > kMaxLine || items >= kMaxItems) {
      out.append('\n');
      line_start = out.size();
      out.append("USES", 4);
      items = 0;
    }
    char *p = out.reserve(kMaxField);
    *p++ = ' ';
    out.commit(put_int(p, h));
    ++items;
    last = h;
    have_last = true;
  }
  if (open_range) {
    char *p = out.reserve(kMaxField);
    *p++ = '-';
    out.commit(put_int(p, last));
  }
  out.append('\n');
}

}  // namespace vexo::detail

using namespace vexo::detail;

namespace {

// Static result texts, one per function.
char g_itostr[64];
char g_ftostr[64];
char g_timestr[64];

}  // namespace

extern "C" {

VEXO_API int vexo_ovanta_strtoi(const char *str, int default_na) {
  if (str == nullptr) return default_na;
  // Plain integers, the common case, hold no marker character.
  int v = 0;
  if (const char *end = read_plain_int(str, &v); end != nullptr && *end == '\0') return v;
  Markers m = scan_markers(str);
  if (m.na) return default_na;
  if (m.star) return -2;
  if (m.minus_inf) return -INT_MAX;
  if (m.inf) return INT_MAX;
  if (m.big_n) return -2;
  if (m.big_a) return -3;
  return parse_strtol32(str);
}

VEXO_API double vexo_ovanta_strtof(const char *str, double default_na) {
  if (str == nullptr) return default_na;
  // A token made only of digits, points, signs and exponent letters holds
  // no marker character; when it is one finite number, that is the value.
  {
    double v = 0.0;
    if (parse_simple_number<NumberEnd::kNul>(str, nullptr, &v) != nullptr) return v;
    const char *q = str;
    while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '-' || *q == '+' || *q == 'e' ||
           *q == 'E') {
      ++q;
    }
    if (*q == '\0' && q != str) {
      double v = 0.0;
      if (parse_simple(str, q, &v)) return v;
      auto r = std::from_chars(str, q, v);
      if (r.ec == std::errc() && r.ptr == q) return v;
    }
  }
  Markers m = scan_markers(str);
  if (m.na) return default_na;
  if (m.star) return -2.0;
  if (m.minus_inf) return -kFltMax;
  if (m.inf) return kFltMax;
  double v = parse_strtod(str, m.len);
  if (std::isnan(static_cast<float>(v))) return default_na;
  return v;
}

VEXO_API int vexo_ovanta_strtimetoi(const char *stime, int *sec, int *nsec) {
  int s = 0;
  int ns = 0;
  if (stime != nullptr) {
    const char *dot = std::strchr(stime, '.');
    if (dot == nullptr) {
      s = vexo_ovanta_strtoi(stime, 0) % 86400;
    } else {
      s = vexo_ovanta_strtoi(stime, 0);
      ns = vexo_ovanta_strtoi(dot + 1, 0);
      std::size_t digits = std::strlen(dot + 1);
      if (ns > 0 && digits < 9) {
        // Scaled in 64 bits and wrapped like the 32-bit int arithmetic the
        // format was defined on, without its undefined overflow.
        std::int64_t v = ns;
        for (std::size_t k = digits; k < 9; ++k) v *= 10;
        ns = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
      }
    }
  }
  if (sec != nullptr) *sec = s;
  if (nsec != nullptr) *nsec = ns;
  return 0;
}

VEXO_API int vexo_f2k_y2k(int year) {
  if (year <= 0) year = 1970;
  if (year < 70) return year + 2000;
  if (year < 100) return year + 1900;
  return year;
}

VEXO_API int vexo_ovanta_mhit_stat(mhit_stat_t *hstat, const char *stat_s) {
  if (stat_s == nullptr || stat_s[0] == '\0') return 0;
  if (hstat == nullptr) return VEXO_ILF;
  if (stat_s[0] == '>') {
    hstat->tdc_flag = 1;
    ++stat_s;
  }
  int n = parse_strtol32(stat_s);
  if (n == INT_MIN || n == INT_MAX) return VEXO_ILF;
  hstat->n_tdc_edges = n;
  return 0;
}

VEXO_API double vexo_ovanta_sptof(const char *str) {
  if (str == nullptr) return -1000000.0;
  if (str[0] == '0' && str[1] == 'x') {
    int iv = 0;
    if (std::sscanf(str, "%i", &iv) == 1) return iv;
  }
  // Plain decimals first: the quick path's correctly rounded value is what
  // from_chars gives for them. Whole-token numbers come next; everything
  // else gets the exact scanf semantics (leading blanks, "+", partial
  // numbers).
  double v = 0.0;
  if (parse_simple_number<NumberEnd::kNul>(str, nullptr, &v) != nullptr) return v;
  std::size_t len = std::strlen(str);
  auto r = std::from_chars(str, str + len, v);
  if (r.ec == std::errc() && r.ptr == str + len) return v;
  if (std::sscanf(str, "%lg", &v) == 1) return v;

  char word[64];
  std::size_t n = std::min<std::size_t>(len, 63);
  for (std::size_t k = 0; k < n; ++k) {
    char c = str[k];
    word[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  word[n] = '\0';
  for (const vexo_sp_f_t *row = vexo_sp_ftable; row->name != nullptr; ++row) {
    if (std::strcmp(row->name, word) == 0) return row->val;
  }
  return -1000000.0;
}

VEXO_API const char *vexo_ovanta_itostr(int i, int default_na) {
  *put_itostr(g_itostr, i, default_na) = '\0';
  return g_itostr;
}

VEXO_API const char *vexo_ovanta_ftostr(double f, double default_na) {
  *put_ftostr(g_ftostr, f, default_na) = '\0';
  return g_ftostr;
}

VEXO_API const char *vexo_ovanta_itimetostr(int sec, int nsec) {
  char *p = g_timestr;
  if (sec < 0) {
    *p++ = '?';
  } else {
    p = put_int(p, sec);
  }
  *p++ = '.';
  if (nsec < 0 || nsec >= 1000000000) {
    *p++ = '?';
  } else {
    p = put_int09(p, nsec);
  }
  *p = '\0';
  return g_timestr;
}

VEXO_API const char *vexo_ovanta_uses_to_str(int n_uses, mevt_uses_t *uses, int id) {
  static TextBuf text;
  text.clear();
  if (uses != nullptr && n_uses > 0) {
    sort_uses(uses, n_uses);
    put_uses(text, uses, n_uses, id);
  }
  text.append('\0');
  return text.data();
}

}  // extern "C"
