#include "vexo/sky.h"
#include "sky/sky_internal.h"

#include <climits>
#include <cmath>
#include <ctime>

namespace vexo::detail {
namespace {

constexpr int kMjdUnixEpoch = 40587;  // MJD of 1970-01-01
constexpr int kTjdOffset = 40000;     // TJD = MJD - 40000
constexpr double kMjdOffset = 2400000.5;
constexpr double kJ2000 = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;

// Truncation toward zero into an int without undefined behaviour: NaN gives
// 0, values beyond the range of int give its nearest end.
int trunc_to_int(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// Day offsets stay within 64 bits for every int input; wrap-around of the
// result into an int follows the modular conversion rules.
int wrap_to_int(long long v) { return static_cast<int>(v); }

// MJD of January 1 of the Gregorian year y (y >= 1).
long long mjd_of_new_year(long long y) {
  // a - 31738 is the Julian Day Number of January 1 of y.
  const long long a = (1461 * y + 7011339) / 4 - (3 * ((y + 4899) / 100)) / 4;
  // floor(a - 2431738.5) for the integer a; also correct before 1859.
  return a - 2431739;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" time_t vexo_o_dateconv(int date) {
  if (date < 1) return -1;
  std::tm t{};
  t.tm_mday = date % 100;
  t.tm_mon = (date / 100) % 100 - 1;
  t.tm_year = date / 10000;
  t.tm_hour = 12;
  t.tm_isdst = 0;  // standard time, whatever the season
  return std::mktime(&t);
}

extern "C" int vexo_o_rdateconv(time_t time) {
  if (time <= 0) return -1;
  std::tm t{};
  if (gmtime_r(&time, &t) == nullptr) return -1;
  const long long date = static_cast<long long>(t.tm_year) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
  if (date > INT_MAX) return -1;
  return static_cast<int>(date);
}

extern "C" int vexo_gps_to_mjd(int gpsyear, int gpsday) {
  if (gpsyear < 1 || gpsday < 1) return -1;
  const long long mjd = gpsday - 1LL + mjd_of_new_year(gpsyear);
  if (mjd > INT_MAX) return -1;
  return static_cast<int>(mjd);
}

extern "C" void vexo_mjd_to_gps(int mjd, int *gpsyear, int *gpsday) {
  int year = -1, day = -1;
  if (mjd > 0) {
    // A year of 365.25 days would fall behind the Gregorian calendar by
    // three days every 400 years (wrong from 2600 on): estimate with the
    // Gregorian mean year from 1 January 1858 (MJD -320) and settle the year
    // boundary exactly.
    long long y = 1858 + (static_cast<long long>(mjd) + 320) * 400 / 146097;
    while (mjd_of_new_year(y) > mjd) --y;
    while (mjd_of_new_year(y + 1) <= mjd) ++y;
    const long long e = mjd_of_new_year(y);
    year = static_cast<int>(y);
    day = static_cast<int>(mjd - e + 1);
  }
  if (gpsyear != nullptr) *gpsyear = year;
  if (gpsday != nullptr) *gpsday = day;
}

extern "C" void vexo_mjd_to_tjd(int mjd, int secs, int ns, int *tjd, double *sec) {
  if (tjd != nullptr) *tjd = wrap_to_int(static_cast<long long>(mjd) - kTjdOffset);
  if (sec != nullptr) *sec = secs + ns / 1e9;
}

extern "C" void vexo_tjd_to_mjd(int tjd, double sec, int *mjd, int *secs, int *ns) {
  const int whole = trunc_to_int(sec);
  if (mjd != nullptr) *mjd = wrap_to_int(static_cast<long long>(tjd) + kTjdOffset);
  if (secs != nullptr) *secs = whole;
  if (ns != nullptr) *ns = trunc_to_int((static_cast<long double>(sec) - whole) * 1e9L);
}

extern "C" void vexo_mjd_to_jd(int mjd, int secs, int ns, double *jd) {
  if (jd == nullptr) return;
  *jd = (mjd + kMjdOffset) + (secs + ns / 1e9) / kSecondsPerDay;
}

extern "C" void vexo_jd_to_mjd(double jd, int *mjd, int *secs, int *ns) {
  // Extended precision keeps the split of the day from losing a second to
  // rounding (e.g. 43199.999... for noon).
  const long double days = static_cast<long double>(jd) - static_cast<long double>(kMjdOffset);
  const int whole_days = trunc_to_int(days);
  const long double day_secs = (days - whole_days) * static_cast<long double>(kSecondsPerDay);
  const int whole_secs = trunc_to_int(day_secs);
  if (mjd != nullptr) *mjd = whole_days;
  if (secs != nullptr) *secs = whole_secs;
  if (ns != nullptr) *ns = trunc_to_int((day_secs - whole_secs) * 1e9L);
}

extern "C" time_t vexo_mjd_to_unixtime(int mjd, int secs) {
  // Midnight (secs 0) is a valid time of day and must not read as "unset".
  if (mjd <= 0 || secs < 0) return -1;
  return static_cast<time_t>(mjd - kMjdUnixEpoch) * 86400 + secs;
}

extern "C" int vexo_unixtime_to_mjd(time_t unix_time) {
  if (unix_time <= 0) return -1;
  const long long mjd = static_cast<long long>(unix_time / 86400) + kMjdUnixEpoch;
  if (mjd > INT_MAX) return -1;
  return static_cast<int>(mjd);
}

extern "C" int vexo_unixtime_to_mjdsecs(time_t unix_time) {
  if (unix_time <= 0) return -1;
  return static_cast<int>(unix_time % 86400);
}

extern "C" void vexo_jd_to_gmst(double jd, double *gmst) {
  if (gmst == nullptr) return;
  const double t = (jd - kJ2000) / 36525.0;
  const double g = gmst_seconds(t);
  const double n = std::trunc(g / kSecondsPerDay);
  double h = g / 3600.0 - 24.0 * n;
  if (h < 0.0) h += 24.0;
  // Rounding can land exactly on 24 (or on a hair below 0 before the
  // correction above); keep the promised range [0, 24).
  if (h >= 24.0) h -= 24.0;
  if (h < 0.0) h = 0.0;
  *gmst = h;
}

extern "C" void vexo_gmst_to_jd(double gmst, int intjd, double *jd) {
  if (jd == nullptr) return;
  const double t0 = (intjd - kJ2000) / 36525.0;
  const double g0 = gmst_seconds(t0);
  const double x = (gmst - g0) / 3600.0;
  double r = std::fmod(x, 24.0);
  if (r < 0.0) r += 24.0;
  *jd = intjd + (r / 24.0) * 0.9972695663;
}
