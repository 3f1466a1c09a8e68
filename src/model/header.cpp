// The detector header and its calibration records, the compact header form,
// header copy and comparison.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/model_internal.h"

using namespace vexo::detail;

namespace {

// Covers the life of the detector header and of its compact form: start values, release, clearing,
// and for the full header also copying and comparison. Both forms own five definition lists, a
// comment and a scratch block; the compact one also owns an array of om records, each owning its
// channels. The init functions overwrite pointers without freeing them, while free and clear read
// those pointers, so a structure must be initialised before its first free or clear. Freeing
// resets what it releases and may be repeated. List edits hand the header's own pointer and count
// to the list functions.
void free_def_list(array_hdef_t **list, int *count) {
  if (*list != nullptr)
    for (int i = 0; i < *count; ++i) vexo_free_array_hdef(&(*list)[i]);
  std::free(*list);
  *list = nullptr;
  *count = 0;
}

// A copied list that cannot be allocated stays empty rather than pointing at
// the source's list (which would be freed twice).
void copy_def_list(array_hdef_t **out, int *out_count, const array_hdef_t *in, int count) {
  *out = nullptr;
  *out_count = 0;
  // The outputs are already empty here, so a negative count or a null source yields a consistent
  // empty list.
  if (count <= 0 || in == nullptr) return;
  auto *arr = alloc_array<array_hdef_t>(static_cast<std::size_t>(count));
  if (arr == nullptr) return;
  for (int i = 0; i < count; ++i) vexo_cp_hdef(&arr[i], &in[i]);
  *out = arr;
  *out_count = count;
}

// 0 when both lists hold equal definitions in the same order, else 1.
int comp_def_list(const array_hdef_t *l1, int n1, const array_hdef_t *l2, int n2) {
  // Order and position matter: the same definitions in another order count as different.
  if (n1 != n2) return 1;
  if (n1 <= 0) return 0;
  if (l1 == nullptr || l2 == nullptr) return l1 == l2 ? 0 : 1;
  for (int i = 0; i < n1; ++i)
    if (vexo_comp_array_hdef(&l1[i], &l2[i]) != 0) return 1;
  return 0;
}

// Written as a negated <= so that NaN counts as a difference; a plain > would let it pass as
// equal. Values 1.000 and 1.005 agree, 1.00 and 1.02 do not.
bool tol_differs(float a, float b) { return !(std::fabs(a - b) <= 0.01f); }

int clamp_nch(int n) {
  if (n < 0) return 0;
  return n > VEXO_MAXCHANNEL ? VEXO_MAXCHANNEL : n;
}

// Calibration constants are compared exactly, without the tolerance used for the geometry.
bool calib_differs(const array_calib_t &c1, const array_calib_t &c2) {
  return c1.beta_t != c2.beta_t || c1.t_0 != c2.t_0 || c1.alpha_t != c2.alpha_t ||
         c1.ped != c2.ped || c1.beta_a != c2.beta_a || c1.kappa != c2.kappa ||
         c1.ped_tot != c2.ped_tot || c1.beta_tot != c2.beta_tot ||
         c1.kappa_tot != c2.kappa_tot || c1.flag != c2.flag;
}

// Tests against the size of the tables, not against nch, so a slot beyond the current channel
// count is accepted too.
bool channel_ok(int i) { return i >= 0 && i < VEXO_MAXCHANNEL; }

// Writes a free tag if a buffer is given and returns a free id. Nothing is reserved: until a
// definition using them is added, a second call gives the same answers.
int unique_in_list(char *tag, const array_hdef_t *list, int n, const char *tag_root) {
  if (tag != nullptr) vexo_unique_hdef_tag(tag, list, n, tag_root);
  return vexo_unique_hdef_id(list, n);
}

// Copy the first element of a channel table over all the others.
template <typename T, std::size_t N>
void fill_like_first(T (&table)[N]) {
  // Each pass copies the part already filled, or less at the end: for N = 10 the blocks are 1, 2,
  // 4 and 2 elements. Since k never exceeds done, source and target do not overlap and memcpy is
  // allowed. T must be a type that can be copied bytewise.
  for (std::size_t done = 1; done < N;) {
    const std::size_t k = done < N - done ? done : N - done;
    std::memcpy(&table[done], &table[0], k * sizeof(T));
    done += k;
  }
}

}  // namespace

/* ----------------------------------------------------------------- header */

extern "C" void vexo_init_array(array *ar) {
  // Must not be called on a header that still owns memory: the list, comment and tmp pointers are
  // set to null without being freed. Use vexo_clear_array for that.
  if (ar == nullptr) return;
  ar->id = 2000;
  ar->nch = 0;
  ar->nstr = 0;
  ar->longitude = -180.0f;
  ar->lattitude = -90.0f;
  ar->depth = -1730.0f;
  ar->nrun = 0;
  // Every channel starts alike: set the first and copy it over the rest in
  // doubling blocks. Readers start every header afresh, and a fuzzer does
  // so for every input; a field-by-field loop over all channels was most of
  // the time of a small file.
  ar->str[0] = 0;
  ar->clust[0] = 0;
  ar->x[0] = 0.0f;
  ar->y[0] = 0.0f;
  ar->z[0] = 0.0f;
  ar->costh[0] = -1.0f;
  ar->type[0] = 2020021;
  ar->serial[0] = 0;
  ar->thresh[0] = 0.01f;
  ar->sensit[0] = 1.0f;
  // Element 0 of every table, this record included, must be complete before the fill calls below
  // replicate it.
  vexo_init_array_calib(&ar->cal[0]);
  fill_like_first(ar->str);
  fill_like_first(ar->clust);
  fill_like_first(ar->x);
  fill_like_first(ar->y);
  fill_like_first(ar->z);
  fill_like_first(ar->costh);
  fill_like_first(ar->type);
  fill_like_first(ar->serial);
  fill_like_first(ar->thresh);
  fill_like_first(ar->sensit);
  fill_like_first(ar->cal);
  ar->n_trigger = 0;
  ar->n_user = 0;
  ar->n_fit = 0;
  ar->n_stat = 0;
  ar->n_mcinfo = 0;
  ar->tbegin = -1;
  ar->tend = -1;
  vexo_init_array_calib_stat(&ar->is_calib);
  vexo_init_array_calib_utc(&ar->cal_utc);
  ar->def_trig = nullptr;
  ar->def_user = nullptr;
  ar->def_fit = nullptr;
  ar->def_stat = nullptr;
  ar->def_mcinfo = nullptr;
  ar->array_id = 0;
  ar->comment = nullptr;
  ar->tmp = nullptr;
}

// Releases only what the header owns, not the header itself. The scalars and channel tables keep
// their values; vexo_clear_array resets those as well.
extern "C" void vexo_free_array(array *ar) {
  if (ar == nullptr) return;
  free_def_list(&ar->def_user, &ar->n_user);
  free_def_list(&ar->def_trig, &ar->n_trigger);
  free_def_list(&ar->def_fit, &ar->n_fit);
  free_def_list(&ar->def_stat, &ar->n_stat);
  free_def_list(&ar->def_mcinfo, &ar->n_mcinfo);
  std::free(ar->comment);
  ar->comment = nullptr;
  std::free(ar->tmp);
  ar->tmp = nullptr;
}

extern "C" void vexo_clear_array(array *ar) {
  if (ar == nullptr) return;
  // The init call sets array_id to 0, so the old value is saved first. Clearing a header with
  // array_id 4 leaves 5, which lets the new content be told from the old.
  unsigned id = ar->array_id;
  vexo_free_array(ar);
  vexo_init_array(ar);
  ar->array_id = id + 1;
}

extern "C" void vexo_cp_array(array *out, const array *in) {
  if (out == nullptr || in == nullptr || out == in) return;
  // After this copy, out holds the source's pointers. Each one must be replaced below, or both
  // headers would free the same memory. Whatever out owned before is overwritten without being
  // freed, so release it first.
  std::memcpy(out, in, sizeof(array));
  out->comment = dup_text(in->comment);
  // The scratch block is not duplicated; it stays with the source.
  out->tmp = nullptr;
  copy_def_list(&out->def_user, &out->n_user, in->def_user, in->n_user);
  copy_def_list(&out->def_trig, &out->n_trigger, in->def_trig, in->n_trigger);
  copy_def_list(&out->def_fit, &out->n_fit, in->def_fit, in->n_fit);
  copy_def_list(&out->def_stat, &out->n_stat, in->def_stat, in->n_stat);
  copy_def_list(&out->def_mcinfo, &out->n_mcinfo, in->def_mcinfo, in->n_mcinfo);
}

// Returns a bit mask, 0 meaning no difference found: 0x1 for the general values, 0x2 geometry, 0x4
// channel types and settings, 0x8 calibration, and 0x10 to 0x100 for the trigger, user, fit, stat
// and mcinfo lists. Headers differing in depth and in a fit definition give 0x41. If just one
// pointer is null, all nine bits are set. The comment, tmp, clust, tbegin, tend and cal_utc are
// not compared.
extern "C" int vexo_comp_array(const array *a1, const array *a2) {
  if (a1 == nullptr || a2 == nullptr) return a1 == a2 ? 0 : 0x1ff;
  int diff = 0;
  if (a1->id != a2->id || a1->longitude != a2->longitude || a1->lattitude != a2->lattitude ||
      a1->depth != a2->depth || a1->array_id != a2->array_id || a1->nrun != a2->nrun)
    diff |= 0x1;

  // The channel loops cover the first header's channels; the tables are
  // fixed-size, so a bad count is cut to them rather than read past.
  const int nch = clamp_nch(a1->nch);
  if (a1->nch != a2->nch || a1->nstr != a2->nstr) diff |= 0x2;
  // The loop ends as soon as the geometry bit is set, and does not start when the counts already
  // differ.
  for (int i = 0; i < nch && !(diff & 0x2); ++i) {
    if (a1->str[i] != a2->str[i] || tol_differs(a1->x[i], a2->x[i]) ||
        tol_differs(a1->y[i], a2->y[i]) || tol_differs(a1->z[i], a2->z[i]) ||
        tol_differs(a1->costh[i], a2->costh[i]))
      diff |= 0x2;
  }
  // Runs even when the two channel counts differ; then the second header's slots up to the first
  // one's count are compared, whatever they hold.
  for (int i = 0; i < nch; ++i) {
    if (a1->type[i] != a2->type[i] || a1->serial[i] != a2->serial[i] ||
        a1->thresh[i] != a2->thresh[i] || a1->sensit[i] != a2->sensit[i]) {
      diff |= 0x4;
      break;
    }
  }
  for (int i = 0; i < nch; ++i) {
    if (calib_differs(a1->cal[i], a2->cal[i])) {
      diff |= 0x8;
      break;
    }
  }
  // The calibration status flags share bit 0x8 with the constants above, so that bit alone does
  // not tell which of them differ.
  const array_calib_stat_t &s1 = a1->is_calib;
  const array_calib_stat_t &s2 = a2->is_calib;
  if (s1.geo != s2.geo || s1.adc != s2.adc || s1.tdc != s2.tdc || s1.tot != s2.tot ||
      s1.utc != s2.utc)
    diff |= 0x8;

  if (comp_def_list(a1->def_trig, a1->n_trigger, a2->def_trig, a2->n_trigger)) diff |= 0x10;
  if (comp_def_list(a1->def_user, a1->n_user, a2->def_user, a2->n_user)) diff |= 0x20;
  if (comp_def_list(a1->def_fit, a1->n_fit, a2->def_fit, a2->n_fit)) diff |= 0x40;
  if (comp_def_list(a1->def_stat, a1->n_stat, a2->def_stat, a2->n_stat)) diff |= 0x80;
  if (comp_def_list(a1->def_mcinfo, a1->n_mcinfo, a2->def_mcinfo, a2->n_mcinfo)) diff |= 0x100;
  return diff;
}

// Copies one slot and leaves nch and nstr alone, so the caller adjusts the counts. Does nothing if
// either index is outside the tables. Both headers may be the same one.
extern "C" void vexo_channel_cp(array *out, int out_i, const array *in, int in_i) {
  if (out == nullptr || in == nullptr || !channel_ok(out_i) || !channel_ok(in_i)) return;
  out->str[out_i] = in->str[in_i];
  out->clust[out_i] = in->clust[in_i];
  out->x[out_i] = in->x[in_i];
  out->y[out_i] = in->y[in_i];
  out->z[out_i] = in->z[in_i];
  out->costh[out_i] = in->costh[in_i];
  out->type[out_i] = in->type[in_i];
  out->serial[out_i] = in->serial[in_i];
  out->thresh[out_i] = in->thresh[in_i];
  out->sensit[out_i] = in->sensit[in_i];
  out->cal[out_i] = in->cal[in_i];
}

// Returns the id and writes the tag into the caller's buffer, which may be null if only the id is
// wanted. Without a header the list counts as empty: the id is 0 and the tag is the root itself.
extern "C" int vexo_unique_trigger_id(char *tag, const array *ar, const char *tag_root) {
  if (ar == nullptr) return unique_in_list(tag, nullptr, 0, tag_root);
  return unique_in_list(tag, ar->def_trig, ar->n_trigger, tag_root);
}

extern "C" int vexo_unique_status_id(char *tag, const array *ar, const char *tag_root) {
  if (ar == nullptr) return unique_in_list(tag, nullptr, 0, tag_root);
  return unique_in_list(tag, ar->def_stat, ar->n_stat, tag_root);
}

extern "C" int vexo_unique_user_id(char *tag, const array *ar, const char *tag_root) {
  if (ar == nullptr) return unique_in_list(tag, nullptr, 0, tag_root);
  return unique_in_list(tag, ar->def_user, ar->n_user, tag_root);
}

// Returns 0 on success and 1 on failure, which covers a null definition, a position outside 0 to
// n_trigger and failed allocation; the header is then unchanged.
extern "C" int vexo_array_add_trigger_def(array *ar, const array_hdef_t *trig, int itrig) {
  if (ar == nullptr) return 1;
  return vexo_add_array_hdef(&ar->def_trig, &ar->n_trigger, trig, itrig);
}

extern "C" int vexo_del_trig_def(array *ar, int itrig) {
  if (ar == nullptr) return 1;
  return vexo_del_array_hdef(&ar->def_trig, &ar->n_trigger, itrig);
}

extern "C" int vexo_array_add_user_def(array *ar, const array_hdef_t *user, int iuse) {
  if (ar == nullptr) return 1;
  return vexo_add_array_hdef(&ar->def_user, &ar->n_user, user, iuse);
}

extern "C" int vexo_array_del_user_def(array *ar, int iuse) {
  if (ar == nullptr) return 1;
  return vexo_del_array_hdef(&ar->def_user, &ar->n_user, iuse);
}

// Inserting before the end moves later definitions up by one. Fit results refer to def_fit by
// index, and only the header is changed here, so results in existing events keep their old ids.
extern "C" int vexo_array_add_fit_def(array *ar, const array_hdef_t *fit, int ifit) {
  if (ar == nullptr) return 1;
  return vexo_add_array_hdef(&ar->def_fit, &ar->n_fit, fit, ifit);
}

// The definitions behind ifit move down by one, so the ids of fit results that pointed at them no
// longer match.
extern "C" int vexo_array_del_fit_def(array *ar, int ifit) {
  if (ar == nullptr) return 1;
  return vexo_del_array_hdef(&ar->def_fit, &ar->n_fit, ifit);
}

extern "C" int vexo_array_add_stat_def(array *ar, const array_hdef_t *stat, int istat) {
  if (ar == nullptr) return 1;
  return vexo_add_array_hdef(&ar->def_stat, &ar->n_stat, stat, istat);
}

extern "C" int vexo_array_del_stat_def(array *ar, int istat) {
  if (ar == nullptr) return 1;
  return vexo_del_array_hdef(&ar->def_stat, &ar->n_stat, istat);
}

/* ---------------------------------------------------- calibration records */

extern "C" void vexo_init_array_calib(array_calib_t *c) {
  if (c == nullptr) return;
  c->beta_t = 0.0f;
  c->t_0 = 0.0f;
  c->alpha_t = 0.0f;
  c->ped = 0.0f;
  // beta_a and beta_tot start at 1, unlike the other constants, which start at 0.
  c->beta_a = 1.0f;
  c->kappa = 0.0f;
  c->ped_tot = 0.0f;
  c->beta_tot = 1.0f;
  c->kappa_tot = 0.0f;
  c->flag = 0;
}

extern "C" void vexo_free_array_calib(array_calib_t *) {}

extern "C" void vexo_clear_array_calib(array_calib_t *c) {
  vexo_free_array_calib(c);
  vexo_init_array_calib(c);
}

extern "C" void vexo_init_array_calib_stat(array_calib_stat_t *cs) {
  if (cs == nullptr) return;
  cs->geo = 0;
  cs->adc = 0;
  cs->tdc = 0;
  cs->tot = 0;
  cs->utc = 0;
}

extern "C" void vexo_free_array_calib_stat(array_calib_stat_t *) {}

extern "C" void vexo_clear_array_calib_stat(array_calib_stat_t *cs) {
  vexo_free_array_calib_stat(cs);
  vexo_init_array_calib_stat(cs);
}

extern "C" void vexo_init_array_calib_utc(array_calib_utc_t *cu) {
  if (cu == nullptr) return;
  // Clearing the whole field first leaves the '?' set next followed by zero bytes.
  std::memset(cu->utc_src, 0, sizeof cu->utc_src);
  cu->utc_src[0] = '?';
  cu->secs = 0;
  cu->nsecs = 0;
}

extern "C" void vexo_free_array_calib_utc(array_calib_utc_t *) {}

extern "C" void vexo_clear_array_calib_utc(array_calib_utc_t *cu) {
  vexo_free_array_calib_utc(cu);
  vexo_init_array_calib_utc(cu);
}

/* --------------------------------------------------------- compact header */

extern "C" void vexo_init_mhead(mhead_t *a) {
  if (a == nullptr) return;
  a->array_id = 0;
  a->id = 2000;
  a->longitude = -180.0f;
  a->lattitude = -90.0f;
  a->depth = -1730.0f;
  a->nstr = 0;
  a->n_om = 0;
  a->n_trigger = 0;
  a->n_user = 0;
  a->n_fit = 0;
  a->n_stat = 0;
  a->n_mcinfo = 0;
  a->om = nullptr;
  vexo_init_array_calib_stat(&a->is_calib);
  vexo_init_array_calib_utc(&a->cal_utc);
  a->def_trig = nullptr;
  a->def_user = nullptr;
  a->def_fit = nullptr;
  a->def_stat = nullptr;
  a->def_mcinfo = nullptr;
  a->comment = nullptr;
  a->tmp = nullptr;
}

extern "C" void vexo_free_mhead(mhead_t *a) {
  if (a == nullptr) return;
  // The channels belong to the om records, so each record is released before the array that holds
  // it; the other way round their pointers would be lost.
  if (a->om != nullptr)
    for (int i = 0; i < a->n_om; ++i) vexo_free_mom(&a->om[i]);
  std::free(a->om);
  a->om = nullptr;
  // The count is reset together with the pointer, so a later loop over the records finds none.
  a->n_om = 0;
  free_def_list(&a->def_user, &a->n_user);
  free_def_list(&a->def_trig, &a->n_trigger);
  free_def_list(&a->def_fit, &a->n_fit);
  free_def_list(&a->def_stat, &a->n_stat);
  free_def_list(&a->def_mcinfo, &a->n_mcinfo);
  std::free(a->comment);
  a->comment = nullptr;
  std::free(a->tmp);
  a->tmp = nullptr;
}

extern "C" void vexo_clear_mhead(mhead_t *a) {
  if (a == nullptr) return;
  // As in vexo_clear_array, the id is carried across the reset and raised by one.
  unsigned id = a->array_id;
  vexo_free_mhead(a);
  vexo_init_mhead(a);
  a->array_id = id + 1;
}

// serial, str and clust start at -1 here, whereas the channel tables of the full header start them
// at 0.
extern "C" void vexo_init_mom(mom_def_t *om) {
  if (om == nullptr) return;
  om->id = -1;
  om->type = 2020021;
  om->serial = -1;
  om->str = -1;
  om->clust = -1;
  om->x = 0;
  om->y = 0;
  om->z = 0;
  om->costh = -1;
  om->sensit = 1;
  om->n_ch = 0;
  om->ch = nullptr;
}

// Frees the channel array but not the record itself, which may be an element of the om array of a
// header.
extern "C" void vexo_free_mom(mom_def_t *om) {
  if (om == nullptr) return;
  if (om->ch != nullptr)
    for (int i = 0; i < om->n_ch; ++i) vexo_free_mch(&om->ch[i]);
  std::free(om->ch);
  om->ch = nullptr;
  om->n_ch = 0;
}

extern "C" void vexo_clear_mom(mom_def_t *om) {
  vexo_free_mom(om);
  vexo_init_mom(om);
}

// The nested calibration record gets its start values through its own init function, the same one
// the full header uses.
extern "C" void vexo_init_mch(mch_def_t *ch) {
  if (ch == nullptr) return;
  ch->id = -1;
  ch->type = 2020021;
  ch->thresh = 0.01f;
  vexo_init_array_calib(&ch->cal);
}

extern "C" void vexo_free_mch(mch_def_t *) {}

extern "C" void vexo_clear_mch(mch_def_t *ch) {
  vexo_free_mch(ch);
  vexo_init_mch(ch);
}
