// A small FMI importer for one FMU binary: loads it by file name as an
// importing tool does (LoadLibraryA on Windows, dlopen elsewhere), makes one
// Co-Simulation instance, and steps it through a day in quarter hours with a
// left fluid temperature that changes from step to step, writing every
// output after every step as the bits of the double.  Built for Windows and
// run under wine64 on the Windows binary, and built natively and run on the
// Linux binary, its outputs must be the same bytes.
//
//   fmu_program 3|2 BINARY TOKEN
//
// TOKEN is the model description's instantiationToken (FMI 3.0) or guid
// (FMI 2.0).  Exits 0 when every call returned OK.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fmi_export.h"
// Only the types and signatures of the standard's functions are wanted here:
// they are looked up in the loaded binary, not exported by this program.
#undef PCM_FMI_EXPORT
#define PCM_FMI_EXPORT extern "C"
#include "fmi2_interface.h"
#include "fmi3_interface.h"
#include "model.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using namespace pcm::fmu;

int failures = 0;
void* binary = nullptr;

std::string bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    char out[17];
    for (int i = 15; i >= 0; --i, b >>= 4) out[i] = "0123456789abcdef"[b & 0xf];
    out[16] = '\0';
    return out;
}

template <class F>
F function(const char* name, F) {
#if defined(_WIN32)
    void* f = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(binary), name));
#else
    void* f = dlsym(binary, name);
#endif
    if (!f) {
        std::fprintf(stderr, "the binary does not export %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(f);
}
#define FMI(name) function(#name, &name)

void check(int status, const char* what) {
    if (status != 0) {
        std::fprintf(stderr, "%s returned status %d\n", what, status);
        ++failures;
    }
}

constexpr std::uint32_t kOutputs[] = {kLeftSurfaceTemperature, kRightSurfaceTemperature, kLeftSurfaceHeatFlux,
                                      kRightSurfaceHeatFlux,    kStoredHeat,              kMeltedFraction};
constexpr std::size_t kOutputCount = sizeof kOutputs / sizeof kOutputs[0];
constexpr double kStep = 900.0;  // s
constexpr int kSteps = 96;

double leftFluidAt(int n) {
    const int phase = n % 48 < 24 ? n % 48 : 48 - n % 48;
    return 18 + 0.5 * phase;
}

void print(int n, const double* values) {
    std::printf("step %d", n);
    for (std::size_t k = 0; k < kOutputCount; ++k) std::printf(" %s", bits(values[k]).c_str());
    std::printf("\n");
}

void log3(fmi3InstanceEnvironment, fmi3Status status, fmi3String category, fmi3String message) {
    std::printf("log %d [%s] %s\n", static_cast<int>(status), category ? category : "", message ? message : "");
}

void runFmi3(const char* token) {
    const auto instantiate = FMI(fmi3InstantiateCoSimulation);
    const auto enter = FMI(fmi3EnterInitializationMode);
    const auto exit = FMI(fmi3ExitInitializationMode);
    const auto set = FMI(fmi3SetFloat64);
    const auto get = FMI(fmi3GetFloat64);
    const auto doStep = FMI(fmi3DoStep);
    const auto terminate = FMI(fmi3Terminate);
    const auto freeInstance = FMI(fmi3FreeInstance);
    fmi3Instance instance =
        instantiate("layer", token, nullptr, false, false, false, false, nullptr, 0, nullptr, log3, nullptr);
    if (!instance) {
        std::fprintf(stderr, "fmi3InstantiateCoSimulation failed\n");
        ++failures;
        return;
    }
    check(enter(instance, false, 0.0, 0.0, true, kSteps * kStep), "fmi3EnterInitializationMode");
    check(exit(instance), "fmi3ExitInitializationMode");
    double values[kOutputCount];
    for (int n = 0; n < kSteps; ++n) {
        const std::uint32_t input = kLeftFluidTemperature;
        const double fluid = leftFluidAt(n);
        check(set(instance, &input, 1, &fluid, 1), "fmi3SetFloat64");
        bool event = false, terminateNow = false, early = false;
        double lastTime = 0;
        check(doStep(instance, n * kStep, kStep, true, &event, &terminateNow, &early, &lastTime), "fmi3DoStep");
        check(get(instance, kOutputs, kOutputCount, values, kOutputCount), "fmi3GetFloat64");
        print(n, values);
    }
    check(terminate(instance), "fmi3Terminate");
    freeInstance(instance);
}

void log2(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String category, fmi2String message, ...) {
    // The message is printed as it stands; the program makes no call whose
    // message carries arguments.
    std::printf("log %d [%s] %s\n", static_cast<int>(status), category ? category : "", message ? message : "");
}

void runFmi2(const char* guid) {
    const auto instantiate = FMI(fmi2Instantiate);
    const auto setup = FMI(fmi2SetupExperiment);
    const auto enter = FMI(fmi2EnterInitializationMode);
    const auto exit = FMI(fmi2ExitInitializationMode);
    const auto set = FMI(fmi2SetReal);
    const auto get = FMI(fmi2GetReal);
    const auto doStep = FMI(fmi2DoStep);
    const auto terminate = FMI(fmi2Terminate);
    const auto freeInstance = FMI(fmi2FreeInstance);
    const fmi2CallbackFunctions callbacks = {log2, nullptr, nullptr, nullptr, nullptr};
    fmi2Component instance = instantiate("layer", fmi2CoSimulation, guid, "", &callbacks, fmi2False, fmi2False);
    if (!instance) {
        std::fprintf(stderr, "fmi2Instantiate failed\n");
        ++failures;
        return;
    }
    check(setup(instance, fmi2False, 0.0, 0.0, fmi2True, kSteps * kStep), "fmi2SetupExperiment");
    check(enter(instance), "fmi2EnterInitializationMode");
    check(exit(instance), "fmi2ExitInitializationMode");
    double values[kOutputCount];
    for (int n = 0; n < kSteps; ++n) {
        const fmi2ValueReference input = kLeftFluidTemperature;
        const double fluid = leftFluidAt(n);
        check(set(instance, &input, 1, &fluid), "fmi2SetReal");
        check(doStep(instance, n * kStep, kStep, fmi2True), "fmi2DoStep");
        check(get(instance, kOutputs, kOutputCount, values), "fmi2GetReal");
        print(n, values);
    }
    check(terminate(instance), "fmi2Terminate");
    freeInstance(instance);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "3") != 0 && std::strcmp(argv[1], "2") != 0)) {
        std::fprintf(stderr, "usage: fmu_program 3|2 BINARY TOKEN\n");
        return 2;
    }
#if defined(_WIN32)
    binary = LoadLibraryA(argv[2]);
#else
    binary = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
#endif
    if (!binary) {
        std::fprintf(stderr, "%s: cannot load it\n", argv[2]);
        return 2;
    }
    if (argv[1][0] == '3')
        runFmi3(argv[3]);
    else
        runFmi2(argv[3]);
    if (failures) std::fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
