// The open-file handle: opening, format recognition, initialisation, closing
// and carrying file-level information from one handle to another.

#include "vexo/f2000.h"
#include "vexo/halvek.h"
#include "vexo/io.h"
#include "vexo/messages.h"
#include "vexo/morvel.h"
#include "vexo/qel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/handle_internal.h"
#include "io/pipe_internal.h"

namespace vexo::detail {
namespace {

bool known_format(int format) {
  return format == VEXO_FORMAT_MORVEL || format == VEXO_FORMAT_HALVEK || format == VEXO_FORMAT_QEL ||
         format == VEXO_FORMAT_F2000;
}

// Gives 0 for a clean close. A null stream counts as a failure, so vexo_mcclose returns -1 for a
// handle that has none. A piped stream must go through vexo_pclose, whose result is passed on
// unchanged.
int close_stream(FILE *stream, bool piped) {
  if (!stream) return -1;
  if (piped) return vexo_pclose(stream);
  return std::fclose(stream) == 0 ? 0 : -1;
}

// Undo a failed open: the stream is closed and the handle released.
mcfile *give_up(mcfile *h, FILE *stream, bool piped) {
  close_stream(stream, piped);
  vexo_free_mcfile(h);
  return nullptr;
}

// Copy a line of at most 9999 characters into a handle's line buffer.
// mc_vers fields are filled by the readers; never trust their terminator.
std::string bounded(const char (&text)[VEXO_MAXLINE]) {
  return std::string(text, strnlen(text, VEXO_MAXLINE));
}

// Measures first and then formats, because vers can be nearly VEXO_MAXLINE characters long and
// would not fit the fixed buffer of append_formatted.
void append_line(mcfile *dest, const char *format, int mc_id, const std::string &vers) {
  int n = std::snprintf(nullptr, 0, format, mc_id, vers.c_str());
  if (n < 0) return;
  std::string line(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(line.data(), line.size(), format, mc_id, vers.c_str());
  line.resize(static_cast<std::size_t>(n));
  vexo_append_comment(&dest->comment, line.c_str());
}

// For lines of integers only: even the longest one used here, with four numbers of 11 characters
// each, stays far below 256. Longer text would be cut by snprintf, and its line feed lost.
template <typename... Args>
void append_formatted(mcfile *dest, const char *format, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  vexo_append_comment(&dest->comment, line);
}

// The identification of a morvel or halvek source, as the other formats
// hold it.
template <typename Dest, typename Src>
void copy_run_data(Dest &d, const Src &s) {
  d.mc_id = s.mc_id;
  // Copies the whole array, terminator or not. This stays in bounds because mc_vers has
  // VEXO_MAXLINE bytes in the morvel, halvek and qel types alike, which bounded's parameter type
  // also demands.
  std::memcpy(d.mc_vers, s.mc_vers, sizeof d.mc_vers);
  d.igen = s.igen;
  d.igtrack = s.igtrack;
  d.time = s.time;
  d.nrun = s.nrun;
}

template <typename Dest, typename Src>
void copy_id(Dest &d, const Src &s) {
  d.mc_id = s.mc_id;
  std::memcpy(d.mc_vers, s.mc_vers, sizeof d.mc_vers);
}

// The destination's format decides what survives: the same format takes the whole structure,
// halvek the run data, qel only the identification. F2000 receives the values as "!" lines in its
// comment text instead.
int copy_from_morvel(const morvel_fp_t &s, mcfile *dest) {
  switch (dest->format) {
    case VEXO_FORMAT_MORVEL:
      dest->info.morvel = s;
      return 0;
    case VEXO_FORMAT_HALVEK:
      copy_run_data(dest->info.halvek, s);
      return 0;
    case VEXO_FORMAT_QEL:
      copy_id(dest->info.qel, s);
      return 0;
    case VEXO_FORMAT_F2000:
      append_line(dest, "! MORVEL-Form header: id=%c mc_vers=%s \n", s.mc_id, bounded(s.mc_vers));
      append_formatted(dest, "! MORVEL-Form header: igen=%i, igtrack=%i\n", s.igen, s.igtrack);
      append_formatted(dest, "! MORVEL-Form header: rec_vers=%i, min_vers=%i mc=%i\n", s.rec_vers,
                       s.min_vers, s.mc);
      return 0;
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

// Towards morvel only the run data goes over; igeo and daswrun are dropped. Towards F2000 they are
// kept, but as comment text.
int copy_from_halvek(const halvek_fp_t &s, mcfile *dest) {
  switch (dest->format) {
    case VEXO_FORMAT_MORVEL:
      copy_run_data(dest->info.morvel, s);
      return 0;
    case VEXO_FORMAT_HALVEK:
      dest->info.halvek = s;
      return 0;
    case VEXO_FORMAT_QEL:
      copy_id(dest->info.qel, s);
      return 0;
    case VEXO_FORMAT_F2000:
      append_line(dest, "! HALVEK-Form M-header: id=%c mc_vers=%s \n", s.mc_id, bounded(s.mc_vers));
      append_formatted(dest, "! HALVEK-Form M-header: igen=%i, igeo=%i, igtrack=%i, daswrun=%i\n", s.igen,
                       s.igeo, s.igtrack, s.daswrun);
      return 0;
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

// A qel source offers only mc_id and mc_vers to the other formats, so the run fields of a morvel
// or halvek destination keep their earlier values.
int copy_from_qel(const qel_fp_t &s, mcfile *dest) {
  switch (dest->format) {
    case VEXO_FORMAT_MORVEL:
      copy_id(dest->info.morvel, s);
      return 0;
    case VEXO_FORMAT_HALVEK:
      copy_id(dest->info.halvek, s);
      return 0;
    case VEXO_FORMAT_QEL:
      dest->info.qel = s;
      return 0;
    case VEXO_FORMAT_F2000:
      append_line(dest, "! QEL-Format header: id=%c mc_vers=%s \n", s.mc_id, bounded(s.mc_vers));
      return 0;
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

// Ties a name ending to the function that opens such a file. The ".bz" entries standing before
// ".bz2" do no harm: "x.bz2" ends in "bz2", which does not match ".bz".
struct Suffix {
  const char *suffix;
  FILE *(*opener)(const char *, const char *);
};

// Tried in order; the first suffix that ends the name decides.
const Suffix kSuffixes[] = {
    {".gz", vexo_gzipopen},  {"-gz", vexo_gzipopen},  {".GZ", vexo_gzipopen},
    {"-GZ", vexo_gzipopen},  {".bz", vexo_bzipopen},  {"-bz", vexo_bzipopen},
    {".bz2", vexo_bzip2open}, {"-bz2", vexo_bzip2open},
};

// The first line decides between the ASCII formats. Returns false when no
// parser takes it.
bool recognise(mcfile *h, FILE *stream, const char *line) {
  // Each attempt starts from a freshly initialised handle, since the parsers write into the
  // format's own part of it. The line comes from the caller, because a pipe or standard input
  // could not be rewound for a second try.
  vexo_init_mcfile(h, VEXO_FORMAT_F2000, 0, stream);
  // Without its block buffer an F2000 file could not be read, and would
  // otherwise be taken for halvek by its version line.
  if (!h->info.f2000.f2k_buffer) return false;
  if (vexo_ovanta_V(line, h) == 0) {
    // The F2000 reader takes the version line again as the file's first
    // line and counts it then.
    keep_last_line(h, line, strnlen(line, VEXO_MAXLINE));
    h->info.f2000.unread = 1;
    return true;
  }
  // Must come before the next vexo_init_mcfile: that changes the format, and vexo_free_mcfile
  // releases the F2000 buffer only while the format says F2000.
  vexo_free_mcfile_f2000(&h->info.f2000);

  vexo_init_mcfile(h, VEXO_FORMAT_HALVEK, 0, stream);
  if (vexo_a_V(line, h) == 0) {
    h->fpos = 1;
    keep_last_line(h, line, strnlen(line, VEXO_MAXLINE));
    return true;
  }
  vexo_init_mcfile(h, VEXO_FORMAT_QEL, 0, stream);
  if (vexo_qel_FH(line, h) == 0) {
    h->fpos = 1;
    keep_last_line(h, line, strnlen(line, VEXO_MAXLINE));
    return true;
  }
  return false;
}

int read_preamble(mcfile *h) {
  switch (h->format) {
    case VEXO_FORMAT_MORVEL:
      return vexo_rhd_morvel_mc(h);
    case VEXO_FORMAT_HALVEK:
      return vexo_rhd_ascii(h);
    case VEXO_FORMAT_QEL:
      return vexo_rhd_qel(h);
    case VEXO_FORMAT_F2000:
      return vexo_rhd_ovanta(h);
    default:
      return VEXO_UNKNOWN_FORMAT;
  }
}

// When reading, the format argument only separates morvel from the line formats. Asking for qel on
// an F2000 file gives an F2000 handle, since recognise decides by the first line. When writing,
// the format is taken as given.
mcfile *open_handle(const char *name, const char *mode, int format) {
  if (!name || !mode || !known_format(format)) return nullptr;
  int hmode;
  // 'r' wins when both letters occur, and a mode with neither, such as "a", is refused.
  if (std::strchr(mode, 'r'))
    hmode = 0;
  else if (std::strchr(mode, 'w'))
    hmode = 1;
  else
    return nullptr;

  // Zero-filled because give_up may run before vexo_init_mcfile, and vexo_free_mcfile then frees
  // creator and comment, which have to be null.
  auto *h = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
  if (!h) return nullptr;

  FILE *stream = nullptr;
  int piped = 0;
  if (name[0] != '\0') {
    stream = vexo_myopen(name, mode, &piped);
  } else if (std::tolower(static_cast<unsigned char>(mode[0])) == 'w') {
    stream = stdout;
  } else if (format != VEXO_FORMAT_MORVEL) {
    stream = stdin;
  }
  if (!stream) return give_up(h, nullptr, false);

  if (hmode == 1) {
    vexo_init_mcfile(h, format, 1, stream);
  } else if (format == VEXO_FORMAT_MORVEL) {
    vexo_init_mcfile(h, VEXO_FORMAT_MORVEL, 0, stream);
  } else {
    char line[VEXO_MAXLINE];
    // Empty input has no first line to recognise, so the open fails.
    if (!std::fgets(line, sizeof line, stream)) return give_up(h, stream, piped);
    if (!recognise(h, stream, line)) return give_up(h, stream, piped);
  }
  // Set only now, because vexo_init_mcfile resets zipped to 0, and recognise may call it up to
  // three times. vexo_mcclose relies on the flag to choose between pclose and fclose.
  h->zipped = piped;

  if (std::strchr(mode, 'r') || std::strchr(mode, 'a')) {
    // A reader may have put another stream in the pipe's place (the morvel
    // reader copies a pipe into a seekable file): close what the handle holds.
    if (read_preamble(h) != 0) return give_up(h, h->fp, h->zipped != 0);
  }
  return h;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

// The length test keeps str + ls - lf from pointing before the string. For "run.gz" and ".gz" the
// comparison starts at 6 - 3 = 3. Case matters, and an empty suffix matches every name.
VEXO_API int vexo_strsuf(const char *str, const char *suf) {
  if (!str || !suf) return 0;
  std::size_t ls = std::strlen(str), lf = std::strlen(suf);
  if (lf > ls) return 0;
  return std::memcmp(str + ls - lf, suf, lf) == 0 ? 1 : 0;
}

// Tries the compression suffixes first, then a remote name, then a plain fopen, so a name with
// such a suffix never reaches remote_argv here. *piped tells the caller which close function the
// stream needs; it may be 1 even when the result is null, so the stream has to be tested first.
VEXO_API FILE *vexo_myopen(const char *name, const char *mode, int *piped) {
  try {
    int dummy = 0;
    if (!piped) piped = &dummy;
    *piped = 0;
    if (!name || !mode) return nullptr;
    for (const Suffix &s : kSuffixes) {
      if (vexo_strsuf(name, s.suffix)) {
        *piped = 1;
        return s.opener(name, mode);
      }
    }
    // Reading takes precedence over writing, as in open_handle. A mode with neither letter skips
    // the remote test and goes to fopen.
    bool writing = !std::strchr(mode, 'r') && std::strchr(mode, 'w');
    Argv remote = (std::strchr(mode, 'r') || writing) ? remote_argv(name, writing) : Argv{};
    if (!remote.empty()) {
      *piped = 1;
      if (writing) return spawn_pipeline({remote}, true, -1, -1);
      // The remote shell must not eat the caller's standard input.
      int devnull = open_devnull();
      if (devnull < 0) return nullptr;
      return spawn_pipeline({remote}, false, devnull, -1);
    }
    return std::fopen(name, mode);
  } catch (...) {
    // Callers may be C code, which an exception must not reach; the other extern "C" functions
    // with a try block do the same.
    return nullptr;
  }
}

VEXO_API mcfile *vexo_mcopen(const char *name, const char *mode, int format) {
  try {
    return open_handle(name, mode, format);
  } catch (...) {
    return nullptr;
  }
}

// The handle is released whatever the result, so fp must not be used again, not even after -1.
VEXO_API int vexo_mcclose(mcfile *fp) {
  if (!fp) return -1;
  int result = 0;
  try {
    // The end of an F2000 file is written while the stream is still open, and before ferror is
    // asked, so that a failure in this last write is noticed too.
    if (fp->format == VEXO_FORMAT_F2000 && fp->mode == 1 && fp->fp) vexo_wrend_ovanta(fp);
    // A write that failed earlier must not pass for a clean close.
    bool lost = fp->mode == 1 && fp->fp && std::ferror(fp->fp);
    // ferror had to be read before this, as the stream is gone afterwards. If an earlier write
    // failed but the close itself returns 0, lost turns the result into -1.
    result = close_stream(fp->fp, fp->zipped != 0);
    if (result == 0 && lost) result = -1;
  } catch (...) {
    result = -1;
  }
  fp->fp = nullptr;
  vexo_free_mcfile(fp);
  return result;
}

// A null f2k_buffer afterwards is the only sign of failure, and recognise tests it. The old
// pointer is overwritten without being freed, so a structure in use needs vexo_free_mcfile_f2000
// first.
VEXO_API void vexo_init_mcfile_f2000(f2000_fp_t *t) {
  if (!t) return;
  t->parse_line[0] = '\0';
  t->unread = 0;
  t->errline = 0;
  t->nolex = 0;
  auto *b = static_cast<vexo_f2k_buffer_t *>(std::calloc(1, sizeof(vexo_f2k_buffer_t)));
  if (b && vexo_init_f2k_buffer(b) != 0) {
    // The buffer's setup may have stopped halfway, so what it did attach is released before the
    // structure itself.
    vexo_unlink_f2k_buffer(b);
    std::free(b);
    b = nullptr;
  }
  t->f2k_buffer = b;
}

VEXO_API void vexo_init_mcfile_halvek(halvek_fp_t *t) {
  if (!t) return;
  t->mc_id = 'U';
  t->igtrack = -1;
  t->igen = 0;
  t->igeo = 0;
  t->daswrun = 0;
  t->time = 0;
  t->nrun = 0;
}

VEXO_API void vexo_init_mcfile_qel(qel_fp_t *t) {
  if (!t) return;
  t->mc_id = 'U';
  std::strcpy(t->mc_vers, "0.");
}

VEXO_API void vexo_init_mcfile_morvel(morvel_fp_t *t) {
  if (!t) return;
  t->mc = 1;
  t->swap = 0;
  t->fortran_recs = 1;
  t->nw_rec_arr = 3;
  t->nw_rec_evt = 9;
  t->rec_vers = 0;
  t->min_vers = 0;
  t->enr = 0;
  t->mc_id = 'U';
  std::strcpy(t->mc_vers, "0.");
  t->igtrack = -1;
  t->igen = 0;
  t->time = 0;
  t->nrun = 0;
}

// For a new handle, or one whose texts are already released: creator and comment are set to null
// without being freed, and the stream replaced by tf is not closed. An unknown format gets the
// common fields only, with version 0.0.
VEXO_API void vexo_init_mcfile(mcfile *fp, int format, int mode, FILE *tf) {
  if (!fp) return;
  fp->fp = tf;
  fp->mode = mode;
  fp->format = format;
  fp->zipped = 0;
  fp->fmajor = 0;
  fp->fminor = 0;
  fp->errline = 0;
  fp->fpos = 0;
  fp->sloppy = 0;
  fp->creator = nullptr;
  fp->comment = nullptr;
  switch (format) {
    case VEXO_FORMAT_MORVEL:
      vexo_init_mcfile_morvel(&fp->info.morvel);
      fp->fmajor = 1;
      break;
    case VEXO_FORMAT_HALVEK:
      vexo_init_mcfile_halvek(&fp->info.halvek);
      fp->fmajor = -7;
      break;
    case VEXO_FORMAT_QEL:
      vexo_init_mcfile_qel(&fp->info.qel);
      fp->fmajor = 3;
      break;
    case VEXO_FORMAT_F2000:
      vexo_init_mcfile_f2000(&fp->info.f2000);
      fp->fmajor = 2004;
      fp->fminor = 1;
      break;
    default:
      break;
  }
}

VEXO_API void vexo_free_mcfile_f2000(f2000_fp_t *t) {
  if (!t || !t->f2k_buffer) return;
  vexo_unlink_f2k_buffer(t->f2k_buffer);
  std::free(t->f2k_buffer);
  // Cleared so that a second call does nothing; recognise frees the buffer early, and
  // vexo_free_mcfile may come by later.
  t->f2k_buffer = nullptr;
}

// Does not close the stream; vexo_mcclose and give_up do that beforehand.
VEXO_API void vexo_free_mcfile(mcfile *fp) {
  if (!fp) return;
  if (fp->format == VEXO_FORMAT_F2000) vexo_free_mcfile_f2000(&fp->info.f2000);
  std::free(fp->creator);
  std::free(fp->comment);
  std::free(fp);
}

// Adds to dest rather than replacing: its creator and comment texts grow by those of src, so a
// second call appends them again. dest must already have its format set, because the copy
// functions choose by it.
VEXO_API int vexo_mccpfp(const mcfile *src, mcfile *dest) {
  if (!src || !dest) return -1;
  try {
    std::memcpy(dest->last_line, src->last_line, sizeof dest->last_line);
    if (src->creator) vexo_append_comment(&dest->creator, src->creator);
    if (src->comment) vexo_append_comment(&dest->comment, src->comment);
    switch (src->format) {
      case VEXO_FORMAT_MORVEL:
        return copy_from_morvel(src->info.morvel, dest);
      case VEXO_FORMAT_HALVEK:
        return copy_from_halvek(src->info.halvek, dest);
      case VEXO_FORMAT_QEL:
        return copy_from_qel(src->info.qel, dest);
      case VEXO_FORMAT_F2000:
        // An F2000 source has no identification fields to convert; what it passes on went over
        // with the texts above.
        return 0;
      default:
        return VEXO_UNKNOWN_FORMAT;
    }
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API const char *vexo_which_format(const mcfile *fp) {
  // One buffer serves all calls, so the caller must not free the result, and a pointer kept from
  // an earlier call shows the newest name.
  static char name[VEXO_MAXLINE];
  const char *text = "unknown";
  if (fp) {
    switch (fp->format) {
      case VEXO_FORMAT_MORVEL:
        text = "morvel-binary";
        break;
      case VEXO_FORMAT_HALVEK:
        text = "halvek-brisel";
        break;
      case VEXO_FORMAT_QEL:
        text = "qel-solvar";
        break;
      case VEXO_FORMAT_F2000:
        text = "ovanta-f2000";
        break;
      default:
        break;
    }
  }
  std::snprintf(name, sizeof name, "%s", text);
  return name;
}

}  // extern "C"
