// Reading an input table whose heading has very many columns: the time grows
// with the heading's length, not its square (a heading of a million columns
// once took minutes to check for repeated names).  One row of values under
// the heading, so the heading dominates.
#include <benchmark/benchmark.h>

#include <string>

#include "input_table.h"

namespace {

std::string wideTable(std::int64_t columns) {
    std::string heading = "time", row = "0";
    for (std::int64_t c = 0; c < columns; ++c) {
        heading += ",column" + std::to_string(c);
        row += ",1";
    }
    return heading + "\n" + row + "\n";
}

void wideHeading(benchmark::State& state) {
    const std::string text = wideTable(state.range(0));
    for (auto _ : state) {
        auto table = pcm::runner::parseCsvText(text, "wide.csv");
        if (!table.ok()) state.SkipWithError(table.error.c_str());
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(wideHeading)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
