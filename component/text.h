// Texts handed to the host live in fixed buffers: every copy is cut to fit,
// never overruns, and is always terminated.
#pragma once

#include <cstddef>

namespace pcm {

// Copies length characters of text into out (size bytes), cut to size - 1
// characters, and terminates it; returns the length copied.  Writes nothing
// when size is 0.
inline std::size_t copyCut(const char* text, std::size_t length, char* out, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t n = length < size - 1 ? length : size - 1;
    for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = '\0';
    return n;
}

// The same for a zero-terminated text, read no further than what fits.
inline std::size_t copyCut(const char* text, char* out, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = 0;
    for (; n + 1 < size && text[n] != '\0'; ++n) out[n] = text[n];
    out[n] = '\0';
    return n;
}

}  // namespace pcm
