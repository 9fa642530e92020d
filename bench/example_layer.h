// The layer the solver benchmarks advance: the worked example's 2 cm of
// material at any node count, its peak at 25 degC, film coefficients 8 and
// 25 W/(m2 K), no absorbed flux, in one of three regimes.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "layer.h"

namespace bench {

// Every node near the peak (every exponential needed), far below it (none
// needed) or a front across it (a layer melting through).
enum class Regime { near, far, front };

inline const char* name(Regime r) {
    switch (r) {
        case Regime::near: return "near";
        case Regime::far: return "far";
        default: return "front";
    }
}

inline constexpr double kPeakTemperature = 25.0;

inline pcm::LayerInputs layerInputs(int nodeCount, Regime regime) {
    pcm::LayerInputs in;
    in.conductivity = 0.2;
    in.density = 800;
    in.baseSpecificHeat = 2000;
    in.peakSpecificHeat = 20000;
    in.peakWidth = 4;
    in.nodeCount = nodeCount;
    in.thickness = 0.02;
    in.nodeSpacing = in.thickness / (static_cast<double>(nodeCount) - 1.0);
    in.peakTemperature = kPeakTemperature;
    in.leftFilmCoefficient = 8;
    in.rightFilmCoefficient = 25;
    switch (regime) {
        case Regime::near:
            in.leftFluidTemperature = kPeakTemperature + 1.0;
            in.rightFluidTemperature = kPeakTemperature - 1.0;
            break;
        case Regime::far:
            in.leftFluidTemperature = kPeakTemperature - 29.0;
            in.rightFluidTemperature = kPeakTemperature - 31.0;
            break;
        case Regime::front:
            in.leftFluidTemperature = kPeakTemperature + 20.0;
            in.rightFluidTemperature = kPeakTemperature - 20.0;
            break;
    }
    return in;
}

// A starting profile that is not smooth, so that it keeps changing; `layer`
// shifts the ripple, so that layers advanced side by side differ.
inline std::vector<double> startingProfile(int nodeCount, Regime regime, int layer = 0) {
    std::vector<double> t(static_cast<std::size_t>(nodeCount));
    for (int i = 0; i < nodeCount; ++i) {
        const double u = static_cast<double>(i) / (nodeCount - 1);
        const double ripple = std::sin(7.0 * i + layer);
        switch (regime) {
            case Regime::near: t[i] = kPeakTemperature + 1.5 * ripple; break;
            case Regime::far: t[i] = kPeakTemperature - 30.0 + 1.5 * ripple; break;
            case Regime::front: t[i] = kPeakTemperature + 20.0 - 40.0 * u + 0.5 * ripple; break;
        }
    }
    return t;
}

}  // namespace bench
