// vexo-info: what is in an event file, as text or as JSON.
#include <getopt.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vexo.h>

#include "../common/cli_common.h"
#include "json.h"

namespace vexo_info {
namespace {

constexpr const char kVersion[] = "vexo-info (vexo) " VEXO_VERSION_TEXT;

const char kUsage[] =
    "Usage: vexo-info [OPTION]... [FILE]...\n"
    "Summarise event files: format, compression, history, detector, runs,\n"
    "events, hits, event numbers and times, triggers, fits and generated\n"
    "tracks, and the first read error of a damaged file.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -a, --format=FMT  input format: o F2000 (default), m morvel, h halvek,\n"
    "                    q qel (the ASCII formats are recognised anyway)\n"
    "  -j, --json        one JSON object per file and line\n"
    "  -n, --events=N    stop after N events of each file\n"
    "      --quiet       no progress line on a terminal\n"
    "  -h, --help        display this help and exit\n"
    "  -V, --version     output version information and exit\n"
    "\n"
    "Exit status: 0 when every file was read to its end, 1 when a file could\n"
    "not be opened or was damaged, 2 after a command-line error.\n";

struct Options {
  int format = VEXO_FORMAT_F2000;
  bool json = false;
  // Negative means no limit; 0 is a real limit that reads the header and no events.
  long long max_events = -1;
  bool quiet = false;
};

// What a read of one file found.
struct Summary {
  std::string name;
  std::string format;
  std::string version;
  std::string compression;
  std::vector<std::string> history;
  // While this is false, the detector, position, channel and string fields hold only their
  // defaults.
  bool have_header = false;
  std::string detector;
  double longitude = 0, latitude = 0, depth = 0;
  int channels = 0, strings = 0;
  std::vector<int> runs;  // in the order met
  long long events = 0;
  long long hits_total = 0;
  // Meaningful only when events is above 0.
  int hits_min = 0, hits_max = 0;
  bool have_first = false;
  int first_enr = 0, last_enr = 0;
  std::string first_time, last_time;
  // Keyed by the name to be printed, so ids that map to the same name share one count, and the
  // output is sorted by name.
  std::map<std::string, long long> triggers, fits, generated;
  bool damaged = false;
  int error_code = 0;
  std::string error_text;
  std::string error_where;  // "line" or "byte"
  long long error_pos = 0;
};

const char *compression_of(const std::string &name) {
  static const struct {
    const char *suffix;
    const char *name;
  } kSuffixes[] = {{".gz", "gzip"},  {"-gz", "gzip"},  {".GZ", "gzip"},  {"-GZ", "gzip"},
                   {".bz2", "bzip2"}, {"-bz2", "bzip2"}, {".bz", "bzip"}, {"-bz", "bzip"}};
  // Judged from the name alone, never from the content: "run.f2k.gz" gives gzip, and a compressed
  // file without one of these suffixes gives "none".
  for (const auto &s : kSuffixes)
    if (vexo_strsuf(name.c_str(), s.suffix)) return s.name;
  return "none";
}

// ISO 8601 in UTC; empty when the event carries no date.
std::string iso_time(const mevt &ev) {
  const time_t t = vexo_mjd_to_unixtime(ev.mjd, ev.secs);
  if (t < 0) return std::string();
  struct tm tm {};
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // The nanoseconds are padded to nine digits so that they read as a decimal fraction: 250 becomes
  // ".000000250". Zero or a value outside the range leaves the fraction out.
  if (ev.nsecs > 0 && ev.nsecs < 1000000000)
    n += static_cast<std::size_t>(std::snprintf(buf + n, sizeof buf - n, ".%09d", ev.nsecs));
  return std::string(buf, n) + "Z";
}

std::string def_name(const array_hdef_t *defs, int ndefs, int id) {
  // An id outside the header's table still gets a name, so the entry is counted under "?" rather
  // than dropped or read out of bounds.
  if (defs == nullptr || id < 0 || id >= ndefs) return "?";
  return defs[id].tag;
}

void count_event(Summary &s, const mevt &ev, const array &ar) {
  if (s.events == 0) {
    // The first event sets both limits; starting from the default 0 would keep the minimum at 0
    // for good.
    s.hits_min = s.hits_max = ev.nhits;
  } else {
    s.hits_min = std::min(s.hits_min, ev.nhits);
    s.hits_max = std::max(s.hits_max, ev.nhits);
  }
  ++s.events;
  s.hits_total += ev.nhits;
  // A linear search keeps the runs in the order met and lists each once, even when events of
  // several runs alternate.
  if (std::find(s.runs.begin(), s.runs.end(), ev.nrun) == s.runs.end()) s.runs.push_back(ev.nrun);
  if (!s.have_first) {
    s.have_first = true;
    s.first_enr = ev.enr;
    s.first_time = iso_time(ev);
  }
  // Overwritten by each event, so after a read error these still describe the last event that was
  // read whole.
  s.last_enr = ev.enr;
  s.last_time = iso_time(ev);
  for (int i = 0; i < ev.ntrig; ++i)
    ++s.triggers[def_name(ar.def_trig, ar.n_trigger, ev.ptrig[i].id)];
  for (int i = 0; i < ev.nfit; ++i) {
    // A fit without a result record gets id -1, which def_name() turns into "?", so the fit counts
    // still add up to the number of fits.
    const int id = ev.fresult != nullptr ? ev.fresult[i].id : -1;
    ++s.fits[def_name(ar.def_fit, ar.n_fit, id)];
  }
  for (int i = 0; i < ev.ntrack; ++i) ++s.generated[vexo_ovanta_spartid(ev.gen[i].id)];
}

void note_error(Summary &s, const mcfile *fp, int code) {
  // Position and format are taken from the open stream, so this has to run before the file is
  // closed.
  s.damaged = true;
  s.error_code = code;
  s.error_text = vexo_strerror(code);
  s.error_where = fp->format == VEXO_FORMAT_MORVEL ? "byte" : "line";
  s.error_pos = fp->fpos;
  // The F2000 reader reads a whole event block before parsing it; the
  // line that failed is the one to show.
  if (fp->format == VEXO_FORMAT_F2000 && fp->info.f2000.errline > 0)
    s.error_pos = fp->info.f2000.errline;
}

// Read one open file through to its end (or the first error).
void read_file(mcfile *fp, const Options &opt, Summary &s, array &ar, mevt &ev,
               vexo_cli::Progress &progress) {
  s.format = vexo_which_format(fp);
  s.version = std::to_string(fp->fmajor) + "." + std::to_string(fp->fminor);
  if (fp->creator != nullptr) {
    // The summary is printed after the file is closed, so the history is copied out of the
    // stream's own text here.
    std::string text = fp->creator;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // The blanks after the history tag are not part of the entry.
      std::size_t first = text.find_first_not_of(' ', start);
      // For a line that is empty or all blanks, first is at or past end, or npos, and nothing is
      // stored. "a\n  b\n" gives the two entries "a" and "b".
      if (first < end) s.history.push_back(text.substr(first, end - first));
      start = end + 1;
    }
  }
  // The header comes first because each event is read and named with its tables.
  const int r = vexo_rarr(fp, &ar);
  if (r != VEXO_IO_OK && r != VEXO_EOF) {
    note_error(s, fp, r);
    return;
  }
  // Input that ends before any header is not counted as damage: the summary stays without a header
  // and without events.
  if (r == VEXO_EOF) return;
  s.have_header = true;
  s.detector = vexo_ovanta_sdet(ar.id);
  s.longitude = ar.longitude;
  s.latitude = ar.lattitude;
  s.depth = ar.depth;
  s.channels = ar.nch;
  s.strings = ar.nstr;
  // The limit is tested before the read, so nothing beyond the last wanted event is touched.
  // Damage further on in the file then goes unreported.
  while (opt.max_events < 0 || s.events < opt.max_events) {
    const int e = vexo_revt(fp, &ar, &ev);
    if (e == VEXO_EOF) break;
    if (e != VEXO_IO_OK) {
      note_error(s, fp, e);
      break;
    }
    count_event(s, ev, ar);
    progress.event();
  }
  // The header's run number is only a fallback for files whose events gave none; a negative one is
  // not listed.
  if (s.runs.empty() && ar.nrun >= 0) s.runs.push_back(ar.nrun);
}

// Text output keeps one item per line: control characters of a name are
// shown as escapes.
std::string visible(const std::string &text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. A tab becomes \x09.
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void print_counts(const char *label, const std::map<std::string, long long> &counts) {
  std::printf("%-14s", label);
  if (counts.empty()) std::printf(" none");
  bool first = true;
  for (const auto &[name, n] : counts) {
    // Each entry brings its own leading blank and all but the first a comma, as in "triggers:
    // a 3, b 1".
    std::printf("%s %s %lld", first ? "" : ",", visible(name).c_str(), n);
    first = false;
  }
  std::printf("\n");
}

void print_text(const Summary &s) {
  std::printf("%-14s %s\n", "file:", visible(s.name).c_str());
  std::printf("%-14s %s %s\n", "format:", s.format.c_str(), s.version.c_str());
  std::printf("%-14s %s\n", "compression:", s.compression.c_str());
  for (const auto &h : s.history) std::printf("%-14s %s\n", "history:", visible(h).c_str());
  if (s.have_header) {
    std::printf("%-14s %s (longitude %g, latitude %g, depth %g m)\n", "detector:",
                visible(s.detector).c_str(), s.longitude, s.latitude, s.depth);
    std::printf("%-14s %d channels on %d strings\n", "modules:", s.channels, s.strings);
  }
  std::printf("%-14s", "runs:");
  if (s.runs.empty()) std::printf(" none");
  for (std::size_t i = 0; i < s.runs.size(); ++i) std::printf("%s %d", i ? "," : "", s.runs[i]);
  std::printf("\n%-14s %lld\n", "events:", s.events);
  // Guards the division for the mean as well as the minimum, the maximum and the event lines, none
  // of which have a value without events.
  if (s.events > 0) {
    std::printf("%-14s min %d, mean %.2f, max %d, total %lld\n", "hits/event:", s.hits_min,
                static_cast<double>(s.hits_total) / static_cast<double>(s.events), s.hits_max,
                s.hits_total);
    std::printf("%-14s %d%s%s\n", "first event:", s.first_enr, s.first_time.empty() ? "" : " at ",
                s.first_time.c_str());
    std::printf("%-14s %d%s%s\n", "last event:", s.last_enr, s.last_time.empty() ? "" : " at ",
                s.last_time.c_str());
  }
  print_counts("triggers:", s.triggers);
  print_counts("fits:", s.fits);
  print_counts("generated:", s.generated);
  if (s.damaged)
    std::printf("%-14s %s %lld: %s (%d)\n", "error:", s.error_where.c_str(), s.error_pos,
                s.error_text.c_str(), s.error_code);
}

void json_counts(JsonWriter &j, const char *key, const std::map<std::string, long long> &counts) {
  j.key(key);
  j.begin_object();
  for (const auto &[name, n] : counts) {
    j.key(name);
    j.number(n);
  }
  j.end_object();
}

void json_event(JsonWriter &j, const char *key, bool have, int enr, const std::string &time) {
  j.key(key);
  // Without any event the whole member is null; an event without a date keeps its number and has
  // only its time set to null.
  if (!have) {
    j.null();
    return;
  }
  j.begin_object();
  j.key("number");
  // The cast is needed: a plain int converts equally well to long long and to double, so the call
  // to the overloaded number() would be ambiguous.
  j.number(static_cast<long long>(enr));
  j.key("time");
  if (time.empty())
    j.null();
  else
    j.string(time);
  j.end_object();
}

void print_json(const Summary &s) {
  JsonWriter j;
  j.begin_object();
  j.key("file");
  j.string(s.name);
  j.key("format");
  j.string(s.format);
  j.key("version");
  j.string(s.version);
  j.key("compression");
  j.string(s.compression);
  j.key("history");
  j.begin_array();
  for (const auto &h : s.history) j.string(h);
  j.end_array();
  j.key("detector");
  if (s.have_header) {
    j.begin_object();
    j.key("name");
    j.string(s.detector);
    j.key("longitude");
    j.number(s.longitude);
    j.key("latitude");
    j.number(s.latitude);
    j.key("depth");
    j.number(s.depth);
    j.end_object();
  } else {
    j.null();
  }
  j.key("channels");
  j.number(static_cast<long long>(s.channels));
  j.key("strings");
  j.number(static_cast<long long>(s.strings));
  j.key("runs");
  j.begin_array();
  for (const int r : s.runs) j.number(static_cast<long long>(r));
  j.end_array();
  j.key("events");
  j.number(s.events);
  j.key("hits");
  j.begin_object();
  j.key("min");
  // Null keeps a file without events apart from one whose events have 0 hits. The total below is a
  // true 0 in both cases.
  if (s.events > 0) j.number(static_cast<long long>(s.hits_min)); else j.null();
  j.key("mean");
  if (s.events > 0)
    j.number(static_cast<double>(s.hits_total) / static_cast<double>(s.events));
  else
    j.null();
  j.key("max");
  if (s.events > 0) j.number(static_cast<long long>(s.hits_max)); else j.null();
  j.key("total");
  j.number(s.hits_total);
  j.end_object();
  json_event(j, "first_event", s.have_first, s.first_enr, s.first_time);
  json_event(j, "last_event", s.have_first, s.last_enr, s.last_time);
  json_counts(j, "triggers", s.triggers);
  json_counts(j, "fits", s.fits);
  json_counts(j, "generated", s.generated);
  j.key("error");
  if (s.damaged) {
    j.begin_object();
    // The key itself tells the unit of the position, so a reader has to look for either "line" or
    // "byte" in the error object.
    j.key(s.error_where);
    j.number(s.error_pos);
    j.key("code");
    j.number(static_cast<long long>(s.error_code));
    j.key("message");
    j.string(s.error_text);
    j.end_object();
  } else {
    j.null();
  }
  j.end_object();
  // One object stays on one line because line breaks in strings are escaped. A NUL byte is escaped
  // too, so %s cannot stop early.
  std::printf("%s\n", j.text().c_str());
}

int format_of_letter(const char *text) {
  // Exactly one character is accepted: "o" selects a format, while "os" and an empty argument give
  // -1.
  if (text == nullptr || text[0] == '\0' || text[1] != '\0') return -1;
  switch (text[0]) {
    case 'o': return VEXO_FORMAT_F2000;
    case 'm': return VEXO_FORMAT_MORVEL;
    case 'h': return VEXO_FORMAT_HALVEK;
    case 'q': return VEXO_FORMAT_QEL;
    default: return -1;
  }
}

// Lies above any character code, so an option without a short form cannot collide with a letter in
// the switch.
enum { kQuiet = 1000 };

const struct option kLongOptions[] = {
    {"format", required_argument, nullptr, 'a'}, {"json", no_argument, nullptr, 'j'},
    {"events", required_argument, nullptr, 'n'}, {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0}};

// 0 to go on, else the exit status + 1 (help and version end the run).
int parse_options(int argc, char **argv, Options &opt) {
  // Silences getopt's own messages. The colon that opens the option string makes a missing
  // argument return ':' instead of '?', so the two errors can be told apart.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":a:jn:hV", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'a':
        opt.format = format_of_letter(optarg);
        if (opt.format < 0) {
          vexo_errorprintf("Unknown format %s", optarg);
          return 3;
        }
        break;
      case 'j':
        opt.json = true;
        break;
      case 'n': {
        char *end = nullptr;
        const long long v = std::strtoll(optarg, &end, 10);
        // Rejects an argument without digits, one with trailing text such as "12x", and a negative
        // number. strtoll clamps a number that is too large to the greatest long long, which in
        // practice means no limit.
        if (end == optarg || *end != '\0' || v < 0) {
          vexo_errorprintf("Option -n requires a number >= 0");
          return 3;
        }
        opt.max_events = v;
        break;
      }
      case kQuiet:
        opt.quiet = true;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        // Flushing here lets a failed write of the help text show in the exit status: 1 stands for
        // exit 0, and 2 for exit 1.
        return std::fflush(stdout) == 0 ? 1 : 2;
      case 'V':
        std::printf("%s\n", kVersion);
        return std::fflush(stdout) == 0 ? 1 : 2;
      case ':':
        vexo_errorprintf("Option %s requires an argument", argv[optind - 1]);
        return 3;
      default:
        // For an unknown short option getopt leaves the letter in optopt. For an unknown long one
        // optopt is 0, and the whole argument is shown instead.
        if (optopt != 0)
          vexo_errorprintf("Unrecognized option %c", optopt);
        else
          vexo_errorprintf("Unrecognized option %s", argv[optind - 1]);
        return 3;
    }
  }
  return 0;
}

int run(int argc, char **argv) {
  Options opt;
  const int done = parse_options(argc, argv, opt);
  if (done == 3) {
    // After an error the usage goes to standard error, so a program reading standard output does
    // not take it for results.
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (done != 0) return done - 1;

  // Read only after option parsing, when optind marks the first operand.
  std::vector<std::string> names(argv + optind, argv + argc);
  if (names.empty()) names.emplace_back("-");

  // One header and one event serve every file; a header is large.
  auto ar = std::make_unique<array>();
  // Shared by all files, so both are initialised once before the loop and freed once after it.
  mevt ev;
  vexo_init_array(ar.get());
  vexo_init_mevt(&ev);
  vexo_cli::Progress progress(opt.quiet);
  int status = 0;
  for (const std::string &arg : names) {
    const bool is_stdin = arg == "-";
    const std::string shown = is_stdin ? "stdin" : arg;
    const char *open_name = is_stdin ? "" : arg.c_str();
    mcfile *fp = vexo_mcopen(open_name, "r", opt.format);
    if (fp == nullptr) {
      // The progress line has to go before the warning, or the message would continue on the same
      // terminal line.
      progress.clear();
      const std::string cause = vexo_cli::open_failure_cause(open_name);
      if (cause.empty())
        vexo_warnprintf("%s: Could not open for reading", shown.c_str());
      else
        vexo_warnprintf("%s: Could not open for reading: %s", shown.c_str(), cause.c_str());
      // A file that fails does not stop the run. The status is never set back to 0, so one failure
      // among many still shows at exit.
      status = 1;
      continue;
    }
    // A fresh summary per file, so that no counts, runs or error carry over from the one before.
    Summary s;
    s.name = shown;
    s.compression = is_stdin ? "none" : compression_of(arg);
    progress.start_file(shown.c_str(), fp->fp);
    // The header structure is reused, so what the previous file put there is cleared before the
    // next header is read.
    vexo_clear_array(ar.get());
    read_file(fp, opt, s, *ar, ev, progress);
    // The summary owns copies of all it prints, so the file can be closed first. Progress still
    // holds the old descriptor, so no event may be reported until start_file() is called again.
    vexo_mcclose(fp);
    // Erased before the summary is printed, since standard output and standard error may share one
    // terminal.
    progress.clear();
    if (s.damaged) status = 1;
    if (opt.json)
      print_json(s);
    else
      print_text(s);
    // Compares addresses, not text, so a name given twice is not mistaken for the last one. JSON
    // output gets no blank lines between its objects.
    if (!opt.json && &arg != &names.back()) std::printf("\n");
  }
  vexo_free_mevt(&ev);
  vexo_free_array(ar.get());
  // The flush reports output still buffered, and ferror() an earlier write that failed. Either one
  // overrides the status of the files.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    vexo_errorprintf("stdout: Could not write the output completely");
    return 1;
  }
  return status;
}

}  // namespace
}  // namespace vexo_info

int main(int argc, char **argv) {
  program_name = "vexo-info";
  return vexo_info::run(argc, argv);
}
