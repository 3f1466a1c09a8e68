// Captures what the library writes to standard error, at the descriptor
// level, so that output of every stdio path (and its order) is seen.
#ifndef VEXO_TEST_MESSAGES_CAPTURE_H
#define VEXO_TEST_MESSAGES_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vexo_test {

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    if (file_ != nullptr && saved_ >= 0) dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  /** Everything written so far; ends the capture. */
  std::string text() {
    restore();
    std::string out;
    if (file_ == nullptr) return out;
    std::rewind(file_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

  /** The captured text split at line feeds (the last line needs none). */
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    const std::string all = text();
    std::size_t start = 0;
    while (start < all.size()) {
      const std::size_t end = all.find('\n', start);
      if (end == std::string::npos) {
        out.push_back(all.substr(start));
        break;
      }
      out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }

  std::FILE *file_ = nullptr;
  int saved_ = -1;
};

}  // namespace vexo_test

#endif
