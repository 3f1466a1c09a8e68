// Internals of the halvek format.
#ifndef VEXO_FORMATS_HALVEK_INTERNAL_H
#define VEXO_FORMATS_HALVEK_INTERNAL_H

#include "vexo/records.h"
#include "vexo/halvek.h"

namespace vexo::detail {

/* ------------------------------------------------------ halvek line codes */

constexpr int kHalvekBadVersion = VEXO_HALVEK_BAD_VERSION;
constexpr int kHalvekBadRunLine = VEXO_HALVEK_BAD_RUN_LINE;
constexpr int kHalvekShortP = VEXO_HALVEK_SHORT_P;
constexpr int kHalvekBadChannel = VEXO_HALVEK_BAD_CHANNEL;
constexpr int kHalvekBadOrientation = VEXO_HALVEK_BAD_ORIENTATION;
constexpr int kHalvekShortE = VEXO_HALVEK_SHORT_E;
constexpr int kHalvekShortF = VEXO_HALVEK_SHORT_F;
constexpr int kHalvekAddFit = VEXO_HALVEK_ADD_FIT;
constexpr int kHalvekTooManyH = VEXO_HALVEK_TOO_MANY_H;
constexpr int kHalvekShortH = VEXO_HALVEK_SHORT_H;
constexpr int kHalvekTooManyT = VEXO_HALVEK_TOO_MANY_T;
constexpr int kHalvekBadT = VEXO_HALVEK_BAD_T;
constexpr int kHalvekUserBlock = VEXO_HALVEK_USER_BLOCK;
constexpr int kHalvekHeaderInEvent = VEXO_HALVEK_HEADER_IN_EVENT;

// Most user values an event holds, and values per user block.
constexpr int kHalvekMaxUserValues = 100;
constexpr int kHalvekUserBlockSize = 15;
// Most trigger definitions taken from Q lines.
constexpr int kHalvekMaxTriggerDefs = 31;

/* ----------------------------------------------------------- line parsers */
// Each takes the whole line, tag included. Header parsers ignore a line with
// another tag (the scan matches nothing) and return 0 for it.

// Append the text of a comment line ("C text") to *comment as "!text".
void vexo_a_C(const char *s, char **comment);
// Run line into fp->info.halvek; 0 or kHalvekBadRunLine.
int vexo_a_M(const char *s, mcfile *fp);
// Geometry summary; 0, VEXO_TOO_MANY_CHANNELS or VEXO_INCONSISTENT_GEOMETRY.
int vexo_a_G(const char *s, array *ar);
// Trigger definition; always 0.
int vexo_a_Q(const char *s, array *ar);
// Channel line; 0, kHalvekShortP, kHalvekBadChannel or kHalvekBadOrientation.
int vexo_a_P(const char *s, array *ar);
// Calibration line; always 0.
int vexo_a_K(const char *s, array *ar);
// Event line into ev (enr, time, triggers, t_offset) and the announced
// numbers of hits and generated tracks; 0 or kHalvekShortE.
int vexo_a_E(const char *s, mevt *ev, int *nhits, int *ntrack);
// Hit line, appended when fewer than nhits_announced hits are held.
int vexo_a_H(const char *s, mevt *ev, int nhits_announced);
// Generated track, appended when fewer than ntrack_announced are held.
int vexo_a_T(const char *s, mevt *ev, int ntrack_announced);
// Reconstructed track with its jk result block.
int vexo_a_F(const char *s, mevt *ev);
// User values; 0 or kHalvekUserBlock.
int vexo_a_U(const char *s, mevt *ev);

// The seven user definitions "halvek1" ... "halvek7" (values u1 ... u100).
void declare_vexo_halvek_user(array *ar);
// One jk fit definition per history line that names the "mirlat (" program.
void parse_fit_def_ascii(array *ar, const char *s);

}  // namespace vexo::detail

#endif
