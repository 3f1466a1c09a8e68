/*
 * Builds the history and comment texts that a handle carries, and picks a random saying on
 * request. The texts are heap strings that grow by reallocation: vexo_append_comment does the
 * growing, and the formatted, "!"-prefixed and command-line writers all go through it. Each takes
 * the address of the caller's pointer, or the handle whose creator text is extended, because the
 * text may move. Appending reports no failure; when memory runs out, the old text stays as it was.
 */
#include "vexo/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "io/history_internal.h"

namespace vexo::detail {

const char *const kPoems[] = {
    "A file read twice is a file understood once.",
    "The muon does not wait for the trigger to be ready.",
    "Every calibration is correct until the next one.",
    "Ice remembers every photon it never let through.",
    "Dark noise is the detector talking in its sleep.",
    "Trust the geometry, but check the string numbers.",
    "The rarest event is the one you cut away.",
    "A neutrino passes the Earth before the coffee is cold.",
    "Sort the hits, and the track will sort itself.",
    "Good cuts are made slowly and applied quickly.",
    "The header knows what the event forgot.",
    "Every lost photon is a question for the fitter.",
    "An empty event is still an event.",
    "The deeper the string, the quieter the night.",
    "Compress the data, never the doubts.",
    "Cherenkov light is a cone of good intentions.",
    "Monte Carlo is honest only about its seed.",
    "A histogram with one entry is a story, not a result.",
    "When the run ends, the analysis begins.",
    nullptr,  // end of the list
};

// The closing nullptr is left out: 20 entries give a count of 19.
const std::size_t kPoemCount = sizeof kPoems / sizeof kPoems[0] - 1;

// The arguments are walked twice, once to measure and once to write, and a va_list cannot be
// reused after vsnprintf, hence the copy.
void append_comment_format(char **comment, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n >= 0) {
    std::string line(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    vexo_append_comment(comment, line.c_str());
  }
  va_end(again);
}

}  // namespace vexo::detail

// *comment must be null or come from malloc, and s must not point into it, since realloc may move
// the text before s is copied. Appending "cd" to "ab" asks for 2 + 2 + 1 bytes.
extern "C" void vexo_append_comment(char **comment, const char *s) {
  if (comment == nullptr || s == nullptr) return;
  const std::size_t add = std::strlen(s);
  const std::size_t old = *comment != nullptr ? std::strlen(*comment) : 0;
  auto *grown = static_cast<char *>(std::realloc(*comment, old + add + 1));
  if (grown == nullptr) return;
  std::memcpy(grown + old, s, add + 1);
  *comment = grown;
}

extern "C" void vexo_concat_comment(char **comment, const char *s, int form) {
  (void)form;  // every format writes comment lines the same way
  if (comment == nullptr || s == nullptr) return;
  vexo_append_comment(comment, "!");
  vexo_append_comment(comment, s);
}

extern "C" void vexo_write_parameters(mcfile *fp, int argc, char **argv, const char *str) {
  if (fp == nullptr || argv == nullptr || argc < 1) return;
  const char *prog = argv[0] != nullptr ? argv[0] : "";
  const char *slash = std::strrchr(prog, '/');
  const char *base = slash != nullptr ? slash + 1 : prog;

  vexo_append_comment(&fp->creator, " ");
  vexo_append_comment(&fp->creator, base);
  if (str != nullptr) {
    vexo_append_comment(&fp->creator, " (");
    vexo_append_comment(&fp->creator, str);
    vexo_append_comment(&fp->creator, ") ");
  }
  // The 5 counts the blank before the name and the " (" and ") " around str; without str the
  // estimate is 4 too high, so a line breaks slightly early.
  std::size_t len = std::strlen(base) + (str != nullptr ? std::strlen(str) : 0) + 5;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::size_t arg = std::strlen(argv[i]) + 1;
    len += arg;
    // With len at 9930, a six-letter argument adds 7 and gives 9937, above 9936, so it moves to a
    // new line and len restarts at 7. An argument is never split, however long.
    if (len > vexo::detail::kMaxHistoryLine) {
      // A long command line is continued on the next physical line, so
      // that readers with fixed line buffers can still take it.
      vexo_append_comment(&fp->creator, "\\\n");
      len = arg;
    }
    vexo_append_comment(&fp->creator, " ");
    vexo_append_comment(&fp->creator, argv[i]);
  }
  vexo_append_comment(&fp->creator, "\n");
}

extern "C" const char *vexo_poem(void) {
  using vexo::detail::kPoemCount;
  using vexo::detail::kPoems;
  // Seeded on the first call only; seeding each time would repeat the same saying within one
  // second.
  static const bool seeded = [] {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return true;
  }();
  (void)seeded;
  const double r = static_cast<double>(std::rand());
  // Scales to the list: 2^30 gives 0.5 * 19 = 9.5, cut to index 9.
  auto index = static_cast<std::size_t>(r / 2147483648.0 * static_cast<double>(kPoemCount));
  // rand() never reaches 2^31 on this platform; stay inside the list anyway.
  if (index >= kPoemCount) index = kPoemCount - 1;
  return kPoems[index];
}
