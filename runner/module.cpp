#include "module.h"

#include <dlfcn.h>

#include <fstream>
#include <vector>

#if PCM_HAVE_PE_LOADER
#include "pe_loader.h"
#endif

namespace pcm::runner {

Module::~Module() { close(); }

void Module::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    windowsDll_.reset();
    entry_ = nullptr;
    path_.clear();
}

std::string Module::open(const std::string& path) {
    close();
    char magic[2] = {};
    if (std::ifstream(path, std::ios::binary).read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z')
        return openWindowsDll(path);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        return "cannot load the component " + path + ": " + (why ? why : "unknown reason");
    }
    void* symbol = dlsym(handle_, host::kEntryName);
    if (!symbol) {
        close();
        return path + ": exports no " + host::kEntryName + "; expected the component's module";
    }
    entry_ = reinterpret_cast<Entry>(symbol);
    path_ = path;
    return {};
}

std::string Module::openWindowsDll(const std::string& path) {
#if PCM_HAVE_PE_LOADER
    // The 32-bit module imports the kernel routines from TRNDll.dll; the
    // 64-bit module finds them in a module already loaded in the process,
    // which the stand-in kernel is offered as.
    std::vector<pe::Binding> bindings = pe::windowsBindings();
    bindings.insert(bindings.end(), pe::standInKernelBindings().begin(), pe::standInKernelBindings().end());
    pe::offerLoadedModule("TRNDll.dll", pe::standInKernelBindings());
    pe::Result<std::unique_ptr<pe::Module>> loaded = pe::Module::load(path, bindings);
    if (!loaded.ok()) return "cannot load the component " + loaded.error;
    const pe::Result<void*> symbol = loaded.value->find(host::kEntryName);
    if (!symbol.ok()) return "cannot load the component " + symbol.error;
    entry_ = pe::callableEntry(symbol.value);
    if (!entry_) return "cannot load the component " + path + ": too many Windows DLLs loaded at once";
    windowsDll_ = std::shared_ptr<pe::Module>(std::move(loaded.value));
    path_ = path;
    return {};
#else
    return path +
           ": a Windows DLL; the x86-64 Linux build of pcm-run loads the 64-bit one, and the 32-bit x86 Linux "
           "build the 32-bit one (preset linux-i686, run as qemu-i386 build/linux-i686/runner/pcm-run --module " +
           path + " ...)";
#endif
}

}  // namespace pcm::runner
