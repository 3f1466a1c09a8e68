/**
 * @file vexo.h
 * @brief The public interface of libvexo: read, write, edit and analyse the
 *        event files of neutrino telescopes. Plain C99, usable from C++.
 */
#ifndef VEXO_H
#define VEXO_H

#include "vexo/defs.h"
#include "vexo/records.h"
#include "vexo/model.h"
#include "vexo/messages.h"
#include "vexo/io.h"
#include "vexo/f2000.h"
#include "vexo/f2000_fields.h"
#include "vexo/halvek.h"
#include "vexo/qel.h"
#include "vexo/morvel.h"
#include "vexo/physics.h"
#include "vexo/pandel.h"
#include "vexo/geometry.h"
#include "vexo/utils.h"
#include "vexo/sky.h"

#endif
