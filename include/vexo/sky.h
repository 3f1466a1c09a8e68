/**
 * @file sky.h
 * @brief Time scales.
 */
#ifndef VEXO_SKY_H
#define VEXO_SKY_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
