// zavelt: concatenate, convert and filter event files.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/cli_common.h"
#include "zavelt.h"

namespace zavelt {
namespace {

struct HeaderDifference {
  int bit;
  const char *text;
};

constexpr HeaderDifference kHeaderDifferences[] = {
    {0x1, "  header uses different id/location"},
    {0x2, "  header uses different geometry"},
    {0x4, "  header uses different OMs/settings"},
    {0x8, "  header uses different calibrations"},
    {0x10, "  header uses different triggers"},
    {0x20, "  header uses different user blocks"},
    {0x40, "  header uses different fits"},
    {0x80, "  header uses different STATUS_DEF"},
};

const char *const kSortReports[] = {
    nullptr,
    "Hit sorting by channel number",
    "Hit sorting by hit time",
    "Hit sorting by OM depth",
    "Hit sorting by hit-id",
    nullptr,  // mt order: not reported
};

// Options whose argument may stand in the next word; used to tell a long
// option from the argument of a short one (-c --help is a comment).
constexpr const char kArgumentLetters[] = "nNsSdDmogqpIc";

enum class LongOption { none, help, version, clean_help };

LongOption find_long_option(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (std::strcmp(arg, "--help") == 0) return LongOption::help;
    if (std::strcmp(arg, "--version") == 0) return LongOption::version;
    if (std::strcmp(arg, "--clean=help") == 0) return LongOption::clean_help;
    if (arg[0] != '-' || arg[1] == '-') continue;
    for (const char *p = arg + 1; *p != '\0'; ++p) {
      if (std::strchr(kArgumentLetters, *p) != nullptr) {
        if (p[1] == '\0') ++i;  // the argument is the next word
        break;
      }
    }
  }
  return LongOption::none;
}

void print_settings(const Options &opt) {
  if (opt.recovery_mode) vexo_msgprintf("Try to skip errornous events");
  if (opt.prescale_freq != 0)
    vexo_msgprintf("Prescaling the input stream, writing every %i event", opt.prescale_freq);
  if (opt.event_select.num > 0) {
    vexo_msgprintf("Sqeezing %i events out of the data stream", opt.event_select.num);
    vexo_msgprintf(" These are :");
    for (int i = 0; i < opt.event_select.num; ++i) {
      std::fprintf(stderr, " %i ", opt.event_select.list[static_cast<std::size_t>(i)]);
      if (i % 10 == 9) std::fputc('\n', stderr);
    }
    std::fputc('\n', stderr);
  }
  if (opt.sortmethod > 0 && opt.sortmethod < 6 && kSortReports[opt.sortmethod] != nullptr)
    vexo_msgprintf("%s", kSortReports[opt.sortmethod]);
  if (opt.mult_nr > 1) vexo_msgprintf("Each event will written %i times", opt.mult_nr);
  if (opt.renumbering) vexo_msgprintf("Renumber events");
  if (opt.geofile != nullptr) vexo_msgprintf("Read geometry from file %s", opt.geofile);
  if (opt.skip_enr > 0) vexo_msgprintf("Skip %i events", opt.skip_enr);
  if (opt.max_enr >= 0) vexo_msgprintf("Read %i events", opt.max_enr);
  if (opt.skip_to != 0) vexo_msgprintf("Skip to event %i", opt.skip_to);
  if (opt.to_enr != 0) vexo_msgprintf("Read to event %i", opt.to_enr);
  if (opt.time_from != 0)
    vexo_msgprintf("Skip before %s (%lld)", otime(opt.time_from).c_str(),
                   static_cast<long long>(opt.time_from));
  if (opt.time_to != 0)
    vexo_msgprintf("Read until %s (%lld)", otime(opt.time_to).c_str(),
                   static_cast<long long>(opt.time_to));
  if (opt.no_output) vexo_msgprintf("No output");
}

// Header of a qel file from a geometry file, or of any ASCII event file.
int read_geo(const char *geofile, array *ar) {
  FILE *f = std::fopen(geofile, "r");
  if (f == nullptr) return -1;
  const int first = std::fgetc(f);
  std::fclose(f);
  if (first == EOF) return -1;
  if (first != 'V') return vexo_rarr_qel(geofile, ar);
  mcfile *gp = vexo_mcopen(geofile, "r", VEXO_FORMAT_F2000);
  if (gp == nullptr) return -1;
  const int r = vexo_rarr(gp, ar);
  vexo_mcclose(gp);
  return r;
}

// Add the -c/-C text to the output's comment. Every line gets its own
// comment mark: a line without one would end the preamble of an F2000
// output and make the file unreadable.
void add_header_comment(mcfile *out, const std::string &text, int format) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    vexo_concat_comment(&out->comment, line.c_str(), format);
    start = end;
  }
}

// Seconds since 1970 of an event, -1 when its date is not set.
time_t event_time(const mevt &ev) { return vexo_mjd_to_unixtime(ev.mjd, ev.secs); }

// The run's records and output, and the copy of its input files into it.
class Copier {
 public:
  Copier(Options &opt, int argc, char **history_argv)
      : opt_(opt), argc_(argc), history_argv_(history_argv), selected_(opt.event_select.list) {
    std::sort(selected_.begin(), selected_.end());
    vexo_init_mevt(&e_);
    vexo_init_array(a_.get());
    vexo_init_array(a2_.get());
  }
  ~Copier() {
    // An output still open here belongs to a run that failed: its stream is
    // closed without the footer that would make a broken copy look
    // complete, then the handle is released.
    if (out_ != nullptr) {
      vexo_pclose(out_->fp);
      out_->fp = nullptr;
      vexo_mcclose(out_);
    }
    vexo_free_mevt(&e_);
    vexo_free_array(a_.get());
    vexo_free_array(a2_.get());
  }
  Copier(const Copier &) = delete;
  Copier &operator=(const Copier &) = delete;

  // Open the output; false when it cannot be opened.
  bool open_output(const char *name, int format);
  // Read the header from a geometry file (-g): as read_geo.
  int read_geometry(const char *geofile) { return read_geo(geofile, a_.get()); }
  // Copy one input file; returns false when the run must end with status 1.
  bool copy_file(const char *infile, const char *infilen);
  // Flush and close the output, if any; false when anything written was lost.
  bool close_output();

  bool has_output() const { return out_ != nullptr; }
  int enr() const { return enr_; }
  int infile_enr() const { return infile_enr_; }
  bool output_broken() const { return output_broken_; }
  // An input could not be opened or a read error ended one early.
  bool input_lost() const { return input_lost_; }

 private:
  bool read_header(mcfile *fp, const char *infilen);
  bool write_output_header();
  void compare_header(const char *infilen);
  bool read_event(mcfile *fp, const char *infilen);
  void write_event();

  // The filters of the copy loop, on the event just read.
  bool wants_more_events(const mcfile *fp) const;
  bool beyond_last_event() const;
  bool before_first_event();
  bool selected_for_output() const;

  // The records are large (a header is about 1.4 MB), so exactly one event
  // and two headers exist for the whole run and are reused for every file.
  std::unique_ptr<array> a_ = std::make_unique<array>();   // written, and reads every event
  std::unique_ptr<array> a2_ = std::make_unique<array>();  // a later file's, compared with a_
  mevt e_;
  mcfile *out_ = nullptr;  // the output, or none

  Options &opt_;
  int argc_;
  char **history_argv_;
  std::vector<int> selected_;  // the -I numbers, sorted for the lookup
  int first_ = 1;
  int enr_ = 0;
  int infile_enr_ = 0;
  int outfile_enr_ = 0;
  int skip_i_ = 0;
  int progress_power_ = 10;
  bool write_failed_ = false;
  bool output_broken_ = false;
  bool input_lost_ = false;
  vexo_cli::Progress progress_{opt_.quiet};
};

bool Copier::open_output(const char *name, int format) {
  out_ = vexo_mcopen(name, "w", format);
  return out_ != nullptr;
}

bool Copier::read_header(mcfile *fp, const char *infilen) {
  int r;
  if (first_ && opt_.geofile == nullptr) {
    r = vexo_rarr(fp, a_.get());
  } else {
    vexo_clear_array(a2_.get());
    r = vexo_rarr(fp, a2_.get());
  }
  if (r == VEXO_EOF) {
    vexo_warnprintf("%s:%i: End of file during reading header", infilen, fp->fpos);
  } else if (r != VEXO_IO_OK) {
    if (opt_.geofile == nullptr && fp->format == VEXO_FORMAT_QEL) {
      vexo_warnprintf(" No QEL geofile");
    } else {
      vexo_errorprintf(" reading header %s line: %i ", infilen, fp->fpos);
      vexo_err_print(fp, static_cast<VEXO_ERROR_T>(r));
      if (!opt_.recovery_mode) return false;
      vexo_warnprintf("try to continue reading...");
    }
  }
  return true;
}

void Copier::compare_header(const char *infilen) {
  const int diff = vexo_comp_array(a_.get(), a2_.get());
  if ((diff & 0xff) == 0) return;
  vexo_warnprintf("%s: file uses a different file header", infilen);
  for (const auto &d : kHeaderDifferences)
    if (diff & d.bit) vexo_warnprintf("%s", d.text);
}

// Read the next event into e_; with -f, look for a good one in up to ten
// further reads. False ends the file.
bool Copier::read_event(mcfile *fp, const char *infilen) {
  int r = vexo_revt(fp, a_.get(), &e_);
  if (r == VEXO_IO_OK) {
    progress_.event();
    return true;
  }
  if (r == VEXO_EOF) return false;
  progress_.clear();
  vexo_errorprintf(" %s data-line=%i,  event=%i", infilen, fp->fpos, opt_.skip_enr + enr_ + 1);
  vexo_err_print(fp, static_cast<VEXO_ERROR_T>(r));
  if (!opt_.recovery_mode) {
    input_lost_ = true;
    return false;
  }
  vexo_warnprintf(" Try to scip the errornous events....... ");
  constexpr int kTries = 10;
  for (int failed = 1; failed <= kTries; ++failed) {
    if (vexo_revt(fp, a_.get(), &e_) == VEXO_IO_OK) {
      progress_.event();
      vexo_warnprintf("%s: %i errornous event%s skipped", infilen, failed, failed > 1 ? "s" : "");
      return true;
    }
  }
  vexo_msgprintf("%s: Giving up after %i tries to skip events", infilen, kTries);
  return false;
}

// -n counts over all files: once enough events have passed, later files
// contribute none.
bool Copier::wants_more_events(const mcfile *fp) const {
  if (opt_.max_enr == 0) return false;
  if (opt_.max_enr > 0 && enr_ >= opt_.max_enr) return false;
  return !std::feof(fp->fp);
}

// -N and -D: the event lies past the end of the wanted range, which ends
// the file.
bool Copier::beyond_last_event() const {
  if (opt_.to_enr != 0 && e_.enr > opt_.to_enr) return true;
  return opt_.time_to != 0 && event_time(e_) > opt_.time_to;
}

// -S and -d: the event lies before the start of the wanted range. The
// first event with the -S number opens the range for good.
bool Copier::before_first_event() {
  if (opt_.skip_to != 0) {
    if (e_.enr < opt_.skip_to) return true;
    opt_.skip_to = 0;
  }
  return opt_.time_from != 0 && event_time(e_) < opt_.time_from;
}

// -p and -I: whether a copied event is also written.
bool Copier::selected_for_output() const {
  if (opt_.prescale_freq != 0 && infile_enr_ % opt_.prescale_freq != 0) return false;
  return opt_.event_select.num == 0 ||
         std::binary_search(selected_.begin(), selected_.end(), e_.enr);
}

void Copier::write_event() {
  if (out_ == nullptr || !selected_for_output()) return;
  for (int i = 0; i < opt_.mult_nr; ++i) {
    if (opt_.renumbering) e_.enr = enr_ + 1;
    const int r = vexo_wevt(out_, &e_, a_.get());
    if (r != VEXO_IO_OK) {
      progress_.clear();
      vexo_warnprintf("%s: Error %i writing event %i", opt_.outfilen, r, enr_ + 1);
      write_failed_ = true;
    }
    ++outfile_enr_;
    // A stream in error (disk full, closed pipe) stays so: every further
    // write would fail as well, so the copy ends here.
    if (std::ferror(out_->fp)) {
      write_failed_ = output_broken_ = true;
      return;
    }
  }
}

// The output's history, comment and header, from the first input file.
bool Copier::write_output_header() {
  vexo_write_parameters(out_, argc_, history_argv_, kProgramVersion);
  if (!opt_.hdr_comment.empty()) add_header_comment(out_, opt_.hdr_comment, opt_.format_out);
  const int r = vexo_warr(out_, a_.get());
  if (r != VEXO_IO_OK) {
    vexo_errorprintf("(%i)  writing Header %s ", r, opt_.outfilen);
    return false;
  }
  return true;
}

bool Copier::copy_file(const char *infile, const char *infilen) {
  mcfile *fp = vexo_mcopen(infile, "r", opt_.format_in);
  if (fp == nullptr) {
    progress_.clear();
    const std::string cause = vexo_cli::open_failure_cause(infile);
    if (cause.empty())
      vexo_warnprintf("%s: Could not open for reading", infilen);
    else
      vexo_warnprintf("%s: Could not open for reading: %s", infilen, cause.c_str());
    input_lost_ = true;
    return true;
  }
  progress_.start_file(infilen, fp->fp);
  infile_enr_ = outfile_enr_ = 0;
  if (first_ && out_ != nullptr) vexo_mccpfp(fp, out_);
  if (opt_.recovery_mode) fp->sloppy = 1;

  const bool header_read = read_header(fp, infilen);
  progress_.clear();
  if (!header_read) {
    vexo_mcclose(fp);
    return false;
  }
  if (opt_.verbose_mode >= 2) vexo_msgprintf("%s: %s", infilen, format_version(fp));

  if (first_ && out_ != nullptr && !write_output_header()) {
    vexo_mcclose(fp);
    return false;
  }
  if (!(first_ && opt_.geofile == nullptr)) compare_header(infilen);

  while (skip_i_ < opt_.skip_enr) {
    if (vexo_skipevt(fp) != VEXO_IO_OK) break;
    ++skip_i_;
  }

  while (wants_more_events(fp)) {
    if (!read_event(fp, infilen)) break;
    ++infile_enr_;
    if (beyond_last_event()) break;
    if (before_first_event()) continue;
    if (vexo_clean_hit.modify_mhit > 0) vexo_exec_cleaning(&e_, a_.get());
    if (opt_.sortmethod != VEXO_NO_SORT) vexo_sort_hits(&e_, a_.get(), opt_.sortmethod);
    write_event();
    if (output_broken_) break;
    ++enr_;
    if (enr_ == opt_.max_enr) break;
    if (opt_.verbose_mode >= 2 && progress_power_ < 31 && infile_enr_ == (1 << progress_power_)) {
      progress_.clear();
      vexo_msgprintf("reading %s:.... %i events read", infile, infile_enr_);
      ++progress_power_;
    }
  }

  progress_.clear();
  if (opt_.verbose_mode >= 1) {
    vexo_msgprintf("%s: total %i events read", infile, infile_enr_);
    if (!opt_.no_output && opt_.outfile != nullptr)
      vexo_msgprintf("%s:.... %i events written", opt_.outfile, outfile_enr_);
  }
  vexo_mcclose(fp);
  first_ = 0;
  return true;
}

bool Copier::close_output() {
  if (out_ == nullptr) return true;
  bool ok = !write_failed_;
  if (std::fflush(out_->fp) != 0 || std::ferror(out_->fp)) ok = false;
  if (vexo_mcclose(out_) != 0) ok = false;
  out_ = nullptr;
  return ok;
}

// Ignoring SIGPIPE outright would be inherited by the compressors we start;
// an empty handler is reset at exec, yet lets our own writes to a closed
// pipe fail with EPIPE, so a lost output is reported instead of killing us.
extern "C" void ignore_signal(int) {}

void catch_broken_pipes() {
  struct sigaction sa {};
  sa.sa_handler = ignore_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

int run(int argc, char **argv) {
  // getopt reorders argv; the history records the command line as typed.
  std::vector<char *> history_argv(argv, argv + argc);
  history_argv.push_back(nullptr);

  switch (find_long_option(argc, argv)) {
    case LongOption::help:
      usage(stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case LongOption::version:
      std::printf("zavelt %s\n", kProgramVersion);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case LongOption::clean_help:
      vexo_usage_cleaning();
      return 0;
    case LongOption::none:
      break;
  }

  Options opt;
  parse_options(argc, argv, opt);
  if (opt.first_file >= argc && opt.format_in == VEXO_FORMAT_MORVEL) {
    // The morvel format cannot be read from standard input.
    ++opt.errflg;
    ++opt.verbose_mode;
  }
  if (opt.verbose_mode > 0) {
    vexo_msgprintf("Muon/Neutrino file copy program of Tesk");
    vexo_msgprintf("Version %s", kRevision);
  }
  if (opt.errflg > 0) {
    usage(stderr);
    return 2;
  }
  if (opt.verbose_mode > 0) print_settings(opt);

  Copier copier(opt, static_cast<int>(history_argv.size()) - 1, history_argv.data());
  if (opt.outfile == nullptr && opt.format_out != VEXO_FORMAT_MORVEL) {
    opt.outfile = "";
    opt.outfilen = "stdout";
  }
  if (opt.no_output) opt.outfilen = "/dev/null";
  if (!opt.no_output && opt.outfile != nullptr) {
    catch_broken_pipes();
    if (!copier.open_output(opt.outfile, opt.format_out)) {
      vexo_errorprintf("%s: Could not open for writing", opt.outfilen);
      return 1;
    }
  }

  if (opt.geofile != nullptr) {
    const int r = copier.read_geometry(opt.geofile);
    if (r == -1) {
      vexo_warnprintf("%s: End of file during reading geometry", opt.geofile);
    } else if (r != 0) {
      vexo_errorprintf(" (%i) reading geofile %s ", r, opt.geofile);
      if (!opt.recovery_mode) return 1;
    }
  }

  if (opt.first_file >= argc) {
    if (!copier.copy_file("", "stdin")) return 1;
  } else {
    for (int i = opt.first_file; i < argc && !copier.output_broken(); ++i)
      if (!copier.copy_file(argv[i], argv[i])) return 1;
  }

  // A lost input is a failure a script must see: `zavelt -o all *.f2k &&
  // rm *.f2k` would otherwise delete data that never reached the output.
  int status = copier.input_lost() ? 1 : 0;
  if (copier.has_output() && !copier.close_output()) {
    vexo_errorprintf("%s: Could not write the output completely", opt.outfilen);
    status = 1;
  }
  if (opt.verbose_mode >= 1 && copier.infile_enr() != copier.enr())
    vexo_msgprintf("%i events read", copier.enr());
  return status;
}

}  // namespace

const char *format_version(const mcfile *fp) {
  static std::string text;
  char buf[128];
  switch (fp->format) {
    case VEXO_FORMAT_MORVEL: {
      const morvel_fp_t &m = fp->info.morvel;
      text = "Morvel binary, ";
      text += m.mc ? "MC, " : "data, ";
      switch (fp->fmajor) {
        case 1: text += "New Kravin "; break;
        case 0: text += "Old Kravin "; break;
        case -1: text += "Lurvik "; break;
        default: text += "Unknown "; break;
      }
      text += "dialect";
      if (m.swap) text += ", swapped";
      if (m.fortran_recs) text += ", Fortran";
      break;
    }
    case VEXO_FORMAT_HALVEK:
      if (fp->fmajor < 0)
        std::snprintf(buf, sizeof buf, "Halvek ASCII, extended format %lld",
                      -static_cast<long long>(fp->fmajor));
      else
        std::snprintf(buf, sizeof buf, "Halvek ASCII, original format %i", fp->fmajor);
      text = buf;
      break;
    case VEXO_FORMAT_QEL:
      std::snprintf(buf, sizeof buf, "QEL ASCII, format %i", fp->fmajor);
      text = buf;
      break;
    case VEXO_FORMAT_F2000:
      std::snprintf(buf, sizeof buf, "Ovanta ASCII, format F2000.%i.%i", fp->fmajor, fp->fminor);
      text = buf;
      break;
    default:
      text = "Unknown format";
      break;
  }
  return text.c_str();
}

}  // namespace zavelt

int main(int argc, char **argv) {
  program_name = "zavelt";
  return zavelt::run(argc, argv);
}
