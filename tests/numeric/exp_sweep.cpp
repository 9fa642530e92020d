// The long sweep: compares the exponential (scalar and batched, at every
// instruction-set level this processor runs) with MPFR on a large number of
// arguments and reports the count, the mismatches, the share each fast path
// could not settle, and the time taken.
//
//     PCM_EXP_SWEEP=100000000 build/<dir>/tests/numeric/exp_sweep
//
// Arguments as in the tests, in these shares: 45 % uniform in [-746, 0],
// 20 % material-law exponents (peak width 4 K^2, nodes within 15 K), 15 %
// subnormal results, 20 % random binades of both signs; the accurate path is
// also checked alone on one argument in 50.  Exits non-zero on any mismatch.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exp.h"
#include "exp_arguments.h"
#include "mpfr_reference.h"

int main(int argc, char** argv) {
    using pcm::numeric::SimdLevel;
    const char* setting = argc > 1 ? argv[1] : std::getenv("PCM_EXP_SWEEP");
    const std::uint64_t total = setting != nullptr ? std::strtoull(setting, nullptr, 10) : 10'000'000u;
    pcm::test::ArgumentSource source(20261211);
    pcm::test::MpfrExp reference;
    std::vector<SimdLevel> levels;
    for (const SimdLevel level : pcm::numeric::kSimdLevels)
        if (pcm::numeric::hasSimdLevel(level)) levels.push_back(level);
    const bool withFma = pcm::numeric::hasSimdLevel(SimdLevel::avx2Fma);
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<double> x(kChunk);
    std::vector<std::vector<double>> batched(levels.size(), std::vector<double>(kChunk));
    std::uint64_t done = 0, mismatches = 0, unsettled = 0, unsettledQuick = 0, unsettledFma = 0, accurateChecked = 0,
                  accurateWrong = 0;
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const auto same = [&](double a, double b) { return bits(a) == bits(b) || (a != a && b != b); };
    const auto start = std::chrono::steady_clock::now();
    while (done < total) {
        const std::size_t count = total - done < kChunk ? static_cast<std::size_t>(total - done) : kChunk;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t pick = (done + i) % 20;
            x[i] = pick < 9    ? source.between(-746.0, 0.0)
                   : pick < 13 ? source.materialLawExponent(4.0, 15.0)
                   : pick < 16 ? source.between(-745.2, -708.3)
                               : source.inBinade(static_cast<int>(source.next() % 1085) - 1074, (pick & 1) != 0);
        }
        for (std::size_t l = 0; l < levels.size(); ++l)
            pcm::numeric::detail::expBatchAt(levels[l])(x.data(), batched[l].data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const double want = reference(x[i]);
            double fast = 0.0;
            if (!pcm::numeric::detail::expFast(x[i], fast)) ++unsettled;
            if (withFma && x[i] >= -708.3 && x[i] <= 709.7) {
                if (!pcm::numeric::detail::expQuickFma(x[i], fast)) ++unsettledQuick;
                if (!pcm::numeric::detail::expFastFma(x[i], fast)) ++unsettledFma;
            }
            // The accurate path alone on one argument in 50.
            if ((done + i) % 50 == 0) {
                ++accurateChecked;
                const double accurate = pcm::numeric::detail::expAccurate(x[i]);
                if (!same(accurate, want) && ++accurateWrong <= 20)
                    std::printf("accurate path: exp(%a): MPFR %a, got %a\n", x[i], want, accurate);
            }
            for (std::size_t l = 0; l < levels.size(); ++l) {
                const double scalar = pcm::numeric::detail::expAt(levels[l])(x[i]);
                if ((!same(scalar, want) || !same(batched[l][i], want)) && ++mismatches <= 20)
                    std::printf("mismatch at %s: exp(%a): MPFR %a, scalar %a, batched %a\n",
                                pcm::numeric::nameOf(levels[l]), x[i], want, scalar, batched[l][i]);
            }
        }
        done += count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("arguments %llu at levels", static_cast<unsigned long long>(done));
    for (const SimdLevel level : levels) std::printf(" %s", pcm::numeric::nameOf(level));
    std::printf(": mismatches %llu; unsettled by the fast path %llu (1 in %.0f)",
                static_cast<unsigned long long>(mismatches), static_cast<unsigned long long>(unsettled),
                unsettled ? static_cast<double>(done) / static_cast<double>(unsettled) : 0.0);
    if (withFma)
        std::printf(", by the fused one's quick step %llu (1 in %.0f) and its second step %llu (1 in %.0f)",
                    static_cast<unsigned long long>(unsettledQuick),
                    unsettledQuick ? static_cast<double>(done) / static_cast<double>(unsettledQuick) : 0.0,
                    static_cast<unsigned long long>(unsettledFma),
                    unsettledFma ? static_cast<double>(done) / static_cast<double>(unsettledFma) : 0.0);
    std::printf("; accurate path alone on %llu with %llu mismatches; %.1f s\n",
                static_cast<unsigned long long>(accurateChecked), static_cast<unsigned long long>(accurateWrong),
                seconds);
    return mismatches == 0 && accurateWrong == 0 ? 0 : 1;
}
