// Pieces shared by the time scales and the sky coordinates.
#ifndef VEXO_SKY_INTERNAL_H
#define VEXO_SKY_INTERNAL_H

namespace vexo::detail {

// Greenwich mean sidereal time in seconds, IAU 1982, at Julian centuries t
// since J2000.0. The large linear term stands apart so that the Horner part
// keeps its digits.
inline double gmst_seconds(double t) {
  return 3164400000.0 * t + (((-6.2e-6 * t + 0.093104) * t + 184.812866) * t + 67310.54841);
}

// Rotation matrices between the sky frames, rows applied to a unit vector;
// the inverse conversions use their transposes. Rounded to the published
// digits, so they are orthonormal only to about 1e-9.
extern const double kEquatorialToGalactic[3][3];
extern const double kGalacticToSupergalactic[3][3];

}  // namespace vexo::detail

#endif
