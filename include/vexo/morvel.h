/**
 * @file morvel.h
 * @brief The morvel binary format.
 */
#ifndef VEXO_MORVEL_H
#define VEXO_MORVEL_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
