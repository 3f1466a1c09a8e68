// The private side of a handle: what vexo_mcopen allocates around the public
// mcfile, its line reader, and what the line-format readers do with a handle.
#ifndef VEXO_IO_HANDLE_INTERNAL_H
#define VEXO_IO_HANDLE_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "vexo/io.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexo::detail {

constexpr std::size_t kNoByte = static_cast<std::size_t>(-1);

/// The offset of the first line feed or NUL in p[0, avail), or kNoByte;
/// sixteen bytes at a time where the machine allows, never past avail.
inline std::size_t find_lf_or_nul(const char *p, std::size_t avail) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= avail; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero))));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
#endif
  for (; i < avail; ++i)
    if (p[i] == '\n' || p[i] == '\0') return i;
  return kNoByte;
}

/// Bytes that may be read past the start of any line a line reader hands
/// out from its own buffer (Line::padded): short lines are then copied
/// whole in one fixed-size move, without the size tests of a memcpy whose
/// length varies from line to line.
inline constexpr std::size_t kLinePad = 64;

/// Copy @p n bytes from @p src, which may be read kLinePad bytes far when
/// @p padded, to @p dest, which takes kLinePad bytes; returns false (and
/// copies nothing) when the quick way does not apply.
inline bool copy_padded(char *dest, const char *src, std::size_t n, bool padded) {
  if (!padded || n >= kLinePad) return false;
#ifdef __SSE2__
  // Four explicit 16-byte moves: left to itself the compiler makes a
  // string instruction of this copy, whose start-up costs more than the
  // line's parsing.
  for (std::size_t i = 0; i < kLinePad; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
#else
  std::memcpy(dest, src, kLinePad);
#endif
  return true;
}

/// Keep a line just read in fp->last_line: its first 9999 characters, for
/// the messages, however long the line is. Past its NUL last_line may hold
/// other bytes.
inline void keep_last_line(mcfile *fp, const char *line, std::size_t n, bool padded = false) {
  constexpr std::size_t kKeep = sizeof fp->last_line - 1;
  static_assert(kKeep >= kLinePad);
  if (n > kKeep) n = kKeep;
  if (!copy_padded(fp->last_line, line, n, padded)) std::memcpy(fp->last_line, line, n);
  fp->last_line[n] = '\0';
}

/// One input line as the line reader hands it out: not NUL-terminated, its
/// line feed included when it has one (the last line of an input may lack
/// it), valid until the reader's next call.
struct Line {
  const char *text = nullptr;
  std::size_t n = 0;
  bool has_nul = false;  ///< a NUL byte lies within the line
  bool padded = false;   ///< kLinePad bytes from text on may be read
};

/// Whole lines of any length from a stream's descriptor, read in large
/// blocks into a buffer of its own, or straight from bytes in memory; one
/// line of push-back. The lines stay in the block where they were read, so
/// that a reader may classify and parse them without a copy.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  /// Read from a stream, through its descriptor when it has one (nothing
  /// may have been read from the stream through stdio before).
  void read_stream(std::FILE *stream);
  /// Read the bytes in memory in place; they must outlive the reader.
  void read_memory(const char *data, std::size_t n);
  /// Whether a source is attached.
  bool active() const { return source_ != Source::kNone; }

  /// The next line; false at the end of the input or on a read error.
  /// Inline for the common case, a whole line without NUL in the block.
  bool next(Line *line) {
    if (!pushed_) {
      const char *p = data_ + begin_;
      const std::size_t k = find_lf_or_nul(p, end_ - begin_);
      if (k != kNoByte && p[k] == '\n') {
        last_.text = p;
        last_.n = k + 1;
        last_.has_nul = false;
        last_.padded = source_ != Source::kMemory;
        begin_ += k + 1;
        has_line_ = true;
        *line = last_;
        return true;
      }
    }
    return next_slow(line);
  }
  /// The unread bytes (*bytes, the count returned), after reading until
  /// at least @p want are there or the input has ended; nothing is taken.
  std::size_t peek(std::size_t want, const char **bytes);
  /// The line last handed out comes again with the next call.
  void unread() { pushed_ = has_line_; }
  /// Forget a pushed-back line (a new file starts on the handle).
  void forget() { pushed_ = false; }
  /// True when the input has reported its end and nothing is left: no
  /// pushed-back line and no buffered bytes.
  bool at_end() const { return ended_ && !pushed_ && begin_ == end_; }

 private:
  enum class Source { kNone, kDescriptor, kStream, kMemory };
  bool next_slow(Line *line);
  bool fill();

  Source source_ = Source::kNone;
  std::FILE *stream_ = nullptr;
  int fd_ = -1;
  char *own_ = nullptr;         // the block buffer (not for memory input)
  const char *data_ = nullptr;  // the bytes: own_ or the caller's
  std::size_t cap_ = 0, begin_ = 0, end_ = 0;
  bool ended_ = false;
  bool pushed_ = false;
  bool has_line_ = false;
  Line last_;
};

/// The handle that vexo_mcopen allocates: the public mcfile first, so that
/// a pointer to it is a pointer to the handle.
struct PrivateHandle {
  mcfile pub;
  LineReader lines;
  // halvek: the last event read failed inside its event at line fpos
  // (a skip that follows at once starts inside that event).
  bool broken_event = false;
  int broken_fpos = 0;
  // The live handles, so that a handle that the library did not allocate is
  // told apart and refused instead of being read past its end.
  PrivateHandle *prev = nullptr;
  PrivateHandle *next = nullptr;
};

/// A zero-filled handle with its private state, or nullptr without memory.
/// Released by vexo_free_mcfile (release_handle).
mcfile *new_handle();
/// Free a handle of new_handle; a handle allocated elsewhere with malloc or
/// calloc is freed as such.
void release_handle(mcfile *fp);
/// The private handle of @p fp, or nullptr when fp was not made by
/// new_handle (then it has no line reader).
PrivateHandle *handle_of(const mcfile *fp);

/// True when a handle's input has ended: the line reader's end when it
/// reads the handle, else the stream's end-of-file flag.
bool input_ended(const mcfile *fp);

/* ---------------------------------------- whole lines of a handle's input */

/// Next line of a handle (after a pushed-back one), any length, its newline
/// kept; counts it in fp->fpos and keeps its first 9999 characters in
/// fp->last_line. False at the end of the input.
bool read_ascii_line(mcfile *fp, std::string &line);
/// Hand the line last read back, so that the next read_ascii_line returns it
/// again; fpos is lowered by one. Only one line is kept.
void unread_ascii_line(mcfile *fp);
/// Forget a line pushed back on this handle and the broken-event mark (a
/// new file starts).
void forget_ascii_line(mcfile *fp);
/// Note that an event read of fp failed after its E line, so that a skip
/// that follows at once knows it starts inside that event.
void mark_broken_event(mcfile *fp);
/// True when the last event read of fp failed inside its event and no line
/// was read since; the note is dropped either way.
bool take_broken_event_mark(mcfile *fp);

/// Read one line of any length from a plain stream into @p line, its
/// newline kept. False at end of input or on a read error, with line empty.
bool read_whole_line(std::FILE *stream, std::string &line);

}  // namespace vexo::detail

#endif
