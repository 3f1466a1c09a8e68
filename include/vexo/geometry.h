/**
 * @file geometry.h
 * @brief Track and module geometry: distances, closest approach, angles and
 *        expected arrival times of direct Cherenkov light, with the optical
 *        constants of vacuum, water and ice.
 *
 * Lengths in metres, times in nanoseconds. A track is read through its x, y,
 * z (a point V on the track, the vertex), t (the time at V) and px, py, pz
 * (the unit direction of travel p); its costh and phi are not read. A module
 * is a channel index into the header's per-channel x, y, z and costh.
 * Module and channel indices are not checked: the caller passes indices in
 * 0 to min(nch, VEXO_MAXCHANNEL) - 1. Every function is pure and reentrant.
 */
#ifndef VEXO_GEOMETRY_H
#define VEXO_GEOMETRY_H

#include "records.h"

VEXO_BEGIN_DECLS

/* Optical constants: speeds in m/ns, reciprocal speeds in ns/m, angles in
 * radians. */

/** Speed of light in vacuum, 0.2997924 m/ns. */
VEXO_API extern const double vexo_c_vacuum;
/** 1 / vexo_c_vacuum, ns/m. */
VEXO_API extern const double vexo_rez_c_vacuum;
/** Refractive index of water, 1.329. */
VEXO_API extern const double vexo_n_water;
/** Phase refractive index of ice, 1.3195. */
VEXO_API extern const double vexo_n_ice_p;
/** Group refractive index of ice, 1.35634. */
VEXO_API extern const double vexo_n_ice_g;
/** Speed of light in water, vexo_c_vacuum / vexo_n_water. */
VEXO_API extern const double vexo_c_water;
/** Phase speed of light in ice, vexo_c_vacuum / vexo_n_ice_p. */
VEXO_API extern const double vexo_c_ice_p;
/** Group speed of light in ice, vexo_c_vacuum / vexo_n_ice_g. */
VEXO_API extern const double vexo_c_ice_g;
/** Reciprocal speed in water, vexo_n_water / vexo_c_vacuum. */
VEXO_API extern const double vexo_rez_c_water;
/** Reciprocal phase speed in ice, vexo_n_ice_p / vexo_c_vacuum. */
VEXO_API extern const double vexo_rez_c_ice_p;
/** Reciprocal group speed in ice, vexo_n_ice_g / vexo_c_vacuum. */
VEXO_API extern const double vexo_rez_c_ice_g;
/** Cosine of the Cherenkov angle in water, 1 / vexo_n_water. */
VEXO_API extern const double vexo_cs_cer_wat;
/** Cosine of the Cherenkov angle in ice (phase index), 1 / vexo_n_ice_p. */
VEXO_API extern const double vexo_cs_cer_ice_p;
/** Cosine of the Cherenkov angle with the group index of ice, 1 / vexo_n_ice_g. */
VEXO_API extern const double vexo_cs_cer_ice_g;
/** Cherenkov angle in water, 0.71902928761. */
VEXO_API extern const double vexo_cer_wat;
/** Cherenkov angle in ice (phase index), 0.71076526742. */
VEXO_API extern const double vexo_cer_ice_p;
/** Cherenkov angle with the group index of ice, 0.74176356033. */
VEXO_API extern const double vexo_cer_ice_g;
/** Sine of the Cherenkov angle in water, 0.65865457429. */
VEXO_API extern const double vexo_sn_cer_wat;
/** Sine of the Cherenkov angle in ice (phase index), 0.65241392973. */
VEXO_API extern const double vexo_sn_cer_ice_p;
/** Sine of the Cherenkov angle with the group index of ice, 0.67558919624. */
VEXO_API extern const double vexo_sn_cer_ice_g;
/** 1 / vexo_sn_cer_wat. */
VEXO_API extern const double vexo_rez_sn_cer_wat;
/** 1 / vexo_sn_cer_ice_p. */
VEXO_API extern const double vexo_rez_sn_cer_ice_p;
/** 1 / vexo_sn_cer_ice_g. */
VEXO_API extern const double vexo_rez_sn_cer_ice_g;
/** Tangent of the Cherenkov angle in water, vexo_sn_cer_wat / vexo_cs_cer_wat. */
VEXO_API extern const double vexo_tg_cer_wat;
/** Tangent of the Cherenkov angle in ice (phase), vexo_sn_cer_ice_p / vexo_cs_cer_ice_p. */
VEXO_API extern const double vexo_tg_cer_ice_p;
/** Tangent of the Cherenkov angle in ice (group), vexo_sn_cer_ice_g / vexo_cs_cer_ice_g. */
VEXO_API extern const double vexo_tg_cer_ice_g;
/** Path coefficient of the track arrival time, 0.86086018029089 (close to,
 *  but not equal to, vexo_tg_cer_ice_p). */
VEXO_API extern const double vexo_tg_cer_tkoeff;

/**
 * @brief Closest approach of a track line to the point P = (x, y, z).
 *
 * The distance from V used in the computation is at least 0.1 m, so that the
 * vertex itself gives dist 0.1 and xyz = V. A track with a zero direction
 * has no line: dist is then the distance from V to P (at least 0.1) and xyz
 * is V.
 * @param[out] dist perpendicular distance of P from the track line; may be NULL.
 * @param[out] xyz  3 doubles: the foot of the perpendicular; may be NULL.
 * @param[in]  it   the track.
 * @param[in]  x, y, z the point.
 * @return 0.
 */
VEXO_API int vexo_track_closest(double *dist, double *xyz, const mtrack *it, double x, double y,
                                double z);

/** @brief Perpendicular distance of module @p iom from the track line. */
VEXO_API double vexo_tdist(const array *ar, const mtrack *it, int iom);

/** @brief Perpendicular distance of the coordinate origin from the track line. */
VEXO_API double vexo_tdist_orig(const mtrack *it);

/** @brief Distance from the track's vertex to module @p iom. */
VEXO_API double vexo_vdist(const array *ar, const mtrack *it, int iom);

/** @brief Distance of two points; 0 when the squared distance is not positive. */
VEXO_API double vexo_dist(double x1, double y1, double z1, double x2, double y2, double z2);

/** @brief Distance of the modules @p ich1 and @p ich2. */
VEXO_API double vexo_om_dist(const array *a, int ich1, int ich2);

/** @brief Cosine of the angle between the directions of two tracks (p1 . p2,
 *  not clamped). */
VEXO_API double vexo_angtr(const mtrack *t1, const mtrack *t2);

/**
 * @brief Arrival time of direct Cherenkov light from a track at a point.
 *
 * Light emitted under the Cherenkov angle of ice (phase index) and travelling
 * at the phase speed: t + (l + rho * vexo_tg_cer_tkoeff) / vexo_c_vacuum,
 * with l the signed distance of the point's foot along the track from V and
 * rho the perpendicular distance. A point upstream of V may get a time
 * earlier than t.
 * @return the time in ns.
 */
VEXO_API double vexo_art_xyz(const mtrack *tr, double x, double y, double z);

/** @brief vexo_art_xyz at the position of module @p i. */
VEXO_API double vexo_art(const array *ar, const mtrack *tr, int i);

/** @brief Arrival time at module @p i of light from a point source at the
 *  track's vertex: t + distance * vexo_rez_c_ice_g (group speed in ice). */
VEXO_API double vexo_pnt_art(const array *ar, const mtrack *tr, int i);

/**
 * @brief Perpendicular distance of a module and the incidence angle of the
 *        direct Cherenkov light on it.
 * @param[in]  ar    the header.
 * @param[in]  tr    the track.
 * @param[in]  iom   the module.
 * @param[out] dperp perpendicular distance of the module from the track; may be NULL.
 * @param[out] csang cosine of the angle between the module axis (0, 0, costh)
 *                   and the direction from the module back to the emission
 *                   point, in [-1, 1]; 1 = head-on. 0 when the module lies on
 *                   the track line. May be NULL.
 */
VEXO_API void vexo_tang(const array *ar, const mtrack *tr, int iom, double *dperp, double *csang);

/**
 * @brief Distance and angles between a track's vertex and a module.
 * @param[out] dist   distance from the vertex to the module; may be NULL.
 * @param[out] csaxis cosine between the track direction and the line from the
 *                    vertex to the module, in [-1, 1]; 0 when the module is at
 *                    the vertex. May be NULL.
 * @param[out] csori  cosine between the module axis and the direction from the
 *                    module to the vertex, in [-1, 1]; 0 when the module is at
 *                    the vertex. May be NULL.
 */
VEXO_API void vexo_vang(const array *ar, const mtrack *tr, int iom, double *dist, double *csaxis,
                        double *csori);

/**
 * @brief Angle and distance between two track lines.
 * @param[out] delta the angle between the directions in degrees, [0, 180].
 * @param[out] dist  the distance of the two lines (for parallel or
 *                   antiparallel tracks the distance of the parallel lines).
 * @param[in]  tr1, tr2 the tracks.
 * @return 0.
 */
VEXO_API int vexo_track_delta(float *delta, float *dist, const mtrack *tr1, const mtrack *tr2);

/**
 * @brief Space angle between two directions given as polar angle theta (from
 *        the +z axis) and azimuth phi, all in degrees.
 * @param[out] delta the angle in whole degrees, truncated toward zero, >= 0.
 * @return 0.
 */
VEXO_API int vexo_deltaang(double theta1, double phi1, double theta2, double phi2, double *delta);

VEXO_END_DECLS

#endif
