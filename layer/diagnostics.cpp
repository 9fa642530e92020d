#include "diagnostics.h"

#include <cmath>
#include <numbers>

#include "erf.h"

namespace pcm {
namespace {

// The slice a node stands for, in node spacings: half at the faces.
double sliceWeight(std::int32_t i, std::int32_t nodeCount) { return i == 0 || i == nodeCount - 1 ? 0.5 : 1.0; }

// Sum over the slices of weight(i) * f(T[i]), in node order.  One node stands
// for the whole layer alone (weight 1).
template <class F>
double sliceSum(const double* T, std::int32_t nodeCount, F f) {
    if (nodeCount == 1) return f(T[0]);
    double sum = 0;
    for (std::int32_t i = 0; i < nodeCount; ++i) sum += sliceWeight(i, nodeCount) * f(T[i]);
    return sum;
}

}  // namespace

FaceHeatFlows advanceLayerMeasured(LayerState& state, std::int32_t subStepCount, double subStep,
                                   const LayerInputs& in) {
    FaceTemperatureSums sums;
    const bool advances = advancesLayer(state, subStepCount);
    advanceLayer(state, subStepCount, subStep, in, &sums);
    if (!advances) return {};
    return meanFaceHeatFlows(sums, subStepCount, in);
}

FaceHeatFlows meanFaceHeatFlows(const FaceTemperatureSums& sums, std::int32_t subStepCount, const LayerInputs& in) {
    // The mean of h (Tf - T[k]) + q over the sub-steps is h (Tf - mean T[k]) + q.
    const double count = static_cast<double>(subStepCount);
    return {in.leftFilmCoefficient * (in.leftFluidTemperature - sums.left / count) + in.leftHeatFlux,
            in.rightFilmCoefficient * (in.rightFluidTemperature - sums.right / count) + in.rightHeatFlux};
}

FaceHeatFlows faceHeatFlows(const double* T, std::int32_t nodeCount, const LayerInputs& in) {
    if (nodeCount < 1) return {};
    return {in.leftFilmCoefficient * (in.leftFluidTemperature - T[0]) + in.leftHeatFlux,
            in.rightFilmCoefficient * (in.rightFluidTemperature - T[nodeCount - 1]) + in.rightHeatFlux};
}

double storedHeat(const double* T, std::int32_t nodeCount, const LayerInputs& in) {
    if (nodeCount < 1) return 0;
    const double base = in.baseSpecificHeat;
    const double initial = in.initialTemperature;
    double sum = 0;
    if (in.peakSpecificHeat == 0) {
        sum = sliceSum(T, nodeCount, [&](double t) { return base * (t - initial); });
    } else {
        // The peak's integral: peak sqrt(pi width) / 2 per unit of erf.
        const double root = std::sqrt(in.peakWidth);
        const double latent = in.peakSpecificHeat * std::sqrt(std::numbers::pi * in.peakWidth) / 2.0;
        const double erfInitial = numeric::erf((initial - in.peakTemperature) / root);
        sum = sliceSum(T, nodeCount, [&](double t) {
            return base * (t - initial) + latent * (numeric::erf((t - in.peakTemperature) / root) - erfInitial);
        });
    }
    // One node stands for the whole thickness; otherwise slices of nodeSpacing.
    const double width = nodeCount == 1 ? in.thickness : in.nodeSpacing;
    return in.density * width * sum;
}

double meltedFraction(const double* T, std::int32_t nodeCount, const LayerInputs& in) {
    if (nodeCount < 1) return 0;
    const double root = std::sqrt(in.peakWidth);
    const double sum =
        sliceSum(T, nodeCount, [&](double t) { return 0.5 * (1.0 + numeric::erf((t - in.peakTemperature) / root)); });
    return nodeCount == 1 ? sum : sum / static_cast<double>(nodeCount - 1);
}

}  // namespace pcm
