// The F2000 format's backend row and its per-handle state.
#include <cstdlib>

#include "io/format_backend.h"
#include "io/handle_internal.h"
#include "vexo/f2000.h"
#include "vexo/io.h"

namespace vexo::detail {
namespace {

void init(mcfile *fp) {
  vexo_init_mcfile_f2000(&fp->info.f2000);
  fp->fmajor = 2004;
  fp->fminor = 1;
}

void release(mcfile *fp) { vexo_free_mcfile_f2000(&fp->info.f2000); }

Sniff sniff(mcfile *fp, const char *line, std::size_t n) {
  // Without its block buffer an F2000 file could not be read, and would
  // otherwise be taken for halvek by its version line.
  if (fp->info.f2000.f2k_buffer == nullptr) return Sniff::kGiveUp;
  if (vexo_ovanta_V(line, fp) != 0) return Sniff::kNotMine;
  // The F2000 reader takes the version line again as the file's first line
  // and counts it then.
  keep_last_line(fp, line, n);
  fp->info.f2000.unread = 1;
  return Sniff::kTaken;
}

int write_header(mcfile *fp, const array *ar) { return vexo_warr_ovanta(fp, ar); }

int write_event(mcfile *fp, const mevt *ev, const array *ar) { return vexo_wevt_ovanta(fp, ev, ar); }

// A file being written ends with its footer.
void close(mcfile *fp) {
  if (fp->mode == 1) vexo_wrend_ovanta(fp);
}

// The F2000 state is the handle's own buffer: nothing to pass on.
bool provenance(const mcfile *, Provenance *) { return false; }

// Other formats' identification becomes comment lines.
void adopt(mcfile *dest, const Provenance &p) {
  if (p.describe != nullptr) p.describe(p.src, &dest->comment);
}

bool input_pending(const mcfile *fp) { return fp->info.f2000.unread != 0; }

}  // namespace

extern const FormatBackend kF2000Backend = {
    VEXO_FORMAT_F2000, "ovanta-f2000",   init,         release,        sniff,
    vexo_rhd_ovanta,   vexo_rarr_ovanta, write_header, vexo_revt_ovanta, vexo_skipevt_ovanta,
    write_event,       close,            provenance,   adopt,
    // An F2000 event block is read whole, up to its "EE" line, before it is
    // parsed: after a bad event the stream already stands at the next one,
    // which a skip would throw away.
    false,             input_pending};

}  // namespace vexo::detail

extern "C" VEXO_API void vexo_init_mcfile_f2000(f2000_fp_t *t) {
  if (!t) return;
  t->parse_line[0] = '\0';
  t->unread = 0;
  t->errline = 0;
  t->nolex = 0;
  auto *b = static_cast<vexo_f2k_buffer_t *>(std::calloc(1, sizeof(vexo_f2k_buffer_t)));
  if (b && vexo_init_f2k_buffer(b) != 0) {
    vexo_unlink_f2k_buffer(b);
    std::free(b);
    b = nullptr;
  }
  t->f2k_buffer = b;
}

extern "C" VEXO_API void vexo_free_mcfile_f2000(f2000_fp_t *t) {
  if (!t || !t->f2k_buffer) return;
  vexo_unlink_f2k_buffer(t->f2k_buffer);
  std::free(t->f2k_buffer);
  t->f2k_buffer = nullptr;
}
