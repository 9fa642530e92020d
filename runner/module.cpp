#include "module.h"

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <vector>

#if PCM_HAVE_PE_LOADER
#include "pe_loader.h"
#endif

namespace pcm::runner {

namespace {

// The bytes of a file's start, read as ELF reads them (either byte order),
// every read checked against what was read.
class ElfBytes {
public:
    ElfBytes(std::vector<unsigned char> bytes, bool bigEndian) : bytes_(std::move(bytes)), big_(bigEndian) {}
    bool has(std::uint64_t at, std::uint64_t size) const { return at <= bytes_.size() && size <= bytes_.size() - at; }
    // An unsigned field of `size` bytes (2, 4 or 8) at `at`; 0 when out of range.
    std::uint64_t field(std::uint64_t at, unsigned size) const {
        if (!has(at, size)) return 0;
        std::uint64_t v = 0;
        for (unsigned k = 0; k < size; ++k) {
            const unsigned char b = bytes_[at + (big_ ? k : size - 1 - k)];
            v = v << 8 | b;
        }
        return v;
    }

private:
    std::vector<unsigned char> bytes_;
    bool big_;
};

// The end of a table of `count` entries of `size` bytes at `offset`, or
// UINT64_MAX when it does not fit 64 bits.
std::uint64_t tableEnd(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    if (size != 0 && count > (UINT64_MAX - offset) / size) return UINT64_MAX;
    return offset + count * size;
}

// A shared object cut short (an interrupted copy or download) is mapped by
// the dynamic loader as it stands, and the first touch of a page beyond the
// file's end kills the process with SIGBUS.  Its headers tell where its
// parts end: each table and each loaded segment must lie within the file.
// Files that are not ELF are left to dlopen, which refuses them cleanly.
std::string checkElfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff end = in.tellg();
    if (end < 0) return {};
    const std::uint64_t fileSize = static_cast<std::uint64_t>(end);
    const std::string cut = "cannot load the component " + path + ": the file is cut short (" +
                            std::to_string(fileSize) + " bytes, ";
    const std::string whole = "); expected a complete module (copy it again)";
    unsigned char ident[16] = {};
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(ident), sizeof ident)) return {};
    if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return {};
    const bool wide = ident[4] == 2;   // ELFCLASS64
    if (!wide && ident[4] != 1) return {};  // an unknown class: dlopen's to judge
    const std::uint64_t headerSize = wide ? 64 : 52;
    if (fileSize < headerSize)
        return cut + "less than its " + std::to_string(headerSize) + "-byte ELF header" + whole;
    std::vector<unsigned char> header(headerSize);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(headerSize));
    if (!in) return {};
    const ElfBytes h(std::move(header), ident[5] == 2);
    const unsigned word = wide ? 8 : 4;
    const std::uint64_t phoff = h.field(wide ? 32 : 28, word);
    const std::uint64_t shoff = h.field(wide ? 40 : 32, word);
    const std::uint64_t phentsize = h.field(wide ? 54 : 42, 2);
    const std::uint64_t phnum = h.field(wide ? 56 : 44, 2);
    const std::uint64_t shentsize = h.field(wide ? 58 : 46, 2);
    const std::uint64_t shnum = h.field(wide ? 60 : 48, 2);

    const std::uint64_t programEnd = tableEnd(phoff, phnum, phentsize);
    if (phnum != 0 && programEnd > fileSize)
        return cut + "its program headers end at byte " + std::to_string(programEnd) + whole;
    // Section headers: with 0 entries and an offset, the count is held in the
    // first entry, which must then be there at least.
    const std::uint64_t sectionEnd = tableEnd(shoff, shnum == 0 ? 1 : shnum, shentsize);
    if (shoff != 0 && sectionEnd > fileSize)
        return cut + "its section headers end at byte " + std::to_string(sectionEnd) + whole;
    if (phnum == 0) return {};

    std::vector<unsigned char> table(static_cast<std::size_t>(programEnd - phoff));
    in.seekg(static_cast<std::streamoff>(phoff));
    if (!in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size()))) return {};
    const ElfBytes p(std::move(table), ident[5] == 2);
    for (std::uint64_t k = 0; k < phnum; ++k) {
        const std::uint64_t at = k * phentsize;
        if (!p.has(at, wide ? 56 : 32)) break;  // entries smaller than ELF's: dlopen's to judge
        constexpr std::uint64_t kLoad = 1;  // PT_LOAD
        if (p.field(at, 4) != kLoad) continue;
        const std::uint64_t offset = p.field(at + (wide ? 8 : 4), word);
        const std::uint64_t size = p.field(at + (wide ? 32 : 16), word);
        const std::uint64_t segmentEnd = size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
        if (segmentEnd > fileSize)
            return cut + "its loaded segment " + std::to_string(k) + " ends at byte " + std::to_string(segmentEnd) +
                   whole;
    }
    return {};
}

}  // namespace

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
    if (std::string error = checkElfFile(path); !error.empty()) return error;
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
