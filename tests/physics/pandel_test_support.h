// Quadrature and a parameter fixture shared by the Pandel tests: the oracle
// that the library's densities and cumulatives are checked against.
#ifndef VEXO_TEST_PANDEL_SUPPORT_H
#define VEXO_TEST_PANDEL_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "vexo/pandel.h"

namespace vexo_test {

using Fn = std::function<double(double)>;

inline double simpson_step(const Fn &f, double a, double b, double fa, double fm, double fb,
                           double whole, double eps, int depth) {
  const double m = 0.5 * (a + b);
  const double lm = 0.5 * (a + m), rm = 0.5 * (m + b);
  const double flm = f(lm), frm = f(rm);
  const double left = (m - a) / 6.0 * (fa + 4.0 * flm + fm);
  const double right = (b - m) / 6.0 * (fm + 4.0 * frm + fb);
  const double diff = left + right - whole;
  if (depth <= 0 || std::fabs(diff) <= 15.0 * eps) return left + right + diff / 15.0;
  return simpson_step(f, a, m, fa, flm, fm, left, eps / 2.0, depth - 1) +
         simpson_step(f, m, b, fm, frm, fb, right, eps / 2.0, depth - 1);
}

// Adaptive Simpson on [a, b] to an absolute accuracy of about eps.
inline double integrate(const Fn &f, double a, double b, double eps = 1e-10) {
  if (a == b) return 0.0;
  const double fa = f(a), fb = f(b), fm = f(0.5 * (a + b));
  const double whole = (b - a) / 6.0 * (fa + 4.0 * fm + fb);
  return simpson_step(f, a, b, fa, fm, fb, whole, eps, 40);
}

// Integral of f over (0, b] where f may grow like t^(rho - 1) at 0: with
// t = s^m, m = 2 / rho, the integrand becomes m s^(m-1) f(s^m) ~ s, smooth.
inline double integrate_from_zero(const Fn &f, double b, double rho, double eps = 1e-10) {
  if (rho >= 1.0) return integrate(f, 0.0, b, eps);
  const double m = 2.0 / rho;
  const Fn g = [&](double s) { return s > 0.0 ? m * std::pow(s, m - 1.0) * f(std::pow(s, m)) : 0.0; };
  return integrate(g, 0.0, std::pow(b, 1.0 / m), eps);
}

// Every test starts and ends with the default parameter set.
class PandelTest : public ::testing::Test {
 protected:
  void SetUp() override { vexo_td_init(&vexo_pandel_par_h2); }
  void TearDown() override { vexo_td_init(&vexo_pandel_par_h2); }
};

}  // namespace vexo_test

#endif
