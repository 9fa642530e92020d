// Cost of advancing many independent layers, per node update (one node of
// one layer, one sub-step).
//
//   batch/<how>/<regime>/<N>/<layers>
//
//   how = batch           pcm::advanceLayers, the batch engine, on the level
//                         it chooses
//         batch_<level>   the same on each level the processor runs
//         single          pcm::advanceLayer once per layer: the component's
//                         own path, one layer after the other
//         plain           the literal update once per layer (the same bits,
//                         written node by node)
//
// The layers share the worked example's material (0.2 W/(m K), 800 kg/m3,
// 2000 + 20000 J/(kg K), a 4 K2 peak), 2 cm thick, at its stable sub-step; each
// starts from its own ripple around the peak ("near": every exponential
// needed) or across it ("front": a layer melting through).  Each iteration
// restores the starting profiles (inside the timing, a small part of the work)
// and runs a fixed number of sub-steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "example_layer.h"
#include "layer.h"
#include "literal_advance.h"
#include "simd_level.h"

namespace {

using pcm::LayerInputs;
using pcm::LayerState;

// The near regime or the front.
pcm::LayerInputs layerInputs(int nodeCount, bool front) {
    return bench::layerInputs(nodeCount, front ? bench::Regime::front : bench::Regime::near);
}

std::vector<double> startingProfile(int nodeCount, bool front, int layer) {
    return bench::startingProfile(nodeCount, front ? bench::Regime::front : bench::Regime::near, layer);
}

enum class How { batch, batchAt, single, plain };

void run(benchmark::State& st, How how, pcm::numeric::SimdLevel level, int nodeCount, int layers, bool front) {
    const LayerInputs in = layerInputs(nodeCount, front);
    const pcm::SubStep sub = pcm::chooseSubStep(in, 0.25);
    const int subSteps = 20000 / nodeCount + 1;
    std::vector<LayerState> states(static_cast<std::size_t>(layers));
    std::vector<std::vector<double>> starts;
    std::vector<pcm::BatchedLayer> batch;
    for (int j = 0; j < layers; ++j) {
        if (!pcm::createLayer(states[j], nodeCount, 0.0)) {
            st.SkipWithError("no memory for the layers");
            return;
        }
        starts.push_back(startingProfile(nodeCount, front, j));
        batch.push_back({&states[j], subSteps, sub.subStep, &in, nullptr});
    }
    pcm::BatchScratch scratch;
    for (auto _ : st) {
        for (int j = 0; j < layers; ++j)
            std::memcpy(states[j].nodeTemperatures.get(), starts[j].data(), starts[j].size() * sizeof(double));
        switch (how) {
            case How::batch: pcm::advanceLayers(scratch, batch); break;
            case How::batchAt: pcm::detail::advanceLayersAt(level, scratch, batch); break;
            case How::single:
                for (auto& s : states) pcm::advanceLayer(s, subSteps, sub.subStep, in);
                break;
            case How::plain:
                for (auto& s : states) pcm::literal::advanceLayer(s, subSteps, sub.subStep, in);
                break;
        }
        benchmark::DoNotOptimize(states[0].nodeTemperatures[0]);
        benchmark::ClobberMemory();
    }
    const auto updates = static_cast<std::int64_t>(st.iterations()) * subSteps * nodeCount * layers;
    st.SetItemsProcessed(updates);
    st.counters["per_update"] = benchmark::Counter(static_cast<double>(updates),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const char* shortName(pcm::numeric::SimdLevel level) {
    switch (level) {
        case pcm::numeric::SimdLevel::avx512: return "avx512";
        case pcm::numeric::SimdLevel::avx2Fma: return "avx2fma";
        default: return "sse2";
    }
}

void registerAll() {
    using pcm::numeric::SimdLevel;
    for (const bool front : {false, true}) {
        for (const int n : {6, 11, 51}) {
            for (const int layers : {1, 8, 64}) {
                const std::string suffix =
                    std::string(front ? "front/" : "near/") + std::to_string(n) + "/" + std::to_string(layers);
                auto add = [&](const std::string& name, How how, SimdLevel level) {
                    benchmark::RegisterBenchmark(("batch/" + name + "/" + suffix).c_str(),
                                                 [=](benchmark::State& st) { run(st, how, level, n, layers, front); });
                };
                add("batch", How::batch, SimdLevel::sse2);
                for (const SimdLevel level : pcm::numeric::kSimdLevels)
                    if (pcm::numeric::hasSimdLevel(level) && !front)
                        add(std::string("batch_") + shortName(level), How::batchAt, level);
                add("single", How::single, SimdLevel::sse2);
                add("plain", How::plain, SimdLevel::sse2);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
