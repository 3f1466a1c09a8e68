// Compressed data on the standard input: recognised by their first bytes
// and read through their decompressor, from a file and from a pipe; plain
// text goes on as before.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vexo/io.h"
#include "vexo/model.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEvents = 20000;

// An F2000 run of kEvents events numbered 1 to kEvents, over a megabyte:
// more than a pipe and a read block hold.
std::string run_text() {
  std::string text = "V 2000.2004.1\nHI a history line\nARRAY ovanta-b-10 ? ? ? 1 1\nOM 1 1 1 10.5 -3.25 -100 dn\n";
  for (int i = 1; i <= kEvents; ++i) {
    text += "EM " + std::to_string(i) + " 77 2004 15 45296.000000001 12.5\n";
    text += "HT 1 3.5 0 1 " + std::to_string(i % 997) + ".5 20 >3\nEE\n";
  }
  text += "TEND ? ? ?\nEND\n";
  return text;
}

// What a read of the standard input gave: events, the sum of their
// numbers, the last read code and the close status; -2 when it did not
// open.
struct Outcome {
  long events = -2, enr_sum = 0;
  int last_code = 0, close_status = 0;
};

// Run in a child process whose standard input is @p file, given as the
// file itself or through a pipe: open the standard input and read every
// event. The child writes its outcome to @p report.
void read_standard_input(const fs::path &file, bool through_pipe, const fs::path &report) {
  int in = open(file.c_str(), O_RDONLY);
  if (in < 0) std::_Exit(2);
  pid_t writer = -1;
  if (through_pipe) {
    int ends[2];
    if (pipe(ends) != 0) std::_Exit(3);
    writer = fork();
    if (writer == 0) {
      close(ends[0]);
      char buf[4096];
      ssize_t n;
      while ((n = read(in, buf, sizeof buf)) > 0)
        if (write(ends[1], buf, static_cast<std::size_t>(n)) != n) std::_Exit(1);
      std::_Exit(0);
    }
    close(ends[1]);
    close(in);
    in = ends[0];
  }
  if (dup2(in, STDIN_FILENO) < 0) std::_Exit(4);
  close(in);

  Outcome o;
  mcfile *h = vexo_mcopen("", "r", VEXO_FORMAT_F2000);
  if (h != nullptr) {
    array *ar = static_cast<array *>(std::calloc(1, sizeof(array)));
    mevt ev;
    vexo_init_array(ar);
    vexo_init_mevt(&ev);
    o.events = 0;
    int rc = vexo_rarr(h, ar);
    while (rc == VEXO_IO_OK && (rc = vexo_revt(h, ar, &ev)) == VEXO_IO_OK) {
      ++o.events;
      o.enr_sum += ev.enr;
    }
    o.last_code = rc;
    // The close waits for the children, so the standard input is closed
    // first: a writer cut short must not hold the close.
    o.close_status = vexo_mcclose(h) != 0 ? 1 : 0;
    vexo_free_mevt(&ev);
    vexo_free_array(ar);
    std::free(ar);
  }
  if (writer > 0) waitpid(writer, nullptr, 0);
  std::ofstream out(report);
  out << o.events << ' ' << o.enr_sum << ' ' << o.last_code << ' ' << o.close_status << '\n';
  out.close();
  std::_Exit(0);
}

class CompressedStandardInput : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexo-stdin-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    text_ = run_text();
    std::ofstream(dir_ / "run.f2k", std::ios::binary) << text_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The run compressed through the library under @p suffix ("" = plain).
  fs::path make(const std::string &suffix) {
    fs::path p = dir_ / ("run.f2k" + suffix);
    if (suffix.empty()) return p;
    FILE *out = vexo_myopen(p.c_str(), "w", nullptr);
    EXPECT_NE(out, nullptr) << suffix;
    if (out == nullptr) return p;
    std::fwrite(text_.data(), 1, text_.size(), out);
    EXPECT_EQ(vexo_pclose(out), 0) << suffix;
    return p;
  }

  Outcome run(const fs::path &file, bool through_pipe) {
    fs::path report = dir_ / "report";
    fs::remove(report);
    EXPECT_EXIT(read_standard_input(file, through_pipe, report), ::testing::ExitedWithCode(0), "");
    Outcome o;
    std::ifstream in(report);
    in >> o.events >> o.enr_sum >> o.last_code >> o.close_status;
    return o;
  }

  fs::path dir_;
  std::string text_;
};

}  // namespace

TEST_F(CompressedStandardInput, PlainAndCompressedRunsReadTheSame) {
  const long sum = static_cast<long>(kEvents) * (kEvents + 1) / 2;
  for (const char *suffix : {"", ".gz", ".bz2", ".zst"}) {
    fs::path file = make(suffix);
    for (bool through_pipe : {false, true}) {
      const std::string what = std::string(suffix) + (through_pipe ? " through a pipe" : " from the file");
      Outcome o = run(file, through_pipe);
      EXPECT_EQ(o.events, kEvents) << what;
      EXPECT_EQ(o.enr_sum, sum) << what;
      EXPECT_EQ(o.last_code, VEXO_EOF) << what;
      EXPECT_EQ(o.close_status, 0) << what;
    }
  }
}

TEST_F(CompressedStandardInput, TruncatedCompressedRunFails) {
  int opened = 0;
  for (const char *suffix : {".gz", ".bz2", ".zst"}) {
    fs::path file = make(suffix);
    fs::resize_file(file, fs::file_size(file) / 2);
    for (bool through_pipe : {false, true}) {
      const std::string what = std::string(suffix) + (through_pipe ? " through a pipe" : " from the file");
      Outcome o = run(file, through_pipe);
      // A cut inside the first block leaves no first line: the open fails.
      if (o.events == -2) continue;
      EXPECT_GE(o.events, 0) << what;
      EXPECT_LT(o.events, kEvents) << what;
      EXPECT_EQ(o.close_status, 1) << what;
      ++opened;
    }
  }
  // gzip and zstd give the part before the cut.
  EXPECT_GE(opened, 4);
}

TEST_F(CompressedStandardInput, ShortPlainInputIsNotTakenForCompressed) {
  // Fewer bytes than any magic, and text that begins like one.
  struct Case {
    const char *text;
    long events;
  } cases[] = {{"V", -2}, {"BZ", -2}, {"V 2000.2004.1\nEM 5 1 2004 1 1\nEE\nEND\n", 1}};
  for (const Case &c : cases) {
    std::ofstream(dir_ / "short.f2k", std::ios::binary) << c.text;
    for (bool through_pipe : {false, true}) {
      Outcome o = run(dir_ / "short.f2k", through_pipe);
      EXPECT_EQ(o.events, c.events) << testing::PrintToString(std::string(c.text)) << through_pipe;
    }
  }
}
