#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sky/sky_internal.h"
#include "vexo/sky.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// MJD of a Gregorian calendar date, from the day count of the proleptic
// calendar (independent of the library's GPS-date arithmetic).
int mjd_of(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 40587;  // days since 1970-01-01, shifted
}

int secs_of(int h, int m, int s = 0) { return h * 3600 + m * 60 + s; }

// Difference of two angles on a circle of the given turn, in (-turn/2, turn/2].
double circ_diff(double a, double b, double turn) {
  double d = std::fmod(a - b, turn);
  if (d > turn / 2) d -= turn;
  if (d <= -turn / 2) d += turn;
  return d;
}

// Great-circle angle in degrees between two directions given as
// (longitude, latitude) in degrees.
double separation(double lon1, double lat1, double lon2, double lat2) {
  const double x1 = std::cos(lon1 * kRad) * std::cos(lat1 * kRad);
  const double y1 = std::sin(lon1 * kRad) * std::cos(lat1 * kRad);
  const double z1 = std::sin(lat1 * kRad);
  const double x2 = std::cos(lon2 * kRad) * std::cos(lat2 * kRad);
  const double y2 = std::sin(lon2 * kRad) * std::cos(lat2 * kRad);
  const double z2 = std::sin(lat2 * kRad);
  const double cx = y1 * z2 - z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2 - y1 * x2;
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), x1 * x2 + y1 * y2 + z1 * z2) / kRad;
}

TEST(SkyFrames, RotationMatricesAreOrthonormal) {
  struct Case {
    const char *name;
    const double (*m)[3];
  };
  const Case cases[] = {{"equatorial to galactic", vexo::detail::kEquatorialToGalactic},
                        {"galactic to supergalactic", vexo::detail::kGalacticToSupergalactic}};
  for (const auto &c : cases) {
    double det = 0;
    for (int i = 0; i < 3; ++i) {
      det += c.m[0][i] * (c.m[1][(i + 1) % 3] * c.m[2][(i + 2) % 3] -
                          c.m[1][(i + 2) % 3] * c.m[2][(i + 1) % 3]);
      for (int j = 0; j < 3; ++j) {
        double rows = 0, cols = 0;
        for (int k = 0; k < 3; ++k) {
          rows += c.m[i][k] * c.m[j][k];
          cols += c.m[k][i] * c.m[k][j];
        }
        EXPECT_NEAR(rows, i == j ? 1.0 : 0.0, 2e-9) << c.name << " rows " << i << "," << j;
        EXPECT_NEAR(cols, i == j ? 1.0 : 0.0, 2e-9) << c.name << " columns " << i << "," << j;
      }
    }
    EXPECT_NEAR(det, 1.0, 3e-9) << c.name << ": a rotation, not a reflection";
  }
}

using Conv = void (*)(double, double, double *, double *);

struct Frame {
  const char *name;
  Conv forward, backward;
  double in_turn, out_turn;  // 24 for right ascension, else 360
};

const Frame kFrames[] = {
    {"equatorial->galactic", vexo_radec2llbb, vexo_llbb2radec, 24, 360},
    {"galactic->equatorial", vexo_llbb2radec, vexo_radec2llbb, 360, 24},
    {"galactic->supergalactic", vexo_llbb2sllsbb, vexo_sllsbb2llbb, 360, 360},
    {"supergalactic->galactic", vexo_sllsbb2llbb, vexo_llbb2sllsbb, 360, 360},
};

TEST(SkyFrames, ReferencePoints) {
  // Galactic centre and poles (J2000): ra 17h45m37.2s, dec -28d56m10s;
  // north galactic pole 12h51m26.3s, +27d07m42s; supergalactic north pole
  // at galactic (47.37, +6.32), supergalactic origin at (137.37, 0).
  struct Case {
    Conv f;
    double lon, lat, want_lon, want_lat, turn, tol;
  };
  const Case cases[] = {
      {vexo_llbb2radec, 0, 0, 17.7603, -28.9362, 24, 2e-3},
      {vexo_llbb2radec, 0, 90, 12.8573, 27.1283, 24, 2e-3},
      {vexo_llbb2radec, 0, -90, 0.8573, -27.1283, 24, 2e-3},
      {vexo_radec2llbb, 17.7603, -28.9362, 0, 0, 360, 2e-3},
      {vexo_radec2llbb, 12.8573, 27.1283, 0, 90, 360, 1e3},  // longitude of a pole: any
      {vexo_sllsbb2llbb, 0, 90, 47.37, 6.32, 360, 1e-2},
      {vexo_sllsbb2llbb, 0, 0, 137.37, 0, 360, 1e-2},
      {vexo_llbb2sllsbb, 47.37, 6.32, 0, 90, 360, 1e3},
      {vexo_llbb2sllsbb, 137.37, 0, 0, 0, 360, 1e-2},
  };
  for (const auto &c : cases) {
    double lon = NAN, lat = NAN;
    c.f(c.lon, c.lat, &lon, &lat);
    const std::string where = "(" + std::to_string(c.lon) + ", " + std::to_string(c.lat) + ")";
    EXPECT_NEAR(circ_diff(lon, c.want_lon, c.turn), 0, c.tol) << where << " longitude " << lon;
    EXPECT_NEAR(lat, c.want_lat, std::min(c.tol, 1e-2)) << where << " latitude " << lat;
    EXPECT_GE(lon, 0) << where;
    EXPECT_LE(lon, c.turn) << where;
  }
  // The galactic centre lies a hair west of ll 0: folded to just below 360.
  double ll = 0, bb = 0;
  vexo_radec2llbb(17.76033, -28.93618, &ll, &bb);
  EXPECT_GT(ll, 359.99);
  EXPECT_LT(ll, 360.0);
}

TEST(SkyFrames, RoundTripsOverTheSphere) {
  const double lats[] = {-90, -89.9999, -75, -30, -1e-7, 0, 12.5, 60, 89.9999, 90};
  for (const auto &f : kFrames) {
    for (double lat : lats) {
      for (int k = 0; k < 24; ++k) {
        const double lon = f.in_turn * (k + 0.3) / 24;
        double a = NAN, b = NAN, lon2 = NAN, lat2 = NAN;
        f.forward(lon, lat, &a, &b);
        ASSERT_GE(a, 0) << f.name << " " << lon << " " << lat;
        ASSERT_LE(a, f.out_turn) << f.name;
        ASSERT_GE(b, -90) << f.name;
        ASSERT_LE(b, 90) << f.name;
        f.backward(a, b, &lon2, &lat2);
        const double k_in = 360 / f.in_turn;
        // The matrices are orthonormal to 1e-9 only; near a pole asin turns
        // that into up to sqrt(2e-9) rad (latitudes clamp to 90 within
        // some arcseconds of the galactic pole).
        const double tol = std::max(std::fabs(lat), std::fabs(b)) > 89.9 ? 3e-3 : 1e-6;
        EXPECT_LT(separation(lon * k_in, lat, lon2 * k_in, lat2), tol)
            << f.name << " from (" << lon << ", " << lat << ") back to (" << lon2 << ", " << lat2
            << ")";
      }
    }
  }
}

// The rounded matrices have rows and columns slightly longer than 1: a
// direction along the new pole must give latitude 90, not NaN.
TEST(SkyFrames, PolesOfTheTargetFrameGiveLatitudeNinety) {
  struct Case {
    const char *name;
    Conv f;
    const double (*m)[3];
    bool transposed;
    double in_turn;
  };
  const Case cases[] = {
      {"galactic pole", vexo_radec2llbb, vexo::detail::kEquatorialToGalactic, false, 24},
      {"celestial pole", vexo_llbb2radec, vexo::detail::kEquatorialToGalactic, true, 360},
      {"supergalactic pole", vexo_llbb2sllsbb, vexo::detail::kGalacticToSupergalactic, false, 360},
      {"galactic pole (sg)", vexo_sllsbb2llbb, vexo::detail::kGalacticToSupergalactic, true, 360},
  };
  for (const auto &c : cases) {
    const double x = c.transposed ? c.m[0][2] : c.m[2][0];
    const double y = c.transposed ? c.m[1][2] : c.m[2][1];
    const double z = c.transposed ? c.m[2][2] : c.m[2][2];
    const double lon = std::atan2(y, x) / kRad * c.in_turn / 360;
    const double lat = std::asin(z / std::sqrt(x * x + y * y + z * z)) / kRad;
    for (int sign : {1, -1}) {
      // The pole itself and points a few arcseconds around it.
      for (int k = 0; k <= 8; ++k) {
        const double dlat = k == 0 ? 0 : 1e-3 * std::cos(k * kPi / 4);
        const double dlon = k == 0 ? 0 : 1e-3 * std::sin(k * kPi / 4) * c.in_turn / 360;
        const double in_lon = sign > 0 ? lon : lon + c.in_turn / 2;
        double out_lon = NAN, out_lat = NAN;
        c.f(in_lon + dlon, sign * lat + dlat, &out_lon, &out_lat);
        ASSERT_FALSE(std::isnan(out_lat)) << c.name << " " << sign << " " << k;
        ASSERT_FALSE(std::isnan(out_lon)) << c.name << " " << sign << " " << k;
        EXPECT_NEAR(out_lat, sign * 90.0, 2e-3) << c.name << " " << sign << " " << k;
      }
    }
  }
}

TEST(Ecliptic, Obliquity) {
  // IAU 1976: 84381.448" at J2000.0 (the library keeps 84381.45"), and
  // 23d27'08.26" for 1900 January 0.5 (Explanatory Supplement).
  struct Case {
    int mjd, sec;
    double deg, tol;
  };
  const Case cases[] = {{51544, 43200, 23.4392916667, 1e-9}, {15019, 43200, 23.452294, 2e-5}};
  for (const auto &c : cases) {
    double obl = 0;
    vexo_get_obliquity(c.mjd, c.sec, 0, &obl);
    EXPECT_NEAR(obl, c.deg, c.tol) << "mjd " << c.mjd;
  }
}

TEST(Ecliptic, FixedPointsAndPoles) {
  const int mjd = 51544, sec = 43200;
  double eps = 0;
  vexo_get_obliquity(mjd, sec, 0, &eps);
  struct Case {
    bool to_equatorial;
    double lon, lat, want_lon, want_lat;
  };
  const Case cases[] = {
      {true, 0, 0, 0, 0},             // vernal equinox
      {true, 90, 0, 6, eps},          // summer solstice point
      {true, 180, 0, 12, 0},          //
      {true, 270, 0, 18, -eps},       //
      {true, 0, 90, 18, 90 - eps},    // north ecliptic pole, for any longitude
      {true, 123, 90, 18, 90 - eps},  //
      {true, 0, -90, 6, eps - 90},    // south ecliptic pole
      {false, 6, eps, 90, 0},         //
      {false, 0, 90, 90, 90 - eps},   // north celestial pole, for any ra
      {false, 7.5, 90, 90, 90 - eps}, //
      {false, 0, -90, 270, eps - 90}, // south celestial pole
      {false, 18, 90 - eps, 0, 90},   // north ecliptic pole back
  };
  for (const auto &c : cases) {
    double lon = NAN, lat = NAN;
    if (c.to_equatorial)
      vexo_ecliptic2radec(mjd, sec, 0, c.lon, c.lat, &lon, &lat);
    else
      vexo_radec2ecliptic(mjd, sec, 0, c.lon, c.lat, &lon, &lat);
    const double turn = c.to_equatorial ? 24 : 360;
    const std::string where = std::string(c.to_equatorial ? "ecl->eq " : "eq->ecl ") +
                              std::to_string(c.lon) + " " + std::to_string(c.lat);
    ASSERT_FALSE(std::isnan(lat)) << where;
    EXPECT_NEAR(lat, c.want_lat, 1e-6) << where;
    if (std::fabs(c.want_lat) < 90) {
      EXPECT_NEAR(circ_diff(lon, c.want_lon, turn), 0, 1e-6) << where << " got " << lon;
    }
  }
}

TEST(Ecliptic, RoundTrips) {
  const int mjd = 53084, sec = 24540;
  for (double dec : {-90.0, -89.99999, -45.0, 0.0, 23.0, 66.56, 89.99999, 90.0}) {
    for (int k = 0; k < 24; ++k) {
      const double ra = k + 0.25;
      double lambda = NAN, beta = NAN, ra2 = NAN, dec2 = NAN;
      vexo_radec2ecliptic(mjd, sec, 0, ra, dec, &lambda, &beta);
      ASSERT_GE(lambda, 0);
      ASSERT_LE(lambda, 360);
      vexo_ecliptic2radec(mjd, sec, 0, lambda, beta, &ra2, &dec2);
      ASSERT_GE(ra2, 0);
      ASSERT_LE(ra2, 24);
      EXPECT_LT(separation(ra * 15, dec, ra2 * 15, dec2), 1e-6)
          << ra << " " << dec << " -> " << lambda << " " << beta << " -> " << ra2 << " " << dec2;
    }
  }
}

struct Moment {
  const char *what;
  int y, mo, d, h, mi;
};

// Equinoxes and solstices of 2004 (U.S. Naval Observatory, "Earth's
// Seasons"): the Sun at ecliptic longitude 0, 90, 180 and 270 degrees.
TEST(Sun, EquinoxesAndSolstices2004) {
  struct Case {
    Moment when;
    double lambda;
  };
  const Case cases[] = {
      {{"March equinox", 2004, 3, 20, 6, 49}, 0},
      {{"June solstice", 2004, 6, 21, 0, 57}, 90},
      {{"September equinox", 2004, 9, 22, 16, 30}, 180},
      {{"December solstice", 2004, 12, 21, 12, 42}, 270},
  };
  for (const auto &c : cases) {
    const int mjd = mjd_of(c.when.y, c.when.mo, c.when.d);
    const int sec = secs_of(c.when.h, c.when.mi);
    double eps = 0, lambda = NAN, m = NAN, ra = NAN, dec = NAN;
    vexo_get_obliquity(mjd, sec, 0, &eps);
    vexo_solar_anomaly(mjd, sec, 0, &lambda, &m);
    vexo_solarradec(mjd, sec, 0, &ra, &dec);
    EXPECT_NEAR(circ_diff(lambda, c.lambda, 360), 0, 0.03) << c.when.what << " lambda " << lambda;
    EXPECT_GE(lambda, 0);
    EXPECT_LT(lambda, 360);
    EXPECT_GE(m, 0);
    EXPECT_LT(m, 360);
    EXPECT_NEAR(circ_diff(ra, c.lambda / 15, 24), 0, 0.005) << c.when.what << " ra " << ra;
    EXPECT_NEAR(dec, eps * std::sin(c.lambda * kRad), 0.01) << c.when.what << " dec " << dec;
  }
  // Noon of the March equinox day: the Sun has moved 0.2 degrees on.
  double ra = NAN, dec = NAN;
  vexo_solarradec(mjd_of(2004, 3, 20), 43200, 0, &ra, &dec);
  EXPECT_NEAR(dec, 0, 0.1);
  EXPECT_NEAR(circ_diff(ra, 0, 24), 0, 0.02);
}

// New moons at total solar eclipses and full moons at total lunar eclipses
// (NASA eclipse tables; times of the syzygy, UT): the Moon's ecliptic
// longitude equals the Sun's, or lies opposite it, and the Moon is close
// to the ecliptic.
TEST(Moon, NewMoonsAndLunarEclipses) {
  struct Case {
    Moment when;
    double elongation;
  };
  const Case cases[] = {
      {{"new moon, solar eclipse 1999-08-11", 1999, 8, 11, 11, 8}, 0},
      {{"new moon, solar eclipse 2006-03-29", 2006, 3, 29, 10, 15}, 0},
      {{"full moon, lunar eclipse 2000-01-21", 2000, 1, 21, 4, 40}, 180},
      {{"full moon, lunar eclipse 2004-05-04", 2004, 5, 4, 20, 33}, 180},
      {{"full moon, lunar eclipse 2004-10-28", 2004, 10, 28, 3, 7}, 180},
  };
  for (const auto &c : cases) {
    const int mjd = mjd_of(c.when.y, c.when.mo, c.when.d);
    const int sec = secs_of(c.when.h, c.when.mi);
    double sun = NAN, ra = NAN, dec = NAN, lambda = NAN, beta = NAN;
    vexo_solar_anomaly(mjd, sec, 0, &sun, nullptr);
    vexo_lunarradec(mjd, sec, 0, &ra, &dec);
    vexo_radec2ecliptic(mjd, sec, 0, ra, dec, &lambda, &beta);
    EXPECT_NEAR(circ_diff(lambda - sun, c.elongation, 360), 0, 0.2)
        << c.when.what << ": Moon " << lambda << ", Sun " << sun;
    EXPECT_LT(std::fabs(beta), 1.6) << c.when.what << " beta " << beta;
  }
}

TEST(DetectorFrame, ZenithMapsToDeclination) {
  struct Case {
    double th, dec;
  };
  // Outside [0, 180] the declination is folded once by 180 degrees.
  const Case cases[] = {{0, -90}, {180, 90}, {90, 0}, {45, -45}, {200, -70}, {-20, 70}};
  for (const auto &c : cases) {
    for (double ph : {0.0, 90.0, 271.3}) {
      double ra = NAN, dec = NAN;
      vexo_spdetec2radec(53084, 1234, 5678, c.th, ph, &ra, &dec);
      EXPECT_DOUBLE_EQ(dec, c.dec) << "th " << c.th << " ph " << ph;
      EXPECT_GE(ra, 0);
      EXPECT_LE(ra, 24);
    }
  }
}

TEST(DetectorFrame, AzimuthMapsToRightAscensionThroughSiderealTime) {
  // At J2000.0 the mean sidereal time is 18.697374558 h: azimuth 90 looks
  // at that right ascension, and every 15 degrees less adds one hour.
  struct Case {
    double ph, ra;
  };
  const Case cases[] = {{90, 18.697374558}, {75, 19.697374558}, {0, 0.697374558},
                        {-270, 18.697374558}, {450, 18.697374558}, {105, 17.697374558},
                        {90 + 15 * 18.697374558, 0}, {90 - 15 * 5.302625442, 0}};
  for (const auto &c : cases) {
    double ra = NAN, dec = NAN;
    vexo_spdetec2radec(51544, 43200, 0, 90, c.ph, &ra, &dec);
    EXPECT_NEAR(circ_diff(ra, c.ra, 24), 0, 1e-7) << "ph " << c.ph << " ra " << ra;
    EXPECT_GE(ra, 0) << "ph " << c.ph;
    EXPECT_LE(ra, 24) << "ph " << c.ph;
  }
}

TEST(DetectorFrame, RoundTripAndHugeAngles) {
  for (double th : {0.0, 10.0, 90.0, 179.0, 180.0}) {
    for (double ph = -400; ph <= 800; ph += 37.7) {
      double ra = NAN, dec = NAN, th2 = NAN, ph2 = NAN;
      vexo_spdetec2radec(53177, 3420, 0, th, ph, &ra, &dec);
      vexo_radec2spdetec(53177, 3420, 0, ra, dec, &th2, &ph2);
      EXPECT_NEAR(th2, th, 1e-9) << th << " " << ph;
      EXPECT_NEAR(circ_diff(ph2, ph, 360), 0, 1e-7) << th << " " << ph << " -> " << ph2;
    }
  }
  // Far beyond the range of an int: still a right ascension, or NaN for NaN.
  for (double ph : {1e12, -1e12, 1e300, -1e300}) {
    double ra = NAN, dec = NAN;
    vexo_spdetec2radec(53177, 3420, 0, 90, ph, &ra, &dec);
    EXPECT_GE(ra, 0) << ph;
    EXPECT_LE(ra, 24) << ph;
  }
  double ra = 0, dec = 0;
  vexo_spdetec2radec(53177, 3420, 0, 90, NAN, &ra, &dec);
  EXPECT_TRUE(std::isnan(ra));
}

TEST(SinglePrecision, CoordAgreesWithTheDoubleConversions) {
  struct Case {
    int year, day;
    float sec, th, ph;
  };
  const Case cases[] = {
      {2004, 80, 24540.f, 90.f, 90.f},   {2004, 1, 0.f, 10.f, 300.f},
      {2000, 1, 43200.f, 170.f, 15.f},   {2007, 200, 86399.f, 45.f, -120.f},
      {1995, 365, 3600.5f, 120.f, 725.f}, {2010, 33, 50000.f, 0.5f, 181.f},
  };
  for (const auto &c : cases) {
    float ra = NAN, dec = NAN, ll = NAN, bb = NAN;
    vexo_coord(c.sec, c.day, c.year, c.th, c.ph, &ra, &dec, &ll, &bb);
    const int mjd = mjd_of(c.year, 1, 1) + c.day - 1;
    const int isec = static_cast<int>(c.sec);
    const int nsec = static_cast<int>((c.sec - isec) * 1e9);
    double dra = NAN, ddec = NAN, dll = NAN, dbb = NAN;
    vexo_spdetec2radec(mjd, isec, nsec, c.th, c.ph, &dra, &ddec);
    vexo_radec2llbb(dra, ddec, &dll, &dbb);
    const std::string where = std::to_string(c.year) + "/" + std::to_string(c.day);
    // Single-precision time and sidereal seconds: some tens of seconds.
    EXPECT_NEAR(circ_diff(ra, dra, 24), 0, 0.01) << where << " ra " << ra << " vs " << dra;
    EXPECT_FLOAT_EQ(dec, c.th - 90.f) << where;
    EXPECT_NEAR(circ_diff(ll, dll, 360), 0, 0.1) << where;
    EXPECT_NEAR(bb, dbb, 0.1) << where;
    EXPECT_GT(ll, -180) << where;
    EXPECT_LE(ll, 180) << where;
  }
}

TEST(SinglePrecision, CoordRightAscensionStaysInADay) {
  // Sweep the azimuth in small steps, so that the sidereal sum lands in
  // (-1, 0) and [24, 25) as well; huge and NaN azimuths must not trap.
  for (float ph = -800.f; ph <= 800.f; ph += 0.37f) {
    float ra = NAN, dec = NAN, ll = NAN, bb = NAN;
    vexo_coord(1000.f, 100, 2004, 30.f, ph, &ra, &dec, &ll, &bb);
    ASSERT_GE(ra, 0.f) << ph;
    ASSERT_LT(ra, 24.f) << ph;
  }
  for (float ph : {3e38f, -3e38f, std::numeric_limits<float>::quiet_NaN()}) {
    float ra = 0, dec = 0, ll = 0, bb = 0;
    vexo_coord(1000.f, 100, 2004, 30.f, ph, &ra, &dec, &ll, &bb);
    EXPECT_TRUE(std::isnan(ra) || (ra >= 0.f && ra < 24.f)) << ph;
  }
}

}  // namespace
