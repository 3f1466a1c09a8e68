// The C++ layer against the plain C interface on the same files.
#include <vexo.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

namespace {

// A File is a range of events for the standard algorithms.
static_assert(std::input_iterator<vexo::File::iterator>);
// The end of a File has its own type, so loops compare an iterator with a sentinel and not with a
// second iterator.
static_assert(std::sentinel_for<vexo::File::sentinel, vexo::File::iterator>);
static_assert(std::ranges::input_range<vexo::File>);

std::string data(const std::string &name) { return std::string(VEXO_TEST_DATA) + "/" + name; }

// What the C interface alone reads from a file: the oracle of these tests.
struct Plain {
  // The vectors run in parallel: index i in each of them belongs to the i-th event read.
  int header_nch = 0;
  std::vector<int> numbers;
  std::vector<std::vector<float>> hit_times;
  std::vector<int> ntracks, nfits, nwf;
  // The code that ended the reading: VEXO_EOF after a complete file, otherwise the code of the
  // failed header or event read.
  int final_rc = 0;
};

Plain read_plain(const std::string &name) {
  Plain p;
  mcfile *fp = vexo_mcopen(name.c_str(), "r", VEXO_FORMAT_F2000);
  // A file that can't be opened yields an empty result, so callers check final_rc before they
  // trust the lists.
  if (!fp) return p;
  array *ar = static_cast<array *>(std::malloc(sizeof(array)));
  vexo_init_array(ar);
  mevt ev;
  vexo_init_mevt(&ev);
  // The header comes first because reading events needs it.
  p.final_rc = vexo_rarr(fp, ar);
  p.header_nch = ar->nch;
  // A failed header read skips the loop and keeps its code. Otherwise each pass stores the code of
  // the next event read, so the one that stops the loop remains in final_rc.
  while (p.final_rc == VEXO_IO_OK && (p.final_rc = vexo_revt(fp, ar, &ev)) == VEXO_IO_OK) {
    p.numbers.push_back(ev.enr);
    std::vector<float> t;
    // The times are copied out because the same event record is used for the next read.
    for (int i = 0; i < ev.nhits; ++i) t.push_back(ev.h[i].t);
    p.hit_times.push_back(t);
    p.ntracks.push_back(ev.ntrack);
    p.nfits.push_back(ev.nfit);
    p.nwf.push_back(ev.nwf);
  }
  // The contents are freed before the memory of the header record itself, which came from malloc.
  vexo_free_mevt(&ev);
  vexo_free_array(ar);
  std::free(ar);
  vexo_mcclose(fp);
  return p;
}

// Names a file in the temporary directory and deletes it at the end of the scope. The process id
// separates test programs running at once, and the counter separates files within one of them.
struct TempFile {
  std::string path;
  explicit TempFile(const char *suffix) {
    path = (std::filesystem::temp_directory_path() /
            ("vexo_hpp_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++) + suffix))
               .string();
  }
  ~TempFile() { std::remove(path.c_str()); }
  // A static inside the function gives all instances one counter without a definition outside the
  // class.
  static int &counter() {
    static int n = 0;
    return n;
  }
};

class Reading : public ::testing::TestWithParam<const char *> {};

TEST_P(Reading, RangeForSeesWhatTheCInterfaceReads) {
  const std::string name = data(GetParam());
  const Plain want = read_plain(name);
  // The comparison only means something if the C interface reached a regular end of the file.
  ASSERT_EQ(want.final_rc, VEXO_EOF) << name;

  std::size_t i = 0;
  vexo::File file(name);
  EXPECT_EQ(file.header()->nch, want.header_nch);
  for (const vexo::Event &ev : file) {
    // Stops before an index past the oracle's lists if the C++ layer delivers too many events; the
    // check after the loop catches too few.
    ASSERT_LT(i, want.numbers.size());
    EXPECT_EQ(ev.number(), want.numbers[i]);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(ev.hits().size(), want.hit_times[i].size());
    for (std::size_t k = 0; k < ev.hits().size(); ++k) EXPECT_EQ(ev.hits()[k].t, want.hit_times[i][k]);
    EXPECT_EQ(ev.tracks().size(), static_cast<std::size_t>(want.ntracks[i]));
    EXPECT_EQ(ev.fits().size(), static_cast<std::size_t>(want.nfits[i]));
    EXPECT_EQ(ev.fit_results().size(), ev.fits().size());
    EXPECT_EQ(ev.waveforms().size(), static_cast<std::size_t>(want.nwf[i]));
    for (const waveform &wf : ev.waveforms()) EXPECT_EQ(vexo::Event::samples(wf).size(), static_cast<std::size_t>(wf.ndigi));
    ++i;
  }
  EXPECT_EQ(i, want.numbers.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Reading,
                         ::testing::Values("f2000/full-2004.f2k", "f2000/full-1x2.f2k", "f2000/full-1x1.f2k",
                                           "io/v12-two-events.f2k"));

TEST(Reading, FullEventListsAndValues) {
  vexo::File file(data("f2000/full-2004.f2k"));
  EXPECT_EQ(file.format(), vexo::Format::f2000);
  EXPECT_EQ(file.format_name(), "ovanta-f2000");
  EXPECT_EQ(file.version(), std::make_pair(2004, 1));
  // This has to stop the test on failure, since the next line takes element 0.
  ASSERT_EQ(file.header().fit_defs().size(), 1u);
  EXPECT_STREQ(file.header().fit_defs()[0].tag, "linefit");
  EXPECT_EQ(file.header().trigger_defs().size(), 1u);

  vexo::Event ev;
  ASSERT_TRUE(file.read(ev));
  EXPECT_EQ(ev.run(), 77);
  ASSERT_EQ(ev.fit_results().size(), 1u);
  EXPECT_EQ(vexo::Event::values(ev.fit_results()[0]).size(), static_cast<std::size_t>(ev.fit_results()[0].nval));
  EXPECT_FALSE(ev.triggers().empty());
  EXPECT_FALSE(ev.fit_uses().empty());
  ASSERT_TRUE(file.read(ev));
  EXPECT_EQ(ev.number(), 2);
  // The first event of this file has hits and the same object is read into again, so an empty list
  // shows that nothing was left over.
  EXPECT_TRUE(ev.hits().empty());
  EXPECT_FALSE(file.read(ev));
  EXPECT_FALSE(file.read(ev));  // the end stays the end
}

TEST(Errors, MissingFileNamesTheSystemReason) {
  try {
    vexo::File f(data("no-such-file.f2k"));
    FAIL() << "opened a missing file";
  } catch (const vexo::OpenError &e) {
    // The reason from the system survives into the exception; ENOENT means that the file doesn't
    // exist.
    EXPECT_EQ(e.sys_errno(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("no-such-file.f2k"), std::string::npos) << e.what();
  }
}

TEST(Errors, UnknownContentIsAnUnknownFormat) {
  try {
    vexo::File f(data("io/alien.txt"));
    FAIL() << "opened an alien file";
  } catch (const vexo::OpenError &e) {
    EXPECT_EQ(e.code(), VEXO_UNKNOWN_FORMAT);
    // The system could open this file. Only its content was refused, so there is no system error
    // to report.
    EXPECT_EQ(e.sys_errno(), 0);
  }
}

// A failed read tells the library's explanation, the file and the line; the
// same code the C interface returns.
TEST(Errors, FailedReadCarriesCodeFileAndLine) {
  for (const char *name : {"f2000/truncated.f2k", "io/bad-second-event.f2k"}) {
    const Plain want = read_plain(data(name));
    // The file must fail for the C interface as well, or there would be no error code to compare.
    ASSERT_NE(want.final_rc, VEXO_EOF) << name;
    vexo::File file(data(name));
    std::size_t n = 0;
    try {
      for (const vexo::Event &ev : file) {
        (void)ev;
        // Counts the events delivered before the failure; the good ones ahead of it must still
        // arrive, as many as in C.
        ++n;
      }
      FAIL() << name << ": no error";
    } catch (const vexo::Error &e) {
      EXPECT_EQ(e.code(), want.final_rc) << name;
      EXPECT_EQ(n, want.numbers.size()) << name;
      EXPECT_EQ(e.file(), data(name));
      EXPECT_GT(e.line(), 0);
      const std::string what = e.what();
      // Searching backwards from position 0 can only match at the start, so this checks that the
      // message begins with the explanation.
      EXPECT_EQ(what.rfind(vexo::explain(e.code()), 0), 0u) << what;
      EXPECT_NE(what.find("line " + std::to_string(e.line())), std::string::npos) << what;
    }
  }
}

TEST(Errors, LostOutputIsReportedByClose) {
  // On Linux, writes to this device fail for lack of space. Platforms without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  vexo::File in(data("f2000/full-2004.f2k"));
  vexo::File out("/dev/full", vexo::File::Mode::write);
  out.write(in.header());
  // The writes stand outside the try block, so an exception from them would fail the test; the
  // loss is expected to surface at close.
  for (const vexo::Event &ev : in) out.write(ev);
  try {
    out.close();
    FAIL() << "a lost output closed cleanly";
  } catch (const vexo::Error &e) {
    EXPECT_EQ(e.code(), VEXO_WRITE_ERROR);
  }
  // A close that throws still leaves the file closed, so calling it again does nothing and raises
  // no second error.
  EXPECT_FALSE(out.is_open());
  EXPECT_NO_THROW(out.close());
}

TEST(Errors, ClosedFileRefusesReads) {
  vexo::File f(data("f2000/full-2004.f2k"));
  f.close();
  vexo::Event ev;
  EXPECT_THROW(f.read(ev), vexo::Error);
}

class Writing : public ::testing::TestWithParam<const char *> {};

// Copy through the C++ layer, plain and compressed, and read back.
TEST_P(Writing, CopyReadsBackAlike) {
  const Plain want = read_plain(data("f2000/full-2004.f2k"));
  // Declared outside the inner block, so the file outlives both handles and is removed only after
  // it has been read back.
  TempFile tmp(GetParam());
  {
    vexo::File in(data("f2000/full-2004.f2k"));
    vexo::File out(tmp.path, vexo::File::Mode::write);
    out.write(in.header());
    for (const vexo::Event &ev : in) out.write(ev);
    // The explicit close lets a late write error appear as an exception here, and the copy is
    // complete before it is read.
    out.close();
  }
  const Plain got = read_plain(tmp.path);
  EXPECT_EQ(got.final_rc, VEXO_EOF);
  EXPECT_EQ(got.header_nch, want.header_nch);
  EXPECT_EQ(got.numbers, want.numbers);
  EXPECT_EQ(got.hit_times, want.hit_times);
  EXPECT_EQ(got.nfits, want.nfits);
}

INSTANTIATE_TEST_SUITE_P(Names, Writing, ::testing::Values(".f2k", ".f2k.gz"));

TEST(Ownership, CopiesAreDeepAndMovesEmptyTheSource) {
  vexo::File file(data("f2000/full-2004.f2k"));
  vexo::Event ev;
  ASSERT_TRUE(file.read(ev));
  // Without hits, the pointer comparison and the access to element 0 below would have no basis.
  ASSERT_FALSE(ev.hits().empty());

  vexo::Event copy(ev);
  EXPECT_NE(copy.hits().data(), ev.hits().data());
  EXPECT_EQ(copy.hits().size(), ev.hits().size());
  EXPECT_EQ(copy.hits()[0].t, ev.hits()[0].t);
  // Changing the copy must not reach the source; equal sizes and values alone would not show that.
  copy.hits()[0].t = 1e6f;
  EXPECT_NE(ev.hits()[0].t, 1e6f);

  // The address is kept to show that a move hands over the same block of hits and doesn't copy it.
  const mhit *block = ev.hits().data();
  vexo::Event moved(std::move(ev));
  EXPECT_EQ(moved.hits().data(), block);
  EXPECT_TRUE(ev.hits().empty());  // NOLINT: moved-from events are empty by contract

  vexo::Header h(file.header());
  EXPECT_NE(h.get(), file.header().get());
  EXPECT_EQ(h->nch, file.header()->nch);
  EXPECT_EQ(h.fit_defs().size(), file.header().fit_defs().size());
  // The lists inside the header must be separate too, or two headers would share one block.
  EXPECT_NE(h.fit_defs().data(), file.header().fit_defs().data());
}

}  // namespace
