// Opening real files of every format: recognition from the first line,
// preamble, reading and writing through the dispatch, compressed and remote.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/pipe_internal.h"
#include "vexo/io.h"
#include "vexo/model.h"

namespace fs = std::filesystem;

namespace {

// The trailing slash lets a test append a bare file name such as "alien.txt".
const std::string kData = std::string(VEXO_TEST_DATA) + "/io/";

std::string file_text(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A header and an event, with their memory.
struct Records {
  // The header is zeroed by calloc before vexo_init_array sees it, while ev gets no such clearing
  // and depends on vexo_init_mevt alone.
  Records() : ar(static_cast<array *>(std::calloc(1, sizeof(array)))) {
    vexo_init_array(ar);
    vexo_init_mevt(&ev);
  }
  // The contents go first: vexo_free_array still needs the struct, which came from calloc and is
  // given back by free afterwards.
  ~Records() {
    vexo_free_mevt(&ev);
    vexo_free_array(ar);
    std::free(ar);
  }
  array *ar;
  mevt ev;
};

class FormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vexo-formats-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The qel header goes to a geometry file of its own.
    geo_ = (dir_ / "qel.geo").string();
    // The environment belongs to the whole process, so TearDown has to unset this again or later
    // tests would be pointed into a deleted directory.
    setenv("VEXO_QEL_GEO_FILE", geo_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEXO_QEL_GEO_FILE");
    fs::remove_all(dir_);
  }
  std::string Path(const std::string &leaf) const { return (dir_ / leaf).string(); }
  fs::path dir_;
  std::string geo_;
};

// What v12-two-events.f2k holds: per event its number and hit count.
struct EventSummary {
  int enr, nhits;
};
// Order matters here: expect_events compares the events one by one as they are read, first number
// 5 with one hit, then number 6 with two.
const std::vector<EventSummary> kTwoEvents = {{5, 1}, {6, 2}};

// Reads the header and every event of an open handle, then closes it.
void expect_events(mcfile *h, const std::vector<EventSummary> &want, const std::string &what) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries on
  // with its next statement; `what` tells the failures of different inputs apart.
  Records r;
  ASSERT_EQ(vexo_rarr(h, r.ar), VEXO_IO_OK) << what;
  EXPECT_EQ(r.ar->nch, 2) << what;
  for (const EventSummary &e : want) {
    ASSERT_EQ(vexo_revt(h, r.ar, &r.ev), VEXO_IO_OK) << what;
    EXPECT_EQ(r.ev.enr, e.enr) << what;
    EXPECT_EQ(r.ev.nhits, e.nhits) << what;
  }
  // The read after the last event must report the end of the file, and errline still being 0 shows
  // that a normal end is not recorded as an error.
  EXPECT_EQ(vexo_revt(h, r.ar, &r.ev), VEXO_EOF) << what;
  EXPECT_EQ(h->errline, 0) << what;
  EXPECT_EQ(vexo_mcclose(h), 0) << what;
}

void copy_file(const std::string &from, const std::string &to) {
  int piped = 0;
  // vexo_myopen picks a compressor from the suffix of the name and reports through piped whether
  // the stream leads to a child process.
  FILE *out = vexo_myopen(to.c_str(), "w", &piped);
  ASSERT_NE(out, nullptr) << to;
  std::string text = file_text(from);
  std::fwrite(text.data(), 1, text.size(), out);
  // The close must match the open. For a pipe, vexo_pclose also waits for the compressor and
  // returns its failure, so the file is complete once this passes.
  ASSERT_EQ(piped ? vexo_pclose(out) : std::fclose(out), 0) << to;
}

}  // namespace

TEST(Recognition, TheFirstLineDecidesTheFormat) {
  struct Case {
    const char *file;
    // `asked` is the format passed to the open and differs from the expected one in each row, so a
    // pass cannot come from simply keeping the caller's choice.
    int asked, format, fmajor, fminor;
  } cases[] = {
      {"v12-two-events.f2k", VEXO_FORMAT_HALVEK, VEXO_FORMAT_F2000, 1, 2},
      {"v12-two-events.f2k", VEXO_FORMAT_QEL, VEXO_FORMAT_F2000, 1, 2},
      // An F2000 version that is not supported still reads as a halvek
      // version line.
      {"unsupported-f2000-version.f2k", VEXO_FORMAT_F2000, VEXO_FORMAT_HALVEK, 2000, 0},
      {"qel-header-only.qel", VEXO_FORMAT_F2000, VEXO_FORMAT_QEL, 3, 0},
  };
  for (const Case &c : cases) {
    mcfile *h = vexo_mcopen((kData + c.file).c_str(), "r", c.asked);
    ASSERT_NE(h, nullptr) << c.file;
    EXPECT_EQ(h->mode, 0);
    EXPECT_EQ(h->zipped, 0);
    EXPECT_EQ(h->format, c.format) << c.file;
    EXPECT_EQ(h->fmajor, c.fmajor) << c.file;
    EXPECT_EQ(h->fminor, c.fminor) << c.file;
    // Recognition has consumed at least the first line by now, and fpos has to account for it.
    EXPECT_GE(h->fpos, 1) << c.file;
    EXPECT_EQ(vexo_mcclose(h), 0);
  }
  // Where the first line fits no format, the open fails; it does not fall back on the F2000 that
  // was asked for.
  EXPECT_EQ(vexo_mcopen((kData + "alien.txt").c_str(), "r", VEXO_FORMAT_F2000), nullptr);
}

TEST(Recognition, F2000VersionLineIsReadOnceAsThePreamble) {
  mcfile *h = vexo_mcopen((kData + "v12-two-events.f2k").c_str(), "r", VEXO_FORMAT_HALVEK);
  ASSERT_NE(h, nullptr);
  // V, HI and the comment line; the ARRAY line waits for the header read.
  EXPECT_EQ(h->fpos, 3);
  ASSERT_NE(h->creator, nullptr);
  EXPECT_NE(std::strstr(h->creator, "writer -o v12-two-events.f2k"), nullptr);
  ASSERT_NE(h->comment, nullptr);
  EXPECT_NE(std::strstr(h->comment, "a file comment"), nullptr);
  // Both events must still arrive after the preamble was taken during the open, which shows that
  // no line was lost or read twice.
  expect_events(h, kTwoEvents, "plain");
}

TEST_F(FormatsTest, CompressedAndRemoteF2000ReadLikeThePlainFile) {
  std::string rsh = std::string("sh ") + VEXO_TEST_SCRIPTS + "/fake_rsh.sh";
  setenv("VEXO_RSH", rsh.c_str(), 1);
  // The remote shell is remembered once chosen, so the new value of VEXO_RSH takes effect only
  // after this reset.
  vexo::detail::reset_remote_shell();
  const std::string names[] = {Path("a b;$(touch pwned).f2k.gz"), Path("run-bz2"),
                               "host:" + Path("it's here.f2k"), "host:" + Path("remote.f2k-gz")};
  for (const std::string &name : names) {
    // "host:" is five characters long, so "host:/tmp/x" becomes "/tmp/x". The fake remote shell
    // works on this machine, hence the file behind a remote name is created locally.
    std::string local = name.rfind("host:", 0) == 0 ? name.substr(5) : name;
    if (vexo_strsuf(local.c_str(), "-gz") || vexo_strsuf(local.c_str(), ".gz") ||
        vexo_strsuf(local.c_str(), "-bz2"))
      copy_file(kData + "v12-two-events.f2k", local);
    else
      fs::copy_file(kData + "v12-two-events.f2k", local);
    mcfile *h = vexo_mcopen(name.c_str(), "r", VEXO_FORMAT_F2000);
    ASSERT_NE(h, nullptr) << name;
    // This holds for the uncompressed remote file too: zipped marks a handle that reads through a
    // pipe, not only compressed data.
    EXPECT_EQ(h->zipped, 1) << name;
    EXPECT_EQ(h->format, VEXO_FORMAT_F2000);
    expect_events(h, kTwoEvents, name);
  }
  // The path is relative on purpose: a command injected through the first name would run in the
  // current directory and leave its file there.
  EXPECT_FALSE(fs::exists("pwned"));
  unsetenv("VEXO_RSH");
  vexo::detail::reset_remote_shell();
}

TEST_F(FormatsTest, EveryFormatRoundTripsThroughTheDispatch) {
  struct Case {
    int format;
    const char *leaf;
    // The morvel rows therefore ask for their own format, while the other rows ask for a different
    // one or, for out.f2k.gz, the same.
    int reopen_as;  // the ASCII formats are recognised whatever is asked
  } cases[] = {
      {VEXO_FORMAT_F2000, "out.f2k", VEXO_FORMAT_HALVEK},
      {VEXO_FORMAT_F2000, "out.f2k.gz", VEXO_FORMAT_F2000},
      {VEXO_FORMAT_HALVEK, "out.hlv", VEXO_FORMAT_F2000},
      {VEXO_FORMAT_HALVEK, "out.hlv.bz2", VEXO_FORMAT_QEL},
      {VEXO_FORMAT_QEL, "out.qel-gz", VEXO_FORMAT_F2000},
      {VEXO_FORMAT_MORVEL, "out.mvl", VEXO_FORMAT_MORVEL},
      {VEXO_FORMAT_MORVEL, "out.mvl.gz", VEXO_FORMAT_MORVEL},
  };
  for (const Case &c : cases) {
    std::string name = Path(c.leaf);
    // The geometry file is shared by all rows, so removing it keeps a row from finding what an
    // earlier one left behind.
    fs::remove(geo_);
    {
      // The inner scope ends with both handles closed, so the output is complete, footer and
      // compressor included, before it is opened again below.
      Records r;
      mcfile *in = vexo_mcopen((kData + "v12-two-events.f2k").c_str(), "r", VEXO_FORMAT_F2000);
      ASSERT_NE(in, nullptr);
      mcfile *out = vexo_mcopen(name.c_str(), "w", c.format);
      ASSERT_NE(out, nullptr) << name;
      ASSERT_EQ(vexo_mccpfp(in, out), 0);
      ASSERT_EQ(vexo_rarr(in, r.ar), VEXO_IO_OK);
      ASSERT_EQ(vexo_warr(out, r.ar), VEXO_IO_OK) << name;
      while (vexo_revt(in, r.ar, &r.ev) == VEXO_IO_OK) ASSERT_EQ(vexo_wevt(out, &r.ev, r.ar), VEXO_IO_OK) << name;
      // The copy loop stops at any result but VEXO_IO_OK, so an early error would pass unnoticed
      // here; the event list checked after reopening catches it.
      EXPECT_EQ(vexo_mcclose(in), 0);
      EXPECT_EQ(vexo_mcclose(out), 0) << name;
    }
    if (c.format == VEXO_FORMAT_F2000 && !vexo_strsuf(c.leaf, ".gz")) {
      std::string text = file_text(name);
      EXPECT_TRUE(text.ends_with("EE\nTEND ? ? ?\nEND\n")) << "footer written on close";
    }
    mcfile *h = vexo_mcopen(name.c_str(), "r", c.reopen_as);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(h->format, c.format) << name;
    expect_events(h, kTwoEvents, name);
  }
}

TEST_F(FormatsTest, FailedMorvelPreambleThroughAPipeClosesCleanly) {
  // The morvel reader swaps the pipe for a seekable copy before it fails;
  // the failed open must close that copy, not the pipe again.
  std::string name = Path("short.mvl.gz");
  FILE *out = vexo_gzipopen(name.c_str(), "w");
  ASSERT_NE(out, nullptr);
  // Three bytes are too few for a morvel preamble, so the open fails after the pipe has been
  // started.
  std::fputs("abc", out);
  ASSERT_EQ(vexo_pclose(out), 0);
  // Counted after the writer is closed, so an equal count below means that the failed open gave
  // back its own pipe.
  std::size_t pipes = vexo::detail::open_pipe_count();
  EXPECT_EQ(vexo_mcopen(name.c_str(), "r", VEXO_FORMAT_MORVEL), nullptr);
  EXPECT_EQ(vexo::detail::open_pipe_count(), pipes);
}

TEST(Sloppy, ReadingGoesOnWithTheEventAfterABadOne) {
  // An F2000 block has been read whole before it fails to parse, so a skip
  // after it would throw the next, good event away.
  struct Case {
    const char *file;
    int first, last;  // numbers of the good events around the bad one
  } cases[] = {{"bad-second-event.f2k", 1, 3}, {"halvek-bad-hit.hlv", 5, 7}};
  for (const Case &c : cases) {
    // The expectations are the same for both values: sloppy must not change which events are
    // delivered.
    for (int sloppy : {0, 1}) {
      SCOPED_TRACE(std::string(c.file) + (sloppy ? " sloppy" : ""));
      mcfile *h = vexo_mcopen((kData + c.file).c_str(), "r", VEXO_FORMAT_F2000);
      ASSERT_NE(h, nullptr);
      h->sloppy = sloppy;
      Records r;
      ASSERT_EQ(vexo_rarr(h, r.ar), VEXO_IO_OK);
      ASSERT_EQ(vexo_revt(h, r.ar, &r.ev), VEXO_IO_OK);
      EXPECT_EQ(r.ev.enr, c.first);
      int bad = vexo_revt(h, r.ar, &r.ev);
      EXPECT_NE(bad, VEXO_IO_OK);
      EXPECT_NE(bad, VEXO_EOF);
      // The handle keeps the code that the failed read returned. For bad-second-event.f2k the
      // whole sequence is event 1, an error, event 3, end of file.
      EXPECT_EQ(h->errline, bad);
      ASSERT_EQ(vexo_revt(h, r.ar, &r.ev), VEXO_IO_OK);
      EXPECT_EQ(r.ev.enr, c.last);
      EXPECT_EQ(vexo_revt(h, r.ar, &r.ev), VEXO_EOF);
      EXPECT_EQ(vexo_mcclose(h), 0);
    }
  }
}

TEST(Skip, SkipsOneEvent) {
  mcfile *h = vexo_mcopen((kData + "v12-two-events.f2k").c_str(), "r", VEXO_FORMAT_F2000);
  ASSERT_NE(h, nullptr);
  Records r;
  ASSERT_EQ(vexo_rarr(h, r.ar), VEXO_IO_OK);
  // Event 5 is passed over without being stored, so the next read has to deliver event 6.
  EXPECT_EQ(vexo_skipevt(h), VEXO_IO_OK);
  ASSERT_EQ(vexo_revt(h, r.ar, &r.ev), VEXO_IO_OK);
  EXPECT_EQ(r.ev.enr, 6);
  // With nothing left to skip, the end of the file is reported just as a read would report it.
  EXPECT_EQ(vexo_skipevt(h), VEXO_EOF);
  EXPECT_EQ(vexo_mcclose(h), 0);
}

// The child's exit code names the step that failed: 2 redirecting standard input, 3 opening or
// recognising, 4 reading the header or event, 5 a wrong event number or a failed close.
TEST(StandardInput, EmptyNameReadsAnAsciiFormatFromStandardInput) {
  // Closing the handle closes standard input, so this runs in a child.
  EXPECT_EXIT(
      {
        FILE *in = std::freopen((kData + "v12-two-events.f2k").c_str(), "r", stdin);
        if (!in) std::exit(2);
        mcfile *h = vexo_mcopen("", "r", VEXO_FORMAT_QEL);
        if (!h || h->fp != stdin || h->format != VEXO_FORMAT_F2000 || h->zipped != 0) std::exit(3);
        Records r;
        if (vexo_rarr(h, r.ar) != VEXO_IO_OK || vexo_revt(h, r.ar, &r.ev) != VEXO_IO_OK) std::exit(4);
        std::exit(r.ev.enr == 5 && vexo_mcclose(h) == 0 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}
