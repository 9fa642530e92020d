// The variables of the layer FMU: names, units, start values and the
// standard's attributes, in one table from which the binaries and both model
// descriptions take them.  Any change here changes the instantiation token
// (fmu/CMakeLists.txt hashes this file), so a model description and a binary
// built from different tables refuse each other.
#include <limits>

#include "model.h"

namespace pcm::fmu {
namespace {

constexpr double kNoStart = std::numeric_limits<double>::quiet_NaN();

// The worked example of the component's documentation is every start value:
// a 20 mm layer of 11 nodes with its peak at 25 degC, warmed from the left by
// 30 degC air and 100 W/m2, cooled on the right by 18 degC air.
constexpr Variable kVariables[] = {
    {kTime, "time", Type::real, Causality::independent, Variability::continuous, Initial::standardDefault, "s",
     kNoStart, nullptr, nullptr, false, "Simulation time"},
    {kConductivity, "conductivity", Type::real, Causality::parameter, Variability::tunable, Initial::exact,
     "W/(m.K)", 0.2, nullptr, nullptr, false, "Thermal conductivity of the layer (> 0)"},
    {kDensity, "density", Type::real, Causality::parameter, Variability::tunable, Initial::exact, "kg/m3", 800.0,
     nullptr, nullptr, false, "Density (> 0)"},
    {kBaseSpecificHeat, "baseSpecificHeat", Type::real, Causality::parameter, Variability::tunable, Initial::exact,
     "J/(kg.K)", 2000.0, nullptr, nullptr, false, "Specific heat away from the phase-change peak (> 0)"},
    {kPeakSpecificHeat, "peakSpecificHeat", Type::real, Causality::parameter, Variability::tunable, Initial::exact,
     "J/(kg.K)", 20000.0, "0", nullptr, false,
     "Height of the Gaussian peak of the specific heat; 0 for no latent heat"},
    {kPeakWidth, "peakWidth", Type::real, Causality::parameter, Variability::tunable, Initial::exact, "K2", 4.0,
     nullptr, nullptr, false,
     "Divisor of the squared temperature distance in the peak's exponent (> 0 when there is a peak)"},
    {kNodeCount, "nodeCount", Type::nodeCount, Causality::structuralParameter, Variability::fixed, Initial::exact,
     nullptr, 11.0, "2", "2147483647", false, "Nodes across the layer, both faces included"},
    {kThickness, "thickness", Type::real, Causality::parameter, Variability::fixed, Initial::exact, "m", 0.02,
     nullptr, nullptr, false, "Thickness of the layer (> 0)"},
    {kInitialTemperature, "initialTemperature", Type::real, Causality::parameter, Variability::fixed,
     Initial::exact, "degC", 20.0, nullptr, nullptr, false, "Temperature of every node at the start"},
    {kPeakTemperature, "peakTemperature", Type::real, Causality::input, Variability::continuous,
     Initial::standardDefault, "degC", 25.0, nullptr, nullptr, false, "Centre of the phase-change peak"},
    {kLeftFluidTemperature, "leftFluidTemperature", Type::real, Causality::input, Variability::continuous,
     Initial::standardDefault, "degC", 30.0, nullptr, nullptr, false, "Fluid temperature at the left face"},
    {kLeftFilmCoefficient, "leftFilmCoefficient", Type::real, Causality::input, Variability::continuous,
     Initial::standardDefault, "W/(m2.K)", 8.0, "0", nullptr, false, "Film coefficient at the left face (>= 0)"},
    {kLeftHeatFlux, "leftHeatFlux", Type::real, Causality::input, Variability::continuous, Initial::standardDefault,
     "W/m2", 100.0, nullptr, nullptr, false, "Heat flux absorbed by the left face, positive into the layer"},
    {kRightFluidTemperature, "rightFluidTemperature", Type::real, Causality::input, Variability::continuous,
     Initial::standardDefault, "degC", 18.0, nullptr, nullptr, false, "Fluid temperature at the right face"},
    {kRightFilmCoefficient, "rightFilmCoefficient", Type::real, Causality::input, Variability::continuous,
     Initial::standardDefault, "W/(m2.K)", 25.0, "0", nullptr, false, "Film coefficient at the right face (>= 0)"},
    {kRightHeatFlux, "rightHeatFlux", Type::real, Causality::input, Variability::continuous,
     Initial::standardDefault, "W/m2", 0.0, nullptr, nullptr, false,
     "Heat flux absorbed by the right face, positive into the layer"},
    {kLeftSurfaceTemperature, "leftSurfaceTemperature", Type::real, Causality::output, Variability::continuous,
     Initial::calculated, "degC", kNoStart, nullptr, nullptr, false, "Temperature of the left face node"},
    {kRightSurfaceTemperature, "rightSurfaceTemperature", Type::real, Causality::output, Variability::continuous,
     Initial::calculated, "degC", kNoStart, nullptr, nullptr, false, "Temperature of the right face node"},
    {kLeftSurfaceHeatFlux, "leftSurfaceHeatFlux", Type::real, Causality::output, Variability::continuous,
     Initial::calculated, "W/m2", kNoStart, nullptr, nullptr, false,
     "Heat entering through the left face (film and absorbed flux), positive into the layer: the mean over the "
     "last step; before the first step, at the initial state"},
    {kRightSurfaceHeatFlux, "rightSurfaceHeatFlux", Type::real, Causality::output, Variability::continuous,
     Initial::calculated, "W/m2", kNoStart, nullptr, nullptr, false,
     "Heat entering through the right face (film and absorbed flux), positive into the layer: the mean over the "
     "last step; before the first step, at the initial state"},
    {kStoredHeat, "storedHeat", Type::real, Causality::output, Variability::continuous, Initial::calculated,
     "J/m2", kNoStart, nullptr, nullptr, false,
     "Heat stored in the layer per face area since the uniform initial state (sensible and latent)"},
    {kMeltedFraction, "meltedFraction", Type::real, Causality::output, Variability::continuous,
     Initial::calculated, nullptr, kNoStart, nullptr, nullptr, false,
     "Melted share of the layer, 0 to 1 (slice-weighted; 0.5 at the peak temperature); 0 for a material "
     "without latent heat (peakSpecificHeat 0)"},
    {kSubStep, "subStep", Type::real, Causality::local, Variability::discrete, Initial::calculated, "s", kNoStart,
     nullptr, nullptr, false, "Length of each sub-step of the last communication step (0 before the first)"},
    {kSubStepCount, "subStepCount", Type::subStepCount, Causality::local, Variability::discrete,
     Initial::calculated, nullptr, kNoStart, nullptr, nullptr, false,
     "Sub-steps the last communication step was split into (0 before the first)"},
    {kNodeTemperatures, "nodeTemperatures", Type::real, Causality::local, Variability::continuous,
     Initial::calculated, "degC", kNoStart, nullptr, nullptr, true,
     "Temperature of every node, from the left face to the right face"},
};

constexpr Unit kUnits[] = {
    {"s", 0, 0, 1, 0, 0.0},          {"W/(m.K)", 1, 1, -3, -1, 0.0}, {"kg/m3", 1, -3, 0, 0, 0.0},
    {"J/(kg.K)", 0, 2, -2, -1, 0.0}, {"K2", 0, 0, 0, 2, 0.0},        {"m", 0, 1, 0, 0, 0.0},
    {"degC", 0, 0, 0, 1, 273.15},    {"W/(m2.K)", 1, 0, -3, -1, 0.0}, {"W/m2", 1, 0, -3, 0, 0.0},
    {"J/m2", 1, 0, -2, 0, 0.0},
};

constexpr LogCategory kCategories[] = {
    {"logStatusWarning", "Messages with the status Warning"},
    {"logStatusError", "Why a call failed (status Error), naming the variable or argument"},
    {"logSubSteps", "How many equal sub-steps a communication step was split into, and their length"},
};

}  // namespace

std::span<const Variable> variables() { return kVariables; }

const Variable* findVariable(std::uint32_t valueReference) {
    if (valueReference >= std::size(kVariables)) return nullptr;
    return &kVariables[valueReference];
}

Causality causalityIn(const Variable& v, Standard standard) {
    if (v.causality == Causality::structuralParameter && standard == Standard::fmi2) return Causality::parameter;
    return v.causality;
}

std::span<const Unit> units() { return kUnits; }
std::span<const LogCategory> logCategories() { return kCategories; }

}  // namespace pcm::fmu
