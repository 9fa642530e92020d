// Arguments for testing the error function, from the same fixed integer
// sequence as the exponential's, so every platform sees the same doubles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exp_arguments.h"

namespace pcm::test {

// A fixed sample: the whole range where erf is not yet ±1, its far side,
// every binade of small arguments, and the joins between the table's
// intervals (odd multiples of 1/16), where the series change.
constexpr std::size_t kErfSampleSize = 1 << 16;

inline void fillErfSample(double* x) {
    ArgumentSource source(20261212);
    for (std::size_t i = 0; i < kErfSampleSize; ++i) {
        switch (i % 4) {
            case 0: x[i] = source.between(-6.0, 6.0); break;
            case 1: x[i] = source.between(-30.0, 30.0); break;
            case 2: {
                const bool negative = (source.next() & 1) != 0;
                const int exponent = static_cast<int>(source.next() % 1077) - 1074;  // up to 2^2
                x[i] = source.inBinade(exponent, negative);
                break;
            }
            default: {
                // Within a few units in the last place of a join.
                const int join = 1 + 2 * static_cast<int>(source.next() % 48);
                const double offset = static_cast<double>(static_cast<int>(source.next() % 9) - 4);
                x[i] = join / 16.0 + offset * 0x1p-52;
            }
        }
    }
}

}  // namespace pcm::test
