// Fortran binding: one element of each kind shown in a block of its own,
// stored back before another is shown and before writing; creating and
// deleting elements and header definitions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fortran/fortran_internal.h"
#include "vexo/model.h"

namespace vexo::detail::fortran {

void show_track(mtrack *block, const mtrack &tr) {
  *block = tr;
  // The block is a window, not a second owner of the track's heap parts.
  block->nuser = 0;
  block->user = nullptr;
  block->comment = nullptr;
  block->tmp = nullptr;
}

// Takes the plain fields from the block but keeps the track's own heap members. `show_track`
// cleared those in the block, so a bare copy would leak them and leave the track without its user
// data and comment.
void store_track(mtrack *tr, const mtrack &block) {
  const int nuser = tr->nuser;
  mevt_special_t *user = tr->user;
  char *comment = tr->comment;
  void *tmp = tr->tmp;
  *tr = block;
  tr->nuser = nuser;
  tr->user = user;
  tr->comment = comment;
  tr->tmp = tmp;
}

// The samples go to `fvexodigi_`, at most `VEXO_FORTRAN_MAXDIGI` of them, and `fvexowf_.digi`
// stays null so that the block never owns the event's samples. A null `digi` shows as zero
// samples, whatever `ndigi` says.
void show_wf(const waveform &wf) {
  fvexowf_ = wf;
  fvexowf_.digi = nullptr;
  const int n = std::clamp(wf.ndigi, 0, VEXO_FORTRAN_MAXDIGI);
  fvexowf_.ndigi = wf.digi != nullptr ? n : 0;
  if (fvexowf_.ndigi > 0)
    std::memcpy(fvexodigi_, wf.digi, static_cast<std::size_t>(fvexowf_.ndigi) * sizeof(float));
}

void store_wf(waveform *wf) {
  // Saved before the struct copy, which overwrites both with the block's count and its null
  // pointer.
  const int own_ndigi = wf->ndigi;
  float *own_digi = wf->digi;
  *wf = fvexowf_;
  if (own_ndigi > VEXO_FORTRAN_MAXDIGI) {
    // Only the first samples were shown: the waveform keeps all of its own.
    wf->ndigi = own_ndigi;
    wf->digi = own_digi;
    return;
  }
  // Fortran may have changed the count, so it is clamped again: -1 becomes 0, and a count above
  // the limit cannot read past `fvexodigi_`.
  const int n = std::clamp(fvexowf_.ndigi, 0, VEXO_FORTRAN_MAXDIGI);
  float *digi = nullptr;
  if (n > 0) {
    // The buffer follows the new count, and a null `own_digi` makes this a plain allocation. On
    // failure the old buffer is still valid, so the waveform returns to its former samples while
    // the other fields keep the stored values.
    digi = static_cast<float *>(std::realloc(own_digi, static_cast<std::size_t>(n) * sizeof(float)));
    if (digi == nullptr) {
      wf->ndigi = own_ndigi;
      wf->digi = own_digi;
      return;
    }
    std::memcpy(digi, fvexodigi_, static_cast<std::size_t>(n) * sizeof(float));
  } else {
    std::free(own_digi);
  }
  wf->ndigi = n;
  wf->digi = digi;
}

// Writes the shown track back to the element `igen` points at. The bounds test makes this a no-op
// when the event no longer has a track at that index.
void store_gen() {
  const State &s = state();
  if (fmevt_.gen != nullptr && s.igen >= 0 && s.igen < fmevt_.ntrack)
    store_track(&fmevt_.gen[s.igen], fgentrack_);
}

void store_rec() {
  const State &s = state();
  if (fmevt_.rec != nullptr && s.irec >= 0 && s.irec < fmevt_.nfit)
    store_track(&fmevt_.rec[s.irec], frectrack_);
}

void store_wf_shown() {
  const State &s = state();
  if (fmevt_.wf != nullptr && s.iwf >= 0 && s.iwf < fmevt_.nwf) store_wf(&fmevt_.wf[s.iwf]);
}

namespace {

// User, trigger and fit result elements share the one block `fvexospecial_`; `s.block` tells which
// list it came from. Kind and index are resolved on each call instead of keeping a pointer, so a
// list that has been reallocated is still found.
mevt_special_t *current_block() {
  const State &s = state();
  mevt_special_t *list = nullptr;
  int count = 0;
  switch (s.block) {
    case BlockKind::none: return nullptr;
    case BlockKind::user: list = fmevt_.user; count = fmevt_.nuser; break;
    case BlockKind::trigger: list = fmevt_.ptrig; count = fmevt_.ntrig; break;
    case BlockKind::fit_result: list = fmevt_.fresult; count = fmevt_.nfit; break;
  }
  return list != nullptr && s.iblock >= 0 && s.iblock < count ? &list[s.iblock] : nullptr;
}

array_hdef_t *current_def() {
  const State &s = state();
  array_hdef_t *list = nullptr;
  int count = 0;
  switch (s.def) {
    case DefKind::none: return nullptr;
    case DefKind::trigger: list = farray_.def_trig; count = farray_.n_trigger; break;
    case DefKind::user: list = farray_.def_user; count = farray_.n_user; break;
    case DefKind::fit: list = farray_.def_fit; count = farray_.n_fit; break;
  }
  return list != nullptr && s.idef >= 0 && s.idef < count ? &list[s.idef] : nullptr;
}

// Overwrites the shared block, so callers run `store_block` first or lose pending edits. Kind and
// index change together with the contents, as `store_block` relies on them to find the element to
// write.
void show_block(BlockKind kind, int index, const mevt_special_t &b) {
  State &s = state();
  vexo_cp_mevt_special(&fvexospecial_, &b);
  s.block = kind;
  s.iblock = index;
}

// Texts of a definition end inside their fields whatever Fortran wrote.
void terminate_texts(array_hdef_t *d) {
  d->tag[VEXO_MAXTAG - 1] = '\0';
  for (int i = 0; i < VEXO_MAXDEF; ++i) {
    d->words[i][VEXO_MAXTAG - 1] = '\0';
    d->pars[i][VEXO_MAXTAG - 1] = '\0';
  }
  // Counts outside the tables are pulled to the nearest limit, for example -1 to 0.
  d->nwords = std::clamp(d->nwords, 0, VEXO_MAXDEF);
  d->npars = std::clamp(d->npars, 0, VEXO_MAXDEF);
}

}  // namespace

void store_block() {
  mevt_special_t *b = current_block();
  if (b != nullptr) vexo_cp_mevt_special(b, &fvexospecial_);
}

void store_def() {
  array_hdef_t *d = current_def();
  if (d == nullptr) return;
  vexo_cp_hdef(d, &fvexohdef_);
  // Applied to the header's copy after the transfer; the Fortran block itself is left as it was
  // written.
  terminate_texts(d);
}

// Afterwards `store_def` does nothing until `new_def` shows another definition, so the old block
// contents cannot land in the header.
void forget_def() {
  State &s = state();
  s.def = DefKind::none;
  s.idef = 0;
}

}  // namespace vexo::detail::fortran

using namespace vexo::detail::fortran;

namespace {

// Fortran counts from 1. With a count of 3 this accepts 1 to 3; the creating routines pass count +
// 1, so 4 is also accepted and appends.
bool in_range(int index, int count) { return index >= 1 && index <= count; }

}  // namespace

/* -------------------------------------------------------------- showing */

extern "C" void fvexo_fill_gen_(const int *itrack, int *res) {
  *res = 1;
  if (fmevt_.gen == nullptr) return;
  // Edits are stored before the new index is checked, so they are kept even when the request is
  // refused. With `igen` 2 and a request for track 5, `gen[2]` is written back, `gen[4]` is shown
  // and `igen` becomes 4.
  store_gen();
  if (!in_range(*itrack, fmevt_.ntrack)) return;
  show_track(&fgentrack_, fmevt_.gen[*itrack - 1]);
  state().igen = *itrack - 1;
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_fill_gen, const int *, int *);

extern "C" void fvexo_fill_rec_(const int *irec, int *res) {
  *res = 1;
  if (fmevt_.rec == nullptr) return;
  store_rec();
  if (!in_range(*irec, fmevt_.nfit)) return;
  show_track(&frectrack_, fmevt_.rec[*irec - 1]);
  // The result goes to a block of its own, so a user or trigger element shown in `fvexospecial_`
  // stays there.
  if (fmevt_.fresult != nullptr) vexo_cp_mevt_special(&fvexofresult_, &fmevt_.fresult[*irec - 1]);
  state().irec = *irec - 1;
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_fill_rec, const int *, int *);

extern "C" void fvexo_fill_user_(const int *iuse, int *res) {
  *res = 1;
  if (fmevt_.user == nullptr) return;
  // The block may hold a trigger or a fit result just as well as a user element; it goes back to
  // whichever list it came from.
  store_block();
  if (!in_range(*iuse, fmevt_.nuser)) return;
  show_block(BlockKind::user, *iuse - 1, fmevt_.user[*iuse - 1]);
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_fill_user, const int *, int *);

extern "C" void fvexo_fill_wf_(const int *iwf, int *res) {
  *res = 1;
  if (fmevt_.wf == nullptr) return;
  store_wf_shown();
  if (!in_range(*iwf, fmevt_.nwf)) return;
  show_wf(fmevt_.wf[*iwf - 1]);
  state().iwf = *iwf - 1;
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_fill_wf, const int *, int *);

/* ------------------------------------------------------------- creating */

extern "C" void fvexo_new_gen_(const int *igen, int *res) {
  *res = 1;
  if (!in_range(*igen, fmevt_.ntrack + 1)) return;
  // Must come before the add: a track inserted in front of the shown one would leave `igen`
  // pointing at a different track.
  if (fmevt_.ntrack > 0) store_gen();
  mtrack tr;
  vexo_init_mtrack(&tr);
  if (vexo_add_gen(&fmevt_, &tr, *igen - 1) != 0) return;
  show_track(&fgentrack_, fmevt_.gen[*igen - 1]);
  state().igen = *igen - 1;
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_gen, const int *, int *);

extern "C" void fvexo_new_wf_(const int *iwf, int *res) {
  *res = 1;
  if (!in_range(*iwf, fmevt_.nwf + 1)) return;
  if (fmevt_.nwf > 0) store_wf_shown();
  waveform wf;
  vexo_init_WF(&wf);
  if (vexo_add_WF(&fmevt_, &wf, *iwf - 1) != 0) return;
  show_wf(fmevt_.wf[*iwf - 1]);
  state().iwf = *iwf - 1;
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_wf, const int *, int *);

extern "C" void fvexo_new_rec_(const int *irec, const int *idef, int *res) {
  *res = 1;
  if (!in_range(*irec, fmevt_.nfit + 1) || !in_range(*idef, farray_.n_fit)) return;
  // Both blocks are reused below, the special block for the result and `frectrack_` for the track,
  // so both are stored while their indices still hold.
  store_block();
  if (fmevt_.nfit > 0) store_rec();
  mtrack tr;
  vexo_init_mtrack(&tr);
  // Track tag and result id both carry the definition's index counted from 0: Fortran definition 2
  // gives 1.
  tr.tag = *idef - 1;
  mevt_special_t result;
  vexo_init_mevt_special(&result, 0);
  result.id = *idef - 1;
  *res = vexo_add_fit(&fmevt_, &tr, &result, *irec - 1);
  if (*res != 0) return;
  State &s = state();
  s.irec = *irec - 1;
  show_track(&frectrack_, fmevt_.rec[s.irec]);
  show_block(BlockKind::fit_result, s.irec, fmevt_.fresult[s.irec]);
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_rec, const int *, const int *, int *);

extern "C" void fvexo_new_user_(const int *iuse, const int *idef, int *res) {
  *res = 1;
  if (!in_range(*iuse, fmevt_.nuser + 1) || !in_range(*idef, farray_.n_user) ||
      farray_.def_user == nullptr)
    return;
  store_block();
  mevt_special_t b;
  // The new element starts with as many words as its definition names, which is why a missing
  // `def_user` list is refused above.
  vexo_init_mevt_special(&b, farray_.def_user[*idef - 1].nwords);
  b.id = *idef - 1;
  *res = vexo_add_user(&fmevt_, &b, *iuse - 1);
  if (*res == 0) show_block(BlockKind::user, *iuse - 1, fmevt_.user[*iuse - 1]);
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_user, const int *, const int *, int *);

extern "C" void fvexo_new_trig_(const int *iuse, const int *idef, int *res) {
  *res = 1;
  if (!in_range(*iuse, fmevt_.ntrig + 1) || !in_range(*idef, farray_.n_trigger)) return;
  store_block();
  mevt_special_t b;
  vexo_init_mevt_special(&b, 0);
  b.id = *idef - 1;
  *res = vexo_add_trigger(&fmevt_, &b, *iuse - 1, *idef - 1);
  if (*res == 0) show_block(BlockKind::trigger, *iuse - 1, fmevt_.ptrig[*iuse - 1]);
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_trig, const int *, const int *, int *);

/* ------------------------------------------------------------- deleting */

extern "C" void fvexo_del_gen_(const int *igen, int *res) {
  *res = 1;
  if (fmevt_.gen == nullptr || !in_range(*igen, fmevt_.ntrack)) return;
  const int gone = *igen - 1;
  if (vexo_del_gen(&fmevt_, gone) != 0) return;
  State &s = state();
  // Keeps `igen` on the right track. If the shown track was deleted, its edits go with it and the
  // first remaining track is shown. If an earlier one was deleted, the shown track moved down:
  // with `igen` 4, deleting Fortran track 2 gives 3 and the block stays valid.
  if (gone == s.igen) {
    if (fmevt_.ntrack > 0) show_track(&fgentrack_, fmevt_.gen[0]);
    s.igen = 0;
  } else if (gone < s.igen) {
    --s.igen;
  }
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_del_gen, const int *, int *);

extern "C" void fvexo_del_wf_(const int *iwf, int *res) {
  *res = 1;
  if (fmevt_.wf == nullptr || !in_range(*iwf, fmevt_.nwf)) return;
  const int gone = *iwf - 1;
  if (vexo_del_WF(&fmevt_, gone) != 0) return;
  State &s = state();
  // Same index rule as for tracks; showing the first waveform also refills `fvexodigi_`, so header
  // and samples stay a pair.
  if (gone == s.iwf) {
    if (fmevt_.nwf > 0) show_wf(fmevt_.wf[0]);
    s.iwf = 0;
  } else if (gone < s.iwf) {
    --s.iwf;
  }
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_del_wf, const int *, int *);

extern "C" void fvexo_del_user_(const int *iuse, int *res) {
  *res = 1;
  if (!in_range(*iuse, fmevt_.nuser)) return;
  // Stored while the index still fits the list, then deselected, so that a later `store_block`
  // cannot write the old contents over an element that moved into the gap.
  store_block();
  State &s = state();
  s.block = BlockKind::none;
  s.iblock = 0;
  *res = vexo_del_user(&fmevt_, *iuse - 1);
}
VEXO_FORTRAN_ALIAS(void, fvexo_del_user, const int *, int *);

/* --------------------------------------------------- header definitions */

namespace {

using AddDef = int (*)(array *, const array_hdef_t *, int);

void new_def(DefKind kind, AddDef add, int count, const int *ipos, int *res) {
  *res = 1;
  if (!in_range(*ipos, count + 1)) return;
  // The definition shown may be of another kind; it is stored before the add can shift its list.
  store_def();
  array_hdef_t *d = static_cast<array_hdef_t *>(std::malloc(sizeof(array_hdef_t)));
  if (d == nullptr) return;
  vexo_init_array_hdef(d);
  const int r = add(&farray_, d, *ipos - 1);
  // `d` is only a blank template for the add and is released whether or not that succeeded.
  std::free(d);
  if (r != 0) return;
  State &s = state();
  s.def = kind;
  s.idef = *ipos - 1;
  // `current_def` needs the kind and index set just above; the block is filled from the header's
  // own entry, not from the template.
  array_hdef_t *shown = current_def();
  if (shown != nullptr) vexo_cp_hdef(&fvexohdef_, shown);
  *res = 0;
}

}  // namespace

extern "C" void fvexo_new_usdef_(const int *iuse, int *res) {
  new_def(DefKind::user, vexo_array_add_user_def, farray_.n_user, iuse, res);
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_usdef, const int *, int *);

extern "C" void fvexo_new_trdef_(const int *iuse, int *res) {
  new_def(DefKind::trigger, vexo_array_add_trigger_def, farray_.n_trigger, iuse, res);
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_trdef, const int *, int *);

// `fvexo_new_rec` checks its definition number against `n_fit`, so a fit definition must exist
// before a fit can be created.
extern "C" void fvexo_new_ftdef_(const int *iuse, int *res) {
  new_def(DefKind::fit, vexo_array_add_fit_def, farray_.n_fit, iuse, res);
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_ftdef, const int *, int *);
