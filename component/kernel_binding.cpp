// 64-bit Windows only: the kernel routines, found in the host's process.
//
// The 32-bit module imports TYPECK, MESSAGES and the two time functions by
// name from the host's kernel library, TRNDll.dll.  A 64-bit edition of the
// host may call its kernel library otherwise, so this module names no
// library: when the entry is first called it looks through the modules already
// loaded in the process (K32EnumProcessModules) for one that exports all four
// routines under their undecorated names, which is the host's kernel, and
// binds them from there (GetProcAddress).  Until that succeeds the entry does
// nothing: kernelBound() is false, the entry returns 1 without reading or
// writing the host's arrays, and the reason goes once to the standard error
// stream.
//
// The four functions below keep the names and signatures of host_kernel.h, so
// that the entry and the notice call them exactly as in the 32-bit module;
// each forwards to the routine bound.  They are not exported (the module
// exports TYPE471 alone), so the search never finds them in this module.
//
// Text lengths.  Under the Windows x64 calling convention the first four
// arguments travel in registers and every later one in an 8-byte stack slot;
// the two lengths of MESSAGES are its 6th and 7th arguments, so each fills a
// slot.  A caller passing a 32-bit integer writes only the slot's low four
// bytes, and the high four hold whatever was there before.  A kernel that
// reads 32 bits (a C int) would see the length, but one that reads 64 bits
// (Fortran compilers pass the hidden length of a character argument as an
// integer of the address size on x86-64) would see garbage above it.  So the
// lengths go out as 64-bit integers: the slot's low four bytes hold the
// length (little-endian; a length is below 2^31) and its high four bytes
// zero, which reads as the same length whether the kernel takes 32 or 64 bits
// of the slot.
#if !defined(_WIN64)
#error "kernel_binding.cpp is the 64-bit Windows module's: the other builds link the kernel routines"
#endif

#include <windows.h>

#include <cstdint>

#include "host_kernel.h"

namespace {

using TimeFunction = double (*)();
using Typeck = void (*)(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*);
using Messages = void (*)(std::int32_t*, char*, char*, std::int32_t*, std::int32_t*, std::int64_t, std::int64_t);

struct Kernel {
    TimeFunction timeStep = nullptr;
    TimeFunction startTime = nullptr;
    Typeck typeck = nullptr;
    Messages messages = nullptr;
};

Kernel kernel;
bool reported = false;

extern "C" BOOL WINAPI K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, DWORD* needed);

template <class F>
F routine(HMODULE module, const char* name) {
    // GetProcAddress returns a generic function pointer; the routine's real
    // type is the one the host's kernel gives it.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The kernel's four routines from one module, if that module has them all.
bool bindFrom(HMODULE module, Kernel& out) {
    Kernel k;
    k.timeStep = routine<TimeFunction>(module, "TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP");
    k.startTime = routine<TimeFunction>(module, "TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME");
    k.typeck = routine<Typeck>(module, "TYPECK");
    k.messages = routine<Messages>(module, "MESSAGES");
    if (!k.timeStep || !k.startTime || !k.typeck || !k.messages) return false;
    out = k;
    return true;
}

bool bindKernel() {
    // Room for far more modules than a host loads; a process with still more
    // is searched through its first 1024.
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return false;
    const DWORD count = (needed < sizeof modules ? needed : sizeof modules) / sizeof(HMODULE);
    for (DWORD k = 0; k < count; ++k)
        if (modules[k] && bindFrom(modules[k], kernel)) return true;
    return false;
}

void reportUnbound() {
    static const char kLine[] =
        "Type471Lib.dll: no module loaded in this process exports the host kernel's routines TYPECK, MESSAGES, "
        "TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP and TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME; TYPE471 returns "
        "without doing anything until one does\n";
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, kLine, sizeof kLine - 1, &written, nullptr);
}

}  // namespace

namespace pcm {

bool kernelBound() {
    if (kernel.messages) return true;
    if (bindKernel()) return true;
    // Every call looks again (the host may load its kernel later), but the
    // reason is given once, not for every call of a run.
    if (!reported) reportUnbound();
    reported = true;
    return false;
}

}  // namespace pcm

extern "C" {

double TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP() { return kernel.timeStep(); }

double TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME() { return kernel.startTime(); }

void TYPECK(std::int32_t* option, std::int32_t* info, std::int32_t* inputCount, std::int32_t* parameterCount,
            std::int32_t* derivativeCount) {
    kernel.typeck(option, info, inputCount, parameterCount, derivativeCount);
}

void MESSAGES(std::int32_t* errorCode, char* message, char* severity, std::int32_t* unitNumber,
              std::int32_t* typeNumber, std::int32_t messageLength, std::int32_t severityLength) {
    kernel.messages(errorCode, message, severity, unitNumber, typeNumber, std::int64_t{messageLength},
                    std::int64_t{severityLength});
}

}  // extern "C"
