// Internals of the qel format: record parsers and their codes.
#ifndef VEXO_FORMATS_QEL_INTERNAL_H
#define VEXO_FORMATS_QEL_INTERNAL_H

#include <string>

#include "vexo/records.h"

namespace vexo::detail {

// Codes of the event file.
constexpr int kQelNoHeader = -576;
constexpr int kQelOldVersion = -205;
constexpr int kQelSecondDH = -221;
constexpr int kQelSecondEH = -224;
constexpr int kQelBadMU = -227;
constexpr int kQelBadSH = -229;
constexpr int kQelBadFT = -232;
constexpr int kQelBadSP = -235;
constexpr int kQelBadHT = -237;
// Codes of the geometry file.
constexpr int kQelGeoOpen = -75;
constexpr int kQelGeoRefused = -321;
constexpr int kQelGeoCreate = -326;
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
