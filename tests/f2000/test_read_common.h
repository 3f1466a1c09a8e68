// Helpers of the F2000 reader tests: files, handles and records that clean
// up after themselves.
#ifndef VEXO_TEST_READ_COMMON_H
#define VEXO_TEST_READ_COMMON_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/records.h"
#include "vexo.h"

namespace f2ktest {

inline std::string data_path(const std::string &name) {
  return std::string(VEXO_TEST_DATA) + "/f2000/" + name;
}

/// A temporary file that is removed when it goes out of scope.
class TempFile {
 public:
  explicit TempFile(const std::string &content = "") {
    char name[] = "/tmp/vexo_f2kread_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      if (!content.empty() && write(fd, content.data(), content.size()) < 0) path_.clear();
      close(fd);
    }
  }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

/// A temporary gzip-compressed file (name ending in ".gz"): read through a
/// pipe, whose large stream buffer holds long lines whole.
class GzTempFile {
 public:
  explicit GzTempFile(const std::string &content) {
    char name[] = "/tmp/vexo_f2kread_XXXXXX.gz";
    int fd = mkstemps(name, 3);
    if (fd < 0) return;
    close(fd);
    path_ = name;
    FILE *out = vexo_gzipopen(name, "w");
    bool ok = out != nullptr && std::fwrite(content.data(), 1, content.size(), out) == content.size();
    if (out != nullptr && vexo_pclose(out) != 0) ok = false;
    if (!ok) {
      std::remove(name);
      path_.clear();
    }
  }
  ~GzTempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  GzTempFile(const GzTempFile &) = delete;
  GzTempFile &operator=(const GzTempFile &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

struct ArrayDeleter {
  void operator()(array *a) const {
    vexo_free_array(a);
    std::free(a);
  }
};
using ArrayPtr = std::unique_ptr<array, ArrayDeleter>;

/// A header record (1.3 MB, so on the heap), initialised.
inline ArrayPtr new_array() {
  ArrayPtr a(static_cast<array *>(std::calloc(1, sizeof(array))));
  vexo_init_array(a.get());
  return a;
}


struct HandleCloser {
  void operator()(mcfile *fp) const {
    if (fp != nullptr) vexo_mcclose(fp);
  }
};
using Handle = std::unique_ptr<mcfile, HandleCloser>;

inline Handle open_f2k(const std::string &path) {
  return Handle(vexo_mcopen(path.c_str(), "r", VEXO_FORMAT_F2000));
}

/// An F2000 text in a temporary file, opened, with a header record for it.
struct OpenText {
  explicit OpenText(const std::string &text) : file(text), fp(open_f2k(file.path())) {}
  TempFile file;
  Handle fp;
  ArrayPtr ar = new_array();
};

/// Runs @p check(fp, ar) on @p text written as a plain file and as a gzip
/// file, each opened and its header read. A plain file is read through a
/// 4 kB stream buffer, a pipe through a far larger one that holds long
/// lines whole: the two ways of taking a line must give the same.
template <typename Check>
void read_plain_and_gzip(const std::string &text, Check check) {
  TempFile plain(text);
  GzTempFile gz(text);
  for (const std::string &path : {plain.path(), gz.path()}) {
    SCOPED_TRACE(path);
    Handle fp = open_f2k(path);
    ASSERT_TRUE(fp);
    ArrayPtr ar = new_array();
    ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
    check(fp.get(), ar.get());
  }
}

}  // namespace f2ktest

#endif
