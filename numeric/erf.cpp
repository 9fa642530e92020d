// The error function from a table of Taylor series about the centres j/8.
//
// For |x| = j/8 + h with |h| <= 1/16, erf(|x|) = erf(j/8) + h P_j(h), P_j a
// polynomial of degree kErfDegree - 1 whose coefficients (and erf(j/8), as a
// head and a tail) MPFR computed once (tests/numeric/make_erf_table.cpp).
// The terms left out are below 2^-64 of the value.  The subtraction
// h = |x| - j/8 is exact (|x| and j/8 lie within a factor of two, or j = 0)
// but for |x| less than 2^-57 below 1/16, which 8|x| + 0.5 rounds into the
// interval about 1/8: their h is off by at most 2^-57, half a unit of the
// result's last place, which the tests of the joins cover.  P_j is evaluated by Horner's rule, every step one rounded multiply and
// one rounded add, in a fixed order: no fused multiply-add, no library call,
// so the bits cannot depend on the platform.  |h P_j(h)| is at most about
// half of erf(j/8) (at j = 1) and far less elsewhere, so its rounding errors
// add well under one unit in the last place to the head.
#include "erf.h"

#include <cmath>

namespace pcm::numeric {
namespace {
#include "erf_table.inc"
// Every argument below kErfOneFrom has its centre in the table.
static_assert(static_cast<int>(kErfOneFrom * 8.0 + 0.5) < kErfCentres);
}  // namespace

double erf(double x) {
    if (x != x) return x + x;  // NaN in, NaN out
    const double a = std::fabs(x);
    double y = 1.0;
    if (a < kErfOneFrom) {
        const int j = static_cast<int>(a * 8.0 + 0.5);
        const double h = a - j * 0.125;
        const double* c = kErfSeries[j];
        double p = c[kErfDegree - 1];
        for (int n = kErfDegree - 2; n >= 0; --n) p = p * h + c[n];
        y = kErfHead[j] + (kErfTail[j] + p * h);
    }
    return std::copysign(y, x);
}

}  // namespace pcm::numeric
