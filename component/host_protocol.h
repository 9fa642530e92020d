// The host's side of the component, in one place: the entry's signature, the
// slots of the parameter, input, output and info arrays, and how the host's
// arrays become the layer's LayerInputs.  The entry, the stand-in kernel, the
// runner, the tests and the fuzzers all take these facts from here.
//
// Header only, so a tool that needs the names and counts (the run-file parser)
// does not link the physics for them.
#pragma once

#include <array>
#include <cstdint>

#include "layer.h"
#include "variables.h"

namespace pcm::host {

// The entry as the host calls it: the simulation time (hours), the inputs,
// the outputs, two arrays the component never touches, the parameters and the
// info array.  cdecl on 32-bit x86, every argument a pointer; returns 1.
using Entry = std::int32_t (*)(double* time, double* inputs, double* outputs, double* fourth, double* fifth,
                               double* parameters, std::int32_t* info);

// The entry's exported name, the type number units of this component carry in
// info(2), and the host version the component is written for (info(12)).
inline constexpr char kEntryName[] = "TYPE471";
inline constexpr std::int32_t kTypeNumber = 471;
inline constexpr std::int32_t kHostVersion = 16;

// The counts TYPECK checks against the unit's deck, and the outputs.
inline constexpr int kParameterCount = 8;
inline constexpr int kInputCount = 7;
inline constexpr int kOutputCount = 2;
inline constexpr int kDerivativeCount = 0;

// Slot names in host order: parameter k (counted from 1) is
// kParameterNames[k - 1], and likewise for inputs and outputs.
// The names are the layer's table of variables (layer/variables.h).
inline constexpr std::array<const char*, kParameterCount> kParameterNames = namesOf<Causality::parameter>();
inline constexpr std::array<const char*, kInputCount> kInputNames = namesOf<Causality::input>();
inline constexpr std::array<const char*, kOutputCount> kOutputNames = namesOf<Causality::output>();

// Slots the code reaches by name, from the same table.
using pcm::kNodeCountParameter;
using pcm::kLeftFluidTemperatureInput;
using pcm::kRightFluidTemperatureInput;
using pcm::kLeftSurfaceTemperatureOutput;
using pcm::kRightSurfaceTemperatureOutput;

// The info array: 15 integers; info(k) of the host is info[k - 1].
inline constexpr int kInfoSize = 15;
enum InfoSlot : int {
    kUnitNumberSlot = 0,    // info(1), read: the unit's number in the deck
    kTypeNumberSlot = 1,    // info(2), read: the unit's type number
    kOutputCountSlot = 5,   // info(6), written: the number of outputs
    kCallKindSlot = 6,      // info(7), read: kVersionCall, kInitializationCall, otherwise the iteration
    kEndOfRunSlot = 7,      // info(8), read: kEndOfRun at the end of the run
    kStoredCountSlot = 8,   // info(9), written: 1 after initialization, otherwise 0
    kDerivedCountSlot = 9,  // info(10), written: 0
    kVersionSlot = 11,      // info(12), written on the version call: kHostVersion
    kConvergedSlot = 12,    // info(13), read: > 0 on the call after convergence
};
inline constexpr std::int32_t kVersionCall = -2;         // info(7)
inline constexpr std::int32_t kInitializationCall = -1;  // info(7)
inline constexpr std::int32_t kEndOfRun = -1;            // info(8)

// The node count as the host's double parameter gives it, truncated toward
// zero.  NaN and values outside the 32-bit range give INT32_MIN, as the x86
// truncating conversion does, instead of undefined behaviour.
inline std::int32_t truncateNodeCount(double parameter) {
    // -2^31 - 1 < x < 2^31 is exactly the set of doubles whose truncation fits;
    // the comparisons are false for NaN.
    if (parameter > -2147483649.0 && parameter < 2147483648.0) return static_cast<std::int32_t>(parameter);
    return INT32_MIN;
}

// True when the parameter truncates to a node count a layer can be built from
// (at least 1 and within 32 bits).
inline bool isUsableNodeCount(double parameter) { return parameter >= 1.0 && parameter < 2147483648.0; }

// Reads the eight parameters and seven inputs (host order) and derives the
// node spacing.
inline LayerInputs readLayerInputs(const double* parameters, const double* inputs) {
    LayerInputs in;
    in.conductivity = parameters[kConductivityParameter];
    in.density = parameters[kDensityParameter];
    in.baseSpecificHeat = parameters[kBaseSpecificHeatParameter];
    in.peakSpecificHeat = parameters[kPeakSpecificHeatParameter];
    in.peakWidth = parameters[kPeakWidthParameter];
    in.nodeCount = truncateNodeCount(parameters[kNodeCountParameter]);
    in.thickness = parameters[kThicknessParameter];
    in.initialTemperature = parameters[kInitialTemperatureParameter];
    in.peakTemperature = inputs[kPeakTemperatureInput];
    in.leftFluidTemperature = inputs[kLeftFluidTemperatureInput];
    in.leftFilmCoefficient = inputs[kLeftFilmCoefficientInput];
    in.leftHeatFlux = inputs[kLeftHeatFluxInput];
    in.rightFluidTemperature = inputs[kRightFluidTemperatureInput];
    in.rightFilmCoefficient = inputs[kRightFilmCoefficientInput];
    in.rightHeatFlux = inputs[kRightHeatFluxInput];
    // Subtracting in double is exact for every 32-bit count and cannot
    // overflow, unlike nodeCount - 1 in integers at INT32_MIN.
    in.nodeSpacing = in.thickness / (static_cast<double>(in.nodeCount) - 1.0);
    return in;
}

}  // namespace pcm::host
