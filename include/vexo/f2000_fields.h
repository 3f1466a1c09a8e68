/**
 * @file f2000_fields.h
 * @brief F2000 field encodings, identifier tables and the F2000 writer.
 */
#ifndef VEXO_F2000_FIELDS_H
#define VEXO_F2000_FIELDS_H

#include "records.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
