// A small FMU importer for the tests, doing what an importing tool does:
// unpack the .fmu archive, read its model description, load the binary of
// this platform with dlopen, and drive instances through the FMI 3.0 or 2.0
// Co-Simulation calls.  One Instance interface serves both standards, so a
// test body runs against either FMU.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pcm::fmutest {

// The archive unpacked into a temporary folder, removed again at the end.
class UnpackedArchive {
public:
    explicit UnpackedArchive(const std::string& archive);  // throws std::runtime_error
    ~UnpackedArchive();
    UnpackedArchive(const UnpackedArchive&) = delete;
    UnpackedArchive& operator=(const UnpackedArchive&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::vector<std::string>& entries() const { return entries_; }
    std::string read(const std::string& entry) const;

private:
    std::filesystem::path root_;
    std::vector<std::string> entries_;
};

// Values the logger callback received.
struct LogRecord {
    int status;
    std::string category;
    std::string message;
};

// One loaded FMU: 3 for FMI 3.0, 2 for FMI 2.0.
class Fmu {
public:
    Fmu(int standard, const std::string& archive);
    ~Fmu();
    Fmu(const Fmu&) = delete;
    Fmu& operator=(const Fmu&) = delete;

    int standard() const { return standard_; }
    const UnpackedArchive& files() const { return files_; }
    const std::string& token() const { return token_; }  // from modelDescription.xml
    std::filesystem::path binaryPath() const;
    void* symbol(const char* name) const;  // nullptr if missing

private:
    int standard_;
    UnpackedArchive files_;
    std::string token_;
    void* library_ = nullptr;
};

// The status codes, the same numbers in both standards.
enum Status : int { kOK = 0, kWarning = 1, kDiscard = 2, kError = 3, kFatal = 4 };

class Instance {
public:
    // Instantiates for Co-Simulation with the token of the model description
    // (or the one given); valid() tells whether the FMU returned an instance.
    Instance(Fmu& fmu, const std::string& name, bool loggingOn = true, const std::string* token = nullptr);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return handle_ != nullptr; }
    int standard() const { return fmu_.standard(); }

    int setReal(std::uint32_t vr, double value);
    int setReals(const std::vector<std::uint32_t>& vr, const std::vector<double>& values);
    int getReals(const std::vector<std::uint32_t>& vr, std::vector<double>& values, std::size_t nValues = 0);
    double real(std::uint32_t vr);  // NaN if the call fails
    // nodeCount: FMI 3.0 through Configuration Mode, FMI 2.0 as an Integer.
    int setNodeCount(std::int64_t n);
    std::int64_t subStepCount();
    std::vector<double> nodeTemperatures();  // FMI 3.0 only

    int enterInitializationMode(double startTime = 0.0, bool stopTimeDefined = false, double stopTime = 0.0);
    int exitInitializationMode();
    int initialize() { return enterInitializationMode() == kOK ? exitInitializationMode() : kError; }
    int doStep(double currentCommunicationPoint, double step);
    int terminate();
    int reset();
    int setDebugLogging(bool on, const std::vector<const char*>& categories);

    // Saved states; the handle is the FMU's.  The forms taking pointers hand
    // the FMU exactly what they are given, null pointers included.
    int getState(void*& state) { return getState(&state); }
    int getState(void** state);
    int setState(void* state);
    int freeState(void*& state) { return freeState(&state); }
    int freeState(void** state);
    int serializedSize(void* state, std::size_t* size);
    int serialize(void* state, unsigned char bytes[], std::size_t size);
    int serialize(void* state, std::vector<unsigned char>& bytes);  // asks the size, then serialises
    int deserialize(const unsigned char bytes[], std::size_t size, void** state);
    int deserialize(const std::vector<unsigned char>& bytes, void*& state) {
        return deserialize(bytes.data(), bytes.size(), &state);
    }

    // FMI 3.0 Configuration Mode, for tests of the structural parameter.
    int enterConfigurationMode();
    int exitConfigurationMode();
    int setUInt64(std::uint32_t vr, std::uint64_t value);

    std::vector<LogRecord> log;
    bool logged(const std::string& part) const;  // some message contains part

    void* handle() const { return handle_; }

private:
    Fmu& fmu_;
    void* handle_ = nullptr;
    struct Fmi2Callbacks;
    std::unique_ptr<Fmi2Callbacks> callbacks_;
};

// Where the FMU archives are (set by the build).
std::string archivePath(int standard);

}  // namespace pcm::fmutest
