// One layer of phase-change material: transient 1-D conduction with an
// effective heat capacity.
//
// Problem.  rho c(T) dT/dt = lambda d2T/dx2 on 0 <= x <= L, where the
// specific heat carries the latent heat as a Gaussian peak,
//
//     c(T) = baseSpecificHeat + peakSpecificHeat exp(-(T - Tp)^2 / peakWidth),
//
// so the peak stores peakSpecificHeat sqrt(pi peakWidth) J/kg beyond the base
// and no melt front has to be tracked.  Each face meets a fluid through a film
// coefficient and absorbs a heat flux (positive into the layer):
//
//     -lambda dT/dx|0 = hL (TL - T0) + qL,   lambda dT/dx|L = hR (TR - TN) + qR.
//
// Discretisation.  N equally spaced nodes, dx = L / (N - 1).  Inner nodes own a
// full slice dx, face nodes a half slice dx/2; the face balances therefore
// carry a factor 2.  Forward Euler in time, each node's specific heat taken at
// its own temperature of the previous sub-step.
//
// Stability.  With C1 = dx c rho and C2 = dx c dx rho (base specific heat: the
// effective one is never smaller, so the bound holds at every temperature):
//
//     inner nodes   s <= C2 / (2 lambda)                 (Fourier number 1/2)
//     face nodes    s <= 1 / (2h / C1 + 2 lambda / C2)
//
// One host step becomes the smallest whole number of equal sub-steps below the
// smallest bound.  Every operation is an IEEE double operation in a fixed order,
// so results are reproducible to the last bit on every platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pcm {

// The values that drive the layer over one step, formed anew for every step:
// the material and the geometry, the conditions at the faces, and the node
// spacing derived from them.
struct LayerInputs {
    // Parameters
    double conductivity = 0;        // W/(m K)
    double density = 0;             // kg/m3
    double baseSpecificHeat = 0;    // J/(kg K), away from the peak
    double peakSpecificHeat = 0;    // J/(kg K), height of the Gaussian peak
    double peakWidth = 0;           // K2, divisor of the squared distance
    std::int32_t nodeCount = 0;     // nodes across the layer (truncated)
    double thickness = 0;           // m
    double initialTemperature = 0;  // K or degC
    // Inputs
    double peakTemperature = 0;        // K or degC, centre of the peak
    double leftFluidTemperature = 0;   // K or degC
    double leftFilmCoefficient = 0;    // W/(m2 K)
    double leftHeatFlux = 0;           // W/m2, positive into the layer
    double rightFluidTemperature = 0;  // K or degC
    double rightFilmCoefficient = 0;   // W/(m2 K)
    double rightHeatFlux = 0;          // W/m2, positive into the layer
    // Derived
    double nodeSpacing = 0;  // m, thickness / (nodeCount - 1)
};

// Elements beyond the last node in each of the solver's arrays (the node
// temperatures, their scratch and the exponents): the solver works in whole
// registers of up to this many doubles.  Never read as nodes.
inline constexpr std::size_t kSolverPadding = 8;

// The layer's own state between steps: its node temperatures and the
// solver's scratch.
struct LayerState {
    std::int32_t nodeCount = 0;                   // nodes in both arrays, 0 when empty
    // The node arrays hold nodeCount + kSolverPadding elements.
    std::unique_ptr<double[]> nodeTemperatures;   // current temperatures, index = node
    std::unique_ptr<double[]> nextTemperatures;   // scratch of one sub-step
    // Scratch of the solver, allocated with the node arrays so that advancing
    // the layer never allocates: each node's exponent of the material law,
    // then its exponential; nodeCount + kSolverPadding elements.
    std::unique_ptr<double[]> peakExponents;

    bool holdsLayer() const { return nodeTemperatures != nullptr; }
};

// Creates both arrays (next all zero, current at initialTemperature), replacing
// any earlier ones.  Returns false, leaving the state empty, if the arrays
// cannot be allocated or nodeCount is below 1.
bool createLayer(LayerState& state, std::int32_t nodeCount, double initialTemperature);

// Releases both arrays; harmless on an empty layer.
void releaseLayer(LayerState& state);

// The material law's per-call constants.
struct MaterialLaw {
    double baseSpecificHeat;  // J/(kg K)
    double peakSpecificHeat;  // J/(kg K)
    double peakTemperature;   // K or degC
    double k;                 // 1/K2, -1 / peakWidth
};

MaterialLaw materialLaw(const LayerInputs& in);

// Specific heat at temperature T, J/(kg K).
double effectiveHeatCapacity(const MaterialLaw& law, double T);

struct SubStep {
    double stableStep;          // s, smallest of the three stability bounds
    std::int32_t subStepCount;  // sub-steps per host step; <= 0 means none
    double subStep;             // s
};

// The stable sub-step for a host step of hostStepHours.
SubStep chooseSubStep(const LayerInputs& in, double hostStepHours);

// The same rule for a step given in seconds (an FMU's communication step):
// count = ceil(stepSeconds / stableStep), subStep = stepSeconds / count.  For a
// host step whose hours and seconds are exact (0.25 h, 900 s) both give the
// same count and the same sub-step, bit for bit.
SubStep chooseSubStepSeconds(const LayerInputs& in, double stepSeconds);

// The two face temperatures at the start of each sub-step of one advance,
// summed over its sub-steps: the film terms the solver applied follow from
// them (layer/diagnostics.h).  Two additions per sub-step.
struct FaceTemperatureSums {
    double left = 0;
    double right = 0;
};

// Whether advanceLayer moves this layer with subStepCount sub-steps: at
// least one sub-step, and a layer of two nodes or more.
bool advancesLayer(const LayerState& state, std::int32_t subStepCount);

// Runs subStepCount sub-steps of length subStep over the layer.  Changes
// nothing when subStepCount <= 0 or the layer holds fewer than two nodes.
// The node count walked is the layer's own (from its creation).  When
// faceSums is given it receives the sums of this call (zeros when nothing
// advances); the node temperatures are the same bits either way.
void advanceLayer(LayerState& state, std::int32_t subStepCount, double subStep, const LayerInputs& in,
                  FaceTemperatureSums* faceSums = nullptr);

// advanceLayer that looks at `stop` every millisecond or so, between two
// sub-steps, and gives up once it is set, for a caller that must be able to
// stop a long advance (an interactive session).  Returns true when every
// sub-step ran: the layer and faceSums are then the same bits advanceLayer
// gives.  Returns false when it gave up: the layer is part-way through and
// faceSums is not usable, so run it on a copy that can be dropped.
bool advanceLayerUnlessStopped(LayerState& state, std::int32_t subStepCount, double subStep, const LayerInputs& in,
                               FaceTemperatureSums* faceSums, const std::atomic<bool>& stop);

}  // namespace pcm
