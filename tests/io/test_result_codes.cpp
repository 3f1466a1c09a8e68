// One result-code contract for every format: texts for every published
// code, and the same answers from every writer for a missing handle and for
// a stream that refuses data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "common/records.h"
#include "f2000/test_read_common.h"
#include "vexo.h"

namespace {

// Checks the result-code contract from both ends: the text given for each code, and the code given
// by the writers when they cannot write. The code tests walk one table of names and values and ask
// vexo_strerror about each entry. The missing-handle test wraps writers of differing signatures in
// one callable type, so a single loop can expect the same answer from them. The refused-stream
// test runs once per line format: it fills a small header and event, then writes them to a full
// device until an error comes back.
struct NamedCode {
  const char *name;
  int code;
};

// One argument gives both the printed name and the value, so the two cannot disagree in a table
// row.
#define CODE(c) {#c, c}
const NamedCode kPublished[] = {
    CODE(VEXO_IO_OK), CODE(VEXO_EOF), CODE(VEXO_ILF), CODE(VEXO_UNKNOWN_FORMAT),
    CODE(VEXO_UNKNOWN_FORMAT_VERSION), CODE(VEXO_INCONSISTENT_GEOMETRY),
    CODE(VEXO_LINE_NOT_PARSED), CODE(VEXO_TOO_MANY_CHANNELS), CODE(VEXO_HEADERTAG_NOTFOUND),
    CODE(VEXO_EVENT_NOT_RECOGNIZED), CODE(VEXO_EE_NOT_RECOGNIZED), CODE(VEXO_LINE_EMPTY),
    CODE(VEXO_LIBRARY_ERROR), CODE(VEXO_WRITE_ERROR),
    CODE(VEXO_MORVEL_HDR_SHORT_GEO), CODE(VEXO_MORVEL_HDR_TOO_MANY_CH),
    CODE(VEXO_MORVEL_HDR_NO_CH), CODE(VEXO_MORVEL_HDR_NO_STR), CODE(VEXO_MORVEL_HDR_SHORT_CAL),
    CODE(VEXO_MORVEL_BAD_DIALECT), CODE(VEXO_MORVEL_KRAVIN_SHORT),
    CODE(VEXO_MORVEL_KRAVIN_NO_HITS), CODE(VEXO_MORVEL_KRAVIN_HIT_COUNT),
    CODE(VEXO_MORVEL_KRAVIN_SHORT_HITS), CODE(VEXO_MORVEL_KRAVIN_BAD_FIT),
    CODE(VEXO_MORVEL_LURVIK_SHORT), CODE(VEXO_MORVEL_LURVIK_SHORT_HITS),
    CODE(VEXO_MORVEL_DATA_SHORT), CODE(VEXO_MORVEL_DATA_SHORT_HITS),
    CODE(VEXO_MORVEL_DATA_BAD_FIT), CODE(VEXO_MORVEL_NEGATIVE_COUNT),
    CODE(VEXO_MORVEL_NOT_REPRESENTABLE),
    CODE(VEXO_HALVEK_SHORT_E), CODE(VEXO_HALVEK_SHORT_F), CODE(VEXO_HALVEK_ADD_FIT),
    CODE(VEXO_HALVEK_TOO_MANY_H), CODE(VEXO_HALVEK_SHORT_H), CODE(VEXO_HALVEK_TOO_MANY_T),
    CODE(VEXO_HALVEK_BAD_T), CODE(VEXO_HALVEK_USER_BLOCK), CODE(VEXO_HALVEK_HEADER_IN_EVENT),
    CODE(VEXO_HALVEK_BAD_RUN_LINE), CODE(VEXO_HALVEK_BAD_VERSION), CODE(VEXO_HALVEK_SHORT_P),
    CODE(VEXO_HALVEK_BAD_CHANNEL), CODE(VEXO_HALVEK_BAD_ORIENTATION),
    CODE(VEXO_QEL_GEO_OPEN), CODE(VEXO_QEL_OLD_VERSION), CODE(VEXO_QEL_SECOND_DH),
    CODE(VEXO_QEL_SECOND_EH), CODE(VEXO_QEL_BAD_MU), CODE(VEXO_QEL_BAD_SH),
    CODE(VEXO_QEL_SHORT_FT), CODE(VEXO_QEL_SHORT_SP), CODE(VEXO_QEL_BAD_HT),
    CODE(VEXO_QEL_GEO_DIFFERS), CODE(VEXO_QEL_GEO_CREATE), CODE(VEXO_QEL_NO_HEADER),
};
#undef CODE

TEST(ResultCodes, EveryPublishedCodeHasItsOwnText) {
  // The text for a number outside the table serves as the fallback, so a code that was given no
  // text of its own is caught by comparison.
  const std::string unknown = vexo_strerror(12345);
  std::set<std::string> texts;
  std::set<int> values;
  for (const NamedCode &c : kPublished) {
    SCOPED_TRACE(c.name);
    const char *text = vexo_strerror(c.code);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text, unknown);
    EXPECT_GT(std::strlen(text), 3u);
    // Only the one value with two names may share its text.
    if (values.insert(c.code).second) {
      // The value set decides whether a text must be new: a second name for a value already seen
      // skips this check, while two different values with equal texts fail it.
      EXPECT_TRUE(texts.insert(text).second) << text;
    }
  }
}

TEST(ResultCodes, TheSharedValueNamesBothMeanings) {
  // If the two names ever got different values, the text checks below would mean nothing, so the
  // test stops at this point.
  ASSERT_EQ(VEXO_QEL_GEO_DIFFERS, VEXO_MORVEL_KRAVIN_BAD_FIT);
  const std::string text = vexo_strerror(VEXO_QEL_GEO_DIFFERS);
  EXPECT_NE(text.find("morvel"), std::string::npos) << text;
  EXPECT_NE(text.find("qel"), std::string::npos) << text;
}

TEST(ResultCodes, ValuesNoCodeHasAreUnknown) {
  for (int v : {1, -2, -9, -22, -322, -100000}) {
    SCOPED_TRACE(v);
    EXPECT_STREQ(vexo_strerror(v), "unknown result code");
  }
}

// Every writer of every format, called without a handle.
struct WriterCall {
  const char *name;
  // Takes the header and event that a writer might need; a wrapper ignores the ones its function
  // has no use for.
  std::function<int(const array *, const mevt *)> call;
};

TEST(WriterContract, EveryWriterRefusesAMissingHandle) {
  // The wrappers also hide the argument order: the f2k event functions take the array before the
  // event, the other event writers take the event first.
  const WriterCall kWriters[] = {
      {"vexo_warr", [](const array *a, const mevt *) { return vexo_warr(nullptr, a); }},
      {"vexo_wevt", [](const array *a, const mevt *e) { return vexo_wevt(nullptr, e, a); }},
      {"vexo_warr_ovanta", [](const array *a, const mevt *) { return vexo_warr_ovanta(nullptr, a); }},
      {"vexo_wevt_ovanta",
       [](const array *a, const mevt *e) { return vexo_wevt_ovanta(nullptr, e, a); }},
      {"vexo_wrend_ovanta", [](const array *, const mevt *) { return vexo_wrend_ovanta(nullptr); }},
      {"vexo_whead_f2k_1x1_2",
       [](const array *a, const mevt *e) { return vexo_whead_f2k_1x1_2(nullptr, a, e); }},
      {"vexo_wevt_f2k_1x1_2",
       [](const array *a, const mevt *e) { return vexo_wevt_f2k_1x1_2(nullptr, a, e); }},
      {"vexo_wfoot_f2k_1x1_2",
       [](const array *a, const mevt *e) { return vexo_wfoot_f2k_1x1_2(nullptr, a, e); }},
      {"vexo_wrhist_f2k_1x1",
       [](const array *, const mevt *) { return vexo_wrhist_f2k_1x1(nullptr, "x\n", "HI "); }},
      {"vexo_wrcomment_f2k_1x1",
       [](const array *, const mevt *) { return vexo_wrcomment_f2k_1x1(nullptr, "!x\n"); }},
      {"vexo_warr_ascii", [](const array *a, const mevt *) { return vexo_warr_ascii(nullptr, a); }},
      {"vexo_wevt_ascii",
       [](const array *a, const mevt *e) { return vexo_wevt_ascii(nullptr, e, a); }},
      {"vexo_wrcomment_ascii",
       [](const array *, const mevt *) { return vexo_wrcomment_ascii(nullptr, "!x\n"); }},
      {"vexo_whd_qel", [](const array *, const mevt *) { return vexo_whd_qel(nullptr); }},
      {"vexo_wevt_qel", [](const array *a, const mevt *e) { return vexo_wevt_qel(nullptr, e, a); }},
      {"vexo_warr_morvel_mc",
       [](const array *a, const mevt *) { return vexo_warr_morvel_mc(nullptr, a); }},
      {"vexo_wevt_morvel_mc",
       [](const array *a, const mevt *e) { return vexo_wevt_morvel_mc(nullptr, e, a); }},
      {"vexo_wevt_morvel_data",
       [](const array *a, const mevt *e) { return vexo_wevt_morvel_data(nullptr, e, a); }},
  };
  Header h;
  Event e;
  // The expectation does not stop the loop, so one run names each writer that gives another
  // answer.
  for (const WriterCall &w : kWriters) EXPECT_EQ(w.call(h.get(), e.get()), VEXO_LIBRARY_ERROR) << w.name;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves the old value before overwriting it, and as a string copy, because the pointer from
  // getenv may not survive the setenv that follows.
  ScopedEnv(const char *name, const std::string &value) : name_(name) {
    if (const char *old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again rather than left empty, since getenv tells
  // the two apart.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly after someone else had changed it.
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char *name_;
  bool had_ = false;
  std::string old_;
};

// Fills a geometry of two strings with ten channels each and an event with ten hits. Channel 13,
// for example, gets string 13 / 10 + 1 = 2 and depth -10 * 3 = -30.
void fill(array *a, mevt *e) {
  a->id = 2006;
  a->nch = 20;
  a->nstr = 2;
  a->is_calib.geo = 1;
  for (int n = 0; n < a->nch; ++n) {
    a->str[n] = n / 10 + 1;
    a->z[n] = -10.0f * static_cast<float>(n % 10);
    a->costh[n] = -1.0f;
  }
  e->enr = 1;
  e->mjd = 53005;
  for (int k = 0; k < 10; ++k) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = k;
    // With k from 0 to 9 this is 1 for each hit, which matches the string that the geometry gives
    // channels 0 to 9.
    h.str = k / 10 + 1;
    h.amp = 1.5f;
    h.t = 100.0f * static_cast<float>(k);
    // The current count as position appends the hit.
    vexo_add_mhit(e, &h, e->nhits);
  }
}

struct FullDeviceCase {
  const char *name;
  int format;
};

class FullDevice : public ::testing::TestWithParam<FullDeviceCase> {};

// Writing to a device that refuses every byte: the writes succeed while the
// stream's buffer takes them, then the first one that reaches the device
// and every later one report VEXO_WRITE_ERROR, and so does closing.
TEST_P(FullDevice, WritesReportTheRefusedStream) {
  const FullDeviceCase &c = GetParam();
  f2ktest::TempFile geo;  // the qel geometry goes to a file of its own
  // Clears the path so that no geometry file is there when the writer starts.
  std::remove(geo.path().c_str());
  ScopedEnv env("VEXO_QEL_GEO_FILE", geo.path());
  Header h;
  Event e;
  fill(h.get(), e.get());

  // On Linux /dev/full can be opened for writing, and only the writes fail, with no space left;
  // hence the open is expected to succeed.
  mcfile *out = vexo_mcopen("/dev/full", "w", c.format);
  ASSERT_NE(out, nullptr);
  int r = vexo_warr(out, h.get());
  int events = 0;
  // A header write that already failed skips the loop. The bound ends the test if no write ever
  // reports the error; r is then still VEXO_IO_OK and the next check fails.
  for (; r == VEXO_IO_OK && events < 100000; ++events) r = vexo_wevt(out, e.get(), h.get());
  EXPECT_EQ(r, VEXO_WRITE_ERROR) << "after " << events << " events";
  EXPECT_EQ(vexo_wevt(out, e.get(), h.get()), VEXO_WRITE_ERROR);
  EXPECT_NE(vexo_mcclose(out), 0);
}

// The case name becomes the test name suffix, so it may hold only characters that GoogleTest
// allows there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(AllFormats, FullDevice,
                         ::testing::Values(FullDeviceCase{"f2000", VEXO_FORMAT_F2000},
                                           FullDeviceCase{"halvek", VEXO_FORMAT_HALVEK},
                                           FullDeviceCase{"qel", VEXO_FORMAT_QEL},
                                           FullDeviceCase{"morvel", VEXO_FORMAT_MORVEL}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
