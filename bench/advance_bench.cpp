// Cost of advancing the layer, per node update (one node, one sub-step).
//
//   advance/ours/<regime>/N        pcm::advanceLayer, the component's solver,
//                                  on the instruction-set level it chooses
//   advance/ours_<level>/<regime>/N  the same on each level the processor
//                                  runs (sse2: no fused multiply-add, the
//                                  32-bit Windows module's; avx2fma; avx512)
//   advance/plain_libm/<regime>/N  the scheme written node by node with the C
//                                  runtime's exp: what a user would write
//                                  instead, the figure to beat (its last bits
//                                  may differ: for speed only)
//   advance/plain_ours/<regime>/N  the same with our correctly rounded scalar
//                                  exp: the literal update, the bits of ours
//   exp_loop/N                     the C runtime's exp alone, one call per
//                                  node update: the floor of any plain update
//
// Regimes: "near" keeps every node within 2 K of the peak temperature of a
// 4 K2 peak, so every exponential is needed; "far" keeps the layer 30 K below
// it, where no exponential can change the specific heat; "front" spans 40 K
// across the peak, so about a third of the nodes are near it, as in a layer
// melting through.  The material is the worked example's (0.2 W/(m K),
// 800 kg/m3, 2000 + 20000 J/(kg K)), 2 cm thick, at its stable sub-step.
//
// Each iteration restores the same starting profile (N doubles, inside the
// timing, a small fraction of the work) and runs a fixed number of sub-steps,
// so every repetition measures the same work.  The counter "per_update" is
// the time per node update; scripts/bench turns the medians into ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "advance_detail.h"
#include "example_layer.h"
#include "layer.h"
#include "literal_advance.h"
#include "simd_level.h"

namespace {

using pcm::LayerInputs;
using pcm::LayerState;

using bench::layerInputs;
using bench::name;
using bench::Regime;
using bench::startingProfile;

// Sub-steps per iteration: about 20,000 node updates.
int subStepsPerIteration(int nodeCount) { return 20000 / nodeCount + 1; }

void setCounters(benchmark::State& st, int nodeCount, int subSteps) {
    const auto updates = static_cast<std::int64_t>(st.iterations()) * subSteps * nodeCount;
    st.SetItemsProcessed(updates);
    st.counters["per_update"] = benchmark::Counter(static_cast<double>(updates),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void advanceWith(benchmark::State& st, int nodeCount, Regime regime,
                 void (*advance)(LayerState&, std::int32_t, double, const LayerInputs&)) {
    const LayerInputs in = layerInputs(nodeCount, regime);
    const pcm::SubStep sub = pcm::chooseSubStep(in, 0.25);
    const std::vector<double> start = startingProfile(nodeCount, regime);
    const int subSteps = subStepsPerIteration(nodeCount);
    LayerState state;
    if (!pcm::createLayer(state, nodeCount, 0.0)) {
        st.SkipWithError("no memory for the layer");
        return;
    }
    for (auto _ : st) {
        std::memcpy(state.nodeTemperatures.get(), start.data(), start.size() * sizeof(double));
        advance(state, subSteps, sub.subStep, in);
        benchmark::DoNotOptimize(state.nodeTemperatures[0]);
        benchmark::ClobberMemory();
    }
    setCounters(st, nodeCount, subSteps);
}

template <void (*Advance)(LayerState&, std::int32_t, double, const LayerInputs&)>
void advance(benchmark::State& st, int nodeCount, Regime regime) {
    advanceWith(st, nodeCount, regime, Advance);
}

// The exponentials of the near regime's starting profile, one call each per
// node update, nothing else.
void expLoop(benchmark::State& st, int nodeCount) {
    const LayerInputs in = layerInputs(nodeCount, Regime::near);
    const std::vector<double> start = startingProfile(nodeCount, Regime::near);
    const double k = -1.0 / in.peakWidth;
    std::vector<double> x(start.size()), y(start.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = start[i] - in.peakTemperature;
        x[i] = d * d * k;
    }
    const int subSteps = subStepsPerIteration(nodeCount);
    for (auto _ : st) {
        for (int s = 0; s < subSteps; ++s) {
            for (std::size_t i = 0; i < x.size(); ++i) y[i] = std::exp(x[i]);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(y.data());
    }
    setCounters(st, nodeCount, subSteps);
}

#if defined(__x86_64__)
// The latency of one instruction, from a chain of 100 that each wait for the
// one before: the figures a sub-step's critical path is counted in.  "add" is
// the integer add, one cycle on every x86 core, so its time is the clock
// period the others are read against.  "store_load" stores a register and
// loads it back, the round trip through store-to-load forwarding.  Each
// iteration starts the chain from the same values, so the divisions run on
// ordinary operands and nothing drifts towards overflow or subnormals.
#define PCM_CHAIN(body) ".rept 100\n" body "\n.endr\n"

template <int Op>
[[gnu::target("avx512f")]] void chainLatency(benchmark::State& st) {
    constexpr int kChain = 100;
    alignas(64) double slot[8] = {};
    for (auto _ : st) {
        std::uint64_t i = 1;
        __attribute__((vector_size(64))) double x = {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5};
        const __attribute__((vector_size(64))) double y = {0.99999, 0.99999, 0.99999, 0.99999,
                                                           0.99999, 0.99999, 0.99999, 0.99999};
        if constexpr (Op == 0) asm volatile(PCM_CHAIN("add $1, %0") : "+r"(i));
        if constexpr (Op == 1) asm volatile(PCM_CHAIN("vaddpd %1, %0, %0") : "+v"(x) : "v"(y));
        if constexpr (Op == 2) asm volatile(PCM_CHAIN("vmulpd %1, %0, %0") : "+v"(x) : "v"(y));
        if constexpr (Op == 3) asm volatile(PCM_CHAIN("vfmadd213pd %1, %1, %0") : "+v"(x) : "v"(y));
        if constexpr (Op == 4) asm volatile(PCM_CHAIN("vdivpd %1, %0, %0") : "+v"(x) : "v"(y));
        if constexpr (Op == 5)
            asm volatile(PCM_CHAIN("vmovupd %0, %1\nvmovupd %1, %0") : "+v"(x), "+m"(slot));
        if constexpr (Op == 6) asm volatile(PCM_CHAIN("valignq $7, %1, %0, %0") : "+v"(x) : "v"(y));
        if constexpr (Op == 7) {
            // Two divisions of the same operand beside the chain's own, as
            // in a sub-step that also forms the faces' film and flux quotients.
            __attribute__((vector_size(64))) double u, v;
            asm volatile(PCM_CHAIN("vdivpd %3, %0, %1\nvdivpd %3, %0, %2\nvdivpd %3, %0, %0")
                         : "+v"(x), "=&v"(u), "=&v"(v)
                         : "v"(y));
        }
        if constexpr (Op == 8) {
            __attribute__((vector_size(64))) double u;
            asm volatile(PCM_CHAIN("vdivpd %2, %0, %1\nvdivpd %2, %0, %0") : "+v"(x), "=&v"(u) : "v"(y));
        }
        if constexpr (Op == 9) {
            __attribute__((vector_size(64))) double u;
            asm volatile(PCM_CHAIN("vdivpd %2, %0, %0\nvdivpd %t2, %t0, %t1") : "+v"(x), "=&v"(u) : "v"(y));
        }
        if constexpr (Op == 10) {
            __attribute__((vector_size(64))) double u;
            asm volatile(PCM_CHAIN("vdivpd %2, %0, %0\nvdivpd %x2, %x0, %x1") : "+v"(x), "=&v"(u) : "v"(y));
        }
        if constexpr (Op == 11) asm volatile(PCM_CHAIN("vdivpd %t1, %t0, %t0") : "+v"(x) : "v"(y));
        if constexpr (Op == 12) asm volatile(PCM_CHAIN("vpermpd %0, %1, %0") : "+v"(x) : "v"(y));
        benchmark::DoNotOptimize(i);
        benchmark::DoNotOptimize(x);
    }
    st.counters["per_op"] = benchmark::Counter(static_cast<double>(st.iterations()) * kChain,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
#undef PCM_CHAIN

void registerLatencies() {
    if (!pcm::numeric::hasSimdLevel(pcm::numeric::SimdLevel::avx512)) return;
    benchmark::RegisterBenchmark("latency/add", chainLatency<0>);
    benchmark::RegisterBenchmark("latency/vaddpd_zmm", chainLatency<1>);
    benchmark::RegisterBenchmark("latency/vmulpd_zmm", chainLatency<2>);
    benchmark::RegisterBenchmark("latency/vfmadd_zmm", chainLatency<3>);
    benchmark::RegisterBenchmark("latency/vdivpd_zmm", chainLatency<4>);
    benchmark::RegisterBenchmark("latency/store_load_zmm", chainLatency<5>);
    benchmark::RegisterBenchmark("latency/valignq_zmm", chainLatency<6>);
    benchmark::RegisterBenchmark("latency/vdivpd_zmm_beside_two", chainLatency<7>);
    benchmark::RegisterBenchmark("latency/vdivpd_zmm_beside_one", chainLatency<8>);
    benchmark::RegisterBenchmark("latency/vdivpd_zmm_then_ymm", chainLatency<9>);
    benchmark::RegisterBenchmark("latency/vdivpd_zmm_then_xmm", chainLatency<10>);
    benchmark::RegisterBenchmark("latency/vdivpd_ymm", chainLatency<11>);
    benchmark::RegisterBenchmark("latency/vpermpd_zmm", chainLatency<12>);
}
#else
void registerLatencies() {}
#endif

// The solver on a fixed level.
template <pcm::numeric::SimdLevel Level>
void advanceAt(LayerState& state, std::int32_t count, double subStep, const LayerInputs& in) {
    pcm::detail::advanceLayerAt(Level, state, count, subStep, in);
}

void advanceChosen(LayerState& state, std::int32_t count, double subStep, const LayerInputs& in) {
    pcm::advanceLayer(state, count, subStep, in);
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
    using Advance = void (*)(LayerState&, std::int32_t, double, const LayerInputs&);
    const struct {
        SimdLevel level;
        Advance advance;
    } levels[] = {{SimdLevel::sse2, advanceAt<SimdLevel::sse2>},
                  {SimdLevel::avx2Fma, advanceAt<SimdLevel::avx2Fma>},
                  {SimdLevel::avx512, advanceAt<SimdLevel::avx512>}};
    for (int n : {6, 11, 51, 201}) {
        for (Regime r : {Regime::near, Regime::front, Regime::far}) {
            const std::string suffix = std::string(name(r)) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(("advance/ours/" + suffix).c_str(),
                                         [n, r](benchmark::State& st) { advance<advanceChosen>(st, n, r); });
            for (const auto& l : levels) {
                if (!pcm::numeric::hasSimdLevel(l.level) || r == Regime::front) continue;
                benchmark::RegisterBenchmark(
                    ("advance/ours_" + std::string(shortName(l.level)) + "/" + suffix).c_str(),
                    [n, r, f = l.advance](benchmark::State& st) { advanceWith(st, n, r, f); });
            }
            benchmark::RegisterBenchmark(("advance/plain_libm/" + suffix).c_str(), [n, r](benchmark::State& st) {
                advance<pcm::literal::advanceLayerWithRuntimeExp>(st, n, r);
            });
            benchmark::RegisterBenchmark(("advance/plain_ours/" + suffix).c_str(), [n, r](benchmark::State& st) {
                advance<pcm::literal::advanceLayer>(st, n, r);
            });
        }
        benchmark::RegisterBenchmark(("exp_loop/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& st) { expLoop(st, n); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    registerLatencies();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
