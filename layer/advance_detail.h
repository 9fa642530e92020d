// Internals of the layer solver, exposed for its tests and benchmarks.
#pragma once

#include <cstdint>

#include "layer.h"
#include "simd_level.h"

namespace pcm::detail {

// The exponent below which the peak term of the material law cannot change
// the specific heat:  for every exponent x < peakSkipThreshold(base, peak)
// (x as the law forms it, (T - Tp) (T - Tp) k),
//
//     base + peak * exp(x) == base   (the same bits),
//
// so the exponential need not be evaluated.  Minus infinity, so that no
// exponent is below it, where the law must always be evaluated: a base that
// is zero, subnormal, infinite or NaN, a peak that is infinite or NaN, or a
// peak so much larger than the base that the bound does not fit the range of
// doubles.  The proof is beside the definition.
double peakSkipThreshold(double baseSpecificHeat, double peakSpecificHeat);

// What every sub-step of one host step shares, formed once from the layer's
// inputs and the sub-step s: the scheme's coefficients K = s k, K2 = 2 K,
// A = 2 s h and Q = 2 s q of each face, the material law, and the quotients
// of the updates at the base specific heat.  The single-layer solver and the
// batch engine both start from it, so a layer's update is written once.
struct StepConstants {
    double kk, k2, aL, qL, aR, qR;  // K, K2, A_L, Q_L, A_R, Q_R
    double dx, rho, tL, tR;
    double base, peak, tp, k;  // the material law
    double skipBelow;          // exponents below this need no exponential
    // K / (c dx dx rho), K2 / (c dx dx rho), A / (c dx rho), Q / (c dx rho)
    // at c = base.
    double baseInner, baseFaceK2, baseLeftA, baseLeftQ, baseRightA, baseRightQ;
};
StepConstants stepConstants(const LayerInputs& in, double subStep);

// advanceLayer on a chosen instruction-set level (advanceLayer itself runs on
// numeric::simdLevel()), so tests and benchmarks can run every path.
// Returns false, doing nothing, when the build or the processor lacks it.
bool advanceLayerAt(numeric::SimdLevel level, LayerState& state, std::int32_t subStepCount, double subStep,
                    const LayerInputs& in, FaceTemperatureSums* faceSums = nullptr);

// advanceLayerUnlessStopped on a chosen instruction-set level.  Returns false
// when it gave up, and also, doing nothing, when the build or the processor
// lacks the level (check numeric::hasSimdLevel first).
bool advanceLayerUnlessStoppedAt(numeric::SimdLevel level, LayerState& state, std::int32_t subStepCount,
                                 double subStep, const LayerInputs& in, FaceTemperatureSums* faceSums,
                                 const std::atomic<bool>& stop);

}  // namespace pcm::detail
