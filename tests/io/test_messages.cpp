/*
 * Checks three message printers by what reaches standard error: one line per call, a "name: "
 * prefix when program_name is set, call order kept and long text uncut. A table of function
 * pointers puts the printers through the same expectations. ProgramName sets the global name for a
 * scope, and StderrCapture collects the output until its text is asked for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/test_messages_capture.h"
#include "vexo/messages.h"

namespace {

// Sets program_name for one test and puts the old value back.
class ProgramName {
 public:
  explicit ProgramName(const char *name) : old_(program_name) { program_name = name; }
  ~ProgramName() { program_name = old_; }

 private:
  // Only the pointer is saved and swapped, so a name passed in must outlive the object.
  const char *old_;
};

using Printer = void (*)(const char *, ...);

struct PrinterCase {
  const char *label;
  Printer printer;
};

const PrinterCase kPrinters[] = {
    {"msg", vexo_msgprintf},
    {"warn", vexo_warnprintf},
    {"error", vexo_errorprintf},
};

TEST(MessagePrinters, OneLinePerCallWithConversionsAndBlanksKept) {
  for (const auto &p : kPrinters) {
    SCOPED_TRACE(p.label);
    ProgramName name(nullptr);
    vexo_test::StderrCapture cap;
    p.printer("  header uses %s geometry %i/%d %c %f %.1f %.2f  ", "different", 7, -3, 'x', 1.5,
              2.25, 3.14159);
    p.printer("second");
    // 2.25 is exact in binary, so "%.1f" meets a tie and rounds to the even digit, 2.2.
    EXPECT_EQ(cap.text(),
              "  header uses different geometry 7/-3 x 1.500000 2.2 3.14  \n"
              "second\n");
  }
}

TEST(MessagePrinters, ProgramNamePrefix) {
  struct Case {
    const char *name;
    const char *expected;
  };
  // A null and an empty name both drop the whole prefix, colon and blank included.
  const Case cases[] = {
      {nullptr, "read 3 events\n"},
      {"", "read 3 events\n"},
      {"zavelt", "zavelt: read 3 events\n"},
      {"fortran_prog", "fortran_prog: read 3 events\n"},
  };
  for (const auto &c : cases) {
    for (const auto &p : kPrinters) {
      SCOPED_TRACE(std::string(p.label) + " name=" + (c.name ? c.name : "NULL"));
      ProgramName name(c.name);
      vexo_test::StderrCapture cap;
      p.printer("read %i events", 3);
      EXPECT_EQ(cap.text(), c.expected);
    }
  }
}

TEST(MessagePrinters, LinesOfAllPrintersKeepCallOrder) {
  ProgramName name("zavelt");
  vexo_test::StderrCapture cap;
  vexo_errorprintf("one");
  vexo_warnprintf("two");
  vexo_msgprintf("three");
  vexo_errorprintf("four");
  // Output written around the printers by plain stdio must not overtake them.
  std::fputs("five\n", stderr);
  vexo_warnprintf("six");
  const std::vector<std::string> expected = {"zavelt: one",  "zavelt: two", "zavelt: three",
                                             "zavelt: four", "five",        "zavelt: six"};
  EXPECT_EQ(cap.lines(), expected);
}

TEST(MessagePrinters, LongMessageIsNotCut) {
  ProgramName name("p");
  const std::string big(50000, 'q');
  vexo_test::StderrCapture cap;
  // The brackets show a loss at either end of the message.
  vexo_errorprintf("[%s]", big.c_str());
  EXPECT_EQ(cap.text(), "p: [" + big + "]\n");
}

TEST(MessagePrinters, EmptyAndNullFormat) {
  ProgramName name(nullptr);
  vexo_test::StderrCapture cap;
  vexo_msgprintf("%s", "");
  vexo_msgprintf(nullptr);
  // The empty message still gets its line feed and the null format writes nothing, which leaves
  // one "\n".
  EXPECT_EQ(cap.text(), "\n");
}

}  // namespace
