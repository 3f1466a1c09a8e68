/**
 * @file sky.h
 * @brief Time scales: MJD, GPS date, Unix time, Julian Date, truncated
 *        Julian day, old date integers and Greenwich mean sidereal time.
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

VEXO_END_DECLS

#endif
