// The error function against MPFR: within one unit in the last place of the
// exact value everywhere, and its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "erf.h"
#include "erf_arguments.h"
#include "mpfr_reference.h"

namespace {

using pcm::test::ArgumentSource;
using pcm::test::MpfrErf;

// Faithful: the correctly rounded value or its neighbour on the side of the
// exact value; one step of nextafter away from MPFR's rounded value at most.
bool withinOneUlp(double ours, double rounded) {
    return ours == rounded || ours == std::nextafter(rounded, ours);
}

struct Tally {
    std::size_t count = 0, rounded = 0;
    std::string firstMiss;
};

void check(double x, MpfrErf& reference, Tally& tally) {
    const double ours = pcm::numeric::erf(x);
    const double want = reference(x);
    ++tally.count;
    if (ours == want) ++tally.rounded;
    if (!withinOneUlp(ours, want) && tally.firstMiss.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "erf(%a) = %a, MPFR %a", x, ours, want);
        tally.firstMiss = text;
    }
}

// Where the sum h P(h) is large against erf(j/8) its own roundings show,
// and fewer values are the correctly rounded ones (measured: 67 % near 0,
// 91 % up to 0.5, above 99.5 % beyond); a wrong or lost coefficient would
// push those shares down long before it breaks the one-unit bound.
struct Region {
    const char* what;
    double low, high;
    double roundedShare;  // at least this share correctly rounded
};

constexpr Region kRegions[] = {
    {"near 0, where erf ~ 2x/sqrt(pi)", 0.0, 0.0625, 0.6},
    {"the first intervals, where h P(h) is largest against erf(j/8)", 0.0625, 0.5, 0.85},
    {"the material law's span of a few widths", 0.5, 3.0, 0.98},
    {"the tail, erf close to 1", 3.0, 5.95, 0.98},
    {"the negative side", -5.95, 0.0, 0.9},
};

TEST(erf, within_one_ulp_of_mpfr_and_mostly_correctly_rounded) {
    MpfrErf reference;
    for (const Region& region : kRegions) {
        ArgumentSource source(7);
        Tally tally;
        for (int i = 0; i < 100000; ++i) check(source.between(region.low, region.high), reference, tally);
        EXPECT_EQ(tally.firstMiss, "") << region.what;
        EXPECT_GE(static_cast<double>(tally.rounded), region.roundedShare * static_cast<double>(tally.count))
            << region.what;
    }
}

TEST(erf, within_one_ulp_of_mpfr_on_the_sample_of_every_platform) {
    // The digest test pins the bits of this sample on every target; here they
    // are shown to be accurate.
    std::vector<double> x(pcm::test::kErfSampleSize);
    pcm::test::fillErfSample(x.data());
    MpfrErf reference;
    Tally tally;
    for (double v : x) check(v, reference, tally);
    EXPECT_EQ(tally.firstMiss, "");
}

TEST(erf, joins_between_intervals_and_the_step_to_one) {
    MpfrErf reference;
    Tally tally;
    for (int join = 1; join < 96; join += 2) {
        double x = join / 16.0;
        for (int k = 0; k < 3; ++k) x = std::nextafter(x, 0.0);
        for (int k = 0; k < 7; ++k, x = std::nextafter(x, 10.0)) check(x, reference, tally);
    }
    // The first double whose erf rounds to 1, and the one before it.
    const double one = 0x1.7afb48dc96627p+2;
    ASSERT_EQ(reference(one), 1.0);
    ASSERT_LT(reference(std::nextafter(one, 0.0)), 1.0);
    EXPECT_EQ(pcm::numeric::erf(one), 1.0);
    EXPECT_EQ(pcm::numeric::erf(std::nextafter(one, 0.0)), reference(std::nextafter(one, 0.0)));
    EXPECT_EQ(tally.firstMiss, "");
}

TEST(erf, small_arguments_in_every_binade_subnormals_included) {
    MpfrErf reference;
    ArgumentSource source(11);
    Tally tally;
    for (int exponent = -1074; exponent <= -4; ++exponent)
        for (int i = 0; i < 20; ++i) check(source.inBinade(exponent, i % 2 == 1), reference, tally);
    EXPECT_EQ(tally.firstMiss, "");
}

TEST(erf, special_values) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(pcm::numeric::erf(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(pcm::numeric::erf(0.0), 0.0);
    EXPECT_FALSE(std::signbit(pcm::numeric::erf(0.0)));
    EXPECT_TRUE(std::signbit(pcm::numeric::erf(-0.0)));
    EXPECT_EQ(pcm::numeric::erf(inf), 1.0);
    EXPECT_EQ(pcm::numeric::erf(-inf), -1.0);
    EXPECT_EQ(pcm::numeric::erf(1e300), 1.0);
    EXPECT_EQ(pcm::numeric::erf(-6.0), -1.0);
    // Odd, bit for bit.
    ArgumentSource source(3);
    for (int i = 0; i < 1000; ++i) {
        const double x = source.between(0.0, 6.0);
        EXPECT_EQ(pcm::numeric::erf(-x), -pcm::numeric::erf(x)) << x;
    }
}

}  // namespace
