// A built component module, loaded as a host loads it.  The one place that
// knows how a module file becomes an entry point: a native shared library
// through dlopen, or a Windows DLL through the PE loader (host_standin/pe_loader/): the
// 32-bit DLL in the 32-bit x86 Linux build, the 64-bit DLL in the x86-64 one.
#pragma once

#include <memory>
#include <string>

#include "host_protocol.h"

namespace pcm::runner {

using host::Entry;

class Module {
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    // Loads the module file and looks up its entry; a file that starts with
    // "MZ" is a Windows DLL.  Returns an empty string or one error line.
    std::string open(const std::string& path);
    Entry entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    void close();
    std::string openWindowsDll(const std::string& path);

    void* handle_ = nullptr;
    std::shared_ptr<void> windowsDll_;  // a pe::Module, where the loader exists
    Entry entry_ = nullptr;
    std::string path_;
};

}  // namespace pcm::runner
