// The registry of file formats.
#include "api/registry_internal.h"

#include <vector>

namespace vexo::detail {
namespace {

std::vector<const FormatBackend *> &rows() {
  // The order decides recognition: an F2000 version line is also a halvek
  // version line, so F2000 is tried first.
  static std::vector<const FormatBackend *> r = {&kF2000Backend, &kHalvekBackend, &kQelBackend,
                                                 &kMorvelBackend};
  return r;
}

}  // namespace

const FormatBackend *find_format(int code) {
  for (const FormatBackend *row : rows())
    if (row->code == code) return row;
  return nullptr;
}

const FormatBackend *const *all_formats(std::size_t *n) {
  *n = rows().size();
  return rows().data();
}

bool register_format(const FormatBackend *row) {
  if (row == nullptr || find_format(row->code) != nullptr || row->name == nullptr ||
      row->init == nullptr || row->read_preamble == nullptr || row->read_header == nullptr ||
      row->write_header == nullptr || row->read_event == nullptr || row->skip_event == nullptr ||
      row->write_event == nullptr || row->provenance == nullptr || row->adopt == nullptr)
    return false;
  rows().push_back(row);
  return true;
}

}  // namespace vexo::detail
