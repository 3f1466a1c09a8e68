/**
 * @file qel.h
 * @brief The qel ASCII format and its geometry file.
 */
#ifndef VEXO_QEL_H
#define VEXO_QEL_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
