// The qel format's backend row and its per-handle defaults.
#include <cstring>

#include "io/format_backend.h"
#include "io/handle_internal.h"
#include "io/history_internal.h"
#include "vexo/io.h"
#include "vexo/qel.h"

namespace vexo::detail {
namespace {

void init(mcfile *fp) {
  vexo_init_mcfile_qel(&fp->info.qel);
  fp->fmajor = 3;
}

Sniff sniff(mcfile *fp, const char *line, std::size_t n) {
  // A nonzero result from the header parser passes the file on untaken; `fpos` and the kept line
  // are set only once the line has parsed.
  if (vexo_qel_FH(line, fp) != 0) return Sniff::kNotMine;
  fp->fpos = 1;
  keep_last_line(fp, line, n);
  return Sniff::kTaken;
}

// The qel geometry lives in a file of its own.
int read_header(mcfile *, array *ar) { return vexo_rarr_qel(nullptr, ar); }

int write_header(mcfile *fp, const array *ar) {
  // The event file's header goes first: if it fails, its code is returned and the geometry file is
  // neither created nor compared. The null name below leaves the choice to `VEXO_QEL_GEO_FILE`,
  // else "ovanta.geo".
  int r = vexo_whd_qel(fp);
  if (r != 0) return r;
  return vexo_warr_qel(nullptr, ar);
}

void describe(const mcfile *src, char **comment) {
  const qel_fp_t &s = src->info.qel;
  // The precision caps how much of `mc_vers` is printed at `VEXO_MAXLINE` characters.
  append_comment_format(comment, "! QEL-Format header: id=%c mc_vers=%.*s \n", s.mc_id,
                        VEXO_MAXLINE, s.mc_vers);
}

bool provenance(const mcfile *src, Provenance *p) {
  p->mc_id = src->info.qel.mc_id;
  p->mc_vers = src->info.qel.mc_vers;
  p->describe = describe;
  return true;
}

void adopt(mcfile *dest, const Provenance &p) {
  // `info.qel` of the source is read only when the source is itself qel; other formats go through
  // `take_id`.
  if (p.src->format == VEXO_FORMAT_QEL)
    dest->info.qel = p.src->info.qel;
  else
    take_id(dest->info.qel, p);
}

}  // namespace

extern const FormatBackend kQelBackend = {
    VEXO_FORMAT_QEL, "qel-solvar",     init,         nullptr,       sniff,
    vexo_rhd_qel,    read_header,      write_header, vexo_revt_qel, vexo_skipevt_qel,
    vexo_wevt_qel,   nullptr,          provenance,   adopt,         true,
    nullptr};

}  // namespace vexo::detail

extern "C" VEXO_API void vexo_init_mcfile_qel(qel_fp_t *t) {
  if (!t) return;
  t->mc_id = 'U';
  std::strcpy(t->mc_vers, "0.");
}
