// Track and module geometry, checked against plain vector arithmetic and
// numeric searches written here, not against the library's own formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "common/records.h"
#include "vexo/geometry.h"

namespace {

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }

// Minimum of a unimodal function on [lo, hi] by golden-section search.
double argmin(const std::function<double(double)> &f, double lo, double hi) {
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = lo, b = hi;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = f(c), fd = f(d);
  for (int i = 0; i < 200 && b - a > 1e-10; ++i) {
    if (fc < fd) {
      b = d, d = c, fd = fc;
      c = b - g * (b - a), fc = f(c);
    } else {
      a = c, c = d, fc = fd;
      d = a + g * (b - a), fd = f(d);
    }
  }
  return 0.5 * (a + b);
}

// The value as a float holds it. The round trip goes through memory: GCC 12
// at -O2 was seen to drop the rounding of a double stored into a float and
// read back.
double as_float(double v) {
  volatile float f = static_cast<float>(v);
  return f;
}
V3 as_float(V3 a) { return {as_float(a.x), as_float(a.y), as_float(a.z)}; }

mtrack make_track(V3 v, V3 p, double t) {
  v = as_float(v), p = as_float(p), t = as_float(t);
  mtrack tr;
  vexo_init_mtrack(&tr);
  tr.x = static_cast<float>(v.x), tr.y = static_cast<float>(v.y), tr.z = static_cast<float>(v.z);
  tr.px = static_cast<float>(p.x), tr.py = static_cast<float>(p.y), tr.pz = static_cast<float>(p.z);
  tr.t = static_cast<float>(t);
  return tr;
}

// The track's values as stored (floats), for the oracles.
V3 vtx(const mtrack &t) { return {t.x, t.y, t.z}; }
V3 dir(const mtrack &t) { return {t.px, t.py, t.pz}; }

struct Random {
  std::mt19937 gen{20260516};
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
  V3 point(double r) { return as_float(V3{uniform(-r, r), uniform(-r, r), uniform(-r, r)}); }
  // A direction whose float components still form a unit vector to 1e-9,
  // as the geometry assumes of a track's direction.
  V3 unit() {
    for (;;) {
      V3 v = point(1.0);
      double n = norm(v);
      if (n < 0.1 || n > 1.0) continue;
      v = as_float((1.0 / n) * v);
      if (std::fabs(dot(v, v) - 1.0) < 1e-9) return v;
    }
  }
};

void put_module(array *ar, int i, V3 m, float costh) {
  m = as_float(m);
  ar->x[i] = static_cast<float>(m.x), ar->y[i] = static_cast<float>(m.y), ar->z[i] = static_cast<float>(m.z);
  ar->costh[i] = costh;
  if (ar->nch <= i) ar->nch = i + 1;
}

TEST(OpticalConstants, HaveThePublishedValues) {
  struct Case {
    const char *name;
    double got, want;
  };
  const Case cases[] = {
      {"c_vacuum", vexo_c_vacuum, 0.2997924},
      {"rez_c_vacuum", vexo_rez_c_vacuum, 3.3356415973186775},
      {"n_water", vexo_n_water, 1.329},
      {"n_ice_p", vexo_n_ice_p, 1.3195},
      {"n_ice_g", vexo_n_ice_g, 1.35634},
      {"c_water", vexo_c_water, 0.22557742663656888},
      {"c_ice_p", vexo_c_ice_p, 0.2272015157256537},
      {"c_ice_g", vexo_c_ice_g, 0.22103042010115456},
      {"rez_c_water", vexo_rez_c_water, 4.433067682836523},
      {"rez_c_ice_p", vexo_rez_c_ice_p, 4.4013790876619945},
      {"rez_c_ice_g", vexo_rez_c_ice_g, 4.524264124107216},
      {"cs_cer_wat", vexo_cs_cer_wat, 0.7524454477050414},
      {"cs_cer_ice_p", vexo_cs_cer_ice_p, 0.7578628268283442},
      {"cs_cer_ice_g", vexo_cs_cer_ice_g, 0.7372782635622336},
      {"cer_wat", vexo_cer_wat, 0.71902928761},
      {"cer_ice_p", vexo_cer_ice_p, 0.71076526742},
      {"cer_ice_g", vexo_cer_ice_g, 0.74176356033},
      {"sn_cer_wat", vexo_sn_cer_wat, 0.65865457429},
      {"sn_cer_ice_p", vexo_sn_cer_ice_p, 0.65241392973},
      {"sn_cer_ice_g", vexo_sn_cer_ice_g, 0.67558919624},
      {"rez_sn_cer_wat", vexo_rez_sn_cer_wat, 1.0 / 0.65865457429},
      {"rez_sn_cer_ice_p", vexo_rez_sn_cer_ice_p, 1.0 / 0.65241392973},
      {"rez_sn_cer_ice_g", vexo_rez_sn_cer_ice_g, 1.0 / 0.67558919624},
      {"tg_cer_wat", vexo_tg_cer_wat, 0.8753519292314099},
      {"tg_cer_ice_p", vexo_tg_cer_ice_p, 0.8608601802787349},
      {"tg_cer_ice_g", vexo_tg_cer_ice_g, 0.9163286504281617},
      {"tg_cer_tkoeff", vexo_tg_cer_tkoeff, 0.86086018029089},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // The angles belong to the indices: cos(angle) = 1/n to the literals' precision.
  EXPECT_NEAR(std::cos(vexo_cer_wat), vexo_cs_cer_wat, 1e-10);
  EXPECT_NEAR(std::cos(vexo_cer_ice_p), vexo_cs_cer_ice_p, 1e-10);
  EXPECT_NEAR(std::cos(vexo_cer_ice_g), vexo_cs_cer_ice_g, 1e-10);
  EXPECT_NEAR(std::sin(vexo_cer_ice_p), vexo_sn_cer_ice_p, 1e-10);
}

// Fermat: the direct light reaches P at the earliest time over all emission
// points s along the (infinite) track, the particle moving at c and the
// light at c/n (phase index of ice).
TEST(ArrivalTime, IsTheFastestPathOverEmissionPoints) {
  Random rnd;
  Header ar;
  for (int k = 0; k < 200; ++k) {
    const mtrack tr = make_track(rnd.point(50.0), rnd.unit(), rnd.uniform(-5000.0, 5000.0));
    const V3 v = vtx(tr), p = dir(tr);
    const V3 P = rnd.point(60.0);
    // Close to the line the float direction's last bits decide rho.
    if (norm(P - (v + dot(P - v, p) * p)) < 1.0) continue;
    auto travel = [&](double s) {
      return tr.t + s / 0.2997924 + 1.3195 * norm(P - (v + s * p)) / 0.2997924;
    };
    const double s = argmin(travel, -3000.0, 3000.0);
    const double want = travel(s);
    EXPECT_NEAR(vexo_art_xyz(&tr, P.x, P.y, P.z), want, 2e-4)
        << "case " << k;
    put_module(ar.get(), 3, P, 1.0f);
    const V3 M = {ar->x[3], ar->y[3], ar->z[3]};
    EXPECT_NEAR(vexo_art(ar.get(), &tr, 3), vexo_art_xyz(&tr, M.x, M.y, M.z), 1e-9) << "case " << k;

    // The incidence cosine is that of the line from the module back to the
    // emission point of the fastest path.
    const double sm = argmin([&](double q) {
      return q / 0.2997924 + 1.3195 * norm(M - (v + q * p)) / 0.2997924; }, -3000.0, 3000.0);
    for (float costh : {1.0f, -1.0f}) {
      ar->costh[3] = costh;
      double dperp = -1.0, csang = -2.0;
      vexo_tang(ar.get(), &tr, 3, &dperp, &csang);
      const V3 back = (v + sm * p) - M;
      EXPECT_NEAR(csang, costh * back.z / norm(back), 1e-5) << "case " << k << " costh " << costh;
      EXPECT_NEAR(dperp, norm(M - (v + dot(M - v, p) * p)), 1e-5) << "case " << k;
    }
  }
}

TEST(ArrivalTime, FixedModulesOfAnUpGoingTrack) {
  Header ar;
  put_module(ar.get(), 0, {0, 0, 10}, 1.0f);
  put_module(ar.get(), 1, {3, 0, 0}, 1.0f);
  const mtrack tr = make_track({0, 0, 0}, {0, 0, 1}, 100.0);
  EXPECT_NEAR(vexo_art(ar.get(), &tr, 0), 100.0 + 10.0 / 0.2997924, 1e-9);
  EXPECT_NEAR(vexo_art(ar.get(), &tr, 1), 100.0 + 3.0 * 0.86086018029089 / 0.2997924, 1e-9);
  EXPECT_NEAR(vexo_pnt_art(ar.get(), &tr, 1), 100.0 + 3.0 * 4.524264124107216, 1e-9);
  // Upstream of the vertex the light comes earlier than t.
  EXPECT_NEAR(vexo_art_xyz(&tr, 0, 0, -5), 100.0 - 5.0 / 0.2997924, 1e-9);
  EXPECT_NEAR(vexo_art_xyz(&tr, 0, 0, 5), 100.0 + 5.0 / 0.2997924, 1e-9);
}

TEST(ArrivalTime, PointSourceIsStraightLightAtTheGroupSpeed) {
  Random rnd;
  Header ar;
  for (int k = 0; k < 50; ++k) {
    const mtrack tr = make_track(rnd.point(100.0), rnd.unit(), rnd.uniform(0.0, 1000.0));
    put_module(ar.get(), 7, rnd.point(100.0), 1.0f);
    const V3 M = {ar->x[7], ar->y[7], ar->z[7]};
    EXPECT_NEAR(vexo_pnt_art(ar.get(), &tr, 7), tr.t + norm(M - vtx(tr)) * 1.35634 / 0.2997924, 1e-6)
        << "case " << k;
    EXPECT_NEAR(vexo_vdist(ar.get(), &tr, 7), norm(M - vtx(tr)), 1e-9) << "case " << k;
  }
}

// The closest point by a numeric search along the line, far from the vertex
// (near it the distance has a lower bound of 0.1 m). The search finds the
// foot only to about 1e-5 m: the distance is flat around its minimum.
TEST(ClosestApproach, MatchesASearchAlongTheLine) {
  Random rnd;
  Header ar;
  for (int k = 0; k < 200; ++k) {
    const double scale = k % 2 ? 1.0 : 2.5;  // also directions that are not unit vectors
    const mtrack tr = make_track(rnd.point(200.0), scale * rnd.unit(), 0.0);
    const V3 v = vtx(tr), p = dir(tr);
    const V3 P = rnd.point(300.0);
    if (norm(P - v) < 1.0) continue;
    const double s = argmin([&](double q) { return norm(P - (v + q * p)); }, -2000.0, 2000.0);
    const V3 foot = v + s * p;
    double d = -1.0, xyz[3] = {0, 0, 0};
    EXPECT_EQ(vexo_track_closest(&d, xyz, &tr, P.x, P.y, P.z), 0);
    EXPECT_NEAR(d, norm(P - foot), 1e-5) << "case " << k;
    EXPECT_NEAR(xyz[0], foot.x, 1e-4) << "case " << k;
    EXPECT_NEAR(xyz[1], foot.y, 1e-4) << "case " << k;
    EXPECT_NEAR(xyz[2], foot.z, 1e-4) << "case " << k;
    put_module(ar.get(), 2, P, 1.0f);
    EXPECT_NEAR(vexo_tdist(ar.get(), &tr, 2), d, 1e-4) << "case " << k;  // float module position
  }
}

TEST(ClosestApproach, EdgeCases) {
  const mtrack tr = make_track({1, 2, 3}, {0, 0, 1}, 0.0);
  double d = -1.0, xyz[3];
  // On the line downstream: distance 0, foot = the point.
  vexo_track_closest(&d, xyz, &tr, 1, 2, 8);
  EXPECT_NEAR(d, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(xyz[2], 8.0);
  // The vertex itself: the distance used is raised to 0.1.
  vexo_track_closest(&d, xyz, &tr, 1, 2, 3);
  EXPECT_DOUBLE_EQ(d, 0.1);
  EXPECT_DOUBLE_EQ(xyz[0], 1.0);
  EXPECT_DOUBLE_EQ(xyz[1], 2.0);
  EXPECT_DOUBLE_EQ(xyz[2], 3.0);
  // Either output may be left out.
  EXPECT_EQ(vexo_track_closest(nullptr, nullptr, &tr, 5, 5, 5), 0);
  vexo_track_closest(&d, nullptr, &tr, 4, 6, 100);
  EXPECT_NEAR(d, 5.0, 1e-12);
  // Distance of the origin from the line x = 1, y = 2.
  EXPECT_NEAR(vexo_tdist_orig(&tr), std::sqrt(5.0), 1e-6);
}

TEST(ClosestApproach, ZeroDirectionGivesTheDistanceToThePoint) {
  const mtrack tr = make_track({1, 2, 3}, {0, 0, 0}, 0.0);
  double d = -1.0, xyz[3] = {9, 9, 9};
  vexo_track_closest(&d, xyz, &tr, 4, 6, 3);
  EXPECT_DOUBLE_EQ(d, 5.0);
  EXPECT_DOUBLE_EQ(xyz[0], 1.0);
  EXPECT_DOUBLE_EQ(xyz[1], 2.0);
  EXPECT_DOUBLE_EQ(xyz[2], 3.0);
  EXPECT_FALSE(std::isnan(vexo_tdist_orig(&tr)));
  EXPECT_NEAR(vexo_tdist_orig(&tr), std::sqrt(14.0), 1e-6);
}

TEST(Distances, PointsModulesAndDirections) {
  Header ar;
  put_module(ar.get(), 0, {1, 2, 3}, 1.0f);
  put_module(ar.get(), 1, {4, 6, 3}, 1.0f);
  EXPECT_EQ(vexo_dist(1, 2, 3, 1, 2, 3), 0.0);
  EXPECT_DOUBLE_EQ(vexo_dist(1, 2, 3, 4, 6, 15), 13.0);
  EXPECT_EQ(vexo_om_dist(ar.get(), 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(vexo_om_dist(ar.get(), 0, 1), 5.0);
  const mtrack a = make_track({0, 0, 0}, {0.6, 0.8, 0}, 0);
  const mtrack b = make_track({0, 0, 0}, {0, 1, 0}, 0);
  EXPECT_NEAR(vexo_angtr(&a, &b), 0.8, 1e-7);
  // Not clamped: a direction longer than 1 shows.
  const mtrack c = make_track({0, 0, 0}, {0, 2, 0}, 0);
  EXPECT_NEAR(vexo_angtr(&b, &c), 2.0, 1e-12);
}

TEST(VertexAngles, MatchPlainVectors) {
  Header ar;
  const mtrack tr = make_track({0, 0, 0}, {0, 0, 1}, 0);
  put_module(ar.get(), 0, {0, 0, -4}, -1.0f);
  double dist = 0, csaxis = 0, csori = 0;
  vexo_vang(ar.get(), &tr, 0, &dist, &csaxis, &csori);
  EXPECT_DOUBLE_EQ(dist, 4.0);
  EXPECT_DOUBLE_EQ(csaxis, -1.0);
  EXPECT_DOUBLE_EQ(csori, -1.0);
  // A module at the vertex: both cosines 0; outputs may be left out.
  put_module(ar.get(), 1, {0, 0, 0}, 1.0f);
  vexo_vang(ar.get(), &tr, 1, &dist, &csaxis, &csori);
  EXPECT_EQ(dist, 0.0);
  EXPECT_EQ(csaxis, 0.0);
  EXPECT_EQ(csori, 0.0);
  vexo_vang(ar.get(), &tr, 0, nullptr, nullptr, nullptr);

  Random rnd;
  for (int k = 0; k < 50; ++k) {
    const mtrack t = make_track(rnd.point(50.0), rnd.unit(), 0);
    put_module(ar.get(), 2, rnd.point(50.0), k % 2 ? 1.0f : -1.0f);
    const V3 M = {ar->x[2], ar->y[2], ar->z[2]};
    const V3 d = M - vtx(t);
    vexo_vang(ar.get(), &t, 2, &dist, &csaxis, &csori);
    EXPECT_NEAR(dist, norm(d), 1e-9);
    EXPECT_NEAR(csaxis, dot(d, dir(t)) / norm(d), 1e-6);
    EXPECT_NEAR(csori, dot(V3{0, 0, ar->costh[2]}, (-1.0 / norm(d)) * d), 1e-9);
  }
}

TEST(IncidenceAngle, ModuleAtTheVertexAndHeadOnLight) {
  Header ar;
  const mtrack tr = make_track({0, 0, 0}, {0, 0, 1}, 0);
  put_module(ar.get(), 0, {0, 0, 0}, 1.0f);
  double dperp = -1, csang = -1;
  vexo_tang(ar.get(), &tr, 0, &dperp, &csang);
  EXPECT_EQ(dperp, 0.0);
  EXPECT_EQ(csang, 0.0);
  vexo_tang(ar.get(), &tr, 0, nullptr, nullptr);
  // A down-going track and a module looking up below it, beside the track:
  // the light comes from above, at the Cherenkov angle from the axis.
  const mtrack down = make_track({0, 0, 0}, {0, 0, -1}, 0);
  put_module(ar.get(), 1, {10, 0, -50}, 1.0f);
  vexo_tang(ar.get(), &down, 1, &dperp, &csang);
  EXPECT_NEAR(dperp, 10.0, 1e-9);
  EXPECT_NEAR(csang, 0.7578628268283442, 1e-9);
}

// The distance of two lines by a numeric search over both line parameters.
double line_distance(V3 v1, V3 p1, V3 v2, V3 p2) {
  auto inner = [&](double s1) {
    const V3 a = v1 + s1 * p1;
    const double s2 = argmin([&](double q) { return norm(a - (v2 + q * p2)); }, -1000.0, 1000.0);
    return norm(a - (v2 + s2 * p2));
  };
  return inner(argmin(inner, -1000.0, 1000.0));
}

TEST(TrackDelta, AngleAndDistanceOfTwoLines) {
  Random rnd;
  for (int k = 0; k < 60; ++k) {
    const mtrack a = make_track(rnd.point(50.0), rnd.unit(), 0);
    const mtrack b = make_track(rnd.point(50.0), rnd.unit(), 0);
    float delta = -1, dist = -1;
    EXPECT_EQ(vexo_track_delta(&delta, &dist, &a, &b), 0);
    const double cosang = std::clamp(dot(dir(a), dir(b)), -1.0, 1.0);
    EXPECT_NEAR(delta, std::acos(cosang) * 180.0 / M_PI, 1e-3) << "case " << k;
    EXPECT_NEAR(dist, line_distance(vtx(a), dir(a), vtx(b), dir(b)), 1e-3) << "case " << k;
  }
  struct Case {
    const char *what;
    V3 v1, p1, v2, p2;
    float delta, dist;
  };
  const Case cases[] = {
      {"identical", {1, 2, 3}, {0, 0, 1}, {1, 2, 3}, {0, 0, 1}, 0.0f, 0.0f},
      {"parallel", {0, 0, 0}, {0, 0, 1}, {3, 0, 10}, {0, 0, 1}, 0.0f, 3.0f},
      {"antiparallel", {0, 0, 0}, {0, 0, 1}, {0, 4, -7}, {0, 0, -1}, 180.0f, 4.0f},
      {"same line", {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {1, 0, 0}, 0.0f, 0.0f},
      {"crossing at right angles", {0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}, 90.0f, 2.0f},
  };
  for (const auto &c : cases) {
    const mtrack a = make_track(c.v1, c.p1, 0), b = make_track(c.v2, c.p2, 0);
    float delta = -1, dist = -1;
    vexo_track_delta(&delta, &dist, &a, &b);
    EXPECT_NEAR(delta, c.delta, 1e-4) << c.what;
    EXPECT_NEAR(dist, c.dist, 1e-5) << c.what;
  }
}

TEST(DeltaAng, WholeDegreesTruncated) {
  struct Case {
    double t1, p1, t2, p2, want;
  };
  const Case cases[] = {
      {10, 0, 10.9, 0, 0}, {0, 0, 45.5, 0, 45}, {90, 0, 90, 90, 90}, {0, 0, 180, 0, 180},
      {45.5, 0, 0, 0, 45}, {90, 0, 90, 270.5, 89}, {30, 10, 30, 10, 0},
  };
  for (const auto &c : cases) {
    double d = -1;
    EXPECT_EQ(vexo_deltaang(c.t1, c.p1, c.t2, c.p2, &d), 0);
    EXPECT_EQ(d, c.want) << c.t1 << " " << c.p1 << " " << c.t2 << " " << c.p2;
  }
  Random rnd;
  for (int k = 0; k < 200; ++k) {
    const double t1 = rnd.uniform(0, 180), p1 = rnd.uniform(0, 360);
    const double t2 = rnd.uniform(0, 180), p2 = rnd.uniform(0, 360);
    auto unit = [](double t, double p) {
      t *= M_PI / 180.0, p *= M_PI / 180.0;
      return V3{std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
    };
    const double exact = std::acos(std::clamp(dot(unit(t1, p1), unit(t2, p2)), -1.0, 1.0)) * 180.0 / M_PI;
    if (std::fabs(exact - std::round(exact)) < 1e-6) continue;  // too close to call
    double d = -1;
    vexo_deltaang(t1, p1, t2, p2, &d);
    EXPECT_EQ(d, std::floor(exact)) << t1 << " " << p1 << " " << t2 << " " << p2;
  }
}

}  // namespace
