// Many independent layers advanced together, one layer per vector lane.
//
// A single thin layer (a handful of nodes) keeps one register busy with one
// long chain per sub-step: exponent, exponential, specific heat, division,
// update, and the next sub-step waits for it.  Independent layers with the
// same node count have the same shape of work, so the batch engine lays them
// side by side: node i of up to 8 layers (AVX-512; 4 with AVX2+FMA, 2 on the
// portable level every other build runs) fills one register, and one pass of
// the register loop advances all of them by a sub-step.
//
// Each lane performs, on its own layer's values, exactly the operations of
// the literal update in exactly their order, so every layer ends with the
// bits advanceLayer gives it alone.  Layers that need fewer sub-steps than
// their neighbours in the register stop when they are done: their lanes keep
// their temperatures (and face sums) unchanged while the others run on.  A
// node whose exponent lies below peakSkipThreshold takes the base specific
// heat without an exponential, lane by lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "layer.h"
#include "simd_level.h"

namespace pcm {

// One layer's share of a batched advance: the arguments advanceLayer takes.
struct BatchedLayer {
    LayerState* state = nullptr;
    std::int32_t subStepCount = 0;
    double subStep = 0;
    const LayerInputs* inputs = nullptr;
    FaceTemperatureSums* faceSums = nullptr;  // optional
};

// The engine's working memory, kept by the caller between calls so that
// repeated advances of the same batch allocate nothing.
struct BatchScratch {
    std::vector<double> temperatures;  // two interleaved node arrays of one register of layers
    std::vector<std::size_t> order;    // the layers sorted by node count
};

// Advances every layer as advanceLayer(*state, subStepCount, subStep,
// *inputs, faceSums) would, each to the same bits.  Layers with the same node
// count share registers; any mix of node counts is accepted.  Each layer's
// state must appear at most once.
void advanceLayers(BatchScratch& scratch, std::span<const BatchedLayer> layers);

namespace detail {

// advanceLayers on a chosen instruction-set level, for tests and benchmarks.
// Returns false, doing nothing, when the build or the processor lacks it.
bool advanceLayersAt(numeric::SimdLevel level, BatchScratch& scratch, std::span<const BatchedLayer> layers);

}  // namespace detail

}  // namespace pcm
