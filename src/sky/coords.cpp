#include "sky/sky_internal.h"
#include "vexo/sky.h"

#include <cmath>

namespace vexo::detail {

const double kEquatorialToGalactic[3][3] = {
    {-0.054875539, -0.873437105, -0.483834992},
    {0.494109454, -0.444829594, 0.746982249},
    {-0.867666136, -0.19807639, 0.455983795},
};

const double kGalacticToSupergalactic[3][3] = {
    {-0.735742574804, 0.677261296414, 0.0},
    {-0.074553778365, -0.080991471307, 0.9939225904},
    {0.673145302109, 0.731271165817, 0.110081262225},
};

namespace {

constexpr double kDegToRad = 0.0174532925199433;
constexpr double kHourToRad = 0.26179938779914941;  // pi / 12
constexpr double kRadToDeg = 57.295779513082323;
constexpr double kRadToHour = 3.8197186341;  // 12 / pi
constexpr double kHalfPi = 1.5707963267948966;

constexpr double kMjdJ2000 = 51544.5;
constexpr double kMjdEpoch1990 = 47891.0;  // 1990 January 0.0
constexpr double kSecondsPerDay = 86400.0;

void put(double *out, double v) {
  if (out != nullptr) *out = v;
}

void put(float *out, float v) {
  if (out != nullptr) *out = v;
}

// The rounded matrices and the rounded degree factor can push a sine a
// hair past 1 near a pole, where asin and acos would give NaN.
double clamp_unit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

double safe_asin(double x) { return std::asin(clamp_unit(x)); }

// 90 degrees times the rounded factor lies just above pi/2, which would
// give a pole a (tiny) negative cos.
double latitude_rad(double degrees) {
  const double r = degrees * kDegToRad;
  return r > kHalfPi ? kHalfPi : (r < -kHalfPi ? -kHalfPi : r);
}

// One fold, not a reduction: a latitude of 110 becomes -70.
double fold_latitude(double lat) {
  if (lat < -90.0) lat += 180.0;
  if (lat > 90.0) lat -= 180.0;
  return lat;
}

// One turn at most, and a longitude of exactly one full turn stays.
double fold_longitude(double lon, double turn) {
  if (lon < 0.0) lon += turn;
  if (lon > turn) lon -= turn;
  return lon;
}

// Angle in degrees reduced into [0, 360). fmod keeps huge values defined
// where a conversion to an integer would not be.
double reduce_degrees(double x) {
  x = std::fmod(x, 360.0);
  if (x < 0.0) x += 360.0;
  return x;
}

// The whole-turn steps applied to a right ascension before the
// normalisation: below -1 h and from 25 h on, whole days of 24 h are
// removed; what stays in (-1, 0) or [24, 25) is left for the fold.
double reduce_hours(double r) {
  if (r <= -1.0) return std::fmod(r, 24.0) + 24.0;
  if (r >= 25.0) return std::fmod(r, 24.0);
  return r;
}

double sin_deg(double x) { return std::sin(x * kDegToRad); }

struct Vec3 {
  double x, y, z;
};

Vec3 unit_vector(double lon_rad, double lat_rad) {
  const double c = std::cos(lat_rad);
  return {std::cos(lon_rad) * c, std::sin(lon_rad) * c, std::sin(lat_rad)};
}

Vec3 rotate(const double m[3][3], const Vec3 &v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
          m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Vec3 rotate_back(const double m[3][3], const Vec3 &v) {
  return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
          m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

// Longitude and latitude of a rotated unit vector, radians.
void angles_of(const Vec3 &w, double *lon_rad, double *lat_rad) {
  *lat_rad = safe_asin(w.z);
  *lon_rad = std::atan2(w.y, w.x);
}

// Rotation between two frames: longitude in radians, latitude in degrees
// in; longitude and latitude in radians out.
void convert(const double m[3][3], bool inverse, double lon_rad, double lat_deg, double *out_lon,
             double *out_lat) {
  const Vec3 v = unit_vector(lon_rad, latitude_rad(lat_deg));
  angles_of(inverse ? rotate_back(m, v) : rotate(m, v), out_lon, out_lat);
}

double days_since(int mjd, int sec, int nsec, double epoch) {
  return (nsec / 1e9 + sec) / kSecondsPerDay + (mjd - epoch);
}

double gmst_hours(int mjd, int sec, int nsec) {
  double jd = 0.0, gmst = 0.0;
  vexo_mjd_to_jd(mjd, sec, nsec, &jd);
  vexo_jd_to_gmst(jd, &gmst);
  return gmst;
}

double obliquity_deg(int mjd, int sec, int nsec) {
  const double t = days_since(mjd, sec, nsec, kMjdJ2000) / 36525.0;
  return (84381.45 - 46.815 * t - 0.59 * t * t / 1000.0 + 0.1813 * t * t * t / 100.0) / 3600.0;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" void vexo_spdetec2radec(int mjd, int sec, int nsec, double th, double ph, double *ra,
                                   double *dec) {
  const double hour_angle = (ph - 90.0) / 15.0;
  const double r = reduce_hours(gmst_hours(mjd, sec, nsec) - hour_angle);
  put(dec, fold_latitude(th - 90.0));
  put(ra, fold_longitude(r, 24.0));
}

extern "C" void vexo_radec2spdetec(int mjd, int sec, int nsec, double ra, double dec,
                                   double *theta, double *phi) {
  put(theta, dec + 90.0);
  put(phi, (gmst_hours(mjd, sec, nsec) - ra) * 15.0 + 90.0);
}

extern "C" void vexo_radec2llbb(double ra, double dec, double *ll, double *bb) {
  double lon = 0.0, lat = 0.0;
  convert(kEquatorialToGalactic, false, ra * kHourToRad, dec, &lon, &lat);
  put(ll, fold_longitude(lon * kRadToDeg, 360.0));
  put(bb, fold_latitude(lat * kRadToDeg));
}

extern "C" void vexo_llbb2radec(double ll, double bb, double *ra, double *dec) {
  double lon = 0.0, lat = 0.0;
  convert(kEquatorialToGalactic, true, ll * kDegToRad, bb, &lon, &lat);
  put(ra, fold_longitude(lon * kRadToHour, 24.0));
  put(dec, fold_latitude(lat * kRadToDeg));
}

extern "C" void vexo_llbb2sllsbb(double ll, double bb, double *sll, double *sbb) {
  double lon = 0.0, lat = 0.0;
  convert(kGalacticToSupergalactic, false, ll * kDegToRad, bb, &lon, &lat);
  put(sll, fold_longitude(lon * kRadToDeg, 360.0));
  put(sbb, fold_latitude(lat * kRadToDeg));
}

extern "C" void vexo_sllsbb2llbb(double sll, double sbb, double *ll, double *bb) {
  double lon = 0.0, lat = 0.0;
  convert(kGalacticToSupergalactic, true, sll * kDegToRad, sbb, &lon, &lat);
  put(ll, fold_longitude(lon * kRadToDeg, 360.0));
  put(bb, fold_latitude(lat * kRadToDeg));
}

extern "C" void vexo_get_obliquity(int mjd, int sec, int nsec, double *obl) {
  put(obl, obliquity_deg(mjd, sec, nsec));
}

// Both ecliptic conversions are written with cos(latitude) multiplied
// through instead of tan(latitude): the same angle everywhere except at a
// pole, where tan would blow up (with the wrong sign, as 90 degrees in
// radians rounds just past pi/2).
extern "C" void vexo_radec2ecliptic(int mjd, int sec, int nsec, double ra, double dec,
                                    double *lambda, double *beta) {
  const double eps = obliquity_deg(mjd, sec, nsec) * kDegToRad;
  const double a = ra * kHourToRad;
  const double d = latitude_rad(dec);
  const double se = std::sin(eps), ce = std::cos(eps);
  const double sd = std::sin(d), cd = std::cos(d);
  const double l = std::atan2(std::sin(a) * cd * ce + sd * se, std::cos(a) * cd);
  const double b = safe_asin(sd * ce - std::sin(a) * cd * se);
  put(lambda, fold_longitude(l * kRadToDeg, 360.0));
  put(beta, fold_latitude(b * kRadToDeg));
}

extern "C" void vexo_ecliptic2radec(int mjd, int sec, int nsec, double lambda, double beta,
                                    double *ra, double *dec) {
  const double eps = obliquity_deg(mjd, sec, nsec) * kDegToRad;
  const double l = lambda * kDegToRad;
  const double b = latitude_rad(beta);
  const double se = std::sin(eps), ce = std::cos(eps);
  const double sb = std::sin(b), cb = std::cos(b);
  const double r = std::atan2(std::sin(l) * cb * ce - sb * se, std::cos(l) * cb);
  const double d = safe_asin(sb * ce + cb * se * std::sin(l));
  put(ra, fold_longitude(r * kRadToHour, 24.0));
  put(dec, fold_latitude(d * kRadToDeg));
}

extern "C" void vexo_solar_anomaly(int mjd, int sec, int nsec, double *lambda_s, double *M_s) {
  constexpr double kPerigeeLongitude = 282.768422;
  // (360 / pi) * 0.016713: the equation of the centre for that eccentricity.
  constexpr double kCentre = 1.9151687260042896;
  const double days = days_since(mjd, sec, nsec, kMjdEpoch1990);
  const double m = reduce_degrees(days * 0.9856473353867217 + 279.403303 - kPerigeeLongitude);
  put(M_s, m);
  put(lambda_s, reduce_degrees(m + kCentre * sin_deg(m) + kPerigeeLongitude));
}

extern "C" void vexo_solarradec(int mjd, int sec, int nsec, double *ra, double *dec) {
  double lambda = 0.0;
  vexo_solar_anomaly(mjd, sec, nsec, &lambda, nullptr);
  vexo_ecliptic2radec(mjd, sec, nsec, lambda, 0.0, ra, dec);
}

extern "C" void vexo_lunarradec(int mjd, int sec, int nsec, double *ra, double *dec) {
  constexpr double kInclination = 0.08980410151894617;  // 5.145396 degrees
  // The lunar theory runs on a clock 63 s ahead of the given time.
  const double days = mjd - kMjdEpoch1990 + (nsec / 1e9 + sec + 63.0) / kSecondsPerDay;
  double sun_lambda = 0.0, sun_m = 0.0;
  vexo_solar_anomaly(mjd, sec, nsec, &sun_lambda, &sun_m);

  const double l = reduce_degrees(13.1763966 * days + 318.351648);
  const double mm = reduce_degrees(l - 0.1114041 * days - 36.34041);
  const double node = reduce_degrees(318.510107 - 0.0529539 * days);

  const double evection = 1.2739 * sin_deg(2.0 * reduce_degrees(l - sun_lambda) - mm);
  const double annual = 0.1858 * sin_deg(sun_m);
  const double a3 = 0.37 * sin_deg(sun_m);
  const double mm_corr = mm + evection - annual - a3;
  const double centre = 6.2886 * sin_deg(mm_corr);
  const double a4 = 0.214 * sin_deg(2.0 * mm_corr);
  const double l1 = l + evection + centre - annual + a4;
  const double variation = 0.6583 * sin_deg(2.0 * (l1 - sun_lambda));
  const double l2 = l1 + variation;
  const double node_corr = reduce_degrees(node - 0.16 * sin_deg(sun_m));

  const double u = (l2 - node_corr) * kDegToRad;
  const double beta = safe_asin(std::sin(u) * std::sin(kInclination)) * kRadToDeg;
  const double lambda = reduce_degrees(
      std::atan2(std::sin(u) * std::cos(kInclination), std::cos(u)) * kRadToDeg + node_corr);
  vexo_ecliptic2radec(mjd, sec, nsec, lambda, beta, ra, dec);
}

extern "C" void vexo_coord(float gpssec, int gpsday, int gpsyear, float th, float ph, float *ra,
                           float *dec, float *ll, float *bb) {
  // 64-bit steps: the day arithmetic of a far year would overflow an int.
  const long long y = gpsyear;
  const long long a = (1461 * y + 7011339) / 4 - (3 * ((y + 4899) / 100)) / 4;
  const float t = static_cast<float>(
      (static_cast<double>(gpsday + a - 2483283) + gpssec / 86400.0 - 1.5) / 36525.0);
  const float gmst = static_cast<float>(gmst_seconds(t));
  float r = static_cast<float>(gmst / 3600.0 - (ph - 90.0) / 15.0);
  // The whole-day steps leave (-1, 0) and [24, 25) behind; a right
  // ascension is wanted in [0, 24).
  double h = std::fmod(static_cast<double>(r), 24.0);
  if (h < 0.0) h += 24.0;
  r = static_cast<float>(h);
  if (r >= 24.0f) r = 0.0f;
  const float d = th - 90.0f;

  double lon = 0.0, lat = 0.0;
  convert(kEquatorialToGalactic, false, r * kHourToRad, d, &lon, &lat);
  put(ra, r);
  put(dec, d);
  put(ll, static_cast<float>(lon * kRadToDeg));
  put(bb, static_cast<float>(fold_latitude(lat * kRadToDeg)));
}
