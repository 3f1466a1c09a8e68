// The F2000 lexer on its own: tag comparison in the four modes, the
// tokenizer, the block buffer and the error log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "f2000/lexer_internal.h"
#include "f2000/reader_internal.h"
#include "vexo.h"

using namespace vexo::detail;

namespace {

// Each row names a line descriptor rather than a bare tag, so compare can take the tag and its
// search mode from one place and a row tests both together.
struct CmpCase {
  const f2000_line_t *desc;
  const char *line;
  int want;  // 1 match, 0 no match, -1 white space only
};

// Picks the comparison function by the descriptor's searchtype. A mode outside the four gives -2,
// which is none of the wanted values, so such a row fails instead of passing as a mismatch.
int compare(const f2000_line_t *d, const char *line) {
  switch (d->searchtype) {
    case COMP_STRINGWISE: return tokencmp(d->tag, line);
    case COMP_STRINGWISE_NOTRAIL: return tokencmp_notrail(d->tag, line);
    case COMP_CHARWISE: return tokenchr(d->tag, line);
    case COMP_CHARPUNCT: return tokenchrpunct(d->tag, line);
  }
  return -2;
}

TEST(F2kLex, TagComparison) {
  // Blanks and tabs before a tag are skipped, yet the character after it can matter: HT wants a
  // space, so "HT1" and "HT\t1" do not match, while EE and END match as mere prefixes of "EEnd"
  // and "ENDING".
  const CmpCase cases[] = {
      {&HT_line_1x1, "HT 1 2 3\n", 1},
      {&HT_line_1x1, "  \tHT 1\n", 1},
      {&HT_line_1x1, "HT1 2\n", 0},
      {&HT_line_1x1, "HT\t1 2\n", 0},
      {&HT_line_1x1, "ht 1\n", 0},
      {&HT_line_1x1, " \t\r\n", -1},
      {&HT_line_1x1, "", -1},
      {&EE_line_1x1, "EE\n", 1},
      {&EE_line_1x1, "EEnd of it\n", 1},
      {&EE_line_1x1, "E\n", 0},
      {&END_line_1x1, "ENDING\n", 1},
      {&END_line_1x1, "TEND ? ? ?\n", 0},
      {&COMMENT_line_1x1, "! remark\n", 1},
      {&COMMENT_line_1x1, "   # remark\n", 1},
      {&COMMENT_line_1x1, "\\ remark\n", 1},
      {&COMMENT_line_1x1, "\" remark\n", 1},
      {&COMMENT_line_1x1, ". remark\n", 0},
      {&COMMENT_line_1x1, "= remark\n", 0},
      {&COMMENT_line_1x1, "HT 1\n", 0},
      {&COMMENT_line_1x1, "\n", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(compare(c.desc, c.line), c.want) << c.desc->tag << " | " << c.line;
  // An empty tag must not count as a prefix of every line. tokenchr treats its tag as a set of
  // characters, so "ab" matches a line whose first nonblank is b.
  EXPECT_EQ(tokencmp("", "HT 1"), 0);
  EXPECT_EQ(tokenchr("ab", " b"), 1);
  EXPECT_EQ(tokenchrpunct("ab!", "a"), 0);  // a letter is no punctuation
}

TEST(F2kLex, Tokenizer) {
  // The tokenizer cuts the line in place by writing NULs, so it gets a writable array and not a
  // string literal. Carriage return and line feed separate tokens just as blanks do, which makes
  // "3" the fourth token.
  char line[] = "  HT\t1  2\r\n3 \n";
  int n = -1;
  char **tok = vexo_f2k_tokenize(line, &n);
  ASSERT_NE(tok, nullptr);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(tok[0], "HT");
  EXPECT_STREQ(tok[1], "1");
  EXPECT_STREQ(tok[2], "2");
  EXPECT_STREQ(tok[3], "3");
  // The pointer array ends with a null entry that the count leaves out.
  EXPECT_EQ(tok[4], nullptr);

  char blank[] = " \t\n";
  vexo_f2k_tokenize(blank, &n);
  EXPECT_EQ(n, 0);

  // More tokens than one growth step of the pointer array.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += std::to_string(i) + " ";
  tok = vexo_f2k_tokenize(many.data(), &n);
  ASSERT_EQ(n, 5000);
  EXPECT_STREQ(tok[4999], "4999");
}

// Ties the buffer's release to scope, so a failing ASSERT, which returns from the test at once,
// does not leak it.
struct Buffer {
  vexo_f2k_buffer_t b;
  Buffer() { vexo_init_f2k_buffer(&b); }
  ~Buffer() { vexo_unlink_f2k_buffer(&b); }
};

TEST(F2kLex, BufferKeepsLinesOfAnyLengthAcrossGrowth) {
  Buffer buf;
  vexo_f2k_buffer_t &b = buf.b;
  // These starting sizes are what the reset at the end has to restore.
  EXPECT_EQ(b.ntot, 32768u);
  EXPECT_EQ(b.lines_tot, 2048u);
  // 40000 characters exceed the starting 32768 bytes, so this one line forces the text to grow;
  // the 2999 lines after it outgrow the 2048 line slots.
  std::string big(40000, 'x');
  ASSERT_EQ(vexo_push_f2k_buffer(&b, ("  HT 0 " + big + "\n").c_str(), &HT_line_1x1), 0);
  for (int i = 1; i < 3000; ++i)
    ASSERT_EQ(vexo_push_f2k_buffer(&b, ("\tHT " + std::to_string(i) + "\n").c_str(), &HT_line_1x1),
              0);
  ASSERT_EQ(b.lines, 3000u);
  // One slot more than the lines is needed, because a null pointer follows the last line.
  EXPECT_GE(b.lines_tot, 3001u);
  EXPECT_EQ(std::string(b.line_pt[0]), "HT 0 " + big + "\n");
  EXPECT_STREQ(b.line_pt[2999], "HT 2999\n");
  EXPECT_EQ(b.line_pt[3000], nullptr);
  EXPECT_EQ(b.type_def[1234], &HT_line_1x1);
  EXPECT_LT(b.used + 10001, b.ntot);

  // Clearing forgets the lines but keeps the grown memory; resetting goes back to the starting
  // sizes.
  vexo_clear_f2k_buffer(&b);
  EXPECT_EQ(b.lines, 0u);
  EXPECT_EQ(b.used, 0u);
  EXPECT_GE(b.ntot, 32768u);  // memory stays for the next block
  ASSERT_EQ(vexo_reset_f2k_buffer(&b), 0);
  EXPECT_EQ(b.ntot, 32768u);
  EXPECT_EQ(b.lines_tot, 2048u);
}

TEST(F2kLex, ErrorLogShowsCutLineOnceAndCountsFileLines) {
  mcfile fp{};
  Buffer buf;
  fp.info.f2000.f2k_buffer = &buf.b;
  vexo_push_f2k_buffer(&buf.b, "EM 1 1\n", &EM_line_1x1);
  vexo_push_f2k_buffer(&buf.b, "HT a b\n", &HT_line_1x1);
  vexo_push_f2k_buffer(&buf.b, "EE\n", &EE_line_1x1);
  fp.fpos = 12;
  buf.b.iline = 1;
  int n;
  // Cutting turns the blanks and the line feed into NULs, which the log shows as blanks. The two
  // blanks at the end of "HT a b  " are the cut line feed and the line's own terminator.
  vexo_f2k_tokenize(buf.b.line_pt[1], &n);
  vexo_f2k_errorlog(&fp);
  EXPECT_EQ(fp.info.f2000.errline, 11);
  EXPECT_STREQ(fp.info.f2000.parse_line, "HT a b  ");
  // The first failing line of the file stays.
  buf.b.iline = 2;
  vexo_f2k_errorlog(&fp);
  EXPECT_EQ(fp.info.f2000.errline, 11);
  EXPECT_STREQ(fp.info.f2000.parse_line, "HT a b  ");
  // The last buffered line ends before the buffer's final NUL.
  fp.info.f2000.parse_line[0] = '\0';
  vexo_f2k_errorlog(&fp);
  EXPECT_STREQ(fp.info.f2000.parse_line, "EE\n");
  EXPECT_EQ(fp.info.f2000.errline, 12);
}

TEST(F2kLex, ErrorLogCutsALongLine) {
  mcfile fp{};
  Buffer buf;
  fp.info.f2000.f2k_buffer = &buf.b;
  vexo_push_f2k_buffer(&buf.b, ("HT " + std::string(30000, 'z')).c_str(), &HT_line_1x1);
  vexo_f2k_errorlog(&fp);
  EXPECT_EQ(std::strlen(fp.info.f2000.parse_line), sizeof fp.info.f2000.parse_line - 1);
}

TEST(F2kLex, VersionLines) {
  struct {
    const char *line;
    int want, major, minor;
  } cases[] = {
      {"V 2000.1.1\n", 0, 1, 1},
      {"V 2000.1.2", 0, 1, 2},
      {"V 2000.2004.1 trailing", 0, 2004, 1},
      {"V 2000.0x7d4.1\n", 0, 2004, 1},  // %i reads hexadecimal
      {"V 2000.9.9\n", VEXO_UNKNOWN_FORMAT_VERSION, 0, 0},
      {"V 2000.1\n", VEXO_LINE_NOT_PARSED, 0, 0},
      {"V 7\n", VEXO_LINE_NOT_PARSED, 0, 0},
      {"", VEXO_LINE_NOT_PARSED, 0, 0},
  };
  for (const auto &c : cases) {
    // A fresh zeroed handle for each row makes the zeros of the refused rows meaningful: a refused
    // line must not leave a version behind.
    mcfile fp{};
    EXPECT_EQ(vexo_ovanta_V(c.line, &fp), c.want) << c.line;
    EXPECT_EQ(fp.fmajor, c.major) << c.line;
    EXPECT_EQ(fp.fminor, c.minor) << c.line;
  }
  EXPECT_EQ(vexo_is_f2000_supported(1, 2), 1);
  EXPECT_EQ(vexo_is_f2000_supported(2004, 2), 0);
}

TEST(F2kLex, UnsupportedVersionCodeOfAHandle) {
  mcfile fp{};
  Buffer buf;
  fp.fp = stdin;
  fp.info.f2000.f2k_buffer = &buf.b;
  // The version is set by hand, with no V line parsed, so each of the calls below has to check the
  // pair itself.
  fp.fmajor = 3;
  fp.fminor = 1;
  mevt ev;
  vexo_init_mevt(&ev);
  EXPECT_EQ(vexo_rhd_ovanta(&fp), VEXO_UNKNOWN_FORMAT_VERSION);
  EXPECT_EQ(vexo_revt_ovanta(&fp, &ev, nullptr), VEXO_UNKNOWN_FORMAT_VERSION);
  EXPECT_EQ(vexo_skipevt_ovanta(&fp), VEXO_UNKNOWN_FORMAT_VERSION);
  EXPECT_EQ(vexo_wevt_ovanta(&fp, &ev, nullptr), VEXO_UNKNOWN_FORMAT_VERSION);
  EXPECT_EQ(vexo_wrend_ovanta(&fp), VEXO_UNKNOWN_FORMAT_VERSION);
  EXPECT_EQ(ev.event_id, 0u);  // untouched
  vexo_free_mevt(&ev);
}

}  // namespace
