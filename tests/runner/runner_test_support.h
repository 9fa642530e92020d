// Scratch folders and file helpers shared by the runner's tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pcm::testing {

// A fresh folder under the system's temporary one, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("pcm-run-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + tag);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The keys of a [[unit]] after its name, one a line in the component's order:
// a 15 mm gypsum board with micro-encapsulated paraffin (the bundled
// example's), its left face in the room air of air.csv's column "room", its
// right face against a wall at 20 degC.  Tests replace single lines of it, and
// some name the line of an error, so the layout is part of the fixture.
inline constexpr char kWallboardKeys[] = R"(conductivity = 0.27
density = 770
baseSpecificHeat = 1000
peakSpecificHeat = 8060
peakWidth = 4
nodeCount = 6
thickness = 0.015
initialTemperature = 22
peakTemperature = 23
leftFluidTemperature = "air.csv:room"
leftFilmCoefficient = 8
leftHeatFlux = 0
rightFluidTemperature = 20
rightFilmCoefficient = 0.3
rightHeatFlux = 0
)";

// Replaces the first occurrence of from in text by to; from must occur.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return "<test error: '" + from + "' not found>";
    return text.replace(at, from.size(), to);
}

}  // namespace pcm::testing
