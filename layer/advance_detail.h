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
