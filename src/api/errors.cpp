/*
 * Turns the library's result codes into text, either as one short description or as an explanation
 * printed through the message functions with a report on the handle. One constant table serves
 * both uses and is searched by code. A row with explanation lines prints them and then, if it asks
 * for it, the report; a code without such lines, or without a row, gets a general message and
 * always the report. Nothing here changes the handle or the table, and a null handle is accepted.
 */
#include "vexo/halvek.h"
#include "vexo/io.h"
#include "vexo/messages.h"
#include "vexo/morvel.h"
#include "vexo/qel.h"

#include <cstring>

namespace vexo::detail {
namespace {

// Shared by several rows as their second line, so a change of wording here shows in the output of
// each of those codes.
constexpr const char *kForceHint = "Try to force the reading by using: zavelt -f";

// One row per published result code: the short description that
// vexo_strerror gives and the explanation that vexo_err_print prints. The
// format codes have no explanation of their own: vexo_err_print treats them
// as unspecified errors, as it always has.
struct ErrorText {
  // The search key. Two rows with the same value would leave the later one unreachable, because
  // the search stops at the first match.
  int code;
  const char *text;      // vexo_strerror's description
  const char *lines[3];  // vexo_err_print's lines; unused entries are nullptr
  // Consulted only when the row has explanation lines; a row whose lines are {} gets the report
  // whatever stands here. It is false for success and end of input, which say nothing about a
  // faulty place in the file.
  bool report;           // whether the file-position report follows
};

// An empty {} sets all three line pointers to nullptr, and the first pointer alone decides whether
// a row counts as explained. A new row with an explanation must therefore fill its lines from the
// front. The text may not be left out, since vexo_strerror returns it unchecked.
constexpr ErrorText kErrorTexts[] = {
    {VEXO_IO_OK, "success", {"No error occured", nullptr, nullptr}, false},
    {VEXO_EOF, "end of the input", {"unexpected End Of File occured", nullptr, nullptr}, false},
    {VEXO_ILF,
     "illegal format: a line or record with the wrong number or form of fields",
     {" Illegal Format occured !", kForceHint, nullptr},
     true},
    {VEXO_UNKNOWN_FORMAT,
     "unknown file format",
     {" Unknown File Format !", nullptr, nullptr},
     true},
    {VEXO_UNKNOWN_FORMAT_VERSION,
     "unsupported file format version",
     {" Unknown File Format Version!", nullptr, nullptr},
     true},
    {VEXO_INCONSISTENT_GEOMETRY,
     "the file header contradicts itself",
     {" Something is wrong/inconsistent with the File header !", nullptr, nullptr},
     true},
    {VEXO_LINE_NOT_PARSED,
     "a line with content its type does not allow",
     {" Last line could not be parsed !", kForceHint, nullptr},
     true},
    {VEXO_TOO_MANY_CHANNELS,
     "more channels than a header holds",
     {"Too many channel,  number larger VEXO_MAXCHANNEL", nullptr, nullptr},
     true},
    {VEXO_HEADERTAG_NOTFOUND,
     "an event block refers to a definition the header does not hold",
     {"Headertag  not found !", kForceHint, nullptr},
     true},
    {VEXO_EVENT_NOT_RECOGNIZED,
     "a line that fits no line type allowed where it stands",
     {"The current f2000 block is not recognized !", kForceHint, nullptr},
     true},
    {VEXO_EE_NOT_RECOGNIZED,
     "the end of a block was not recognised",
     {"The end of the current f2000 block was not recognized !", kForceHint, nullptr},
     true},
    {VEXO_LINE_EMPTY,
     "an empty line",
     {"The f2000 line is empty  !", "Usually no need to worry (try zavelt -f)", nullptr},
     true},
    {VEXO_LIBRARY_ERROR,
     "library error: a bad argument, a failed allocation or an impossible state",
     {" An vexo programming error occured !", " This catches things which hould not happen",
      " Please report the problem to vexo-maintainers@lists.vexo.org"},
     true},
    {VEXO_WRITE_ERROR,
     "writing the output failed (disk full, broken pipe or failing compressor)",
     {" Writing the output failed !", " (disk full, broken pipe or failing compressor)", nullptr},
     true},

    {VEXO_MORVEL_HDR_SHORT_GEO, "morvel header shorter than its geometry", {}, true},
    {VEXO_MORVEL_HDR_TOO_MANY_CH, "morvel header with more than 16384 channels", {}, true},
    {VEXO_MORVEL_HDR_NO_CH, "morvel header without channels", {}, true},
    {VEXO_MORVEL_HDR_NO_STR, "morvel header without strings", {}, true},
    {VEXO_MORVEL_HDR_SHORT_CAL, "morvel header shorter than its calibration", {}, true},
    {VEXO_MORVEL_BAD_DIALECT, "unknown morvel dialect", {}, true},
    {VEXO_MORVEL_KRAVIN_SHORT, "morvel Kravin record too short", {}, true},
    {VEXO_MORVEL_KRAVIN_NO_HITS, "morvel Old Kravin record without hits", {}, true},
    {VEXO_MORVEL_KRAVIN_HIT_COUNT, "morvel New Kravin hit counts disagree", {}, true},
    {VEXO_MORVEL_KRAVIN_SHORT_HITS, "morvel Kravin record too short for its hits", {}, true},
    // One value, two published names.
    {VEXO_MORVEL_KRAVIN_BAD_FIT,
     "morvel Kravin fit part of 3 to 8 words, or qel geometry file differs from the header",
     {},
     true},
    {VEXO_MORVEL_LURVIK_SHORT, "morvel Lurvik record too short", {}, true},
    {VEXO_MORVEL_LURVIK_SHORT_HITS, "morvel Lurvik record too short for its muons and hits", {},
     true},
    {VEXO_MORVEL_DATA_SHORT, "morvel data record too short", {}, true},
    {VEXO_MORVEL_DATA_SHORT_HITS, "morvel data record too short for its hits", {}, true},
    {VEXO_MORVEL_DATA_BAD_FIT, "morvel data fit part of 3 to 8 words", {}, true},
    {VEXO_MORVEL_NEGATIVE_COUNT, "morvel record with a negative word count", {}, true},
    {VEXO_MORVEL_NOT_REPRESENTABLE, "the event holds what a morvel record cannot carry", {},
     true},

    {VEXO_HALVEK_SHORT_E, "halvek E line with fewer than 2 fields", {}, true},
    {VEXO_HALVEK_SHORT_F, "halvek F line with fewer than 10 fields", {}, true},
    {VEXO_HALVEK_ADD_FIT, "halvek fit could not be added", {}, true},
    {VEXO_HALVEK_TOO_MANY_H, "more halvek H lines than announced", {}, true},
    {VEXO_HALVEK_SHORT_H, "halvek H line with fewer than 5 fields", {}, true},
    {VEXO_HALVEK_TOO_MANY_T, "more halvek T lines than announced", {}, true},
    {VEXO_HALVEK_BAD_T, "halvek T line with other than 10 or 11 fields", {}, true},
    {VEXO_HALVEK_USER_BLOCK, "halvek user block could not be added or removed", {}, true},
    {VEXO_HALVEK_HEADER_IN_EVENT, "halvek header line inside an event", {}, true},
    {VEXO_HALVEK_BAD_RUN_LINE, "halvek run line with other than 7 or 8 fields", {}, true},
    {VEXO_HALVEK_BAD_VERSION, "halvek version line without a number", {}, true},
    {VEXO_HALVEK_SHORT_P, "halvek P line with 1 to 7 fields", {}, true},
    {VEXO_HALVEK_BAD_CHANNEL, "halvek P line with a channel outside the detector", {}, true},
    {VEXO_HALVEK_BAD_ORIENTATION, "halvek P line with an orientation outside 0 to 2", {}, true},

    {VEXO_QEL_GEO_OPEN, "qel geometry file cannot be opened", {}, true},
    {VEXO_QEL_OLD_VERSION, "qel events of a file version below 2", {}, true},
    {VEXO_QEL_SECOND_DH, "qel DH record after a DH or EH", {}, true},
    {VEXO_QEL_SECOND_EH, "qel EH record after a DH or EH", {}, true},
    {VEXO_QEL_BAD_MU, "bad qel MU record", {}, true},
    {VEXO_QEL_BAD_SH, "bad qel SH record", {}, true},
    {VEXO_QEL_SHORT_FT, "qel FT record with fewer than 5 fields", {}, true},
    {VEXO_QEL_SHORT_SP, "qel SP record with fewer than 5 fields", {}, true},
    {VEXO_QEL_BAD_HT, "bad qel HT record", {}, true},
    {VEXO_QEL_GEO_CREATE, "qel geometry file cannot be created or written", {}, true},
    {VEXO_QEL_NO_HEADER, "no qel file header line", {}, true},
};

// A linear search, enough for a short table read when something is reported. The pointer refers to
// the constant table, so it stays valid and is not to be freed.
const ErrorText *find_error(int code) {
  for (const auto &e : kErrorTexts)
    if (e.code == code) return &e;
  return nullptr;
}

// The handle belongs to the caller and its buffers may have been filled by
// a failed read: never print past the end of a buffer.
int bounded_length(const char *text, std::size_t room) {
  // strnlen stops at room when there is no terminator, so a full buffer of 80 characters gives 80
  // and a buffer holding "ab" gives 2. The cast is needed because the precision in "%.*s" is taken
  // as an int.
  return static_cast<int>(strnlen(text, room));
}

void err_mcfp(const mcfile *fp) {
  if (fp == nullptr) {
    vexo_warnprintf(" No File-pointer MCFILE available ");
    return;
  }
  // vexo_which_format answers from one static buffer that its next call overwrites; the name is
  // used up within this call. A mode other than 0 is shown as WRITE.
  vexo_errorprintf(" File-format=%s major=%i minor=%i mode=%s", vexo_which_format(fp),
                   fp->fmajor, fp->fminor, fp->mode == 0 ? "READ" : "WRITE");
  vexo_errorprintf("    Last read record or line = %i (\"%.*s\")", fp->fpos,
                   bounded_length(fp->last_line, sizeof fp->last_line), fp->last_line);
  // The parse line and its number belong to the F2000 part of the handle, so they are read only
  // when the handle has that format.
  if (fp->format == VEXO_FORMAT_F2000) {
    const f2000_fp_t &f = fp->info.f2000;
    vexo_errorprintf("  Last line which failed to be parsed %i=(\"%.*s\")", f.errline,
                     bounded_length(f.parse_line, sizeof f.parse_line), f.parse_line);
  }
  // In sloppy mode vexo_revt may skip the rest of a bad event after the error, so the handle can
  // already stand further on than the line at fault.
  if (fp->sloppy) {
    vexo_warnprintf(" Because of the sloppy reading mode the error may");
    vexo_warnprintf("  have occured earlier than the quoted line !!!");
    vexo_warnprintf("  Try zavelt without \"-f\"");
  }
}

}  // namespace
}  // namespace vexo::detail

// The code comes from the argument and not from the handle, so the caller must pass the result it
// received. For example, VEXO_EOF prints its single line and stops, while VEXO_HALVEK_SHORT_E has
// a row but no lines and falls through to the general message with its number.
extern "C" void vexo_err_print(mcfile *fp, VEXO_ERROR_T ierr) {
  using namespace vexo::detail;
  const ErrorText *e = find_error(ierr);
  if (e != nullptr && e->lines[0] != nullptr) {
    // Each text goes through "%s" and not as the format itself, so a percent sign in a table entry
    // would be printed as it is.
    for (const char *line : e->lines)
      if (line != nullptr) vexo_errorprintf("%s", line);
    if (e->report) err_mcfp(fp);
    return;
  }
  vexo_errorprintf(" The unspecified error(%i) occured !", static_cast<int>(ierr));
  vexo_errorprintf(" This catches all errors with no further help");
  err_mcfp(fp);
}

// Never returns nullptr: a code without a row gets a fixed text. The strings are literals, so the
// caller may keep the pointer but must not free or alter it.
extern "C" const char *vexo_strerror(int code) {
  const vexo::detail::ErrorText *e = vexo::detail::find_error(code);
  return e != nullptr ? e->text : "unknown result code";
}
