/*
 * Turns an error code into text for the user and, where a file position helps, reports how far the
 * handle had got. One constant table links each code to its lines and to a flag asking for that
 * report. vexo_err_print prints the matching lines and then the report, while vexo_error_text
 * hands back just the first line. A code without a row gets a general message plus the report from
 * the former and NULL from the latter. The handle is only read.
 */
#include "vexo/io.h"
#include "vexo/messages.h"

#include <cstring>

namespace vexo::detail {
namespace {

constexpr const char *kForceHint = "Try to force the reading by using: zavelt -f";

struct ErrorText {
  VEXO_ERROR_T code;
  const char *lines[3];  // unused entries are nullptr
  bool report;           // whether the file-position report follows
};

// The first matching row wins, so codes should stay unique. The first text of a row must be set,
// because vexo_error_text returns it without looking further.
constexpr ErrorText kErrorTexts[] = {
    {VEXO_IO_OK, {"No error occured", nullptr, nullptr}, false},
    {VEXO_EOF, {"unexpected End Of File occured", nullptr, nullptr}, false},
    {VEXO_ILF, {" Illegal Format occured !", kForceHint, nullptr}, true},
    {VEXO_UNKNOWN_FORMAT, {" Unknown File Format !", nullptr, nullptr}, true},
    {VEXO_UNKNOWN_FORMAT_VERSION, {" Unknown File Format Version!", nullptr, nullptr}, true},
    {VEXO_INCONSISTENT_GEOMETRY,
     {" Something is wrong/inconsistent with the File header !", nullptr, nullptr},
     true},
    {VEXO_LINE_NOT_PARSED, {" Last line could not be parsed !", kForceHint, nullptr}, true},
    {VEXO_TOO_MANY_CHANNELS,
     {"Too many channel,  number larger VEXO_MAXCHANNEL", nullptr, nullptr},
     true},
    {VEXO_HEADERTAG_NOTFOUND, {"Headertag  not found !", kForceHint, nullptr}, true},
    {VEXO_EVENT_NOT_RECOGNIZED,
     {"The current f2000 block is not recognized !", kForceHint, nullptr},
     true},
    {VEXO_EE_NOT_RECOGNIZED,
     {"The end of the current f2000 block was not recognized !", kForceHint, nullptr},
     true},
    {VEXO_LINE_EMPTY,
     {"The f2000 line is empty  !", "Usually no need to worry (try zavelt -f)", nullptr},
     true},
    {VEXO_LIBRARY_ERROR,
     {" An vexo programming error occured !", " This catches things which hould not happen",
      " Please report the problem to vexo-maintainers@lists.vexo.org"},
     true},
    {VEXO_WRITE_ERROR,
     {" Writing the output failed !", " (disk full, broken pipe or failing compressor)", nullptr},
     true},
};

// The handle belongs to the caller and its buffers may have been filled by
// a failed read: never print past the end of a buffer.
int bounded_length(const char *text, std::size_t room) {
  // The result serves as the precision of "%.*s", which has to be an int. A buffer without a NUL
  // yields its full size, so printing stops at its end.
  return static_cast<int>(strnlen(text, room));
}

void err_mcfp(const mcfile *fp) {
  if (fp == nullptr) {
    vexo_warnprintf(" No File-pointer MCFILE available ");
    return;
  }
  vexo_errorprintf(" File-format=%s major=%i minor=%i mode=%s", vexo_which_format(fp),
                   fp->fmajor, fp->fminor, fp->mode == 0 ? "READ" : "WRITE");
  // sizeof gives the room only because last_line is an array; were it a pointer, the bound would
  // be the size of the pointer.
  vexo_errorprintf("    Last read record or line = %i (\"%.*s\")", fp->fpos,
                   bounded_length(fp->last_line, sizeof fp->last_line), fp->last_line);
  if (fp->format == VEXO_FORMAT_F2000) {
    // This state has meaning only for an F2000 handle, hence the format test before it is read.
    const f2000_fp_t &f = fp->info.f2000;
    vexo_errorprintf("  Last line which failed to be parsed %i=(\"%.*s\")", f.errline,
                     bounded_length(f.parse_line, sizeof f.parse_line), f.parse_line);
  }
  if (fp->sloppy) {
    vexo_warnprintf(" Because of the sloppy reading mode the error may");
    vexo_warnprintf("  have occured earlier than the quoted line !!!");
    vexo_warnprintf("  Try zavelt without \"-f\"");
  }
}

}  // namespace
}  // namespace vexo::detail

// VEXO_EOF prints one line and stops; VEXO_LINE_EMPTY prints two and then the position report. A
// null handle is allowed, as err_mcfp answers it with a warning.
extern "C" void vexo_err_print(mcfile *fp, VEXO_ERROR_T ierr) {
  for (const auto &e : vexo::detail::kErrorTexts) {
    if (e.code != ierr) continue;
    for (const char *line : e.lines)
      if (line != nullptr) vexo_errorprintf("%s", line);
    if (e.report) vexo::detail::err_mcfp(fp);
    return;
  }
  // Reached only when no row matched, so the number itself is printed to identify the code.
  vexo_errorprintf(" The unspecified error(%i) occured !", static_cast<int>(ierr));
  vexo_errorprintf(" This catches all errors with no further help");
  vexo::detail::err_mcfp(fp);
}

// The text is a string literal: the caller must not free it, and has to expect NULL for a code
// without a row.
extern "C" const char *vexo_error_text(VEXO_ERROR_T ierr) {
  for (const auto &e : vexo::detail::kErrorTexts)
    if (e.code == ierr) return e.lines[0];
  return nullptr;
}
