/*
 * Checks vexo_get_direct_hits, which reads a string of "early:late;letter" tokens and writes one
 * value per letter through a variadic pointer list. A small synthetic detector is filled, hits are
 * placed at chosen time residuals from a track or point source, and the returned values are
 * compared with hand-worked numbers or with an independent brute-force calculation. Later tests
 * also compare the library with itself, after rotating the whole scene or asking for the letters
 * singly. Since the compiler cannot check the pointers, the order and types of the arguments must
 * follow the letters in the format string: int for c, s and k, float for the other letters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/records.h"
#include "io/test_messages_capture.h"
#include "vexo/f2000_fields.h"
#include "vexo/geometry.h"
#include "vexo/observables.h"

namespace {

// Marker expected in an output that has no defined value. It is a whole number that float holds
// exactly, so the tests may compare it with EXPECT_EQ.
constexpr float kNotSet = -1000000.0f;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMuon = 5;      // track-like
constexpr int kGamma = 1;     // point-like
constexpr int kNeutrino = 4;  // neither

struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(Vec a) { return std::sqrt(dot(a, a)); }

// Five strings of 16 modules, 20 m apart vertically, looking down.
void fill_detector(array *a) {
  // Channels run string by string, so ch = s * 16 + k while string numbers start at 1: channel 20
  // is s = 1, k = 4, on string 2 at z = -70. Tests that give string numbers by hand rely on this
  // layout.
  const double xy[5][2] = {{0, 0}, {40, 0}, {0, 40}, {-40, -10}, {25, -35}};
  a->nch = 80;
  a->nstr = 5;
  for (int s = 0; s < 5; ++s) {
    for (int k = 0; k < 16; ++k) {
      const int ch = s * 16 + k;
      a->str[ch] = s + 1;
      a->x[ch] = static_cast<float>(xy[s][0]);
      a->y[ch] = static_cast<float>(xy[s][1]);
      a->z[ch] = static_cast<float>(-150 + 20 * k);
      a->costh[ch] = -1;
      a->sensit[ch] = 1;
    }
  }
}

// Stores the direction as a unit vector whatever the length of p, which proj and perp need to give
// metres. A zero p would divide by zero, so callers must pass a real direction even for point-like
// particles.
mtrack make_track(int id, Vec v, Vec p, float t = 1000.f, float e = 5000.f) {
  mtrack tr;
  vexo_init_mtrack(&tr);
  tr.id = id;
  tr.x = static_cast<float>(v.x);
  tr.y = static_cast<float>(v.y);
  tr.z = static_cast<float>(v.z);
  const double n = norm(p);
  tr.px = static_cast<float>(p.x / n);
  tr.py = static_cast<float>(p.y / n);
  tr.pz = static_cast<float>(p.z / n);
  tr.t = t;
  tr.e = e;
  return tr;
}

// Chooses the arrival-time function and the distance measure throughout the tests. It has to sort
// particles the way the library does, or the expected residuals would refer to the wrong light
// source.
bool is_track(const mtrack &tr) { return tr.id == 5 || tr.id == 6 || tr.id == 33 || tr.id == 34; }

Vec module(const array *a, int ch) { return {a->x[ch], a->y[ch], a->z[ch]}; }
Vec vertex(const mtrack &tr) { return {tr.x, tr.y, tr.z}; }
Vec direction(const mtrack &tr) { return {tr.px, tr.py, tr.pz}; }

// The test's own geometry: projection on the track and distance from it.
double proj(const array *a, const mtrack &tr, int ch) {
  return dot(module(a, ch) - vertex(tr), direction(tr));
}
// For a unit direction the length of the cross product is |d| times the sine of the angle to the
// track, which is the distance from the infinite track line; modules behind the vertex count as
// well.
double perp(const array *a, const mtrack &tr, int ch) {
  return norm(cross(module(a, ch) - vertex(tr), direction(tr)));
}

// One hit to create. The string number is carried here and not looked up in the header, so a test
// can leave it at 0 or use one that no module has.
struct HitSpec {
  int ch;
  double residual;
  int str;
};

// Adds hits whose time residuals are the given ones.
void add_hits(mevt *e, const array *a, const mtrack &tr, const std::vector<HitSpec> &hits) {
  for (const auto &s : hits) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = s.ch;
    h.str = s.str;
    // A channel outside the header has no position to compute light travel from, so its hit is
    // timed from the track time alone. The range test must come before the arrival-time call,
    // which is given the channel number.
    const double expected = (s.ch >= 0 && s.ch < a->nch)
                                ? (is_track(tr) ? vexo_art(a, &tr, s.ch)
                                                           : vexo_pnt_art(a, &tr, s.ch))
                                : tr.t;
    h.t = static_cast<float>(expected + s.residual);
    h.id = e->nhits + 1;
    // A failing ASSERT here leaves just this helper; the calling test carries on with fewer hits,
    // so the first reported failure is the one to look at.
    ASSERT_EQ(vexo_add_mhit(e, &h, e->nhits), 0);
    vexo_free_mhit(&h);
  }
}

// Residuals on half nanoseconds stay clear of the whole-nanosecond window
// edges of the tests, whatever the rounding of the hit times.
std::vector<HitSpec> random_hits(const array *a, const mtrack &tr, unsigned seed) {
  // A fixed seed makes the hit list repeat from run to run with the same standard library, and the
  // tests derive their expectations from the list and not from stored numbers.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> res(-120, 600), extra(0, 3);
  std::vector<HitSpec> hits;
  for (int ch = 0; ch < a->nch; ++ch) {
    if (perp(a, tr, ch) > 70) continue;
    // One module in four on average gets a second hit, so that counts per hit and counts per
    // module differ.
    const int n = extra(rng) == 0 ? 2 : 1;
    for (int k = 0; k < n; ++k) hits.push_back({ch, res(rng) + 0.5, a->str[ch]});
  }
  // The hits enter the event out of channel and time order, so nothing can pass by relying on
  // sorted input.
  std::shuffle(hits.begin(), hits.end(), rng);
  return hits;
}

// Each test gets a fresh header, event and muon. The track is slanted and off the origin, so no
// coordinate axis or string coincides with it.
class DirectHits : public ::testing::Test {
 protected:
  void SetUp() override { fill_detector(hdr.get()); }
  Header hdr;
  Event ev;
  mtrack tr = make_track(kMuon, {2, 3, 0}, {-0.35, 0.3, -0.89});
};

// ------------------------------------------------------------------ parsing

TEST_F(DirectHits, MalformedOptionStringsAreReportedAndTouchNothing) {
  // A hit well inside -10..25 is present, so a token that was wrongly accepted would yield a count
  // of 1. The start value 77 of n then shows whether the output was touched.
  add_hits(ev.get(), hdr.get(), tr, {{5, 0.5, 1}});
  struct Case {
    const char *fmt;
    const char *message;
  };
  // The messages separate three failures: a token that does not split into window and letter, a
  // window or letter that cannot be read, and a string that asks for no observable. The lone
  // "1:2:3:4;C" falls in the last group because C sets a window but produces no value.
  const Case cases[] = {
      {"-10:25;c 25", "vexo_get_direct_hits, formats string obsevable 25"},
      {"-10;c", "vexo_get_direct_hits, formats string obsevable -10;c"},
      {"-10:25c", "vexo_get_direct_hits, formats string obsevable -10:25c"},
      {"-10:25;q", "vexo_get_direct_hits, cannot parse format string -10:25;q"},
      {"a:b;c", "vexo_get_direct_hits, cannot parse format string a:b;c"},
      {"1:2:3:4;C", "vexo_get_direct_hits, No valid option string 1:2:3:4;C"},
      {"", "vexo_get_direct_hits, No valid option string "},
      {" \t ", "vexo_get_direct_hits, No valid option string  \t "},
  };
  for (const auto &c : cases) {
    int n = 77;
    vexo_test::StderrCapture cap;
    const double r = vexo_get_direct_hits(hdr.get(), &tr, ev.get(), c.fmt, &n);
    const auto lines = cap.lines();
    EXPECT_EQ(r, -1.0) << c.fmt;
    EXPECT_EQ(n, 77) << c.fmt;
    ASSERT_EQ(lines.size(), 1u) << c.fmt;
    EXPECT_EQ(lines[0], c.message);
  }
  int n = 77;
  vexo_test::StderrCapture cap;
  EXPECT_EQ(vexo_get_direct_hits(hdr.get(), &tr, ev.get(), nullptr, &n), -1.0);
  EXPECT_EQ(n, 77);
}

TEST_F(DirectHits, FourNumberTokenTakesNoPointer) {
  // Strings 1, 1, 2, 4: three direct hits in -10..25 on strings 1 and 2.
  add_hits(ev.get(), hdr.get(), tr, {{3, 0.5, 1}, {4, 10.5, 1}, {20, -5.5, 2}, {50, 30.5, 4}});
  // The C token stands between the other two on purpose: if it consumed a pointer, nstr would go
  // to it and the s token would read past the argument list.
  int nch = -1, nstr = -1;
  // A wide extra window lets every hit through.
  const double r = vexo_get_direct_hits(hdr.get(), &tr, ev.get(),
                                        "-10:25;c -1000:1000:1e9:1e9;C -10:25;s", &nch, &nstr);
  EXPECT_GT(r, 0);
  EXPECT_EQ(nch, 3);
  EXPECT_EQ(nstr, 2);
}

TEST_F(DirectHits, WindowEdges) {
  // A module at the vertex sees direct light at the track time exactly, so
  // the residuals are exact.
  hdr->x[0] = tr.x;
  hdr->y[0] = tr.y;
  hdr->z[0] = tr.z;
  add_hits(ev.get(), hdr.get(), tr,
           {{0, -10.5, 1}, {0, -10, 1}, {0, 0, 1}, {0, 20, 1}, {0, 20.5, 1}});
  // Traced on the residuals -10.5, -10, 0, 20 and 20.5: "-10:20;c" keeps -10 and 0, as the late
  // edge is excluded. The same limits in a C token keep -10, 0 and 20, giving 3. With a late edge
  // of 0 the last case keeps -10.5, -10 and 0.
  struct Case {
    const char *fmt;
    int want;
  };
  const Case cases[] = {
      {"-10:20;c", 2},                        // early is in, late is out
      {"-10.5:20.5;c", 4},                    //
      {"-100:100;c", 5},                      //
      {"-10:20:1e9:1e9;C -100:100;c", 3},     // both edges of the extra window are in
      {"-9.9:19.9:1e9:1e9;C -100:100;c", 1},  //
      {"-100:100:1e9:0;C -100:100;c", 3},     // late edge p4 * d = 0
  };
  for (const auto &c : cases) {
    int n = -1;
    vexo_get_direct_hits(hdr.get(), &tr, ev.get(), c.fmt, &n);
    EXPECT_EQ(n, c.want) << c.fmt;
  }
  // The extra window is switched off again by the next call.
  int n = -1;
  vexo_get_direct_hits(hdr.get(), &tr, ev.get(), "-100:100;c", &n);
  EXPECT_EQ(n, 5);
}

// ---------------------------------------------------------- return value

TEST_F(DirectHits, ReturnValueIsTheSumOfGaussianDensities) {
  // Both kinds of light source are covered, since the residual comes from a different arrival-time
  // function for each.
  const mtrack point = make_track(kGamma, {5, 10, -30}, {0, 0, 1});
  for (const mtrack *t : {static_cast<const mtrack *>(&tr), &point}) {
    Event e;
    auto hits = random_hits(hdr.get(), *t, 7);
    add_hits(e.get(), hdr.get(), *t, hits);
    double want = 0;
    for (int i = 0; i < e->nhits; ++i) {
      const int ch = e->h[i].ch;
      // The residual is recomputed from the stored single-precision hit time, not taken from the
      // HitSpec, because the rounding of that time would otherwise exceed the relative tolerance
      // of 1e-9.
      const double r = e->h[i].t - (is_track(*t) ? vexo_art(hdr.get(), t, ch)
                                                  : vexo_pnt_art(hdr.get(), t, ch));
      want += std::exp(-0.5 * (r / 24) * (r / 24)) / (24 * std::sqrt(2 * kPi));
    }
    // Hits on channels the header does not have count for nothing.
    add_hits(e.get(), hdr.get(), *t, {{80, 0.5, 6}, {-1, 0.5, 0}, {16384, 0.5, 0}});
    // The reference sum and hits.size() were both fixed before the out-of-range hits went in, so
    // any contribution from those would show as a difference. The window is far wider than the
    // generated residuals of -119.5 to 600.5, so n must equal the number of valid hits.
    int n = 0;
    const double got = vexo_get_direct_hits(hdr.get(), t, e.get(), "-1e5:1e5;c", &n);
    EXPECT_NEAR(got, want, 1e-9 * want + 1e-12) << "particle " << t->id;
    EXPECT_EQ(n, static_cast<int>(hits.size()));
  }
}

TEST_F(DirectHits, NeitherTrackNorPointLike) {
  const mtrack nu = make_track(kNeutrino, {0, 0, 0}, {0, 0, 1});
  add_hits(ev.get(), hdr.get(), tr, {{3, 0.5, 1}});
  // Nonzero start values show that the outputs are cleared here, unlike with a malformed format
  // string, where they keep their old contents although the return value is -1 in both cases.
  int n = 5;
  float x = 5;
  vexo_test::StderrCapture cap;
  EXPECT_EQ(vexo_get_direct_hits(hdr.get(), &nu, ev.get(), "-10:25;c -10:25;x", &n, &x), -1.0);
  const auto lines = cap.lines();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(x, 0.f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("vexo_get_direct_hits, Track ") + vexo_ovanta_spartid(kNeutrino) +
                          " (4) is neither point nor track like");
}

// ------------------------------------------------- counts and geometry

struct Oracle {
  // c counts direct hits, s the distinct string numbers among them, and k the live modules within
  // 10 m that have no direct hit. k can be nonzero when the other fields are all 0.
  int c = 0, s = 0, k = 0;
  // Over the direct hits: x, y, z mean position; d, D and R smallest, largest and mean distance; L
  // extent along the track; M the extent after dropping one end hit; P the rms spread of the
  // projections; O the largest azimuth gap in degrees.
  double x = 0, y = 0, z = 0, d = 0, D = 0, R = 0, L = 0, M = 0, P = 0, O = 0;
};

// Brute force over the direct hits of one window.
Oracle brute_force(const array *a, const mtrack &tr, const std::vector<HitSpec> &hits,
                   double early, double late) {
  Oracle o;
  const bool track = is_track(tr);
  std::vector<int> chans;
  std::set<int> strings, hit_ch;
  for (const auto &h : hits) {
    // The window is half open, early edge in and late edge out, the same rule that WindowEdges
    // pins down for the library.
    if (h.ch < 0 || h.ch >= a->nch || h.residual < early || h.residual >= late) continue;
    // A module hit twice is entered twice here, so the means weight it double, while the two sets
    // count it once.
    chans.push_back(h.ch);
    strings.insert(h.str);
    hit_ch.insert(h.ch);
  }
  // Distance means two things: from the track line for a track, from the vertex for a point
  // source.
  auto rho = [&](int ch) { return track ? perp(a, tr, ch) : norm(module(a, ch) - vertex(tr)); };
  // This runs before the early return because an empty window still has a k. A module whose hits
  // all lie outside the window counts as not hit.
  for (int ch = 0; ch < a->nch; ++ch)
    if (a->sensit[ch] > 1e-9 && !hit_ch.count(ch) && rho(ch) < 10) ++o.k;
  o.c = static_cast<int>(chans.size());
  o.s = static_cast<int>(strings.size());
  if (chans.empty()) return o;
  std::vector<double> l, lt, phi;
  o.d = 1e300;
  // A frame around the track for the azimuths; the largest gap does not
  // depend on its orientation.
  const Vec p = direction(tr);
  // A reference axis nearly parallel to the track would make the cross product vanish; switching
  // to y once |p.x| reaches 0.9 keeps e1 well defined for every direction.
  const Vec ref = std::fabs(p.x) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
  Vec e1 = cross(p, ref);
  e1 = {e1.x / norm(e1), e1.y / norm(e1), e1.z / norm(e1)};
  const Vec e2 = cross(p, e1);
  for (int ch : chans) {
    o.x += a->x[ch];
    o.y += a->y[ch];
    o.z += a->z[ch];
    const double r = rho(ch);
    o.R += r;
    o.d = std::min(o.d, r);
    o.D = std::max(o.D, r);
    l.push_back(proj(a, tr, ch));
    // A point source has no extent along a track, so L and M come out as 0 for it. P is still
    // taken from the real projections in l, which is why two lists are kept.
    lt.push_back(track ? l.back() : 0.0);
    const Vec dv = module(a, ch) - vertex(tr);
    phi.push_back(std::atan2(dot(dv, e2), dot(dv, e1)));
  }
  const int n = o.c;
  o.x /= n;
  o.y /= n;
  o.z /= n;
  o.R /= n;
  std::sort(lt.begin(), lt.end());
  o.L = lt.back() - lt.front();
  // Leaves out either the first or the last hit, whichever keeps more length. For 0, 10, 50, 100
  // this is max(100 - 10, 50 - 0) = 90. With two hits both terms are 0.
  o.M = n < 2 ? 0 : std::max(lt[n - 1] - lt[1], lt[n - 2] - lt[0]);
  if (n >= 2) {
    double mean = 0, var = 0;
    for (double v : l) mean += v / n;
    for (double v : l) var += (v - mean) * (v - mean) / n;
    o.P = std::sqrt(var);
    std::sort(phi.begin(), phi.end());
    // Starts with the gap that wraps around from the last azimuth to the first. For 0, 90 and 100
    // degrees that is 260, larger than the inner gaps of 90 and 10. Without it, hits on one side
    // of the track would seem to surround it.
    double gap = phi.front() + 2 * kPi - phi.back();
    for (int i = 1; i < n; ++i) gap = std::max(gap, phi[i] - phi[i - 1]);
    o.O = gap * 180 / kPi;
  }
  return o;
}

TEST_F(DirectHits, CountsAndGeometryAgainstBruteForce) {
  const mtrack point = make_track(kGamma, {5, 10, -30}, {0.2, 0.1, 1});
  // Through the origin the azimuths need a reference of their own.
  const mtrack origin = make_track(kMuon, {0, 0, 0}, {0.3, -0.2, -0.93});
  // The last window lies above the largest generated residual of 600.5 and so tests an empty
  // selection in an event full of hits; the one before it takes every hit.
  const double windows[][2] = {{-10, 25}, {-30, 100}, {0, 50}, {-1000, 1000}, {700, 800}};
  for (const mtrack *t : {static_cast<const mtrack *>(&tr), &point, &origin}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      Event e;
      const auto hits = random_hits(hdr.get(), *t, seed);
      add_hits(e.get(), hdr.get(), *t, hits);
      for (const auto &w : windows) {
        const std::string win = std::to_string(w[0]) + ":" + std::to_string(w[1]) + ";";
        std::string fmt;
        // The letters here, the pointers in the call below and their types must stay in step:
        // three int outputs, then eleven float ones.
        for (char c : std::string("cskxyzdDRLMPO")) fmt += win + c + " ";
        int c = -1, s = -1, k = -1;
        float x, y, z, d, D, R, L, M, P, O;
        vexo_get_direct_hits(hdr.get(), t, e.get(), fmt.c_str(), &c, &s, &k, &x, &y, &z, &d, &D,
                             &R, &L, &M, &P, &O);
        const Oracle o = brute_force(hdr.get(), *t, hits, w[0], w[1]);
        const std::string where = "particle " + std::to_string(t->id) + " seed " +
                                  std::to_string(seed) + " window " + win;
        EXPECT_EQ(c, o.c) << where;
        EXPECT_EQ(s, o.s) << where;
        EXPECT_EQ(k, o.k) << where;
        EXPECT_NEAR(x, o.x, 1e-3) << where;
        EXPECT_NEAR(y, o.y, 1e-3) << where;
        EXPECT_NEAR(z, o.z, 1e-3) << where;
        EXPECT_NEAR(d, o.c ? o.d : 0, 1e-3) << where;
        EXPECT_NEAR(D, o.D, 1e-3) << where;
        EXPECT_NEAR(R, o.R, 1e-3) << where;
        EXPECT_NEAR(L, o.L, 1e-3) << where;
        EXPECT_NEAR(M, o.M, 1e-3) << where;
        EXPECT_NEAR(P, o.P, 1e-2 + 1e-3 * o.P) << where;  // sums kept in single precision
        EXPECT_NEAR(O, o.O, 1e-3) << where;
      }
    }
  }
}

TEST_F(DirectHits, EventWithoutHits) {
  // The three int letters come first, then 23 float letters, so f[i] belongs to all[3 + i]. A
  // letter added here needs a pointer in the call and a larger f.
  const std::string all = "cskxyzdDRLMOPvpratbfVTZASm";
  std::string fmt;
  for (char c : all) fmt += std::string("-10:25;") + c + " ";
  int c = -1, s = -1, k = -1;
  float f[23];
  std::fill(f, f + 23, 42.f);
  const double r =
      vexo_get_direct_hits(hdr.get(), &tr, ev.get(), fmt.c_str(), &c, &s, &k, &f[0], &f[1], &f[2],
                           &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12],
                           &f[13], &f[14], &f[15], &f[16], &f[17], &f[18], &f[19], &f[20], &f[21],
                           &f[22]);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(s, 0);
  // With no hits and every module live, k reduces to the number of modules within 10 m of the
  // track. The check that it is above 0 keeps the comparison from passing trivially.
  int live_near = 0;
  for (int ch = 0; ch < hdr->nch; ++ch) live_near += perp(hdr.get(), tr, ch) < 10;
  EXPECT_GT(live_near, 0);
  EXPECT_EQ(k, live_near);
  for (int i = 0; i < 23; ++i) {
    const char letter = all[3 + i];
    // Sums, means and extents fall back to 0, while shapes and angles get the marker. m belongs to
    // the second group here, yet it is 0 when hits exist but all sit on one module.
    const bool no_value = std::string("vpratbfVTZASm").find(letter) != std::string::npos;
    EXPECT_EQ(f[i], no_value ? kNotSet : 0.f) << letter;
  }
}

// -------------------------------------------------------- string counts

TEST_F(DirectHits, CountsDoNotDependOnFilledStringNumbers) {
  struct Case {
    const char *what;
    std::vector<HitSpec> hits;
    int c, s;
  };
  // s follows the numbers stored in the hits, not the header: four hits with string 0 count as one
  // string although they lie on three. In the last case the numbers in channel order are 0, 2, 0;
  // the expected 3 matches the runs of equal numbers, not the two distinct values.
  const Case cases[] = {
      {"strings unfilled", {{3, 0.5, 0}, {4, 1.5, 0}, {20, 2.5, 0}, {40, 3.5, 0}}, 4, 1},
      {"strings filled", {{3, 0.5, 1}, {4, 1.5, 1}, {20, 2.5, 2}, {40, 3.5, 3}}, 4, 3},
      {"partly filled", {{3, 0.5, 0}, {20, 2.5, 2}, {40, 3.5, 0}}, 3, 3},
  };
  for (const auto &cs : cases) {
    Event e;
    add_hits(e.get(), hdr.get(), tr, cs.hits);
    int c = -1, s = -1;
    vexo_get_direct_hits(hdr.get(), &tr, e.get(), "-10:25;c -10:25;s", &c, &s);
    EXPECT_EQ(c, cs.c) << cs.what;
    EXPECT_EQ(s, cs.s) << cs.what;
  }
}

// ----------------------------------------------------------- smoothness

// Modules placed on the track line at the given projections; each gets a
// direct hit at its own direct-light time plus dt.
class Smoothness : public DirectHits {
 protected:
  // Overwrites the first l.size() modules of the header and appends to ev, so a second call in one
  // test needs both reset first. With dt_per_m = 0.25 a module at 60 m gets a residual of 0.5 + 15
  // = 15.5 ns.
  void place(const std::vector<double> &l, double dt_per_m = 0) {
    const mtrack t = tr;
    for (std::size_t i = 0; i < l.size(); ++i) {
      const int ch = static_cast<int>(i);
      hdr->x[ch] = static_cast<float>(t.x + l[i] * t.px);
      hdr->y[ch] = static_cast<float>(t.y + l[i] * t.py);
      hdr->z[ch] = static_cast<float>(t.z + l[i] * t.pz);
    }
    // Only these modules are live: they alone span the reasonable range.
    for (int ch = static_cast<int>(l.size()); ch < hdr->nch; ++ch) hdr->sensit[ch] = 0;
    std::vector<HitSpec> hits;
    for (std::size_t i = 0; i < l.size(); ++i)
      hits.push_back({static_cast<int>(i), 0.5 + dt_per_m * l[i], 1});
    add_hits(ev.get(), hdr.get(), tr, hits);
  }
  // Asks for a single float observable; c, s and k write an int and must not be requested through
  // it. The odd start value makes an output that was never written stand out.
  float one(char letter, const char *window = "-1e4:1e4;") {
    float v = 12345;
    const std::string fmt = std::string(window) + letter;
    vexo_get_direct_hits(hdr.get(), &tr, ev.get(), fmt.c_str(), &v);
    return v;
  }
};

TEST_F(Smoothness, UniformAndBunchedHits) {
  // The smoothness is the largest signed gap between the even spread i/K
  // and the hits' relative positions; uniform hits give 0.
  struct Case {
    std::vector<double> l;
    float v, p;
  };
  // For 0, 10, 20, 30, 100 the relative positions are 0, 0.1, 0.2, 0.3, 1 against an even 0, 0.25,
  // 0.5, 0.75, 1. The gaps are 0, 0.15, 0.3, 0.45, 0, so v is 0.45. p is their rms over the three
  // inner hits, as the end hits are 0 by construction.
  const Case cases[] = {
      {{-100, -50, 0, 50, 100}, 0, 0},
      {{0, 10, 20, 30, 100}, 0.45f, std::sqrt((0.15f * 0.15f + 0.3f * 0.3f + 0.45f * 0.45f) / 3)},
      {{0, 70, 80, 90, 100}, -0.45f, std::sqrt((0.45f * 0.45f + 0.3f * 0.3f + 0.15f * 0.15f) / 3)},
      {{5, 5, 5, 5}, kNotSet, kNotSet},  // zero extent
      {{0, 100}, kNotSet, kNotSet},      // too few
  };
  for (const auto &c : cases) {
    // place has moved modules and switched others off, so the header is rebuilt for each case.
    // Swapping the event pointers likewise gives ev an empty event and hands the used one to
    // fresh.
    SetUp();
    Event fresh;
    std::swap(ev.ev, fresh.ev);
    place(c.l);
    EXPECT_NEAR(one('v'), c.v, 1e-4) << c.l.size() << " hits from " << c.l[1];
    EXPECT_NEAR(one('p'), c.p, 1e-4) << c.l.size() << " hits from " << c.l[1];
  }
}

TEST_F(Smoothness, ZeroExtentGivesTheMarkerNotInfinity) {
  // A vertical track and modules at one depth: one projection, exactly.
  tr = make_track(kMuon, {5, 5, 0}, {0, 0, -1});
  std::vector<HitSpec> hits;
  // The modules differ in distance from the track but share z = -50, so each projection is exactly
  // 50 and the extent is a true zero, not a rounded one.
  const float xy[4][2] = {{0, 0}, {12, 3}, {-7, 9}, {4, -11}};
  for (int i = 0; i < 4; ++i) {
    hdr->x[i] = xy[i][0];
    hdr->y[i] = xy[i][1];
    hdr->z[i] = -50;
    hits.push_back({i, 0.5 + i, 1});
  }
  add_hits(ev.get(), hdr.get(), tr, hits);
  for (char letter : std::string("vpbL")) {
    const float v = one(letter);
    EXPECT_FALSE(std::isnan(v)) << letter;
    EXPECT_FALSE(std::isinf(v)) << letter;
    // L is itself the extent and has the valid value 0; the other letters have no value without an
    // extent and must give the marker.
    if (letter == 'L')
      EXPECT_NEAR(v, 0, 1e-3);
    else
      EXPECT_EQ(v, kNotSet) << letter;
  }
  // The spread of equal projections is 0, never negative or NaN.
  const float spread = one('P');
  EXPECT_GE(spread, 0.f);
  EXPECT_LT(spread, 0.05f);
}

TEST_F(Smoothness, SpreadsAreNeverNegative) {
  // Projections equal up to rounding: single-precision sums may give a
  // variance a hair below zero.
  place({333.3, 333.3, 333.3001, 333.3, 333.3, 333.3002});
  for (char letter : std::string("Pbf")) {
    const float v = one(letter);
    EXPECT_FALSE(std::isnan(v)) << letter;
    EXPECT_TRUE(v >= 0.f || v == kNotSet) << letter << " " << v;
  }
}

TEST_F(Smoothness, TimeSmoothness) {
  // Hit times rising with the projection at the muon's speed plus a
  // linear delay keep T and t at 0; a late cluster shows.
  place({-60, -30, 0, 30, 60}, 0.25);
  // The residuals run evenly from -14.5 ns at -60 m to 15.5 ns at 60 m, so the hit times stay a
  // linear function of the projection.
  EXPECT_NEAR(one('T'), 0, 1e-4);
  EXPECT_NEAR(one('t'), 0, 1e-4);
  // Asking for T first or after other smoothness observables gives the
  // same value.
  float t1 = 0, v1 = 0, t2 = 0, v2 = 0, p = 0, a = 0;
  vexo_get_direct_hits(hdr.get(), &tr, ev.get(), "-1e4:1e4;T -1e4:1e4;v -1e4:1e4;p", &t1, &v1, &p);
  vexo_get_direct_hits(hdr.get(), &tr, ev.get(), "-1e4:1e4;v -1e4:1e4;a -1e4:1e4;T", &v2, &a, &t2);
  // Exact equality is intended: the same hits must give the same bits, so any working state left
  // over from another observable would show up.
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(p, one('p'));
  EXPECT_EQ(a, one('a'));
}

TEST_F(Smoothness, FarOutlierIsDroppedFromTheReasonableLength) {
  // Direct hits along the instrumented part of the track, then the same
  // hits plus one on a module far beyond it.
  const std::vector<double> l = {-120, -70, -10, 40, 90};
  place(l);
  // Reference values without the outlier. They must be read before the extra hit is added, since
  // ev keeps it from then on.
  const float r0 = one('r'), a0 = one('a'), f0 = one('f');
  EXPECT_NE(r0, kNotSet);
  // A module 120 m further down the track and 40 m off it (outside the
  // 25 m that spans the reasonable range).
  const Vec p = direction(tr);
  const Vec off = cross(p, {0, 0, 1});
  // The cross product with z is perpendicular to the track, and s scales it to 40 m. Added to a
  // step of 210 m along the track, it puts the module at projection 210, beyond the last hit at
  // 90. A vertical track would make off zero.
  const double s = 40 / norm(off), far = 90 + 120;
  hdr->x[60] = static_cast<float>(tr.x + far * p.x + s * off.x);
  hdr->y[60] = static_cast<float>(tr.y + far * p.y + s * off.y);
  hdr->z[60] = static_cast<float>(tr.z + far * p.z + s * off.z);
  // place switched this module off along with the others beyond its list, so it has to be made
  // live again.
  hdr->sensit[60] = 1;
  add_hits(ev.get(), hdr.get(), tr, {{60, 0.5, 4}});
  EXPECT_NEAR(one('r'), r0, 1e-5);
  EXPECT_NEAR(one('a'), a0, 1e-5);
  EXPECT_NEAR(one('f'), f0, 1e-5);
  EXPECT_NE(one('v'), one('r'));  // the own extent keeps the outlier
}

TEST_F(Smoothness, HitProbabilityOrder) {
  // Direct hits only at the upstream end come earlier along the track than
  // the hit probabilities expect (positive); only downstream: negative.
  std::vector<HitSpec> up, down;
  std::vector<std::pair<double, int>> by_l;
  for (int ch = 0; ch < hdr->nch; ++ch)
    if (perp(hdr.get(), tr, ch) < 40) by_l.push_back({proj(hdr.get(), tr, ch), ch});
  std::sort(by_l.begin(), by_l.end());
  // Makes sure the three most upstream and three most downstream modules are different ones;
  // otherwise the two events would share hits.
  ASSERT_GE(by_l.size(), 8u);
  for (int i = 0; i < 3; ++i) {
    up.push_back({by_l[i].second, 0.5, 1});
    down.push_back({by_l[by_l.size() - 1 - i].second, 0.5, 1});
  }
  float v_up = 0, v_down = 0;
  {
    Event e;
    add_hits(e.get(), hdr.get(), tr, up);
    vexo_get_direct_hits(hdr.get(), &tr, e.get(), "-10:25;V", &v_up);
  }
  {
    Event e;
    add_hits(e.get(), hdr.get(), tr, down);
    vexo_get_direct_hits(hdr.get(), &tr, e.get(), "-10:25;V", &v_down);
  }
  EXPECT_GT(v_up, 0.f);
  EXPECT_LE(v_up, 1.f);
  EXPECT_LT(v_down, 0.f);
  EXPECT_GE(v_down, -1.f);
}

// ---------------------------------------------------------- step vector

TEST_F(DirectHits, StepVectorDirections) {
  // Two direct hits; the step runs from the later module to the earlier.
  struct Case {
    Vec earlier, later;
    float zen, azi;
  };
  // Zenith is measured from +z and azimuth from +x towards +y, kept in [0, 360). The step (10,
  // -1e-4, 0) lies about 5.7e-4 degrees below the x axis and must come out just under 360, not
  // negative. A purely vertical step is expected to have azimuth 0.
  const Case cases[] = {
      {{10, 0, 0}, {0, 0, 0}, 90, 0},     {{0, 10, 0}, {0, 0, 0}, 90, 90},
      {{-10, 0, 0}, {0, 0, 0}, 90, 180},  {{0, -10, 0}, {0, 0, 0}, 90, 270},
      {{10, -1e-4f, 0}, {0, 0, 0}, 90, 360 - 5.7e-4f},
      {{0, 0, 10}, {0, 0, 0}, 0, 0},      {{0, 0, -10}, {0, 0, 0}, 180, 0},
      {{1e-4f, 1e-4f, 30}, {0, 0, 0}, 0, 45},
  };
  for (const auto &c : cases) {
    Header h;
    fill_detector(h.get());
    h->x[0] = static_cast<float>(c.earlier.x);
    h->y[0] = static_cast<float>(c.earlier.y);
    h->z[0] = static_cast<float>(c.earlier.z);
    h->x[1] = static_cast<float>(c.later.x);
    h->y[1] = static_cast<float>(c.later.y);
    h->z[1] = static_cast<float>(c.later.z);
    // The residual window takes every hit; the times set the order.
    const mtrack src = make_track(kGamma, {500, 500, 500}, {0, 0, 1});
    Event e;
    mhit hit;
    vexo_init_mhit(&hit);
    for (int k = 0; k < 2; ++k) {
      hit.ch = k;
      // Module 0 is hit first and module 1 later, so the step runs from the origin to the position
      // under test and its direction is simply that position.
      hit.t = k == 0 ? 100.f : 200.f;
      vexo_add_mhit(e.get(), &hit, e->nhits);
    }
    float zen = 0, azi = 0, mag = 0;
    vexo_get_direct_hits(h.get(), &src, e.get(), "-1e9:1e9;Z -1e9:1e9;A -1e9:1e9;m", &zen, &azi,
                         &mag);
    const std::string where = std::to_string(c.earlier.x) + "," + std::to_string(c.earlier.y) +
                              "," + std::to_string(c.earlier.z);
    EXPECT_NEAR(zen, c.zen, 1e-3) << where;
    EXPECT_NEAR(azi, c.azi, 2e-3) << where;
    EXPECT_GE(azi, 0.f) << where;
    EXPECT_LT(azi, 360.f) << where;
    // A single step has length 1 whether the modules are 10 m or 30 m apart, so m carries no
    // distance.
    EXPECT_NEAR(mag, 1, 1e-6) << where;
  }
}

TEST_F(DirectHits, StepVectorOfOneModuleHasNoDirection) {
  // Three hits at different times on one module give steps without any displacement. The angles
  // then have no meaning and get the marker, while the magnitude is a true 0.
  add_hits(ev.get(), hdr.get(), tr, {{5, 0.5, 1}, {5, 10.5, 1}, {5, 20.5, 1}});
  float zen = 0, azi = 0, sol = 0, mag = -1;
  vexo_get_direct_hits(hdr.get(), &tr, ev.get(), "-10:25;Z -10:25;A -10:25;S -10:25;m", &zen,
                       &azi, &sol, &mag);
  EXPECT_EQ(zen, kNotSet);
  EXPECT_EQ(azi, kNotSet);
  EXPECT_EQ(sol, kNotSet);
  EXPECT_EQ(mag, 0.f);
}

TEST_F(DirectHits, PerfectTrackStepsPointBackwards) {
  // Direct light reaches the modules in the order of the track's passage:
  // the steps from later to earlier hits point against the track.
  std::vector<HitSpec> hits;
  for (int ch = 0; ch < hdr->nch; ++ch)
    if (perp(hdr.get(), tr, ch) < 50) hits.push_back({ch, 0.0, hdr->str[ch]});
  add_hits(ev.get(), hdr.get(), tr, hits);
  float sol = 0, zen = 0;
  vexo_get_direct_hits(hdr.get(), &tr, ev.get(), "-5:5;S -5:5;Z", &sol, &zen);
  // S is the angle between the step vector and the track direction in degrees, so 180 would be
  // exactly backwards. The modules lie to the sides of the track, so the sum only comes close to
  // that.
  EXPECT_GT(sol, 150.f);
  EXPECT_LE(sol, 180.f);
  // The sum points up-ish, against the down-going track.
  EXPECT_LT(zen, 90.f);
}

// ------------------------------------------------------------ invariance

struct Rotation {
  double m[3][3];
  Vec apply(Vec v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
};

// Turns counterclockwise seen from +z: a quarter turn takes (1, 0, 0) to (0, 1, 0), so azimuths
// grow by a.
Rotation about_z(double a) {
  return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}

Rotation general(double a, double b) {
  // about z by a, then about x by b
  const Rotation z = about_z(a);
  const double c = std::cos(b), s = std::sin(b);
  const double x[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  // Must start at zero because the loop adds into it. The product is x times z, and the right-hand
  // factor acts on a vector first, which gives the order stated above.
  Rotation r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += x[i][k] * z.m[k][j];
  return r;
}

TEST_F(DirectHits, RotatingDetectorAndTrackTogetherChangesNoScalar) {
  const std::string scalars = "cskdDRLMOPvpratbfTm";
  struct Case {
    const char *what;
    Rotation rot;
    bool vertical_kept;  // the module axes stay vertical
    double azimuth_shift;
  };
  const Case cases[] = {{"about z by 1.1", about_z(1.1), true, 1.1 * 180 / kPi},
                        {"about z by -2.5", about_z(-2.5), true, -2.5 * 180 / kPi},
                        {"tilted", general(0.7, 0.4), false, 0}};
  // V depends on the direction of the module axes, and A and Z are angles in the fixed frame, so
  // these three are kept apart from the scalars. Together that makes 22 letters, matching the 3
  // ints and 19 floats in run.
  std::string letters = scalars + "VAZ";
  std::string fmt;
  for (char c : letters) fmt += std::string("-15:40;") + c + " ";
  auto run = [&](const array *a, const mtrack &t, const std::vector<HitSpec> &hits,
                 std::vector<double> &out) {
    Event e;
    add_hits(e.get(), a, t, hits);
    int ci[3];
    float f[19];
    const double r =
        vexo_get_direct_hits(a, &t, e.get(), fmt.c_str(), &ci[0], &ci[1], &ci[2], &f[0], &f[1],
                             &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11],
                             &f[12], &f[13], &f[14], &f[15], &f[16], &f[17], &f[18]);
    // The order of the letters is kept, so out[i] is the value of letters[i].
    out.assign({static_cast<double>(ci[0]), static_cast<double>(ci[1]),
                static_cast<double>(ci[2])});
    for (float v : f) out.push_back(v);
    return r;
  };
  // The list holds residuals, not times. add_hits turns them into times again for each rotated
  // scene, so the same hits stay direct in all of them.
  const auto hits = random_hits(hdr.get(), tr, 11);
  std::vector<double> base;
  const double r0 = run(hdr.get(), tr, hits, base);
  ASSERT_GE(base[0], 6) << "enough direct hits for every observable";
  for (const auto &c : cases) {
    Header rot;
    // Supplies the counts, string numbers and module orientation; the positions are then
    // overwritten. The orientation stays vertical even for the tilted case, which is why V is not
    // compared there.
    fill_detector(rot.get());
    for (int ch = 0; ch < hdr->nch; ++ch) {
      const Vec m = c.rot.apply(module(hdr.get(), ch));
      rot->x[ch] = static_cast<float>(m.x);
      rot->y[ch] = static_cast<float>(m.y);
      rot->z[ch] = static_cast<float>(m.z);
    }
    const Vec v = c.rot.apply(vertex(tr)), p = c.rot.apply(direction(tr));
    const mtrack t = make_track(kMuon, v, p, tr.t, tr.e);
    std::vector<double> got;
    const double r1 = run(rot.get(), t, hits, got);
    EXPECT_NEAR(r1, r0, 1e-6 * r0) << c.what;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      const char l = letters[i];
      if (!c.vertical_kept && (l == 'V' || l == 'A' || l == 'Z')) continue;
      double want = base[i];
      // Adding 720 keeps the argument of fmod positive under negative shifts: 10 - 143.2 + 720 =
      // 586.8 becomes 226.8. The remainder below then folds the difference into -180..180, so
      // 359.999 against 0.001 counts as -0.002 and not as almost a full turn.
      if (l == 'A') want = std::fmod(want + c.azimuth_shift + 720, 360);
      double diff = got[i] - want;
      if (l == 'A') diff = std::remainder(diff, 360.0);
      EXPECT_NEAR(diff, 0, 2e-3 * std::max(1.0, std::fabs(want))) << c.what << " " << l;
    }
  }
}

TEST_F(DirectHits, EachObservableIsIndependentOfTheOthers) {
  const auto hits = random_hits(hdr.get(), tr, 5);
  add_hits(ev.get(), hdr.get(), tr, hits);
  // Holds just the float observables, so one array can take all 23 outputs and one float can take
  // the single request.
  const std::string letters = "xyzdDRLMOPvpratbfVTZASm";
  std::string fmt;
  for (char c : letters) fmt += std::string("-20:60;") + c + " ";
  float f[23];
  vexo_get_direct_hits(hdr.get(), &tr, ev.get(), fmt.c_str(), &f[0], &f[1], &f[2], &f[3], &f[4],
                       &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14],
                       &f[15], &f[16], &f[17], &f[18], &f[19], &f[20], &f[21], &f[22]);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    float alone = 0;
    const std::string one = std::string("-20:60;") + letters[i];
    vexo_get_direct_hits(hdr.get(), &tr, ev.get(), one.c_str(), &alone);
    EXPECT_EQ(f[i], alone) << letters[i];
  }
}

// ------------------------------------------------------ channel range

TEST_F(DirectHits, HitsOutsideTheHeaderAreSkippedAndReported) {
  add_hits(ev.get(), hdr.get(), tr,
           {{3, 0.5, 1}, {80, 0.5, 6}, {4, 1.5, 1}, {-2, 0.5, 0}, {9000, 0.5, 0}});
  int c = 0;
  float v = 0;
  // The bad channels are added as 80, -2, 9000 but expected in the order -2, 80, 9000, so the hits
  // must be sorted by channel before they are checked. Two observables are requested, yet each bad
  // hit may be reported just once. The 1152 in the expected sum is 2 * 24 * 24, from the Gaussian
  // of width 24 ns.
  vexo_test::StderrCapture cap;
  const double r = vexo_get_direct_hits(hdr.get(), &tr, ev.get(), "-10:25;c -10:25;V", &c, &v);
  const auto lines = cap.lines();
  EXPECT_EQ(c, 2);
  // Rounding of the hit times moves the residuals by some 1e-5 ns.
  EXPECT_NEAR(r, (std::exp(-0.25 / 1152) + std::exp(-2.25 / 1152)) / std::sqrt(1152 * kPi), 1e-8);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "vexo_ndirect, e->h[i].ch=-2 >= a->nch=80 (out of range)");
  EXPECT_EQ(lines[1], "vexo_ndirect, e->h[i].ch=80 >= a->nch=80 (out of range)");
  EXPECT_EQ(lines[2], "vexo_ndirect, e->h[i].ch=9000 >= a->nch=80 (out of range)");
  // The hits are left in channel order.
  for (int i = 1; i < ev->nhits; ++i) EXPECT_LE(ev->h[i - 1].ch, ev->h[i].ch);
}

}  // namespace
