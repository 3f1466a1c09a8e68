// The cleaning option language: option strings to booked entries, the
// descriptions, the help text, and applying a list to events.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clean/clean_test_util.h"
#include "io/test_messages_capture.h"

using namespace clean_test;
using vexo_test::StderrCapture;

namespace {

// A list that empties itself.
struct List {
  // Zero entries and a null table are also what ps_clear_sel_opt leaves behind, so a list can be
  // filled, cleared and filled again.
  vexo_clean_hit_ps l{0, 0, nullptr};
  // A failing ASSERT returns from the test at once; releasing in the destructor frees the entries
  // on that path too.
  ~List() { ps_clear_sel_opt(&l); }
  vexo_clean_hit_ps *get() { return &l; }
};

// The ok flag decides which of the two expectations counts: want is compared for a booked option,
// message for a refused one.
struct ParseCase {
  const char *arg;
  bool ok;
  hit_sel_options want;  // when ok
  const char *message;   // the error printed, "" for none
};

// Entries are compared as text, so floats need to agree only to the stream's default six
// significant digits, and a failure prints the fields. A zero letter is shown as '0' to keep a NUL
// byte out of the string.
std::string show(const hit_sel_options &o) {
  std::ostringstream s;
  s << "cut " << (o.cut ? o.cut : '0') << " ia " << o.ia1 << ',' << o.ia2 << " fa " << o.fa1 << ','
    << o.fa2 << ',' << o.fa3;
  return s.str();
}

TEST(ParseOption, BooksTheFieldsOfEachLetter) {
  // The order in the string is not the order of the fields: in a=1:5:3:4 the amplitudes 1 and 5 go
  // to fa1 and fa2, the channels 3 and 4 to ia1 and ia2. Left-out values take a default that
  // depends on the letter: -1 for the channel range of a and b, 0.2 for the ratio of x and X.
  // Integers follow the C prefixes, so 010 books 8 and 0x10 books 16.
  const ParseCase cases[] = {
      {"r=2:3", true, {'r', -1, -1, 2, 3, 0}, ""},
      {"r=0.25:0", true, {'r', -1, -1, 0.25f, 0, 0}, ""},
      {"R=-50:1500", true, {'R', -1, -1, -50, 1500, 0}, ""},
      {"a=1:5:3:4", true, {'a', 3, 4, 1, 5, 0}, ""},
      {"a=1:5", true, {'a', -1, -1, 1, 5, 0}, ""},
      {"a=1:5:3", true, {'a', -1, -1, 1, 5, 0}, ""},  // three values read as two
      {"b=0.5:100:-1:-1", true, {'b', -1, -1, 0.5f, 100, 0}, ""},
      {"I=30:200:2", true, {'I', 2, 0, 30, 200, 0}, ""},
      {"N=5", true, {'N', 5, 0, 0, 0, 0}, ""},
      {"N=3:5", true, {'N', 3, 5, 0, 0, 0}, ""},
      {"N=010", true, {'N', 8, 0, 0, 0, 0}, ""},
      {"N=0x10:0x20", true, {'N', 16, 32, 0, 0, 0}, ""},
      {"A=1", true, {'A', 1, 0, 0, 0, 0}, ""},
      {"S=4", true, {'S', 4, 0, 0, 0, 0}, ""},
      {"u=2", true, {'u', 2, 0, 0, 0, 0}, ""},
      {"U=1", true, {'U', 1, 0, 0, 0, 0}, ""},
      {"z=-2", true, {'z', -2, 0, 0, 0, 0}, ""},
      {"c=2:50", true, {'c', 2, 0, 50, 0, 0}, ""},
      {"C=3:75.5", true, {'C', 3, 0, 75.5f, 0, 0}, ""},
      {"p=5:3.5", true, {'p', 5, 0, 3.5f, 0, 0}, ""},
      {"f=4:2", true, {'f', 4, 0, 2, 0, 0}, ""},
      {"q=0:30", true, {'q', 0, 0, 30, 0, 0}, ""},
      {"X=2", true, {'X', 0, 0, 2, 0.2f, 0}, ""},
      {"X=2:0.5", true, {'X', 0, 0, 2, 0.5f, 0}, ""},
      {"x=100:2", true, {'x', 0, 0, 100, 2, 0.2f}, ""},
      {"x=100:3:0.4", true, {'x', 0, 0, 100, 3, 0.4f}, ""},
      {"Z=2.5:-1", true, {'Z', -1, 0, 2.5f, 0, 0}, ""},
      {"i=15", true, {'i', 0, 0, 15, 0, 0}, ""},
      {"j=20", true, {'j', 0, 0, 20, 0, 0}, ""},
      {"s=3:1", true, {'s', 3, 1, 0, 0, 0}, ""},
      {"s=-3:2", true, {'s', -3, 2, 0, 0, 0}, ""},
      {"t=1:50:-20:100", true, {'t', 1, 0, 50, -20, 100}, ""},
      {"i=15ns", true, {'i', 0, 0, 15, 0, 0}, ""},  // text after the values
      {"r= 2:3", true, {'r', -1, -1, 2, 3, 0}, ""},
      {"i=15 junk", true, {'i', 0, 0, 15, 0, 0}, ""},
      // Refused with a message.
      {"N=5:3", false, {}, " Cleaning N, upper channel 3 smaller lower 5 "},
      {"N=5:0", false, {}, " Cleaning N, upper channel 0 smaller lower 5 "},
      {"s=3:3", false, {},
       " Cleaning s, upper <splitorder> value bounded to 6 (>1), is 3; <splitmode> value between 0 "
       "and <splitorder> "},
      {"s=-3:3", false, {},
       " Cleaning s, upper <splitorder> value bounded to 6 (>1), is 3; <splitmode> value between 0 "
       "and <splitorder> "},
      {"s=0:0", false, {},
       " Cleaning s, upper <splitorder> value bounded to 6 (>1), is 0; <splitmode> value between 0 "
       "and <splitorder> "},
      {"s=3:-1", false, {},
       " Cleaning s, upper <splitorder> value bounded to 6 (>1), is -1; <splitmode> value between 0 "
       "and <splitorder> "},
      {"y=1", false, {}, "Unknown extended option y"},
      {"M=1", false, {}, "Unknown extended option M"},
      {"r", false, {}, "Unable to parse extended option r, r "},
      {"r=", false, {}, "Unable to parse extended option r=, r "},
      {"", false, {}, "Unable to parse extended option ,   "},
      {"=5", false, {}, "Unable to parse extended option =5, = "},
      {"a=1:5:-1:4", false, {}, " Cleaning a, channel range -1 to 4 refused, needs high_channel == -1 "},
      {"b=1:5:4:3", false, {}, " Cleaning b, channel range 4 to 3 refused, needs high_channel >= low_channel "},
      // Values that do not read: refused silently.
      {"r=abc", false, {}, ""},
      {"r=2", false, {}, ""},
      {"N=x", false, {}, ""},
      {"N=99999999999", false, {}, ""},
      {"N=1:99999999999", false, {}, ""},
      {"s=4294967297:1", false, {}, ""},
      {"I=1:2", false, {}, ""},
      {"t=1:2:3", false, {}, ""},
      {"c=2", false, {}, ""},
      {"Z=2.5", false, {}, ""},
      {"s=3", false, {}, ""},
  };
  for (const ParseCase &c : cases) {
    List list;
    // The capture must exist before the parser runs, or the refusal message would miss it.
    StderrCapture err;
    const int rc = ps_parse_sel_opt(c.arg, "test", list.get());
    const auto lines = err.lines();
    EXPECT_EQ(rc, c.ok ? 0 : 1) << c.arg;
    if (c.ok) {
      // Fatal on purpose: without a booked entry, opt would be null and the next line would read
      // through it.
      ASSERT_EQ(list.l.modify_mhit, 1) << c.arg;
      const hit_sel_options &o = list.l.opt[0];
      EXPECT_EQ(show(o), show(c.want)) << c.arg;
      EXPECT_TRUE(lines.empty()) << c.arg;
    } else {
      // A refused option must leave no half-filled entry in the list, not even an allocated blank
      // one.
      EXPECT_EQ(list.l.modify_mhit, 0) << c.arg;
      EXPECT_EQ(list.l.opt, nullptr) << c.arg;
      // Some refusals print nothing, and that silence is checked as strictly as the text of the
      // others.
      if (c.message[0] == '\0') {
        EXPECT_TRUE(lines.empty()) << c.arg << ": " << (lines.empty() ? "" : lines[0]);
      } else {
        ASSERT_EQ(lines.size(), 1u) << c.arg;
        EXPECT_EQ(lines[0], c.message) << c.arg;
      }
    }
  }
}

// One list is used throughout, so the count of 51 further down also proves that the refused calls
// in between booked nothing.
TEST(ParseOption, LongArgumentsAndRepeatedBooking) {
  List list;
  // 20000 digits lie far beyond the range of a float, yet the option has to be accepted and booked
  // as the first entry.
  std::string big = "i=" + std::string(20000, '7');
  EXPECT_EQ(ps_parse_sel_opt(big.c_str(), nullptr, list.get()), 0);  // a huge float, read
  // There is no '=' here, so parsing fails, and the message must repeat the full 20001 characters:
  // a cut at some buffer length would show.
  std::string junk = "q" + std::string(20000, 'z');
  {
    StderrCapture err;
    EXPECT_EQ(ps_parse_sel_opt(junk.c_str(), nullptr, list.get()), 1);
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Unable to parse extended option " + junk + ", q ");
  }
  {
    // The capture keeps a possible message out of the test output; just the return code is
    // checked.
    StderrCapture err;
    EXPECT_EQ(ps_parse_sel_opt(nullptr, nullptr, list.get()), 1);
  }
  EXPECT_EQ(ps_parse_sel_opt("i=1", nullptr, nullptr), 1);
  // With the entry from the long number already there, 50 more make 51, and the last one sits at
  // index 50.
  for (int k = 0; k < 50; ++k) ASSERT_EQ(ps_parse_sel_opt("A=1", nullptr, list.get()), 0);
  EXPECT_EQ(list.l.modify_mhit, 51);
  EXPECT_EQ(list.l.opt[50].cut, 'A');
  // A nonzero id makes it visible that clearing resets this field along with the entries.
  list.l.id = 7;
  ps_clear_sel_opt(list.get());
  EXPECT_EQ(list.l.modify_mhit, 0);
  EXPECT_EQ(list.l.id, 0);
  EXPECT_EQ(list.l.opt, nullptr);
  // Booking has to work again on a cleared list, and the new entry must equal a value-initialised
  // one.
  ASSERT_EQ(ps_new_sel_opt(list.get()), 0);
  EXPECT_EQ(show(list.l.opt[0]), show(hit_sel_options{}));
}

// Each case books its options through the parser and compares the complete printed description, so
// a change of wording, spacing or number format fails here.
TEST(PrintOptions, DescribesEachEntry) {
  struct Case {
    std::vector<const char *> args;
    std::vector<std::string> lines;  // after the title
  };
  // The r values show the rule for counts: 0.25 is below 1 and prints as 25 %, 2.6 is rounded to
  // 3, and 0 or -1 means none. A description may take several lines, and for p, f, t and q it
  // carries no entry number.
  const std::vector<Case> cases = {
      {{"r=2:3"}, {"1. remove 2 early, remove 3 late hits"}},
      {{"r=0.25:0"}, {"1. remove 25 % early, no late hits"}},
      {{"r=0:0.5"}, {"1. no early, remove 50 % late hits"}},
      {{"r=2.6:-1"}, {"1. remove 3 early, no late hits"}},
      {{"R=-50:1500"}, {"1. Remove hits earlier than -50.000000 ns and later 1500.000000 ns"}},
      {{"a=1:5"}, {"1. use only hits 1.00 < amp < 5.00"}},
      {{"a=1:5:3:4"}, {"1. Use only hits 1.00 < amp < 5.00 for 3 <= chn <= 4"}},
      {{"b=0.5:10"}, {"1. Use only hits with 0.50 < TOT < 10.00"}},
      {{"b=0.5:10:2:9"}, {"1. Use only hits 0.50 < TOT < 10.00 for 2 <= chn <= 9"}},
      {{"c=2:50"}, {"1. use only 2-fold coincident (50.0ns) hits"}},
      {{"C=3:75.5"}, {"1. use only 3-fold skip coincident (75.5ns) hits"}},
      {{"i=15"}, {"1. Remove isolated (by more than 15.000000 ns) hits"}},
      {{"I=30:200:2"},
       {"1. Remove hits with less then 2 neighbours within", "       radius 30.000000m and time window 200.000000 ns"}},
      {{"A=1"}, {"1. Remove all but the first 1 hits in each channel"}},
      {{"N=5"}, {"1. Remove all hits in channel 5"}},
      {{"N=3:5"}, {"1. Remove all hits in channels 3 to 5"}},
      {{"S=4"}, {"1. Remove all hits in string 4"}},
      {{"j=20"}, {"1. Remove hits in time-coincident pairs (dt=20.000000ns) with smaller ADC hits"}},
      {{"p=5:3.5"}, {"Remove hits with adc < 3.50 within first 5 hits "}},
      {{"f=4:2"}, {"Remove earliest 4 hits with adc < 2.00 "}},
      {{"t=1:50:-20:100"}, {"remove hits outside of radius 50.00 and time-resi -20.00 <time<100.00 for fit 1 "}},
      {{"q=0:30"}, {"remove hits inside of radius 30.00 for fit 0 "}},
      {{"x=100:2"},
       {"1. Remove cross talk within 100.000000 ns window,", "       amplitude threshold 2.000000",
        "       min. amplitude ratio 0.200000"}},
      {{"X=2"},
       {"1. Remove cross talk using channel maps,", "       amplitude threshold 2.000000",
        "       min. amplitude ratio 0.200000"}},
      {{"z=3"}, {"1. Remove 3 hits with highest (t-t_bar)*(z-z_bar)"}},
      {{"z=-2"}, {"1. Remove 2 hits with lowest (t-t_bar)*(z-z_bar)"}},
      {{"z=0"}, {"1. Remove no hits with according to (t-t_bar)*(z-z_bar)"}},
      {{"Z=2:1"}, {"1. Remove hits with (t-t_bar)*(z-z_bar) above 2.000000*sigma ((t)(z))"}},
      {{"Z=2:-1"}, {"1. Remove hits with (t-t_bar)*(z-z_bar) below 2.000000*sigma ((t)(z))"}},
      {{"Z=2:0"}, {"1. Remove hits with (t-t_bar)*(z-z_bar) above and below 2.000000*sigma ((t)(z))"}},
      {{"u=2"}, {"1. Remove hits which are not used by Trigger 2"}},
      {{"U=1"}, {"1. Remove hits which are not used by Fit 1"}},
      {{"s=3:1"}, {"1. Remove 1 hit out of 3, beginning at 1th hit in time"}},
      {{"N=1:100", "r=1:0", "S=2"},
       {"1. Remove all hits in channels 1 to 100", "2. remove 1 early, no late hits",
        "3. Remove all hits in string 2"}},
  };
  for (const Case &c : cases) {
    List list;
    for (const char *arg : c.args) ASSERT_EQ(ps_parse_sel_opt(arg, nullptr, list.get()), 0) << arg;
    // Starts after the parsing, so that the captured text comes from the printer alone.
    StderrCapture err;
    ps_print_sel_opt(nullptr, list.get());
    auto lines = err.lines();
    // Must be fatal, since the title is read from lines[0] next.
    ASSERT_FALSE(lines.empty()) << c.args[0];
    EXPECT_EQ(lines[0], "Event preprocessing hit cleaning:");
    // With the title gone the rest is compared as a whole, so a surplus line fails just as a
    // missing one does.
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines) << c.args[0];
  }
  // Entries booked without the parser, with letters the printer does not know.
  List list;
  ps_new_sel_opt(list.get());
  // A letter unknown to the printer must give no line of its own: the title alone is expected.
  list.l.opt[0].cut = 'M';
  StderrCapture err;
  ps_print_sel_opt(nullptr, list.get());
  EXPECT_EQ(err.lines(), (std::vector<std::string>{"Event preprocessing hit cleaning:"}));
}

TEST(Usage, TextIsExact) {
  // Binary mode keeps the bytes of the reference file as they are, so line ends and trailing
  // blanks count in the comparison.
  std::ifstream f(std::string(VEXO_TEST_DATA) + "/clean/usage.txt", std::ios::binary);
  ASSERT_TRUE(f.good());
  std::stringstream want;
  want << f.rdbuf();
  StderrCapture err;
  ps_usage_cleaning();
  EXPECT_EQ(err.text(), want.str());
  StderrCapture err2;
  // Both entry points must print the same text.
  vexo_usage_cleaning();
  EXPECT_EQ(err2.text(), want.str());
}

// Ten hits on channels 0..9 (from 1: 1..10), string 1, times 0, 10, ..., 90,
// given in reverse order.
void ten_hits(mevt *e) {
  std::vector<HitSpec> h;
  // The first hit stored is channel 9 at time 90, so a cut that works by time cannot lean on the
  // storage order. Amplitude and tot keep their default of 1.
  for (int i = 9; i >= 0; --i) h.push_back({i, 10.0f * i});
  make_event(e, h);
  e->nch = 77;  // stale counts, to see them recounted
  e->nstr = 77;
}

// Sorted, so that the comparison is about which hits remain and not about the order a cut leaves
// them in.
std::vector<float> times(const mevt *e) {
  std::vector<float> t;
  for (int i = 0; i < e->nhits; ++i) t.push_back(e->h[i].t);
  std::sort(t.begin(), t.end());
  return t;
}

TEST(ExecCleaning, AppliesTheCutsInOrder) {
  struct Case {
    std::vector<const char *> args;
    int removed;
    std::vector<float> left;
  };
  // Fractions are taken of the ten hits and rounded: 0.25 gives 2.5 + 0.5 = 3 hits, 0.1 gives 1.
  // Channels in N count from 1, so N=5 takes the hit at 40. Order matters: N=1:5 and then r=1:0
  // removes five hits and the one at 50, six in all, while the reverse removes the hit at 0 first
  // and then just four more. Neighbours are 10 ns apart, so i=5 drops them all, but i=10 keeps
  // them because an equal gap is not isolated. For s=3:1 the hits at positions 1, 4 and 7 in time
  // stay.
  const std::vector<Case> cases = {
      {{"r=2:3"}, 5, {20, 30, 40, 50, 60}},
      {{"r=0.25:0"}, 3, {30, 40, 50, 60, 70, 80, 90}},
      {{"r=0:0.1"}, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
      {{"r=1e10:0"}, 10, {}},
      {{"r=-1:-1"}, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {{"N=5"}, 1, {0, 10, 20, 30, 50, 60, 70, 80, 90}},
      {{"N=3:5"}, 3, {0, 10, 50, 60, 70, 80, 90}},
      {{"N=1:5", "r=1:0"}, 6, {60, 70, 80, 90}},
      {{"r=1:0", "N=1:5"}, 5, {50, 60, 70, 80, 90}},
      {{"R=15:65"}, 5, {20, 30, 40, 50, 60}},
      {{"i=5"}, 10, {}},
      {{"i=10"}, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {{"s=3:1"}, 7, {10, 40, 70}},
      {{"z=2147483647"}, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {{"S=1"}, 10, {}},
      {{"x=100:2", "X=2"}, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
  };
  Header a;
  make_header(a.get(), 20);
  for (const Case &c : cases) {
    List list;
    for (const char *arg : c.args) ASSERT_EQ(ps_parse_sel_opt(arg, nullptr, list.get()), 0) << arg;
    Event e;
    ten_hits(e.get());
    EXPECT_EQ(ps_exec_cleaning(e.get(), a.get(), list.get()), c.removed) << c.args[0];
    EXPECT_EQ(times(e.get()), c.left) << c.args[0];
    // The event came in with counts of 77, so agreement with a fresh count shows that the executor
    // renewed them after the cuts.
    EXPECT_EQ(e->nch, vexo_count_nch(e.get())) << c.args[0];
    EXPECT_EQ(e->nstr, vexo_count_nstr(e.get())) << c.args[0];
  }
}

// One booked cut applied by calling its primitive, as a program without
// the option language would. @return the primitive's count
int call_primitive(mevt *e, const array *a, const hit_sel_options &o) {
  // Covers the letters used by the lists of the comparison test below. A new letter there needs a
  // case here, or the default branch reports a failure.
  switch (o.cut) {
    case 'R': return vexo_rm_interval_h(a, e, o.fa1, o.fa2);
    case 'a': return vexo_rm_amp_h(a, e, o.fa1, o.fa2, o.ia1, o.ia2);
    case 'b': return vexo_rm_tot_h(a, e, o.fa1, o.fa2, o.ia1, o.ia2);
    case 'A': return vexo_rm_additional_h(a, e, o.ia1);
    case 'N': return vexo_rm_channels_h(a, e, o.ia1, o.ia2);
    case 'i': return vexo_rm_isolate_h(a, e, o.fa1);
    case 'j': return vexo_rm_coinc_h(a, e, o.fa1);
    case 's': return vexo_rm_split_h(a, e, o.ia1, o.ia2);
    case 'p': return vexo_rm_early_amp_h(a, e, o.ia1, o.fa1);
    case 'f': return vexo_rm_amp_early_h(a, e, o.ia1, o.fa1);
    // The number removed is taken from the change in nhits around the call, here and for X.
    case 'x': {
      const int before = e->nhits;
      vexo_rm_xtalk_h(a, e, o.fa1, o.fa2, o.fa3);
      return before - e->nhits;
    }
    case 'X': {
      const int before = e->nhits;
      vexo_rm_xtalk_map_h(a, e, o.fa1, o.fa2);
      return before - e->nhits;
    }
    // Both counts are fixed before either removal. Taken afterwards, a late fraction would apply
    // to fewer hits: 0.25 of ten hits gives 3, but of the seven left after an early cut of 3 it
    // gives 2.
    case 'r': {
      // Counts as the option language derives them, from the hits present.
      auto count = [&](float v) {
        // From 1 upwards the value is a number of hits, rounded to the nearest; between 0 and 1 it
        // is a fraction of the hits present. Zero, negative values and NaN fail both comparisons
        // and give 0.
        return v >= 1 ? static_cast<int>(v + 0.5)
                      : (v > 0 ? static_cast<int>(static_cast<double>(v) * e->nhits + 0.5) : 0);
      };
      const int early = count(o.fa1);
      const int late = count(o.fa2);
      // With nothing to remove, neither primitive is called and the event stays exactly as it was.
      if (early == 0 && late == 0) return 0;
      return vexo_rm_earliest_h(a, e, early) + vexo_rm_latest_h(a, e, late);
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, hence the return
    // value.
    default: ADD_FAILURE() << "no primitive for " << o.cut; return 0;
  }
}

// A list applied at once against its cuts applied one by one, each by its
// primitive: the same hits in the same order, sort_status and counts.
// Times and channels repeat, so that hits alike in channel and time meet;
// some channels lie outside the header or below 0; some runs have no
// header; some hits own a comment, to be released once wherever they go.
TEST(ExecCleaning, AListLeavesWhatItsCutsOneByOneLeave) {
  // The lists put A before other cuts, chain several value windows, and include windows that no
  // hit can meet (R=20:30 with times up to 9), reversed bounds and NaN bounds.
  const std::vector<std::vector<const char *>> lists = {
      {"A=1", "i=3"},       {"A=2", "R=2:8"},  {"A=1", "x=100:3:0.2"}, {"A=1", "X=2"},
      {"A=0", "i=3"},       {"A=-1", "j=1"},   {"A=1", "s=2:0"},       {"A=1", "p=3:5"},
      {"A=1", "f=0:5"},     {"A=1", "f=2:5"},  {"A=1", "a=1:8"},       {"A=1"},
      {"A=1", "A=2", "i=1"}, {"R=1:9", "A=1", "i=2", "A=2", "x=100:3:0.2", "A=1"},
      {"R=2:8"},            {"R=2:8", "a=1:8", "A=1", "i=2"},          {"R=2:8", "A=1"},
      {"a=1:8", "R=2:8", "b=0:5", "N=3:9"},  {"R=20:30", "a=1:8"},     {"N=2:9", "R=1:8", "a=1:5"},
      {"R=0:9", "r=2:1", "a=3:9:1:10"},
      {"R=2:8", "A=1", "x=100:3:0.2"},     {"a=1:8", "R=2:8", "A=1", "i=2"},
      {"R=1:9", "R=2:8", "a=0:5", "a=1:9", "A=2", "i=1"},
      {"a=20:30", "R=2:8", "A=1", "i=2"},  {"a=20:30", "R=2:8", "i=2"},
      {"b=0:5:3:12", "R=2:8", "A=1", "i=2"}, {"R=2:8", "a=1:4:2:5", "A=1", "j=1"},
      {"R=nan:5", "a=1:nan", "A=1", "i=2"}, {"R=3:nan", "b=0:2", "A=0", "i=2"},
      {"R=9:2", "A=1", "i=2"},             {"R=2:8", "a=0.5:8", "A=1", "i=3", "x=100:3:0.2"},
  };
  Header header;
  make_header(header.get(), 20);
  // The fixed seed gives the same events on each run, so the round named in a failure message can
  // be reproduced.
  std::mt19937 rng(3);
  // So few values make equal times frequent. NaN compares false with everything, which tests the
  // sorting and the window limits.
  const float times[] = {0, 1, 2, 3, 5, 8, 9, NAN};
  const float amps[] = {0.5f, 2, 4, 9};
  for (int round = 0; round < 400; ++round) {
    // One round in seven passes no header, and both ways of cleaning must cope with that alike.
    const array *a = round % 7 == 6 ? nullptr : header.get();
    std::vector<HitSpec> hits;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      int ch = static_cast<int>(rng() % 20);
      // The second draw happens only in every fifth round, so changing this condition shifts the
      // random sequence of everything after it. Channel -1 lies below the header's range of 0 to
      // 19, channel 25 above it.
      if (round % 5 == 4 && rng() % 10 == 0) ch = rng() % 2 ? -1 : 25;
      // Braced initialisers are evaluated left to right, so time is drawn before amplitude with
      // any compiler.
      hits.push_back({ch, times[rng() % 8], amps[rng() % 4]});
    }
    for (const auto &args : lists) {
      List all;
      for (const char *arg : args) ASSERT_EQ(ps_parse_sel_opt(arg, nullptr, all.get()), 0) << arg;
      Event e, one_by_one;
      // Both events start from the same hits with the same ids, which lets the results be compared
      // hit by hit.
      make_event(e.get(), hits);
      make_event(one_by_one.get(), hits);
      // Every third hit gets a heap string, with separate copies for the two events: each releases
      // its own, so a shared pointer would be freed twice.
      for (mevt *ev : {e.get(), one_by_one.get()})
        for (int i = 0; i < ev->nhits; i += 3) ev->h[i].comment = strdup("owned");
      const int removed = ps_exec_cleaning(e.get(), a, all.get());
      int want_removed = 0;
      // The primitives get the numbers as the parser booked them, entry by entry, so a difference
      // can only come from how the list is executed.
      for (int k = 0; k < all.get()->modify_mhit; ++k)
        want_removed += call_primitive(one_by_one.get(), a, all.get()->opt[k]);
      // ps_exec_cleaning renews nch and nstr itself; the event cleaned by single calls needs the
      // same recount before the two can be compared.
      one_by_one->nch = vexo_count_nch(one_by_one.get());
      one_by_one->nstr = vexo_count_nstr(one_by_one.get());
      const std::string where = "round " + std::to_string(round) + ", " + args[0] + " " + args.back();
      EXPECT_EQ(removed, want_removed) << where;
      // Fatal, because the loop below indexes both events up to this one count.
      ASSERT_EQ(e->nhits, one_by_one->nhits) << where;
      // Compared position by position and not sorted first: the order of the remaining hits is
      // part of the result.
      for (int i = 0; i < e->nhits; ++i) ASSERT_EQ(e->h[i].id, one_by_one->h[i].id) << where << " at " << i;
      EXPECT_EQ(e->sort_status, one_by_one->sort_status) << where;
      EXPECT_EQ(e->nch, one_by_one->nch) << where;
      EXPECT_EQ(e->nstr, one_by_one->nstr) << where;
    }
  }
}

TEST(ExecCleaning, EntriesBookedWithoutTheParser) {
  Header a;
  make_header(a.get(), 20);
  List list;
  ps_new_sel_opt(list.get());
  // The parser refuses M as an unknown option, but an entry booked directly with that letter is
  // still carried out.
  list.l.opt[0].cut = 'M';
  list.l.opt[0].ia1 = 2;
  // The second booking extends the table, and the first entry has to survive it with its fields
  // intact.
  ps_new_sel_opt(list.get());
  list.l.opt[1].cut = '?';
  Event e;
  // The hit at 7 is alone on its channel while the others come in pairs, and it is the one that
  // goes. The entry with the letter '?' has no effect.
  make_event(e.get(), {{1, 0}, {1, 5}, {2, 7}, {3, 9}, {3, 11}});
  EXPECT_EQ(ps_exec_cleaning(e.get(), a.get(), list.get()), 1);
  EXPECT_EQ(times(e.get()), (std::vector<float>{0, 5, 9, 11}));
}

TEST(ExecCleaning, EventWithoutHitsIsUntouched) {
  Header a;
  make_header(a.get(), 20);
  List list;
  ASSERT_EQ(ps_parse_sel_opt("r=2:3", nullptr, list.get()), 0);
  Event e;
  // Counts that an event without hits cannot have: a recount would turn them into 0, so finding
  // them unchanged shows that the event was left alone.
  e->nch = 5;
  e->nstr = 2;
  EXPECT_EQ(ps_exec_cleaning(e.get(), a.get(), list.get()), 0);
  EXPECT_EQ(e->nch, 5);
  EXPECT_EQ(e->nstr, 2);
  // An empty list still recounts.
  List none;
  // The counts of 77 must become 10 channels and 1 string although no cut ran.
  ten_hits(e.get());
  EXPECT_EQ(ps_exec_cleaning(e.get(), a.get(), none.get()), 0);
  EXPECT_EQ(e->nch, 10);
  EXPECT_EQ(e->nstr, 1);
}

// The counts after a list, against the model's own counts, for strings
// and channels near and beyond the ends of what a word of bits holds, and
// for events cleaned one after another (nothing of one left for the next).
TEST(ExecCleaning, RecountsChannelsAndStrings) {
  // Each pair is a channel and a string. They are given separately because make_event derives the
  // string from the channel and could not produce combinations such as channel 1 on string 64.
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> ch_str;
  };
  const Case cases[] = {
      {"one string", {{3, 1}, {3, 1}, {4, 1}}},
      {"strings 1 and 64", {{0, 1}, {1, 64}, {2, 64}}},
      {"string 65", {{0, 1}, {1, 65}, {2, 64}}},
      {"strings far out", {{5, 300}, {6, 16384}, {7, 16385}, {8, 0}, {9, -4}}},
      {"channels out of range", {{-1, 2}, {16384, 2}, {16383, 3}, {0, 2}}},
      {"the same channel again", {{16383, 1}, {16383, 1}, {0, 1}}},
  };
  Header a;
  make_header(a.get(), 20);
  List list;
  // The hits below have amplitude 1, inside this window, so nothing is removed and the cases test
  // the recount by itself.
  ASSERT_EQ(ps_parse_sel_opt("a=0:100", nullptr, list.get()), 0);
  // In the second pass the first case also runs after the last one, so marks left over from a
  // previous event would show up as wrong counts.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case &c : cases) {
      Event e;
      for (auto [ch, str] : c.ch_str) {
        mhit h;
        vexo_init_mhit(&h);
        h.ch = ch;
        h.str = str;
        h.amp = 1;
        vexo_add_mhit(e.get(), &h, e->nhits);
      }
      EXPECT_EQ(ps_exec_cleaning(e.get(), a.get(), list.get()), 0) << c.name;
      EXPECT_EQ(e->nch, vexo_count_nch(e.get())) << c.name;
      EXPECT_EQ(e->nstr, vexo_count_nstr(e.get())) << c.name;
    }
}

TEST(ExecCleaning, ProcessWideListAndItsWrappers) {
  Header a;
  make_header(a.get(), 20);
  // This list is shared by the whole process, so entries booked elsewhere must go before the
  // counts below can hold.
  vexo_clear_cleaning_list();
  EXPECT_EQ(vexo_parse_cleaning("r=2:3", "prog"), 0);
  EXPECT_EQ(vexo_parse_cleaning("N=1", "prog"), 0);
  EXPECT_EQ(vexo_clean_hit.modify_mhit, 2);
  {
    StderrCapture err;
    vexo_print_cleaning("prog");
    EXPECT_EQ(err.lines(), (std::vector<std::string>{"Event preprocessing hit cleaning:",
                                                     "1. remove 2 early, remove 3 late hits",
                                                     "2. Remove all hits in channel 1"}));
  }
  Event e;
  ten_hits(e.get());
  // The first cut removes the hits at 0 and 10 and at 70, 80 and 90. Channel 1 held the hit at 0,
  // so N=1 finds nothing more and the total is 5, not 6.
  EXPECT_EQ(vexo_exec_cleaning(e.get(), a.get()), 5);
  // Clearing at the end releases the entries and leaves the shared list empty for whatever runs
  // next in this process.
  vexo_clear_cleaning_list();
  EXPECT_EQ(vexo_clean_hit.modify_mhit, 0);
  EXPECT_EQ(vexo_clean_hit.opt, nullptr);
}

}  // namespace
