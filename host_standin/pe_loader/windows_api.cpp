// What a DLL built with MinGW-w64 takes from Windows itself: the functions of
// KERNEL32.dll and msvcrt.dll that the MinGW start-up code, libgcc and the
// static C++ runtime import.  Each is a small implementation of the function's
// documented behaviour (Microsoft's Win32 and C runtime references) for a
// process in which one thread runs the DLL.
//
// On 32-bit x86 KERNEL32.dll's functions are stdcall (WINAPI: the callee
// removes its arguments), msvcrt.dll's cdecl.  Every function may be entered
// with the stack aligned to 4 bytes only, as Windows code may call it, so each
// realigns its stack before any SSE spill (force_align_arg_pointer).  On
// x86-64 all of them follow the one Windows x64 convention (ms_abi), whose
// callers keep the stack aligned to 16 bytes.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "pe_loader.h"

#if defined(__x86_64__)
#define WINAPI __attribute__((ms_abi))
#define CRTAPI __attribute__((ms_abi))
#else
#define WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))
#endif

namespace pcm::pe {
namespace {

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using HANDLE = void*;
using SIZE_T = std::uintptr_t;

// Error codes of GetLastError and results of WaitForSingleObject.
constexpr DWORD kErrorSuccess = 0;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;
constexpr DWORD kErrorTooManyPosts = 298;
constexpr DWORD kWaitObject0 = 0;
constexpr DWORD kWaitTimeout = 0x102;
constexpr DWORD kWaitFailed = 0xffffffff;
constexpr DWORD kInfinite = 0xffffffff;

[[noreturn]] void stop(const char* line) {
    std::fprintf(stderr, "pe loader: %s\n", line);
    std::fflush(stderr);
    std::abort();
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
HANDLE handle(std::uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

namespace kernel32 {

DWORD lastError = 0;

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

void WINAPI Sleep(DWORD milliseconds) {
    timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// CRITICAL_SECTION (24 bytes; 40 on x64): DebugInfo, LockCount, RecursionCount,
// OwningThread, LockSemaphore, SpinCount.  One thread owns it as often as it
// enters it; with one thread it is never contended.
struct CriticalSection {
    void* debugInfo;
    LONG lockCount;
    LONG recursionCount;
    HANDLE owningThread;
    HANDLE lockSemaphore;
    std::uintptr_t spinCount;
};
static_assert(sizeof(CriticalSection) == (sizeof(void*) == 8 ? 40 : 24));

void WINAPI InitializeCriticalSection(CriticalSection* cs) {
    *cs = CriticalSection{nullptr, -1, 0, nullptr, nullptr, 0};
}
void WINAPI DeleteCriticalSection(CriticalSection* cs) { *cs = CriticalSection{}; }

void WINAPI EnterCriticalSection(CriticalSection* cs) {
    const HANDLE self = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentThreadId()));
    if (cs->recursionCount > 0 && cs->owningThread != self)
        stop("EnterCriticalSection: the section is held by another thread, which this loader does not run");
    cs->owningThread = self;
    ++cs->recursionCount;
    ++cs->lockCount;
}

void WINAPI LeaveCriticalSection(CriticalSection* cs) {
    if (cs->recursionCount <= 0) return;  // not entered: undefined on Windows, harmless here
    --cs->lockCount;
    if (--cs->recursionCount == 0) cs->owningThread = nullptr;
}

// Semaphores, the only kernel objects handed out: a count up to a maximum.
struct Semaphore {
    LONG count;
    LONG maximum;
};
std::map<std::uintptr_t, Semaphore> semaphores;
std::uintptr_t nextHandle = 0x100;

Semaphore* semaphore(HANDLE h) {
    const auto it = semaphores.find(address(h));
    return it == semaphores.end() ? nullptr : &it->second;
}

HANDLE WINAPI CreateSemaphoreW(void* /*attributes*/, LONG initial, LONG maximum, const char16_t* /*name*/) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        lastError = kErrorInvalidParameter;
        return nullptr;
    }
    const std::uintptr_t h = nextHandle;
    nextHandle += 4;
    semaphores[h] = {initial, maximum};
    return handle(h);
}

BOOL WINAPI ReleaseSemaphore(HANDLE h, LONG release, LONG* previous) {
    Semaphore* s = semaphore(h);
    if (!s) {
        lastError = kErrorInvalidHandle;
        return 0;
    }
    if (release <= 0 || release > s->maximum - s->count) {
        lastError = release <= 0 ? kErrorInvalidParameter : kErrorTooManyPosts;
        return 0;
    }
    if (previous) *previous = s->count;
    s->count += release;
    return 1;
}

DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    Semaphore* s = semaphore(h);
    if (!s) {
        lastError = kErrorInvalidHandle;
        return kWaitFailed;
    }
    if (s->count > 0) {
        --s->count;
        return kWaitObject0;
    }
    // Only another thread could release it.
    if (milliseconds == kInfinite) stop("WaitForSingleObject: waits forever on a semaphore no thread can release");
    Sleep(milliseconds);
    return kWaitTimeout;
}

BOOL WINAPI CloseHandle(HANDLE h) {
    if (semaphores.erase(address(h)) == 0) {
        lastError = kErrorInvalidHandle;
        return 0;
    }
    return 1;
}

// Thread-local storage slots (TLS_MINIMUM_AVAILABLE of them); a new slot
// holds 0.
constexpr DWORD kTlsSlots = 64;
constexpr DWORD kTlsOutOfIndexes = 0xffffffff;
bool tlsUsed[kTlsSlots];
void* tlsValue[kTlsSlots];

DWORD WINAPI TlsAlloc() {
    for (DWORD k = 0; k < kTlsSlots; ++k) {
        if (!tlsUsed[k]) {
            tlsUsed[k] = true;
            tlsValue[k] = nullptr;
            return k;
        }
    }
    return kTlsOutOfIndexes;
}

BOOL WINAPI TlsFree(DWORD k) {
    if (k >= kTlsSlots || !tlsUsed[k]) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    tlsUsed[k] = false;
    return 1;
}

// Clears the last error when it succeeds, so that a stored 0 can be told
// from a failure.
void* WINAPI TlsGetValue(DWORD k) {
    if (k >= kTlsSlots || !tlsUsed[k]) {
        lastError = kErrorInvalidParameter;
        return nullptr;
    }
    lastError = kErrorSuccess;
    return tlsValue[k];
}

BOOL WINAPI TlsSetValue(DWORD k, void* value) {
    if (k >= kTlsSlots || !tlsUsed[k]) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    tlsValue[k] = value;
    return 1;
}

// Modules: only the DLLs this loader has loaded are known, by file name; no
// further DLL is ever loaded (libgcc asks for its own DLL and, finding none,
// uses the copy linked into the module).
HANDLE WINAPI GetModuleHandleA(const char* name) {
    if (const OfferedModule* offered = name ? offeredModuleNamed(name) : nullptr) return const_cast<OfferedModule*>(offered);
    Module* m = name ? Module::named(name) : nullptr;
    if (!m) {
        lastError = kErrorModNotFound;
        return nullptr;
    }
    return handle(m->base());
}

HANDLE WINAPI LoadLibraryA(const char* /*name*/) {
    lastError = kErrorModNotFound;
    return nullptr;
}

BOOL WINAPI FreeLibrary(HANDLE /*module*/) {
    lastError = kErrorInvalidHandle;
    return 0;
}

void* WINAPI GetProcAddress(HANDLE module, const char* name) {
    if (const OfferedModule* offered = offeredModule(address(module))) {
        if (address(name) >= 0x10000)
            for (const Binding& b : offered->exports)
                if (std::strcmp(b.function, name) == 0) return b.address;
        lastError = kErrorProcNotFound;
        return nullptr;
    }
    Module* m = Module::containing(address(module));
    // A name whose address is below 64 K is an ordinal; only names are served.
    if (!m || m->base() != address(module) || address(name) < 0x10000) {
        lastError = m ? kErrorProcNotFound : kErrorInvalidHandle;
        return nullptr;
    }
    const Result<void*> found = m->find(name);
    if (!found.ok()) {
        lastError = kErrorProcNotFound;
        return nullptr;
    }
    return found.value;
}

// MEMORY_BASIC_INFORMATION (28 bytes; 48 on x64, where a partition number
// and padding follow AllocationProtect): answered for the pages of the loaded
// images, which MinGW's start-up code asks about before it patches them.
struct MemoryInfo {
    void* baseAddress;
    void* allocationBase;
    DWORD allocationProtect;
#if defined(__x86_64__)
    std::uint16_t partitionId;
#endif
    SIZE_T regionSize;
    DWORD state;
    DWORD protect;
    DWORD type;
};
static_assert(sizeof(MemoryInfo) == (sizeof(void*) == 8 ? 48 : 28));
constexpr DWORD kMemCommit = 0x1000;
constexpr DWORD kMemImage = 0x1000000;
constexpr DWORD kPageExecuteWriteCopy = 0x80;

SIZE_T WINAPI VirtualQuery(const void* where, MemoryInfo* info, SIZE_T length) {
    const Module* m = Module::containing(address(where));
    if (!m || !info || length < sizeof(MemoryInfo)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    const std::uintptr_t page = address(where) & ~std::uintptr_t{0xfff};
    *info = MemoryInfo{};
    info->baseAddress = handle(page);
    info->allocationBase = handle(m->base());
    info->allocationProtect = kPageExecuteWriteCopy;
    info->regionSize = m->regionSizeAt(page);
    info->state = kMemCommit;
    info->protect = m->protectionAt(page);
    info->type = kMemImage;
    return sizeof(MemoryInfo);
}

BOOL WINAPI VirtualProtect(void* where, SIZE_T size, DWORD protection, DWORD* previous) {
    Module* m = Module::containing(address(where));
    if (!m || !previous) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    const DWORD before = m->protectionAt(address(where));
    if (!m->protect(address(where), size, protection)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    *previous = before;
    return 1;
}

// The process: its pseudo handle, and the modules in it (those offered as
// already loaded, then the DLLs loaded), as K32EnumProcessModules lists them.
HANDLE WINAPI GetCurrentProcess() { return handle(~std::uintptr_t{0}); }

BOOL WINAPI K32EnumProcessModules(HANDLE process, HANDLE* modules, DWORD size, DWORD* needed) {
    if (address(process) != ~std::uintptr_t{0} || !needed || (size > 0 && !modules)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    const std::vector<std::uintptr_t> handles = loadedModuleHandles();
    *needed = static_cast<DWORD>(handles.size() * sizeof(HANDLE));
    for (std::size_t k = 0; k < handles.size() && (k + 1) * sizeof(HANDLE) <= size; ++k) modules[k] = handle(handles[k]);
    return 1;
}

// The standard streams: STD_INPUT_HANDLE (-10), STD_OUTPUT_HANDLE (-11) and
// STD_ERROR_HANDLE (-12) give handles that WriteFile writes to descriptors 0,
// 1 and 2.
constexpr std::uintptr_t kStreamHandles = 0x10;
HANDLE WINAPI GetStdHandle(DWORD which) {
    const DWORD stream = static_cast<DWORD>(-10) - which;
    if (stream > 2) {
        lastError = kErrorInvalidParameter;
        return handle(~std::uintptr_t{0});  // INVALID_HANDLE_VALUE
    }
    return handle(kStreamHandles + stream);
}

BOOL WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped) {
    const std::uintptr_t stream = address(file) - kStreamHandles;
    if (stream > 2 || overlapped) {
        lastError = kErrorInvalidHandle;
        return 0;
    }
    if (written) *written = 0;
    const char* bytes = static_cast<const char*>(data);
    for (DWORD done = 0; done < size;) {
        const ssize_t n = write(static_cast<int>(stream), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError = kErrorInvalidHandle;
            return 0;
        }
        done += static_cast<DWORD>(n);
        if (written) *written = done;
    }
    return 1;
}

#if defined(__x86_64__)
// Raising and unwinding exceptions: libgcc's SEH personality imports them for
// C++ exceptions on x64.  Nothing in the module throws; should something
// raise all the same, the run stops with the function's name.
void WINAPI RaiseException(DWORD, DWORD, DWORD, const void*) { stop("the DLL raised an exception (RaiseException)"); }
void WINAPI RtlCaptureContext(void*) { stop("the DLL unwinds an exception (RtlCaptureContext)"); }
void* WINAPI RtlLookupFunctionEntry(std::uint64_t, std::uint64_t*, void*) {
    stop("the DLL unwinds an exception (RtlLookupFunctionEntry)");
}
void WINAPI RtlUnwindEx(void*, void*, void*, void*, void*, void*) { stop("the DLL unwinds an exception (RtlUnwindEx)"); }
void* WINAPI RtlVirtualUnwind(DWORD, std::uint64_t, std::uint64_t, void*, void*, void**, std::uint64_t*, void*) {
    stop("the DLL unwinds an exception (RtlVirtualUnwind)");
}
#endif

}  // namespace kernel32

namespace msvcrt {

// msvcrt's FILE (32 bytes) and its table of streams, _iob, which the DLL
// imports as data: &_iob[0], [1] and [2] are stdin, stdout and stderr.
struct File {
    char* ptr;
    int count;
    char* base;
    int flags;
    int descriptor;
    int charBuffer;
    int bufferSize;
    char* temporaryName;
};
static_assert(sizeof(File) == (sizeof(void*) == 8 ? 48 : 32));
File _iob[20] = {{nullptr, 0, nullptr, 0x1, 0, 0, 0, nullptr},   // _IOREAD
                 {nullptr, 0, nullptr, 0x2, 1, 0, 0, nullptr},   // _IOWRT
                 {nullptr, 0, nullptr, 0x2, 2, 0, 0, nullptr}};  // _IOWRT

// The table, as the 64-bit C runtime hands it out.
File* CRTAPI __iob_func() { return _iob; }

std::FILE* stream(File* f) {
    if (f == &_iob[0]) return stdin;
    if (f == &_iob[1]) return stdout;
    if (f == &_iob[2]) return stderr;
    return nullptr;
}

std::size_t CRTAPI fwrite(const void* data, std::size_t size, std::size_t count, File* f) {
    std::FILE* s = stream(f);
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    return std::fwrite(data, size, count, s);
}

// Formats with this process's C library; the DLL formats nothing of the
// component's through it (only the start-up code's reports of failures).  The
// argument list of a Windows x64 caller is laid out otherwise than this
// process's, so there the format is written as it stands, arguments unshown.
#if defined(__x86_64__)
int CRTAPI vfprintf(File* f, const char* format, __builtin_ms_va_list) {
    std::FILE* s = stream(f);
    if (!s) {
        errno = EINVAL;
        return -1;
    }
    return std::fprintf(s, "%s [arguments not shown]", format);
}
#else
int CRTAPI vfprintf(File* f, const char* format, va_list arguments) {
    std::FILE* s = stream(f);
    if (!s) {
        errno = EINVAL;
        return -1;
    }
    return std::vfprintf(s, format, arguments);
}
#endif

// Reports a run-time error of the C runtime by number and ends the process
// with status 255.
void CRTAPI _amsg_exit(int code) {
    std::fprintf(stderr, "pe loader: the DLL's C runtime stopped with run-time error R60%02d\n", code);
    std::fflush(stderr);
    _exit(255);
}

void CRTAPI abort() { stop("the DLL called abort()"); }

// Calls each non-null function of a table of initializers, in order.
using Initializer = void(CRTAPI*)();
void CRTAPI _initterm(Initializer* begin, Initializer* end) {
    for (Initializer* p = begin; p < end; ++p)
        if (*p) (*p)();
}

// The C runtime's own locks: one thread takes them without contention.
void CRTAPI _lock(int) {}
void CRTAPI _unlock(int) {}

void* CRTAPI malloc(std::size_t n) { return std::malloc(n); }
void* CRTAPI calloc(std::size_t n, std::size_t size) { return std::calloc(n, size); }
void* CRTAPI realloc(void* p, std::size_t n) { return std::realloc(p, n); }
void CRTAPI free(void* p) { std::free(p); }
void* CRTAPI memcpy(void* to, const void* from, std::size_t n) { return std::memcpy(to, from, n); }
void* CRTAPI memmove(void* to, const void* from, std::size_t n) { return std::memmove(to, from, n); }
void* CRTAPI memset(void* to, int c, std::size_t n) { return std::memset(to, c, n); }
int CRTAPI strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
int CRTAPI strncmp(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n); }
std::size_t CRTAPI strlen(const char* s) { return std::strlen(s); }

}  // namespace msvcrt

template <class F>
void* fn(F* f) {
    return reinterpret_cast<void*>(f);
}

}  // namespace

#define KERNEL32(name) Binding{"KERNEL32.dll", #name, fn(&kernel32::name)}
#define MSVCRT(name) Binding{"msvcrt.dll", #name, fn(&msvcrt::name)}

const std::vector<Binding>& windowsBindings() {
    static const std::vector<Binding> bindings = {
        KERNEL32(CloseHandle),
        KERNEL32(CreateSemaphoreW),
        KERNEL32(DeleteCriticalSection),
        KERNEL32(EnterCriticalSection),
        KERNEL32(FreeLibrary),
        KERNEL32(GetCurrentProcess),
        KERNEL32(GetCurrentThreadId),
        KERNEL32(GetLastError),
        KERNEL32(GetModuleHandleA),
        KERNEL32(GetProcAddress),
        KERNEL32(GetStdHandle),
        KERNEL32(InitializeCriticalSection),
        KERNEL32(K32EnumProcessModules),
        KERNEL32(LeaveCriticalSection),
        KERNEL32(LoadLibraryA),
        KERNEL32(ReleaseSemaphore),
        KERNEL32(SetLastError),
        KERNEL32(Sleep),
        KERNEL32(TlsAlloc),
        KERNEL32(TlsFree),
        KERNEL32(TlsGetValue),
        KERNEL32(TlsSetValue),
        KERNEL32(VirtualProtect),
        KERNEL32(VirtualQuery),
        KERNEL32(WaitForSingleObject),
        KERNEL32(WriteFile),
#if defined(__x86_64__)
        KERNEL32(RaiseException),
        KERNEL32(RtlCaptureContext),
        KERNEL32(RtlLookupFunctionEntry),
        KERNEL32(RtlUnwindEx),
        KERNEL32(RtlVirtualUnwind),
#endif
        MSVCRT(__iob_func),
        MSVCRT(_amsg_exit),
        MSVCRT(_initterm),
        Binding{"msvcrt.dll", "_iob", msvcrt::_iob},  // data: the table itself
        MSVCRT(_lock),
        MSVCRT(_unlock),
        MSVCRT(abort),
        MSVCRT(calloc),
        MSVCRT(free),
        MSVCRT(fwrite),
        MSVCRT(malloc),
        MSVCRT(memcpy),
        MSVCRT(memmove),
        MSVCRT(memset),
        MSVCRT(realloc),
        MSVCRT(strcmp),
        MSVCRT(strlen),
        MSVCRT(strncmp),
        MSVCRT(vfprintf),
    };
    return bindings;
}

}  // namespace pcm::pe
