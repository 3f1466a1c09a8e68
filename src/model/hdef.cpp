// Header definitions: the definition record, list editing and lookups,
// unique identifiers and tags, and the standard "vexo-jk" fit layout.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "model/model_internal.h"

using namespace vexo::detail;

// Keeps lists of fixed-size definition records, each with an id, a tag and named words and
// parameters. A list is a plain malloc array with a separate count: adding and deleting reallocate
// it and write pointer and count back through the caller's variables, so pointers into a list do
// not survive an edit. Lookups are linear scans that give an index or -1, and the searches for a
// free id or tag are built on them. The jk functions copy the constant below as a template and
// recognise the layout by its tag.
extern "C" const array_hdef_t vexo_jk_fit_def = {
    0,
    "vexo-jk",
    8,
    0,
    {"id", "rchi2", "prob", "sigth", "covmin", "covmax", "cutflag", "chi2"},
    {},
};

namespace {

// Must stay equal to nwords in vexo_jk_fit_def: vexo_init_fit_jk writes this many values, and
// vexo_is_this_jk accepts no other length.
constexpr int kJkWords = 8;

int clamp_words(int n) {
  if (n < 0) return 0;
  return n > VEXO_MAXDEF ? VEXO_MAXDEF : n;
}

// Stops at the first NUL or after VEXO_MAXTAG bytes, so unterminated fields can be compared and
// bytes behind a terminator do not count.
bool fixed_fields_equal(const char *a, const char *b) {
  return std::strncmp(a, b, VEXO_MAXTAG) == 0;
}

bool is_jk_tag(const array_hdef_t *d) { return fixed_text_eq(d->tag, vexo_jk_fit_def.tag); }

}  // namespace

namespace vexo::detail {

int vexo_exists_hdef_tag(const array_hdef_t *p, int ndef, const char *tag) {
  return vexo_get_hdef_tag(p, ndef, tag) >= 0 ? 1 : 0;
}

}  // namespace vexo::detail

/* ----------------------------------------------------- definition record */

extern "C" void vexo_init_array_hdef(array_hdef_t *def) {
  if (def == nullptr) return;
  def->id = -1;
  std::memset(def->tag, 0, sizeof def->tag);
  std::strcpy(def->tag, "unknown");
  def->nwords = 0;
  def->npars = 0;
  for (int i = 0; i < VEXO_MAXDEF; ++i) {
    def->words[i][0] = '\0';
    def->pars[i][0] = '\0';
  }
}

// The text of a definition is stored inline, so there is nothing to release; the code that drops
// records still calls this for each one.
extern "C" void vexo_free_array_hdef(array_hdef_t *) {}

extern "C" void vexo_clear_array_hdef(array_hdef_t *def) {
  vexo_free_array_hdef(def);
  vexo_init_array_hdef(def);
}

extern "C" void vexo_cp_hdef(array_hdef_t *out, const array_hdef_t *in) {
  if (out == nullptr || in == nullptr || out == in) return;
  std::memcpy(out, in, sizeof(array_hdef_t));
}

// Returns 0 for equal and 1 for different. The raw counts must match first; the clamped ones then
// only keep the loops inside the tables when a count is out of range.
extern "C" int vexo_comp_array_hdef(const array_hdef_t *d1, const array_hdef_t *d2) {
  if (d1 == nullptr || d2 == nullptr) return d1 == d2 ? 0 : 1;
  if (d1->id != d2->id || !fixed_fields_equal(d1->tag, d2->tag)) return 1;
  if (d1->nwords != d2->nwords || d1->npars != d2->npars) return 1;
  const int nw = clamp_words(d1->nwords);
  for (int i = 0; i < nw; ++i)
    if (!fixed_fields_equal(d1->words[i], d2->words[i])) return 1;
  const int np = clamp_words(d1->npars);
  for (int i = 0; i < np; ++i)
    if (!fixed_fields_equal(d1->pars[i], d2->pars[i])) return 1;
  return 0;
}

// Gives the index of the first matching word, or -1: "prob" in vexo_jk_fit_def gives 2.
extern "C" int vexo_token_in_hdef(const array_hdef_t *p, const char *token) {
  if (p == nullptr || token == nullptr) return -1;
  const int nw = clamp_words(p->nwords);
  for (int i = 0; i < nw; ++i)
    if (fixed_text_eq(p->words[i], token)) return i;
  return -1;
}

/* ------------------------------------------------------------------ lists */

extern "C" int vexo_add_array_hdef(array_hdef_t **list, int *count, const array_hdef_t *newdef,
                                   int ipos) {
  if (list == nullptr || count == nullptr || newdef == nullptr) return 1;
  const int n = *count;
  // ipos == n is valid and appends. INT_MAX is refused because n + 1 would overflow.
  if (n < 0 || ipos < 0 || ipos > n || n == INT_MAX) return 1;
  if (n > 0 && *list == nullptr) return 1;
  // newdef may live inside the list itself: then keep a copy before the
  // list moves. (A definition is some 70 kB; other callers' copies are not
  // made.)
  const auto at = reinterpret_cast<std::uintptr_t>(newdef);
  const auto first = reinterpret_cast<std::uintptr_t>(*list);
  const bool inside =
      n > 0 && at >= first && at < first + static_cast<std::size_t>(n) * sizeof(array_hdef_t);
  array_hdef_t *keep = nullptr;
  if (inside) {
    keep = alloc_array<array_hdef_t>(1);
    if (keep == nullptr) return 1;
    std::memcpy(keep, newdef, sizeof(array_hdef_t));
    newdef = keep;
  }
  // Up to here the caller's list is unchanged, and a failed realloc leaves the old block valid, so
  // after a return of 1 the list and count still hold.
  auto *grown = static_cast<array_hdef_t *>(
      std::realloc(*list, (static_cast<std::size_t>(n) + 1) * sizeof(array_hdef_t)));
  if (grown == nullptr) {
    std::free(keep);
    return 1;
  }
  // The ranges overlap, hence memmove. With n = 3 and ipos = 1, records 1 and 2 move to 2 and 3.
  std::memmove(&grown[ipos + 1], &grown[ipos],
               static_cast<std::size_t>(n - ipos) * sizeof(array_hdef_t));
  std::memcpy(&grown[ipos], newdef, sizeof(array_hdef_t));
  std::free(keep);
  *list = grown;
  *count = n + 1;
  return 0;
}

extern "C" int vexo_del_array_hdef(array_hdef_t **list, int *count, int ipos) {
  if (list == nullptr || *list == nullptr || count == nullptr) return 1;
  const int n = *count;
  if (n <= 0 || ipos < 0 || ipos >= n) return 1;
  vexo_free_array_hdef(&(*list)[ipos]);
  std::memmove(&(*list)[ipos], &(*list)[ipos + 1],
               static_cast<std::size_t>(n - ipos - 1) * sizeof(array_hdef_t));
  *count = n - 1;
  // The last record's removal frees the list outright, since realloc to size 0 behaves differently
  // between implementations.
  if (n - 1 == 0) {
    std::free(*list);
    *list = nullptr;
  } else {
    auto *shrunk = static_cast<array_hdef_t *>(
        std::realloc(*list, static_cast<std::size_t>(n - 1) * sizeof(array_hdef_t)));
    if (shrunk != nullptr) *list = shrunk;
  }
  return 0;
}

extern "C" int vexo_get_hdef_tag(const array_hdef_t *hd, int ndef, const char *tag) {
  if (hd == nullptr || tag == nullptr) return -1;
  for (int i = 0; i < ndef; ++i)
    if (fixed_text_eq(hd[i].tag, tag)) return i;
  return -1;
}

extern "C" int vexo_get_hdef_id(const array_hdef_t *hd, int ndef, int id) {
  if (hd == nullptr) return -1;
  for (int i = 0; i < ndef; ++i)
    if (hd[i].id == id) return i;
  return -1;
}

// The search starts at ndef, not at 0: for three definitions with ids 0, 1 and 3, candidate 3 is
// taken and 4 is returned, although 2 is free.
extern "C" int vexo_unique_hdef_id(const array_hdef_t *p, int ndef) {
  if (p == nullptr || ndef < 0) ndef = 0;
  // At most ndef candidates can be taken, so one of ndef .. 2*ndef is free.
  for (int cand = ndef;; ++cand)
    if (vexo_get_hdef_id(p, ndef, cand) < 0) return cand;
}

// Writes the root itself if no definition bears it, else the root with the first free number: with
// "fit" and "fit1" taken, the result is "fit2". The buffer needs room for VEXO_MAXTAG bytes. The
// return value is 0 on every path and says nothing about the tag.
extern "C" int vexo_unique_hdef_tag(char *tag, const array_hdef_t *p, int ndef,
                                    const char *tag_root) {
  if (tag == nullptr) return 0;
  if (p == nullptr || ndef < 0) ndef = 0;
  // The root may be the very buffer we write into.
  std::string root = tag_root ? std::string(tag_root, strnlen(tag_root, VEXO_MAXTAG - 1)) : "";
  if (!vexo_exists_hdef_tag(p, ndef, root.c_str())) {
    set_fixed_text(tag, root.c_str());
    return 0;
  }
  char num[16];
  for (int i = 1;; ++i) {
    int nlen = std::snprintf(num, sizeof num, "%i", i);
    // Shorten the root rather than the number, so that every candidate is
    // distinct and fits in a tag: a cut number would repeat forever.
    std::string cand = root.substr(0, VEXO_MAXTAG - 1 - static_cast<std::size_t>(nlen)) + num;
    if (!vexo_exists_hdef_tag(p, ndef, cand.c_str())) {
      set_fixed_text(tag, cand.c_str());
      return 0;
    }
  }
}

/* ---------------------------------------------------- standard fit layout */

extern "C" void vexo_jk_to_fitdef(array_hdef_t *jk_def, int id) {
  if (jk_def == nullptr) return;
  vexo_cp_hdef(jk_def, &vexo_jk_fit_def);
  // The copy brought the template's own id along, so the caller's id has to be set after it.
  jk_def->id = id;
}

extern "C" void vexo_init_fit_jk(mevt_special_t *r, int id) {
  if (r == nullptr) return;
  // vexo_is_fresult_jk uses this id as an index into def_fit, so it has to be the position of the
  // definition there.
  r->id = id;
  r->nval = kJkWords;
  for (int i = 0; i < kJkWords; ++i) r->val[i] = -1.0f;
}

extern "C" int vexo_is_fitdef_jk(const array *ar, int idef) {
  if (ar == nullptr || ar->def_fit == nullptr || idef < 0 || idef >= ar->n_fit) return 0;
  return is_jk_tag(&ar->def_fit[idef]) ? 1 : 0;
}

extern "C" int vexo_is_this_jk(const array_hdef_t *rd, const mevt_special_t *res) {
  if (rd == nullptr || res == nullptr) return 0;
  return is_jk_tag(rd) && res->nval == kJkWords ? 1 : 0;
}

extern "C" int vexo_is_fresult_jk(const array *ar, const mevt *ev, int ifit) {
  if (ar == nullptr || ev == nullptr || ev->fresult == nullptr || ar->def_fit == nullptr)
    return 0;
  if (ifit < 0 || ifit >= ev->nfit) return 0;
  const mevt_special_t &res = ev->fresult[ifit];
  // The id serves directly as an index and is not looked up with vexo_get_hdef_id, so this range
  // check must come before the access below.
  if (res.id < 0 || res.id >= ar->n_fit) return 0;
  return vexo_is_this_jk(&ar->def_fit[res.id], &res);
}
