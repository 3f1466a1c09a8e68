// Helpers shared by the halvek and qel tests: handles over temporary
// streams, records that free themselves, fixture files.
#ifndef VEXO_TESTS_FORMATS_TEST_HALVEK_UTIL_H
#define VEXO_TESTS_FORMATS_TEST_HALVEK_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/records.h"
#include "io/handle_internal.h"
#include "vexo/io.h"
#include "vexo/model.h"
#include "vexo/records.h"

namespace fmt_test {

using ::Event;
using ::Header;

// A handle as vexo_mcopen makes it: for reading it reads the given text
// from memory, for writing it collects what is written in a temporary file
// (text() returns it).
struct Handle {
  std::string content;
  mcfile *fp = vexo::detail::new_handle();

  Handle(int format, int mode, const std::string &text = "") : content(text) {
    fp->fp = std::tmpfile();
    fp->format = format;
    fp->mode = mode;
    fp->fmajor = format == VEXO_FORMAT_QEL ? 3 : -7;
    if (format == VEXO_FORMAT_HALVEK) {
      fp->info.halvek.mc_id = 'U';
      fp->info.halvek.igtrack = -1;
    } else {
      fp->info.qel.mc_id = 'U';
      std::strcpy(fp->info.qel.mc_vers, "0.");
    }
    if (mode == 0) vexo::detail::handle_of(fp)->lines.read_memory(content.data(), content.size());
  }
  ~Handle() {
    std::fclose(fp->fp);
    vexo_free_mcfile(fp);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  mcfile *operator->() { return fp; }
  mcfile *get() { return fp; }

  std::string text() {
    std::fflush(fp->fp);
    long end = std::ftell(fp->fp);
    std::string s(static_cast<std::size_t>(end), '\0');
    std::rewind(fp->fp);
    std::size_t n = std::fread(s.data(), 1, s.size(), fp->fp);
    s.resize(n);
    return s;
  }
};


inline std::string data_path(const std::string &name) {
  return std::string(VEXO_TEST_DATA) + "/formats/" + name;
}

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file name under the system's temporary directory, removed at the end.
struct TempPath {
  std::string path;
  explicit TempPath(const std::string &stem) {
    char buf[] = "/tmp/vexo-ascii-XXXXXX";
    int fd = mkstemp(buf);
    if (fd >= 0) close_fd(fd);
    std::remove(buf);
    path = std::string(buf) + "-" + stem;
  }
  ~TempPath() { std::remove(path.c_str()); }
  static void close_fd(int fd);
};

}  // namespace fmt_test

#include <unistd.h>
inline void fmt_test::TempPath::close_fd(int fd) { ::close(fd); }

#endif
