#include "enthalpy.h"

#include <cmath>
#include <numbers>

#include "erf.h"

namespace pcm {

double peakEnthalpyChange(const MaterialPeak& m, double from, double to) {
    if (m.peakSpecificHeat == 0) return 0;
    const double root = std::sqrt(m.peakWidth);
    // peak sqrt(pi width) / 2 per unit of erf.
    const double half = m.peakSpecificHeat * std::sqrt(std::numbers::pi * m.peakWidth) / 2.0;
    return half * (numeric::erf((to - m.peakTemperature) / root) - numeric::erf((from - m.peakTemperature) / root));
}

double specificEnthalpyChange(const MaterialPeak& m, double from, double to) {
    return m.baseSpecificHeat * (to - from) + peakEnthalpyChange(m, from, to);
}

}  // namespace pcm
