// The error function, computed with IEEE double operations alone, so that
// it gives the same bits on every platform.
//
// The runner's stored heat and melted fraction integrate the material law's
// Gaussian peak, which is erf.  A C library's erf differs in its last bits
// from one library to the next (glibc's 32-bit x86, x86-64 and ARM64 builds
// disagree), and those differences would reach the result tables; this one
// is the same wherever it runs.  It is not correctly rounded, but within one
// unit in the last place of the exact value (the MPFR test checks it).
#pragma once

namespace pcm::numeric {

// erf(x) = 2/sqrt(pi) * integral from 0 to x of e^(-t^2) dt.  Odd:
// erf(-x) = -erf(x), erf(±0) = ±0; ±1 from the smallest x whose erf rounds
// to 1 (about 5.92) up to ±inf; NaN gives NaN.
double erf(double x);

}  // namespace pcm::numeric
