// One row per file format: what opening, recognition, dispatch, closing and
// the copying of file information need of a format. Each format defines its
// row beside its readers and writers; the registry above the formats
// (src/api) holds the rows and walks them.
#ifndef VEXO_IO_FORMAT_BACKEND_H
#define VEXO_IO_FORMAT_BACKEND_H

#include <cstddef>
#include <cstring>
#include <ctime>

#include "vexo/records.h"

namespace vexo::detail {

/// The identification of the program that made a file, as the formats that
/// keep one hold it (vexo_mccpfp carries it from an input to an output).
struct Provenance {
  const mcfile *src = nullptr;
  int mc_id = 'U';
  const char *mc_vers = nullptr;  ///< VEXO_MAXLINE bytes of the source handle
  bool has_run = false;           ///< igen, igtrack, time and nrun are set
  int igen = 0;
  int igtrack = -1;
  time_t time = 0;
  int nrun = 0;
  /// Append the identification to a comment text as the source format
  /// words it, for formats that keep it as comment lines.
  void (*describe)(const mcfile *src, char **comment) = nullptr;
};

/// Take the program identification of a provenance into a format's state.
template <typename State>
void take_id(State &d, const Provenance &p) {
  d.mc_id = p.mc_id;
  std::memcpy(d.mc_vers, p.mc_vers, sizeof d.mc_vers);
}

/// Take the identification and, where the source has them, the run data.
template <typename State>
void take_id_and_run(State &d, const Provenance &p) {
  take_id(d, p);
  if (!p.has_run) return;
  d.igen = p.igen;
  d.igtrack = p.igtrack;
  d.time = p.time;
  d.nrun = p.nrun;
}

/// The other direction: a format state that keeps the identification and
/// the run data describes itself as a provenance.
template <typename State>
bool give_id_and_run(const State &s, Provenance *p,
                     void (*describe)(const mcfile *, char **)) {
  p->mc_id = s.mc_id;
  p->mc_vers = s.mc_vers;
  p->has_run = true;
  p->igen = s.igen;
  p->igtrack = s.igtrack;
  p->time = s.time;
  p->nrun = s.nrun;
  p->describe = describe;
  return true;
}

/// What a first-line sniffer made of a line.
enum class Sniff { kNotMine, kTaken, kGiveUp };

struct FormatBackend {
  int code;          ///< mcfile.format
  const char *name;  ///< vexo_which_format text
  /// Per-format defaults of a handle, its version fields included.
  void (*init)(mcfile *fp);
  /// Release what the per-format state owns; may be null.
  void (*release)(mcfile *fp);
  /// First-line sniffer of a line format; null for a binary format, which
  /// is never recognised and never read from standard input. On kTaken the
  /// handle is set up to go on after the line (or to read it again).
  Sniff (*sniff)(mcfile *fp, const char *line, std::size_t n);
  int (*read_preamble)(mcfile *fp);
  int (*read_header)(mcfile *fp, array *ar);
  int (*write_header)(mcfile *fp, const array *ar);
  int (*read_event)(mcfile *fp, mevt *ev, array *ar);
  int (*skip_event)(mcfile *fp);
  int (*write_event)(mcfile *fp, const mevt *ev, const array *ar);
  /// Called by vexo_mcclose while the stream is still open; may be null.
  void (*close)(mcfile *fp);
  /// The file's identification; false when the format keeps none.
  bool (*provenance)(const mcfile *src, Provenance *out);
  /// Take an identification over; from a handle of the same format the
  /// whole per-format state is copied.
  void (*adopt)(mcfile *dest, const Provenance &p);
  /// After a failed event read in sloppy mode the rest of the event is
  /// skipped; false for a reader that has taken the whole bad event already.
  bool skip_after_error;
  /// Input waits in the handle (a pushed-back line) though the stream has
  /// reported its end; may be null.
  bool (*input_pending)(const mcfile *fp);
};

}  // namespace vexo::detail

#endif
