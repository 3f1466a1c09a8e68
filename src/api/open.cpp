// The open-file handle: opening, format recognition, initialisation, closing
// and carrying file-level information from one handle to another. Every
// format-specific step goes through the format's backend row.

#include "vexo/io.h"
#include "vexo/messages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/registry_internal.h"
#include "io/handle_internal.h"
#include "io/stream_internal.h"

namespace vexo::detail {
namespace {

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

void release_state(mcfile *h) {
  const FormatBackend *row = find_format(h->format);
  if (row != nullptr && row->release != nullptr) row->release(h);
}

// The first line decides between the line formats, tried in the registry's
// order; each try starts from a handle initialised for that format. Returns
// false when no format takes the line.
bool recognise(mcfile *h, FILE *stream, const std::string &line) {
  std::size_t count = 0;
  const FormatBackend *const *rows = all_formats(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const FormatBackend *row = rows[i];
    if (row->sniff == nullptr) continue;
    vexo_init_mcfile(h, row->code, 0, stream);
    const Sniff s = row->sniff(h, line.c_str(), strnlen(line.c_str(), line.size()));
    if (s == Sniff::kTaken) return true;
    release_state(h);
    if (s == Sniff::kGiveUp) return false;
  }
  return false;
}

// Where the bytes of an input come from.
struct Input {
  const char *data = nullptr;  // bytes in memory, or null: the stream
  std::size_t size = 0;
  bool standard = false;  // the standard input, which may come compressed
};

// Compressed data on the standard input, known by their first bytes, go
// through their decompressor; the line reader then reads its output.
// False when the decompressor cannot be started.
bool decompress_standard_input(LineReader &lines, FILE *&stream, int &piped) {
  // Bytes are awaited only while they may still begin a compressor's data,
  // so that text typed at a terminal is not held back.
  const char *head = nullptr;
  std::size_t n = lines.peek(1, &head);
  while (n > 0 && n < kMagicBytes && begins_magic(head, n)) {
    const std::size_t more = lines.peek(n + 1, &head);
    if (more == n) break;
    n = more;
  }
  const Compressor *c = compressor_for_magic(head, n);
  if (c == nullptr) return true;
  n = lines.peek(0, &head);
  FILE *pipe = open_decompressing_fd(*c, fileno(stream), head, n);
  if (pipe == nullptr) return false;
  stream = pipe;
  piped = 1;
  lines.read_stream(stream);
  return true;
}

// The rest of opening, once the handle has its stream: the format, for
// reading a line format its recognition, and the preamble.
mcfile *open_on(mcfile *h, FILE *stream, int piped, const char *mode, int hmode,
                const FormatBackend *row, const Input &input) {
  if (hmode == 1 || row->sniff == nullptr) {
    vexo_init_mcfile(h, row->code, hmode, stream);
  } else {
    LineReader &lines = handle_of(h)->lines;
    if (input.data != nullptr)
      lines.read_memory(input.data, input.size);
    else
      lines.read_stream(stream);
    if (input.standard && !decompress_standard_input(lines, stream, piped))
      return give_up(h, stream, piped);
    Line first;
    if (!lines.next(&first)) return give_up(h, stream, piped);
    if (!recognise(h, stream, std::string(first.text, first.n))) return give_up(h, stream, piped);
  }
  h->zipped = piped;

  if (std::strchr(mode, 'r') || std::strchr(mode, 'a')) {
    // A reader may have put another stream in the pipe's place (the morvel
    // reader copies a pipe into a seekable file): close what the handle holds.
    if (find_format(h->format)->read_preamble(h) != 0) return give_up(h, h->fp, h->zipped != 0);
  }
  return h;
}

mcfile *open_handle(const char *name, const char *mode, int format) {
  const FormatBackend *row = find_format(format);
  if (!name || !mode || !row) return nullptr;
  int hmode;
  if (std::strchr(mode, 'r'))
    hmode = 0;
  else if (std::strchr(mode, 'w'))
    hmode = 1;
  else
    return nullptr;

  mcfile *h = new_handle();
  if (!h) return nullptr;

  // A binary format (one without a first-line sniffer) is not read from
  // standard input.
  const bool binary = row->sniff == nullptr;
  FILE *stream = nullptr;
  int piped = 0;
  if (name[0] != '\0') {
    stream = vexo_myopen(name, mode, &piped);
  } else if (std::tolower(static_cast<unsigned char>(mode[0])) == 'w') {
    stream = stdout;
  } else if (!binary) {
    stream = stdin;
  }
  if (!stream) return give_up(h, nullptr, false);
  Input input;
  input.standard = stream == stdin;
  return open_on(h, stream, piped, mode, hmode, row, input);
}

mcfile *open_memory(const void *data, std::size_t size, int format) {
  const FormatBackend *row = find_format(format);
  if (!row || (!data && size > 0)) return nullptr;
  mcfile *h = new_handle();
  if (!h) return nullptr;
  // The stream serves the binary formats, which read through stdio; the
  // line formats read the bytes in place.
  static char empty[1];
  void *bytes = size > 0 ? const_cast<void *>(data) : empty;
  FILE *stream = fmemopen(bytes, size, "r");
  if (!stream) return give_up(h, nullptr, false);
  Input input{size > 0 ? static_cast<const char *>(data) : empty, size};
  return open_on(h, stream, 0, "r", 0, row, input);
}

int copy_file_info(const mcfile *src, mcfile *dest) {
  std::memcpy(dest->last_line, src->last_line, sizeof dest->last_line);
  if (src->creator) vexo_append_comment(&dest->creator, src->creator);
  if (src->comment) vexo_append_comment(&dest->comment, src->comment);
  const FormatBackend *from = find_format(src->format);
  if (from == nullptr) return VEXO_UNKNOWN_FORMAT;
  Provenance p;
  p.src = src;
  if (!from->provenance(src, &p)) return 0;
  const FormatBackend *to = find_format(dest->format);
  if (to == nullptr) return VEXO_UNKNOWN_FORMAT;
  to->adopt(dest, p);
  return 0;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

VEXO_API mcfile *vexo_mcopen(const char *name, const char *mode, int format) {
  try {
    return open_handle(name, mode, format);
  } catch (...) {
    return nullptr;
  }
}

VEXO_API mcfile *vexo_mcopen_mem(const void *data, size_t size, int format) {
  try {
    return open_memory(data, size, format);
  } catch (...) {
    return nullptr;
  }
}

VEXO_API int vexo_mcclose(mcfile *fp) {
  if (!fp) return -1;
  int result = 0;
  try {
    const FormatBackend *row = find_format(fp->format);
    if (fp->fp && row != nullptr && row->close != nullptr) row->close(fp);
    // A write that failed earlier must not pass for a clean close.
    bool lost = fp->mode == 1 && fp->fp && std::ferror(fp->fp);
    result = close_stream(fp->fp, fp->zipped != 0);
    if (result == 0 && lost) result = -1;
  } catch (...) {
    result = -1;
  }
  fp->fp = nullptr;
  vexo_free_mcfile(fp);
  return result;
}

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
  if (const FormatBackend *row = find_format(format)) row->init(fp);
}

VEXO_API void vexo_free_mcfile(mcfile *fp) {
  if (!fp) return;
  release_state(fp);
  std::free(fp->creator);
  std::free(fp->comment);
  release_handle(fp);
}

VEXO_API int vexo_mccpfp(const mcfile *src, mcfile *dest) {
  if (!src || !dest) return -1;
  try {
    return copy_file_info(src, dest);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

VEXO_API const char *vexo_which_format(const mcfile *fp) {
  static char name[VEXO_MAXLINE];
  const FormatBackend *row = fp ? find_format(fp->format) : nullptr;
  std::snprintf(name, sizeof name, "%s", row ? row->name : "unknown");
  return name;
}

}  // extern "C"
