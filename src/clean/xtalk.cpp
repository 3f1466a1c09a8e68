// Cross-talk removal: small hits induced by a large hit at about the same
// raw time, on the same string or on the channels of a built-in map.
#include <array>
#include <cmath>
#include <cstdint>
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

// What a pair test needs of a hit: its raw time, if it has a usable one,
// and its amplitude in photoelectrons.
struct RawHit {
  bool usable;
  std::int64_t T;
  double A;
};

// Truncation toward zero to an int, refused when the value has none.
std::optional<std::int64_t> trunc_to_int(double v) {
  if (!std::isfinite(v) || v <= static_cast<double>(INT32_MIN) - 1.0 ||
      v >= static_cast<double>(INT32_MAX) + 1.0)
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

RawHit raw_hit(const array *a, const mhit &h) {
  RawHit r{false, 0, 0.0};
  if (!channel_ok(a, h.ch)) return r;
  const array_calib_t &cal = a->cal[h.ch];
  const bool calibrated = a->is_calib.adc != 0;
  auto T = trunc_to_int(h.t);
  if (!T) return r;
  if (calibrated) {
    if (cal.beta_t == 0.0f) return r;
    if (h.amp > 0) {
      T = trunc_to_int(static_cast<double>(*T) + cal.alpha_t / std::sqrt(static_cast<double>(h.amp)));
      if (!T) return r;
    }
    T = trunc_to_int((cal.t_0 + static_cast<double>(*T)) / cal.beta_t);
    if (!T) return r;
  }
  r.usable = true;
  r.T = *T;
  if (h.amp <= 0)
    r.A = 0.0;
  else
    r.A = calibrated ? h.amp : (static_cast<double>(h.amp) - cal.ped) * cal.beta_a;
  return r;
}

// The pair loop of both primitives; `pairs(visit)` calls visit(i, j, W)
// for each candidate (talker i, listener j) and stops when it returns false.
template <typename Pairs>
int remove_talked(const array *a, mevt *e, float adc_min, float ratio, Pairs pairs) {
  const int n = hit_count(e);
  if (n == 0 || a == nullptr) return 0;
  ensure_order(e, a, VEXO_TM_SORT);
  auto &flag = scratch_flags(n);
  static std::vector<RawHit> raw;
  if (raw.size() < static_cast<std::size_t>(n)) raw.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) raw[static_cast<std::size_t>(i)] = raw_hit(a, e->h[i]);
  bool inconsistent = false;
  pairs([&](int i, int j, double window) {
    if (a->is_calib.adc != a->is_calib.tdc) {
      inconsistent = true;
      return false;
    }
    const RawHit &ti = raw[static_cast<std::size_t>(i)];
    const RawHit &lj = raw[static_cast<std::size_t>(j)];
    if (!ti.usable || !lj.usable) return true;
    const std::int64_t dt = lj.T > ti.T ? lj.T - ti.T : ti.T - lj.T;
    if (dt < window && ti.A > adc_min && lj.A < adc_min && lj.A < ti.A * ratio)
      flag[static_cast<std::size_t>(j)] = 1;
    return true;
  });
  if (inconsistent) return VEXO_LIBRARY_ERROR;
  return remove_flagged(e, flag);
}

}  // namespace

extern "C" int vexo_rm_xtalk_h(const array *a, mevt *e, float window, float adc_min, float ratio) {
  return remove_talked(a, e, adc_min, ratio, [&](auto visit) {
    const int n = e->nhits;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        if (e->h[i].str != e->h[j].str) continue;
        if (!visit(i, j, window) || !visit(j, i, window)) return;
      }
  });
}

extern "C" int vexo_rm_xtalk_map_h(const array *a, mevt *e, float adc_min, float ratio) {
  const auto &table = talker_table();
  return remove_talked(a, e, adc_min, ratio, [&](auto visit) {
    const int n = e->nhits;
    for (int i = 0; i < n; ++i) {
      const int ci = e->h[i].ch;
      if (ci < 0 || ci >= kMapChannels) continue;
      const TalkerRow *row = table[static_cast<std::size_t>(ci)];
      if (row == nullptr) continue;
      const int window = string_window(e->h[i].str);
      for (int j = 0; j < n; ++j)
        for (int l = 0; l < row->nlisten; ++l)
          if (e->h[j].ch == row->listen[l]) {
            if (!visit(i, j, window)) return;
            break;
          }
    }
  });
}
