// The event record and its element records: life cycle, copies, counting,
// string numbers, hit merging and track direction conversions.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "model/model_internal.h"

namespace vexo::detail {

// The copy comes from malloc and is released with std::free. A null result means either no text or
// no memory, so callers test the source first to tell the two apart.
char *dup_text(const char *s) {
  if (s == nullptr) return nullptr;
  std::size_t n = std::strlen(s) + 1;
  char *d = static_cast<char *>(std::malloc(n));
  if (d) std::memcpy(d, s, n);
  return d;
}

namespace {

// One free is enough for the whole array, since a block holds its values inside itself and points
// to nothing.
void free_blocks(mevt_special_t **list, int *count) {
  std::free(*list);
  *list = nullptr;
  *count = 0;
}

// A new array holding copies of n blocks; nullptr when n is 0 or on failure.
mevt_special_t *copy_blocks(const mevt_special_t *in, int n) {
  if (n <= 0 || in == nullptr) return nullptr;
  // Zeros past each block's values, as the generic insert leaves a block.
  auto *out =
      static_cast<mevt_special_t *>(std::calloc(static_cast<std::size_t>(n), sizeof(mevt_special_t)));
  if (out == nullptr) return nullptr;
  for (int i = 0; i < n; ++i) vexo_cp_mevt_special(&out[i], &in[i]);
  return out;
}

// Shared by hits and tracks: user blocks, comment, no scratch block.
template <typename T>
bool copy_owned(T *out, const T *in) {
  bool ok = true;
  // out begins as a plain assignment of in, so its pointers still lead to memory that in owns.
  // They are cut here first; otherwise releasing a failed copy would free the source's data.
  out->tmp = nullptr;
  out->user = nullptr;
  out->comment = nullptr;
  if (in->nuser > 0 && in->user != nullptr) {
    out->user = copy_blocks(in->user, in->nuser);
    if (out->user == nullptr) ok = false;
  }
  // Keeps the count in step with the pointer, both after a failed copy and when the source gives a
  // count without blocks.
  if (out->user == nullptr) out->nuser = 0;
  if (in->comment != nullptr) {
    out->comment = dup_text(in->comment);
    if (out->comment == nullptr) ok = false;
  }
  // On failure out may hold the blocks without the comment, or the reverse. It can still be
  // released, and the caller has to do that.
  return ok;
}

// Works for hits and tracks alike. The pointers are reset after the release, so releasing the same
// element twice does no harm.
template <typename T>
void free_owned(T *x) {
  free_blocks(&x->user, &x->nuser);
  std::free(x->tmp);
  x->tmp = nullptr;
  std::free(x->comment);
  x->comment = nullptr;
}

// Copies count elements with copy(); on any failure the array is released
// and left empty so that the copy never holds half-initialised elements.
template <typename T, typename Copy, typename Free>
bool copy_elements(T **out, int *out_count, const T *in, int count, Copy copy, Free release) {
  *out = nullptr;
  *out_count = 0;
  // A positive count without an array is treated as an empty list, not as a failure.
  if (count <= 0 || in == nullptr) return true;
  T *arr = alloc_array<T>(static_cast<std::size_t>(count));
  if (arr == nullptr) return false;
  bool ok = true;
  int done = 0;
  for (; done < count; ++done) {
    // The element that failed may own part of its data and is released here; done then counts just
    // the complete ones, which are released below.
    if (!copy(&arr[done], &in[done])) {
      release(&arr[done]);
      ok = false;
      break;
    }
  }
  if (!ok) {
    for (int i = 0; i < done; ++i) release(&arr[i]);
    std::free(arr);
    return false;
  }
  *out = arr;
  *out_count = count;
  return true;
}

bool copy_uses(mevt_uses_t **out, int *out_count, const mevt_uses_t *in, int count) {
  *out = nullptr;
  *out_count = 0;
  if (count <= 0 || in == nullptr) return true;
  auto *arr = alloc_array<mevt_uses_t>(static_cast<std::size_t>(count));
  if (arr == nullptr) return false;
  vexo_cp_mevt_nuses(arr, in, count);
  *out = arr;
  *out_count = count;
  return true;
}

bool copy_block_list(mevt_special_t **out, int *out_count, const mevt_special_t *in, int count) {
  *out = nullptr;
  *out_count = 0;
  if (count <= 0 || in == nullptr) return true;
  *out = copy_blocks(in, count);
  // copy_blocks also returns null for an empty list, but that case has been dealt with above, so
  // null means there was no memory.
  if (*out == nullptr) return false;
  *out_count = count;
  return true;
}

// Distinct channels and strings among the hits. A value counts when its
// entry in the table does not bear the stamp of this count yet, so the
// tables need clearing only when the stamp wraps, once in 2^32 counts. They
// belong to the calling thread, so that readers of different handles may
// count in different threads at once.
struct Stamps {
  std::uint32_t now = 0;
  std::uint32_t channel[VEXO_MAXCHANNEL] = {};
  std::uint32_t string[VEXO_MAXCHANNEL] = {};
};

// The thread's tables with a stamp for a new count. Not inlined, so that a
// count looks the thread's tables up once, not once per hit.
[[gnu::noinline]] Stamps &new_count() {
  // Built once per thread with stamp 0 in all tables. The first count uses stamp 1, so no entry
  // passes for one already met.
  thread_local Stamps s;
  if (++s.now == 0) {
    std::fill(std::begin(s.channel), std::end(s.channel), 0u);
    std::fill(std::begin(s.string), std::end(s.string), 0u);
    // After the wrap the cleared entries hold 0. A stamp of 0 would make every value look as if it
    // had been met, so counting goes on from 1.
    s.now = 1;
  }
  return s;
}

// 1 the first time value v is met in this count, else 0. Unsigned, a value
// below the range wraps above it: one test for both ends.
inline int first_time(std::uint32_t *table, std::uint32_t now, unsigned v) {
  if (v >= VEXO_MAXCHANNEL) return 0;
  const int fresh = table[v] != now ? 1 : 0;
  table[v] = now;
  return fresh;
}

// Both counts in one walk over n hits; string_of(i) gives hit i's string
// (and may set it, as a reader's walk does).
template <typename StringOf>
void count_walk(const mhit *h, int n, StringOf string_of, int *nch, int *nstr) {
  Stamps &s = new_count();
  int c = 0;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    // A channel of -1 turns into 4294967295 as unsigned, beyond the table, and is not counted.
    c += first_time(s.channel, s.now, static_cast<unsigned>(h[i].ch));
    // Strings are numbered from 1, so string 1 uses slot 0. A hit without a string has 0, which
    // wraps to 4294967295 and is not counted. string_of must run for every hit, since it may also
    // set the string.
    k += first_time(s.string, s.now, static_cast<unsigned>(string_of(i)) - 1u);
  }
  *nch = c;
  *nstr = k;
}

}  // namespace

// Counts afresh from the hits and leaves the event's stored nch and nstr alone. Without an event
// or hits both results are 0.
void count_channels_and_strings(const mevt *ev, int *nch, int *nstr) {
  *nch = 0;
  *nstr = 0;
  if (ev == nullptr || ev->h == nullptr || ev->nhits <= 0) return;
  const mhit *const h = ev->h;
  count_walk(h, ev->nhits, [h](int i) { return h[i].str; }, nch, nstr);
}

// Sets the string of each hit from its channel and stores both counts in the event, all in a
// single walk.
void complete_hit_strings(mevt *ev, const array *ar) {
  ev->nch = 0;
  ev->nstr = 0;
  if (ev->h == nullptr || ev->nhits <= 0) return;
  // Without a usable geometry the limit stays 0, so no channel passes the test below and each hit
  // gets string 0.
  const bool usable = ar != nullptr && ar->nch <= VEXO_MAXCHANNEL && ar->is_calib.geo != 0 &&
                      ar->nch > 0;
  const unsigned limit = usable ? static_cast<unsigned>(ar->nch) : 0u;
  mhit *const h = ev->h;
  auto set_string = [h, ar, limit](int i) {
    // As unsigned, a negative channel is larger than the limit, so one comparison guards both ends
    // of ar->str.
    const unsigned ch = static_cast<unsigned>(h[i].ch);
    return h[i].str = ch < limit ? ar->str[ch] : 0;
  };
  count_walk(h, ev->nhits, set_string, &ev->nch, &ev->nstr);
  // An event hitting every channel is inconsistent with any geometry:
  // vexo_fill_mhit_str leaves its strings alone.
  if (ev->nch >= VEXO_MAXCHANNEL && ev->nstr != 0) {
    for (int i = 0; i < ev->nhits; ++i) h[i].str = 0;
    ev->nstr = 0;
  }
}

// The assignment copies the plain fields and, for a moment, the source's pointers, which
// copy_owned then replaces. Whatever out owned before is not released.
bool copy_mhit(mhit *out, const mhit *in) {
  *out = *in;
  return copy_owned(out, in);
}

bool copy_mtrack(mtrack *out, const mtrack *in) {
  *out = *in;
  return copy_owned(out, in);
}

bool copy_wf(waveform *out, const waveform *in) {
  *out = *in;
  // Cut loose from the source's samples before the allocation, so that a failed copy does not
  // share them.
  out->digi = nullptr;
  if (in->ndigi >= 1 && in->digi != nullptr) {
    out->digi = alloc_array<float>(static_cast<std::size_t>(in->ndigi));
    if (out->digi == nullptr) {
      out->ndigi = 0;
      return false;
    }
    std::memcpy(out->digi, in->digi, static_cast<std::size_t>(in->ndigi) * sizeof(float));
  } else {
    // A waveform without samples is copied with ndigi 0, even if the source gives a count without
    // an array.
    out->ndigi = 0;
  }
  return true;
}

}  // namespace vexo::detail

using namespace vexo::detail;

/* ------------------------------------------------------------------ event */

extern "C" void vexo_init_mevt(mevt *ev) {
  // Sets fields without releasing anything, so it suits fresh memory. On an event that still owns
  // arrays their pointers would be lost; vexo_clear_mevt serves that case.
  if (ev == nullptr) return;
  ev->nrun = -1;
  ev->enr = -1;
  ev->mjd = 0;
  ev->secs = 0;
  ev->nsecs = 0;
  ev->t_offset = 0.0f;
  ev->weight = 1.0f;
  ev->ee = 0;
  ev->nch = 0;
  ev->nstr = 0;
  ev->nhits = 0;
  ev->nwf = 0;
  ev->ntrack = 0;
  ev->nfit = 0;
  ev->nuser = 0;
  ev->nstat = 0;
  ev->ntrig = 0;
  ev->nmcinfo = 0;
  ev->ntrig_uses = 0;
  ev->nfit_uses = 0;
  ev->sort_status = VEXO_NO_SORT;
  ev->event_id = 0;
  ev->trigger = 0;
  ev->trigid = 0;
  ev->h = nullptr;
  ev->wf = nullptr;
  ev->gen = nullptr;
  ev->rec = nullptr;
  ev->fresult = nullptr;
  ev->user = nullptr;
  ev->status = nullptr;
  ev->ptrig = nullptr;
  ev->mcinfo = nullptr;
  ev->trig_uses = nullptr;
  ev->fit_uses = nullptr;
  ev->comment = nullptr;
  ev->tmp = nullptr;
}

extern "C" void vexo_free_mevt(mevt *ev) {
  if (ev == nullptr) return;
  // Most hits and tracks own nothing, and their array goes right after:
  // only those that own something need releasing.
  if (ev->h != nullptr)
    for (int i = 0; i < ev->nhits; ++i)
      if (owns_something(ev->h[i])) vexo_free_mhit(&ev->h[i]);
  std::free(ev->h);
  ev->h = nullptr;
  // Count and pointer are reset together after each array, so a second call finds an empty event
  // and frees nothing twice.
  ev->nhits = 0;

  if (ev->wf != nullptr)
    for (int i = 0; i < ev->nwf; ++i) vexo_free_WF(&ev->wf[i]);
  std::free(ev->wf);
  ev->wf = nullptr;
  ev->nwf = 0;

  if (ev->gen != nullptr)
    for (int i = 0; i < ev->ntrack; ++i)
      if (owns_something(ev->gen[i])) vexo_free_mtrack(&ev->gen[i]);
  std::free(ev->gen);
  ev->gen = nullptr;
  ev->ntrack = 0;

  // rec and fresult share nfit; release whichever of them exists so that a
  // half-built fit list does not leak.
  if (ev->rec != nullptr)
    for (int i = 0; i < ev->nfit; ++i)
      if (owns_something(ev->rec[i])) vexo_free_mtrack(&ev->rec[i]);
  std::free(ev->rec);
  ev->rec = nullptr;
  // Fit results are blocks of values without memory of their own, so the array goes in one piece.
  std::free(ev->fresult);
  ev->fresult = nullptr;
  ev->nfit = 0;

  free_blocks(&ev->user, &ev->nuser);
  free_blocks(&ev->status, &ev->nstat);
  free_blocks(&ev->ptrig, &ev->ntrig);
  free_blocks(&ev->mcinfo, &ev->nmcinfo);

  std::free(ev->trig_uses);
  ev->trig_uses = nullptr;
  ev->ntrig_uses = 0;
  std::free(ev->fit_uses);
  ev->fit_uses = nullptr;
  ev->nfit_uses = 0;

  std::free(ev->comment);
  ev->comment = nullptr;
  std::free(ev->tmp);
  ev->tmp = nullptr;
}

// Empties an event for reuse. It must have been initialised before, because its pointers are
// freed.
extern "C" void vexo_clear_mevt(mevt *ev) {
  if (ev == nullptr) return;
  // Saved because vexo_init_mevt sets it to 0. An event with id 7 comes out empty with id 8, so
  // the number shows that the content has changed.
  unsigned id = ev->event_id;
  vexo_free_mevt(ev);
  vexo_init_mevt(ev);
  ev->event_id = id + 1;
}

extern "C" int vexo_cp_mevt(mevt *out, const mevt *in) {
  if (out == nullptr || in == nullptr) return -1;
  if (out == in) return 0;  // an event is already a copy of itself
  // Releases what out holds, so out must be an initialised event. The event id raised here does
  // not last, as the assignment below brings in the one from the source.
  vexo_clear_mevt(out);
  *out = *in;
  // After the assignment out shares every array with in. Each pointer has to be replaced by a copy
  // or by null in what follows, or both events would free the same memory. A new pointer field in
  // mevt needs its own step here.
  out->tmp = nullptr;
  bool ok = true;
  if (in->comment != nullptr) {
    out->comment = dup_text(in->comment);
    ok = out->comment != nullptr;
  }
  // With &= the right side runs even after an earlier failure. That matters, because each call
  // also replaces a shared pointer by an own copy or null.
  ok &= copy_elements(&out->h, &out->nhits, in->h, in->nhits, copy_mhit, vexo_free_mhit);
  ok &= copy_elements(&out->wf, &out->nwf, in->wf, in->nwf, copy_wf, vexo_free_WF);
  ok &= copy_elements(&out->gen, &out->ntrack, in->gen, in->ntrack, copy_mtrack,
                      vexo_free_mtrack);

  // A fit is a track and its result: both arrays or neither.
  out->rec = nullptr;
  out->fresult = nullptr;
  out->nfit = 0;
  // A fit count with one of the arrays missing gives a copy without fits and is not reported as a
  // failure.
  if (in->nfit > 0 && in->rec != nullptr && in->fresult != nullptr) {
    int nrec = 0;
    int nres = 0;
    bool fits = copy_elements(&out->rec, &nrec, in->rec, in->nfit, copy_mtrack, vexo_free_mtrack);
    if (fits) fits = copy_block_list(&out->fresult, &nres, in->fresult, in->nfit);
    if (fits) {
      out->nfit = in->nfit;
    } else {
      // Reached with rec complete when the results could not be copied. The tracks are released
      // one by one, as they may own blocks and comments; if the tracks themselves failed, rec is
      // already null.
      if (out->rec != nullptr)
        for (int i = 0; i < nrec; ++i) vexo_free_mtrack(&out->rec[i]);
      std::free(out->rec);
      out->rec = nullptr;
      ok = false;
    }
  }

  ok &= copy_block_list(&out->user, &out->nuser, in->user, in->nuser);
  ok &= copy_block_list(&out->status, &out->nstat, in->status, in->nstat);
  ok &= copy_block_list(&out->ptrig, &out->ntrig, in->ptrig, in->ntrig);
  ok &= copy_block_list(&out->mcinfo, &out->nmcinfo, in->mcinfo, in->nmcinfo);
  ok &= copy_uses(&out->trig_uses, &out->ntrig_uses, in->trig_uses, in->ntrig_uses);
  ok &= copy_uses(&out->fit_uses, &out->nfit_uses, in->fit_uses, in->nfit_uses);
  // After -1 the copy lacks the parts that failed, but what it has is its own, so it can be freed
  // or cleared as usual.
  return ok ? 0 : -1;
}

// Walks the hits on each call and does not read the stored nch. The string count falls out of the
// same walk and is dropped here.
extern "C" int vexo_count_nch(const mevt *ev) {
  int nch = 0, nstr = 0;
  count_channels_and_strings(ev, &nch, &nstr);
  return nch;
}

extern "C" int vexo_count_nstr(const mevt *ev) {
  int nch = 0, nstr = 0;
  count_channels_and_strings(ev, &nch, &nstr);
  return nstr;
}

extern "C" int vexo_fill_mhit_str(mevt *ev, const array *ar) {
  if (ev == nullptr) return VEXO_LIBRARY_ERROR;
  // Tests the stored nch, not a fresh count, so the value must be up to date for this check to
  // mean anything. The strings are left as they are.
  if (ev->nch >= VEXO_MAXCHANNEL) return VEXO_INCONSISTENT_GEOMETRY;
  bool usable = ar != nullptr && ar->is_calib.geo != 0 && ar->nch > 0;
  // The channel count is capped at VEXO_MAXCHANNEL. With no usable geometry it is 0, and each hit
  // then gets string 0.
  int nch = usable ? (ar->nch < VEXO_MAXCHANNEL ? ar->nch : VEXO_MAXCHANNEL) : 0;
  if (ev->h != nullptr) {
    for (int i = 0; i < ev->nhits; ++i) {
      mhit &h = ev->h[i];
      h.str = (h.ch >= 0 && h.ch < nch) ? ar->str[h.ch] : 0;
    }
  }
  // This is the stored count; setting the strings above does not update it.
  return ev->nstr;
}

// Linear search from the front. If several hits share an id the first one is returned, so a clear
// answer needs unique ids, which vexo_repair_mhit_id provides.
extern "C" int vexo_mevt_ihit(const mevt *ev, int hitid) {
  if (ev == nullptr || ev->h == nullptr) return -1;
  for (int i = 0; i < ev->nhits; ++i)
    if (ev->h[i].id == hitid) return i;
  return -1;
}

/* ------------------------------------------------------------------- hits */

extern "C" void vexo_init_mhit(mhit *h) {
  if (h == nullptr) return;
  h->ch = -1;
  h->str = -1;
  h->t = VEXO_NOT_SET;
  h->amp = -1.0f;
  h->tot = -1.0f;
  h->mt = -1;
  h->ma = -1;
  h->id = -1;
  h->weight = 1.0f;
  vexo_init_mhit_stat(&h->hstat);
  h->nuser = 0;
  h->user = nullptr;
  h->comment = nullptr;
  h->tmp = nullptr;
}

// Releases the blocks, the comment and the scratch memory but keeps channel, time and the other
// plain fields, unlike vexo_free_mtrack.
extern "C" void vexo_free_mhit(mhit *h) {
  if (h == nullptr) return;
  free_owned(h);
}

extern "C" void vexo_clear_mhit(mhit *h) {
  vexo_free_mhit(h);
  vexo_init_mhit(h);
}

// What out held before is overwritten without being released, so clear it first if it may own
// anything. A failed allocation is not reported; the copy then lacks its blocks or comment.
extern "C" void vexo_cp_mhit(mhit *out, const mhit *in) {
  if (out == nullptr || in == nullptr || out == in) return;
  copy_mhit(out, in);
}

extern "C" void vexo_init_mhit_stat(mhit_stat_t *s) {
  if (s == nullptr) return;
  s->n_tdc_edges = 0;
  s->tdc_flag = 0;
}

// Merges in_2 into in_1 and blanks the values of in_2, which stays in its list. A negative amp or
// tot means not set. With ch = -1 the channels do not matter; otherwise ch names the channel whose
// amplitude counts.
extern "C" void vexo_merge_hits(mhit *in_1, mhit *in_2, int ch) {
  if (in_1 == nullptr || in_2 == nullptr || in_1 == in_2) return;
  const float a1 = in_1->amp;
  const float a2 = in_2->amp;
  const float o1 = in_1->tot;
  const float o2 = in_2->tot;
  float A = -1.0f;
  int M = -1;

  const bool on1 = in_1->ch == ch;
  const bool on2 = in_2->ch == ch;
  if (ch == -1 || (on1 && on2)) {
    if (a1 >= 0 && a2 >= 0)
      A = a1 + a2;
    else if (a1 >= 0)
      A = a1;
    else if (a2 >= 0)
      A = a2;
    // The larger amplitude decides ma: 2.0 and 0.5 give 2.5 with the ma of in_1. An unset
    // amplitude is negative and loses against a set one. A sum of 0 leaves M at -1 for the tot
    // step below.
    if (A > 0) M = a1 >= a2 ? in_1->ma : in_2->ma;
  } else if (on1) {
    if (a1 >= 0) {
      A = a1;
      M = a1 > 0 ? in_1->ma : -1;
    }
  } else if (on2) {
    if (a2 >= 0) {
      A = a2;
      M = a2 > 0 ? in_2->ma : -1;
      // The result is kept in in_1, so it takes over the channel whose amplitude it now bears.
      in_1->ch = ch;
    }
  }

  // The earlier time wins and brings its mt along, independently of which hit supplies the
  // amplitude.
  if (in_2->t < in_1->t) {
    in_1->t = in_2->t;
    in_1->mt = in_2->mt;
  }

  float O = -1.0f;
  if (o1 >= 0 && o2 >= 0)
    O = o1 + o2;
  else if (o1 >= 0)
    O = o1;
  else if (o2 >= 0)
    O = o2;
  // If the amplitudes gave no ma, the larger tot decides. This has to come before in_1->ma is
  // overwritten below.
  if (M < 0 && O > 0) M = o1 >= o2 ? in_1->ma : in_2->ma;

  in_1->amp = A;
  in_1->tot = O;
  in_1->ma = M;
  // Each of the two statistics takes the larger value of the pair, so they may come from different
  // hits.
  if (in_2->hstat.n_tdc_edges > in_1->hstat.n_tdc_edges)
    in_1->hstat.n_tdc_edges = in_2->hstat.n_tdc_edges;
  if (in_2->hstat.tdc_flag > in_1->hstat.tdc_flag) in_1->hstat.tdc_flag = in_2->hstat.tdc_flag;
  in_1->weight *= in_2->weight;

  // Just the merged values are blanked. The id, channel, weight and user blocks of in_2 stay as
  // they were.
  in_2->amp = 0.0f;
  in_2->tot = 0.0f;
  in_2->t = 0.0f;
  in_2->mt = 0;
  in_2->ma = 0;
}

/* ----------------------------------------------------------------- tracks */

extern "C" void vexo_init_mtrack(mtrack *t) {
  if (t == nullptr) return;
  t->id = 5;
  t->e = 0.0f;
  t->x = 0.0f;
  t->y = 0.0f;
  t->z = 0.0f;
  t->t = 0.0f;
  // costh 1 and phi 0 agree with the vector px, py, pz set below: vexo_tau_tr turns them into pz =
  // -1.
  t->costh = 1.0f;
  t->phi = 0.0f;
  t->px = 0.0f;
  t->py = 0.0f;
  t->pz = -1.0f;
  t->length = -1.0f;
  t->nmuon = 1;
  t->parent = -1;
  t->tag = -1;
  t->weight = 1.0f;
  t->nuser = 0;
  t->user = nullptr;
  t->comment = nullptr;
  t->tmp = nullptr;
}

extern "C" void vexo_free_mtrack(mtrack *t) {
  if (t == nullptr) return;
  free_owned(t);
  // Releasing a track also sets its plain fields back to their defaults, so read what is still
  // needed before the call.
  vexo_init_mtrack(t);
}

extern "C" void vexo_clear_mtrack(mtrack *t) {
  vexo_free_mtrack(t);
  vexo_init_mtrack(t);
}

extern "C" void vexo_cp_mtrack(mtrack *out, const mtrack *in) {
  if (out == nullptr || in == nullptr || out == in) return;
  copy_mtrack(out, in);
}

// Computes the unit vector from costh and phi. It points opposite to the direction the angles
// give: costh 0.6 and phi 0 lead to px = -0.8, py = 0, pz = -0.6.
extern "C" void vexo_tau_tr(mtrack *tr) {
  if (tr == nullptr) return;
  const double c = tr->costh;
  // The product form loses less precision than 1 - c * c when c is near 1. A cosine rounded to 1
  // or beyond takes the other branch, which avoids the root of a negative number. The minus sign
  // of -0.0 matters: for phi 0 vexo_tauinv_tr then gets back 0, where +0.0 would give pi.
  const double s = std::fabs(c) < 1.0 ? -std::sqrt((1.0 - c) * (1.0 + c)) : -0.0;
  tr->px = static_cast<float>(s * std::cos(static_cast<double>(tr->phi)));
  tr->py = static_cast<float>(s * std::sin(static_cast<double>(tr->phi)));
  tr->pz = static_cast<float>(-c);
}

// The reverse of vexo_tau_tr. It also scales the stored vector to length 1, so px, py and pz may
// change too.
extern "C" void vexo_tauinv_tr(mtrack *tr) {
  if (tr == nullptr) return;
  double px = tr->px;
  double py = tr->py;
  double pz = tr->pz;
  const double d = std::sqrt(px * px + py * py + pz * pz);
  // A vector of length 0 cannot be scaled and is left as it is.
  if (d != 0.0) {
    px /= d;
    py /= d;
    pz /= d;
    tr->px = static_cast<float>(px);
    tr->py = static_cast<float>(py);
    tr->pz = static_cast<float>(pz);
  }
  tr->costh = static_cast<float>(-pz);
  double phi = std::atan2(-py, -px);
  // atan2 gives -pi to pi, and negative angles move up by a full turn. The vector 0, 0.8, -0.6
  // gives costh 0.6 and -pi/2, stored as 3 pi/2, about 4.712.
  if (phi < 0) phi += 2.0 * std::numbers::pi;
  tr->phi = static_cast<float>(phi);
}

/* -------------------------------------------------------------- waveforms */

extern "C" void vexo_init_WF(waveform *wf) {
  if (wf == nullptr) return;
  wf->id = -1;
  wf->om = -1;
  wf->ch = -1;
  wf->pa = -1;
  wf->ndigi = 0;
  wf->t_start = 0.0f;
  wf->t_bin = 0.0f;
  wf->baseline = VEXO_NOT_SET;
  wf->digi = nullptr;
}

// Frees the samples and leaves the ids, the times and the baseline in place. ndigi goes to 0 with
// the pointer, so the waveform reads as empty.
extern "C" void vexo_free_WF(waveform *wf) {
  if (wf == nullptr) return;
  std::free(wf->digi);
  wf->digi = nullptr;
  wf->ndigi = 0;
}

extern "C" void vexo_clear_WF(waveform *wf) {
  vexo_free_WF(wf);
  vexo_init_WF(wf);
}

// As with hits, the samples ou owned before are not released, so clear it first.
extern "C" void vexo_cp_WF(waveform *ou, const waveform *in) {
  if (ou == nullptr || in == nullptr || ou == in) return;
  copy_wf(ou, in);
}

/* ------------------------------------------------------- blocks of values */

extern "C" void vexo_init_mevt_special(mevt_special_t *s, int ntoken) {
  if (s == nullptr) return;
  s->id = -1;
  s->nval = 0;
  // ntoken tells how many values to preset to -1; a negative or too large number presets the whole
  // block. Values beyond ntoken keep their old content, but nval = 0 marks none as in use.
  int n = (ntoken < 0 || ntoken > VEXO_MAXVAL - 1) ? VEXO_MAXVAL : ntoken;
  for (int i = 0; i < n; ++i) s->val[i] = -1.0f;
}

extern "C" void vexo_free_mevt_special(mevt_special_t *) {}

extern "C" void vexo_clear_mevt_special(mevt_special_t *s, int ntoken) {
  vexo_free_mevt_special(s);
  vexo_init_mevt_special(s, ntoken);
}

// Copies the id and the values in use. Entries of out beyond nval keep what they held, so a caller
// that wants zeros there has to supply a cleared block.
extern "C" void vexo_cp_mevt_special(mevt_special_t *out, const mevt_special_t *in) {
  if (out == nullptr || in == nullptr || out == in) return;
  int n = in->nval;
  // The count is brought into 0 to VEXO_MAXVAL before it sizes the copy, and out stores the
  // corrected number.
  if (n < 0) n = 0;
  if (n > VEXO_MAXVAL) n = VEXO_MAXVAL;
  out->id = in->id;
  if (n > 0) std::memcpy(out->val, in->val, static_cast<std::size_t>(n) * sizeof(float));
  out->nval = n;
}

/* ------------------------------------------------------------- uses pairs */

extern "C" void vexo_init_mevt_uses(mevt_uses_t *u) {
  if (u == nullptr) return;
  u->hitid = -1;
  u->useid = -1;
}

extern "C" void vexo_free_mevt_uses(mevt_uses_t *) {}

extern "C" void vexo_clear_mevt_uses(mevt_uses_t *u) { vexo_init_mevt_uses(u); }

extern "C" void vexo_cp_mevt_nuses(mevt_uses_t *out, const mevt_uses_t *in, int nuses) {
  if (out == nullptr || in == nullptr || out == in || nuses <= 0) return;
  // memmove permits the two ranges to overlap, for instance when pairs are shifted within one
  // array.
  std::memmove(out, in, static_cast<std::size_t>(nuses) * sizeof(mevt_uses_t));
}
