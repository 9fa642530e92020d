// Small helpers every part of the runner shares: a value-or-error-line
// result, numbers in their shortest exact form, and the one place where an
// error becomes one printable line.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace pcm::runner {

// A value or one error line.
template <class T>
struct Parsed {
    T value{};
    std::string error;  // empty on success

    bool ok() const { return error.empty(); }
};

// The shortest text that reads back to the same double ("nan" for any NaN,
// "inf", "-inf").
std::string formatNumber(double v);
void appendNumber(std::string& out, double v);

// 'text', for naming keys, columns and units in messages; cut as cut() does.
std::string quote(std::string_view text);

// Text taken from a file for a message: as it is, or, when longer than a
// line can show, its first 60 bytes, "..." and its length (a cell of
// 20 MB makes a message of one short line).
std::string cut(std::string_view text);

// "file:line: ", or "file: " when the line is not known (0).
std::string at(const std::string& file, std::int64_t line);

// A message made one printable line: user text quoted in it (a TOML string
// with a line break, a CSV cell with a NUL or a terminal escape) is shown with
// its control characters escaped, so that the message stays one line on a
// terminal and in a log.
std::string oneLine(std::string message);

// Reads a whole file.  Returns false and an error line if it cannot.
bool readWholeFile(const std::string& path, std::string& text, std::string& error);

// Runs body(result), which fills result.value or result.error, and hands the
// result back as the runner's functions promise: an exception that escapes
// becomes an error line naming `what`, a failed result carries no value, and
// the error is one printable line.
template <class T, class Body>
Parsed<T> oneLineResult(const std::string& what, Body&& body) {
    Parsed<T> result;
    try {
        body(result);
    } catch (const std::exception& e) {
        result.error = what + ": " + e.what();
    }
    if (!result.ok()) result.value = T{};
    result.error = oneLine(std::move(result.error));
    return result;
}

// Reads the file at path and parses its text with parse(text, path).
template <class T, class Parse>
Parsed<T> parseFile(const std::string& path, Parse&& parse) {
    std::string text;
    Parsed<T> read = oneLineResult<T>(path, [&](Parsed<T>& r) { readWholeFile(path, text, r.error); });
    if (!read.ok()) return read;
    return parse(std::string_view(text), path);
}

}  // namespace pcm::runner
