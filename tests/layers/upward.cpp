// Compiled with the include path of the io layer: the formats' headers lie
// above it, so this must not compile.
#include "f2000/reader_internal.h"
