// Whole-line input for the line-oriented formats without the F2000 buffer.
//
// A line is read whole whatever its length: a fixed buffer would hand the
// tail of a long line back as a line of its own, and a tail that happens to
// begin with a tag letter would then be parsed as a record.

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "formats/halvek_internal.h"
#include "io/handle_internal.h"

namespace vexo::detail {

namespace {

// The handle has no field for a pushed-back line outside the F2000 member,
// so the line waits here, keyed by the handle and checked against its stream
// and line count, so that a later handle at the same address does not see it.
struct PendingLine {
  std::FILE *stream;
  int fpos;
  std::string line;
};

std::unordered_map<const mcfile *, PendingLine> &pending_lines() {
  static std::unordered_map<const mcfile *, PendingLine> lines;
  return lines;
}

struct Position {
  std::FILE *stream;
  int fpos;
};

std::unordered_map<const mcfile *, Position> &broken_events() {
  static std::unordered_map<const mcfile *, Position> marks;
  return marks;
}

}  // namespace

bool read_whole_line(std::FILE *stream, std::string &line) {
  // getline reuses one buffer for all lines; it grows to the longest line.
  static char *buf = nullptr;
  static std::size_t cap = 0;
  line.clear();
  if (stream == nullptr) return false;
  ssize_t n = getline(&buf, &cap, stream);
  if (n <= 0) return false;
  line.assign(buf, static_cast<std::size_t>(n));
  return true;
}

bool read_ascii_line(mcfile *fp, std::string &line) {
  line.clear();
  if (fp == nullptr) return false;
  auto &lines = pending_lines();
  auto it = lines.find(fp);
  if (it != lines.end()) {
    bool same_stream = it->second.stream == fp->fp && it->second.fpos == fp->fpos;
    if (same_stream) line.swap(it->second.line);
    lines.erase(it);
    if (same_stream) {
      ++fp->fpos;
      keep_last_line(fp, line.data(), line.size());
      return true;
    }
  }
  if (!read_whole_line(fp->fp, line)) return false;
  ++fp->fpos;
  keep_last_line(fp, line.data(), line.size());
  return true;
}

void unread_ascii_line(mcfile *fp, const std::string &line) {
  if (fp == nullptr) return;
  --fp->fpos;
  pending_lines()[fp] = PendingLine{fp->fp, fp->fpos, line};
  // A last line without a newline leaves the stream at its end; the line
  // handed back is still to come, so the end must not be seen yet.
  if (fp->fp != nullptr) std::clearerr(fp->fp);
}

void forget_ascii_line(const mcfile *fp) {
  pending_lines().erase(fp);
  broken_events().erase(fp);
}

void mark_broken_event(mcfile *fp) {
  if (fp != nullptr) broken_events()[fp] = Position{fp->fp, fp->fpos};
}

bool take_broken_event_mark(mcfile *fp) {
  auto &marks = broken_events();
  auto it = marks.find(fp);
  if (it == marks.end()) return false;
  const bool here = it->second.stream == fp->fp && it->second.fpos == fp->fpos;
  marks.erase(it);
  return here;
}

void drop_rest_of_cut_line(mcfile *fp, const char *s) {
  if (fp == nullptr || fp->fp == nullptr || fp->mode != 0) return;
  const std::size_t n = strnlen(s, VEXO_MAXLINE);
  if (n < VEXO_MAXLINE - 1 || s[n - 1] == '\n') return;
  int c;
  while ((c = std::getc(fp->fp)) != EOF && c != '\n') {
  }
}

}  // namespace vexo::detail
