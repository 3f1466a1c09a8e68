/*
 * Tests the history and comment text kept with a file handle: growing heap-owned strings, turning
 * a command line into history lines that are continued when too long, and the sayings drawn by
 * vexo_poem. Handle and write_params() hide the ownership of the text and the building of argv, so
 * a test passes strings and compares the creator text. The draw test depends on the global rand()
 * state and therefore on the order of seeding and drawing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/history_internal.h"
#include "io/test_messages_capture.h"
#include "vexo/messages.h"

namespace {

// A handle whose history is freed with it.
struct Handle {
  Handle() : fp(std::make_unique<mcfile>()) {}
  // Frees the text only; the struct belongs to the unique_ptr, so vexo_free_mcfile, which releases
  // the struct as well, must not be called on it. A creator that is still null is fine for free().
  ~Handle() { std::free(fp->creator); }
  std::string history() const { return fp->creator ? fp->creator : ""; }
  std::unique_ptr<mcfile> fp;
};

// The arguments are taken by value because argv needs writable char pointers; they point into this
// copy and stay valid until the call returns.
void write_params(mcfile *fp, std::vector<std::string> args, const char *str) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  // Closes the array as main() receives it; the count passed on leaves this null out.
  argv.push_back(nullptr);
  vexo_write_parameters(fp, static_cast<int>(args.size()), argv.data(), str);
}

TEST(AppendComment, GrowsAnOwnedText) {
  vexo_append_comment(nullptr, "ignored");  // must not crash

  char *text = nullptr;
  vexo_append_comment(&text, "first\n");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first\n");
  // Empty and null texts add nothing, so the next piece follows "first\n" directly.
  vexo_append_comment(&text, "");
  vexo_append_comment(&text, nullptr);
  vexo_append_comment(&text, "second\n");
  EXPECT_STREQ(text, "first\nsecond\n");
  std::free(text);

  // The copy does not alias the caller's text.
  char source[] = "abc";
  text = nullptr;
  vexo_append_comment(&text, source);
  source[0] = 'X';
  EXPECT_STREQ(text, "abc");
  std::free(text);
}

TEST(ConcatComment, PrefixesACommentMarkForEveryFormat) {
  for (int form : {VEXO_FORMAT_MORVEL, VEXO_FORMAT_HALVEK, VEXO_FORMAT_QEL, VEXO_FORMAT_F2000}) {
    SCOPED_TRACE(form);
    char *text = nullptr;
    vexo_concat_comment(&text, "abc", form);
    EXPECT_STREQ(text, "!abc");
    // The mark goes before each appended piece, not just at the start of a line, hence
    // "!abc!def\n".
    vexo_concat_comment(&text, "def\n", form);
    EXPECT_STREQ(text, "!abc!def\n");
    std::free(text);
  }
}

TEST(WriteParameters, CommandLineBecomesOneHistoryLine) {
  struct Case {
    std::vector<std::string> args;
    // Text for the parentheses after the program name. Null leaves them out, while an empty string
    // still gives "()". A blank follows the closing one, so the first argument comes after two
    // blanks.
    const char *str;
    const char *expected;
  };
  // The program name is what follows the last slash, so "./a/b/prog" becomes "prog" and "dir/"
  // leaves an empty name.
  const Case cases[] = {
      {{"/usr/bin/zavelt"}, "1.0", " zavelt (1.0) \n"},
      {{"/usr/bin/zavelt"}, nullptr, " zavelt\n"},
      {{"zavelt", "-o", "out.f2k", "in.f2k"},
       "2.2.2  (vexo 2.9.3)",
       " zavelt (2.2.2  (vexo 2.9.3))  -o out.f2k in.f2k\n"},
      {{"./a/b/prog", "x"}, "", " prog ()  x\n"},
      {{"dir/"}, nullptr, " \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    Handle h;
    write_params(h.fp.get(), c.args, c.str);
    EXPECT_EQ(h.history(), c.expected);
  }
}

TEST(WriteParameters, AppendsToAnExistingHistory) {
  Handle h;
  vexo_append_comment(&h.fp->creator, " simulate -n 10\n");
  write_params(h.fp.get(), {"zavelt", "-v"}, nullptr);
  EXPECT_EQ(h.history(), " simulate -n 10\n zavelt -v\n");
}

TEST(WriteParameters, LongCommandLinesAreContinued) {
  // Line length counts basename + version + 5, then every argument plus one.
  const std::string a999(999, 'a');
  const std::string fits(9929, 'f');   // 1 + 0 + 5 + 9930 = 9936: still fits
  const std::string over(9930, 'o');   // 9937: broken before it
  struct Case {
    const char *label;
    std::vector<std::string> args;
    std::string expected;
  };
  std::vector<std::string> ten = {"z"};
  for (int i = 0; i < 10; ++i) ten.push_back(a999);
  // The count is 6 for the name and 1000 per argument: nine arguments reach 9006 and still fit,
  // the tenth would make 10006, so the break comes before it.
  std::string ten_expected = " z";
  for (int i = 0; i < 9; ++i) ten_expected += " " + a999;
  ten_expected += "\\\n " + a999 + "\n";

  // A break writes a backslash and a line feed, and the moved argument keeps its leading blank.
  // Counting then starts anew: were the old 9937 carried on, "b" in the last case would be broken
  // off too.
  const Case cases[] = {
      {"exactly at the limit", {"z", fits}, " z " + fits + "\n"},
      {"one past the limit", {"z", over}, " z\\\n " + over + "\n"},
      {"ten long arguments", ten, ten_expected},
      {"restart counts the argument", {"z", over, "b"}, " z\\\n " + over + " b\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Handle h;
    write_params(h.fp.get(), c.args, nullptr);
    EXPECT_EQ(h.history(), c.expected);
  }
}

TEST(WriteParameters, BadArgumentsDoNothingHarmful) {
  vexo_write_parameters(nullptr, 1, nullptr, "x");
  Handle h;
  // A count without an array leaves the history null instead of creating an empty one.
  vexo_write_parameters(h.fp.get(), 3, nullptr, "x");
  EXPECT_EQ(h.fp->creator, nullptr);
  char prog[] = "zavelt";
  char arg[] = "-v";
  // The null entry inside the counted range is skipped and leaves no extra blank.
  char *argv[] = {prog, nullptr, arg, nullptr};
  vexo_write_parameters(h.fp.get(), 3, argv, nullptr);
  EXPECT_EQ(h.history(), " zavelt -v\n");
}

TEST(Poem, NineteenDistinctOneLineSayings) {
  ASSERT_EQ(vexo::detail::kPoemCount, 19u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < vexo::detail::kPoemCount; ++i) {
    const std::string p = vexo::detail::kPoems[i];
    EXPECT_FALSE(p.empty());
    EXPECT_EQ(p.find('\n'), std::string::npos) << p;
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 19u);
  // A null pointer ends the list after the last saying.
  EXPECT_EQ(vexo::detail::kPoems[19], nullptr);
}

TEST(Poem, DrawsFromTheStandardGenerator) {
  vexo_test::StderrCapture quiet;
  vexo_poem();  // the first call seeds; what follows uses our seed
  std::vector<const char *> expected;
  std::srand(4711);
  for (int i = 0; i < 200; ++i) {
    const auto r = static_cast<double>(std::rand());
    // Scales a draw from 0 to 2147483647 into an index from 0 to 18: 1073741824 gives 0.5 * 19 =
    // 9.5, cut to 9.
    expected.push_back(vexo::detail::kPoems[static_cast<int>(r / 2147483648.0 * 19)]);
  }
  // The same seed replays the sequence, so vexo_poem has to take exactly one rand() per call or
  // the draws drift apart.
  std::srand(4711);
  std::set<const char *> drawn;
  for (int i = 0; i < 200; ++i) {
    const char *p = vexo_poem();
    // This compares pointers, not text: the returned string must be the entry of kPoems itself.
    EXPECT_EQ(p, expected[i]) << "draw " << i;
    drawn.insert(p);
  }
  EXPECT_GT(drawn.size(), 10u);  // the draw spreads over the list
  EXPECT_EQ(quiet.text(), "");   // prints nothing
}

}  // namespace
