// Cross-talk removal: small hits induced by a large hit at about the same
// raw time, on the same string or on the channels of a built-in map.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "clean/clean_internal.h"

using namespace vexo::detail;

namespace {

// The detector the map describes has hit channels 0 to 301.
constexpr int kMapChannels = 302;

// One row of the talker map: a range of talker channels sharing a list of
// listener channels (at most six).
struct TalkerRow {
  int first, last;
  int nlisten;
  int listen[6];
};

constexpr TalkerRow kTalkerRows[] = {
    {87, 87, 1, {112}},
    {88, 89, 3, {112, 115, 117}},
    {92, 92, 1, {117}},
    {97, 97, 2, {118, 119}},
    {98, 99, 1, {118}},
    {100, 101, 1, {120}},
    {114, 114, 1, {88}},
    {115, 115, 2, {88, 89}},
    {117, 117, 1, {90}},
    {123, 123, 3, {148, 150, 151}},
    {125, 125, 1, {148}},
    {128, 129, 1, {153}},
    {130, 131, 3, {153, 154, 155}},
    {138, 138, 2, {144, 145}},
    {148, 150, 1, {123}},
    {152, 153, 3, {128, 129, 130}},
    {154, 157, 2, {129, 130}},
    {158, 165, 5, {186, 187, 188, 190, 191}},
    {166, 166, 1, {190}},
    {167, 167, 3, {186, 190, 191}},
    {168, 170, 4, {186, 190, 191, 192}},
    {172, 172, 2, {186, 190}},
    {186, 187, 2, {160, 161}},
    {188, 188, 1, {163}},
    {190, 191, 1, {164}},
    {195, 195, 2, {222, 223}},
    {197, 197, 2, {222, 223}},
    {199, 199, 2, {222, 223}},
    {222, 225, 1, {197}},
    {232, 233, 2, {260, 261}},
    {235, 235, 1, {261}},
    {248, 248, 1, {255}},
    {255, 255, 1, {248}},
    {259, 261, 1, {232}},
    {264, 264, 1, {232}},
    {267, 273, 4, {296, 297, 298, 299}},
    {274, 277, 6, {296, 297, 298, 299, 300, 301}},
    {278, 278, 5, {297, 298, 299, 300, 301}},
    {279, 279, 6, {296, 297, 298, 299, 300, 301}},
    {280, 280, 4, {288, 298, 299, 300}},
    {281, 282, 2, {288, 289}},
    {283, 283, 1, {288}},
    {284, 284, 1, {290}},
    {285, 285, 1, {291}},
    {288, 288, 2, {280, 283}},
    {289, 289, 2, {281, 282}},
    {296, 297, 4, {270, 271, 273, 275}},
    {299, 299, 3, {270, 273, 275}},
};

// Per channel, the row of its listeners, or null; built once.
const std::array<const TalkerRow *, kMapChannels> &talker_table() {
  static const auto table = [] {
    std::array<const TalkerRow *, kMapChannels> t{};
    for (const TalkerRow &row : kTalkerRows)
      for (int c = row.first; c <= row.last; ++c) t[static_cast<std::size_t>(c)] = &row;
    return t;
  }();
  return table;
}

// Raw time units per talker string; strings outside the table never talk.
constexpr int kStringWindow[11] = {0, 0, 0, 0, 0, 300, 450, 350, 300, 275, 375};

int string_window(int str) { return str >= 0 && str <= 10 ? kStringWindow[str] : 0; }

// What a pair test needs of a hit: its amplitude in photoelectrons and its
// raw time, found when first needed (most hits never meet a partner).
struct RawHit {
  double A;
  std::int64_t T;
  signed char time_state;  // 0 not yet known, 1 usable, -1 none
};

// Truncation toward zero to an int, refused when the value has none.
std::optional<std::int64_t> trunc_to_int(double v) {
  if (!std::isfinite(v) || v <= static_cast<double>(INT32_MIN) - 1.0 ||
      v >= static_cast<double>(INT32_MAX) + 1.0)
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The amplitude, or nothing for a channel outside the header. A calibrated
// amplitude needs no constants: the channel's record is read only for a
// hit that meets a partner (most never do), by raw_time.
inline std::optional<double> raw_amplitude(const array *a, const mhit &h) {
  if (!channel_ok(a, h.ch)) return std::nullopt;
  if (h.amp <= 0) return 0.0;
  if (a->is_calib.adc != 0) return h.amp;
  const array_calib_t &cal = a->cal[h.ch];
  return (static_cast<double>(h.amp) - cal.ped) * cal.beta_a;
}

// The raw time of a hit whose channel raw_amplitude accepted, or nothing
// when the channel has no calibration to bring it back to the raw scale
// (such a hit is never paired).
std::optional<std::int64_t> raw_time(const array *a, const mhit &h) {
  if (a->is_calib.adc == 0) return trunc_to_int(h.t);
  const array_calib_t &cal = a->cal[h.ch];
  if (cal.beta_t == 0.0f) return std::nullopt;
  auto T = trunc_to_int(h.t);
  if (!T) return T;
  if (h.amp > 0) {
    T = trunc_to_int(static_cast<double>(*T) + cal.alpha_t / std::sqrt(static_cast<double>(h.amp)));
    if (!T) return T;
  }
  return trunc_to_int((cal.t_0 + static_cast<double>(*T)) / cal.beta_t);
}

bool time_of(const array *a, const mhit &h, RawHit &r) {
  if (r.time_state == 0) {
    const auto T = raw_time(a, h);
    r.time_state = T ? 1 : -1;
    r.T = T ? *T : 0;
  }
  return r.time_state > 0;
}

// Both primitives: `candidate(i, j)` tells whether hits i (talker) and j
// (listener) form a pair to test, `window(i)` the talker's window. Only a
// hit above adc_min can talk and only one below it can listen, so when the
// header is consistent just those pairs are looked at; the outcome does
// not depend on the order of the pairs. With `same_string` the candidates
// are the pairs on one string: a talker on a string without listeners is
// passed over at a glance (listeners are few, their strings a bit mask).
template <typename Candidate, typename Window>
int remove_talked(const array *a, mevt *e, float adc_min, float ratio, bool same_string,
                  Candidate candidate, Window window) {
  const int n = hit_count(e);
  if (n == 0 || a == nullptr) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  if (a->is_calib.adc != a->is_calib.tdc) {
    // The fault shows at the first pair there is; an event without pairs
    // has nothing to clean either way.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j && candidate(i, j)) return VEXO_LIBRARY_ERROR;
    return 0;
  }
  static std::unique_ptr<RawHit[]> raw_space;
  static std::unique_ptr<int[]> talker_space, listener_space;
  static std::size_t raw_size = 0, talker_size = 0, listener_size = 0;
  RawHit *const raw = scratch(raw_space, raw_size, n);
  int *const talkers = scratch(talker_space, talker_size, n);
  int *const listeners = scratch(listener_space, listener_size, n);
  if (raw == nullptr || talkers == nullptr || listeners == nullptr) return VEXO_LIBRARY_ERROR;
  // Each hit is written to both lists and each list advanced by the test:
  // amplitudes fall either side of the threshold at random, and a branch
  // on them would go wrong for many hits.
  int nt = 0;
  int nl = 0;
  std::uint64_t strings = 0;  // strings 0 to 63 with a listener
  bool other_strings = false;  // a listener's string lies beyond
  const mhit *const h = e->h;
  for (int i = 0; i < n; ++i) {
    const auto A = raw_amplitude(a, h[i]);
    if (!A) continue;
    raw[i] = RawHit{*A, 0, 0};
    talkers[nt] = i;
    listeners[nl] = i;
    nt += *A > adc_min ? 1 : 0;
    const bool listens = *A < adc_min;
    nl += listens ? 1 : 0;
    const std::uint32_t str = static_cast<std::uint32_t>(h[i].str);
    strings |= std::uint64_t{listens} << (str & 63);
    other_strings |= listens && str > 63;
  }
  if (nt == 0 || nl == 0) return 0;
  const bool by_mask = same_string && !other_strings;
  auto &flag = scratch_flags(n);
  int marked = 0;
  for (int t = 0; t < nt; ++t) {
    const int i = talkers[t];
    const std::uint32_t str = static_cast<std::uint32_t>(h[i].str);
    if (by_mask && (str > 63 || ((strings >> str) & 1) == 0)) continue;
    RawHit &ti = raw[i];
    const double w = window(i);
    for (int l = 0; l < nl; ++l) {
      const int j = listeners[l];
      if (flag[static_cast<std::size_t>(j)] || !candidate(i, j)) continue;
      RawHit &lj = raw[j];
      if (!(lj.A < ti.A * ratio) || !time_of(a, h[i], ti) || !time_of(a, h[j], lj)) continue;
      const std::int64_t dt = lj.T > ti.T ? lj.T - ti.T : ti.T - lj.T;
      if (dt < w) {
        flag[static_cast<std::size_t>(j)] = 1;
        ++marked;
      }
    }
  }
  return marked > 0 ? remove_flagged(e, flag) : 0;
}

}  // namespace

extern "C" int vexo_rm_xtalk_h(const array *a, mevt *e, float window, float adc_min, float ratio) {
  return remove_talked(
      a, e, adc_min, ratio, true, [&](int i, int j) { return e->h[i].str == e->h[j].str; },
      [&](int) { return static_cast<double>(window); });
}

extern "C" int vexo_rm_xtalk_map_h(const array *a, mevt *e, float adc_min, float ratio) {
  const auto &table = talker_table();
  return remove_talked(
      a, e, adc_min, ratio, false,
      [&](int i, int j) {
        const int ci = e->h[i].ch;
        if (ci < 0 || ci >= kMapChannels) return false;
        const TalkerRow *row = table[static_cast<std::size_t>(ci)];
        if (row == nullptr) return false;
        for (int l = 0; l < row->nlisten; ++l)
          if (e->h[j].ch == row->listen[l]) return true;
        return false;
      },
      [&](int i) { return static_cast<double>(string_window(e->h[i].str)); });
}
