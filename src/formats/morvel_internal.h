// Internals of the morvel binary format: word codec, whole-record I/O and a
// bounds-checked cursor over a record held in memory.
//
// Records are read whole into memory before they are parsed. That keeps the
// parsers free of stream state (a fallback parse needs no seek, and the
// parsers are testable from buffers), and it makes every count that comes
// from the file harmless: memory grows only as far as the stream really
// delivers words.
#ifndef VEXO_FORMATS_MORVEL_INTERNAL_H
#define VEXO_FORMATS_MORVEL_INTERNAL_H

#include "vexo/morvel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace vexo::detail::morvel {

inline std::uint32_t bswap32(std::uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
}

inline float word_float(std::uint32_t w) { return std::bit_cast<float>(w); }
inline std::int32_t word_int(std::uint32_t w) { return static_cast<std::int32_t>(w); }
inline std::uint32_t float_word(double d) { return std::bit_cast<std::uint32_t>(static_cast<float>(d)); }
inline std::uint32_t int_word(std::int64_t i) { return static_cast<std::uint32_t>(i); }

// Truncation toward zero that stays defined for NaN and values beyond int:
// NaN gives 0, the rest saturates.
inline std::int32_t trunc_int(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

// The same into 64 bits, for products that must not overflow.
inline std::int64_t trunc_i64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.0e18) return static_cast<std::int64_t>(9.0e18);
  if (d <= -9.0e18) return static_cast<std::int64_t>(-9.0e18);
  return static_cast<std::int64_t>(d);
}

/// One record in memory: the count word as stored and the words that
/// followed it (host byte order), at most `count` of them.
struct Record {
  std::int32_t count = 0;
  std::vector<std::uint32_t> words;
};

/// Read-only cursor over a record; positions count from 1 as in the
/// format's tables. Reading past the record yields 0 and marks `over`.
class Cursor {
 public:
  explicit Cursor(const Record &r) : w_(r.words) {}
  std::size_t used() const { return pos_; }
  bool over() const { return over_; }
  std::uint32_t raw() {
    if (pos_ < w_.size()) return w_[pos_++];
    over_ = true;
    ++pos_;
    return 0;
  }
  double f() { return word_float(raw()); }
  std::int32_t i() { return word_int(raw()); }
  std::int32_t ti() { return trunc_int(f()); }
  void skip(std::int64_t n) {
    if (n <= 0) return;
    if (static_cast<std::uint64_t>(n) > w_.size() - std::min(pos_, w_.size())) {
      over_ = true;
      pos_ = w_.size();
      return;
    }
    pos_ += static_cast<std::size_t>(n);
  }
  /// Word at 1-based position p (0 and `over` when outside the record).
  std::uint32_t at(std::int64_t p) {
    if (p < 1 || static_cast<std::uint64_t>(p) > w_.size()) {
      over_ = true;
      return 0;
    }
    return w_[static_cast<std::size_t>(p - 1)];
  }

 private:
  const std::vector<std::uint32_t> &w_;
  std::size_t pos_ = 0;
  bool over_ = false;
};

/// Read one record at the current position. Returns VEXO_IO_OK (a negative
/// count is returned as it is, with no words), VEXO_EOF when the stream ends
/// before the record starts, VEXO_ILF when it ends inside the record (the
/// words read so far stay in `rec`). A missing closing framing word at the
/// very end of the stream is tolerated.
int read_record(mcfile *fp, Record &rec);

/// Write a record of the given words with count word and, when the handle
/// asks for it, framing. Returns VEXO_IO_OK or VEXO_MORVEL_WRITE_FAILED.
int write_record(mcfile *fp, const std::vector<std::uint32_t> &words);

// Parsers of one record already in memory; each clears ev first.
int parse_kravin(mcfile *fp, const Record &rec, mevt *ev, const array *ar);
int parse_lurvik(mcfile *fp, const Record &rec, mevt *ev);
int parse_data(mcfile *fp, const Record &rec, mevt *ev);
int parse_mc(mcfile *fp, const Record &rec, mevt *ev, const array *ar);

/// The words of an event record in the Kravin layout of the given dialect.
int encode_event(int fmajor, const mevt *ev, const array *ar, std::vector<std::uint32_t> &out);

}  // namespace vexo::detail::morvel

#endif
