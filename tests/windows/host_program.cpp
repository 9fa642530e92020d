// A small host: loads the component's module as a host does and drives two
// runs through its entry, writing every value it gets back as the bits of the
// double, so that two builds of it can be compared byte for byte:
//
//   - the worked example (one unit, steps of 0.25 h): version and
//     initialization calls, a call before the start plus half a step, three
//     advancing calls (checked against the known face temperatures), a call
//     after convergence and the end of the run;
//   - two different units called in turn, as the host interleaves units,
//     for 120 steps of 0.1 h with inputs that change from step to step.
//
// The kernel's routines come from the stand-in kernel, linked to this program
// (on Windows TRNDll.dll, loaded with the program before the module); the
// module is loaded afterwards by file name (LoadLibraryA on Windows, dlopen
// elsewhere), as a host loads a component.
//
//   host_program MODULE
//
// Exits 0 when every call returned 1 and the worked example came out exact.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_protocol.h"
#include "stand_in_kernel.h"
#include "worked_example.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using pcm::host::Entry;

int failures = 0;

// The bits of a double in hexadecimal: exact, and the same text whatever
// C library prints it.
std::string bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    char out[17];
    for (int i = 15; i >= 0; --i, b >>= 4) out[i] = "0123456789abcdef"[b & 0xf];
    out[16] = '\0';
    return out;
}

Entry loadEntry(const char* path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        std::fprintf(stderr, "%s: LoadLibrary failed (error %lu)\n", path, GetLastError());
        return nullptr;
    }
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, pcm::host::kEntryName)));
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s: %s\n", path, dlerror());
        return nullptr;
    }
    return reinterpret_cast<Entry>(dlsym(module, pcm::host::kEntryName));
#endif
}

struct Unit {
    std::int32_t number;
    double parameters[pcm::host::kParameterCount];
    double inputs[pcm::host::kInputCount];
    double outputs[pcm::host::kOutputCount] = {-1, -1};
};

// One call: info(7) = kind, info(8) = end, info(13) = converged; prints what
// came back.
void call(Entry entry, Unit& u, double time, std::int32_t kind, std::int32_t end = 0, std::int32_t converged = 0) {
    std::int32_t info[pcm::host::kInfoSize] = {};
    info[pcm::host::kUnitNumberSlot] = u.number;
    info[pcm::host::kTypeNumberSlot] = pcm::host::kTypeNumber;
    info[pcm::host::kCallKindSlot] = kind;
    info[pcm::host::kEndOfRunSlot] = end;
    info[pcm::host::kConvergedSlot] = converged;
    double fourth = 0, fifth = 0, t = time;
    const std::int32_t result = entry(&t, u.inputs, u.outputs, &fourth, &fifth, u.parameters, info);
    if (result != 1) ++failures;
    std::printf("unit %d t %s kind %d: returned %d outputs %s %s info", u.number, bits(time).c_str(), kind, result,
                bits(u.outputs[0]).c_str(), bits(u.outputs[1]).c_str());
    for (std::int32_t v : info) std::printf(" %d", v);
    std::printf("\n");
}

void workedExample(Entry entry) {
    using namespace pcm::testing;
    Unit u{1, {}, {}};
    std::memcpy(u.parameters, kExampleParameters.data(), sizeof u.parameters);
    std::memcpy(u.inputs, kExampleInputs.data(), sizeof u.inputs);
    standin::reset();
    standin::setSimulationStartTime(0);
    standin::setSimulationTimeStep(kExampleStepHours);
    call(entry, u, 0, pcm::host::kVersionCall);
    call(entry, u, 0, pcm::host::kInitializationCall);
    call(entry, u, 0, 0);
    for (int n = 1; n <= 3; ++n) {
        call(entry, u, n * kExampleStepHours, 0);
        if (u.outputs[0] != kExampleLeft[n - 1] || u.outputs[1] != kExampleRight[n - 1]) {
            std::fprintf(stderr, "worked example: step %d gave %.17g %.17g\n", n, u.outputs[0], u.outputs[1]);
            ++failures;
        }
    }
    call(entry, u, 3 * kExampleStepHours, 0, 0, 1);
    call(entry, u, 3 * kExampleStepHours, 0, pcm::host::kEndOfRun);
}

void twoUnits(Entry entry) {
    Unit pcm{7, {0.2, 800, 2000, 20000, 2, 21, 0.03, 22}, {26, 22, 10, 0, 22, 3, 0}};
    Unit board{8, {0.25, 900, 1100, 0, 1, 3, 0.0125, 20}, {23, 21, 8, 0, 19, 8, 0}};
    standin::reset();
    standin::setSimulationStartTime(0);
    standin::setSimulationTimeStep(0.1);
    for (Unit* u : {&pcm, &board}) call(entry, *u, 0, pcm::host::kInitializationCall);
    for (int n = 0; n <= 120; ++n) {
        const double t = n * 0.1;
        // A warm, sunny spell and back, by plain arithmetic.
        const int phase = n % 40 < 20 ? n % 40 : 40 - n % 40;
        pcm.inputs[1] = 20 + 0.75 * phase;
        pcm.inputs[3] = 40.0 * phase;
        board.inputs[1] = 21 - 0.1 * phase;
        for (Unit* u : {&pcm, &board}) call(entry, *u, t, n == 0 ? 0 : 1);
    }
    for (Unit* u : {&pcm, &board}) call(entry, *u, 12, 0, pcm::host::kEndOfRun);
}

// What the kernel was told: every message and every count check.
void kernelRecord() {
    for (const standin::MessageCall& m : standin::messageCalls())
        std::printf("MESSAGES %d [%s] [%s] unit %d type %d lengths %d %d\n", m.errorCode, m.message.c_str(),
                    m.severity.c_str(), m.unitNumber, m.typeNumber, m.messageLength, m.severityLength);
    for (const standin::TypeckCall& c : standin::typeckCalls())
        std::printf("TYPECK %d unit %d counts %d %d %d\n", c.option, c.info[0], c.inputCount, c.parameterCount,
                    c.derivativeCount);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_program MODULE\n");
        return 2;
    }
    const Entry entry = loadEntry(argv[1]);
    if (!entry) return 2;
    std::printf("worked example\n");
    workedExample(entry);
    kernelRecord();
    std::printf("two units\n");
    twoUnits(entry);
    kernelRecord();
    if (failures) std::fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
