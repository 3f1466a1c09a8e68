// Internals of the qel format: record parsers and their codes.
#ifndef VEXO_FORMATS_QEL_INTERNAL_H
#define VEXO_FORMATS_QEL_INTERNAL_H

#include <string>

#include "vexo/qel.h"
#include "vexo/records.h"

namespace vexo::detail {

// Codes of the event file.
constexpr int kQelNoHeader = VEXO_QEL_NO_HEADER;
constexpr int kQelOldVersion = VEXO_QEL_OLD_VERSION;
constexpr int kQelSecondDH = VEXO_QEL_SECOND_DH;
constexpr int kQelSecondEH = VEXO_QEL_SECOND_EH;
constexpr int kQelBadMU = VEXO_QEL_BAD_MU;
constexpr int kQelBadSH = VEXO_QEL_BAD_SH;
constexpr int kQelBadFT = VEXO_QEL_SHORT_FT;
constexpr int kQelBadSP = VEXO_QEL_SHORT_SP;
constexpr int kQelBadHT = VEXO_QEL_BAD_HT;
// Codes of the geometry file.
constexpr int kQelGeoOpen = VEXO_QEL_GEO_OPEN;
constexpr int kQelGeoRefused = VEXO_QEL_GEO_DIFFERS;
constexpr int kQelGeoCreate = VEXO_QEL_GEO_CREATE;
// Codes of the record parsers.
constexpr int kQelMUFields = -677;
constexpr int kQelMUSlots = -680;
constexpr int kQelSHFields = -741;
constexpr int kQelSHNoMuon = -763;
constexpr int kQelHTFields = -808;
constexpr int kQelHTPulses = -809;
constexpr int kQelSPFields = -891;
constexpr int kQelFTFields = -950;

// Most generated tracks an event may reserve through MU slot counts: a slot
// count is taken from the file, and each slot is a track in memory.
constexpr int kQelMaxTracks = 100000;
// Most pulses of one HT record.
constexpr int kQelMaxPulses = 5;

// The geometry file to use: the given name, else VEXO_QEL_GEO_FILE when set
// and not empty, else "ovanta.geo".
std::string qel_geo_name(const char *geofile);

// Record parsers: s is the text after the two-letter tag; the arrays grow
// by reallocation. Each returns 0 or its own negative code.
int qel_rd_EH(const char *s, mevt *ev);
int qel_rd_DH(const char *s, mevt *ev);
int qel_rd_MU(const char *s, mtrack **tr, int *ntrack);
int qel_rd_SH(const char *s, mtrack **tr, int *ntrack);
int qel_rd_HT(const char *s, mhit **h, int *nhits);
int qel_rd_SP(const char *s, mtrack **fit, mevt_special_t **fitres, int *nfit);
int qel_rd_FT(const char *s, mtrack **fit, mevt_special_t **fitres, int *nfit);

}  // namespace vexo::detail

#endif
