// The halvek format's backend row and its per-handle defaults.
#include "io/format_backend.h"
#include "io/handle_internal.h"
#include "io/history_internal.h"
#include "vexo/halvek.h"
#include "vexo/io.h"

namespace vexo::detail {
namespace {

// Connects the halvek ASCII reader and writer to the generic handle layer. A first line that
// vexo_a_V accepts claims the file, after which header and event calls go to the line-based
// functions. provenance and adopt carry run and generator values from one handle to another.
void init(mcfile *fp) {
  vexo_init_mcfile_halvek(&fp->info.halvek);
  fp->fmajor = -7;
}

Sniff sniff(mcfile *fp, const char *line, std::size_t n) {
  if (vexo_a_V(line, fp) != 0) return Sniff::kNotMine;
  // The V line is already consumed, so the count starts at 1; read_ascii_line adds one for each
  // further line.
  fp->fpos = 1;
  keep_last_line(fp, line, n);
  return Sniff::kTaken;
}

int write_header(mcfile *fp, const array *ar) { return vexo_warr_ascii(fp, ar); }

int write_event(mcfile *fp, const mevt *ev, const array *ar) { return vexo_wevt_ascii(fp, ev, ar); }

void describe(const mcfile *src, char **comment) {
  const halvek_fp_t &s = src->info.halvek;
  append_comment_format(comment, "! HALVEK-Form M-header: id=%c mc_vers=%.*s \n", s.mc_id,
                        VEXO_MAXLINE, s.mc_vers);
  append_comment_format(comment, "! HALVEK-Form M-header: igen=%i, igeo=%i, igtrack=%i, daswrun=%i\n",
                        s.igen, s.igeo, s.igtrack, s.daswrun);
}

bool provenance(const mcfile *src, Provenance *p) {
  return give_id_and_run(src->info.halvek, p, describe);
}

void adopt(mcfile *dest, const Provenance &p) {
  // Between two halvek handles the whole block is copied, igen and igeo included.
  if (p.src->format == VEXO_FORMAT_HALVEK)
    dest->info.halvek = p.src->info.halvek;
  else
    take_id_and_run(dest->info.halvek, p);
}

}  // namespace

extern const FormatBackend kHalvekBackend = {
    VEXO_FORMAT_HALVEK, "halvek-brisel",  init,         nullptr,         sniff,
    vexo_rhd_ascii,     vexo_rarr_ascii,  write_header, vexo_revt_ascii, vexo_skipevt_ascii,
    write_event,        nullptr,          provenance,   adopt,           true,
    nullptr};

}  // namespace vexo::detail

extern "C" VEXO_API void vexo_init_mcfile_halvek(halvek_fp_t *t) {
  if (!t) return;
  // The header writer falls back to the same 'U' when the id is not a visible character.
  t->mc_id = 'U';
  t->igtrack = -1;
  t->igen = 0;
  t->igeo = 0;
  t->daswrun = 0;
  t->time = 0;
  t->nrun = 0;
}
