// Fortran binding: the COMMON blocks, the two file slots, reading and
// writing headers and events, comments.
#include <cstdlib>
#include <cstring>

#include "fortran/fortran_internal.h"
#include "vexo/f2000_fields.h"
#include "vexo/io.h"
#include "vexo/messages.h"
#include "vexo/model.h"

extern "C" {
// These objects are the storage that Fortran programs see as COMMON blocks. Their names, member
// order and array sizes are therefore an interface: changing one shifts what an already compiled
// program reads, without any link error.
VEXO_API array farray_;
VEXO_API mevt fmevt_;
VEXO_API vexo_fmhit_t fmhit_;
VEXO_API mtrack fgentrack_;
VEXO_API mtrack frectrack_;
VEXO_API waveform fvexowf_;
VEXO_API float fvexodigi_[VEXO_FORTRAN_MAXDIGI];
VEXO_API mevt_special_t fvexospecial_;
VEXO_API mevt_special_t fvexofresult_;
VEXO_API array_hdef_t fvexohdef_;
}

namespace vexo::detail::fortran {

State &state() {
  static State s;
  return s;
}

// Runs its body once; later calls return at the flag, so a waveform block the program has filled
// since is not reset by a later open, read or write.
void ensure_initialised() {
  State &s = state();
  if (s.initialised) return;
  s.initialised = true;
  vexo_init_WF(&fvexowf_);
  vexo_init_mevt(&s.read_ev);
  vexo_init_mevt(&s.write_ev);
  if (program_name == nullptr || program_name[0] == '\0') program_name = "fortran_prog";
}

// The pointer tells who changed the list last. If the binding left 5 records and Fortran then sets
// nhits to 8, the pointer still matches and the answer is 5, not 8. Only a different pointer makes
// nhits itself count.
int allocated_hits() {
  const State &s = state();
  if (fmevt_.h == s.hits) return s.nhits_alloc;
  // Other code changed the list through the event's address: it keeps the
  // count in step with the list.
  if (fmevt_.h == nullptr || fmevt_.nhits < 0) return 0;
  return fmevt_.nhits;
}

// Has to follow each step that may move, free or resize fmevt_.h. With a stale pointer,
// allocated_hits() would take the program's nhits for the size of the allocation.
void remember_hits() {
  State &s = state();
  s.hits = fmevt_.h;
  s.nhits_alloc = fmevt_.h != nullptr && fmevt_.nhits > 0 ? fmevt_.nhits : 0;
}

void restore_hit_count() { fmevt_.nhits = allocated_hits(); }

// Resizes the records to nhits, cut to 0..VEXO_FORTRAN_MAXHITS, then overwrites the array-backed
// fields. With 5 records and nhits 3, records 3 and 4 are released and the list shrinks; with 3
// records and nhits 5, records 3 and 4 are initialised after the list has grown.
void hits_from_arrays(bool fresh) {
  const int have = allocated_hits();
  int n = fmevt_.nhits;
  if (n < 0) n = 0;
  if (n > VEXO_FORTRAN_MAXHITS) n = VEXO_FORTRAN_MAXHITS;

  const int kept = n < have ? n : have;
  // The surplus records are released while they can still be reached; the realloc below would drop
  // them along with anything they own.
  for (int i = n; i < have; ++i) vexo_free_mhit(&fmevt_.h[i]);
  if (fresh)
    for (int i = 0; i < kept; ++i) vexo_clear_mhit(&fmevt_.h[i]);

  // Zero is handled apart because what realloc does with a size of zero differs between C
  // libraries.
  if (n == 0) {
    std::free(fmevt_.h);
    fmevt_.h = nullptr;
  } else if (n != have) {
    // The result goes to a separate pointer, since a failed realloc returns NULL but leaves the
    // old block valid. After a failed shrink the old, larger block simply stays in use with the
    // smaller n.
    void *grown = std::realloc(fmevt_.h, static_cast<std::size_t>(n) * sizeof(mhit));
    if (grown == nullptr) {
      // Out of memory: the records that exist stay, the surplus is gone.
      if (n > have) n = have;
    } else {
      fmevt_.h = static_cast<mhit *>(grown);
    }
    // New memory from realloc is indeterminate, and the copy below fills only some members, so new
    // records need their initial values first.
    for (int i = have; i < n; ++i) vexo_init_mhit(&fmevt_.h[i]);
  }

  for (int i = 0; i < n; ++i) {
    mhit &h = fmevt_.h[i];
    // Channels count from 1 in Fortran and from 0 in the records: channel 1 is stored as 0.
    // publish() applies the opposite shift.
    h.ch = fmhit_.ch[i] - 1;
    h.str = fmhit_.str[i];
    h.t = fmhit_.t[i];
    h.amp = fmhit_.amp[i];
    h.tot = fmhit_.tot[i];
    h.mt = fmhit_.mt[i];
    h.ma = fmhit_.ma[i];
    h.id = fmhit_.id[i];
    h.weight = fmhit_.weight[i];
    h.hstat.n_tdc_edges = fmhit_.n_tdc_edges[i];
    h.hstat.tdc_flag = fmhit_.tdc_flag[i];
  }
  // The count is written back because clamping or a failed allocation may have made n differ from
  // what the program asked for.
  fmevt_.nhits = n;
  remember_hits();
}

// Clears the former event before copying the new one in. An element block is refreshed only if its
// list has an entry, so the program has to look at nfit, ntrack and nwf before using the blocks.
void publish(const mevt &ev) {
  State &s = state();
  fvexo_new_fmevt_();
  vexo_cp_mevt(&fmevt_, &ev);

  // Hits beyond what the arrays can show are released, not just hidden.
  if (fmevt_.nhits > VEXO_FORTRAN_MAXHITS && fmevt_.h != nullptr) {
    for (int i = VEXO_FORTRAN_MAXHITS; i < fmevt_.nhits; ++i) vexo_free_mhit(&fmevt_.h[i]);
    void *shrunk = std::realloc(fmevt_.h, VEXO_FORTRAN_MAXHITS * sizeof(mhit));
    // If shrinking fails the old block remains valid, so only the count below needs to drop.
    if (shrunk != nullptr) fmevt_.h = static_cast<mhit *>(shrunk);
    fmevt_.nhits = VEXO_FORTRAN_MAXHITS;
  }
  remember_hits();

  if (fmevt_.nfit > 0 && fmevt_.rec != nullptr) {
    show_track(&frectrack_, fmevt_.rec[0]);
    s.irec = 0;
  }
  if (fmevt_.ntrack > 0 && fmevt_.gen != nullptr) {
    show_track(&fgentrack_, fmevt_.gen[0]);
    s.igen = 0;
  }
  if (fmevt_.nwf > 0 && fmevt_.wf != nullptr) {
    show_wf(fmevt_.wf[0]);
    s.iwf = 0;
  }

  for (int i = 0; i < fmevt_.nhits; ++i) {
    const mhit &h = fmevt_.h[i];
    fmhit_.ch[i] = h.ch + 1;
    fmhit_.str[i] = h.str;
    fmhit_.t[i] = h.t;
    fmhit_.amp[i] = h.amp;
    fmhit_.tot[i] = h.tot;
    fmhit_.mt[i] = h.mt;
    fmhit_.ma[i] = h.ma;
    fmhit_.id[i] = h.id;
    fmhit_.weight[i] = h.weight;
    fmhit_.n_tdc_edges[i] = h.hstat.n_tdc_edges;
    fmhit_.tdc_flag[i] = h.hstat.tdc_flag;
  }
}

// Fortran passes no terminator, only a length, so the search must stop at len. Five characters
// without a NUL give 5; with a NUL at index 3 they give 3. A null pointer counts as empty text.
std::size_t text_length(const char *s, std::size_t len) {
  if (s == nullptr) return 0;
  const void *nul = std::memchr(s, '\0', len);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - s) : len;
}

namespace {

constexpr std::size_t kMaxName = 9999;

// A blank ends a file name because Fortran pads its strings with blanks; a name with a blank
// inside is cut there.
bool is_name_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// A NUL-terminated heap copy of n characters; NULL when memory runs out.
char *copy_text(const char *s, std::size_t n) {
  char *t = static_cast<char *>(std::malloc(n + 1));
  if (t == nullptr) return nullptr;
  // The guard keeps a null source, which text_length() reports as length 0, away from memcpy.
  if (n > 0) std::memcpy(t, s, n);
  t[n] = '\0';
  return t;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A comment without its trailing white space, bounded by the argument.
char *trimmed_text(const char *s, std::size_t len) {
  std::size_t n = text_length(s, len);
  while (n > 0 && is_space(s[n - 1])) --n;
  return copy_text(s, n);
}

// Returns a reference to the pointer, so that callers can replace or clear the handle held in the
// state.
mcfile *&slot(int mode) { return mode == 0 ? state().in : state().out; }

void add_comment(char **comment, const char *text, std::size_t len) {
  char *line = trimmed_text(text, len);
  if (line == nullptr) return;
  // Without a write file the comment still belongs to its record; the
  // format only matters once one is open.
  const int form = state().out != nullptr ? state().out->format : VEXO_FORMAT_F2000;
  vexo_concat_comment(comment, line, form);
  vexo_append_comment(comment, "\n");
  std::free(line);
}

}  // namespace
}  // namespace vexo::detail::fortran

using namespace vexo::detail::fortran;

/* ------------------------------------------------------ files and records */

extern "C" void fvexo_mcopen_(const char *name, const int *mode, const int *format, int *res,
                              size_t name_len) {
  ensure_initialised();
  // The scan may run one past the limit, which separates a name that just fits (9999) from one
  // that is too long (10000, answered with -2).
  std::size_t n = 0;
  while (n < name_len && n <= kMaxName && !is_name_end(name[n])) ++n;
  if (n > kMaxName) {
    *res = -2;
    return;
  }
  char *file = copy_text(name, n);
  if (file == nullptr) {
    *res = 1;
    return;
  }
  // Every mode other than 0 means writing here, whereas fvexo_mcclose_ refuses values other than 0
  // and 1.
  mcfile *&fp = slot(*mode == 0 ? 0 : 1);
  if (fp != nullptr) {
    // An occupied slot is closed properly: a write file gets its footer.
    vexo_mcclose(fp);
    fp = nullptr;
  }
  fp = vexo_mcopen(file, *mode == 0 ? "r" : "w", *format);
  std::free(file);
  *res = fp != nullptr ? 0 : 1;
}
VEXO_FORTRAN_ALIAS(void, fvexo_mcopen, const char *, const int *, const int *, int *, size_t);

extern "C" void fvexo_mcclose_(const int *mode, int *res) {
  if (*mode != 0 && *mode != 1) {
    *res = 1;
    return;
  }
  mcfile *&fp = slot(*mode);
  if (fp == nullptr) {
    *res = 1;
    return;
  }
  *res = vexo_mcclose(fp);
  // The slot is emptied whatever the close returned, so no later call can reach the closed handle.
  fp = nullptr;
}
VEXO_FORTRAN_ALIAS(void, fvexo_mcclose, const int *, int *);

extern "C" void fvexo_init_dummy_(void) {
  ensure_initialised();
  vexo_free_array(&farray_);
  vexo_init_array(&farray_);
  fvexo_new_farray_();
  // The program may have changed nhits, so the allocated count must be back in place before the
  // event is freed.
  restore_hit_count();
  vexo_free_mevt(&fmevt_);
  vexo_init_mevt(&fmevt_);
  // The old pointer was freed above; it must be replaced before fvexo_new_fmevt_() asks for the
  // allocated count.
  remember_hits();
  fvexo_new_fmevt_();
}
VEXO_FORTRAN_ALIAS(void, fvexo_init_dummy, void);

extern "C" void fvexo_new_farray_(void) {
  vexo_clear_array(&farray_);
  forget_def();
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_farray, void);

extern "C" void fvexo_new_fmevt_(void) {
  State &s = state();
  restore_hit_count();
  vexo_clear_mevt(&fmevt_);
  remember_hits();
  s.igen = 0;
  s.irec = 0;
  s.block = BlockKind::none;
  s.iblock = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_new_fmevt, void);

extern "C" void fvexo_new_hits_(void) { hits_from_arrays(true); }
VEXO_FORTRAN_ALIAS(void, fvexo_new_hits, void);

// The header and event shown are reset before the input is checked, so they are gone even when -1
// comes back.
extern "C" void fvexo_rarr_(int *res) {
  fvexo_init_dummy_();
  mcfile *in = state().in;
  *res = in != nullptr ? vexo_rarr(in, &farray_) : -1;
}
VEXO_FORTRAN_ALIAS(void, fvexo_rarr, int *);

extern "C" void fvexo_warr_(int *res) {
  State &s = state();
  if (s.out == nullptr) {
    *res = -1;
    return;
  }
  // The information of the input file has to reach the output handle before the header is written.
  if (s.in != nullptr) vexo_mccpfp(s.in, s.out);
  store_def();
  *res = vexo_warr(s.out, &farray_);
}
VEXO_FORTRAN_ALIAS(void, fvexo_warr, int *);

// The event is published whatever the read returned. At the end of the file vexo_revt() can return
// without touching read_ev, which then shows the previous event again, so the program must test
// res first.
extern "C" void fvexo_revt_(int *res) {
  State &s = state();
  if (s.in == nullptr) {
    *res = -1;
    return;
  }
  ensure_initialised();
  *res = vexo_revt(s.in, &farray_, &s.read_ev);
  publish(s.read_ev);
}
VEXO_FORTRAN_ALIAS(void, fvexo_revt, int *);

extern "C" void fvexo_skipevt_(int *res) {
  mcfile *in = state().in;
  *res = in != nullptr ? vexo_skipevt(in) : -1;
}
VEXO_FORTRAN_ALIAS(void, fvexo_skipevt, int *);

// Edits made in the element blocks and hit arrays reach the file only through the store steps,
// which must all precede the copy into write_ev. The hits are rebuilt with fresh off, so records
// keep the members that the arrays do not carry.
extern "C" void fvexo_wevt_(int *res) {
  State &s = state();
  if (s.out == nullptr) {
    *res = -1;
    return;
  }
  ensure_initialised();
  vexo_clear_mevt(&s.write_ev);
  store_gen();
  store_rec();
  store_wf_shown();
  store_block();
  hits_from_arrays(false);
  vexo_cp_mevt(&s.write_ev, &fmevt_);
  *res = vexo_wevt(s.out, &s.write_ev, &farray_);
}
VEXO_FORTRAN_ALIAS(void, fvexo_wevt, int *);

/* --------------------------------------------------------------- comments */

extern "C" void fvexo_add_history_(const char *history, int *res, size_t history_len) {
  mcfile *out = state().out;
  if (out == nullptr) {
    // The history belongs to the write file: without one it has no home.
    *res = -1;
    return;
  }
  char *line = trimmed_text(history, history_len);
  if (line == nullptr) {
    *res = -1;
    return;
  }
  vexo_append_comment(&out->creator, line);
  vexo_append_comment(&out->creator, "\n");
  std::free(line);
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_add_history, const char *, int *, size_t);

// Call it after fvexo_rarr_, which resets farray_ and with it a comment added earlier.
extern "C" void fvexo_add_hdcomment_(const char *comment, int *res, size_t comment_len) {
  add_comment(&farray_.comment, comment, comment_len);
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_add_hdcomment, const char *, int *, size_t);

extern "C" void fvexo_add_evcomment_(const char *comment, int *res, size_t comment_len) {
  add_comment(&fmevt_.comment, comment, comment_len);
  *res = 0;
}
VEXO_FORTRAN_ALIAS(void, fvexo_add_evcomment, const char *, int *, size_t);

/* ------------------------------------------------------------- functions */

extern "C" intptr_t fvexo_return_eventpointer_(void) { return reinterpret_cast<intptr_t>(&fmevt_); }
VEXO_FORTRAN_ALIAS(intptr_t, fvexo_return_eventpointer, void);

extern "C" void fvexo_ovanta_spartid_(const int *id, char *string, size_t string_len) {
  if (string == nullptr || string_len == 0) return;
  const char *name = vexo_ovanta_spartid(*id);
  std::size_t n = name != nullptr ? std::strlen(name) : 0;
  while (n > 0 && is_space(name[n - 1])) --n;
  // One place is kept for the NUL: with a string of 8, a name of 10 is cut to 7. A name of 3 gets
  // its NUL at index 3 and blanks at 4 to 7.
  if (n > string_len - 1) n = string_len - 1;
  if (n > 0) std::memcpy(string, name, n);
  string[n] = '\0';
  // The rest is blank, as Fortran expects of a text shorter than its variable.
  std::memset(string + n + 1, ' ', string_len - n - 1);
}
VEXO_FORTRAN_ALIAS(void, fvexo_ovanta_spartid, const int *, char *, size_t);
