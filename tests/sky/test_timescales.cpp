/*
 * Pins the library's time conversions to known values: day-of-year dates, MJD, Unix seconds,
 * Julian and truncated Julian days, sidereal time and the old packed dates. Fixed tables anchor
 * the scales first, then round trips run a conversion and its inverse against each other, which
 * also covers days the tables leave out. Rejected input is expected to come back as -1. The
 * old-date tests depend on the TZ variable of the whole process, which a scoped object sets and
 * puts back, so they must not run beside other threads that read the environment.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "vexo/sky.h"

namespace {

TEST(GpsDate, ToMjd) {
  struct Case {
    int year, day, mjd;
  };
  // MJD 0 is a genuine result here, for day 321 of 1858, so only -1 means failure. Day 366 of the
  // 365-day year 2003 is accepted and lands on 2004/1.
  const Case cases[] = {
      {2004, 1, 53005},   {1970, 1, 40587},  {2003, 366, 53005},  // day 366 rolls over
      {2000, 60, 51603},  {2000, 1, 51544},  {1900, 1, 15020},    {1859, 1, 45},
      {1858, 365, 44},    {1858, 322, 1},    {1858, 321, 0},      // the MJD epoch itself
      {0, 5, -1},         {-3, 5, -1},       {2004, 0, -1},       {2004, -1, -1},
      {INT_MAX, 1, -1},   {2004, INT_MAX, -1},  // beyond the range of an MJD
  };
  for (const auto &c : cases)
    EXPECT_EQ(vexo_gps_to_mjd(c.year, c.day), c.mjd) << c.year << "/" << c.day;
}

TEST(GpsDate, FromMjd) {
  struct Case {
    int mjd, year, day;
  };
  // The inverse is stricter than the forward conversion: MJD 0 gives -1 for both year and day,
  // although 1858/321 converts to 0. The round trip below therefore starts at 1.
  const Case cases[] = {
      {53005, 2004, 1}, {53370, 2004, 366}, {53371, 2005, 1}, {51603, 2000, 60},
      {40587, 1970, 1}, {45, 1859, 1},      {44, 1858, 365},  {1, 1858, 322},
      {271054, 2600, 365}, {271055, 2601, 1},  // 2600 is no leap year
      {0, -1, -1},      {-5, -1, -1},       {INT_MIN, -1, -1},
  };
  for (const auto &c : cases) {
    int year = 0, day = 0;
    vexo_mjd_to_gps(c.mjd, &year, &day);
    EXPECT_EQ(year, c.year) << "mjd " << c.mjd;
    EXPECT_EQ(day, c.day) << "mjd " << c.mjd;
  }
}

TEST(GpsDate, RoundTripsOverEveryDay) {
  int last_year = 0, last_day = 0;
  // Up to the year 5000, past 2600 where a Julian-year estimate goes wrong.
  for (int mjd = 1; mjd < 1200000; ++mjd) {
    int year = 0, day = 0;
    vexo_mjd_to_gps(mjd, &year, &day);
    ASSERT_GE(day, 1) << mjd;
    ASSERT_LE(day, 366) << mjd;
    // Days must follow one another without gap or repeat: either the next day of the same year or
    // day 1 of the next. The last alternative lets the first pass through, where MJD 1 is 1858/322
    // and there is no previous day yet.
    ASSERT_TRUE(year == last_year ? day == last_day + 1 : (year == last_year + 1 && day == 1) ||
                                                              last_year == 0)
        << mjd;
    ASSERT_EQ(vexo_gps_to_mjd(year, day), mjd);
    // The equality above cannot catch a day 366 in a common year, because the forward conversion
    // rolls it over: 2003/366 and 2004/1 both give 53005. Requiring the next year to start later
    // does.
    ASSERT_GT(vexo_gps_to_mjd(year + 1, 1), mjd) << "day beyond the year's end at " << mjd;
    last_year = year;
    last_day = day;
  }
  for (int mjd : {INT_MAX, INT_MAX - 1, 2000000000, 1234567890}) {
    int year = 0, day = 0;
    vexo_mjd_to_gps(mjd, &year, &day);
    EXPECT_EQ(vexo_gps_to_mjd(year, day), mjd);
    EXPECT_GE(day, 1);
    // The difference to day 1 is the day number less one, so this bounds the day at 366 near the
    // top of the int range.
    EXPECT_LT(vexo_gps_to_mjd(year, day) - vexo_gps_to_mjd(year, 1), 366);
  }
}

TEST(UnixTime, Conversions) {
  // MJD 40587 is 1970-01-01. Second 1 is used because Unix time 0 counts as invalid in the reverse
  // direction below.
  EXPECT_EQ(vexo_mjd_to_unixtime(40587, 1), 1);
  // Midnight is a time of day like any other.
  EXPECT_EQ(vexo_mjd_to_unixtime(53005, 0), static_cast<time_t>(53005 - 40587) * 86400);
  EXPECT_EQ(vexo_mjd_to_unixtime(40588, 0), 86400);
  EXPECT_EQ(vexo_mjd_to_unixtime(53005, 86399), static_cast<time_t>(12418) * 86400 + 86399);
  EXPECT_EQ(vexo_mjd_to_unixtime(0, 100), -1);
  EXPECT_EQ(vexo_mjd_to_unixtime(-1, 100), -1);
  EXPECT_EQ(vexo_mjd_to_unixtime(53005, -1), -1);

  EXPECT_EQ(vexo_unixtime_to_mjd(0), -1);
  EXPECT_EQ(vexo_unixtime_to_mjd(-86400), -1);
  EXPECT_EQ(vexo_unixtime_to_mjd(1), 40587);
  EXPECT_EQ(vexo_unixtime_to_mjd(86400), 40588);
  EXPECT_EQ(vexo_unixtime_to_mjdsecs(0), -1);
  EXPECT_EQ(vexo_unixtime_to_mjdsecs(-5), -1);
  EXPECT_EQ(vexo_unixtime_to_mjdsecs(86400), 0);
  EXPECT_EQ(vexo_unixtime_to_mjdsecs(86399), 86399);

  // An event time survives the trip through Unix seconds, midnight included.
  for (int secs : {0, 1, 43200, 86399}) {
    const time_t t = vexo_mjd_to_unixtime(53005, secs);
    EXPECT_EQ(vexo_unixtime_to_mjd(t), 53005) << secs;
    EXPECT_EQ(vexo_unixtime_to_mjdsecs(t), secs);
  }
  // 2^52 seconds are about 5.2e10 days, while an int ends near 2.1e9. A 32-bit time_t could not
  // hold the shifted value at all.
  if (sizeof(time_t) > 4) {
    // Far beyond the last MJD an int holds.
    EXPECT_EQ(vexo_unixtime_to_mjd(static_cast<time_t>(1) << 52), -1);
  }
}

// Runs the old-date tests in a chosen time zone and restores the old one.
class TimeZone {
 public:
  explicit TimeZone(const char *tz) {
    const char *old = std::getenv("TZ");
    // An unset TZ and an empty one are different settings, so the flag records which case to
    // restore.
    had_ = old != nullptr;
    // The text is copied because the pointer from getenv may no longer be valid after setenv.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ value at once; the destructor needs the same call
    // after restoring.
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(OldDate, LocalNoonInStandardTime) {
  // Dates are packed as (year - 1900) * 10000 + month * 100 + day, so 1040315 is 15 March 2004 and
  // 980315 is 15 March 1998. In TZ strings the offset counts hours west of Greenwich: EST5EDT puts
  // local noon at 17:00 UTC, JST-9 at 03:00 UTC.
  struct Case {
    const char *tz;
    int date;
    time_t expected;  // 12:00 local standard time, in Unix seconds
  };
  const Case cases[] = {
      {"UTC0", 1040315, 1079352000},
      {"UTC0", 980315, 889963200},
      {"EST5EDT", 1040315, 1079352000 + 5 * 3600},
      // Summer: still noon of standard time, not of daylight time.
      {"EST5EDT", 1040715, 1089892800 + 5 * 3600},
      {"JST-9", 1040715, 1089892800 - 9 * 3600},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.date));
    // Lives for one pass of the loop, so the old zone is back before the next case sets its own.
    TimeZone zone(c.tz);
    const time_t t = vexo_o_dateconv(c.date);
    EXPECT_EQ(t, c.expected);
    // The reverse reads UTC: a date within twelve hours of UTC comes back.
    EXPECT_EQ(vexo_o_rdateconv(t), c.date);
  }
}

TEST(OldDate, RollOverAndInvalid) {
  TimeZone zone("UTC0");
  EXPECT_EQ(vexo_o_rdateconv(vexo_o_dateconv(1040230)), 1040301);  // 30 Feb 2004
  EXPECT_EQ(vexo_o_rdateconv(vexo_o_dateconv(1031301)), 1040101);  // month 13
  EXPECT_EQ(vexo_o_rdateconv(vexo_o_dateconv(1000229)), 1000229);  // 2000 is a leap year
  EXPECT_EQ(vexo_o_dateconv(0), -1);
  EXPECT_EQ(vexo_o_dateconv(-980315), -1);
  EXPECT_EQ(vexo_o_rdateconv(0), -1);
  EXPECT_EQ(vexo_o_rdateconv(-100), -1);
  EXPECT_EQ(vexo_o_rdateconv(1), 700101);
  // 215000 mean years after 1970 is about 216970, and (216970 - 1900) * 10000 = 2150700000 just
  // exceeds the int limit of 2147483647.
  if (sizeof(time_t) > 4) {
    // Year 217000: its date integer does not fit an int.
    EXPECT_EQ(vexo_o_rdateconv(static_cast<time_t>(215000) * 31556952), -1);
    // At 2^62 seconds, some 1.5e11 years, even the year alone is too large for an int.
    EXPECT_EQ(vexo_o_rdateconv(static_cast<time_t>(1) << 62), -1);
  }
}

TEST(JulianDays, TruncatedJulianDay) {
  int tjd = 0;
  double sec = 0;
  vexo_mjd_to_tjd(53005, 10, 500000000, &tjd, &sec);
  // The truncated day is MJD - 40000. Seconds and nanoseconds merge into one fractional value, 10
  // s + 500000000 ns = 10.5 s.
  EXPECT_EQ(tjd, 13005);
  EXPECT_DOUBLE_EQ(sec, 10.5);

  int mjd = 0, secs = 0, ns = 0;
  vexo_tjd_to_mjd(13005, 10.5, &mjd, &secs, &ns);
  EXPECT_EQ(mjd, 53005);
  EXPECT_EQ(secs, 10);
  EXPECT_EQ(ns, 500000000);

  vexo_tjd_to_mjd(0, NAN, &mjd, &secs, &ns);  // no undefined conversion
  // Only the day is checked, since NaN seconds have no meaningful split into seconds and
  // nanoseconds.
  EXPECT_EQ(mjd, 40000);
}

TEST(JulianDays, JulianDate) {
  double jd = 0;
  vexo_mjd_to_jd(51544, 43200, 0, &jd);
  // JD is MJD + 2400000.5, and noon adds another half day. Halves are exact in a double, so exact
  // comparison is fine here.
  EXPECT_EQ(jd, 2451545.0);
  vexo_mjd_to_jd(0, 0, 0, &jd);
  EXPECT_EQ(jd, 2400000.5);

  int mjd = 0, secs = 0, ns = 0;
  vexo_jd_to_mjd(2451545.0, &mjd, &secs, &ns);
  EXPECT_EQ(mjd, 51544);
  EXPECT_EQ(secs, 43200);
  EXPECT_EQ(ns, 0);

  struct Case {
    int mjd, secs, ns;
  };
  const Case cases[] = {{53005, 12345, 500000000}, {40587, 1, 250000000}, {60000, 86399, 400000}};
  for (const auto &c : cases) {
    vexo_mjd_to_jd(c.mjd, c.secs, c.ns, &jd);
    vexo_jd_to_mjd(jd, &mjd, &secs, &ns);
    const double back = (mjd - c.mjd) * 86400.0 + (secs - c.secs) + (ns - c.ns) * 1e-9;
    // Near JD 2.45 million neighbouring doubles lie 2^-31 day apart, about 40 microseconds, so
    // nanoseconds cannot survive. The fields are summed into one difference because rounding may
    // carry from nanoseconds into seconds.
    EXPECT_NEAR(back, 0.0, 50e-6) << c.mjd << " " << c.secs << " " << c.ns;
  }
}

// Distance of two sidereal times on the 24-hour circle.
double hour_distance(double a, double b) {
  // Takes the shorter way round: 23.9 and 0.1 differ by 23.8, which gives 0.2.
  const double d = std::fmod(std::fabs(a - b), 24.0);
  return std::min(d, 24.0 - d);
}

TEST(SiderealTime, GreenwichMeanSiderealTime) {
  double g = -1;
  vexo_jd_to_gmst(2451545.0, &g);
  EXPECT_NEAR(g, 67310.54841 / 3600.0, 1e-9);
  vexo_jd_to_gmst(2451544.5, &g);  // 2000-01-01 0h UT: 6h 39m 52.27s
  EXPECT_NEAR(g, 6.0 + 39.0 / 60 + 52.27 / 3600, 2e-5);

  // The sweep covers dates on both sides of J2000.0, so the wrap into [0, 24) is tried for
  // negative and positive day counts.
  for (double jd = 2300000.0; jd < 2600000.0; jd += 1234.567) {
    for (double frac : {0.0, 0.123, 0.5, 0.999}) {
      vexo_jd_to_gmst(jd + frac, &g);
      ASSERT_GE(g, 0.0) << jd + frac;
      ASSERT_LT(g, 24.0) << jd + frac;
    }
  }
}

TEST(SiderealTime, BackToJulianDate) {
  double jd = 0;
  // The input is in seconds of sidereal time, whereas vexo_jd_to_gmst returns hours; hence the
  // factor 3600 below.
  vexo_gmst_to_jd(67310.54841, 2451545, &jd);  // the sidereal time of that noon
  EXPECT_NEAR(jd, 2451545.0, 1e-9);

  for (int intjd : {2451545, 2460000, 2440000}) {
    for (double h : {0.5, 6.5, 12.0, 18.0, 23.9}) {
      vexo_gmst_to_jd(h * 3600.0, intjd, &jd);
      // The result must fall in the day that starts at intjd, which is a noon, since Julian days
      // begin at noon.
      EXPECT_GE(jd, intjd);
      EXPECT_LT(jd, intjd + 1.0);
      double g = -1;
      vexo_jd_to_gmst(jd, &g);
      EXPECT_LT(hour_distance(g, h), 1e-6) << intjd << " " << h;
    }
  }
}

}  // namespace

namespace {

// Output pointers are optional one by one. The last three calls have no output left, so they pass
// simply by returning.
TEST(TimeScales, MissingOutputsAreSkippedOthersFilled) {
  int year = 0, day = 0, mjd = 0, secs = 0;
  vexo_mjd_to_gps(53005, &year, nullptr);
  vexo_mjd_to_gps(53005, nullptr, &day);
  EXPECT_EQ(year, 2004);
  EXPECT_EQ(day, 1);
  vexo_jd_to_mjd(2451545.0, &mjd, nullptr, nullptr);
  EXPECT_EQ(mjd, 51544);
  vexo_tjd_to_mjd(13005, 10.5, nullptr, &secs, nullptr);
  EXPECT_EQ(secs, 10);
  double sec = 0;
  vexo_mjd_to_tjd(53005, 10, 0, nullptr, &sec);
  EXPECT_EQ(sec, 10.0);
  vexo_mjd_to_jd(1, 2, 3, nullptr);
  vexo_jd_to_gmst(2451545.0, nullptr);
  vexo_gmst_to_jd(0.0, 2451545, nullptr);
}

}  // namespace
