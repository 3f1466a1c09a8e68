// Fortran binding: integer functions on the event and the generated track
// shown.
#include "fortran/fortran_internal.h"
#include "vexo/geometry.h"
#include "vexo/utils.h"

using namespace vexo::detail::fortran;

namespace {

// The program may have changed nhits without rebuilding the hits; code that
// walks the hit records sees the records that exist, and the program's
// count is put back afterwards.
class AllocatedHitCount {
 public:
  AllocatedHitCount() : fortran_(fmevt_.nhits) { restore_hit_count(); }
  ~AllocatedHitCount() { fmevt_.nhits = fortran_; }
  AllocatedHitCount(const AllocatedHitCount &) = delete;
  AllocatedHitCount &operator=(const AllocatedHitCount &) = delete;

 private:
  int fortran_;
};

int particle_class(int (*is_class)(const mtrack *)) {
  if (fmevt_.ntrack <= 0) return -1;
  return is_class(&fgentrack_) != 0 ? 1 : 0;
}

int secondary(const mtrack *t) {
  mtrack copy = *t;
  return vexo_is_secondary(&copy);
}

}  // namespace

extern "C" int fvexo_get_leading_muon_(void) {
  AllocatedHitCount hits;
  const int lead = vexo_get_leading_muon(&fmevt_);
  return lead >= 0 ? lead + 1 : -1;
}
VEXO_FORTRAN_ALIAS(int, fvexo_get_leading_muon, void);

extern "C" int fvexo_is_secondary_(void) { return particle_class(secondary); }
VEXO_FORTRAN_ALIAS(int, fvexo_is_secondary, void);

extern "C" int fvexo_is_point_like_(void) { return particle_class(vexo_is_point_like); }
VEXO_FORTRAN_ALIAS(int, fvexo_is_point_like, void);

extern "C" int fvexo_is_track_like_(void) { return particle_class(vexo_is_track_like); }
VEXO_FORTRAN_ALIAS(int, fvexo_is_track_like, void);

extern "C" int fvexo_track_closest_(double *dist, double *xyz, const double *x, const double *y,
                                    const double *z) {
  return vexo_track_closest(dist, xyz, &fgentrack_, *x, *y, *z);
}
VEXO_FORTRAN_ALIAS(int, fvexo_track_closest, double *, double *, const double *, const double *,
                   const double *);
