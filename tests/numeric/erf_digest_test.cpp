// The error function gives the same bits on this target as on x86-64, where
// the MPFR test shows the same sample to be within one unit in the last
// place.  Runs everywhere: the 32-bit and ARM64 builds compare their bits
// with the digest below.
#include <gtest/gtest.h>

#include <vector>

#include "erf.h"
#include "erf_arguments.h"

TEST(erf, sample_has_the_digest_of_every_platform) {
    std::vector<double> x(pcm::test::kErfSampleSize);
    pcm::test::fillErfSample(x.data());
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = pcm::numeric::erf(x[i]);
    EXPECT_EQ(pcm::test::digestOf(y.data(), y.size()), 5190865938817537065u);
}
