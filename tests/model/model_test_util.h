// Small helpers shared by the data-model tests.
#ifndef VEXO_TESTS_MODEL_TEST_UTIL_H
#define VEXO_TESTS_MODEL_TEST_UTIL_H

#include <memory>

#include "vexo/model.h"

// An initialised event that frees itself.
struct Event {
  mevt ev;
  Event() { vexo_init_mevt(&ev); }
  ~Event() { vexo_free_mevt(&ev); }
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;
  mevt *operator->() { return &ev; }
  mevt *get() { return &ev; }
};

// A header is too large for the stack; keep it on the heap.
struct Header {
  std::unique_ptr<array> ar{new array};
  Header() { vexo_init_array(ar.get()); }
  ~Header() { vexo_free_array(ar.get()); }
  Header(const Header &) = delete;
  Header &operator=(const Header &) = delete;
  array *operator->() { return ar.get(); }
  array *get() { return ar.get(); }
};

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
