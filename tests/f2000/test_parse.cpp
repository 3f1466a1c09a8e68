// The checks of every F2000 header and event line: one table of lines and
// the code each gives, and the values of the lines with defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_read_common.h"

using namespace f2ktest;

namespace {

// A row holds just the text that varies; the test adds the V line before it and the EM and EE
// lines around the event part. A row with an empty event part and header code 0 still reads that
// bare event block and expects its code.
struct LineCase {
  const char *header;  // header lines, each ending with a line feed
  const char *event;   // event lines after "EM 1 1", before "EE"
  int header_code;     // of the header read
  int event_code;      // of the event read, when the header read succeeded
};

// Starts each word with a blank, so the result can be appended straight to a tag: words(2) is " w0
// w1".
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " w" + std::to_string(i);
  return s;
}

// kCases stores c_str() pointers into these strings, so they must outlive the table and be defined
// above it: objects of one file are initialized in order of definition. 1000 words after the
// number and name are accepted, 1001 are refused.
const std::string kWords1001 = "TRIG_DEF 1 big" + words(1001) + "\n";
const std::string kWords1000 = "TRIG_DEF 1 big" + words(1000) + "\n";
const std::string kUser1001 = "USER_DEF u" + words(1001) + "\n";
// The definition of t comes first so that the refusal is due to the word count. A TRIG_PAR line
// for an undefined name gives a different code, VEXO_INCONSISTENT_GEOMETRY.
const std::string kPars1001 = "TRIG_DEF 1 t a\nTRIG_PAR t" + words(1001) + "\n";

// Both are macros so that they join neighbouring string literals at compile time. GEO declares two
// channels, so OM 1 fits while OM 0, OM 3 and KADC 9 fall outside.
#define GEO "ARRAY ovanta 0 0 0 2 2\n"
// One definition of each kind gives event lines a name or number to refer to. Fit definition 1 has
// two words, a and b, which bounds the values an FRESULT line can store.
#define DEFS "FIT_DEF 1 f a b\nTRIG_DEF 2 t a\nUSER_DEF u a\nSTAT_DEF s a\n"

// Many rows sit just beyond a limit or next to a row that passes. 16384 channels are accepted and
// 16385 refused. OM -2147483648 must get the same code as OM 0, although subtracting 1 from it
// would overflow an int. The fourth WF field announces the number of samples, so 3 followed by
// just "1 2" is refused. USES needs an open FIT or TRIG block and FRESULT a FIT block, hence the
// refusals after HT, after TRIG or at the start of an event.
const LineCase kCases[] = {
    // Header lines.
    {"ARRAY ovanta 0 0 0 1\n", "", VEXO_ILF, 0},
    {"ARRAY ovanta 0 0 0 1 16385\n", "", VEXO_TOO_MANY_CHANNELS, 0},
    {"ARRAY ovanta 0 0 0 1 16384\n", "", 0, 0},
    {GEO "KH ADC FOO\n", "", VEXO_LINE_NOT_PARSED, 0},
    {GEO "KH \n", "", 0, 0},
    {"TRIG_DEF 1\n", "", VEXO_ILF, 0},
    {"TRIG_DEF 1 t a\nTRIG_DEF 2 t b\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"FIT_DEF 1 a x\nFIT_DEF 1 b y\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"FIT_DEF 1\n", "", VEXO_ILF, 0},
    {"FIT_DEF 1 a\n", "", 0, 0},
    {"TRIG_PAR t 1\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"TRIG_DEF 1 t a\nTRIG_PAR t 1\nTRIG_PAR t 2\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"TRIG_PAR \n", "", VEXO_ILF, 0},
    {"USER_DEF u a\nUSER_DEF u b\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"STAT_DEF \n", "", VEXO_ILF, 0},
    {kWords1001.c_str(), "", VEXO_LINE_NOT_PARSED, 0},
    {kWords1000.c_str(), "", 0, 0},
    {kUser1001.c_str(), "", VEXO_LINE_NOT_PARSED, 0},
    {kPars1001.c_str(), "", VEXO_LINE_NOT_PARSED, 0},
    {GEO "OM 1 1 1 0 0 0\n", "", VEXO_ILF, 0},
    {GEO "OM 0 1 1 0 0 0 up\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {GEO "OM 3 1 1 0 0 0 up\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {GEO "OM 1 1 3 0 0 0 up\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {GEO "OM 1 1 1 0 NaN 0 up\n", "", VEXO_ILF, 0},
    {GEO "OM -2147483648 1 1 0 0 0 up\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"OM 1 1 1 0 0 0 up\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},  // no ARRAY line
    {GEO "KADC 1 1\n", "", VEXO_ILF, 0},
    {GEO "KADC 1 1 2 3 4\n", "", VEXO_ILF, 0},
    {GEO "KADC 9 1 2\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {GEO "KTDC 1 1 2\n", "", VEXO_ILF, 0},
    {GEO "KTOT 0 1 2\n", "", VEXO_INCONSISTENT_GEOMETRY, 0},
    {"KUTC gps\n", "", VEXO_ILF, 0},
    {"TBEGIN 1 2 3 4\n", "", VEXO_ILF, 0},
    // Event lines.
    {"", "HT 1 2 3\n", 0, VEXO_ILF},
    {"", "HT 1 1 0 -1 10 ? 3 x\n", 0, VEXO_ILF},
    {"", "HT 1 1 0 -1 10 ? 99999999999\n", 0, VEXO_ILF},
    {"", "HT\t1 1 0 -1 10 ?\n", 0, VEXO_EVENT_NOT_RECOGNIZED},
    {"", "HT -2147483648 1 0 -1 10 ?\n", 0, 0},
    {"", "TR 1 -1 mu 0 0 0 0 0 ? 1\n", 0, VEXO_ILF},
    {"", "CH 1 2 3\n", 0, VEXO_ILF},
    {"", "CH 1 1 2 3 4 5 6\n", 0, VEXO_ILF},
    {"", "WF 1.01 1 0 0 0 1 0\n", 0, VEXO_ILF},
    {"", "WF 1.01 1 0 4097 0 1 0 1\n", 0, VEXO_ILF},
    {"", "WF 1.01 1 0 3 0 1 0 1 2\n", 0, VEXO_ILF},
    {"", "WF 1.01 1 0 -5 0 1 0 1 2\n", 0, VEXO_ILF},
    {"", "WF 1.01 1 0 1 0 1\n", 0, VEXO_ILF},
    {"", "WF 1e39 1 0 1 0 1 0 7\n", 0, VEXO_ILF},
    {"", "US\n", 0, VEXO_EVENT_NOT_RECOGNIZED},
    {"", "US \n", 0, VEXO_ILF},
    {DEFS, "US nosuch 1\n", 0, VEXO_HEADERTAG_NOTFOUND},
    {DEFS, "STATUS nosuch 1\n", 0, VEXO_HEADERTAG_NOTFOUND},
    {DEFS, "US u 1 2 3\n", 0, 0},
    {DEFS, "TRIG nosuch 1\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "TRIG \n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "TRIG unknown-7 1\nUSES 1\n", 0, 0},
    {DEFS, "FIT 1 mu 0 0 0\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "FIT 1 mu 0 0 0 0 0 0 1 2 3\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "FIT 1 mu 0 0 0 0 0 0\nFRESULT 2 1\n", 0, VEXO_HEADERTAG_NOTFOUND},
    {DEFS, "FIT 1 mu 0 0 0 0 0 0\nFRESULT \n", 0, VEXO_ILF},
    {DEFS, "FIT 1 mu 0 0 0 0 0 0\nFRESULT 1\n", 0, 0},
    {DEFS, "FIT 1 mu 0 0 0 0 0 0\nFRESULT 1 4 5\n", 0, 0},
    {DEFS, "FIT 1 mu 0 0 0 0 0 0\nUSES 0-2000000000\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "TRIG t 1\nFRESULT 1 4 5\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "USES 1\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "FRESULT 1 2\n", 0, VEXO_LINE_NOT_PARSED},
    {DEFS, "HT 1 1 0 -1 10 ?\nUSES all\n", 0, VEXO_LINE_NOT_PARSED},
};

TEST(F2kParse, CodesOfHeaderAndEventLines) {
  for (const auto &c : kCases) {
    std::string head = c.header;
    // The trace is cut to 80 characters because some headers hold a thousand words.
    SCOPED_TRACE(head.substr(0, 80) + "|" + c.event);
    TempFile f("V 2000.2004.1\n" + head + "EM 1 1\n" + c.event + "EE\n");
    Handle fp = open_f2k(f.path());
    ASSERT_TRUE(fp);
    ArrayPtr ar = new_array();
    // The header code is checked with ASSERT, since after an unexpected result the event read
    // below would say nothing about the row. It ends the whole test, not just this row.
    ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), c.header_code);
    if (c.header_code != 0) {
      // A refused header must leave its line in the log. The row ends here, as there is no
      // complete array to read an event against.
      EXPECT_NE(fp->info.f2000.parse_line[0], '\0');
      continue;
    }
    Event ev;
    EXPECT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), c.event_code);
  }
}

// The event line: every field, the defaults of those left out, markers,
// and a line with a field too many.
TEST(F2kParse, EventLineFieldsAndDefaults) {
  // Seconds are split into whole and nanoseconds, so 3600.5 becomes 3600 and 500000000. "?" reads
  // as -1 and "*" as -2 in the number fields, but as 0 in the seconds. Without a date the day is
  // 40587, 1 January 1970. A tab may separate fields, though not follow the tag of an HT line.
  const struct {
    const char *line;
    int code, enr, nrun, mjd, secs, nsecs;
    float t_offset;
  } cases[] = {
      // 2004, day 100 is 9 April 2004: MJD 53005 + 99.
      {"EM 12 34 2004 100 3600.5 0.25", 0, 12, 34, 53104, 3600, 500000000, 0.25f},
      {"EM 12 34 2004 100 3600.5", 0, 12, 34, 53104, 3600, 500000000, 0.0f},
      {"EM 12 34", 0, 12, 34, 40587, 0, 0, 0.0f},
      {"EM ? * 2004 1 ? ?", 0, -1, -2, 53005, 0, 0, 0.0f},
      {"EM 7\t8", 0, 7, 8, 40587, 0, 0, 0.0f},
      {"EM 12 34 2004 100 3600.5 0.25 9", VEXO_ILF, 0, 0, 0, 0, 0, 0.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    OpenText t(std::string("V 2000.2004.1\n") + c.line + "\nEE\n");
    ASSERT_TRUE(t.fp);
    ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
    Event ev;
    ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), c.code);
    // The zeros in the refused row are fillers; the event's contents are not checked after a
    // failed read.
    if (c.code != 0) continue;
    EXPECT_EQ(ev->enr, c.enr);
    EXPECT_EQ(ev->nrun, c.nrun);
    EXPECT_EQ(ev->mjd, c.mjd);
    EXPECT_EQ(ev->secs, c.secs);
    EXPECT_EQ(ev->nsecs, c.nsecs);
    EXPECT_FLOAT_EQ(ev->t_offset, c.t_offset);
  }
}

// A refused line is logged as the tokenizer leaves it: each token cut off
// by a NUL (shown as a blank), the tab and line feed after them included.
TEST(F2kParse, RefusedValueLinesAreLoggedCutWhole) {
  // "US nosuch 1\t2\n" fails at its second token, yet the tab further on is logged as a blank, so
  // the rest of the line must be cut before the error is reported. The two blanks at the end stand
  // for the line feed and the line's terminating NUL.
  const struct {
    const char *event;
    const char *log;
  } cases[] = {
      {"US nosuch 1\t2\n", "US nosuch 1 2  "},
      {"STATUS nosuch 1\t2\n", "STATUS nosuch 1 2  "},
      {"TRIG nosuch 1\t2\n", "TRIG nosuch 1 2  "},
      {"FIT 1 mu 0 0 0 0 0 0\nFRESULT 2 1\t2\n", "FRESULT 2 1 2  "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.event);
    OpenText t(std::string("V 2000.2004.1\n") + DEFS + "EM 1 1\n" + c.event + "EE\n");
    ASSERT_TRUE(t.fp);
    ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
    Event ev;
    // Any negative code will do here, since the rows fail with different codes and kCases checks
    // those exactly.
    EXPECT_LT(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
    EXPECT_STREQ(t.fp->info.f2000.parse_line, c.log);
  }
}

TEST(F2kParse, SloppyReadingIgnoresUnknownCalibrationWords) {
  TempFile f("V 2000.2004.1\nKH ADC FOO TOT\n");
  Handle fp = open_f2k(f.path());
  ASSERT_TRUE(fp);
  // Must be set between opening and reading. Without it an unknown word on a KH line gives
  // VEXO_LINE_NOT_PARSED. TOT stands after FOO to show that reading goes on past the unknown word.
  fp->sloppy = 1;
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  EXPECT_EQ(ar->is_calib.adc, 1);
  EXPECT_EQ(ar->is_calib.tot, 1);
  EXPECT_EQ(ar->is_calib.tdc, 0);
}

TEST(F2kParse, HeaderDefaultsAndTimes) {
  // Fields are year, day of the year and seconds. Day 32 of 2004 is 1 February, 1075593600, plus
  // 60. Short years 4 and 98 mean 2004 and 1998. 86401 seconds count as 1, giving 883612800 + 1,
  // and year -5 falls back to 1970, where day 2 starts at 86400.
  struct TbeginCase {
    const char *line;
    long long want;
  } cases[] = {
      {"TBEGIN \n", 0},
      {"TBEGIN ? ? ?\n", 0},
      {"TBEGIN 4 32 60\n", 1075593660},
      {"TBEGIN 2004 32 60\n", 1075593660},
      {"TBEGIN 98 1 86401\n", 883612801},
      {"TBEGIN -5 2\n", 86400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // The file ends right after the header line, so the header read must also succeed when no
    // event follows.
    TempFile f(std::string("V 2000.2004.1\n") + c.line);
    Handle fp = open_f2k(f.path());
    ASSERT_TRUE(fp);
    ArrayPtr ar = new_array();
    ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
    EXPECT_EQ(static_cast<long long>(ar->tbegin), c.want);
  }
}

TEST(F2kParse, KtdcWithoutKhLeavesTheFlag) {
  // Only a KH line declares a calibration for the array as a whole; KTDC fills the channel's own
  // entry and flag. Channel 1 of the file is cal[0]. KUTC takes its seconds and defaults the
  // nanoseconds to 0.
  TempFile f("V 2000.2004.1\nARRAY ovanta 0 0 0 1 1\nKTDC 1 1 2 3\nKUTC src 7\n");
  Handle fp = open_f2k(f.path());
  ASSERT_TRUE(fp);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  EXPECT_EQ(ar->is_calib.tdc, 0);
  EXPECT_EQ(ar->cal[0].flag, 1);
  EXPECT_FLOAT_EQ(ar->cal[0].alpha_t, 3.0f);
  EXPECT_EQ(ar->cal_utc.secs, 7);
  EXPECT_EQ(ar->cal_utc.nsecs, 0);
}

TEST(F2kParse, EventHeaderDefaultsAndBlocks) {
  // The first FIT stops after the time, so its length and energy take defaults; the second gives
  // both. Each USES line belongs to the FIT before it, and the last one shows that an FRESULT line
  // in between does not close the block.
  TempFile f("V 2000.2004.1\n" DEFS
             "EM \n"
             "FIT 3 mu 1 2 3 0 -90 4\n"
             "USES 5-7 all 9 4-2\n"
             "FIT 4 mu 1 2 3 180 0 4 10 0.5\n"
             "FRESULT 1 8\n"
             "FRESULT 1 9 10 11\n"
             "USES 1\n"
             "US u\n"
             "EE\n");
  Handle fp = open_f2k(f.path());
  ASSERT_TRUE(fp);
  ArrayPtr ar = new_array();
  ASSERT_EQ(vexo_rarr(fp.get(), ar.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt(fp.get(), ar.get(), ev.get()), 0);
  EXPECT_EQ(ev->enr, -1);
  EXPECT_EQ(ev->nrun, -1);
  EXPECT_EQ(ev->mjd, 40587);  // 1 January 1970
  EXPECT_EQ(ev->secs, 0);
  EXPECT_EQ(ev->nsecs, 0);
  ASSERT_EQ(ev->nfit, 2);
  EXPECT_FLOAT_EQ(ev->rec[0].length, 1000000.0f);
  EXPECT_FLOAT_EQ(ev->rec[0].e, 0.0f);
  // An azimuth of -90 degrees is brought into the positive range as 270, which is 1.5 pi.
  EXPECT_FLOAT_EQ(ev->rec[0].phi, static_cast<float>(3.14159265358979323846 * 1.5));
  EXPECT_EQ(ev->fresult[0].id, -1);  // no FRESULT line
  EXPECT_FLOAT_EQ(ev->rec[1].costh, -1.0f);
  // The line gives 0.5 and the event holds it times 1000.
  EXPECT_FLOAT_EQ(ev->rec[1].e, 500.0f);
  // A second FRESULT in one block replaces the first; values stop at the
  // definition's words.
  EXPECT_EQ(ev->fresult[1].id, 0);
  ASSERT_EQ(ev->fresult[1].nval, 2);
  EXPECT_FLOAT_EQ(ev->fresult[1].val[0], 9.0f);
  EXPECT_FLOAT_EQ(ev->fresult[1].val[1], 10.0f);
  // "5-7" expands to three hits, "all" is stored as -1, and the backward range "4-2" adds nothing.
  // That makes five pairs for the first fit, and the USES line of the second fit adds the sixth.
  const int hits[] = {5, 6, 7, -1, 9};
  ASSERT_EQ(ev->nfit_uses, 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ev->fit_uses[i].hitid, hits[i]);
    // useid is the fit's position in the event, so the fits numbered 3 and 4 in the file appear as
    // 0 and 1.
    EXPECT_EQ(ev->fit_uses[i].useid, 0);
  }
  EXPECT_EQ(ev->fit_uses[5].hitid, 1);
  EXPECT_EQ(ev->fit_uses[5].useid, 1);
  ASSERT_EQ(ev->nuser, 1);
  // A US line with a name and no values is still stored, with a count of 0.
  EXPECT_EQ(ev->user[0].nval, 0);
}

// A block's pairs outgrow the room kept for the usual few dozen, mid-line
// and across lines: none is lost or reordered on the way to the heap.
TEST(F2kParse, ManyUsesPairsKeepTheirOrder) {
  OpenText t("V 2000.2004.1\n" DEFS
             "EM 1\n"
             "FIT 3 mu 1 2 3 0 -90 4\n"
             "USES 0-199 5000\n"
             "USES 200-1199 all 7\n"
             "EE\n");
  ASSERT_TRUE(t.fp);
  ASSERT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
  Event ev;
  ASSERT_EQ(vexo_revt(t.fp.get(), t.ar.get(), ev.get()), 0);
  // The expected order is rebuilt by hand: 200 + 1 + 1000 + 1 + 1 = 1203 pairs, with -1 for "all".
  std::vector<int> want;
  for (int h = 0; h < 200; ++h) want.push_back(h);
  want.push_back(5000);
  for (int h = 200; h < 1200; ++h) want.push_back(h);
  want.push_back(-1);
  want.push_back(7);
  // Checked before the loop, because a shorter list would make the indexing below run past its
  // end.
  ASSERT_EQ(ev->nfit_uses, static_cast<int>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    // ASSERT stops at the first wrong pair, as one lost pair would shift all the later ones and
    // flood the output.
    ASSERT_EQ(ev->fit_uses[i].hitid, want[i]) << "pair " << i;
    ASSERT_EQ(ev->fit_uses[i].useid, 0) << "pair " << i;
  }
}

}  // namespace
