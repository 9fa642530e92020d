// The cells of one line of a comma-separated table, read the same way for
// every table the project reads (input tables, datasheets, the tables of an
// output folder): split at each comma (cells hold no quoted commas), and
// numbers read without the locale.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace pcm::runner {

// The text without the spaces and tabs before it and the spaces, tabs and
// carriage return after it (a file written on Windows ends its lines so).
std::string_view trimCell(std::string_view text);

// The cells between the commas of a line, trimmed, or as written when `trim`
// is false (for messages that must show a cell exactly).
std::vector<std::string_view> splitCells(std::string_view line, bool trim = true);

// A whole cell as a finite number, a leading '+' allowed; nothing for any
// other text, an infinity or NaN.
std::optional<double> parseNumberCell(std::string_view cell);

}  // namespace pcm::runner
