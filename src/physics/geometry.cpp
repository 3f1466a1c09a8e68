// Track and module geometry and the optical constants of the media.
#include "vexo/geometry.h"

#include <cmath>

// The angles and sines are literals of their own; every other derived value
// is computed from the base literals in double precision, so that the
// published values are exactly those quotients.
extern "C" {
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
const double vexo_tg_cer_tkoeff = 0.86086018029089;
}
