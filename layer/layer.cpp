#include "layer.h"

#include "exp.h"

#include <cmath>
#include <new>

namespace pcm {

bool createLayer(LayerState& state, std::int32_t nodeCount, double initialTemperature) {
    releaseLayer(state);
    if (nodeCount < 1) return false;
    const auto n = static_cast<std::size_t>(nodeCount);
    std::unique_ptr<double[]> current(new (std::nothrow) double[n + kSolverPadding]());
    std::unique_ptr<double[]> next(new (std::nothrow) double[n + kSolverPadding]());
    std::unique_ptr<double[]> exponents(new (std::nothrow) double[n + kSolverPadding]());
    if (!current || !next || !exponents) return false;
    for (std::size_t i = 0; i < n; ++i) current[i] = initialTemperature;
    state.nodeTemperatures = std::move(current);
    state.nextTemperatures = std::move(next);
    state.peakExponents = std::move(exponents);
    state.nodeCount = nodeCount;
    return true;
}

void releaseLayer(LayerState& state) {
    state.nodeTemperatures.reset();
    state.nextTemperatures.reset();
    state.peakExponents.reset();
    state.nodeCount = 0;
}

MaterialLaw materialLaw(const LayerInputs& in) {
    return {in.baseSpecificHeat, in.peakSpecificHeat, in.peakTemperature, -1.0 / in.peakWidth};
}

double effectiveHeatCapacity(const MaterialLaw& law, double T) {
    const double d = T - law.peakTemperature;
    return law.baseSpecificHeat + law.peakSpecificHeat * numeric::exp(d * d * law.k);
}

namespace {

// The smallest of the three stability bounds, s.
double stableSubStep(const LayerInputs& in) {
    const double lambda = in.conductivity;
    const double rho = in.density;
    const double c = in.baseSpecificHeat;
    const double dx = in.nodeSpacing;

    const double c1 = dx * c * rho;       // heat capacity of a full slice per face area
    const double c2 = dx * c * dx * rho;  // c1 * dx, formed in this order

    double stableStep = c2 / (2.0 * lambda);
    const double leftBound = 1.0 / (2.0 * in.leftFilmCoefficient / c1 + 2.0 * lambda / c2);
    const double rightBound = 1.0 / (2.0 * in.rightFilmCoefficient / c1 + 2.0 * lambda / c2);
    // Strict tests: an equal bound or a NaN on either side keeps the current one.
    if (leftBound < stableStep) stableStep = leftBound;
    if (rightBound < stableStep) stableStep = rightBound;
    return stableStep;
}

// The rounded-up count as a 32-bit integer: an infinite, NaN or out-of-range
// count advances nothing.
std::int32_t subStepCountOf(double count) {
    if (count >= -2147483648.0 && count <= 2147483647.0) return static_cast<std::int32_t>(count);
    return 0;
}

}  // namespace

SubStep chooseSubStep(const LayerInputs& in, double hostStepHours) {
    const double stableStep = stableSubStep(in);
    const std::int32_t subStepCount = subStepCountOf(std::ceil(hostStepHours / stableStep * 3600.0));
    const double subStep = hostStepHours * 3600.0 / static_cast<double>(subStepCount);
    return {stableStep, subStepCount, subStep};
}

SubStep chooseSubStepSeconds(const LayerInputs& in, double stepSeconds) {
    const double stableStep = stableSubStep(in);
    const std::int32_t subStepCount = subStepCountOf(std::ceil(stepSeconds / stableStep));
    const double subStep = stepSeconds / static_cast<double>(subStepCount);
    return {stableStep, subStepCount, subStep};
}

bool advancesLayer(const LayerState& state, std::int32_t subStepCount) {
    return subStepCount > 0 && state.nodeCount >= 2 && state.holdsLayer() && state.nextTemperatures &&
           state.peakExponents;
}

}  // namespace pcm
