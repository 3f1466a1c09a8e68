/**
 * @file sky.h
 * @brief Time scales (MJD, GPS date, Unix time, Julian Date, truncated
 *        Julian day, old date integers, Greenwich mean sidereal time) and
 *        sky coordinates (detector frame, equatorial, galactic,
 *        supergalactic, ecliptic, the Sun and the Moon).
 *
 * An event keeps its time as mjd (Modified Julian Day), secs (seconds of
 * that UT day) and ns (nanoseconds of that second). Conversions to integers
 * truncate toward zero. Invalid inputs give -1.
 */
#ifndef VEXO_SKY_H
#define VEXO_SKY_H

#include "records.h"

VEXO_BEGIN_DECLS

/**
 * @brief Old date integer to Unix time.
 * @param[in] date (year - 1900) * 10000 + month * 100 + day, e.g. 1040315
 *                 for 15 March 2004; out-of-range days and months roll over.
 * @return the Unix time of 12:00:00 local standard time of that date;
 *         -1 if @p date < 1.
 */
VEXO_API time_t vexo_o_dateconv(int date);

/**
 * @brief Unix time to old date integer of its UTC calendar date.
 * @return the date integer; -1 if @p time <= 0 or its year does not fit.
 */
VEXO_API int vexo_o_rdateconv(time_t time);

/**
 * @brief GPS date (Gregorian year, day of year from 1) to MJD.
 *
 * Exact in the Gregorian calendar for every year. The day is not checked against the length of the year: day 366 of a
 * common year is January 1 of the next.
 * @return the MJD; -1 if @p gpsyear < 1 or @p gpsday < 1, or if the MJD
 *         does not fit an int.
 */
VEXO_API int vexo_gps_to_mjd(int gpsyear, int gpsday);

/**
 * @brief MJD to GPS date, exact in the Gregorian calendar.
 * @param[in]  mjd     the day.
 * @param[out] gpsyear Gregorian year; -1 if @p mjd <= 0.
 * @param[out] gpsday  day of that year, 1 = January 1; -1 if @p mjd <= 0.
 */
VEXO_API void vexo_mjd_to_gps(int mjd, int *gpsyear, int *gpsday);

/**
 * @brief MJD time to truncated Julian day (MJD - 40000) and seconds of day.
 * @param[out] tjd the truncated Julian day.
 * @param[out] sec secs + ns / 1e9.
 */
VEXO_API void vexo_mjd_to_tjd(int mjd, int secs, int ns, int *tjd, double *sec);

/**
 * @brief Truncated Julian day and seconds of day to MJD time.
 * @param[out] mjd  tjd + 40000.
 * @param[out] secs whole seconds of @p sec.
 * @param[out] ns   nanoseconds of the rest.
 */
VEXO_API void vexo_tjd_to_mjd(int tjd, double sec, int *mjd, int *secs, int *ns);

/**
 * @brief MJD time to Julian Date.
 * @param[out] jd mjd + 2400000.5 + (secs + ns / 1e9) / 86400.
 */
VEXO_API void vexo_mjd_to_jd(int mjd, int secs, int ns, double *jd);

/**
 * @brief Julian Date to MJD time; the nanoseconds are only as good as the
 *        resolution of a double Julian Date (tens of microseconds).
 */
VEXO_API void vexo_jd_to_mjd(double jd, int *mjd, int *secs, int *ns);

/**
 * @brief MJD time to Unix time; the nanoseconds are not part of it.
 * @return (mjd - 40587) * 86400 + secs; -1 if @p mjd <= 0 or @p secs < 0.
 */
VEXO_API time_t vexo_mjd_to_unixtime(int mjd, int secs);

/**
 * @brief Unix time to MJD.
 * @return the MJD; -1 if @p unix_time <= 0.
 */
VEXO_API int vexo_unixtime_to_mjd(time_t unix_time);

/**
 * @brief Unix time to seconds of its UT day.
 * @return 0 to 86399; -1 if @p unix_time <= 0.
 */
VEXO_API int vexo_unixtime_to_mjdsecs(time_t unix_time);

/**
 * @brief Greenwich mean sidereal time of a Julian Date (IAU 1982).
 * @param[out] gmst hours, in [0, 24).
 */
VEXO_API void vexo_jd_to_gmst(double jd, double *gmst);

/**
 * @brief First instant at or after the Julian Date @p intjd (a JD noon) at
 *        which the Greenwich mean sidereal time equals @p gmst.
 * @param[in]  gmst  the sidereal time, in seconds.
 * @param[in]  intjd the integer Julian Date to start from.
 * @param[out] jd    the Julian Date.
 */
VEXO_API void vexo_gmst_to_jd(double gmst, int intjd, double *jd);

/* ------------------------------------------------------------------------
 * Sky coordinates
 *
 * Right ascension in hours, [0, 24); every other angle in degrees:
 * declination, galactic (ll, bb), supergalactic (sll, sbb) and ecliptic
 * (lambda, beta) coordinates and the detector angles (theta, phi).
 * Longitudes lie in [0, 360), latitudes in [-90, 90]. Results pass one
 * normalisation step: a latitude below -90 gets +180, then one above 90
 * gets -180; a longitude below 0 gets +360 (right ascension +24), then one
 * above 360 gets -360 (above 24 gets -24), so a longitude of exactly 360
 * (right ascension exactly 24) stays. Equatorial coordinates are J2000.
 *
 * In the detector frame the zenith is the celestial pole at declination
 * -90: theta = dec + 90, and the azimuth phi maps to a right ascension
 * through the Greenwich mean sidereal time alone.
 *
 * Times are MJD, seconds of the day and nanoseconds of the second. A NULL
 * output pointer is skipped. All functions are reentrant.
 * --------------------------------------------------------------------- */

/**
 * @brief Detector direction to equatorial coordinates.
 * @param[in]  mjd, sec, nsec the time of the event.
 * @param[in]  th  zenith angle, degrees (0 gives dec -90, 180 gives +90).
 * @param[in]  ph  azimuth, degrees.
 * @param[out] ra  right ascension, hours.
 * @param[out] dec declination, degrees (th - 90, folded once by 180 when
 *                 @p th leaves [0, 180]).
 */
VEXO_API void vexo_spdetec2radec(int mjd, int sec, int nsec, double th, double ph, double *ra,
                                 double *dec);

/**
 * @brief Equatorial coordinates to a detector direction; undoes
 *        vexo_spdetec2radec (phi modulo 360).
 * @param[in]  mjd, sec, nsec the time of the event.
 * @param[in]  ra    right ascension, hours.
 * @param[in]  dec   declination, degrees.
 * @param[out] theta dec + 90, degrees.
 * @param[out] phi   azimuth, degrees; not reduced, it may leave [0, 360).
 */
VEXO_API void vexo_radec2spdetec(int mjd, int sec, int nsec, double ra, double dec, double *theta,
                                 double *phi);

/**
 * @brief Equatorial (J2000) to galactic coordinates.
 * @param[in]  ra  right ascension, hours.
 * @param[in]  dec declination, degrees.
 * @param[out] ll  galactic longitude, degrees.
 * @param[out] bb  galactic latitude, degrees.
 */
VEXO_API void vexo_radec2llbb(double ra, double dec, double *ll, double *bb);

/**
 * @brief Galactic to equatorial (J2000) coordinates.
 * @param[in]  ll  galactic longitude, degrees.
 * @param[in]  bb  galactic latitude, degrees.
 * @param[out] ra  right ascension, hours.
 * @param[out] dec declination, degrees.
 */
VEXO_API void vexo_llbb2radec(double ll, double bb, double *ra, double *dec);

/**
 * @brief Galactic to supergalactic coordinates.
 * @param[in]  ll, bb   galactic longitude and latitude, degrees.
 * @param[out] sll, sbb supergalactic longitude and latitude, degrees.
 */
VEXO_API void vexo_llbb2sllsbb(double ll, double bb, double *sll, double *sbb);

/**
 * @brief Supergalactic to galactic coordinates.
 * @param[in]  sll, sbb supergalactic longitude and latitude, degrees.
 * @param[out] ll, bb   galactic longitude and latitude, degrees.
 */
VEXO_API void vexo_sllsbb2llbb(double sll, double sbb, double *ll, double *bb);

/**
 * @brief Equatorial to ecliptic coordinates of the mean ecliptic of the
 *        given time.
 * @param[in]  mjd, sec, nsec the time (it sets the obliquity).
 * @param[in]  ra     right ascension, hours.
 * @param[in]  dec    declination, degrees.
 * @param[out] lambda ecliptic longitude, degrees.
 * @param[out] beta   ecliptic latitude, degrees.
 */
VEXO_API void vexo_radec2ecliptic(int mjd, int sec, int nsec, double ra, double dec,
                                  double *lambda, double *beta);

/**
 * @brief Ecliptic coordinates of the mean ecliptic of the given time to
 *        equatorial coordinates.
 * @param[in]  mjd, sec, nsec the time (it sets the obliquity).
 * @param[in]  lambda ecliptic longitude, degrees.
 * @param[in]  beta   ecliptic latitude, degrees.
 * @param[out] ra     right ascension, hours.
 * @param[out] dec    declination, degrees.
 */
VEXO_API void vexo_ecliptic2radec(int mjd, int sec, int nsec, double lambda, double beta,
                                  double *ra, double *dec);

/**
 * @brief Position of the Sun (mean orbit with the equation of the centre;
 *        good to about 0.01 degrees near the present epoch).
 * @param[in]  mjd, sec, nsec the time.
 * @param[out] ra  right ascension, hours.
 * @param[out] dec declination, degrees.
 */
VEXO_API void vexo_solarradec(int mjd, int sec, int nsec, double *ra, double *dec);

/**
 * @brief Geocentric position of the Moon (the main periodic terms of its
 *        orbit; good to a few tenths of a degree).
 * @param[in]  mjd, sec, nsec the time.
 * @param[out] ra  right ascension, hours.
 * @param[out] dec declination, degrees.
 */
VEXO_API void vexo_lunarradec(int mjd, int sec, int nsec, double *ra, double *dec);

/**
 * @brief Ecliptic longitude and mean anomaly of the Sun.
 * @param[in]  mjd, sec, nsec the time.
 * @param[out] lambda_s ecliptic longitude of the Sun, degrees, [0, 360).
 * @param[out] M_s      mean anomaly of the Sun, degrees, [0, 360).
 */
VEXO_API void vexo_solar_anomaly(int mjd, int sec, int nsec, double *lambda_s, double *M_s);

/**
 * @brief Mean obliquity of the ecliptic (IAU 1976).
 * @param[in]  mjd, sec, nsec the time.
 * @param[out] obl the obliquity, degrees (23.4392917 at J2000.0).
 */
VEXO_API void vexo_get_obliquity(int mjd, int sec, int nsec, double *obl);

/**
 * @brief Detector direction to equatorial and galactic coordinates, in
 *        single precision, for a GPS date.
 *
 * The time and the sidereal seconds are taken in single precision, which
 * limits @p ra to some tens of seconds of time.
 * @param[in]  gpssec  seconds of the day.
 * @param[in]  gpsday  day of the year, 1 = January 1.
 * @param[in]  gpsyear Gregorian year, e.g. 2004.
 * @param[in]  th      zenith angle, degrees.
 * @param[in]  ph      azimuth, degrees.
 * @param[out] ra      right ascension, hours, [0, 24).
 * @param[out] dec     declination, th - 90, degrees (not folded).
 * @param[out] ll      galactic longitude, degrees, in (-180, 180].
 * @param[out] bb      galactic latitude, degrees.
 */
VEXO_API void vexo_coord(float gpssec, int gpsday, int gpsyear, float th, float ph, float *ra,
                         float *dec, float *ll, float *bb);

VEXO_END_DECLS

#endif
