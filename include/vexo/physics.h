/**
 * @file physics.h
 * @brief Special functions, integration and vector helpers.
 */
#ifndef VEXO_PHYSICS_H
#define VEXO_PHYSICS_H

#include "records.h"

VEXO_BEGIN_DECLS

/**
 * @brief Round to the nearest integer, halves away from zero.
 *
 * 2.5 gives 3, -2.5 gives -3, 0.49999999999999994 gives 0.
 * @param[in] a the value.
 * @return the nearest integer; values beyond the range of long give
 *         LONG_MIN or LONG_MAX, NaN gives 0.
 */
VEXO_API long vexo_nint(double a);

/**
 * @brief Natural logarithm of the absolute value of the gamma function.
 * @param[in] xx the argument.
 * @return ln |Gamma(xx)|. Not reentrant (the platform's function sets the
 *         global sign variable).
 */
VEXO_API double vexo_lgamma(double xx);

/**
 * @brief Regularised lower incomplete gamma function P(a, x).
 *
 * Series for x < a + 1, continued fraction otherwise, to a relative
 * accuracy of 3e-7 within 100 iterations. When the iterations run out a
 * message is written to standard error and the last approximation is
 * returned.
 * @param[in] a the shape, > 0.
 * @param[in] x the argument, >= 0.
 * @return P(a, x) in [0, 1]; 0 when x < 0 or a <= 0.
 */
VEXO_API double vexo_gamac(double a, double x);

/**
 * @brief Integral of @p func from @p a to @p b by trapezoid refinement.
 *
 * Stops when two successive stages agree to a relative 3e-7 (at the second
 * stage at the earliest). Uses the estimate kept by vexo_trapzd: an
 * integrand must not call vexo_qtrap itself.
 * @param[in] func the integrand.
 * @param[in] a    lower limit.
 * @param[in] b    upper limit.
 * @return the integral; 0 after 20 stages without agreement (a message is
 *         written to standard error).
 */
VEXO_API double vexo_qtrap(double (*func)(double), double a, double b);

/**
 * @brief Stage @p n of the refined trapezoid rule.
 *
 * Call with n = 1, 2, 3, ... in turn: stage 1 evaluates the end points,
 * stage n >= 2 adds 2^(n-2) midpoints to the estimate of stage n - 1, which
 * is kept in one static value (not reentrant). n < 1 counts as 1; a stage
 * above 32 would take too long and returns the kept estimate unchanged.
 * @param[in] func the integrand.
 * @param[in] a    lower limit.
 * @param[in] b    upper limit.
 * @param[in] n    the stage.
 * @return the refined estimate.
 */
VEXO_API double vexo_trapzd(double (*func)(double), double a, double b, int n);

/**
 * @brief Cross product of two 3-vectors (x, y, z).
 * @param[in]  a first factor.
 * @param[in]  b second factor.
 * @param[out] c a x b; may be @p a or @p b itself.
 */
VEXO_API void vexo_vecprod(const double *a, const double *b, double *c);

/**
 * @brief Scalar product of two 3-vectors (x, y, z).
 * @return a . b; 0 when a pointer is NULL.
 */
VEXO_API double vexo_scalprod(const double *a, const double *b);

VEXO_END_DECLS

#endif
