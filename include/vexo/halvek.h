/**
 * @file halvek.h
 * @brief The halvek ASCII format.
 */
#ifndef VEXO_HALVEK_H
#define VEXO_HALVEK_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
