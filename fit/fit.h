// The layer's material law fitted to a datasheet's enthalpy table.
//
// The law c(T) = base + peak exp(-(T - Tp)^2 / width) gives, for each of the
// table's intervals, the heat it takes up in closed form (layer/enthalpy.h).
// The four values are those that make the sum of the squared differences
// between these heats and the table's smallest: a nonlinear least-squares
// problem solved with Eigen's Levenberg-Marquardt (MINPACK's lmder), on an
// exact Jacobian.  The peak is fitted through sqrt(width), so that the width
// stays positive whatever the steps.
//
// Starting values come from the table itself, so that a table never seen
// before converges: the base from the lowest interval, the peak's centre and
// spread from the moments of the heat above the base (a Gaussian
// exp(-x^2 / width) has the variance width / 2), and a second start at the
// highest interval with the width of its half-maximum; the better fit is kept.
#pragma once

#include <string>
#include <vector>

#include "datasheet.h"
#include "enthalpy.h"

namespace pcm::fit {

struct FitResult {
    // The fitted values, rounded to six significant digits as they are
    // printed: every figure below is that of the rounded law.
    MaterialPeak material;
    double from = 0, to = 0;          // degC, the table's range
    double tableHeat = 0;             // J/kg, the table's heat over its range
    double tableLatentHeat = 0;       // J/kg, the table's heat less its end intervals' lower specific heat over the range
    double fittedLatentHeat = 0;      // J/kg, the fitted peak's heat over the range
    double missedLatentHeat = 0;      // J/kg, the table's heat above the fit summed over the intervals, or
                                      // tableLatentHeat - fittedLatentHeat if larger
    double missedShare = 0;           // missedLatentHeat / tableLatentHeat
    double rmsDeviation = 0;          // J/kg, root mean square of fit minus table per interval
    double largestDeviation = 0;      // J/kg, the largest magnitude of fit minus table
    std::size_t largestAt = 0;        // the interval where it is
    std::vector<double> fittedHeat;   // J/kg, the fit's heat over each interval
    std::vector<std::string> warnings;  // the table is not one peak: two maxima, strong asymmetry
};

// Fits the law to the table.  Refuses (one line naming the file, the line and
// the rule) a table without a peak: one whose highest interval is its first or
// last, or whose intervals' mean specific heats all lie within a quarter of
// the lowest.
Parsed<FitResult> fitDatasheet(const Datasheet& table);

// The quality figures of a given law against the table (for a law from
// elsewhere, and for the fit's own rounded values).
FitResult assessFit(const Datasheet& table, const MaterialPeak& law);

}  // namespace pcm::fit
