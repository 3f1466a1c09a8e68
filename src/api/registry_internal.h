// The registry of file formats: every format's backend row, in the order in
// which the line formats are tried on a file's first line.
#ifndef VEXO_API_REGISTRY_INTERNAL_H
#define VEXO_API_REGISTRY_INTERNAL_H

#include <cstddef>

#include "io/format_backend.h"

namespace vexo::detail {

// The rows of the library's formats, each defined beside its format.
extern const FormatBackend kF2000Backend;
extern const FormatBackend kHalvekBackend;
extern const FormatBackend kQelBackend;
extern const FormatBackend kMorvelBackend;

/// The row of a format code, or nullptr when no format has that code.
const FormatBackend *find_format(int code);

/// The rows in recognition order; @p n receives their number.
const FormatBackend *const *all_formats(std::size_t *n);

/// Add a format (a program's or a test's own): its row is tried after the
/// library's formats. Not to be called while handles are being opened in
/// other threads. Returns false when the code is taken already or the row
/// lacks one of its operations.
bool register_format(const FormatBackend *row);

}  // namespace vexo::detail

#endif
