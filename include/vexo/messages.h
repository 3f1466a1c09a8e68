/**
 * @file messages.h
 * @brief Message printers, error explanations, history and comment texts.
 */
#ifndef VEXO_MESSAGES_H
#define VEXO_MESSAGES_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
