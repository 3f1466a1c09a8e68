/**
 * @file io.h
 * @brief Opening files, dispatching header and event I/O.
 */
#ifndef VEXO_IO_H
#define VEXO_IO_H

#include "records.h"

VEXO_BEGIN_DECLS

/** @brief The library's version text, e.g. "0.1.0" (static, never freed). */
VEXO_API const char *vexo_library_version(void);

VEXO_END_DECLS

#endif
