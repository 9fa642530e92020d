// Loading a Windows DLL into this Linux process, as the Windows loader would:
// a 32-bit DLL (PE32) into a 32-bit x86 process, a 64-bit DLL (PE32+) into an
// x86-64 one, so that the very bytes users install run here:
//
//   - the file is checked and read (pe_image.h); anything else is refused
//     with one line;
//   - the image is mapped, each section with its own protections, at an
//     address the system picks, and its base relocations applied;
//   - its imports are bound by name to functions of this process (Binding):
//     an import the caller does not provide is refused before any code of
//     the DLL runs, naming the DLL and the function;
//   - its thread-local storage is set up and its TLS callbacks and entry
//     point (DllMain) are called for process attach; destroying the Module
//     calls them for process detach and unmaps it.
//
// The DLL runs on the thread that loaded it, which gets a thread environment
// block of its own in %fs (32-bit) or %gs (x86-64) as on Windows.  One thread only: the loader serves
// the runner and the tests, which call the component from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_protocol.h"
#include "pe_image.h"

namespace pcm::pe {

// A function (or, for a few C runtime imports, a variable) of this process
// given to the DLL for one of its imports.  The function must follow the
// calling convention the DLL expects of it: on 32-bit x86 stdcall for
// KERNEL32.dll, cdecl for msvcrt.dll and TRNDll.dll; on x86-64 the one
// Windows x64 convention (ms_abi) for all of them.
struct Binding {
    const char* dll;       // compared without regard to case, as Windows does
    const char* function;  // compared exactly
    void* address;
};

// The functions of KERNEL32.dll and msvcrt.dll a MinGW-built DLL imports,
// each a small implementation of its documented behaviour (windows_api.cpp).
const std::vector<Binding>& windowsBindings();

// TRNDll.dll's four kernel routines, answered by the stand-in kernel linked
// into this process.
const std::vector<Binding>& standInKernelBindings();

// A module the DLLs find already loaded in the process, as they would the
// host's own DLLs: GetModuleHandleA, GetProcAddress and K32EnumProcessModules
// answer for it.  It is no image, only a name and its exports.  The 64-bit
// module looks for the host's kernel this way.
struct OfferedModule {
    std::string name;
    std::vector<Binding> exports;
};

// Offers `exports` under the module name `name` (replacing what an earlier
// offer of the name gave) for the rest of the process's life.
void offerLoadedModule(const char* name, const std::vector<Binding>& exports);
// The offered module known by a handle, or by a name (with or without ".dll",
// regardless of case), or nullptr.
const OfferedModule* offeredModule(std::uintptr_t handle);
const OfferedModule* offeredModuleNamed(std::string_view name);
// The handles of every module in the process: the offered ones, then the
// loaded DLLs.
std::vector<std::uintptr_t> loadedModuleHandles();

// An exported entry of a loaded DLL as this process calls the component's
// entry: the same address on 32-bit x86, where both sides use cdecl; on x86-64
// a function that calls it under the Windows x64 convention.  nullptr when
// more than eight different entries are asked for.
host::Entry callableEntry(void* windowsEntry);

class Module {
public:
    // Loads the DLL at path with its imports bound to `bindings`.  The error
    // is one line beginning with the path.
    static Result<std::unique_ptr<Module>> load(const std::string& path, const std::vector<Binding>& bindings);

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // Process detach, then unmapping.
    ~Module();

    // The address of an exported function, or an error line.
    Result<void*> find(std::string_view name) const;

    std::uintptr_t base() const { return base_; }
    const std::string& path() const { return path_; }
    const Headers& headers() const { return headers_; }

    // For the KERNEL32.dll functions that ask about memory, modules and
    // their exports: the loaded module holding `address` or named `name`
    // (file name, with or without ".dll", regardless of case), or nullptr.
    static Module* containing(std::uintptr_t address);
    static Module* named(std::string_view name);
    // Page protections inside the image, as Windows' PAGE_* constants.
    std::uint32_t protectionAt(std::uintptr_t address) const;
    // Pages of the same protection from address on, in bytes.
    std::uint32_t regionSizeAt(std::uintptr_t address) const;
    bool protect(std::uintptr_t address, std::uint64_t size, std::uint32_t windowsProtection);

private:
    Module() = default;
    std::string setUpTls(const Tls& tls, std::span<std::uint8_t> image);
    std::string attach();
    void notify(std::uint32_t reason);

    std::string path_;
    std::string fileName_;
    Headers headers_;
    std::uintptr_t base_ = 0;
    std::vector<std::uint8_t> image_;            // as laid out, relocated and bound
    std::vector<std::uint32_t> pageProtection_;  // PAGE_* constant of every page
    std::vector<std::uint32_t> tlsCallbacks_;    // RVAs
    int tlsIndex_ = -1;
    std::unique_ptr<std::uint8_t[]> tlsBlock_;
    bool attached_ = false;
};

}  // namespace pcm::pe
