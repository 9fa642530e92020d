// A double as the shortest decimal text that reads back to the same double
// (std::to_chars without a format: round-trip exact, the fewest digits, the
// plain or the exponent form whichever is shorter), for every file and
// message that shows a number.  Infinities are "inf" and "-inf", NaNs "nan"
// or "-nan" as their sign bit says.
#pragma once

#include <charconv>
#include <string>

namespace pcm::numeric {

inline void appendShortest(std::string& out, double v) {
    char text[32];  // the longest shortest form, "-2.2250738585072014e-308", is 24
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    out.append(text, end);
}

inline std::string shortest(double v) {
    std::string out;
    appendShortest(out, v);
    return out;
}

}  // namespace pcm::numeric
