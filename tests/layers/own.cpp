// Compiled with the include path of the io layer: its own headers and those
// of the layers below it are there.
#include "io/format_backend.h"
#include "model/model_internal.h"
