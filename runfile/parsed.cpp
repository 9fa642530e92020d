#include "parsed.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shortest.h"

namespace pcm::runner {

void appendNumber(std::string& out, double v) {
    // A NaN's sign means nothing; "-nan" would only puzzle a reader.
    if (std::isnan(v)) {
        out += "nan";
        return;
    }
    numeric::appendShortest(out, v);
}

std::string formatNumber(double v) {
    std::string out;
    appendNumber(out, v);
    return out;
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
// "'" + std::string(s).
std::string cut(std::string_view text) {
    constexpr std::size_t kShown = 60;
    if (text.size() <= kShown + 20) return std::string(text);
    std::string c(text.substr(0, kShown));
    c += "... (";
    c += std::to_string(text.size());
    c += " bytes)";
    return c;
}

std::string quote(std::string_view text) {
    std::string q;
    q += '\'';
    q += cut(text);
    q += '\'';
    return q;
}

std::string at(const std::string& file, std::int64_t line) {
    return line > 0 ? file + ":" + std::to_string(line) + ": " : file + ": ";
}

std::string oneLine(std::string message) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(message.size());
    for (const char c : message) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            line += "\\x";
            line += kHex[u >> 4];
            line += kHex[u & 15];
        }
    }
    return line;
}

bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a folder, expected a file";
        return false;
    }
    // A FIFO would block the reading, a device such as /dev/zero fill the
    // memory: only regular files are read.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        error = path + ": not a regular file (a pipe, device or socket); expected a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    text = std::move(buffer).str();
    return true;
}

}  // namespace pcm::runner
