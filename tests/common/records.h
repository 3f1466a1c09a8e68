// Records that initialise and free themselves, for the tests of every
// subsystem.
#ifndef VEXO_TESTS_COMMON_RECORDS_H
#define VEXO_TESTS_COMMON_RECORDS_H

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

#endif
