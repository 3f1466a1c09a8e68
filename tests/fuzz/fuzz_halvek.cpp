// Fuzz target of the halvek reader: the bytes are a halvek file.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return vexo_fuzz::run_one_file(data, size, VEXO_FORMAT_HALVEK);
}
