// The heat one kilogram of the layer's material takes up between two
// temperatures: the integral of the material law
//
//     c(T) = base + peak exp(-(T - Tp)^2 / width)
//
// in closed form,
//
//     h(a, b) = base (b - a) + peak sqrt(pi width) / 2 (erf((b - Tp) / sqrt width) - erf((a - Tp) / sqrt width)).
//
// A datasheet's enthalpy table is compared with the law through it, and the
// law's four values are fitted to such a table (fit/).  The erf is the
// project's own (numeric/erf.h), so the same values give the same bits on
// every platform.
#pragma once

namespace pcm {

// The four values of the material law, in the layer's units.
struct MaterialPeak {
    double baseSpecificHeat = 0;  // J/(kg K)
    double peakSpecificHeat = 0;  // J/(kg K)
    double peakWidth = 0;         // K2
    double peakTemperature = 0;   // K or degC, the scale of the temperatures handed in
};

// Heat taken up by one kilogram from temperature `from` to `to`, J/kg
// (negative when to < from).  Without a peak (peakSpecificHeat 0) only the
// base part, whatever the width.
double specificEnthalpyChange(const MaterialPeak& m, double from, double to);

// The peak's share of specificEnthalpyChange: the latent heat the Gaussian
// stores between the two temperatures, J/kg.  The whole peak stores
// peakSpecificHeat sqrt(pi peakWidth).
double peakEnthalpyChange(const MaterialPeak& m, double from, double to);

}  // namespace pcm
