#include "importer.h"

#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "fmi2_interface.h"
#include "fmi3_interface.h"

namespace pcm::fmutest {

// ---------------------------------------------------------------- archive

UnpackedArchive::UnpackedArchive(const std::string& archive) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip) throw std::runtime_error("cannot open " + archive + " as a zip archive");
    std::random_device seed;
    root_ = std::filesystem::temp_directory_path() / ("pcm-fmu-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(root_);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string name = zip_get_name(zip, i, 0);
        entries_.push_back(name);
        // A path that leaves the folder would be a broken or hostile archive.
        if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
            throw std::runtime_error("archive entry with an unsafe path: " + name);
        const std::filesystem::path target = root_ / name;
        if (name.back() == '/') {
            std::filesystem::create_directories(target);
            continue;
        }
        std::filesystem::create_directories(target.parent_path());
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        if (!file) throw std::runtime_error("cannot read " + name + " from " + archive);
        std::ofstream out(target, std::ios::binary);
        char buffer[65536];
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) out.write(buffer, n);
        zip_fclose(file);
    }
    zip_close(zip);
}

UnpackedArchive::~UnpackedArchive() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string UnpackedArchive::read(const std::string& entry) const {
    std::ifstream in(root_ / entry, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// -------------------------------------------------------------------- fmu

namespace {

std::string rootAttribute(const std::string& xml, const char* name) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "modelDescription.xml", nullptr, 0);
    if (!doc) throw std::runtime_error("modelDescription.xml is not well-formed XML");
    std::string value;
    if (xmlChar* v = xmlGetProp(xmlDocGetRootElement(doc), reinterpret_cast<const xmlChar*>(name))) {
        value = reinterpret_cast<const char*>(v);
        xmlFree(v);
    }
    xmlFreeDoc(doc);
    return value;
}

}  // namespace

Fmu::Fmu(int standard, const std::string& archive) : standard_(standard), files_(archive) {
    token_ = rootAttribute(files_.read("modelDescription.xml"), standard == 3 ? "instantiationToken" : "guid");
    library_ = dlopen(binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

Fmu::~Fmu() {
    if (library_) dlclose(library_);
}

std::filesystem::path Fmu::binaryPath() const {
    return files_.root() / "binaries" / (standard_ == 3 ? "x86_64-linux" : "linux64") / "PcmLayer.so";
}

void* Fmu::symbol(const char* name) const { return dlsym(library_, name); }

// The archives this build made, unless PCM_FMU3_ARCHIVE or PCM_FMU2_ARCHIVE
// names another (the release check runs these tests on the released FMUs).
std::string archivePath(int standard) {
    const char* chosen = std::getenv(standard == 3 ? "PCM_FMU3_ARCHIVE" : "PCM_FMU2_ARCHIVE");
    if (chosen && *chosen) return chosen;
    return standard == 3 ? PCM_FMU3_ARCHIVE : PCM_FMU2_ARCHIVE;
}

// --------------------------------------------------------------- instance

namespace {

template <class F>
F* function(const Fmu& fmu, const char* name) {
    auto* f = reinterpret_cast<F*>(fmu.symbol(name));
    if (!f) throw std::runtime_error(std::string("the FMU does not export ") + name);
    return f;
}
#define FMI(name) function<decltype(name)>(fmu_, #name)

void logMessage3(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category, fmi3String message) {
    static_cast<Instance*>(environment)->log.push_back({status, category ? category : "", message ? message : ""});
}

void logMessage2(fmi2ComponentEnvironment environment, fmi2String, fmi2Status status, fmi2String category,
                 fmi2String message, ...) {
    char text[2048];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    static_cast<Instance*>(environment)->log.push_back({status, category ? category : "", text});
}

}  // namespace

struct Instance::Fmi2Callbacks {
    fmi2CallbackFunctions functions;
};

Instance::Instance(Fmu& fmu, const std::string& name, bool loggingOn, const std::string* token) : fmu_(fmu) {
    const std::string& t = token ? *token : fmu.token();
    if (fmu.standard() == 3) {
        handle_ = FMI(fmi3InstantiateCoSimulation)(name.c_str(), t.c_str(), nullptr, false, loggingOn, false, false,
                                                   nullptr, 0, this, &logMessage3, nullptr);
    } else {
        callbacks_.reset(new Fmi2Callbacks{{&logMessage2, nullptr, nullptr, nullptr, this}});
        handle_ = FMI(fmi2Instantiate)(name.c_str(), fmi2CoSimulation, t.c_str(), nullptr, &callbacks_->functions,
                                       fmi2False, loggingOn ? fmi2True : fmi2False);
    }
}

Instance::~Instance() {
    if (!handle_) return;
    if (standard() == 3)
        FMI(fmi3FreeInstance)(handle_);
    else
        FMI(fmi2FreeInstance)(handle_);
}

int Instance::setReal(std::uint32_t vr, double value) { return setReals({vr}, {value}); }

int Instance::setReals(const std::vector<std::uint32_t>& vr, const std::vector<double>& values) {
    if (standard() == 3) return FMI(fmi3SetFloat64)(handle_, vr.data(), vr.size(), values.data(), values.size());
    return FMI(fmi2SetReal)(handle_, vr.data(), vr.size(), values.data());
}

int Instance::getReals(const std::vector<std::uint32_t>& vr, std::vector<double>& values, std::size_t nValues) {
    if (nValues == 0) nValues = vr.size();
    values.assign(nValues, std::nan(""));
    if (standard() == 3) return FMI(fmi3GetFloat64)(handle_, vr.data(), vr.size(), values.data(), nValues);
    return FMI(fmi2GetReal)(handle_, vr.data(), vr.size(), values.data());
}

double Instance::real(std::uint32_t vr) {
    std::vector<double> v;
    return getReals({vr}, v) == kOK ? v[0] : std::nan("");
}

int Instance::setNodeCount(std::int64_t n) {
    const std::uint32_t vr = 6;
    if (standard() == 3) {
        if (int s = enterConfigurationMode(); s != kOK) return s;
        if (int s = setUInt64(vr, static_cast<std::uint64_t>(n)); s != kOK) return s;
        return exitConfigurationMode();
    }
    const fmi2Integer value = static_cast<fmi2Integer>(n);
    return FMI(fmi2SetInteger)(handle_, &vr, 1, &value);
}

std::int64_t Instance::subStepCount() {
    const std::uint32_t vr = 23;
    if (standard() == 3) {
        fmi3Int32 value = -1;
        FMI(fmi3GetInt32)(handle_, &vr, 1, &value, 1);
        return value;
    }
    fmi2Integer value = -1;
    FMI(fmi2GetInteger)(handle_, &vr, 1, &value);
    return value;
}

std::vector<double> Instance::nodeTemperatures() {
    const std::uint32_t countVr = 6, nodesVr = 24;
    fmi3UInt64 n = 0;
    if (FMI(fmi3GetUInt64)(handle_, &countVr, 1, &n, 1) != fmi3OK) return {};
    std::vector<double> nodes(n);
    if (FMI(fmi3GetFloat64)(handle_, &nodesVr, 1, nodes.data(), nodes.size()) != fmi3OK) return {};
    return nodes;
}

int Instance::enterInitializationMode(double startTime, bool stopTimeDefined, double stopTime) {
    if (standard() == 3)
        return FMI(fmi3EnterInitializationMode)(handle_, false, 0.0, startTime, stopTimeDefined, stopTime);
    if (int s = FMI(fmi2SetupExperiment)(handle_, fmi2False, 0.0, startTime, stopTimeDefined, stopTime); s != fmi2OK)
        return s;
    return FMI(fmi2EnterInitializationMode)(handle_);
}

int Instance::exitInitializationMode() {
    if (standard() == 3) return FMI(fmi3ExitInitializationMode)(handle_);
    return FMI(fmi2ExitInitializationMode)(handle_);
}

int Instance::doStep(double currentCommunicationPoint, double step) {
    if (standard() == 3) {
        fmi3Boolean eventHandlingNeeded = true, terminateSimulation = true, earlyReturn = true;
        fmi3Float64 lastSuccessfulTime = -1.0;
        const int s = FMI(fmi3DoStep)(handle_, currentCommunicationPoint, step, false, &eventHandlingNeeded,
                                      &terminateSimulation, &earlyReturn, &lastSuccessfulTime);
        // An FMU without events never asks for them and never returns early.
        if (s == fmi3OK && (eventHandlingNeeded || terminateSimulation || earlyReturn ||
                            lastSuccessfulTime != currentCommunicationPoint + step))
            return -1;
        return s;
    }
    return FMI(fmi2DoStep)(handle_, currentCommunicationPoint, step, fmi2True);
}

int Instance::terminate() { if (standard() == 3) return FMI(fmi3Terminate)(handle_);
    return FMI(fmi2Terminate)(handle_); }
int Instance::reset() { if (standard() == 3) return FMI(fmi3Reset)(handle_);
    return FMI(fmi2Reset)(handle_); }

int Instance::setDebugLogging(bool on, const std::vector<const char*>& categories) {
    if (standard() == 3) return FMI(fmi3SetDebugLogging)(handle_, on, categories.size(), categories.data());
    return FMI(fmi2SetDebugLogging)(handle_, on ? fmi2True : fmi2False, categories.size(), categories.data());
}

int Instance::getState(void** state) {
    if (standard() == 3) return FMI(fmi3GetFMUState)(handle_, state);
    return FMI(fmi2GetFMUstate)(handle_, state);
}
int Instance::setState(void* state) {
    if (standard() == 3) return FMI(fmi3SetFMUState)(handle_, state);
    return FMI(fmi2SetFMUstate)(handle_, state);
}
int Instance::freeState(void** state) {
    if (standard() == 3) return FMI(fmi3FreeFMUState)(handle_, state);
    return FMI(fmi2FreeFMUstate)(handle_, state);
}

int Instance::serializedSize(void* state, std::size_t* size) {
    if (standard() == 3) return FMI(fmi3SerializedFMUStateSize)(handle_, state, size);
    return FMI(fmi2SerializedFMUstateSize)(handle_, state, size);
}

int Instance::serialize(void* state, unsigned char bytes[], std::size_t size) {
    if (standard() == 3) return FMI(fmi3SerializeFMUState)(handle_, state, bytes, size);
    return FMI(fmi2SerializeFMUstate)(handle_, state, reinterpret_cast<fmi2Byte*>(bytes), size);
}

int Instance::serialize(void* state, std::vector<unsigned char>& bytes) {
    std::size_t size = 0;
    if (const int s = serializedSize(state, &size); s != kOK) return s;
    bytes.assign(size, 0);
    return serialize(state, bytes.data(), size);
}

int Instance::deserialize(const unsigned char bytes[], std::size_t size, void** state) {
    if (standard() == 3) return FMI(fmi3DeserializeFMUState)(handle_, bytes, size, state);
    return FMI(fmi2DeSerializeFMUstate)(handle_, reinterpret_cast<const fmi2Byte*>(bytes), size, state);
}

int Instance::enterConfigurationMode() { return FMI(fmi3EnterConfigurationMode)(handle_); }
int Instance::exitConfigurationMode() { return FMI(fmi3ExitConfigurationMode)(handle_); }
int Instance::setUInt64(std::uint32_t vr, std::uint64_t value) {
    return FMI(fmi3SetUInt64)(handle_, &vr, 1, &value, 1);
}

bool Instance::logged(const std::string& part) const {
    for (const LogRecord& r : log)
        if (r.message.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace pcm::fmutest
