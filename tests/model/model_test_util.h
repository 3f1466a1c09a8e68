// Small helpers shared by the data-model tests.
#ifndef VEXO_TESTS_MODEL_TEST_UTIL_H
#define VEXO_TESTS_MODEL_TEST_UTIL_H

#include <memory>

#include "common/records.h"
#include "vexo/model.h"


// Builds a hit from the library's defaults plus a channel, time and id, and appends lists of hits
// to an event in order.
inline mhit make_hit(int ch, float t, int id = -1) {
  mhit h;
  vexo_init_mhit(&h);
  h.ch = ch;
  h.t = t;
  h.id = id;
  return h;
}

inline void add_hits(mevt *ev, std::initializer_list<mhit> hits) {
  for (const mhit &h : hits) vexo_add_mhit(ev, &h, ev->nhits);
}

#endif
