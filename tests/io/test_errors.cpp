/*
 * Compares the text that vexo_err_print writes to standard error with the lines expected for an
 * error code, with and without a file handle. explain() runs one call under a capture and returns
 * its lines; kCodes holds the explanation per code, and the two table tests add the part about the
 * handle where the report flag asks for it. Separate tests cover the contact line, the F2000 and
 * sloppy-mode additions, format names, full buffers and an unmodified handle. The global
 * program_name is shared state, so explain() clears it for the call and then restores it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/test_messages_capture.h"
#include "vexo/messages.h"

namespace {

using Lines = std::vector<std::string>;

const char kForce[] = "Try to force the reading by using: zavelt -f";
// Takes the place of the lines about the handle when the pointer is null.
const char kNoHandle[] = " No File-pointer MCFILE available ";

Lines explain(mcfile *fp, int code) {
  const char *old = program_name;
  // Without a program name the printers put no "name: " in front, so the tables can hold the bare
  // text.
  program_name = nullptr;
  vexo_test::StderrCapture cap;
  vexo_err_print(fp, static_cast<VEXO_ERROR_T>(code));
  program_name = old;
  // lines() itself ends the capture and puts descriptor 2 back before it splits the text.
  return cap.lines();
}

struct CodeCase {
  // A plain int, because the table also lists bare numbers such as 5 or -22; explain() casts it to
  // the enum.
  int code;
  Lines lines;
  // Whether text about the handle follows the explanation. It is false for VEXO_IO_OK and
  // VEXO_EOF, which print their single line whether or not a handle is given.
  bool report;
};

const CodeCase kCodes[] = {
    {VEXO_IO_OK, {"No error occured"}, false},
    {VEXO_EOF, {"unexpected End Of File occured"}, false},
    {VEXO_ILF, {" Illegal Format occured !", kForce}, true},
    {VEXO_UNKNOWN_FORMAT, {" Unknown File Format !"}, true},
    {VEXO_UNKNOWN_FORMAT_VERSION, {" Unknown File Format Version!"}, true},
    {VEXO_INCONSISTENT_GEOMETRY, {" Something is wrong/inconsistent with the File header !"}, true},
    {VEXO_LINE_NOT_PARSED, {" Last line could not be parsed !", kForce}, true},
    {VEXO_TOO_MANY_CHANNELS, {"Too many channel,  number larger VEXO_MAXCHANNEL"}, true},
    {VEXO_HEADERTAG_NOTFOUND, {"Headertag  not found !", kForce}, true},
    {VEXO_EVENT_NOT_RECOGNIZED, {"The current f2000 block is not recognized !", kForce}, true},
    {VEXO_EE_NOT_RECOGNIZED,
     {"The end of the current f2000 block was not recognized !", kForce},
     true},
    {VEXO_LINE_EMPTY, {"The f2000 line is empty  !", "Usually no need to worry (try zavelt -f)"}, true},
    {VEXO_WRITE_ERROR, {" Writing the output failed !", " (disk full, broken pipe or failing compressor)"}, true},
    // Values no table entry names.
    {5, {" The unspecified error(5) occured !", " This catches all errors with no further help"}, true},
    {-2, {" The unspecified error(-2) occured !", " This catches all errors with no further help"}, true},
    {-9, {" The unspecified error(-9) occured !", " This catches all errors with no further help"}, true},
    {-22, {" The unspecified error(-22) occured !", " This catches all errors with no further help"}, true},
    // The formats' own codes have texts for vexo_strerror but no explanation.
    {-234, {" The unspecified error(-234) occured !", " This catches all errors with no further help"}, true},
    {-321, {" The unspecified error(-321) occured !", " This catches all errors with no further help"}, true},
};

// A halvek handle open for writing: neither F2000 nor sloppy.
std::unique_ptr<mcfile> halvek_handle() {
  // make_unique value-initialises the struct, so fields not set here, such as sloppy, start at
  // zero.
  auto fp = std::make_unique<mcfile>();
  fp->format = VEXO_FORMAT_HALVEK;
  // Mode 1 is reported as WRITE and mode 0 as READ.
  fp->mode = 1;
  fp->fmajor = -7;
  fp->fminor = 0;
  fp->fpos = 12;
  std::strcpy(fp->last_line, "E 1 2 3");
  return fp;
}

TEST(ErrPrint, EveryCodeWithoutHandle) {
  for (const auto &c : kCodes) {
    SCOPED_TRACE(c.code);
    Lines expected = c.lines;
    // VEXO_ILF thus expects three lines, its two and kNoHandle, while VEXO_EOF keeps its one.
    if (c.report) expected.push_back(kNoHandle);
    EXPECT_EQ(explain(nullptr, c.code), expected);
  }
}

TEST(ErrPrint, EveryCodeWithHandle) {
  auto fp = halvek_handle();
  const Lines report = {" File-format=halvek-brisel major=-7 minor=0 mode=WRITE",
                        "    Last read record or line = 12 (\"E 1 2 3\")"};
  // One handle serves the whole table, which works because printing leaves it unchanged;
  // DoesNotChangeTheHandle checks that.
  for (const auto &c : kCodes) {
    SCOPED_TRACE(c.code);
    Lines expected = c.lines;
    if (c.report) expected.insert(expected.end(), report.begin(), report.end());
    EXPECT_EQ(explain(fp.get(), c.code), expected);
  }
}

TEST(ErrPrint, LibraryErrorNamesAContact) {
  const Lines got = explain(nullptr, VEXO_LIBRARY_ERROR);
  // Fatal on a mismatch, since the lines below index into the vector.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], " An vexo programming error occured !");
  EXPECT_EQ(got[1], " This catches things which hould not happen");
  // rfind with start position 0 tests for a prefix. Of the rest of the line just an '@' is
  // required, so the contact can change without touching this test.
  EXPECT_EQ(got[2].rfind(" Please report the problem to ", 0), 0u);
  EXPECT_NE(got[2].find('@'), std::string::npos);
  EXPECT_EQ(got[3], kNoHandle);
}

TEST(ErrPrint, F2000SloppyReadingHandle) {
  auto fp = std::make_unique<mcfile>();
  fp->format = VEXO_FORMAT_F2000;
  fp->mode = 0;
  fp->fmajor = 2004;
  fp->fminor = 1;
  fp->fpos = 40;
  // The sloppy flag brings the last three expected lines, the advice to run without "-f".
  fp->sloppy = 1;
  std::strcpy(fp->last_line, "EM 1 2 2004 3 4.5 0");
  // The failed line has its own number and text, 38 and "HT 1 x", apart from fpos 40 and
  // last_line, so swapping the two pairs would show.
  fp->info.f2000.errline = 38;
  std::strcpy(fp->info.f2000.parse_line, "HT 1 x");
  const Lines expected = {
      " Unknown File Format Version!",
      " File-format=ovanta-f2000 major=2004 minor=1 mode=READ",
      "    Last read record or line = 40 (\"EM 1 2 2004 3 4.5 0\")",
      "  Last line which failed to be parsed 38=(\"HT 1 x\")",
      " Because of the sloppy reading mode the error may",
      "  have occured earlier than the quoted line !!!",
      "  Try zavelt without \"-f\"",
  };
  EXPECT_EQ(explain(fp.get(), VEXO_UNKNOWN_FORMAT_VERSION), expected);
}

TEST(ErrPrint, FormatNamesAndUnterminatedBuffers) {
  struct Case {
    int format;
    const char *name;
  };
  const Case cases[] = {{VEXO_FORMAT_MORVEL, "morvel-binary"},
                        {VEXO_FORMAT_QEL, "qel-solvar"},
                        {3, "unknown"},
                        {-1, "unknown"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh zeroed handle per case accounts for major=0, minor=0, mode=READ and record 0 below.
    auto fp = std::make_unique<mcfile>();
    fp->format = c.format;
    // A buffer filled to the brim by a failed read has no terminator.
    std::memset(fp->last_line, 'z', sizeof fp->last_line);
    const Lines got = explain(fp.get(), VEXO_UNKNOWN_FORMAT);
    // One explanation line, the format line and the last-read line; this code carries no hint
    // about forcing.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], std::string(" File-format=") + c.name + " major=0 minor=0 mode=READ");
    // The full buffer length is expected: printing must stop at the size of last_line, neither
    // dropping the final character nor running on into the next field.
    EXPECT_EQ(got[2], "    Last read record or line = 0 (\"" +
                          std::string(sizeof fp->last_line, 'z') + "\")");
  }
}

TEST(ErrPrint, DoesNotChangeTheHandle) {
  auto fp = halvek_handle();
  fp->sloppy = 1;
  auto before = std::make_unique<mcfile>(*fp);
  explain(fp.get(), VEXO_ILF);
  // Comparing bytes covers the whole struct, so fields added later are checked without changing
  // this test.
  EXPECT_EQ(std::memcmp(before.get(), fp.get(), sizeof(mcfile)), 0);
}

}  // namespace
