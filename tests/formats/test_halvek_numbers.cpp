// The halvek event writer assembles its lines without formatted prints:
// every line must still be the bytes of the printf conversions the format
// is defined by. Checked on many random events whose values run through
// every kind of float (random bit patterns: NaN, infinities, subnormals),
// decimal values near the rounding ties of "%.2f" and "%g", and the
// extremes of the integer fields, against the same lines formatted by
// snprintf.

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "test_halvek_util.h"
#include "vexo/halvek.h"
#include "vexo/physics.h"
#include "vexo/sky.h"

namespace {

using fmt_test::Event;
using fmt_test::Handle;
using fmt_test::Header;

std::string cf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string cf(const char *fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

long mm(float metres) { return vexo_nint(static_cast<double>(metres) * 1000.0); }
double d(float f) { return static_cast<double>(f); }

// The event's lines as the C formatting gives them.
std::string c_lines(const mevt &ev, const array *ar) {
  std::string s = cf("E %i %i %lld %i %i %i %i %li %li %i %s\n", ev.enr, ev.nhits,
                     static_cast<long long>(vexo_mjd_to_unixtime(ev.mjd, ev.secs)), ev.nsecs, 0, 0, 0, static_cast<long>(ev.trigger),
                     vexo_nint(ev.t_offset), ev.ntrack, "Q1");
  for (int i = 0; i < ev.ntrack; ++i) {
    const mtrack &t = ev.gen[i];
    s += cf("T %i %li %li %li %g %g %g %li %.2f %i %li\n", t.tag, mm(t.x), mm(t.y), mm(t.z), d(t.px),
            d(t.py), d(t.pz), vexo_nint(t.e), d(t.t), t.id, mm(t.length));
  }
  for (int i = 0; i < ev.nhits; ++i) {
    const mhit &h = ev.h[i];
    s += cf("H %i %lld %g %.2f %.2f %s %i", h.str, static_cast<long long>(h.ch) + 1, d(h.tot), d(h.amp),
            d(h.t), "U0", h.mt);
    s += h.ma >= 1 ? cf(" %i\n", h.ma) : "\n";
  }
  for (int i = 0; i < ev.nfit; ++i) {
    const mtrack &t = ev.rec[i];
    float jk[7] = {-1, -1, -1, -1, -1, -1, -1};
    const mevt_special_t &r = ev.fresult[i];
    if (r.id >= 0 && r.id < ar->n_fit && vexo_is_this_jk(&ar->def_fit[r.id], &r))
      for (int k = 0; k < 7; ++k) jk[k] = r.val[k];
    s += cf("F %i %li %li %li %g %g %g %li %.2f %g %g %g %g %g %i %i %li\n",
            static_cast<int>(vexo_nint(jk[0])), mm(t.x), mm(t.y), mm(t.z), d(t.px), d(t.py), d(t.pz),
            vexo_nint(t.e), d(t.t), d(jk[1]), d(jk[2]), d(jk[3]), d(jk[4]), d(jk[5]),
            static_cast<int>(vexo_nint(jk[6])), t.id, mm(t.length));
  }
  for (int i = 0; i < ev.nuser; ++i) {
    s += "U";
    for (int k = 0; k < ev.user[i].nval; ++k) s += cf(" %g", d(ev.user[i].val[k]));
    s += "\n";
  }
  return s;
}

class Values {
 public:
  explicit Values(unsigned seed) : rng_(seed) {}

  // Any float: random bits, a decimal near a rounding tie of "%.2f" or of
  // six significant digits, a round number, or an extreme.
  float any() {
    switch (pick(0, 6)) {
      case 0: {
        std::uint32_t bits = static_cast<std::uint32_t>(rng_());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      case 1:  // k/100 + 0.005: ties of "%.2f", as near as a float gets
        return static_cast<float>(pick(-400000, 400000) / 100.0 + 0.005);
      case 2: {  // six digits and a 5: ties of "%g"
        double m = pick(100000, 999999) + 0.5;
        return static_cast<float>(m * std::pow(10.0, pick(-12, 12)));
      }
      case 3:
        return static_cast<float>(pick(-100000, 100000)) / 10.0f;
      case 4: {
        const float kEdge[] = {0.0f, -0.0f, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, 1e-45f, INFINITY,
                               -INFINITY, NAN, -NAN, 1e-5f, 99999.5f, 999999.5f, 1e6f, 0.995f, -0.005f,
                               // exact ties of "%.2f": printf rounds them to even
                               0.125f, 0.375f, -0.125f, 0.625f, 1e15f, 9.99e14f, -1e-30f};
        return kEdge[pick(0, static_cast<int>(std::size(kEdge)) - 1)];
      }
      default:
        return std::uniform_real_distribution<float>(-5000.0f, 5000.0f)(rng_);
    }
  }
  // A value that the writer rounds to an integer: in the range of a long.
  float whole() { return std::uniform_real_distribution<float>(-2e6f, 2e6f)(rng_); }
  int integer() {
    const int kEdge[] = {INT_MIN, INT_MAX, -1, 0, 1, 9, 10, -10, 99999, 100000};
    return chance() ? kEdge[pick(0, 9)] : static_cast<int>(rng_());
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance() { return pick(0, 3) == 0; }

 private:
  std::mt19937 rng_;
};

void fill_track(mtrack *t, Values &v) {
  vexo_init_mtrack(t);
  t->tag = v.integer();
  t->id = v.integer();
  t->x = v.whole() / 1000.0f;
  t->y = v.whole() / 1000.0f;
  t->z = v.whole() / 1000.0f;
  t->px = v.any();
  t->py = v.any();
  t->pz = v.any();
  t->e = v.whole();
  t->t = v.any();
  t->length = v.whole() / 1000.0f;
}

void fill_event(mevt *ev, const array *ar, Values &v) {
  vexo_clear_mevt(ev);
  ev->enr = v.integer();
  ev->mjd = v.pick(40000, 60000);
  ev->secs = v.pick(0, 86399);
  ev->nsecs = v.integer();
  ev->trigger = static_cast<unsigned>(v.integer());
  ev->t_offset = v.whole();
  for (int k = v.pick(0, 3); k > 0; --k) {
    mtrack t;
    fill_track(&t, v);
    vexo_add_gen(ev, &t, ev->ntrack);
  }
  for (int k = v.pick(0, 30); k > 0; --k) {
    mhit h;
    vexo_init_mhit(&h);
    h.str = v.integer();
    h.ch = v.pick(0, VEXO_MAXCHANNEL - 1);
    h.tot = v.any();
    h.amp = v.any();
    h.t = v.any();
    h.mt = v.integer();
    h.ma = v.chance() ? v.pick(-2, 3) : v.integer();
    vexo_add_mhit(ev, &h, ev->nhits);
  }
  for (int k = 0; k < 2; ++k) {
    mtrack f;
    fill_track(&f, v);
    mevt_special_t r;
    // Fit 0 has the jk definition; fit 1 has another one.
    vexo_init_fit_jk(&r, k);
    for (int j = 0; j < r.nval; ++j) r.val[j] = (j == 0 || j == 6) ? v.whole() : v.any();
    vexo_add_fit(ev, &f, &r, ev->nfit);
  }
  mevt_special_t u;
  vexo_init_mevt_special(&u, 0);
  u.nval = v.pick(0, 40);
  for (int j = 0; j < u.nval; ++j) u.val[j] = v.any();
  vexo_add_user(ev, &u, 0);
  (void)ar;
}

}  // namespace

TEST(HalvekNumbers, EventLinesAreThoseOfTheCFormatting) {
  Header ar;
  array_hdef_t jk, other;
  vexo_jk_to_fitdef(&jk, 0);
  vexo_init_array_hdef(&other);
  other.id = 1;
  std::strcpy(other.tag, "linefit");
  vexo_array_add_fit_def(ar.get(), &jk, 0);
  vexo_array_add_fit_def(ar.get(), &other, 1);
  ASSERT_TRUE(vexo_is_fitdef_jk(ar.get(), 0));

  Values v(20250611u);
  Event ev;
  for (int round = 0; round < 3000; ++round) {
    fill_event(ev.get(), ar.get(), v);
    Handle h(VEXO_FORMAT_HALVEK, 1);
    ASSERT_EQ(vexo_wevt_ascii(h.get(), ev.get(), ar.get()), 0);
    const std::string want = c_lines(*ev.get(), ar.get());
    const std::string got = h.text();
    if (got != want) {
      // The first line that differs tells the value.
      std::size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      std::size_t from = want.rfind('\n', at == 0 ? 0 : at - 1);
      from = from == std::string::npos ? 0 : from + 1;
      FAIL() << "event " << round << "\nwant: " << want.substr(from, want.find('\n', from) - from)
             << "\ngot:  " << got.substr(from, got.find('\n', from) - from);
    }
    // One line counted per line written.
    EXPECT_EQ(h->fpos, static_cast<int>(std::count(want.begin(), want.end(), '\n')));
  }
}
