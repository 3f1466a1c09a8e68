// A program keeps one header record and reads every input's header into it
// (the copy tool does so for each file): the definition lists of the previous
// file must be released and replaced, not leaked or added to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "vexo.h"

namespace {

struct ArrayDeleter {
  void operator()(array *a) const {
    vexo_free_array(a);
    delete a;
  }
};
using ArrayPtr = std::unique_ptr<array, ArrayDeleter>;

ArrayPtr new_array() {
  ArrayPtr a(new array);
  vexo_init_array(a.get());
  return a;
}

// Converts the F2000 fixture into `format` and returns the new file's name.
std::string convert(int format, const std::string &dir) {
  const std::string in_name = std::string(VEXO_TEST_DATA) + "/f2000/full-2004.f2k";
  const std::string out_name = dir + "/out-" + std::to_string(format);
  mcfile *in = vexo_mcopen(in_name.c_str(), "r", VEXO_FORMAT_F2000);
  mcfile *out = vexo_mcopen(out_name.c_str(), "w", format);
  EXPECT_NE(in, nullptr);
  EXPECT_NE(out, nullptr);
  if (in == nullptr || out == nullptr) return out_name;
  ArrayPtr ar = new_array();
  mevt ev;
  vexo_init_mevt(&ev);
  EXPECT_EQ(vexo_rarr(in, ar.get()), VEXO_IO_OK);
  EXPECT_EQ(vexo_warr(out, ar.get()), VEXO_IO_OK);
  while (vexo_revt(in, ar.get(), &ev) == VEXO_IO_OK) vexo_wevt(out, &ev, ar.get());
  vexo_free_mevt(&ev);
  vexo_mcclose(in);
  EXPECT_EQ(vexo_mcclose(out), 0);
  return out_name;
}

class HeaderReuse : public ::testing::TestWithParam<int> {};

TEST_P(HeaderReuse, SecondHeaderReplacesTheFirst) {
  char dir[] = "/tmp/vexo-reuse-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string geo = std::string(dir) + "/ovanta.geo";
  setenv("VEXO_QEL_GEO_FILE", geo.c_str(), 1);
  const std::string name = convert(GetParam(), dir);

  ArrayPtr ar = new_array();
  int counts[2][3];
  for (auto &c : counts) {
    mcfile *fp = vexo_mcopen(name.c_str(), "r", GetParam());
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(vexo_rarr(fp, ar.get()), VEXO_IO_OK);
    c[0] = ar->n_fit;
    c[1] = ar->n_user;
    c[2] = ar->n_trigger;
    vexo_mcclose(fp);
  }
  EXPECT_GT(counts[0][0] + counts[0][1] + counts[0][2], 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(counts[1][i], counts[0][i]) << "list " << i;
  unsetenv("VEXO_QEL_GEO_FILE");
  std::system((std::string("rm -rf ") + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(AllFormats, HeaderReuse,
                         ::testing::Values(VEXO_FORMAT_F2000, VEXO_FORMAT_HALVEK,
                                           VEXO_FORMAT_QEL, VEXO_FORMAT_MORVEL));

}  // namespace
