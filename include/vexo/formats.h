/**
 * @file formats.h
 * @brief The halvek, qel and morvel formats.
 */
#ifndef VEXO_FORMATS_H
#define VEXO_FORMATS_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
