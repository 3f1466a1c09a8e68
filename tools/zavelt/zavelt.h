// Program state and helpers of the zavelt copy tool, shared by its two
// source files. Only the library's public interface is used.
#ifndef ZAVELT_ZAVELT_H
#define ZAVELT_ZAVELT_H

#include <ctime>
#include <string>
#include <vector>

#include <vexo.h>

namespace zavelt {

/** Version text recorded in the history line of every file zavelt writes
 *  and shown by --version: the program's one version, independent of the
 *  library's (vexo_library_version). */
inline constexpr const char *kProgramVersion = "2.2.2  (vexo 2.9.3)";
/** Revision text shown by the banner. */
inline constexpr const char *kRevision = "1.54 2004/04/15 14:45:51";

/** Event numbers asked for with -I, in the order given. */
struct EventSelect {
  int num = 0;
  std::vector<int> list;
};

/** Everything the command line decides. */
struct Options {
  int errflg = 0;
  int verbose_mode = 0;
  const char *geofile = nullptr;
  const char *outfile = nullptr;
  const char *outfilen = nullptr;
  int format_in = VEXO_FORMAT_F2000;
  int format_out = VEXO_FORMAT_F2000;
  std::string hdr_comment;
  int max_enr = -1;
  int to_enr = 0;
  int skip_enr = 0;
  int skip_to = 0;
  time_t time_from = 0;
  time_t time_to = 0;
  int mult_nr = 1;
  int sortmethod = VEXO_NO_SORT;
  int recovery_mode = 0;
  int renumbering = 0;
  int no_output = 0;
  int prescale_freq = 0;
  EventSelect event_select;
  int first_file = 0;  ///< argv index of the first input file
  bool quiet = false;  ///< --quiet: no progress line
};

/** Parse the command line with getopt; errors are counted in errflg. */
void parse_options(int argc, char **argv, Options &opt);

/** Write the usage text to @p out. */
void usage(FILE *out);

/** Read a time argument: "day.month.year hour:minute:second" (UTC) or plain
 *  seconds since 1970. Values that cannot be represented give -1. */
time_t timetoi(const char *text);

/** A time as "%d.%m.%Y %H:%M:%S UTC" (an empty text when out of range). */
std::string otime(time_t t);

/** A decimal integer from the start of @p text, trailing text ignored;
 *  values beyond the int range are clamped. */
int read_int(const char *text);

/** Describe the format and version of an open file. */
const char *format_version(const mcfile *fp);

}  // namespace zavelt

#endif
