// Helpers shared by zavelt and vexo-info.
#include "cli_common.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexo_cli {
namespace {

constexpr const char kUnknownFormat[] = "not an event file of a known format";

// A name host:path is read through the remote shell: a colon before any
// slash.
bool is_remote(const char *name) {
  // "host:run.gz" is remote because its colon comes first, while "./a:b" is local because a slash
  // precedes the colon.
  const char *colon = std::strchr(name, ':');
  if (colon == nullptr) return false;
  const char *slash = std::strchr(name, '/');
  return slash == nullptr || colon < slash;
}

double now_seconds() {
  // The monotonic clock does not jump when the system time is set, so differences are reliable.
  // The absolute value means nothing as a date.
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

std::string bytes_text(long long n) {
  char buf[32];
  // The unit changes at 10485760 bytes: one byte less still prints as "10240.0 kB", the limit
  // itself as "10.0 MB".
  if (n < 10LL * 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f kB", static_cast<double>(n) / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / (1024.0 * 1024.0));
  return buf;
}

std::string duration_text(double s) {
  char buf[32];
  // Rounding to whole seconds first lets the carry reach the minutes: 59.6 becomes 60 and prints
  // as "1:00", and 3725 prints as "1:02:05".
  const long long t = static_cast<long long>(s + 0.5);
  if (t >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", t / 60, t % 60);
  return buf;
}

}  // namespace

std::string open_failure_cause(const char *name) {
  if (name == nullptr || *name == '\0') return kUnknownFormat;
  if (is_remote(name)) return std::string();
  // The file is opened again only to obtain errno, so the cause describes the file as it is at
  // this moment.
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  // Opening a directory read-only succeeds, so errno would not reveal it and the type has to be
  // checked.
  const bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  close(fd);
  if (directory) return std::strerror(EISDIR);
  return kUnknownFormat;
}

Progress::Progress(bool quiet) : enabled_(!quiet && isatty(STDERR_FILENO) == 1) {
  // Set once per run: the one-second delay before the first drawing covers all files together, not
  // each one.
  if (enabled_) start_ = last_draw_ = now_seconds();
}

void Progress::start_file(const char *name, FILE *in) {
  name_ = name;
  // Reset before the early returns, so that the size and descriptor of the previous input cannot
  // survive into this one.
  size_ = -1;
  fd_ = -1;
  if (!enabled_) return;
  file_start_ = now_seconds();
  if (in == nullptr) return;
  const int fd = fileno(in);
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0) {
    size_ = static_cast<long long>(st.st_size);
    fd_ = fd;
  }
}

void Progress::tick() {
  const double now = now_seconds();
  if (now - start_ < 1.0 || now - last_draw_ < 0.2) return;
  last_draw_ = now;
  draw(now);
}

void Progress::draw(double now) {
  std::string line = name_.empty() ? std::string("stdin") : name_;
  line += ": ";
  const double elapsed = now - file_start_;
  long long pos = -1;
  // A seek by 0 from the current place reports the position without moving it. Buffered reading
  // can put it ahead of the events already counted.
  if (fd_ >= 0) pos = static_cast<long long>(lseek(fd_, 0, SEEK_CUR));
  char buf[96];
  if (pos >= 0 && size_ > 0) {
    // The size was taken when the file was started; if the file has grown since, the share is held
    // at 100%.
    const double f = static_cast<double>(pos) / static_cast<double>(size_);
    std::snprintf(buf, sizeof buf, "%s of %s (%.0f%%), ", bytes_text(pos).c_str(),
                  bytes_text(size_).c_str(), 100.0 * (f > 1.0 ? 1.0 : f));
    line += buf;
  }
  std::snprintf(buf, sizeof buf, "%lld events", events_);
  line += buf;
  if (pos >= 0 && elapsed > 0) {
    std::snprintf(buf, sizeof buf, ", %.1f MB/s",
                  static_cast<double>(pos) / (1024.0 * 1024.0) / elapsed);
    line += buf;
    if (size_ > pos && pos > 0) {
      // Assumes the rest goes at the average rate so far: 30 s for 100 of 400 MB leaves 30 * 300 /
      // 100 = 90 s, shown as "1:30 left".
      const double left = elapsed * static_cast<double>(size_ - pos) / static_cast<double>(pos);
      line += ", " + duration_text(left) + " left";
    }
  }
  // A line longer than the terminal would wrap, and the carriage return
  // would then redraw only its last part.
  struct winsize ws {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && line.size() >= ws.ws_col)
    line.resize(ws.ws_col - 1u);
  // The escape sequence after the text erases what remains of a longer earlier line.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  // Without a drawn line nothing is written, so redirected standard error receives no control
  // codes.
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace vexo_cli
