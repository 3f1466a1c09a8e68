// Helpers shared by the command-line programs: why an input could not be
// opened, and the progress line on a terminal. Only the library's public
// interface is used.
#ifndef VEXO_TOOLS_CLI_COMMON_H
#define VEXO_TOOLS_CLI_COMMON_H

#include <cstdio>
#include <ctime>
#include <string>

namespace vexo_cli {

/** Why vexo_mcopen(@p name, "r", ...) failed, in words for the user: the
 *  system's text for a local file that cannot be read ("No such file or
 *  directory", "Permission denied", ...), else "not an event file of a
 *  known format". Empty for a remote name, whose cause is not known here.
 *  @p name "" is standard input. */
std::string open_failure_cause(const char *name);

/** One self-redrawing line on standard error while files are read: bytes
 *  and percent of the input when its size is known, events, rate and time
 *  left. Nothing is drawn unless standard error is a terminal, the
 *  program was not asked to be quiet and the work has taken a second;
 *  the line is redrawn at most five times a second and erased when the
 *  work ends or a message is about to be printed. */
class Progress {
 public:
  explicit Progress(bool quiet);
  ~Progress() { clear(); }
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  /** A new input: @p in is its stream (its size and position are taken
   *  from the descriptor when it is a regular file). */
  void start_file(const char *name, FILE *in);
  /** One more event read; redraws when due. */
  void event() {
    ++events_;
    if (enabled_) tick();
  }
  /** Erase the line, if one is shown. */
  void clear();

 private:
  void tick();
  void draw(double now);

  bool enabled_;
  bool shown_ = false;
  double start_ = 0;      // seconds, monotonic, of the first file
  double last_draw_ = 0;  // seconds of the last redraw
  double file_start_ = 0;
  long long events_ = 0;
  long long size_ = -1;   // bytes of the current input, -1 unknown
  int fd_ = -1;           // its descriptor when it is seekable
  std::string name_;
};

}  // namespace vexo_cli

#endif
