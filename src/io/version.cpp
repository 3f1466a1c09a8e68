/*
 * Gives C callers the library's version text through a plain function.
 */
#include "vexo/io.h"

extern "C" const char *vexo_library_version(void) { return VEXO_VERSION_TEXT; }
