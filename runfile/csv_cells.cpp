#include "csv_cells.h"

#include <charconv>
#include <cmath>

namespace pcm::runner {

std::string_view trimCell(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> splitCells(std::string_view line, bool trim) {
    std::vector<std::string_view> cells;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = line.find(',', begin);
        const std::string_view cell =
            line.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        cells.push_back(trim ? trimCell(cell) : cell);
        if (comma == std::string_view::npos) return cells;
        begin = comma + 1;
    }
}

std::optional<double> parseNumberCell(std::string_view cell) {
    if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
    double v = 0;
    // from_chars does not depend on the locale.
    const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
    if (ec != std::errc() || end != cell.data() + cell.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace pcm::runner
