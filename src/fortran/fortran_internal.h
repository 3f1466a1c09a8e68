// State and shared steps of the Fortran binding.
#ifndef VEXO_FORTRAN_INTERNAL_H
#define VEXO_FORTRAN_INTERNAL_H

#include <cstddef>

#include "vexo/fortran.h"
#include "vexo/records.h"

// Every routine is also reachable as name__ for compilers that append two
// underscores; the alias is the same code, not a second copy.
#define VEXO_FORTRAN_ALIAS(ret, name, ...) \
  extern "C" VEXO_API ret name##__(__VA_ARGS__) noexcept __attribute__((alias(#name "_")))

namespace vexo::detail::fortran {

// An element of the event is remembered by its list and position, never by
// its address: the lists are reallocated by every insertion.
enum class BlockKind { none, user, trigger, fit_result };
enum class DefKind { none, trigger, user, fit };

struct State {
  mcfile *in = nullptr;
  mcfile *out = nullptr;
  mevt read_ev{};
  mevt write_ev{};
  bool initialised = false;

  int igen = 0;
  int irec = 0;
  int iwf = 0;
  BlockKind block = BlockKind::none;
  int iblock = 0;
  DefKind def = DefKind::none;
  int idef = 0;

  // What the binding last left in fmevt_.h: Fortran changes nhits at will,
  // so the number of records actually allocated is kept here.
  const mhit *hits = nullptr;
  int nhits_alloc = 0;
};

State &state();

// First use: the private events and the waveform block get their initial
// values; a program that named itself keeps its name.
void ensure_initialised();

// Hit records of fmevt_ as allocated, whatever Fortran wrote into nhits.
int allocated_hits();
// Records the current fmevt_.h and nhits as what the binding allocated.
void remember_hits();
// Makes fmevt_.nhits the allocated count again, for operations that walk
// the hit records.
void restore_hit_count();
// Rebuilds fmevt_'s hit records from the hit arrays; fresh: every record
// released and initialised first, else records keep their own user blocks
// and comment.
void hits_from_arrays(bool fresh);

// Copies between records and the element blocks: blocks own nothing.
void show_track(mtrack *block, const mtrack &tr);
void store_track(mtrack *tr, const mtrack &block);
void show_wf(const waveform &wf);
void store_wf(waveform *wf);

// Stores back every element shown, as before writing.
void store_gen();
void store_rec();
void store_wf_shown();
void store_block();
void store_def();
void forget_def();

// Shows the published event: first track, fit and waveform, and the hits.
void publish(const mevt &ev);

// Bounded text of a Fortran CHARACTER argument: up to its NUL or length.
std::size_t text_length(const char *s, std::size_t len);

}  // namespace vexo::detail::fortran

#endif
