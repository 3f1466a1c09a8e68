/**
 * @file model.h
 * @brief Events, headers and definitions in memory: life cycle, editing, hit order.
 */
#ifndef VEXO_MODEL_H
#define VEXO_MODEL_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
