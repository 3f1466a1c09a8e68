#include "vexo/physics.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vexo::detail {
namespace {

constexpr int kItMax = 100;     // iterations of the series and the fraction
constexpr double kEps = 3.0e-7;  // relative accuracy of P(a, x) and qtrap
constexpr int kJMax = 20;       // refinement stages of qtrap
constexpr int kMaxStage = 32;   // 2^30 new points: the last stage still sensible

// These routines report to standard error directly, without a line end,
// because the numerics sit below the message printers.
void note(const char *text) { std::fputs(text, stderr); }

// P(a, x) by its series; converges quickly for x < a + 1.
void gser(double *gamser, double a, double x, double *gln) {
  *gln = vexo_lgamma(a);
  if (x <= 0.0) {
    if (x < 0.0) note("vexo_math: x less than 0 in routine GSER");
    *gamser = 0.0;
    return;
  }
  double ap = a;
  double del = 1.0 / a;
  double sum = del;
  const double scale = std::exp(a * std::log(x) - x - *gln);
  for (int n = 1; n <= kItMax; ++n) {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * kEps) {
      *gamser = sum * scale;
      return;
    }
  }
  note("vexo_math; a too large, ITMAX too small in routine GSER");
  *gamser = sum * scale;  // the closest value reached
}

// Q(a, x) = 1 - P(a, x) by its continued fraction; for x >= a + 1.
void gcf(double *gammcf, double a, double x, double *gln) {
  *gln = vexo_lgamma(a);
  double gold = 0.0, g = 0.0, fac = 1.0;
  double b1 = 1.0, b0 = 0.0, a0 = 1.0, a1 = x;
  const double scale = std::exp(a * std::log(x) - x - *gln);
  for (int n = 1; n <= kItMax; ++n) {
    const double an = static_cast<double>(n);
    const double ana = an - a;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    const double anf = an * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      g = b1 * fac;
      if (std::fabs((g - gold) / g) < kEps) {
        *gammcf = scale * g;
        return;
      }
      gold = g;
    }
  }
  note("vexo_math: a too large, ITMAX too small in routine GCF");
  *gammcf = scale * g;  // the closest value reached
}

double trapezoid_estimate = 0.0;  // the stage last computed by vexo_trapzd

}  // namespace
}  // namespace vexo::detail

extern "C" long vexo_nint(double a) {
  if (std::isnan(a)) return 0;
  // std::round is exact and rounds halves away from zero, so it also gets
  // 0.49999999999999994 right, which a plain a + 0.5 in double would not.
  const double r = std::round(a);
  const double limit = std::ldexp(1.0, std::numeric_limits<long>::digits);
  if (r >= limit) return LONG_MAX;
  if (r < -limit) return LONG_MIN;
  return static_cast<long>(r);
}

extern "C" double vexo_lgamma(double xx) { return std::lgamma(xx); }

extern "C" double vexo_gamac(double a, double x) {
  if (x < 0.0 || a <= 0.0) return 0.0;
  double g = 0.0, gln = 0.0;
  if (x < a + 1.0) {
    vexo::detail::gser(&g, a, x, &gln);
    return g;
  }
  vexo::detail::gcf(&g, a, x, &gln);
  return 1.0 - g;
}

extern "C" double vexo_trapzd(double (*func)(double), double a, double b, int n) {
  double &s = vexo::detail::trapezoid_estimate;
  if (func == nullptr) return 0.0;
  if (n <= 1) {
    const double fa = func(a);
    const double fb = func(b);
    s = 0.5 * (b - a) * (fa + fb);
    return s;
  }
  if (n > vexo::detail::kMaxStage) return s;
  const long long it = 1LL << (n - 2);
  const double tnm = static_cast<double>(it);
  const double del = (b - a) / tnm;
  double x = a + 0.5 * del;
  double sum = 0.0;
  for (long long j = 0; j < it; ++j, x += del) sum += func(x);
  s = 0.5 * (s + (b - a) * sum / tnm);
  return s;
}

extern "C" double vexo_qtrap(double (*func)(double), double a, double b) {
  if (func == nullptr) return 0.0;
  double olds = -1.0e30;
  for (int j = 1; j <= vexo::detail::kJMax; ++j) {
    const double s = vexo_trapzd(func, a, b, j);
    if (std::fabs(s - olds) < vexo::detail::kEps * std::fabs(olds)) return s;
    olds = s;
  }
  vexo::detail::note("Too many steps in routine qtrap");
  return 0.0;
}

extern "C" void vexo_vecprod(const double *a, const double *b, double *c) {
  if (a == nullptr || b == nullptr || c == nullptr) return;
  // Computed before storing, so that c may be one of the factors.
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  c[0] = x;
  c[1] = y;
  c[2] = z;
}

extern "C" double vexo_scalprod(const double *a, const double *b) {
  if (a == nullptr || b == nullptr) return 0.0;
  return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}
