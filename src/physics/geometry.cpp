// Track and module geometry and the optical constants of the media.
#include "vexo/geometry.h"

#include <cmath>

// The angles and sines are literals of their own; every other derived value
// is computed from the base literals in double precision, so that the
// published values are exactly those quotients.
extern "C" {
// This is the speed of light in metres per nanosecond, so path lengths in metres divided by it
// give times in nanoseconds.
const double vexo_c_vacuum = 0.2997924;
const double vexo_rez_c_vacuum = 1.0 / 0.2997924;
const double vexo_n_water = 1.329;
const double vexo_n_ice_p = 1.3195;
const double vexo_n_ice_g = 1.35634;
const double vexo_c_water = 0.2997924 / 1.329;
const double vexo_c_ice_p = 0.2997924 / 1.3195;
const double vexo_c_ice_g = 0.2997924 / 1.35634;
const double vexo_rez_c_water = 1.329 / 0.2997924;
const double vexo_rez_c_ice_p = 1.3195 / 0.2997924;
const double vexo_rez_c_ice_g = 1.35634 / 0.2997924;
// The Cherenkov condition for a particle at light speed is cos = 1 / n, so each cosine follows
// from the index of its medium. A changed index also needs a new angle and sine below, since those
// are not computed from it.
const double vexo_cs_cer_wat = 1.0 / 1.329;
const double vexo_cs_cer_ice_p = 1.0 / 1.3195;
const double vexo_cs_cer_ice_g = 1.0 / 1.35634;
const double vexo_cer_wat = 0.71902928761;
const double vexo_cer_ice_p = 0.71076526742;
const double vexo_cer_ice_g = 0.74176356033;
const double vexo_sn_cer_wat = 0.65865457429;
const double vexo_sn_cer_ice_p = 0.65241392973;
const double vexo_sn_cer_ice_g = 0.67558919624;
const double vexo_rez_sn_cer_wat = 1.0 / 0.65865457429;
const double vexo_rez_sn_cer_ice_p = 1.0 / 0.65241392973;
const double vexo_rez_sn_cer_ice_g = 1.0 / 0.67558919624;
const double vexo_tg_cer_wat = 0.65865457429 / (1.0 / 1.329);
const double vexo_tg_cer_ice_p = 0.65241392973 / (1.0 / 1.3195);
const double vexo_tg_cer_ice_g = 0.67558919624 / (1.0 / 1.35634);
// Equals vexo_tg_cer_ice_p to about eleven digits (0.65241392973 * 1.3195 = 0.86086018028), but it
// is a literal of its own, so the two must not be compared for equality. vexo_art_xyz uses this
// one.
const double vexo_tg_cer_tkoeff = 0.86086018029089;
}

namespace vexo::detail {
namespace {

constexpr double kDeg = 57.29577951308232;  // degrees per radian
constexpr double kMinDist = 0.1;            // closest approach: lower bound on |P - V|

struct Vec {
  double x, y, z;
};

Vec operator-(const Vec &a, const Vec &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec &a, const Vec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec &a, const Vec &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec vertex(const mtrack *t) { return {t->x, t->y, t->z}; }
Vec direction(const mtrack *t) { return {t->px, t->py, t->pz}; }
Vec module(const array *ar, int i) { return {ar->x[i], ar->y[i], ar->z[i]}; }

// Rounding can push a normalised dot product just past 1, where acos and the square root of 1 - c
// * c would give NaN. A NaN argument passes through unchanged.
double clamp_unit(double v) { return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v); }

// A sum of squares that is not above zero, NaN included, gives the length 0, so callers need only
// test for a positive length before dividing.
double length(const Vec &a) {
  const double s = dot(a, a);
  return s > 0.0 ? std::sqrt(s) : 0.0;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

// Works from the angle at the vertex between the track and the line to the point. For a track
// along z from the origin and the point (3, 0, 4), m = 5 and c = 0.8, so the distance is 5 * 0.6 =
// 3 and the nearest point is (0, 0, 4). The direction need not have unit length, and either output
// may be null.
extern "C" int vexo_track_closest(double *dist, double *xyz, const mtrack *it, double x, double y,
                                  double z) {
  const Vec v = vertex(it);
  const Vec p = direction(it);
  const Vec d = Vec{x, y, z} - v;
  double m = length(d);
  // The floor applies to the distance from the vertex, not to the result: a point on the vertex
  // gets 0.1, while a point on the track 5 m further along gets 0.
  if (m < kMinDist) m = kMinDist;
  const double u = length(p);
  // A track without a direction has no line: the nearest point of it is
  // its vertex.
  double c = 0.0;
  if (u > 0.0) c = clamp_unit(dot(d, p) / (u * m));
  // The product form keeps digits that 1 - c * c would lose for points close to the track axis.
  if (dist != nullptr) dist[0] = u > 0.0 ? m * std::sqrt((1.0 - c) * (1.0 + c)) : m;
  if (xyz != nullptr) {
    // For m * c the floor cancels out, as c was divided by the same m, so the nearest point is not
    // shifted by it.
    const double f = u > 0.0 ? m * c / u : 0.0;
    xyz[0] = v.x + p.x * f;
    xyz[1] = v.y + p.y * f;
    xyz[2] = v.z + p.z * f;
  }
  return 0;
}

// Inherits the floor of vexo_track_closest. The index counts from zero and is not checked against
// the size of the array.
extern "C" double vexo_tdist(const array *ar, const mtrack *it, int iom) {
  double d = 0.0;
  vexo_track_closest(&d, nullptr, it, ar->x[iom], ar->y[iom], ar->z[iom]);
  return d;
}

extern "C" double vexo_tdist_orig(const mtrack *it) {
  double d = 0.0;
  vexo_track_closest(&d, nullptr, it, 0.0, 0.0, 0.0);
  return d;
}

extern "C" double vexo_dist(double x1, double y1, double z1, double x2, double y2, double z2) {
  return length(Vec{x1, y1, z1} - Vec{x2, y2, z2});
}

extern "C" double vexo_vdist(const array *ar, const mtrack *it, int iom) {
  return length(module(ar, iom) - vertex(it));
}

extern "C" double vexo_om_dist(const array *a, int ich1, int ich2) {
  return length(module(a, ich1) - module(a, ich2));
}

// Returns the cosine of the angle, not the angle, and only for directions of unit length. The
// result is not clamped, so clamp it before taking acos.
extern "C" double vexo_angtr(const mtrack *t1, const mtrack *t2) {
  return dot(direction(t1), direction(t2));
}

// Arrival time of Cherenkov light: l is the signed path along the track to the foot of the
// perpendicular and rho the distance from the track. The direction must have unit length. With t =
// 0, a track along z from the origin and the point (3, 0, 4), l = 4 and rho = 3 give (4 + 3 *
// 0.86086) / 0.2997924 = 21.96 ns.
extern "C" double vexo_art_xyz(const mtrack *tr, double x, double y, double z) {
  const Vec d = Vec{x, y, z} - vertex(tr);
  const double l = dot(d, direction(tr));
  const double rho2 = dot(d, d) - l * l;
  // For a point on the track the difference of squares can round to slightly below zero.
  const double rho = rho2 > 0.0 ? std::sqrt(rho2) : 0.0;
  return tr->t + (l + rho * vexo_tg_cer_tkoeff) / vexo_c_vacuum;
}

extern "C" double vexo_art(const array *ar, const mtrack *tr, int i) {
  return vexo_art_xyz(tr, ar->x[i], ar->y[i], ar->z[i]);
}

// Light spreading from the vertex in a straight line at the group velocity; the direction of the
// track plays no part.
extern "C" double vexo_pnt_art(const array *ar, const mtrack *tr, int i) {
  return tr->t + vexo_vdist(ar, tr, i) * vexo_rez_c_ice_g;
}

extern "C" void vexo_tang(const array *ar, const mtrack *tr, int iom, double *dperp, double *csang) {
  if (dperp == nullptr && csang == nullptr) return;
  const Vec p = direction(tr);
  const Vec d = module(ar, iom) - vertex(tr);
  const double a = length(d);
  const double b = a > 0.0 ? clamp_unit(dot(d, p) / a) : 0.0;
  const double s = 1.0 - b * b;
  double c = s > 0.0 ? std::sqrt(s) : 0.0;
  if (c > 1.0) c = 1.0;
  const double rho = a * c;
  if (dperp != nullptr) *dperp = rho;
  if (csang != nullptr) {
    const double path = rho / vexo_sn_cer_ice_p;  // emission point to module
    // Distance along the track from the vertex to the emission point. It may be negative, for a
    // point before the vertex, and is then used as it stands.
    const double le = a * b - path * vexo_cs_cer_ice_p;
    // The quotient is the z component of the unit vector from the module back to the emission
    // point, and costh applies the module's orientation to it. For a track along +z and costh = 1
    // the result is -1 / 1.3195 = -0.758. A module on the track has no such vector and gets 0.
    const double cs = path > 0.0 ? ar->costh[iom] * (le * p.z - d.z) / path : 0.0;
    *csang = clamp_unit(cs);
  }
}

// Unlike vexo_tang, this takes the light to come straight from the vertex. Each output may be
// null; a module on the vertex gives distance 0, without the floor of vexo_track_closest, and both
// cosines 0.
extern "C" void vexo_vang(const array *ar, const mtrack *tr, int iom, double *dist, double *csaxis,
                          double *csori) {
  const Vec d = module(ar, iom) - vertex(tr);
  const double a = length(d);
  if (dist != nullptr) *dist = a;
  if (csaxis != nullptr) *csaxis = a > 0.0 ? clamp_unit(dot(d, direction(tr)) / a) : 0.0;
  if (csori != nullptr) *csori = a > 0.0 ? clamp_unit(ar->costh[iom] * (-d.z / a)) : 0.0;
}

// Gives the opening angle in degrees and the distance between the two infinite lines. Directions
// must have unit length, and both output pointers must be valid.
extern "C" int vexo_track_delta(float *delta, float *dist, const mtrack *tr1, const mtrack *tr2) {
  const Vec p1 = direction(tr1);
  const Vec p2 = direction(tr2);
  const double x = clamp_unit(dot(p1, p2));
  *delta = static_cast<float>(std::fabs(std::acos(x) * kDeg));
  double s = (1.0 - x) * (1.0 + x);
  if (s < 0.0) s = 0.0;
  const double a = std::sqrt(s);
  const Vec v12 = vertex(tr1) - vertex(tr2);
  // For unit vectors a is the length of the cross product, so the quotient projects v12 on the
  // common normal. Lines along x through the origin and along y through (0, 0, 5) give 5 / 1 = 5.
  // Antiparallel tracks also have a = 0 and take the branch below.
  if (a != 0.0) {
    *dist = static_cast<float>(std::fabs(dot(v12, cross(p1, p2))) / a);
    return 0;
  }
  // Parallel lines: the distance of V2 from the line of track 1.
  const double h = length(v12);
  if (h > 0.0) {
    const double q = -dot(v12, p1);
    const double r = h * h - q * q;
    *dist = static_cast<float>(r > 0.0 ? std::sqrt(r) : 0.0);
  } else {
    *dist = 0.0f;
  }
  return 0;
}

// Takes angles in degrees and gets the separation from the dot product of the two unit vectors.
// The fraction of a degree is cut off, not rounded: 12.9 becomes 12.
extern "C" int vexo_deltaang(double theta1, double phi1, double theta2, double phi2, double *delta) {
  const double t1 = theta1 / kDeg, p1 = phi1 / kDeg;
  const double t2 = theta2 / kDeg, p2 = phi2 / kDeg;
  const double k = clamp_unit((std::sin(t2) * std::cos(p2) * std::sin(t1) * std::cos(p1) +
                               std::sin(t2) * std::sin(p2) * std::sin(t1) * std::sin(p1)) +
                              std::cos(t2) * std::cos(t1));
  *delta = std::fabs(std::trunc(std::acos(k) * kDeg));
  return 0;
}
