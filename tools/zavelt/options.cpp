// Command line of zavelt: options, format letters, time arguments, usage.
#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zavelt.h"

namespace zavelt {
namespace {

// Turns the command line into an Options record and supplies the time, number and usage helpers
// that go with it. parse_options drives getopt_long over this letter string; each result goes
// first to the table of number options and then, if no entry matches, to a switch. Bad arguments
// do not stop the parse: they are reported and counted in errflg, so one run shows all complaints
// before run prints the usage and returns 2. Time arguments pass from timetoi through scan_date to
// scan_int, and otime turns the result back into text. In the string a colon after a letter means
// that the option takes an argument, which takes_argument also relies on.
constexpr const char kOptionString[] = "n:N:s:S:d:D:m:o:g:q:p:I:zrfvhaAc:C";

// Long options; their values lie beyond every option letter.
constexpr int kCleanOption = 256;
constexpr int kQuietOption = 257;
// A null flag pointer makes getopt_long return the last member as its result, which the switch in
// parse_options matches. The all-zero entry ends the table and must stay last. --help, --version
// and --clean=help are absent because run handles them before parsing.
const struct option kLongOptions[] = {{"clean", required_argument, nullptr, kCleanOption},
                                      {"quiet", no_argument, nullptr, kQuietOption},
                                      {nullptr, 0, nullptr, 0}};

const char kUsage[] =
    "Usage: zavelt [arguments] file(s)\n"
    " arguments:\n"
    "   -n 100      Read the first 100 events (default: all)\n"
    "   -N 267      Read until event number 267\n"
    "   -s 20       Skip to the 20th event\n"
    "   -S 123      Skip to the event with the number 123\n"
    "   -d time     Skip all events before (UTC, format: \"30.4.93 12:16:33\")\n"
    "   -D time     Read until specified time\n"
    "   -g file     Read geometry from file (QEL format only)\n"
    "   -m 4        Write each event four times\n"
    "   -o file     Output file\n"
    "   -q method   Quick sort hits\n"
    "                <method> may be:\n"
    "                     time : Sort by hit times\n"
    "                  channel : Sort by OM number\n"
    "                    depth : Sort by OM depth (z-position) \n"
    "                       id : Sort by mhit id \n"
    "                       mt : Sort by mhit mt (track id responsible) \n"
    "    -r          Renumber the events from 1\n"
    "    -I num      Extract event number <num> from the input stream\n"
    "                this flag can be repeated any number of times\n"
    "    -p freq     Prescale the input stream: Write only every <freq> event\n"
    "    -f          Try to recover/skip errornous events (sloppy read)\n"
    "    -c \"string\" Add a comment to the file header\n"
    "    -C          add a poem as comment to the file header\n"
    "    -v          Verbose mode\n"
    "    --clean=cut Remove hits of every event by the cut, e.g. r=2:3;\n"
    "                repeatable, cuts apply in order; --clean=help lists them\n"
    "    -z          No output file\n"
    "    -h          This help\n"
    "    -a fmt      Input file format\n"
    "    -A fmt      Output file format\n"
    "                   fmt is o for Ovanta format (\"F2000\")\n"
    "                          m for Morvel format\n"
    "                          h for Halvek/Brisel format\n"
    "                          q for QEL/Solvar format\n"
    "     file(s)   Input file(s)\n"
    "All input files will concatenated into a single output stream\n"
    "With the ASCII formats zavelt can be used as filter\n"
    "Do not forget setting QEL_GEO_FILE if using QEL format\n";

struct SortWord {
  const char *word;
  int method;
};

// The words are compared in full and with case, so an abbreviation such as "chan" is refused.
constexpr SortWord kSortWords[] = {
    {"time", VEXO_TM_SORT}, {"channel", VEXO_CH_SORT}, {"depth", VEXO_CZ_SORT},
    {"id", VEXO_ID_SORT},   {"mt", VEXO_MT_SORT},
};

struct FormatLetter {
  int letter;
  int format;
};

constexpr FormatLetter kFormatLetters[] = {
    {'o', VEXO_FORMAT_F2000},
    {'m', VEXO_FORMAT_MORVEL},
    {'h', VEXO_FORMAT_HALVEK},
    {'q', VEXO_FORMAT_QEL},
};

// Gives -1 for a letter without an entry. That covers getopt's own '?' and -1 results too, so
// callers need only test for a negative format.
int format_of_letter(int letter) {
  for (const auto &f : kFormatLetters)
    if (f.letter == letter) return f.format;
  return -1;
}

bool takes_argument(int c) {
  // strchr would find the colon itself in the string, and for 0 it would return the terminator,
  // where p[1] lies past the end.
  if (c == ':' || c == 0) return false;
  const char *p = std::strchr(kOptionString, c);
  return p != nullptr && p[1] == ':';
}

// A scanf-style "%d": optional white space, a sign and at least one digit.
// Values beyond the int range are clamped instead of overflowing.
bool scan_int(const char *&s, int &out) {
  const char *p = s;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // The sign counts only with a digit right behind it. On failure neither s nor out has been
  // touched, so the caller's position and default stay valid.
  if (!std::isdigit(static_cast<unsigned char>(*p)) &&
      !((*p == '+' || *p == '-') && std::isdigit(static_cast<unsigned char>(p[1]))))
    return false;
  char *end = nullptr;
  // strtol saturates at the limits of long, so even a number too long for that type reaches the
  // clamping below with the right sign.
  const long v = std::strtol(p, &end, 10);
  if (v > INT_MAX)
    out = INT_MAX;
  else if (v < INT_MIN)
    out = INT_MIN;
  else
    out = static_cast<int>(v);
  s = end;
  return true;
}

// Fields of "%d.%d.%d %d:%d:%d" read from text, counted as sscanf counts them.
int scan_date(const char *text, int field[6]) {
  // Indexed by n - 1: the blank at index 2 stands before field 3, the hour.
  static const char kSeparators[] = ".. ::";  // before fields 1 to 5
  const char *s = text;
  int n = 0;
  for (; n < 6; ++n) {
    if (n > 0) {
      const char sep = kSeparators[n - 1];
      if (sep == ' ') {
        // A blank in the pattern matches any run of white space, even none.
        while (std::isspace(static_cast<unsigned char>(*s))) ++s;
      } else if (*s == sep) {
        ++s;
      } else {
        break;
      }
    }
    if (!scan_int(s, field[n])) break;
  }
  // n is the number of fields filled; the others keep the caller's values. "30.4.93 12:16:33"
  // gives 6, "30.4.93" gives 3 and a plain number gives 1.
  return n;
}

void count_error(Options &opt) { ++opt.errflg; }

// The raised verbose_mode makes run print the banner with the version ahead of the usage text;
// count_error leads to the usage text alone.
void count_usage_error(Options &opt) {
  ++opt.errflg;
  ++opt.verbose_mode;
}

// Both wrappers widen their result to long long so that counts and times fit the one function type
// in NumberOption.
long long read_count(const char *text) { return read_int(text); }
long long read_time(const char *text) { return timetoi(text); }

// An option whose argument is one number: how it is read, where it goes and
// the smallest value it takes. A smaller value is stored all the same and
// counted as an error with the complaint (a format with the option letter).
struct NumberOption {
  char letter;
  long long (*read)(const char *text);
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*store)(Options &opt, long long value);
  long long lowest;
  const char *complaint;
};

constexpr const char kNeedsNumber[] = "Option -%c requires a number";

// For the options with a lowest value of 1, text without a leading number reads as 0 and is
// therefore refused. No value lies below LLONG_MIN, so the null complaint of the last entry is
// never used.
const NumberOption kNumberOptions[] = {
    {'n', read_count, [](Options &o, long long v) { o.max_enr = static_cast<int>(v); }, 0,
     "Option -%c requires a number >= 0"},
    {'N', read_count, [](Options &o, long long v) { o.to_enr = static_cast<int>(v); }, 1,
     kNeedsNumber},
    {'s', read_count, [](Options &o, long long v) { o.skip_enr = static_cast<int>(v); }, 0,
     kNeedsNumber},
    {'S', read_count, [](Options &o, long long v) { o.skip_to = static_cast<int>(v); }, 1,
     kNeedsNumber},
    {'d', read_time, [](Options &o, long long v) { o.time_from = static_cast<time_t>(v); }, 1,
     kNeedsNumber},
    {'D', read_time, [](Options &o, long long v) { o.time_to = static_cast<time_t>(v); }, 1,
     kNeedsNumber},
    {'m', read_count, [](Options &o, long long v) { o.mult_nr = static_cast<int>(v); }, 1,
     kNeedsNumber},
    // Any prescale is taken; 0 means none.
    {'p', read_count, [](Options &o, long long v) { o.prescale_freq = static_cast<int>(v); },
     LLONG_MIN, nullptr},
};

// Take the argument of a number option; false when @p c is none.
bool take_number_option(int c, const char *arg, Options &opt) {
  for (const NumberOption &n : kNumberOptions) {
    if (n.letter != c) continue;
    const long long v = n.read(arg);
    // The value is stored before the check, so after an error opt may hold one out of range: -m 0
    // leaves mult_nr at 0. This relies on run giving up when errflg is above 0.
    n.store(opt, v);
    if (v < n.lowest) {
      vexo_errorprintf(n.complaint, c);
      count_error(opt);
    }
    return true;
  }
  return false;
}

}  // namespace

void usage(FILE *out) { std::fputs(kUsage, out); }

// Null and text without a leading number both give 0; "12abc" gives 12.
int read_int(const char *text) {
  if (text == nullptr) return 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Tries the date pattern first and falls back to plain seconds when fewer than three fields match.
// "30.4.93 12:16:33" fills all six fields, becomes day 30, month 3 and year 93 in struct tm, and
// yields 736172193. A date without a clock time means midnight UTC; null gives 0, which Options
// uses for no limit.
time_t timetoi(const char *text) {
  if (text == nullptr) return 0;
  int f[6] = {0, 0, 0, 0, 0, 0};
  const int n = scan_date(text, f);
  if (n < 3) {
    char *end = nullptr;
    // The text is read again from its start because scan_date clamps to int, which would cut off
    // large second counts.
    const long long v = std::strtoll(text, &end, 10);
    return static_cast<time_t>(v);
  }
  struct tm tm {};
  tm.tm_mday = f[0];
  // struct tm counts months from 0, so April is 3.
  tm.tm_mon = f[1] - 1;
  // Two-digit years count from 1900, so "93" and "1993" are the same year.
  tm.tm_year = f[2] > 1900 ? f[2] - 1900 : f[2];
  tm.tm_hour = n > 3 ? f[3] : 0;
  tm.tm_min = n > 4 ? f[4] : 0;
  tm.tm_sec = n > 5 ? f[5] : 0;
  tm.tm_isdst = 0;
  // timegm takes the fields as UTC, where mktime would apply the local time zone. It also carries
  // over fields out of range, so day 31 of April becomes 1 May.
  return timegm(&tm);
}

std::string otime(time_t t) {
  struct tm tm {};
  // gmtime_r fails when the year does not fit into struct tm.
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S UTC", &tm);
  return std::string(buf, n);
}

// Expects a fresh Options, since counters, lists and the header comment are added to. File names
// are kept as pointers into argv, so argv must outlive opt. getopt keeps its position in globals
// and may reorder argv, which is why run copies the command line for the history beforehand.
void parse_options(int argc, char **argv, Options &opt) {
  opterr = 0;  // every complaint is ours, through the library's printers
  int c;
  while ((c = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr)) != -1) {
    if (take_number_option(c, optarg, opt)) continue;
    switch (c) {
      case kCleanOption:
        // The cuts are not kept in opt; copy_file later consults the library's vexo_clean_hit to
        // see whether there is anything to do.
        if (vexo_parse_cleaning(optarg, program_name) != 0) {
          vexo_errorprintf("Option --clean=%s: no cut booked", optarg);
          count_error(opt);
        }
        break;
      case kQuietOption:
        opt.quiet = true;
        break;
      case 'o':
        // outfilen is the name used in messages; run may replace it with "stdout" or "/dev/null"
        // while outfile says what to open.
        opt.outfile = opt.outfilen = optarg;
        break;
      case 'g':
        opt.geofile = optarg;
        break;
      case 'q': {
        bool known = false;
        for (const auto &w : kSortWords) {
          if (std::strcmp(optarg, w.word) == 0) {
            opt.sortmethod = w.method;
            known = true;
            break;
          }
        }
        if (!known) {
          vexo_errorprintf("unknown flag to -q %s", optarg);
          count_error(opt);
        }
        break;
      }
      case 'I':
        opt.event_select.list.push_back(read_int(optarg));
        // num must match the list size: print_settings loops up to it and the copier takes 0 as no
        // selection. The list keeps the typed order; the copier sorts its own copy.
        opt.event_select.num = static_cast<int>(opt.event_select.list.size());
        break;
      case 'z':
        // Each -z toggles, so a second one restores the output.
        opt.no_output = !opt.no_output;
        break;
      case 'r':
        opt.renumbering = 1;
        break;
      case 'f':
        opt.recovery_mode = 1;
        break;
      case 'v':
        ++opt.verbose_mode;
        break;
      case 'h':
        ++opt.verbose_mode;
        // Help is requested through the error count, so -h prints the usage on stderr and ends
        // with status 2, unlike --help.
        ++opt.errflg;
        break;
      case 'a': {
        // The format letter is the next option character: -ah or -a -h.
        const int letter = getopt(argc, argv, "omhq");
        const int format = format_of_letter(letter);
        if (format < 0) {
          vexo_errorprintf("Unknown format %c", c);
          count_usage_error(opt);
        } else {
          opt.format_in = format;
        }
        break;
      }
      case 'A': {
        const int letter = getopt(argc, argv, "omhqs");
        const int format = letter == 's' ? -1 : format_of_letter(letter);
        if (format < 0) {
          // A format letter carries no argument of its own, so the letter
          // itself is what the user gave.
          char text[2] = {0, 0};
          if (letter == '?')
            text[0] = static_cast<char>(optopt);
          else if (letter != -1)
            text[0] = static_cast<char>(letter);
          vexo_errorprintf("Unknown format %s", text);
          count_usage_error(opt);
        } else {
          opt.format_out = format;
        }
        break;
      }
      case 'c':
        opt.hdr_comment += optarg;
        opt.hdr_comment += '\n';
        opt.hdr_comment += vexo_poem();
        opt.hdr_comment += '\n';
        break;
      case 'C':
        opt.hdr_comment += vexo_poem();
        opt.hdr_comment += '\n';
        break;
      default:  // '?'
        // optopt tells the failures apart. The clean test must precede takes_argument: strchr
        // converts 256 to a char, giving 0, which would match the terminator of the option string.
        if (optopt == kCleanOption)
          vexo_errorprintf("Option --clean requires an argument");
        else if (optopt == 0)
          vexo_errorprintf("Unrecognized option %s", argv[optind - 1]);
        else if (takes_argument(optopt))
          vexo_errorprintf("Option -%c requires an argument", optopt);
        else
          vexo_errorprintf("Unrecognized option %c", optopt);
        count_usage_error(opt);
        break;
    }
  }
  // Once getopt_long has returned -1, optind is the index of the first word that is no option. If
  // it equals argc there are no input files, and run reads standard input.
  opt.first_file = optind;
}

}  // namespace zavelt
