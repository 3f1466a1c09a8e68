// The private handle, its registry of live handles, and the line reader
// that serves every line format.
#include "io/handle_internal.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

#include <sys/types.h>
#include <unistd.h>

namespace vexo::detail {

// as_handle casts an mcfile pointer straight to its handle, which holds only while pub is the
// first member of a standard-layout type; a virtual function in PrivateHandle, for example, would
// stop the build here.
static_assert(std::is_standard_layout_v<PrivateHandle>, "the mcfile must start the handle");

namespace {

// Blocks of this size keep the system calls few; a longer line grows the
// buffer.
constexpr std::size_t kBlockBytes = 1 << 18;

// Built on first use, so a handle made while other static objects are still being constructed
// finds the mutex ready.
std::mutex &live_lock() {
  static std::mutex m;
  return m;
}

PrivateHandle *&live_head() {
  static PrivateHandle *head = nullptr;
  return head;
}

PrivateHandle *as_handle(const mcfile *fp) {
  return reinterpret_cast<PrivateHandle *>(const_cast<mcfile *>(fp));
}

}  // namespace

LineReader::~LineReader() { std::free(own_); }

void LineReader::read_stream(std::FILE *stream) {
  source_ = Source::kStream;
  stream_ = stream;
  fd_ = stream != nullptr ? fileno(stream) : -1;
  if (fd_ >= 0) source_ = Source::kDescriptor;
  // An earlier read_memory may have left data_ on the caller's bytes; the block and its cap_ are
  // kept and used again.
  data_ = own_;
  begin_ = end_ = 0;
  ended_ = stream == nullptr;
  pushed_ = has_line_ = false;
}

void LineReader::read_memory(const char *data, std::size_t n) {
  source_ = Source::kMemory;
  stream_ = nullptr;
  fd_ = -1;
  data_ = data;  // the block buffer, if any, stays for a later stream
  begin_ = 0;
  end_ = n;
  ended_ = true;
  pushed_ = has_line_ = false;
}

// Move the unread bytes to the front, grow the buffer when they fill it,
// and read what follows them. False when nothing more came.
bool LineReader::fill() {
  if (ended_ || source_ == Source::kMemory || source_ == Source::kNone) return false;
  if (begin_ > 0) {
    // The two ranges may overlap, hence memmove. Lines handed out earlier point into this block
    // and go stale here.
    if (end_ > begin_) std::memmove(own_, own_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // After the move this holds only when unread bytes fill the whole block, or when there is none
  // yet (0 == 0). A line longer than 262144 bytes takes the block to 524288, then to twice that.
  if (end_ == cap_) {
    const std::size_t cap = cap_ == 0 ? kBlockBytes : cap_ * 2;
    char *grown = static_cast<char *>(std::realloc(own_, cap + kLinePad));
    // A failed realloc leaves the old block alone, so next_slow still hands out the bytes already
    // read as the last line.
    if (grown == nullptr) {
      ended_ = true;
      return false;
    }
    // copy_padded reads 64 bytes from the start of a line, even of one that begins on the block's
    // last byte; the pad keeps that read inside the allocation and on initialised bytes.
    std::memset(grown + cap, 0, kLinePad);
    own_ = grown;
    cap_ = cap;
  }
  data_ = own_;
  std::size_t got = 0;
  if (source_ == Source::kDescriptor) {
    ssize_t r;
    do {
      // A signal may interrupt the read before any byte came, so that case is tried again; other
      // errors count as the end of input.
      r = ::read(fd_, own_ + end_, cap_ - end_);
    } while (r < 0 && errno == EINTR);
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
  } else {
    got = std::fread(own_ + end_, 1, cap_ - end_, stream_);
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  end_ += got;
  return true;
}

std::size_t LineReader::peek(std::size_t want, const char **bytes) {
  while (end_ - begin_ < want && fill()) {
  }
  *bytes = data_ + begin_;
  return end_ - begin_;
}

bool LineReader::next_slow(Line *line) {
  if (pushed_) {
    pushed_ = false;
    *line = last_;
    return true;
  }
  // Cleared first, so that after a failed read unread() has no older line to bring back.
  has_line_ = false;
  std::size_t scanned = 0;  // bytes after begin_ known to hold no line feed
  bool nul = false;
  for (;;) {
    // Taken anew each round, because fill may move or reallocate the block. Offsets from begin_
    // survive that: after 10 bytes without a line feed, the search resumes at offset 10.
    const char *p = data_ + begin_;
    const std::size_t avail = end_ - begin_;
    std::size_t at = scanned;
    while (at < avail) {
      std::size_t k = find_lf_or_nul(p + at, avail - at);
      if (k == kNoByte) {
        at = avail;
        break;
      }
      at += k;
      if (p[at] == '\n') break;
      nul = true;
      ++at;
    }
    if (at < avail) {
      last_ = Line{p, at + 1, nul};
      begin_ += at + 1;
      break;
    }
    scanned = avail;
    if (!fill()) {
      if (end_ == begin_) return false;
      // The input's last line lacks its line feed.
      last_ = Line{data_ + begin_, end_ - begin_, nul};
      begin_ = end_;
      break;
    }
  }
  has_line_ = true;
  *line = last_;
  return true;
}

mcfile *new_handle() {
  auto *h = new (std::nothrow) PrivateHandle();
  if (h == nullptr) return nullptr;
  std::memset(&h->pub, 0, sizeof h->pub);
  std::lock_guard<std::mutex> lock(live_lock());
  h->next = live_head();
  if (h->next != nullptr) h->next->prev = h;
  live_head() = h;
  return &h->pub;
}

// Only addresses are compared and fp is never dereferenced, so a pointer to a smaller, foreign
// mcfile can be asked about too. The cost grows with the number of live handles.
PrivateHandle *handle_of(const mcfile *fp) {
  if (fp == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(live_lock());
  for (PrivateHandle *h = live_head(); h != nullptr; h = h->next)
    if (&h->pub == fp) return h;
  return nullptr;
}

void release_handle(mcfile *fp) {
  if (fp == nullptr) return;
  PrivateHandle *h = handle_of(fp);
  if (h == nullptr) {
    std::free(fp);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(live_lock());
    if (h->prev != nullptr) h->prev->next = h->next;
    else live_head() = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
  }
  delete h;
}

bool input_ended(const mcfile *fp) {
  PrivateHandle *h = handle_of(fp);
  if (h != nullptr && h->lines.active()) return h->lines.at_end();
  return fp->fp == nullptr || std::feof(fp->fp);
}

// Uses as_handle without a registry lookup, so fp must come from new_handle.
bool read_ascii_line(mcfile *fp, std::string &line) {
  line.clear();
  Line l;
  if (fp == nullptr || !as_handle(fp)->lines.next(&l)) return false;
  line.assign(l.text, l.n);
  ++fp->fpos;
  keep_last_line(fp, l.text, l.n);
  return true;
}

void unread_ascii_line(mcfile *fp) {
  if (fp == nullptr) return;
  --fp->fpos;
  as_handle(fp)->lines.unread();
}

void forget_ascii_line(mcfile *fp) {
  PrivateHandle *h = handle_of(fp);
  if (h == nullptr) return;
  h->lines.forget();
  h->broken_event = false;
}

void mark_broken_event(mcfile *fp) {
  if (fp == nullptr) return;
  PrivateHandle *h = as_handle(fp);
  h->broken_event = true;
  h->broken_fpos = fp->fpos;
}

// A mark set at fpos 12 holds while fpos is 12; one more line read makes it 13 and the answer
// false.
bool take_broken_event_mark(mcfile *fp) {
  PrivateHandle *h = as_handle(fp);
  const bool here = h->broken_event && h->broken_fpos == fp->fpos;
  h->broken_event = false;
  return here;
}

bool read_whole_line(std::FILE *stream, std::string &line) {
  line.clear();
  if (stream == nullptr) return false;
  char *buf = nullptr;
  std::size_t cap = 0;
  ssize_t n = getline(&buf, &cap, stream);
  if (n > 0) line.assign(buf, static_cast<std::size_t>(n));
  // getline may allocate the buffer even when it fails, so it is freed on both paths.
  std::free(buf);
  return n > 0;
}

}  // namespace vexo::detail
