// Cost per call of the Pandel log-density and cumulative, beside a plain
// gamma log-density written with lgamma and log, on the same hits.
//
//   pandel_bench [RUNS]
//
// The hits are those a track fit sees: perpendicular distances of 2 to
// 150 m (more of them far than near), incidence cosines in [-1, 1], and
// delays drawn from the delay distribution itself, smeared by a 15 ns time
// resolution (so some are negative and many fall below the patch end).
// Two orders of the calls are timed:
//   hit by hit   every call at a new module, as when one track hypothesis
//                is evaluated over all its hits: everything depending on the
//                distance is computed in every call, by the library and by
//                the plain density alike;
//   by module    16 delays in turn at each module (a scan in the track time,
//                or several hits of one module): the library computes the
//                distance-dependent terms once per module, the plain density
//                in every call.
// Each figure is the median of RUNS runs (default 15) of 200,000 calls; the
// ratio is the median of the ratios of the library to the plain density
// within each run.
#include <vexo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Hit {
  double dist, cs_ori, delay;
};

constexpr int kCalls = 200000;
constexpr int kPerModule = 16;

volatile double sink;

// ln of the gamma density with shape d / lambda and rate b, written plainly.
double plain_lgtd(double delay, double dist, double cs_ori) {
  const vexo_pandel_par_t &p = vexo_pandel_par_h2;
  const double d = p.td_dist_p1 * dist + p.td_dist_p0_cs0 + p.td_dist_p0_cs1 * cs_ori +
                   p.td_dist_p0_cs2 * cs_ori * cs_ori;
  const double rho = d / p.td_lam;
  const double b = 1.0 / p.td_tau + vexo_c_ice_g / p.td_att;
  const double t = delay > 0.0 ? delay : 0.1;
  return (rho - 1.0) * std::log(t) - b * t + rho * std::log(b) - std::lgamma(rho);
}

std::vector<Hit> make_hits(bool by_module) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> jitter(0.0, 15.0);
  const vexo_pandel_par_t &p = vexo_pandel_par_h2;
  const double b = 1.0 / p.td_tau + vexo_c_ice_g / p.td_att;
  std::vector<Hit> hits;
  hits.reserve(kCalls);
  while (static_cast<int>(hits.size()) < kCalls) {
    // Module density grows with the distance from the track.
    const double dist = 2.0 + 148.0 * std::sqrt(uni(rng));
    const double cs_ori = 2.0 * uni(rng) - 1.0;
    const double d = p.td_dist_p1 * dist + p.td_dist_p0_cs0 + p.td_dist_p0_cs1 * cs_ori +
                     p.td_dist_p0_cs2 * cs_ori * cs_ori;
    std::gamma_distribution<double> delay(d / p.td_lam, 1.0 / b);
    const int n = by_module ? kPerModule : 1;
    for (int i = 0; i < n && static_cast<int>(hits.size()) < kCalls; ++i)
      hits.push_back({dist, cs_ori, delay(rng) + jitter(rng)});
  }
  return hits;
}

template <class F>
double ns_per_call(const std::vector<Hit> &hits, F f) {
  const auto start = std::chrono::steady_clock::now();
  double sum = 0.0;
  for (const Hit &h : hits) sum += f(h);
  const auto end = std::chrono::steady_clock::now();
  sink = sum;
  return std::chrono::duration<double, std::nano>(end - start).count() / hits.size();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const double t0 = 15.0 * std::sqrt(2.0 * M_PI);
  std::printf("%-12s %9s %14s %14s %12s %8s\n", "order", "patch %", "plain lgamma",
              "lgtd_patched", "td_int", "ratio");
  for (bool by_module : {false, true}) {
    const std::vector<Hit> hits = make_hits(by_module);
    const long in_patch = std::count_if(hits.begin(), hits.end(), [&](const Hit &h) {
      return h.delay < t0 && h.dist <= 100.0;
    });
    std::vector<double> plain, patched, cumulative, ratio;
    for (int r = 0; r < runs; ++r) {
      // Interleaved, so that a drift of the machine's speed hits all three;
      // the ratio is taken run by run.
      plain.push_back(ns_per_call(hits, [](const Hit &h) {
        return plain_lgtd(h.delay, h.dist, h.cs_ori);
      }));
      patched.push_back(ns_per_call(hits, [](const Hit &h) {
        return vexo_pt_lgtd_patched(h.delay, h.dist, h.cs_ori);
      }));
      cumulative.push_back(ns_per_call(hits, [](const Hit &h) {
        return vexo_pt_td_int(h.delay, h.dist, h.cs_ori);
      }));
      ratio.push_back(patched.back() / plain.back());
    }
    std::printf("%-12s %8.1f%% %11.1f ns %11.1f ns %9.1f ns %7.2fx\n",
                by_module ? "by module" : "hit by hit", 100.0 * in_patch / hits.size(),
                median(plain), median(patched), median(cumulative), median(ratio));
  }
  return 0;
}
