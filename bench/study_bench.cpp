// A parameter study through pcm-run's library: one-year cases of a 9-node
// PCM board (the bundled wallboard, its board alone, 15-minute steps, 35,040
// rows), each case another melting temperature, simulated and summarized.
//
//   study/one_case          one case alone (simulate, then its summary)
//   study/alone/32          32 cases one after another, each simulated alone
//   study/together/32       the same 32 cases simulated together
//                           (simulateRuns: their layers side by side in the
//                           batch engine), each summarized
//
// One thread throughout.  The counter "per_case" is the time per case; the
// goal is together/32 at a quarter of one_case or less.  The year's air is
// made here: the bundled week's daily swings about a seasonal mean.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.h"
#include "summary.h"
#include "synthetic_year.h"

namespace {

using namespace pcm::runner;

struct Case {
    RunSpec spec;
    RunInputs inputs;
};

// The wallboard's PCM board alone at 9 nodes, for a year, melting at `melting`.
Case makeCase(double melting) {
    const std::string examples = PCM_EXAMPLES_DIR;
    std::ifstream in(examples + "/pcm-wallboard.toml");
    std::stringstream text;
    text << in.rdbuf();
    std::string run = text.str();
    for (std::size_t at; (at = run.find("week.csv")) != std::string::npos;) run.replace(at, 8, "year.csv");
    run.replace(run.find("stop = 168"), 10, "stop = 8760");
    run = run.substr(0, run.find("[[unit]]", run.find("[[unit]]") + 1));  // the first unit alone
    run.replace(run.find("reference = \"plain-board\""), 25, "");
    run.replace(run.find("nodeCount = 6"), 13, "nodeCount = 9");
    run.replace(run.find("peakTemperature = 23 "), 21, "peakTemperature = " + std::to_string(melting) + " ");
    Parsed<RunSpec> parsed = parseRunText(run, examples + "/pcm-wallboard.toml", examples);
    if (!parsed.ok()) throw std::runtime_error(parsed.error);

    LoadOptions options;
    options.tables.push_back(syntheticYearTable(examples));
    Parsed<RunInputs> loaded = loadRunInputs(parsed.value, options);
    if (!loaded.ok()) throw std::runtime_error(loaded.error);
    return {parsed.value, loaded.value};
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> c;
        for (int k = 0; k < 32; ++k) c.push_back(makeCase(20.0 + 6.0 * k / 31));
        return c;
    }();
    return all;
}

void perCase(benchmark::State& state, std::size_t count) {
    state.counters["per_case"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void oneCase(benchmark::State& state) {
    const Case& c = cases().front();
    for (auto _ : state) {
        const auto r = simulate(c.spec, c.inputs);
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(summarize(c.spec, r.value));
    }
    perCase(state, 1);
}

void alone(benchmark::State& state) {
    for (auto _ : state) {
        for (const Case& c : cases()) {
            const auto r = simulate(c.spec, c.inputs);
            if (!r.ok()) state.SkipWithError(r.error.c_str());
            benchmark::DoNotOptimize(summarize(c.spec, r.value));
        }
    }
    perCase(state, cases().size());
}

void together(benchmark::State& state) {
    std::vector<RunJob> jobs;
    for (const Case& c : cases()) jobs.push_back({&c.spec, &c.inputs});
    for (auto _ : state) {
        const auto results = simulateRuns(jobs);
        for (std::size_t k = 0; k < results.size(); ++k) {
            if (!results[k].ok()) state.SkipWithError(results[k].error.c_str());
            benchmark::DoNotOptimize(summarize(cases()[k].spec, results[k].value));
        }
    }
    perCase(state, cases().size());
}

BENCHMARK(oneCase)->Name("study/one_case")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(alone)->Name("study/alone/32")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(together)->Name("study/together/32")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
