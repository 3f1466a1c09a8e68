// The Fortran binding called as gfortran calls it: text lengths passed after
// the other arguments, blocks changed behind the binding's back. The leak
// and bounds checks come from the sanitizer build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/records.h"
#include "vexo.h"

namespace {

namespace fs = std::filesystem;

const char kHeader[] =
    "V 2000.2004.1\n"
    "ARRAY ovanta-b-10 104.3 51.8 1366 1 3\n"
    "TRIG_DEF 1 majority nch\n"
    "FIT_DEF 0 linefit nhit chi2\n"
    "USER_DEF energies edep eloss\n"
    "OM 1 1 1 0 0 20 dn\n"
    "OM 2 2 1 0 0 0 dn\n"
    "OM 3 3 1 0 0 -20 up\n"
    "TBEGIN 2004 105 45000\n";

const char kEvent[] =
    "EM 1 4711 2004 105 45296.000000123 0\n"
    "TR 1 ? mu- 10 5 60 160 45 inf 1200 -85\n"
    "TR 2 1 e- 1 2 3 90 0 0 350 12\n"
    "HT 1 2.5 1 1 150 30\n"
    "HT 3 1.2 2 1 112.5 22\n"
    "WF 1.00 7 1 3 100 2.5 0.75 1 2 3.5\n"
    "WF 2.00 8 1 2 200 2.5 0.75 4 5\n"
    "US energies 1.5 2.5\n"
    "US energies 3.5 4.5\n"
    "FIT 0 mu- 8 4 55 158.5 47 -80 ? ?\n"
    "FRESULT 0 3 1.25\n"
    "EE\n";

const char kFooter[] = "TEND ? ? ?\nEND\n";

// Calls with the lengths gfortran passes for a CHARACTER argument.
void open_file(const std::string &name, int mode, int *res) {
  const int format = VEXO_FORMAT_F2000;
  fvexo_mcopen_(name.data(), &mode, &format, res, name.size());
}

void close_slot(int mode) {
  int res = 0;
  fvexo_mcclose_(&mode, &res);
}

void call(void (*routine)(const int *, int *), int index, int *res) { routine(&index, res); }

std::string read_text(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every test starts with both slots empty and fresh blocks, and leaves the
// process-wide state so.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vexo_fortran_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    close_slot(0);
    close_slot(1);
    fvexo_init_dummy_();
  }
  void TearDown() override {
    close_slot(0);
    close_slot(1);
    fvexo_init_dummy_();
    fs::remove_all(dir_);
  }

  std::string write(const std::string &name, const std::string &text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }

  // Opens a file of one event and shows the event.
  void read_one(const std::string &events = kEvent) {
    int res = -99;
    open_file(write("in.f2k", std::string(kHeader) + events + kFooter), 0, &res);
    ASSERT_EQ(res, 0);
    fvexo_rarr_(&res);
    ASSERT_EQ(res, 0);
    fvexo_revt_(&res);
    ASSERT_EQ(res, 0);
  }

  // Writes the shown event into out.f2k and reads it back.
  void write_and_reread(mevt *back) {
    int res = -99;
    const std::string out = (dir_ / "out.f2k").string();
    open_file(out, 1, &res);
    ASSERT_EQ(res, 0);
    fvexo_warr_(&res);
    ASSERT_EQ(res, 0);
    fvexo_wevt_(&res);
    ASSERT_EQ(res, 0);
    close_slot(1);
    Header ar;
    mcfile *fp = vexo_mcopen(out.c_str(), "r", VEXO_FORMAT_F2000);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(vexo_rarr(fp, ar.get()), 0);
    EXPECT_EQ(vexo_revt(fp, ar.get(), back), 0);
    vexo_mcclose(fp);
  }

  fs::path dir_;
};

/* ----------------------------------------------------------- file names */

TEST_F(Binding, NamesEndAtBlankNulOrTheirLength) {
  const std::string path = write("in.f2k", std::string(kHeader) + kEvent + kFooter);
  struct Case {
    std::string arg;
    int res;
  } cases[] = {
      {path, 0},                           // exactly its length, no terminator
      {path + std::string(80, ' '), 0},    // blank-padded variable
      {path + '\0' + "garbage", 0},        // NUL inside the argument
      {path + "\tx", 0},                   // a tab ends it too
      {path + "x", 1},                     // another file, missing
      {std::string(9999, 'a'), 1},         // longest name: tried, not found
      {std::string(10000, 'a'), -2},       // no end within 10000 characters
      {std::string(20000, 'a'), -2},
  };
  for (const Case &c : cases) {
    // The argument lives in a block of exactly its length, so reading past
    // it is caught by the sanitizers.
    std::vector<char> exact(c.arg.begin(), c.arg.end());
    const int mode = 0;
    const int format = VEXO_FORMAT_F2000;
    int res = -99;
    fvexo_mcopen_(exact.data(), &mode, &format, &res, exact.size());
    EXPECT_EQ(res, c.res) << "name of " << c.arg.size() << " characters: "
                          << c.arg.substr(0, 60);
    close_slot(0);
  }
}

TEST_F(Binding, ReopeningTheWriteSlotFinishesTheOldFile) {
  read_one();
  int res = -99;
  const std::string first = (dir_ / "first.f2k").string();
  open_file(first, 1, &res);
  ASSERT_EQ(res, 0);
  fvexo_warr_(&res);
  fvexo_wevt_(&res);
  open_file((dir_ / "second.f2k").string(), 1, &res);
  ASSERT_EQ(res, 0);
  const std::string text = read_text(first);
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "END\n");
}

TEST_F(Binding, SlotsAndModes) {
  int res = -99;
  int mode = 2;
  open_file(write("in.f2k", std::string(kHeader) + kEvent + kFooter), 0, &res);
  ASSERT_EQ(res, 0);
  fvexo_mcclose_(&mode, &res);
  EXPECT_EQ(res, 1);
  fvexo_rarr_(&res);
  EXPECT_EQ(res, 0) << "mode 2 must not close the read file";
  mode = 1;
  fvexo_mcclose_(&mode, &res);
  EXPECT_EQ(res, 1) << "empty write slot";
}

/* -------------------------------------------------------------- texts */

TEST_F(Binding, CommentsAreBoundedAndTrimmed) {
  struct Case {
    std::string arg;
    std::string line;
  } cases[] = {
      {"plain", "!plain\n"},
      {" padded   \t  ", "! padded\n"},
      {std::string("nul\0after", 9), "!nul\n"},
      {"", "!\n"},
  };
  for (const Case &c : cases) {
    fvexo_new_fmevt_();
    std::vector<char> exact(c.arg.begin(), c.arg.end());
    int res = -99;
    fvexo_add_evcomment_(exact.data(), &res, exact.size());
    EXPECT_EQ(res, 0);
    ASSERT_NE(fmevt_.comment, nullptr);
    EXPECT_EQ(std::string(fmevt_.comment), c.line) << "argument \"" << c.arg << "\"";
  }
  std::vector<char> hd = {'h', 'd', ' ', ' '};
  int res = -99;
  fvexo_add_hdcomment_(hd.data(), &res, hd.size());
  ASSERT_NE(farray_.comment, nullptr);
  EXPECT_EQ(std::string(farray_.comment), "!hd\n");
}

TEST_F(Binding, HistoryNeedsAWriteFile) {
  std::vector<char> text = {'r', 'u', 'n', ' ', '7', ' ', ' '};
  int res = -99;
  fvexo_add_history_(text.data(), &res, text.size());
  EXPECT_EQ(res, -1);
  open_file((dir_ / "out.f2k").string(), 1, &res);
  ASSERT_EQ(res, 0);
  fvexo_add_history_(text.data(), &res, text.size());
  EXPECT_EQ(res, 0);
  fvexo_warr_(&res);
  close_slot(1);
  EXPECT_NE(read_text(dir_ / "out.f2k").find("\nHI run 7\n"), std::string::npos);
}

TEST_F(Binding, ParticleNameFitsItsVariable) {
  struct Case {
    std::size_t room;
    std::string want;
  } cases[] = {{8, std::string("mu-\0    ", 8)}, {4, std::string("mu-\0", 4)},
               {2, std::string("m\0", 2)},       {1, std::string("\0", 1)}};
  const int id = 6;
  for (const Case &c : cases) {
    std::vector<char> out(c.room, 'x');
    fvexo_ovanta_spartid_(&id, out.data(), out.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), c.want) << "room " << c.room;
  }
  char untouched = 'x';
  fvexo_ovanta_spartid_(&id, &untouched, 0);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(Binding, ProgramNameIsSetForFortranPrograms) {
  ASSERT_NE(program_name, nullptr);
  EXPECT_STREQ(program_name, "fortran_prog");
}

/* -------------------------------------------------------------- hits */

TEST_F(Binding, ChannelsCountFromOneInTheArrays) {
  read_one();
  ASSERT_EQ(fmevt_.nhits, 2);
  EXPECT_EQ(fmevt_.h[0].ch, 0);
  EXPECT_EQ(fmhit_.ch[0], 1);
  EXPECT_EQ(fmhit_.ch[1], 3);
  Event back;
  write_and_reread(back.get());
  ASSERT_EQ(back->nhits, 2);
  EXPECT_EQ(back->h[0].ch, 0);
  EXPECT_EQ(back->h[1].ch, 2);
}

TEST_F(Binding, MoreHitsThanTheArraysHold) {
  std::string events = "EM 1 4711 2004 105 45296.000000123 0\n";
  for (int i = 1; i <= 20000; ++i) events += "HT 1 1 " + std::to_string(i) + " ? 100 ?\n";
  events += "EE\n";
  read_one(events);
  EXPECT_EQ(fmevt_.nhits, VEXO_FORTRAN_MAXHITS);
  EXPECT_EQ(fmhit_.id[VEXO_FORTRAN_MAXHITS - 1], VEXO_FORTRAN_MAXHITS);
  Event back;
  write_and_reread(back.get());
  EXPECT_EQ(back->nhits, VEXO_FORTRAN_MAXHITS);
}

TEST_F(Binding, HitCountIsClampedBeforeUse) {
  struct Case {
    int nhits;
    int kept;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {3, 3}, {100000, VEXO_FORTRAN_MAXHITS}};
  for (const Case &c : cases) {
    read_one();
    for (int i = 0; i < VEXO_FORTRAN_MAXHITS; ++i) fmhit_.ch[i] = 1 + i % 3;
    fmevt_.nhits = c.nhits;
    int res = -99;
    open_file((dir_ / "out.f2k").string(), 1, &res);
    fvexo_wevt_(&res);
    EXPECT_EQ(res, 0) << "nhits " << c.nhits;
    EXPECT_EQ(fmevt_.nhits, c.kept) << "nhits " << c.nhits;
    EXPECT_EQ(fmevt_.h == nullptr, c.kept == 0) << "nhits " << c.nhits;
    // Lowering the count again afterwards must free the surplus records.
    fmevt_.nhits = 1;
    fvexo_new_hits_();
    EXPECT_EQ(fmevt_.nhits, 1);
    close_slot(1);
  }
}

TEST_F(Binding, WritingKeepsWhatHitsOwnAndNewHitsStartFresh) {
  read_one();
  fmevt_.h[0].comment = static_cast<char *>(std::malloc(4));
  std::strcpy(fmevt_.h[0].comment, "abc");
  fmhit_.t[0] = 42.0f;
  fmevt_.nhits = 3;  // one more hit, described only by the arrays
  fmhit_.ch[2] = 2;
  fmhit_.id[2] = 7;
  int res = -99;
  open_file((dir_ / "out.f2k").string(), 1, &res);
  fvexo_wevt_(&res);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(fmevt_.nhits, 3);
  ASSERT_NE(fmevt_.h[0].comment, nullptr);
  EXPECT_STREQ(fmevt_.h[0].comment, "abc");
  EXPECT_EQ(fmevt_.h[0].t, 42.0f);
  EXPECT_EQ(fmevt_.h[2].ch, 1);
  EXPECT_EQ(fmevt_.h[2].id, 7);
  EXPECT_EQ(fmevt_.h[2].nuser, 0);
  EXPECT_EQ(fmevt_.h[2].comment, nullptr);

  // Rebuilding releases what the records owned (the sanitizers see a leak
  // otherwise) and keeps the values from the arrays.
  fvexo_new_hits_();
  ASSERT_EQ(fmevt_.nhits, 3);
  EXPECT_EQ(fmevt_.h[0].comment, nullptr);
  EXPECT_EQ(fmevt_.h[0].t, 42.0f);

  // Dropping hits releases what the dropped records own.
  fmevt_.h[2].comment = static_cast<char *>(std::malloc(4));
  std::strcpy(fmevt_.h[2].comment, "xyz");
  fmevt_.nhits = 1;
  fvexo_wevt_(&res);
  ASSERT_EQ(fmevt_.nhits, 1);
}

/* ---------------------------------------------------- element blocks */

TEST_F(Binding, BlocksOwnNothingAndStoringBackKeepsTheElementsOwn) {
  read_one();
  ASSERT_EQ(fmevt_.ntrack, 2);
  fmevt_.gen[0].comment = static_cast<char *>(std::malloc(5));
  std::strcpy(fmevt_.gen[0].comment, "mine");
  int res = -99;
  call(fvexo_fill_gen_, 1, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fgentrack_.comment, nullptr);
  EXPECT_EQ(fgentrack_.user, nullptr);
  EXPECT_EQ(fgentrack_.nuser, 0);
  EXPECT_EQ(fvexowf_.digi, nullptr);

  // Whatever Fortran leaves in the pointer fields is never taken over.
  fgentrack_.comment = reinterpret_cast<char *>(0x10);
  fgentrack_.user = reinterpret_cast<mevt_special_t *>(0x20);
  fgentrack_.nuser = 7;
  fgentrack_.e = 5.0f;
  fvexowf_.digi = reinterpret_cast<float *>(0x30);
  call(fvexo_fill_gen_, 2, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fmevt_.gen[0].e, 5.0f);
  EXPECT_STREQ(fmevt_.gen[0].comment, "mine");
  EXPECT_EQ(fmevt_.gen[0].nuser, 0);
  call(fvexo_fill_wf_, 2, &res);
  ASSERT_EQ(res, 0);
  ASSERT_NE(fmevt_.wf[0].digi, nullptr);
  EXPECT_EQ(fmevt_.wf[0].digi[2], 3.5f);
}

TEST_F(Binding, FillOutOfRangeStoresBackAndKeepsTheShownTrack) {
  read_one();
  int res = -99;
  fgentrack_.e = 77.0f;
  for (int bad : {0, 3, -1}) {
    call(fvexo_fill_gen_, bad, &res);
    EXPECT_EQ(res, 1) << "index " << bad;
  }
  EXPECT_EQ(fmevt_.gen[0].e, 77.0f);
  EXPECT_EQ(fgentrack_.e, 77.0f);
  call(fvexo_fill_gen_, 2, &res);
  EXPECT_EQ(fgentrack_.tag, 2);

  // Without any such element, nothing happens.
  fvexo_new_fmevt_();
  call(fvexo_fill_gen_, 1, &res);
  EXPECT_EQ(res, 1);
  call(fvexo_fill_wf_, 1, &res);
  EXPECT_EQ(res, 1);
  call(fvexo_fill_user_, 1, &res);
  EXPECT_EQ(res, 1);
  call(fvexo_fill_rec_, 1, &res);
  EXPECT_EQ(res, 1);
}

TEST_F(Binding, CursorsFollowInsertionsAndDeletions) {
  read_one();
  int res = -99;
  // Show track 2, edit it, insert a new track in front: the edit lands in
  // the track that moved to position 3.
  call(fvexo_fill_gen_, 2, &res);
  fgentrack_.e = 9.0f;
  call(fvexo_new_gen_, 1, &res);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(fmevt_.ntrack, 3);
  EXPECT_EQ(fmevt_.gen[2].e, 9.0f);
  EXPECT_EQ(fgentrack_.tag, fmevt_.gen[0].tag);

  // Showing track 3, deleting track 1: the shown track is now track 2.
  call(fvexo_fill_gen_, 3, &res);
  fgentrack_.x = -4.0f;
  call(fvexo_del_gen_, 1, &res);
  ASSERT_EQ(res, 0);
  call(fvexo_fill_gen_, 1, &res);
  EXPECT_EQ(fmevt_.gen[1].x, -4.0f);

  // Deleting the shown track shows the first.
  call(fvexo_fill_gen_, 2, &res);
  call(fvexo_del_gen_, 2, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fmevt_.ntrack, 1);
  EXPECT_EQ(fgentrack_.tag, fmevt_.gen[0].tag);
  for (int bad : {0, 2}) {
    call(fvexo_del_gen_, bad, &res);
    EXPECT_EQ(res, 1) << "index " << bad;
  }
}

TEST_F(Binding, DeletingTheShownWaveformShowsTheFirstWithItsSamples) {
  read_one();
  int res = -99;
  call(fvexo_fill_wf_, 2, &res);
  ASSERT_EQ(fvexowf_.ndigi, 2);
  fvexodigi_[0] = 100.0f;  // not stored: the shown waveform goes away
  call(fvexo_del_wf_, 2, &res);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(fmevt_.nwf, 1);
  EXPECT_EQ(fvexowf_.id, 7);
  ASSERT_EQ(fvexowf_.ndigi, 3);
  EXPECT_EQ(fvexodigi_[0], 1.0f);
  EXPECT_EQ(fvexodigi_[2], 3.5f);
  call(fvexo_new_wf_, 2, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fmevt_.nwf, 2);
  EXPECT_EQ(fvexowf_.ndigi, 0);
}

TEST_F(Binding, SampleCountsAreClampedAndLongWaveformsKeepTheirSamples) {
  read_one();
  int res = -99;
  // A waveform longer than the samples block, put there by C code.
  waveform wf;
  vexo_init_WF(&wf);
  wf.id = 99;
  wf.ndigi = 5000;
  wf.digi = static_cast<float *>(std::malloc(5000 * sizeof(float)));
  for (int i = 0; i < 5000; ++i) wf.digi[i] = static_cast<float>(i);
  ASSERT_EQ(vexo_add_WF(&fmevt_, &wf, 2), 0);
  vexo_free_WF(&wf);
  call(fvexo_fill_wf_, 3, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fvexowf_.ndigi, VEXO_FORTRAN_MAXDIGI);
  EXPECT_EQ(fvexodigi_[4095], 4095.0f);
  fvexodigi_[0] = -1.0f;
  fvexowf_.t_bin = 3.0f;
  call(fvexo_fill_wf_, 1, &res);
  ASSERT_EQ(fmevt_.wf[2].ndigi, 5000);
  EXPECT_EQ(fmevt_.wf[2].digi[0], 0.0f);
  EXPECT_EQ(fmevt_.wf[2].digi[4999], 4999.0f);
  EXPECT_EQ(fmevt_.wf[2].t_bin, 3.0f);

  struct Case {
    int ndigi;
    int kept;
  } cases[] = {{-3, 0}, {0, 0}, {2, 2}, {100000, VEXO_FORTRAN_MAXDIGI}};
  for (const Case &c : cases) {
    call(fvexo_fill_wf_, 1, &res);
    for (int i = 0; i < VEXO_FORTRAN_MAXDIGI; ++i) fvexodigi_[i] = 0.5f * static_cast<float>(i);
    fvexowf_.ndigi = c.ndigi;
    call(fvexo_fill_wf_, 2, &res);
    EXPECT_EQ(fmevt_.wf[0].ndigi, c.kept) << "ndigi " << c.ndigi;
    EXPECT_EQ(fmevt_.wf[0].digi == nullptr, c.kept == 0) << "ndigi " << c.ndigi;
    if (c.kept > 0) {
      EXPECT_EQ(fmevt_.wf[0].digi[c.kept - 1], 0.5f * static_cast<float>(c.kept - 1));
    }
  }
}

TEST_F(Binding, ValueBlocks) {
  read_one();
  int res = -99;
  call(fvexo_fill_user_, 2, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fvexospecial_.val[0], 3.5f);
  fvexospecial_.val[0] = 8.0f;
  fvexospecial_.nval = 5000;  // clamped when stored
  call(fvexo_fill_user_, 1, &res);
  EXPECT_EQ(fmevt_.user[1].val[0], 8.0f);
  EXPECT_EQ(fmevt_.user[1].nval, VEXO_MAXVAL);

  // Deleting forgets the shown block: nothing is stored into a stale place.
  fvexospecial_.val[0] = -7.0f;
  call(fvexo_del_user_, 1, &res);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(fmevt_.nuser, 1);
  EXPECT_EQ(fmevt_.user[0].val[0], 8.0f);
  fvexospecial_.val[0] = 123.0f;
  open_file((dir_ / "out.f2k").string(), 1, &res);
  fvexo_wevt_(&res);
  EXPECT_EQ(fmevt_.user[0].val[0], 8.0f);

  // New blocks for a definition: the definition's range is checked.
  const int idef = 1;
  for (int bad_def : {0, 2}) {
    const int pos = 1;
    fvexo_new_user_(&pos, &bad_def, &res);
    EXPECT_EQ(res, 1) << "definition " << bad_def;
    fvexo_new_trig_(&pos, &bad_def, &res);
    EXPECT_EQ(res, 1) << "definition " << bad_def;
  }
  const int pos = 2;
  fvexo_new_user_(&pos, &idef, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fmevt_.nuser, 2);
  EXPECT_EQ(fvexospecial_.id, 0);
  fvexo_new_trig_(&pos, &idef, &res);  // the trigger list is empty: 2 is too far
  EXPECT_EQ(res, 1);
  const int first = 1;
  fvexo_new_trig_(&first, &idef, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fmevt_.ntrig, 1);
  EXPECT_NE(fmevt_.trigger & 1u, 0u);
}

TEST_F(Binding, NewFitChecksItsRangesAndShowsItsResult) {
  read_one();
  int res = -99;
  for (int bad_def : {0, 2}) {
    const int irec = 1;
    fvexo_new_rec_(&irec, &bad_def, &res);
    EXPECT_EQ(res, 1) << "definition " << bad_def;
    EXPECT_EQ(fmevt_.nfit, 1);
  }
  const int irec = 1;
  const int idef = 1;
  frectrack_.x = 11.0f;  // the shown fit is stored back first
  fvexo_new_rec_(&irec, &idef, &res);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(fmevt_.nfit, 2);
  EXPECT_EQ(fmevt_.rec[1].x, 11.0f);
  EXPECT_EQ(fmevt_.rec[0].tag, 0);
  EXPECT_EQ(fvexospecial_.id, 0);
  EXPECT_EQ(fvexospecial_.nval, 0);
  fvexospecial_.nval = 2;
  fvexospecial_.val[1] = 0.5f;
  // The result shown read-only is never carried back.
  call(fvexo_fill_rec_, 2, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(fvexofresult_.val[0], 3.0f);
  fvexofresult_.val[0] = 99.0f;
  open_file((dir_ / "out.f2k").string(), 1, &res);
  fvexo_wevt_(&res);
  EXPECT_EQ(fmevt_.fresult[1].val[0], 3.0f);
  EXPECT_EQ(fmevt_.fresult[0].nval, 2);
  EXPECT_EQ(fmevt_.fresult[0].val[1], 0.5f);
}

TEST_F(Binding, NewDefinitionsAreShownAndStoredBack) {
  int res = -99;
  for (int bad : {0, 2}) {
    call(fvexo_new_usdef_, bad, &res);
    EXPECT_EQ(res, 1) << "position " << bad;
  }
  call(fvexo_new_usdef_, 1, &res);
  ASSERT_EQ(res, 0);
  EXPECT_STREQ(fvexohdef_.tag, "unknown");
  // Fortran may fill a text to the last byte; the header's copy still ends.
  std::memset(fvexohdef_.tag, 'a', sizeof fvexohdef_.tag);
  fvexohdef_.nwords = 1;
  std::strcpy(fvexohdef_.words[0], "edep");
  call(fvexo_new_usdef_, 1, &res);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(farray_.n_user, 2);
  EXPECT_EQ(std::strlen(farray_.def_user[1].tag), static_cast<std::size_t>(VEXO_MAXTAG - 1));
  EXPECT_STREQ(farray_.def_user[1].words[0], "edep");
  call(fvexo_new_trdef_, 1, &res);
  EXPECT_EQ(res, 0);
  call(fvexo_new_ftdef_, 1, &res);
  EXPECT_EQ(res, 0);
  EXPECT_EQ(farray_.n_trigger, 1);
  EXPECT_EQ(farray_.n_fit, 1);
}

TEST_F(Binding, ResettingReleasesEverything) {
  // Read twice into blocks that own memory: both resets must free it (the
  // sanitizer build reports what is lost).
  read_one();
  fvexo_init_dummy_();
  EXPECT_EQ(fmevt_.nhits, 0);
  EXPECT_EQ(fmevt_.h, nullptr);
  EXPECT_EQ(farray_.n_user, 0);
  read_one();
  fmevt_.nhits = 0;  // the records stay allocated until the binding frees them
  fvexo_new_fmevt_();
  EXPECT_EQ(fmevt_.h, nullptr);
}

}  // namespace

namespace {

TEST_F(Binding, FunctionsWalkOnlyTheHitsThatExist) {
  read_one();
  fmevt_.nhits = 100000;  // changed by the program, hits not rebuilt
  EXPECT_EQ(fvexo_get_leading_muon_(), 1);
  EXPECT_EQ(fmevt_.nhits, 100000);
  fmevt_.nhits = 2;
  EXPECT_EQ(fvexo_return_eventpointer_(), reinterpret_cast<intptr_t>(&fmevt_));
}

}  // namespace

namespace {

// Closing the standard output closes it for good, so a child process does
// the writing.
TEST_F(Binding, AllBlankNameIsTheStandardStream) {
  const fs::path captured = dir_ / "stdout.f2k";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FILE *to = std::fopen(captured.c_str(), "w");
    if (to == nullptr || ::dup2(::fileno(to), 1) < 0) ::_exit(10);
    std::vector<char> blank(200, ' ');
    const int mode = 1;
    const int format = VEXO_FORMAT_F2000;
    int res = -99;
    fvexo_mcopen_(blank.data(), &mode, &format, &res, blank.size());
    if (res != 0) ::_exit(11);
    fvexo_warr_(&res);
    if (res != 0) ::_exit(12);
    fvexo_mcclose_(&mode, &res);
    ::_exit(res == 0 ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = read_text(captured);
  EXPECT_EQ(text.rfind("V 2000.", 0), 0u) << text;
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "END\n");
}

}  // namespace

// The names of compilers that append two underscores reach the same code.
extern "C" void fvexo_mcclose__(const int *mode, int *res);
extern "C" int fvexo_is_track_like__(void);

namespace {

TEST_F(Binding, DoubleUnderscoreNamesAreTheSameRoutines) {
  const int mode = 2;
  int res = -99;
  fvexo_mcclose__(&mode, &res);
  EXPECT_EQ(res, 1);
  read_one();
  EXPECT_EQ(fvexo_is_track_like__(), 1);
}

}  // namespace
