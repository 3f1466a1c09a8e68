// Fuzz target of the qel reader. The bytes are a qel event file, or a
// geometry file, a line "%%" and a qel event file. The geometry goes to a
// file of its own named by VEXO_QEL_GEO_FILE (a small default geometry when
// the input brings none).
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_common.h"

namespace {

const char kGeometry[] =
    "1730\n2\n0 0\n2\n-100\ndown.pmt\n-110\nup.pmt\n10 20\n1\n-50\ndead.pmt\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The geometry is read from a file of its own; the events from memory.
  static const std::string geometry = vexo_fuzz::temp_path("qel", ".geo");
  const char *bytes = reinterpret_cast<const char *>(data);
  const std::string_view all(bytes, size);
  const std::size_t cut = all.find("\n%%\n");
  const char *events = bytes;
  std::size_t events_size = size;
  bool ok;
  if (cut == std::string_view::npos) {
    ok = vexo_fuzz::write_file(geometry, kGeometry, sizeof kGeometry - 1);
  } else {
    ok = vexo_fuzz::write_file(geometry, bytes, cut + 1);
    events = bytes + cut + 4;
    events_size = size - cut - 4;
  }
  // The geometry file exists, so writing the header checks it against the
  // header and never rewrites it.
  if (ok && setenv("VEXO_QEL_GEO_FILE", geometry.c_str(), 1) == 0)
    vexo_fuzz::read_and_write_back(vexo_mcopen_mem(events, events_size, VEXO_FORMAT_QEL),
                                   VEXO_FORMAT_QEL);
  std::remove(geometry.c_str());
  return 0;
}
