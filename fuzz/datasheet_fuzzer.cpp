// Feeds the datasheet reader and the fit whatever a user could hand
// `pcm-run fit`: arbitrary CSV text, read as a partial-enthalpy table or, when
// the first byte is odd, as a cumulative one (the first byte's second bit
// reads it as a cooling table).  Neither may crash or hang; each either
// refuses with exactly one non-empty line, or gives a table whose rows rise
// with non-negative finite heats, and a fit whose four values are numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datasheet.h"
#include "fit.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "datasheet fuzzer: %s\n  %s\n", what, detail.c_str());
    std::abort();
}

void checkLine(const std::string& error) {
    if (error.empty()) fail("an empty error line", "");
    if (error.find('\n') != std::string::npos) fail("an error of more than one line", error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    pcm::fit::DatasheetOptions options;
    options.cumulative = (data[0] & 1) != 0;
    options.cooling = (data[0] & 2) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto table = pcm::fit::parseDatasheetText(text, "sheet.csv", options);
    if (!table.ok()) {
        checkLine(table.error);
        return 0;
    }
    const pcm::fit::Datasheet& d = table.value;
    if (d.temperature.size() < pcm::fit::kFewestRows || d.intervalHeat.size() + 1 != d.temperature.size())
        fail("a table too short or with intervals that do not match its rows", d.name);
    for (std::size_t i = 0; i < d.intervalHeat.size(); ++i) {
        if (!(d.temperature[i + 1] > d.temperature[i])) fail("temperatures that do not rise", d.intervalPlace(i));
        if (!(d.intervalHeat[i] >= 0)) fail("a negative or NaN interval heat", d.intervalPlace(i));
    }
    const auto fit = pcm::fit::fitDatasheet(d);
    if (!fit.ok()) {
        checkLine(fit.error);
        return 0;
    }
    const pcm::MaterialPeak& m = fit.value.material;
    if (std::isnan(m.baseSpecificHeat) || std::isnan(m.peakSpecificHeat) || std::isnan(m.peakWidth) ||
        std::isnan(m.peakTemperature))
        fail("a fit that is not a number", d.name);
    for (const std::string& w : fit.value.warnings) checkLine(w);
    return 0;
}
