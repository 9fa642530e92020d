// TRNDll.dll's four routines for a loaded Type471Lib.dll, answered by the
// stand-in kernel of this process.  On 32-bit Windows they are cdecl, as on
// 32-bit Linux: every argument on the stack, removed by the caller, the two
// text lengths of MESSAGES by value after the five pointers, and the doubles
// of the two time functions returned in st(0).  The two conventions agree, so
// each wrapper only realigns the stack the Windows caller may leave at 4 bytes.
//
// On x86-64 the wrappers follow the Windows x64 convention (ms_abi): the
// first four arguments in rcx, rdx, r8 and r9, the rest in 8-byte stack
// slots, doubles returned in xmm0.  The 64-bit module passes the text lengths
// as 64-bit integers, which fill their slots; these wrappers read all 64 bits
// and stop the run on one that is no 32-bit length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host_kernel.h"
#include "pe_loader.h"

#if defined(__x86_64__)
#define CRTAPI __attribute__((ms_abi))
using TextLength = std::int64_t;
#else
#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))
using TextLength = std::int32_t;
#endif

namespace pcm::pe {
namespace {

double CRTAPI timeStep() { return TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP(); }
double CRTAPI startTime() { return TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME(); }

void CRTAPI typeck(std::int32_t* option, std::int32_t* info, std::int32_t* inputs, std::int32_t* parameters,
                   std::int32_t* derivatives) {
    TYPECK(option, info, inputs, parameters, derivatives);
}

void CRTAPI messages(std::int32_t* errorCode, char* message, char* severity, std::int32_t* unitNumber,
                     std::int32_t* typeNumber, TextLength messageLength, TextLength severityLength) {
#if defined(__x86_64__)
    // A text length is below 2^31.  A 64-bit length that is not has garbage
    // in the high half of its slot: the caller passed a 32-bit integer, which
    // a kernel reading 64 bits would take wrongly.
    for (const TextLength length : {messageLength, severityLength}) {
        if (length < 0 || length > INT32_MAX) {
            std::fprintf(stderr, "pe loader: MESSAGES got the text length %lld, which is no 32-bit length\n",
                         static_cast<long long>(length));
            std::abort();
        }
    }
#endif
    MESSAGES(errorCode, message, severity, unitNumber, typeNumber, static_cast<std::int32_t>(messageLength),
             static_cast<std::int32_t>(severityLength));
}

}  // namespace

const std::vector<Binding>& standInKernelBindings() {
    static const std::vector<Binding> bindings = {
        {"TRNDll.dll", "TYPECK", reinterpret_cast<void*>(&typeck)},
        {"TRNDll.dll", "MESSAGES", reinterpret_cast<void*>(&messages)},
        {"TRNDll.dll", "TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP", reinterpret_cast<void*>(&timeStep)},
        {"TRNDll.dll", "TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME", reinterpret_cast<void*>(&startTime)},
    };
    return bindings;
}

}  // namespace pcm::pe
