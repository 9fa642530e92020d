// A year of hourly outdoor and room air for the benchmarks, made in memory
// under the name of the example's year file: a seasonal mean with a daily
// swing outdoors, a daily swing indoors, each rounded to 0.1 K as a logger
// writes them.
#pragma once

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_table.h"

inline pcm::runner::InputTable syntheticYearTable(const std::string& examples) {
    std::vector<double> time, outdoor, room;
    for (int h = 0; h <= 8760; ++h) {
        const double day = std::floor(h / 24.0);
        const double mean = 18.0 + 4.0 * std::sin(2 * std::numbers::pi * (day - 100) / 365);
        time.push_back(h);
        outdoor.push_back(std::round(10 * (mean + 6.0 * std::cos(2 * std::numbers::pi * (h - 15) / 24))) / 10);
        room.push_back(std::round(10 * (23.0 + 2.0 * std::cos(2 * std::numbers::pi * (h - 16) / 24))) / 10);
    }
    auto table = pcm::runner::makeInputTable(examples + "/year.csv", {"outdoor", "room"}, time, {outdoor, room});
    if (!table.ok()) throw std::runtime_error(table.error);
    return table.value;
}
