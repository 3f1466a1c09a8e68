// The cleaning option language: a list of booked cuts, the parser that
// books one cut from an option argument such as "r=2:3", the printer that
// describes the list, the help text, and the step that applies the list to
// an event.
#include <bit>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "clean/clean_internal.h"
#include "model/model_internal.h"
#include "vexo/messages.h"

extern "C" {
// The one list behind the vexo_*_cleaning wrappers at the end. A null opt with a zero count is the
// empty list, which ps_new_sel_opt can grow and ps_clear_sel_opt can clear again.
VEXO_API vexo_clean_hit_ps vexo_clean_hit = {0, 0, nullptr};
}

using namespace vexo::detail;

namespace {

// Raw string: blanks and line breaks between the delimiters reach the terminal as typed.
// ps_usage_cleaning writes it by size and not as a format, so percent signs in it need no
// doubling.
const char kUsage[] = R"HELP(               r=<first>:<last> reduce hits before fit
                 <first>= number of early hits to be removed
                 <last>= number of late hits to be removed
                 if a value is <0, take percentage of total hits
               R=<time1>:<time2> reduce hits before <time1>
                 and after <time2> (time window)
               c=<fold>:<win> use only <val>-fold coincident hits
                  within a window of <win> ns
               C=<fold>:<win> use only <val>-fold SKIP-coincident hits
                  within a window of <win> ns
               a=<ampl>:<amph>:<ch1>:<ch2> use only hits with 
                     <ampl> < amp < amph> for channels 
                     <ch1> <= ch <= <ch2> (default = all) 
               b=<totl>:<toth>:<ch1>:<ch2> use only hits with 
                     <totl> < tot < toth> for channels 
                     <ch1> <= ch <= <ch2> (default = all) 
               i=<time> remove hits isolated more than <time>ns
               I=<radius>:<time>:<num> remove space isolated hits 
                  more than <num> coincident (<time> [ns] window) hits 
                  should occur within the <radius> [m] 
               A=<n> remove additional (subsequent) hits 
                  after the <n>th hit in a channel
                  (e.g.  <n>=1 keeps only first LE)
               N=<ch1>[:<ch2>] remove hits in channel <ch1> 
                   if <ch2> is given all hits in the range
                     ch1..ch2 are removed 
               S=<n> remove hits in string <n> 
               j=<time> In case of 2 hits on the same string
                   coincident within <time>
                   remove both
                   (experimental X-talk filter)
               p=<num>:<amp> removes hits with amplitude><amp> 
                   within first <num> hits with (prepulse filter)
               f=<num>:<amp> remove the first <num> hits with 
                   amplitude larger than <amp>
               t=<ifit>:<rho>:<tmin>:<tmax> removes hits with
                   perp. dist. > <rho> and <tmin><tresi< <tmax> 
                   from fit <ifit>                           
               q=<ifit>:<rho> removes hits with perp. dist. < <rho> 
                   from fit <ifit>                           
               x=<window>:<min amp>:<ratio> remove smaller hits  coincident
                   within <window> ns (raw) with a hit of at
                   least <min amp> photoelectrons 
                   and <ratio> times the amplitude 
               X=<min amp>:<ratio> as 'x', but using time windows and
                   channel maps from Pirsen and Dallow and the amplitude ratio
               z=<k> calculate d_i=(t_i-<t>)(z_i-<z>) for all hits,
                  then remove k hits with
                    the largest d_i, if k>0
                    the smallest d_i, if k<0
               Z=<r>:<k> calculate d_i=(t_i-<t>)(z_i-<z>) for all hits,
                  calculate MEAN(d_i), RMS(d_i),
                  remove all hits with
                    d_i < MEAN - r * RMS, if k<0,
                    |d_i| > MEAN + r * RMS, if k=0,
                    d_i > MEAN + r * RMS, if k>0
.                  Keep in mind that -y Z=<r>:0 is different from
                  -y Z=<r>:-1 -y Z=<r>:1, since in the latter case
                  MEAN and RMS change between the two cleanings.
               u=<i>  remove hits not used by trigger <i> 
                  <i> is the ith TRIG_DEF (1..ntrigger_def)
                  This evaluetes the USES lines.
                  WARNING: If no trigger and/or no USES lines are present,
                  all hits are deleted !
               s=<splitorder>:<splitmode> remove 1 hit out of <splitorder> hits 
                          in a time ordered event, offset=<splitmode> 
               U=<i> remove hits not used by fit <i> 
                  <i> is the ith FIT_DEF (1..ntrigger_def)
                  This evaluates the USES lines.
                  WARNING: If no trigger and/or no USES lines are present,
                  all hits are deleted !

         WARNING: The cuts are processed in their order on the command line
           (i.e. they are booked by vexo_parse_cleaning) 

)HELP";

// One conversion target of a value format.
struct Target {
  // One of the two pointers is set, by the constructor the argument type picks. read_values tests
  // f alone, so a null float pointer would be taken for an integer target.
  float *f = nullptr;
  int *i = nullptr;
  Target(float *p) : f(p) {}  // NOLINT: implicit on purpose, for brace lists
  Target(int *p) : i(p) {}    // NOLINT
};

// no_match lets the caller try a shorter format on the same text, while out_of_range ends the
// attempt for good.
enum class Read { ok, no_match, out_of_range };

// Reads the values of `s` in the order of `targets`, separated by colons,
// as the standard formats "%f:%i:..." do: blanks before a number are
// skipped, an integer reads decimal, octal (leading 0) or hexadecimal
// (leading 0x), text after the last value is ignored. Unlike the standard
// conversions, an integer out of range is an error instead of a wrapped
// value. Targets are written only when every value reads.
Read read_values(const char *s, std::initializer_list<Target> targets) {
  // Values wait here by position until the whole text has read, which is what keeps the targets
  // untouched on failure. Four slots are the limit: a format with a fifth value needs longer
  // arrays first.
  float fv[4] = {0, 0, 0, 0};
  long iv[4] = {0, 0, 0, 0};
  std::size_t k = 0;
  for (const Target &t : targets) {
    // From the second value on, a colon must stand directly behind the previous number. Blanks are
    // skipped after the colon, not before it: "2: 3" reads, "2 :3" does not.
    if (k > 0) {
      if (*s != ':') return Read::no_match;
      ++s;
    }
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    char *end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    if (t.f != nullptr) {
      fv[k] = std::strtof(s, &end);
    } else {
      // Base 0 picks the notation from the prefix: 10 reads as ten, 010 as eight and 0x10 as
      // sixteen. Where long is wider than int the two comparisons catch the overflow, where it is
      // not ERANGE does.
      iv[k] = std::strtol(s, &end, 0);
      if (end != s && (errno == ERANGE || iv[k] < INT_MIN || iv[k] > INT_MAX)) return Read::out_of_range;
    }
    // No digits were consumed: an empty value, as in "2:", or text that is no number.
    if (end == s) return Read::no_match;
    s = end;
    ++k;
  }
  // Reached when every value has read. The second walk repeats the order of the first, so k finds
  // the same slots.
  k = 0;
  for (const Target &t : targets) {
    if (t.f != nullptr) *t.f = fv[k];
    else *t.i = static_cast<int>(iv[k]);
    ++k;
  }
  return Read::ok;
}

// Number of hits a value of the `r` cut stands for: a count from 1 on, a
// fraction of the present hits below 1, nothing otherwise.
int hit_count_of(float v, int nhits) {
  // The 0.5 rounds to the nearest count, and the clamp keeps it within the present hits: 2.5
  // becomes 3.0 and so 3, but 2 on an event with two hits. A negative value, zero or NaN fails
  // both tests and gives 0.
  if (v >= 1.0f) return clamp_to_int(static_cast<double>(v) + 0.5, 0, nhits);
  // A fraction is scaled by the hits present now: 0.25 of 10 hits is 2.5, plus 0.5 gives 3.
  if (v > 0.0f) return clamp_to_int(static_cast<double>(v) * nhits + 0.5, 0, nhits);
  return 0;
}

// The `r` description of one side: counts, percentages, or none.
std::string count_text(float v, const char *count_fmt, const char *percent_fmt, const char *none) {
  // Both formats must take exactly one int. The text is cut at 63 characters, so longer wording
  // needs a larger buffer. A fraction prints as a percentage: 0.125 gives 12.5 + 0.5 = 13. The
  // text for none is returned as it is, without formatting.
  char buf[64];
  if (v >= 1.0f)
    std::snprintf(buf, sizeof buf, count_fmt, clamp_to_int(static_cast<double>(v) + 0.5, INT_MIN, INT_MAX));
  else if (v > 0.0f)
    std::snprintf(buf, sizeof buf, percent_fmt, clamp_to_int(static_cast<double>(v) * 100 + 0.5, INT_MIN, INT_MAX));
  else
    return none;
  return buf;
}

// Books the entry once its values have read.
int book(vexo_clean_hit_ps *list, const hit_sel_options &entry) {
  // A successful call has appended a zeroed entry and raised modify_mhit, so the new slot is at
  // modify_mhit - 1. Callers come here after their checks, so a refused argument leaves no
  // half-filled entry in the list.
  if (ps_new_sel_opt(list) != 0) return 1;
  list->opt[list->modify_mhit - 1] = entry;
  return 0;
}

// The channel range of an amplitude or time-over-threshold window: the
// condition it breaks, or null when it is sound.
const char *channel_range_fault(int low_channel, int high_channel) {
  // A lower channel of -1 stands for all channels and needs -1 as the upper one too: -1:5 is
  // refused, 3:3 is a range of one channel. The returned text is the condition that should hold,
  // to be printed after "needs".
  if (low_channel == -1) return high_channel == -1 ? nullptr : "high_channel == -1";
  return high_channel >= low_channel ? nullptr : "high_channel >= low_channel";
}

// Picks the value format by letter, trying the longest form first, because a shorter one would
// also match and silently drop the last values. Returns 0 when the cut is booked, 1 when it is
// refused. A new letter also needs its case in describe and apply.
int parse_values(char letter, const char *rest, vexo_clean_hit_ps *list) {
  // Zeroes all fields, so values that a letter does not read are 0 in the booked entry.
  hit_sel_options o{};
  o.cut = letter;
  // An integer out of range fails the whole argument: no shorter format
  // may take the values before it.
  bool out_of_range = false;
  // Once a number is out of range, every later call fails too. With a=1:2:99999999999:5 the
  // four-value form reports the range error, and the two-value form may not then book the cut for
  // all channels.
  auto scan_values = [&](std::initializer_list<Target> targets) {
    if (out_of_range) return false;
    const Read r = read_values(rest, targets);
    out_of_range = r == Read::out_of_range;
    return r == Read::ok;
  };
  switch (letter) {
    // Four letters share this format. For r and R the channels may be given and are stored, but
    // apply passes on just the two floats.
    case 'r':
    case 'R':
    case 'a':
    case 'b': {
      if (!scan_values({&o.fa1, &o.fa2, &o.ia1, &o.ia2})) {
        if (!scan_values({&o.fa1, &o.fa2})) return 1;
        // The mark for all channels, by which describe leaves the range out of its text. An
        // argument with three values ends here too, its third value being ignored.
        o.ia1 = o.ia2 = -1;
      }
      // r and R are exempt, since their channels have no effect.
      if (letter == 'a' || letter == 'b') {
        if (const char *fault = channel_range_fault(o.ia1, o.ia2)) {
          vexo_errorprintf(" Cleaning %c, channel range %i to %i refused, needs %s ", letter, o.ia1,
                           o.ia2, fault);
          return 1;
        }
      }
      return book(list, o);
    }
    case 'I':
      return scan_values({&o.fa1, &o.fa2, &o.ia1}) ? book(list, o) : 1;
    case 'N':
      if (scan_values({&o.ia1, &o.ia2})) {
        // An explicit range must not run backwards. N=5:5 is accepted and means one channel.
        if (o.ia2 < o.ia1) {
          vexo_errorprintf(" Cleaning N, upper channel %i smaller lower %i ", o.ia2, o.ia1);
          return 1;
        }
        return book(list, o);
      }
      // An upper channel of 0 marks the single-channel form. describe prints one channel for it,
      // and vexo_rm_channels_h raises an upper bound below the lower one: N=7 is stored as 7 and 0
      // and removes channel 7.
      o.ia2 = 0;
      return scan_values({&o.ia1}) ? book(list, o) : 1;
    case 'A':
    case 'S':
    case 'U':
    case 'u':
    case 'z':
      return scan_values({&o.ia1}) ? book(list, o) : 1;
    // The integer comes first in the text here, while Z reads its float first. The order of the
    // targets is the order on the command line, whatever the order of the fields.
    case 'C':
    case 'c':
    case 'f':
    case 'p':
    case 'q':
      return scan_values({&o.ia1, &o.fa1}) ? book(list, o) : 1;
    case 'X':
      if (!scan_values({&o.fa1, &o.fa2})) {
        if (!scan_values({&o.fa1})) return 1;
        // Default amplitude ratio when just the threshold is given: X=3 is booked as threshold 3
        // and ratio 0.2.
        o.fa2 = 0.2f;
      }
      return book(list, o);
    // As X, but with the time window in front, so threshold and ratio sit one field further on
    // than in X.
    case 'x':
      if (!scan_values({&o.fa1, &o.fa2, &o.fa3})) {
        if (!scan_values({&o.fa1, &o.fa2})) return 1;
        o.fa3 = 0.2f;
      }
      return book(list, o);
    case 'Z':
      return scan_values({&o.fa1, &o.ia1}) ? book(list, o) : 1;
    case 'i':
    case 'j':
      return scan_values({&o.fa1}) ? book(list, o) : 1;
    case 's': {
      if (!scan_values({&o.ia1, &o.ia2})) return 1;
      // Magnitude of the order, since a negative order is allowed and reverses the selection in
      // vexo_rm_split_h. The 64-bit type holds it even for INT_MIN, whose negation overflows an
      // int.
      const std::int64_t order = o.ia1 < 0 ? -static_cast<std::int64_t>(o.ia1) : o.ia1;
      // The mode is compared with i % order later, so it must be one of 0..order-1: 3:2 and -3:2
      // pass, 3:3 does not. Order 0 is refused with any mode, as no mode lies below it.
      if (o.ia2 < 0 || o.ia2 >= order) {
        vexo_errorprintf(
            " Cleaning s, upper <splitorder> value bounded to 6 (>1), is %i; <splitmode> value "
            "between 0 and <splitorder> ",
            o.ia2);
        return 1;
      }
      return book(list, o);
    }
    // The fit number comes first, then the radius and the two time residual bounds. With four
    // values it fills all the slots of read_values.
    case 't':
      return scan_values({&o.ia1, &o.fa1, &o.fa2, &o.fa3}) ? book(list, o) : 1;
    default:
      vexo_errorprintf("Unknown extended option %c", letter);
      return 1;
  }
}

// Prints one entry, k being its position counted from 1. The conventions set in parse_values are
// read back here, so a changed default mark must change in both places. A letter without a case
// prints nothing.
void describe(int k, const hit_sel_options &o) {
  const double f1 = o.fa1, f2 = o.fa2, f3 = o.fa3;
  switch (o.cut) {
    case 'r': {
      // Named strings keep the text alive until vexo_msgprintf has used the c_str pointers.
      const std::string early = count_text(o.fa1, "remove %i early", "remove %i %% early", "no early");
      const std::string late =
          count_text(o.fa2, "remove %i late hits", "remove %i %% late hits", "no late hits");
      vexo_msgprintf("%i. %s, %s", k, early.c_str(), late.c_str());
      break;
    }
    case 'R':
      vexo_msgprintf("%i. Remove hits earlier than %f ns and later %f ns", k, f1, f2);
      break;
    case 'a':
      if (o.ia1 == -1)
        vexo_msgprintf("%i. use only hits %.2f < amp < %.2f", k, f1, f2);
      else
        vexo_msgprintf("%i. Use only hits %.2f < amp < %.2f for %d <= chn <= %d", k, f1, f2, o.ia1,
                       o.ia2);
      break;
    case 'b':
      if (o.ia1 == -1)
        vexo_msgprintf("%i. Use only hits with %.2f < TOT < %.2f", k, f1, f2);
      else
        vexo_msgprintf("%i. Use only hits %.2f < TOT < %.2f for %d <= chn <= %d", k, f1, f2, o.ia1,
                       o.ia2);
      break;
    case 'c':
      vexo_msgprintf("%i. use only %i-fold coincident (%.1fns) hits", k, o.ia1, f1);
      break;
    case 'C':
      vexo_msgprintf("%i. use only %i-fold skip coincident (%.1fns) hits", k, o.ia1, f1);
      break;
    case 'i':
      vexo_msgprintf("%i. Remove isolated (by more than %f ns) hits", k, f1);
      break;
    case 'I':
      vexo_msgprintf("%i. Remove hits with less then %i neighbours within", k, o.ia1);
      vexo_msgprintf("       radius %fm and time window %f ns", f1, f2);
      break;
    case 'A':
      vexo_msgprintf("%i. Remove all but the first %i hits in each channel", k, o.ia1);
      break;
    case 'N':
      // 0 is the mark parse_values stores for a single channel.
      if (o.ia2 != 0)
        vexo_msgprintf("%i. Remove all hits in channels %i to %i", k, o.ia1, o.ia2);
      else
        vexo_msgprintf("%i. Remove all hits in channel %i", k, o.ia1);
      break;
    case 'S':
      vexo_msgprintf("%i. Remove all hits in string %i", k, o.ia1);
      break;
    case 'j':
      vexo_msgprintf("%i. Remove hits in time-coincident pairs (dt=%fns) with smaller ADC hits", k, f1);
      break;
    case 'p':
      vexo_msgprintf("Remove hits with adc < %.2f within first %i hits ", f1, o.ia1);
      break;
    case 'f':
      vexo_msgprintf("Remove earliest %i hits with adc < %.2f ", o.ia1, f1);
      break;
    case 't':
      vexo_msgprintf("remove hits outside of radius %.2f and time-resi %.2f <time<%.2f for fit %i ", f1,
                     f2, f3, o.ia1);
      break;
    case 'q':
      vexo_msgprintf("remove hits inside of radius %.2f for fit %i ", f1, o.ia1);
      break;
    case 'x':
      vexo_msgprintf("%i. Remove cross talk within %f ns window,", k, f1);
      vexo_msgprintf("       amplitude threshold %f", f2);
      vexo_msgprintf("       min. amplitude ratio %f", f3);
      break;
    case 'X':
      vexo_msgprintf("%i. Remove cross talk using channel maps,", k);
      vexo_msgprintf("       amplitude threshold %f", f1);
      vexo_msgprintf("       min. amplitude ratio %f", f2);
      break;
    // The sign of ia1 chooses the end of the ranking and its magnitude is the count. INT_MIN has
    // no positive int, so INT_MAX is printed in its place.
    case 'z':
      if (o.ia1 > 0)
        vexo_msgprintf("%i. Remove %i hits with highest (t-t_bar)*(z-z_bar)", k, o.ia1);
      else if (o.ia1 < 0)
        vexo_msgprintf("%i. Remove %i hits with lowest (t-t_bar)*(z-z_bar)", k,
                       o.ia1 == INT_MIN ? INT_MAX : -o.ia1);
      else
        vexo_msgprintf("%i. Remove no hits with according to (t-t_bar)*(z-z_bar)", k);
      break;
    case 'Z':
      if (o.ia1 > 0)
        vexo_msgprintf("%i. Remove hits with (t-t_bar)*(z-z_bar) above %f*sigma ((t)(z))", k, f1);
      else if (o.ia1 < 0)
        vexo_msgprintf("%i. Remove hits with (t-t_bar)*(z-z_bar) below %f*sigma ((t)(z))", k, f1);
      else
        vexo_msgprintf("%i. Remove hits with (t-t_bar)*(z-z_bar) above and below %f*sigma ((t)(z))",
                       k, f1);
      break;
    case 'u':
      vexo_msgprintf("%i. Remove hits which are not used by Trigger %i", k, o.ia1);
      break;
    case 'U':
      vexo_msgprintf("%i. Remove hits which are not used by Fit %i", k, o.ia1);
      break;
    case 's':
      vexo_msgprintf("%i. Remove 1 hit out of %i, beginning at %ith hit in time", k, o.ia1, o.ia2);
      break;
    default:
      break;
  }
}

// Runs one cut. The counts the removal functions return are dropped, because ps_exec_cleaning
// compares the hits before and after the whole list. Argument order differs between the functions,
// for example integer first for c and float first for Z, so match each call to its declaration.
void apply(mevt *e, const array *a, const hit_sel_options &o) {
  switch (o.cut) {
    case 'r': {
      // Both sides are computed from the hits present before the cut. With r=0.25:0.25 on 10 hits,
      // 3 early and 3 late hits go and 4 stay. Taking the late share of the 7 left after the first
      // removal would give another count.
      const int n = hit_count(e);
      const int early = hit_count_of(o.fa1, n);
      const int late = hit_count_of(o.fa2, n);
      if (early != 0 || late != 0) {
        vexo_rm_earliest_h(a, e, early);
        vexo_rm_latest_h(a, e, late);
      }
      break;
    }
    case 'R': vexo_rm_interval_h(a, e, o.fa1, o.fa2); break;
    case 'a': vexo_rm_amp_h(a, e, o.fa1, o.fa2, o.ia1, o.ia2); break;
    case 'b': vexo_rm_tot_h(a, e, o.fa1, o.fa2, o.ia1, o.ia2); break;
    case 'c': vexo_rm_nocoinc_h(a, e, o.ia1, o.fa1); break;
    case 'C': vexo_rm_snocoinc_h(a, e, o.ia1, o.fa1); break;
    case 'i': vexo_rm_isolate_h(a, e, o.fa1); break;
    case 'I': vexo_rm_local_h(a, e, o.fa1, o.fa2, o.ia1); break;
    case 'A': vexo_rm_additional_h(a, e, o.ia1); break;
    // ia2 may be 0 here, for a single channel.
    case 'N': vexo_rm_channels_h(a, e, o.ia1, o.ia2); break;
    case 'S': vexo_rm_string_h(a, e, o.ia1); break;
    case 'j': vexo_rm_coinc_h(a, e, o.fa1); break;
    case 'p': vexo_rm_early_amp_h(a, e, o.ia1, o.fa1); break;
    case 'f': vexo_rm_amp_early_h(a, e, o.ia1, o.fa1); break;
    case 't': vexo_rm_dt_rho_h(a, e, o.ia1, o.fa1, o.fa2, o.fa3); break;
    case 'q': vexo_rm_inrho_h(a, e, o.ia1, o.fa1); break;
    case 'x': vexo_rm_xtalk_h(a, e, o.fa1, o.fa2, o.fa3); break;
    case 'X': vexo_rm_xtalk_map_h(a, e, o.fa1, o.fa2); break;
    case 'z': vexo_rm_garbel_h(a, e, o.ia1); break;
    case 'Z': vexo_rm_garbel_s_h(a, e, o.fa1, o.ia1); break;
    case 'u': vexo_rm_uses_h(a, e, o.ia1); break;
    case 'U': vexo_rm_fuses_h(a, e, o.ia1); break;
    case 's': vexo_rm_split_h(a, e, o.ia1, o.ia2); break;
    // parse_values has no case for M and T, so an entry carries these letters only when its cut
    // was set some other way.
    case 'M': vexo_rm_mult_h(a, e, o.ia1); break;
    case 'T': vexo_rm_tunnel_h(a, e, o.ia1); break;
    default: break;
  }
}

// Whether a cut, on an event with hits, brings them into time order
// before anything it does depends on their order.
bool opens_in_time_order(const hit_sel_options &o, const array *a) {
  // A wrong true would leave the hits in time order where the next cut, or the caller, would
  // otherwise meet the order by channel. A wrong false costs an extra sort. So a cut belongs here
  // only if it surely sorts by time: x and X depend on the array, and p and f return before
  // sorting when their number is not positive.
  switch (o.cut) {
    case 'R':
    case 'i':
    case 'j':
    case 's': return true;
    case 'x':
    case 'X': return a != nullptr;
    case 'p':
    case 'f': return o.ia1 > 0;
    default: return false;
  }
}

// Applies the run of cuts opt[0..n) that judge each hit by itself and
// then, when num is given, keeps the first *num hits of each channel in
// time order. True when the first hits are done too.
bool apply_run(mevt *e, const array *a, const hit_sel_options *opt, int n, const int *num) {
  // With false the caller runs the A cut itself, which does nothing on an empty event.
  if (hit_count(e) == 0) return false;
  constexpr int kMost = 16;
  HitWindow w[kMost];
  bool interval = false;
  // Stops at the array's size. For a longer run the windows are not used, and the cuts go one by
  // one further down.
  for (int k = 0; k < n && k < kMost; ++k) {
    w[k] = window_of(opt[k]);
    // An R cut leaves the hits in time order when applied alone, so a run containing one must do
    // the same.
    interval |= opt[k].cut == 'R';
  }
  if (n <= kMost) {
    // Nothing in the run asks for a sort, so a single pass over the hits does, and their order
    // stays as it was.
    if (!interval && num == nullptr) {
      remove_outside_windows(e, w, n);
      return false;
    }
    // Removal, time sort and first hits in one step. When it reports false, the one-by-one path
    // below does the work.
    if (cut_and_sort(a, e, w, n, num)) return num != nullptr;
  }
  // Here an R cut sorts by itself, in vexo_rm_interval_h.
  for (int k = 0; k < n; ++k) apply(e, a, opt[k]);
  // This may decline, for instance when a channel number is outside its table. The false then
  // makes ps_exec_cleaning apply the A cut by channel.
  return num != nullptr && remove_additional_in_time_order(a, e, *num);
}

}  // namespace

// Appends one zeroed entry and returns 0, or returns 1 with the list unchanged. A null opt or a
// count that is not positive is taken as an empty list.
extern "C" int ps_new_sel_opt(vexo_clean_hit_ps *list) {
  if (list == nullptr) return 1;
  const int n = list->opt != nullptr && list->modify_mhit > 0 ? list->modify_mhit : 0;
  // Keeps n + 1 within int.
  if (n == INT_MAX) return 1;
  // The result goes to a separate pointer because a failed realloc leaves the old block valid, and
  // the list must still own it. opt therefore has to come from the malloc family. A successful
  // call may move the block, so pointers to earlier entries do not survive it.
  void *grown = std::realloc(list->opt, (static_cast<std::size_t>(n) + 1) * sizeof(hit_sel_options));
  if (grown == nullptr) return 1;
  list->opt = static_cast<hit_sel_options *>(grown);
  list->opt[n] = hit_sel_options{};
  list->modify_mhit = n + 1;
  return 0;
}

// Frees the entries, not the list structure. Resetting pointer and count allows a second clear, or
// new bookings, afterwards.
extern "C" void ps_clear_sel_opt(vexo_clean_hit_ps *list) {
  if (list == nullptr) return;
  std::free(list->opt);
  list->opt = nullptr;
  list->id = 0;
  list->modify_mhit = 0;
}

extern "C" void ps_usage_cleaning(void) {
  // The -1 leaves out the terminating null character.
  std::fwrite(kUsage, 1, sizeof kUsage - 1, stderr);
  std::fflush(stderr);
}

// Splits the argument into its letter and its values and hands both to parse_values. Returns 0
// when a cut was booked, 1 otherwise. A null argument is handled like an empty one and refused.
extern "C" int ps_parse_sel_opt(const char *optarg, const char *, vexo_clean_hit_ps *list) {
  if (list == nullptr) return 1;
  const char *arg = optarg != nullptr ? optarg : "";
  // "letter=rest", rest up to the first blank, as "%c=%s" reads it, but
  // into text as long as the argument itself.
  const char letter = arg[0] != '\0' ? arg[0] : ' ';
  std::string rest;
  // arg[1] is looked at only once arg[0] is known not to be the terminator. The equals sign must
  // be the second character.
  bool ok = arg[0] != '\0' && arg[1] == '=';
  if (ok) {
    // Blanks behind the equals sign are skipped and text from the next blank on is dropped: "r=
    // 2:3 abc" leaves "2:3". If nothing is left, as with "r=", the argument is refused.
    const char *r = arg + 2;
    while (std::isspace(static_cast<unsigned char>(*r))) ++r;
    const char *end = r;
    while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    rest.assign(r, end);
    ok = !rest.empty();
  }
  if (!ok) {
    // For an empty argument the letter is a blank, so no null character gets into the message.
    vexo_errorprintf("Unable to parse extended option %s, %c %s", arg, letter, rest.c_str());
    return 1;
  }
  return parse_values(letter, rest.c_str(), list);
}

// The heading appears even for an empty or null list. Entries are printed in the order in which
// they are applied.
extern "C" void ps_print_sel_opt(const char *, const vexo_clean_hit_ps *list) {
  vexo_msgprintf("Event preprocessing hit cleaning:");
  if (list == nullptr || list->opt == nullptr) return;
  for (int k = 0; k < list->modify_mhit; ++k) describe(k + 1, list->opt[k]);
}

// Returns the number of hits removed by the whole list. An event without hits returns at once, its
// channel and string counts untouched.
extern "C" int ps_exec_cleaning(mevt *e, const array *a, const vexo_clean_hit_ps *list) {
  const int before = hit_count(e);
  if (before <= 0) return 0;
  if (list != nullptr && list->opt != nullptr) {
    // A run of cuts that judge each hit by itself waits for the cut after
    // it: they remove the same hits together as one by one, and the sort
    // a time window owes is done on the hits they all keep.
    int run = -1;
    // Example for R, a, A, i: R opens a run at 0 and a joins it. At A the following i sorts by
    // time, so apply_run gets two cuts and the hit number of A. If it reports done, A is skipped,
    // otherwise A is applied normally. Then i runs by itself.
    for (int k = 0; k < list->modify_mhit; ++k) {
      const hit_sel_options &o = list->opt[k];
      if (judges_each_hit(o.cut)) {
        if (run < 0) run = k;
        continue;
      }
      // The first hits of each channel, when time order follows, are found
      // in time order: the order by channel would not outlive the next cut.
      const bool first_in_time = o.cut == 'A' && k + 1 < list->modify_mhit &&
                                 opens_in_time_order(list->opt[k + 1], a);
      // Without a pending run the pointer is at k and the count is 0, so apply_run just looks for
      // the first hits of each channel.
      const bool done =
          (run >= 0 || first_in_time) &&
          apply_run(e, a, list->opt + (run >= 0 ? run : k), run >= 0 ? k - run : 0,
                    first_in_time ? &o.ia1 : nullptr);
      run = -1;
      if (!done) apply(e, a, o);
    }
    // A run at the end of the list has no later cut to trigger it and would be lost without this
    // call.
    if (run >= 0) apply_run(e, a, list->opt + run, list->modify_mhit - run, nullptr);
  }
  // The removal functions leave nch and nstr alone, so both are brought up to date once, after the
  // last cut. This happens for a null list as well.
  count_channels_and_strings(e, &e->nch, &e->nstr);
  return before - hit_count(e);
}

extern "C" void vexo_clear_cleaning_list(void) { ps_clear_sel_opt(&vexo_clean_hit); }

extern "C" void vexo_usage_cleaning(void) { ps_usage_cleaning(); }

// Returns 0 when the cut was added to the global list, 1 when the argument was refused.
extern "C" int vexo_parse_cleaning(const char *optarg, const char *progname) {
  return ps_parse_sel_opt(optarg, progname, &vexo_clean_hit);
}

extern "C" void vexo_print_cleaning(const char *progname) { ps_print_sel_opt(progname, &vexo_clean_hit); }

extern "C" int vexo_exec_cleaning(mevt *e, const array *a) {
  return ps_exec_cleaning(e, a, &vexo_clean_hit);
}
