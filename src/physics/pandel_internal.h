// The shared state of the Pandel functions and the pieces that the patched
// forms build on.
#ifndef VEXO_PHYSICS_PANDEL_INTERNAL_H
#define VEXO_PHYSICS_PANDEL_INTERNAL_H

#include <array>

#include "vexo/pandel.h"

namespace vexo::detail {

constexpr double kLogZero = VEXO_PANDEL_LOG_ZERO;

// Parameters in force, the derived records of both sources, and the number
// of the parameter set: every memo remembers the number it was filled under,
// so installing a set forgets them all at once.
struct PandelState {
  vexo_pandel_par_t par;
  vexo_pandel_special_t track;
  vexo_pandel_special_t point;
  unsigned long generation;
  bool pending;
};

extern PandelState pandel_globals;
void td_init_special();

// The state, with the derived records computed if still pending, so that
// the default set is in force without any call of vexo_td_init.
inline const PandelState &pandel_state() {
  if (pandel_globals.pending) td_init_special();
  return pandel_globals;
}

// A one-entry memo: the arguments of the last computation and its result.
// It starts empty, so that no argument list is taken for a stored one.
template <int N, class V = double>
struct Memo {
  unsigned long generation = 0;  // 0: nothing stored
  std::array<double, N> key{};
  V value{};

  const V *find(const std::array<double, N> &k) const {
    return generation == pandel_state().generation && key == k ? &value : nullptr;
  }
  const V &store(const std::array<double, N> &k, const V &v) {
    generation = pandel_state().generation;
    key = k;
    value = v;
    return value;
  }
};

// Effective distances of the two sources.
double td_dist(double perp_dist, double cs_ori);
double ps_dist(double perp_dist);

// Pieces of the hit probabilities.
double td_ph_eps_en(double energy);
double td_ph_eps_ori(double cs_ori, double energy);
double td_ph_dist(double perp_dist, double energy);
double vexo_pt_lgph_norm(double perp_dist, double energy);

}  // namespace vexo::detail

#endif
