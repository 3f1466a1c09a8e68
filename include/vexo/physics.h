/**
 * @file physics.h
 * @brief Special functions, integration and vector helpers.
 */
#ifndef VEXO_PHYSICS_H
#define VEXO_PHYSICS_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
