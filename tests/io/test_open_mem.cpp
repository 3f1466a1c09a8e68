// Opening bytes in memory: the same header, events and file information as
// opening the same bytes as a file, for every format; bad input gives NULL;
// a handle that the library did not allocate is refused by the readers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "vexo/f2000.h"
#include "vexo/halvek.h"
#include "vexo/io.h"
#include "vexo/model.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class MemoryOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexo-mem-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The qel header goes to a geometry file of its own.
    setenv("VEXO_QEL_GEO_FILE", Path("qel.geo").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEXO_QEL_GEO_FILE");
    fs::remove_all(dir_);
  }
  std::string Path(const std::string &leaf) const { return (dir_ / leaf).string(); }

  // Copies an open input into a new file of format @p format; returns the
  // number of events, -1 when a step fails.
  static int copy(mcfile *in, const std::string &to, int format) {
    if (in == nullptr) return -1;
    Header ar;
    Event ev;
    int n = -1;
    mcfile *out = vexo_mcopen(to.c_str(), "w", format);
    if (out != nullptr && vexo_rarr(in, ar.get()) == VEXO_IO_OK) {
      vexo_mccpfp(in, out);
      if (vexo_warr(out, ar.get()) == VEXO_IO_OK) {
        n = 0;
        int r;
        while ((r = vexo_revt(in, ar.get(), ev.get())) == VEXO_IO_OK) {
          vexo_wevt(out, ev.get(), ar.get());
          ++n;
        }
        if (r != VEXO_EOF) n = -1;
      }
    }
    if (out != nullptr && vexo_mcclose(out) != 0) n = -1;
    vexo_mcclose(in);
    return n;
  }

  fs::path dir_;
};

TEST_F(MemoryOpen, ReadsAsTheSameBytesInAFile) {
  const std::string source = std::string(VEXO_TEST_DATA) + "/f2000/full-2004.f2k";
  struct Case {
    const char *leaf;
    int format;
  } cases[] = {{"a.f2k", VEXO_FORMAT_F2000},
               {"a.hlv", VEXO_FORMAT_HALVEK},
               {"a.qel", VEXO_FORMAT_QEL},
               {"a.mor", VEXO_FORMAT_MORVEL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.leaf);
    // The input in this format, made from the F2000 fixture.
    const std::string input = Path(c.leaf);
    ASSERT_EQ(copy(vexo_mcopen(source.c_str(), "r", VEXO_FORMAT_F2000), input, c.format), 2);
    // Read as a file and from memory, each copied out as F2000 text.
    const std::string bytes = file_text(input);
    // An exact-size copy, so that a read past its end shows under the sanitizers.
    std::vector<char> data(bytes.begin(), bytes.end());
    const int from_file = copy(vexo_mcopen(input.c_str(), "r", c.format), Path("file.f2k"),
                               VEXO_FORMAT_F2000);
    mcfile *mem = vexo_mcopen_mem(data.data(), data.size(), c.format);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->format, c.format);
    EXPECT_EQ(mem->zipped, 0);
    const int from_memory = copy(mem, Path("mem.f2k"), VEXO_FORMAT_F2000);
    EXPECT_EQ(from_file, 2);
    EXPECT_EQ(from_memory, 2);
    EXPECT_EQ(file_text(Path("mem.f2k")), file_text(Path("file.f2k")));
  }
}

TEST(MemoryOpenInput, BadInputGivesNull) {
  struct Case {
    const char *what;
    const char *data;
    std::size_t size;
    int format;
  } cases[] = {
      {"empty, line format", "", 0, VEXO_FORMAT_F2000},
      {"empty, morvel", "", 0, VEXO_FORMAT_MORVEL},
      {"no data", nullptr, 5, VEXO_FORMAT_F2000},
      {"unknown format code", "V 2000.1.1\n", 11, 3},
      {"unknown first line", "hello\n", 6, VEXO_FORMAT_HALVEK},
      {"short morvel", "\x01\x02", 2, VEXO_FORMAT_MORVEL},
  };
  for (const Case &c : cases) {
    mcfile *h = vexo_mcopen_mem(c.data, c.size, c.format);
    EXPECT_EQ(h, nullptr) << c.what;
    if (h != nullptr) vexo_mcclose(h);
  }
}

TEST(MemoryOpenInput, LastLineWithoutLineFeedEndsTheEvent) {
  // The same file with and without the line feed of its last line, "EE".
  const std::string text = "V 2000.1.2\nARRAY x ? ? ? 1 1\nOM 1 1 1 0 0 0 dn\nEM 1 7 ? ? ? ?\nEE";
  int enr[2] = {-2, -2};
  for (int with_lf : {0, 1}) {
    const std::string bytes = with_lf ? text + "\n" : text;
    std::vector<char> data(bytes.begin(), bytes.end());
    mcfile *h = vexo_mcopen_mem(data.data(), data.size(), VEXO_FORMAT_HALVEK);
    ASSERT_NE(h, nullptr) << with_lf;
    EXPECT_EQ(h->format, VEXO_FORMAT_F2000);
    Header ar;
    Event ev;
    ASSERT_EQ(vexo_rarr(h, ar.get()), VEXO_IO_OK) << with_lf;
    ASSERT_EQ(vexo_revt(h, ar.get(), ev.get()), VEXO_IO_OK) << with_lf;
    EXPECT_EQ(ev->ee, 1) << with_lf;
    enr[with_lf] = ev->enr;
    EXPECT_EQ(vexo_revt(h, ar.get(), ev.get()), VEXO_EOF) << with_lf;
    EXPECT_EQ(vexo_mcclose(h), 0);
  }
  EXPECT_EQ(enr[0], enr[1]);
}

// A last line without its line feed, shorter than the tags it is compared
// with, ends the caller's memory: it reads as it does from a file, and
// nothing past the bytes is looked at (the sanitizers watch the exact-size
// copy).
TEST_F(MemoryOpen, ShortLastLineReadsAsFromAFile) {
  for (const char *last : {"O", "OM", "KADC", "E", "EE", "TEND", "  "}) {
    const std::string bytes = std::string("V 2000.1.2\nARRAY x ? ? ? 1 1\n") + last;
    const std::string path = Path("short.f2k");
    {
      std::ofstream out(path, std::ios::binary);
      out << bytes;
    }
    int code[2];
    for (int from_memory : {0, 1}) {
      std::vector<char> data(bytes.begin(), bytes.end());
      mcfile *h = from_memory ? vexo_mcopen_mem(data.data(), data.size(), VEXO_FORMAT_F2000)
                              : vexo_mcopen(path.c_str(), "r", VEXO_FORMAT_F2000);
      ASSERT_NE(h, nullptr) << last;
      Header ar;
      code[from_memory] = vexo_rarr(h, ar.get());
      vexo_mcclose(h);
    }
    EXPECT_EQ(code[1], code[0]) << last;
  }
}

// A caller's own mcfile has no line reader: the line-format readers refuse
// it instead of reading past its end.
TEST(MemoryOpenInput, HandleNotMadeByTheLibraryIsRefused) {
  Header ar;
  Event ev;
  for (int format : {VEXO_FORMAT_HALVEK, VEXO_FORMAT_F2000}) {
    auto *h = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
    std::FILE *f = std::tmpfile();
    std::fputs("E 1 0\n", f);
    std::rewind(f);
    vexo_init_mcfile(h, format, 0, f);
    if (format == VEXO_FORMAT_HALVEK) {
      EXPECT_EQ(vexo_rhd_ascii(h), VEXO_LIBRARY_ERROR);
      EXPECT_EQ(vexo_revt_ascii(h, ev.get(), ar.get()), VEXO_LIBRARY_ERROR);
      EXPECT_EQ(vexo_skipevt_ascii(h), VEXO_LIBRARY_ERROR);
    } else {
      EXPECT_EQ(vexo_rhd_ovanta(h), VEXO_LIBRARY_ERROR);
      EXPECT_EQ(vexo_revt_ovanta(h, ev.get(), ar.get()), VEXO_LIBRARY_ERROR);
    }
    EXPECT_EQ(vexo_revt(h, ar.get(), ev.get()), VEXO_LIBRARY_ERROR) << format;
    std::fclose(f);
    vexo_free_mcfile(h);
  }
}

}  // namespace
