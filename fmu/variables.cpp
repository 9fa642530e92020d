// The variables of the layer FMU, from which the binaries and both model
// descriptions take them.  The layer's own variables are rows of the layer's
// table (layer/variables.h): their names, causalities, units, bounds and
// meanings are read from it here, so the FMUs, the host protocol, the run
// file and the report cannot call one value by two names.  The token of an
// FMU hashes this file and that table (fmu/CMakeLists.txt), so a model
// description and a binary built from different tables refuse each other.
#include <cctype>
#include <limits>
#include <string>
#include <string_view>

#include "model.h"

namespace pcm::fmu {
namespace {

constexpr double kNoStart = std::numeric_limits<double>::quiet_NaN();

constexpr Unit kUnits[] = {
    {"s", 0, 0, 1, 0, 0.0},          {"W/(m.K)", 1, 1, -3, -1, 0.0}, {"kg/m3", 1, -3, 0, 0, 0.0},
    {"J/(kg.K)", 0, 2, -2, -1, 0.0}, {"K2", 0, 0, 0, 2, 0.0},        {"m", 0, 1, 0, 0, 0.0},
    {"degC", 0, 0, 0, 1, 273.15},    {"W/(m2.K)", 1, 0, -3, -1, 0.0}, {"W/m2", 1, 0, -3, 0, 0.0},
    {"J/m2", 1, 0, -2, 0, 0.0},
};

// The model descriptions' spelling of a unit of the layer's table: the FMUs
// take temperatures in degC, and the standards join a product of units with
// '.' where the table leaves a space.  A unit missing from kUnits stops the
// build (a throw cannot be evaluated as a constant).
constexpr const char* fmiUnit(std::string_view unit) {
    if (unit.empty()) return nullptr;
    if (unit == "temperature") return "degC";
    for (const Unit& u : kUnits) {
        const std::string_view name = u.name;
        bool same = name.size() == unit.size();
        for (std::size_t k = 0; same && k < name.size(); ++k)
            same = name[k] == unit[k] || (name[k] == '.' && unit[k] == ' ');
        if (same) return u.name;
    }
    throw "a unit of the layer's table is missing from kUnits";
}

constexpr const LayerVariable& row(pcm::Causality causality, int slot) {
    for (const LayerVariable& v : kLayerVariables)
        if (v.causality == causality && v.slot == slot) return v;
    throw "no such row in the layer's table";
}

// A row of the layer's table as an FMU variable.  Parameters are exact,
// inputs take the standard's default, outputs (the component's and the
// layer's diagnostics alike) are calculated; the node count sizes the node
// array, so it is structural; a bound the domain rule states inclusively is
// the variable's min or max (an exclusive bound, > 0, only its description).
constexpr Variable fromLayer(ValueReference valueReference, const LayerVariable& v, Variability variability,
                             double start, const char* note = nullptr) {
    const bool count = v.test == DomainTest::nodeCount;
    Variable out{};
    out.valueReference = valueReference;
    out.name = v.name.data();
    out.type = count ? Type::nodeCount : Type::real;
    switch (v.causality) {
        case pcm::Causality::parameter:
            out.causality = count ? Causality::structuralParameter : Causality::parameter;
            out.initial = Initial::exact;
            break;
        case pcm::Causality::input:
            out.causality = Causality::input;
            out.initial = Initial::standardDefault;
            break;
        case pcm::Causality::output:
        case pcm::Causality::diagnostic:
            out.causality = Causality::output;
            out.initial = Initial::calculated;
            break;
    }
    out.variability = variability;
    out.unit = fmiUnit(v.unit);
    out.start = start;
    out.min = v.test == DomainTest::nonNegative ? "0" : count ? "2" : nullptr;
    out.max = count ? "2147483647" : nullptr;
    out.fmi3Only = false;
    out.layer = &v;
    out.note = note;
    return out;
}

using pcm::Causality::diagnostic;
using pcm::Causality::input;
using pcm::Causality::output;
using pcm::Causality::parameter;

constexpr const char* kMeanOverStep =
    "the mean over the last step; before the first step, at the initial state";

// The worked example of the component's documentation is every start value:
// a 20 mm layer of 11 nodes with its peak at 25 degC, warmed from the left by
// 30 degC air and 100 W/m2, cooled on the right by 18 degC air.
constexpr Variable kVariables[] = {
    {kTime, "time", Type::real, Causality::independent, Variability::continuous, Initial::standardDefault, "s",
     kNoStart, nullptr, nullptr, false, nullptr, "Simulation time"},
    fromLayer(kConductivity, row(parameter, kConductivityParameter), Variability::tunable, 0.2),
    fromLayer(kDensity, row(parameter, kDensityParameter), Variability::tunable, 800.0),
    fromLayer(kBaseSpecificHeat, row(parameter, kBaseSpecificHeatParameter), Variability::tunable, 2000.0),
    fromLayer(kPeakSpecificHeat, row(parameter, kPeakSpecificHeatParameter), Variability::tunable, 20000.0),
    fromLayer(kPeakWidth, row(parameter, kPeakWidthParameter), Variability::tunable, 4.0),
    fromLayer(kNodeCount, row(parameter, kNodeCountParameter), Variability::fixed, 11.0),
    fromLayer(kThickness, row(parameter, kThicknessParameter), Variability::fixed, 0.02),
    fromLayer(kInitialTemperature, row(parameter, kInitialTemperatureParameter), Variability::fixed, 20.0),
    fromLayer(kPeakTemperature, row(input, kPeakTemperatureInput), Variability::continuous, 25.0),
    fromLayer(kLeftFluidTemperature, row(input, kLeftFluidTemperatureInput), Variability::continuous, 30.0),
    fromLayer(kLeftFilmCoefficient, row(input, kLeftFilmCoefficientInput), Variability::continuous, 8.0),
    fromLayer(kLeftHeatFlux, row(input, kLeftHeatFluxInput), Variability::continuous, 100.0),
    fromLayer(kRightFluidTemperature, row(input, kRightFluidTemperatureInput), Variability::continuous, 18.0),
    fromLayer(kRightFilmCoefficient, row(input, kRightFilmCoefficientInput), Variability::continuous, 25.0),
    fromLayer(kRightHeatFlux, row(input, kRightHeatFluxInput), Variability::continuous, 0.0),
    fromLayer(kLeftSurfaceTemperature, row(output, kLeftSurfaceTemperatureOutput), Variability::continuous,
              kNoStart),
    fromLayer(kRightSurfaceTemperature, row(output, kRightSurfaceTemperatureOutput), Variability::continuous,
              kNoStart),
    fromLayer(kLeftSurfaceHeatFlux, row(diagnostic, 0), Variability::continuous, kNoStart, kMeanOverStep),
    fromLayer(kRightSurfaceHeatFlux, row(diagnostic, 1), Variability::continuous, kNoStart, kMeanOverStep),
    fromLayer(kStoredHeat, row(diagnostic, 2), Variability::continuous, kNoStart, "sensible and latent"),
    fromLayer(kMeltedFraction, row(diagnostic, 3), Variability::continuous, kNoStart,
              "0.5 at the peak temperature; 0 for a material without latent heat (peakSpecificHeat 0)"),
    {kSubStep, "subStep", Type::real, Causality::local, Variability::discrete, Initial::calculated, "s", kNoStart,
     nullptr, nullptr, false, nullptr,
     "Length of each sub-step of the last communication step (0 before the first)"},
    {kSubStepCount, "subStepCount", Type::subStepCount, Causality::local, Variability::discrete,
     Initial::calculated, nullptr, kNoStart, nullptr, nullptr, false, nullptr,
     "Sub-steps the last communication step was split into (0 before the first)"},
    {kNodeTemperatures, "nodeTemperatures", Type::real, Causality::local, Variability::continuous,
     Initial::calculated, "degC", kNoStart, nullptr, nullptr, true, nullptr,
     "Temperature of every node, from the left face to the right face"},
};

// Each variable sits at its value reference.
constexpr bool inValueReferenceOrder() {
    for (std::size_t k = 0; k < std::size(kVariables); ++k)
        if (kVariables[k].valueReference != k) return false;
    return true;
}
static_assert(inValueReferenceOrder(), "kVariables lists the variables by value reference");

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

std::string description(const Variable& v) {
    if (!v.layer) return v.note;
    std::string text(v.layer->meaning);
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // "must be a finite number" goes for every value of the layer; the other
    // rules narrow it.
    if (v.layer->test != DomainTest::finite && !v.layer->rule.empty()) text += "; " + std::string(v.layer->rule);
    if (v.note) text += std::string("; ") + v.note;
    return text;
}

std::span<const Unit> units() { return kUnits; }
std::span<const LogCategory> logCategories() { return kCategories; }

}  // namespace pcm::fmu
