// The whole days of a time series: the rows of each 24 h window from its
// start, and what a day of a surface temperature shows (its swing and the
// time of its peak).  The start row is the state before the first step, so a
// day takes the rows after it up to and including the row at its end; a last
// window the series does not reach to its end is no whole day.
//
// The summary and the report both compare a unit with its reference by these
// days, and must agree to the bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace pcm::numeric {

struct WholeDay {
    std::size_t first, last;  // rows, inclusive
};

inline std::vector<WholeDay> wholeDays(const std::vector<double>& time) {
    std::vector<WholeDay> days;
    if (time.size() < 2) return days;
    std::size_t first = 1;
    for (int d = 1; first < time.size(); ++d) {
        const double end = time.front() + 24.0 * d;
        if (end > time.back()) break;
        std::size_t last = first;
        while (last + 1 < time.size() && time[last + 1] <= end) ++last;
        if (time[last] > end) break;
        days.push_back({first, last});
        first = last + 1;
    }
    return days;
}

// Highest minus lowest value of the day.
inline double daySwing(const std::vector<double>& v, const WholeDay& d) {
    const auto [lo, hi] = std::minmax_element(v.begin() + static_cast<std::ptrdiff_t>(d.first),
                                              v.begin() + static_cast<std::ptrdiff_t>(d.last) + 1);
    return *hi - *lo;
}

// Time of the day's highest value (its first row, when several hold it).
inline double dayPeakTime(const std::vector<double>& time, const std::vector<double>& v, const WholeDay& d) {
    std::size_t best = d.first;
    for (std::size_t n = d.first; n <= d.last; ++n)
        if (v[n] > v[best]) best = n;
    return time[best];
}

// How much later (h) one daily peak comes than another, taken on the clock:
// within (-12, 12], so a peak just after midnight against one just before it
// is a shift of minutes, not of a day.
inline double peakShift(double at, double referenceAt) {
    double shift = std::fmod(at - referenceAt, 24.0);
    if (shift > 12) shift -= 24;
    if (shift <= -12) shift += 24;
    return shift;
}

// Largest |value| after the start row.
inline double largestMagnitude(const std::vector<double>& v) {
    double m = 0;
    for (std::size_t n = 1; n < v.size(); ++n) m = std::max(m, std::fabs(v[n]));
    return m;
}

}  // namespace pcm::numeric
