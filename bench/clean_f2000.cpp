// Hit cleaning beside the plain read of the same F2000 file, and the
// quadratic cuts on one large event beside a plain double loop.
//
//   clean_f2000 read INPUT              read every event
//   clean_f2000 clean INPUT CUT...      read every event and apply the cuts
//   clean_f2000 quadratic [HITS]        one event of HITS hits (default
//                                       1000): each cut against the double
//                                       loop over all pairs of its hits
#include <vexo.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

double cpu_seconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int read_file(const char *path, const vexo_clean_hit_ps *cuts) {
  mcfile *in = vexo_mcopen(path, "r", VEXO_FORMAT_F2000);
  if (in == nullptr) {
    std::fprintf(stderr, "clean_f2000: cannot open %s\n", path);
    return 1;
  }
  array *a = static_cast<array *>(std::malloc(sizeof(array)));
  vexo_init_array(a);
  int rc = vexo_rarr(in, a);
  mevt e;
  vexo_init_mevt(&e);
  long n = 0, hits = 0, removed = 0;
  while (rc == 0) {
    const int r = vexo_revt(in, a, &e);
    if (r == VEXO_EOF) break;
    if (r != 0) {
      rc = r;
      break;
    }
    ++n;
    hits += e.nhits;
    if (cuts != nullptr) removed += ps_exec_cleaning(&e, a, cuts);
  }
  vexo_free_mevt(&e);
  vexo_mcclose(in);
  vexo_free_array(a);
  std::free(a);
  std::printf("%ld events %ld hits %ld removed cpu_s %.3f\n", n, hits, removed, cpu_seconds());
  return rc != 0;
}

// A detector of 30 strings of 60 modules, 20 m apart on a square grid and
// 15 m apart along the string.
void big_header(array *a) {
  a->nch = 1800;
  a->nstr = 30;
  for (int c = 0; c < a->nch; ++c) {
    const int s = c / 60;
    a->str[c] = s + 1;
    a->x[c] = 20.0f * static_cast<float>(s % 6);
    a->y[c] = 20.0f * static_cast<float>(s / 6);
    a->z[c] = 450.0f - 15.0f * static_cast<float>(c % 60);
  }
}

// A bright event: hits clustered around a track through the detector, with
// noise hits everywhere, in a window of 5 microseconds.
void big_event(mevt *e, const array *a, int nhits) {
  std::mt19937 rng(1000);
  std::uniform_real_distribution<float> u(0, 1);
  vexo_clear_mevt(e);
  for (int k = 0; k < nhits; ++k) {
    mhit h;
    vexo_init_mhit(&h);
    const bool noise = u(rng) < 0.3f;
    const int s = noise ? static_cast<int>(u(rng) * 30) : 7 + static_cast<int>(u(rng) * 4);
    const int m = static_cast<int>(u(rng) * 60);
    h.ch = std::min(s * 60 + m, a->nch - 1);
    h.str = a->str[h.ch];
    h.t = noise ? 5000 * u(rng) : 1000 + 15.0f * static_cast<float>(m) / 0.3f + 40 * u(rng);
    h.amp = 0.2f + 10 * u(rng) * u(rng);
    h.id = k;
    vexo_add_mhit(e, &h, e->nhits);
  }
}

// Median time in microseconds of `rounds` runs of `work` on a fresh copy of
// the event each time; the copying is not timed.
double median_us(const mevt *proto, int rounds, const std::function<void(mevt *)> &work) {
  std::vector<double> t;
  mevt e;
  vexo_init_mevt(&e);
  for (int r = 0; r < rounds; ++r) {
    vexo_cp_mevt(&e, proto);
    const auto s = std::chrono::steady_clock::now();
    work(&e);
    const auto f = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::micro>(f - s).count());
  }
  vexo_free_mevt(&e);
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

volatile long g_sink;

int quadratic(int nhits) {
  array *a = static_cast<array *>(std::malloc(sizeof(array)));
  vexo_init_array(a);
  big_header(a);
  mevt proto;
  vexo_init_mevt(&proto);
  big_event(&proto, a, nhits);
  constexpr int kRounds = 41;

  // Each cut beside the plain double loop of its own criterion: every
  // ordered pair of hits looked at, each hit marked when the pairs say so.
  auto pairs = [](mevt *e, auto near) {
    long marked = 0;
    for (int i = 0; i < e->nhits; ++i) {
      bool m = false;
      for (int j = 0; j < e->nhits; ++j)
        if (i != j && near(e->h[i], e->h[j])) m = true;
      marked += m;
    }
    g_sink = marked;
  };
  auto same_string_within = [](const mhit &x, const mhit &y, float win, int dch) {
    return x.str == y.str && std::abs(x.ch - y.ch) <= dch && x.ch != y.ch &&
           std::fabs(x.t - y.t) <= win;
  };
  struct Cut {
    const char *name;
    std::function<int(mevt *)> run;
    std::function<void(mevt *)> loop;
  };
  const Cut cuts[] = {
      {"c=2:50 (vexo_rm_nocoinc_h)", [a](mevt *e) { return vexo_rm_nocoinc_h(a, e, 2, 50); },
       [&](mevt *e) { pairs(e, [&](const mhit &x, const mhit &y) { return same_string_within(x, y, 50, 1); }); }},
      {"C=2:50 (vexo_rm_snocoinc_h)", [a](mevt *e) { return vexo_rm_snocoinc_h(a, e, 2, 50); },
       [&](mevt *e) { pairs(e, [&](const mhit &x, const mhit &y) { return same_string_within(x, y, 50, 2); }); }},
      {"i=20 (vexo_rm_isolate_h)", [a](mevt *e) { return vexo_rm_isolate_h(a, e, 20); },
       [&](mevt *e) { pairs(e, [](const mhit &x, const mhit &y) { return std::fabs(x.t - y.t) <= 20; }); }},
      {"j=20 (vexo_rm_coinc_h)", [a](mevt *e) { return vexo_rm_coinc_h(a, e, 20); },
       [&](mevt *e) {
         pairs(e, [](const mhit &x, const mhit &y) { return x.str == y.str && std::fabs(x.t - y.t) <= 20; });
       }},
      {"I=40:100:2 (vexo_rm_local_h)", [a](mevt *e) { return vexo_rm_local_h(a, e, 40, 100, 2); },
       [a](mevt *e) {
         // Distinct neighbour channels of each hit, by a mark per channel.
         static std::vector<int> seen(VEXO_MAXCHANNEL, -1);
         long marked = 0;
         for (int i = 0; i < e->nhits; ++i) {
           // A hit's own number marks the channels it has counted.
           int count = 0;
           const mhit &x = e->h[i];
           for (int j = 0; j < e->nhits; ++j) {
             const mhit &y = e->h[j];
             if (y.ch == x.ch || seen[y.ch] == i || !(std::fabs(x.t - y.t) < 100)) continue;
             const double dx = a->x[x.ch] - a->x[y.ch], dy = a->y[x.ch] - a->y[y.ch],
                          dz = a->z[x.ch] - a->z[y.ch];
             if (std::sqrt(dx * dx + dy * dy + dz * dz) < 40) {
               seen[y.ch] = i;
               ++count;
             }
           }
           marked += count < 2;
         }
         g_sink = marked;
       }},
      {"x=100:3:0.2 (vexo_rm_xtalk_h)", [a](mevt *e) { return vexo_rm_xtalk_h(a, e, 100, 3, 0.2f); },
       [&](mevt *e) {
         pairs(e, [](const mhit &x, const mhit &y) {
           return x.str == y.str && std::fabs(x.t - y.t) < 100 && y.amp > 3 && x.amp < 3 && x.amp < 0.2f * y.amp;
         });
       }},
  };
  std::printf("event of %d hits, median of %d runs\n", nhits, kRounds);
  for (const Cut &c : cuts) {
    int removed = 0;
    const double t = median_us(&proto, kRounds, [&](mevt *e) { removed = c.run(e); });
    const double loop = median_us(&proto, kRounds, c.loop);
    std::printf("%-32s %9.1f us, plain double loop %9.1f us: %5.2f x, %d hits removed\n", c.name, t,
                loop, t / loop, removed);
  }
  vexo_free_mevt(&proto);
  vexo_free_array(a);
  std::free(a);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "quadratic") == 0)
    return quadratic(argc >= 3 ? std::atoi(argv[2]) : 1000);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read_file(argv[2], nullptr);
  if (argc >= 4 && std::strcmp(argv[1], "clean") == 0) {
    vexo_clean_hit_ps cuts = {0, 0, nullptr};
    for (int i = 3; i < argc; ++i)
      if (ps_parse_sel_opt(argv[i], argv[0], &cuts) != 0) return 2;
    const int rc = read_file(argv[2], &cuts);
    ps_clear_sel_opt(&cuts);
    return rc;
  }
  std::fprintf(stderr, "usage: clean_f2000 read INPUT | clean INPUT CUT... | quadratic [HITS]\n");
  return 2;
}
