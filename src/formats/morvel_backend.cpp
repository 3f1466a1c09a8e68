// The morvel format's backend row and its per-handle defaults.
#include <cstdio>
#include <cstring>

#include "io/format_backend.h"
#include "io/history_internal.h"
#include "vexo/io.h"
#include "vexo/morvel.h"

namespace vexo::detail {
namespace {

// Connects the binary morvel reader and writer to the generic handle layer. Header reads and event
// writes are wrapped so that fp->fpos follows the stream's byte offset, and the handle's mc flag
// picks the event writer. A new handle starts as New Kravin, fmajor 1, with Monte Carlo records
// expected.
void init(mcfile *fp) {
  vexo_init_mcfile_morvel(&fp->info.morvel);
  fp->fmajor = 1;
}

// The stream's byte offset, which is the position of a binary file.
void note_position(mcfile *fp) {
  long pos = std::ftell(fp->fp);
  // ftell returns -1 when it fails; fpos then keeps its old value.
  if (pos >= 0) fp->fpos = static_cast<int>(pos);
}

int read_header(mcfile *fp, array *ar) {
  int r = vexo_rarr_morvel_mc(fp, ar);
  note_position(fp);
  return r;
}

int write_event(mcfile *fp, const mevt *ev, const array *ar) {
  int r = fp->info.morvel.mc ? vexo_wevt_morvel_mc(fp, ev, ar) : vexo_wevt_morvel_data(fp, ev, ar);
  note_position(fp);
  return r;
}

void describe(const mcfile *src, char **comment) {
  const morvel_fp_t &s = src->info.morvel;
  append_comment_format(comment, "! MORVEL-Form header: id=%c mc_vers=%.*s \n", s.mc_id,
                        VEXO_MAXLINE, s.mc_vers);
  append_comment_format(comment, "! MORVEL-Form header: igen=%i, igtrack=%i\n", s.igen, s.igtrack);
  append_comment_format(comment, "! MORVEL-Form header: rec_vers=%i, min_vers=%i mc=%i\n",
                        s.rec_vers, s.min_vers, s.mc);
}

bool provenance(const mcfile *src, Provenance *p) {
  return give_id_and_run(src->info.morvel, p, describe);
}

void adopt(mcfile *dest, const Provenance &p) {
  // Another morvel handle passes on its whole block, record layout fields and event counter
  // included.
  if (p.src->format == VEXO_FORMAT_MORVEL)
    dest->info.morvel = p.src->info.morvel;
  else
    take_id_and_run(dest->info.morvel, p);
}

}  // namespace

// A binary format: no first-line sniffer, never read from standard input.
extern const FormatBackend kMorvelBackend = {
    VEXO_FORMAT_MORVEL, "morvel-binary",     init,                nullptr,
    nullptr,            vexo_rhd_morvel_mc,  read_header,         vexo_warr_morvel_mc,
    vexo_revt_morvel,   vexo_skipevt_morvel_mc, write_event,      nullptr,
    provenance,         adopt,               true,                nullptr};

}  // namespace vexo::detail

extern "C" VEXO_API void vexo_init_mcfile_morvel(morvel_fp_t *t) {
  if (!t) return;
  // vexo_revt_morvel tries the Monte Carlo layout first while this is set, and clears it once a
  // record proves to be data.
  t->mc = 1;
  t->swap = 0;
  t->fortran_recs = 1;
  t->nw_rec_arr = 3;
  t->nw_rec_evt = 9;
  t->rec_vers = 0;
  t->min_vers = 0;
  // Old Kravin and Lurvik records hold no event number: their parsers increment this before use,
  // so the first event is 1.
  t->enr = 0;
  t->mc_id = 'U';
  std::strcpy(t->mc_vers, "0.");
  t->igtrack = -1;
  t->igen = 0;
  t->time = 0;
  t->nrun = 0;
}
