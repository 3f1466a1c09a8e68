// Fuzz target of the F2000 reader: the bytes are an F2000 file.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return vexo_fuzz::run_one_file(data, size, VEXO_FORMAT_F2000);
}
