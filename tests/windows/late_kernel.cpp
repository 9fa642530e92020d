// Windows only: a host whose kernel is not loaded when it first calls the
// module.  Loads Type471Lib.dll alone and calls TYPE471: the call must return
// 1 without writing to any of the arrays it is given (the module has no
// kernel routines to call, and says so on the standard error stream).  Then
// loads the kernel (TRNDll.dll) and makes a version call, which must now be
// answered: the module looks for the kernel again on every call until it
// finds it.
//
//   late_kernel Type471Lib.dll TRNDll.dll
//
// Exits 0 when both hold.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using Entry = std::int32_t (*)(double*, double*, double*, double*, double*, double*, std::int32_t*);

bool unchanged(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // what was printed survives a crash
    if (argc != 3) {
        std::fprintf(stderr, "usage: late_kernel Type471Lib.dll TRNDll.dll\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    const Entry entry = module ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "TYPE471")))
                               : nullptr;
    if (!entry) {
        std::fprintf(stderr, "%s: cannot load it or find TYPE471\n", argv[1]);
        return 2;
    }

    // Every array filled with a value the module never writes.
    double time = 1.0, inputs[7], outputs[2], fourth[4] = {}, fifth[4] = {}, parameters[8];
    std::int32_t info[15];
    std::fill(std::begin(inputs), std::end(inputs), -12345.0);
    std::fill(std::begin(outputs), std::end(outputs), -12345.0);
    std::fill(std::begin(parameters), std::end(parameters), -12345.0);
    std::fill(std::begin(info), std::end(info), -777);
    info[0] = 1;     // unit
    info[1] = 471;   // type
    info[6] = -2;    // a version call
    double inputsBefore[7], outputsBefore[2], parametersBefore[8];
    std::int32_t infoBefore[15];
    std::memcpy(inputsBefore, inputs, sizeof inputs);
    std::memcpy(outputsBefore, outputs, sizeof outputs);
    std::memcpy(parametersBefore, parameters, sizeof parameters);
    std::memcpy(infoBefore, info, sizeof info);

    int failures = 0;
    const std::int32_t result = entry(&time, inputs, outputs, fourth, fifth, parameters, info);
    if (result != 1 || !unchanged(inputs, inputsBefore, sizeof inputs) ||
        !unchanged(outputs, outputsBefore, sizeof outputs) ||
        !unchanged(parameters, parametersBefore, sizeof parameters) || !unchanged(info, infoBefore, sizeof info)) {
        std::fprintf(stderr, "without a kernel: returned %d, or the arrays were written\n", result);
        ++failures;
    } else {
        std::printf("without a kernel: returned 1, nothing written\n");
    }

    if (!LoadLibraryA(argv[2])) {
        std::fprintf(stderr, "%s: cannot load it\n", argv[2]);
        return 2;
    }
    entry(&time, inputs, outputs, fourth, fifth, parameters, info);
    if (info[11] != 16 || info[5] != 2) {
        std::fprintf(stderr, "with the kernel loaded: info(12) %d, info(6) %d; expected 16 and 2\n", info[11], info[5]);
        ++failures;
    } else {
        std::printf("with the kernel loaded: the version call answered info(12) = 16\n");
    }
    return failures ? 1 : 0;
}
