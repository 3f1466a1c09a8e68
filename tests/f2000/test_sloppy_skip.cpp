// Sloppy reading after a damaged event: the reader moves on to the next
// event, so one damaged event costs exactly that event, whatever the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "common/records.h"
#include "test_read_common.h"
#include "vexo.h"

namespace {

using f2ktest::OpenText;

constexpr int kEvents = 200;

// A file of kEvents events of two hits each; @p damage maps an event number
// to a line put between its two hits.
std::string generated_file(const std::vector<std::pair<int, std::string>> &damage) {
  std::string text =
      "V 2000.2004.1\nARRAY ovanta-b-10 104.3 51.8 1366 1 2\nTRIG_DEF 1 majority nch\n"
      "OM 1 1 1 0 0 30 dn q370-russ-coax 1 1 0.3\nOM 2 2 1 0 0 10 dn q370-russ-coax 2 1 0.3\n";
  for (int i = 1; i <= kEvents; ++i) {
    text += "EM " + std::to_string(i) + " 7 2004 100 " + std::to_string(i) + ".0 0\n";
    text += "HT 1 1.5 1 ? 10 5\n";
    for (const auto &[enr, line] : damage)
      if (enr == i) text += line + "\n";
    text += "HT 2 0.5 1 ? 40 7\nEE\n";
  }
  return text + "TEND ? ? ?\nEND\n";
}

struct Damage {
  const char *kind;
  const char *line;
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.kind << ": \"" << d.line << '"'; }

const Damage kDamages[] = {
    {"unknown tag", "XYZ 1 2 3"},
    {"bad token (fields too many)", "HT 1 1.5 1 ? 10 5 7 8 9 9 9"},
    {"truncated line", "HT 2 0.9"},
    {"undefined trigger", "TRIG nosuchtrig 4"},
    {"undefined user block", "US nosuchuser 1 2"},
    {"cut waveform", "WF 1.01 4 1 3 100 2.5 0.75 1.0 2.0"},
};

struct Outcome {
  std::vector<int> read;  // event numbers read without error
  int errors = 0;
  int last = 0;           // result of the last read
};

// Read to the end as a sloppy reader does: go on after every error, but
// give up after as many reads as the file could need.
Outcome read_all(const std::string &text, bool sloppy) {
  Outcome o;
  OpenText t(text);
  EXPECT_TRUE(t.fp);
  if (!t.fp) return o;
  EXPECT_EQ(vexo_rarr(t.fp.get(), t.ar.get()), 0);
  t.fp->sloppy = sloppy ? 1 : 0;
  Event ev;
  for (int n = 0; n < 2 * kEvents + 10; ++n) {
    o.last = vexo_revt(t.fp.get(), t.ar.get(), ev.get());
    if (o.last == VEXO_EOF) break;
    if (o.last == 0) {
      o.read.push_back(ev->enr);
      EXPECT_EQ(ev->nhits, 2) << "event " << ev->enr;
    } else {
      ++o.errors;
      if (!sloppy) break;
    }
  }
  return o;
}

std::vector<int> all_but(const std::vector<int> &lost) {
  std::vector<int> v;
  for (int i = 1; i <= kEvents; ++i)
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) v.push_back(i);
  return v;
}

class SloppySkip : public ::testing::TestWithParam<Damage> {};

TEST_P(SloppySkip, OneDamagedEventCostsOneEvent) {
  const Damage &d = GetParam();
  const Outcome o = read_all(generated_file({{131, d.line}}), true);
  EXPECT_EQ(o.read, all_but({131}));
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.last, VEXO_EOF);  // the footer is still recognised
}

TEST_P(SloppySkip, DamageInNeighboursAndAtTheEnds) {
  const Damage &d = GetParam();
  const Outcome o =
      read_all(generated_file({{1, d.line}, {57, d.line}, {58, d.line}, {kEvents, d.line}}), true);
  EXPECT_EQ(o.read, all_but({1, 57, 58, kEvents}));
  EXPECT_EQ(o.errors, 4);
  EXPECT_EQ(o.last, VEXO_EOF);
}

TEST_P(SloppySkip, StrictReadingStopsAtTheDamage) {
  const Damage &d = GetParam();
  const Outcome o = read_all(generated_file({{131, d.line}}), false);
  EXPECT_EQ(o.read.size(), 130u);
  EXPECT_EQ(o.errors, 1);
  EXPECT_NE(o.last, 0);
  EXPECT_NE(o.last, VEXO_EOF);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SloppySkip, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &info) {
                           std::string name;
                           for (const char *p = info.param.kind; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Lines between events that belong to none are dropped up to the next one,
// and a stray line before the footer leaves the footer recognisable.
TEST(SloppySkipBetweenEvents, StrayLinesCostNoEvent) {
  std::string text = generated_file({});
  const std::string em10 = "EM 10 7";
  text.insert(text.find(em10), "XYZ stray\nQQ another\n");
  text.insert(text.find("TEND"), "XYZ before the footer\n");
  const Outcome o = read_all(text, true);
  EXPECT_EQ(o.read, all_but({}));
  EXPECT_EQ(o.errors, 2);
  EXPECT_EQ(o.last, VEXO_EOF);
}

}  // namespace
