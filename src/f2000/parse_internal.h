// Shared pieces of the F2000 line parsers: plain number readings with the C
// conversions' results, the current buffered line, and the record a trigger
// or fit block collects while its lines are parsed.
#ifndef VEXO_F2000_PARSE_INTERNAL_H
#define VEXO_F2000_PARSE_INTERNAL_H

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "f2000/fields_internal.h"
#include "vexo/f2000.h"
#include "vexo/f2000_fields.h"

namespace vexo::detail {

/// f2k_atoi for any text.
int f2k_atoi_slow(const char *s, const char **end);

/// atoi as on a 32-bit platform: leading white space, a sign, decimal
/// digits; 0 without digits; clamped to the int range. @p end (optional)
/// receives where the reading stopped, or @p s when there were no digits.
/// Inline for the plain numbers of up to nine digits (which cannot leave
/// the int range) that hit and channel numbers are.
inline int f2k_atoi(const char *s, const char **end = nullptr) {
  const char *p = s;
  unsigned v = 0;
  if (!read_digits9(p, &v)) return f2k_atoi_slow(s, end);
  if (end != nullptr) *end = p;
  return static_cast<int>(v);
}

/// strtod: the number at the start of @p s, 0 when there is none.
double f2k_strtod(const char *s);

/// A double narrowed to float as C does, also for values beyond the float
/// range (which become infinite or the largest float, as rounding says).
float f2k_to_float_slow(double d);
inline float f2k_to_float(double d) {
  if (std::fabs(d) <= 3.4028234663852886e38) return static_cast<float>(d);
  return f2k_to_float_slow(d);
}

/// Room in the event's hit list for @p more hits after those it holds (the
/// list may move); false when the list cannot take them.
bool f2k_hit_room(mevt *e, std::size_t more);

/// Append a hit (one that owns nothing) to the event. The array grows in
/// steps, using the room that its block already has, since an event is
/// filled hit by hit.
void f2k_append_hit(mevt *e, const mhit *h);

/// Parse the run of hit lines from the block buffer's current line up to
/// @p end (exclusive), all of one hit descriptor, into the event: the
/// event's hit list grows once for the run. 0, or the code of the first
/// failing line, at which the buffer's current line then stands; on
/// success it stands at the run's last line.
int f2k_parse_hit_run(mcfile *fp, mevt *e, unsigned long end);

/// Append a waveform to the event, which takes over its samples (freed
/// when the event cannot grow, as a copy would have been).
void f2k_append_wf(mevt *e, waveform *wf);

/// Append a track that owns nothing to a track list of the event; false
/// (and the list as it was) when the list cannot take it, as the generic
/// insert would refuse it. The list grows within the room its block has:
/// the reader sizes the event's lists once per event from its lines.
bool f2k_append_track(mtrack **list, int *count, const mtrack *t);

/// Append a block of values as the generic insert stores it (the values in
/// use, zeros after them); false when the list cannot take it.
bool f2k_append_special(mevt_special_t **list, int *count, const mevt_special_t *s);

/// Make room for @p n elements of an empty event list in one allocation,
/// reusing the block the list already has when it is large enough.
void f2k_reserve(void **list, int count, std::size_t n, std::size_t size);

/// A list of no elements becomes NULL, as the event handed to the caller
/// holds it; a block far larger than its elements need shrinks.
void f2k_fit_trim(void **list, int count, std::size_t size);

/// One kind of per-channel calibration line ("KADC", "KTDC", "KTOT"): the
/// channel and three values. The reader and the writer share this table,
/// so that a line is written as it is read.
struct CalibLine {
  const f2000_line_t *line;             ///< its descriptor (tag, parser)
  float array_calib_t::*value[3];       ///< the three fields, in line order
  double missing[3];                    ///< the value of a "?" field
  bool third_optional;                  ///< the line may end after two values
  int flag;                             ///< bit set in array_calib_t::flag
  int array_calib_stat_t::*written_if;  ///< the header's mark for these lines
  bool marks_header;                    ///< reading a line sets that mark
};
/// KADC, KTDC and KTOT, in the order they are written.
extern const CalibLine kCalibLines[3];

/// Copy at most 63 characters of a token into a 64-character field.
void f2k_copy_tag(char *dest, const char *src);

/// The buffered line being parsed (the block buffer's line at iline).
char *f2k_current_line(mcfile *fp);

/// Tokenize the current line. Returns nullptr when the tokenizer cannot grow.
char **f2k_tokenize_current(mcfile *fp, int *n);

/// Walks a buffered line token by token, cutting each token off with a NUL
/// exactly where the tokenizer would (so a failing line is logged the same
/// way), and converts plain numbers while it finds their end: one pass over
/// the text instead of a tokenizing pass and a converting pass.
class F2kFields {
 public:
  explicit F2kFields(char *line) : p_(line) {}

  /// The next token, NUL-terminated in place; nullptr at the end of the line.
  char *next() {
    skip_separators();
    if (*p_ == '\0') return nullptr;
    char *s = p_;
    p_ = f2k_token_end(p_);
    cut();
    return s;
  }

  /// vexo_ovanta_strtof of the next token; false when there is none.
  [[gnu::always_inline]] bool real(double default_na, double *v) {
    skip_separators();
    if (plain_number(v) || marker(default_na, -2.0, v)) return true;
    char *t = next();
    if (t == nullptr) return false;
    *v = vexo_ovanta_strtof(t, default_na);
    return true;
  }

  /// vexo_ovanta_sptof of the next token; false when there is none.
  bool special(double *v) {
    skip_separators();
    if (plain_number(v)) return true;
    char *t = next();
    if (t == nullptr) return false;
    *v = vexo_ovanta_sptof(t);
    return true;
  }

  /// vexo_ovanta_strtoi of the next token; false when there is none.
  [[gnu::always_inline]] bool integer(int default_na, int *v) {
    skip_separators();
    // The plain integers of that function's own quick path.
    const char *e = read_plain_int(p_, v);
    if (e != nullptr && f2k_ends_token(*e)) {
      p_ += e - p_;
      cut();
      return true;
    }
    if (marker(default_na, -2, v)) return true;
    char *t = next();
    if (t == nullptr) return false;
    *v = vexo_ovanta_strtoi(t, default_na);
    return true;
  }

  /// Where the reading stands, and a move to a later place of the line.
  char *pos() const { return p_; }
  void set_pos(char *p) { p_ = p; }

  /// Cut the rest of the line into tokens; returns how many there were.
  int drain() {
    int n = 0;
    while (next() != nullptr) ++n;
    return n;
  }

 private:
  void skip_separators() { p_ = f2k_skip_separators(p_); }
  // A plain decimal number as the next token, which both conversions read
  // as strtod does.
  [[gnu::always_inline]] bool plain_number(double *v) {
    const char *e = parse_simple_number<NumberEnd::kToken>(p_, nullptr, v);
    if (e == nullptr) return false;
    p_ += e - p_;
    cut();
    return true;
  }
  template <typename T>
  bool marker(T not_available, T star, T *v) {
    if (!read_marker(p_, not_available, star, v)) return false;
    ++p_;
    cut();
    return true;
  }
  // End the token at p_: its separator becomes the NUL.
  void cut() {
    if (*p_ != '\0') *p_++ = '\0';
  }
  char *p_;
};

/// Reads the fields of a line as they stand, without cutting it into tokens,
/// for the common form of a line: plain numbers and the one-character
/// markers. Any other field makes a reading fail with the line untouched;
/// the line then goes to the general parser (F2kFields), which gives the
/// same values for the fields read here.
class PlainFields {
 public:
  explicit PlainFields(const char *line) : p_(line) {}

  /// Skip the separators before the next field; false at the end of the line.
  bool field() {
    // Mostly one blank and a field after it.
    if (*p_ == ' ' && f2k_token_class(p_[1]) == 0) {
      ++p_;
      return true;
    }
    p_ = f2k_skip_separators(p_);
    return *p_ != '\0';
  }

  /// Pass over the next field, whatever it holds.
  bool skip() {
    if (!field()) return false;
    p_ = f2k_token_end(p_);
    return true;
  }

  /// What F2kFields::real gives for a plain number or a marker.
  [[gnu::always_inline]] bool real(double default_na, double *v) {
    if (!field()) return false;
    if (const char *e = parse_simple_number<NumberEnd::kToken>(p_, nullptr, v)) {
      p_ = e;
      return true;
    }
    return marker(default_na, -2.0, v);
  }

  /// A plain integer of up to nine digits (which stays in the int range),
  /// with a sign "-"; with kMarkers also the markers, as F2kFields::integer
  /// reads them.
  template <bool kMarkers>
  [[gnu::always_inline]] bool integer(int default_na, int *v) {
    if (!field()) return false;
    const char *q = p_ + (*p_ == '-' ? 1 : 0);
    unsigned w = 0;
    if (read_digits9(q, &w) && f2k_ends_token(*q)) {
      *v = *p_ == '-' ? -static_cast<int>(w) : static_cast<int>(w);
      p_ = q;
      return true;
    }
    return kMarkers && marker(default_na, -2, v);
  }

  /// Where the reading stands: the start of the field after a field() that
  /// gave true.
  const char *pos() const { return p_; }
  void set_pos(const char *p) { p_ = p; }

 private:
  template <typename T>
  bool marker(T not_available, T star, T *v) {
    if (!read_marker(p_, not_available, star, v)) return false;
    ++p_;
    return true;
  }
  const char *p_;
};

/// What a trigger or fit block collects before it is added to the event.
struct F2kBlock {
  mtrack track;            ///< the fit's track
  mevt_special_t result;   ///< the fit result or the trigger's values
  /// The pairs: in `local` until they outgrow it, then on the heap. Most
  /// blocks name a few dozen hits, and a heap block per fit or trigger
  /// cost more than reading its USES lines.
  mevt_uses_t *uses = local;
  int nuses = 0;
  int cap = kLocalUses;
  int useid = 0;           ///< index the fit or trigger will have in the event
  static constexpr int kLocalUses = 256;
  mevt_uses_t local[kLocalUses];
  F2kBlock();
  ~F2kBlock() {
    if (uses != local) std::free(uses);
  }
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
