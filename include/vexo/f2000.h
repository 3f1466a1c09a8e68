/**
 * @file f2000.h
 * @brief The F2000 ASCII format: reader entry points, line reader and lexer.
 */
#ifndef VEXO_F2000_H
#define VEXO_F2000_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
