#include "pe_loader.h"

#if !defined(__i386__) || !defined(__linux__)
#error "the PE loader runs 32-bit x86 Windows code: build it for 32-bit x86 Linux"
#endif

#include <asm/ldt.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pcm::pe {
namespace {

// Reasons of DllMain and of the TLS callbacks.
constexpr std::uint32_t kProcessDetach = 0;  // DLL_PROCESS_DETACH
constexpr std::uint32_t kProcessAttach = 1;  // DLL_PROCESS_ATTACH

// Windows' page protection constants (PAGE_*).
constexpr std::uint32_t kPageNoAccess = 0x01;
constexpr std::uint32_t kPageReadOnly = 0x02;
constexpr std::uint32_t kPageReadWrite = 0x04;
constexpr std::uint32_t kPageExecute = 0x10;
constexpr std::uint32_t kPageExecuteRead = 0x20;
constexpr std::uint32_t kPageExecuteReadWrite = 0x40;

std::uint32_t windowsProtection(std::uint32_t characteristics) {
    const bool x = characteristics & kSectionExecute, r = characteristics & kSectionRead,
               w = characteristics & kSectionWrite;
    if (x) return w ? kPageExecuteReadWrite : r ? kPageExecuteRead : kPageExecute;
    if (w) return kPageReadWrite;
    return r ? kPageReadOnly : kPageNoAccess;
}

int posixProtection(std::uint32_t windows) {
    switch (windows) {
        case kPageReadOnly: return PROT_READ;
        case kPageReadWrite: return PROT_READ | PROT_WRITE;
        case kPageExecute: return PROT_EXEC;
        case kPageExecuteRead: return PROT_READ | PROT_EXEC;
        case kPageExecuteReadWrite: return PROT_READ | PROT_WRITE | PROT_EXEC;
        default: return PROT_NONE;
    }
}

bool sameWithoutCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// The thread environment block the DLL's code finds through %fs, as on 32-bit
// Windows.  The layout of its start is NT_TIB (winnt.h): the exception list
// (0xffffffff: no handler), the stack's base and limit, and at 0x18 its own
// address; "PE Format", "The .tls Section": "a pointer to the TLS array is at
// the offset of 0x2C from the beginning of TEB".  The MinGW start-up code
// reads the stack base to tell threads apart; nothing else is read.
struct alignas(kPageSize) ThreadBlock {
    std::array<std::uint32_t, kPageSize / 4> words{};
};
constexpr std::size_t kExceptionList = 0x00 / 4;
constexpr std::size_t kStackBase = 0x04 / 4;
constexpr std::size_t kStackLimit = 0x08 / 4;
constexpr std::size_t kSelf = 0x18 / 4;
constexpr std::size_t kTlsArray = 0x2c / 4;

// Implicit TLS indices: one slot per loaded module.
constexpr int kTlsSlots = 64;

struct Process {
    ThreadBlock teb;
    std::array<void*, kTlsSlots> tlsArray{};
    bool tebReady = false;
    pid_t thread = 0;
    std::vector<Module*> modules;
};

Process& process() {
    static Process p;
    return p;
}

// Gives this thread the environment block in %fs: a descriptor of our own
// in the thread's GDT slots (glibc keeps %gs for its thread pointer).
std::string prepareThread() {
    Process& p = process();
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (p.tebReady) {
        return self == p.thread ? std::string{} : "the DLL is loaded by another thread; this loader serves one thread";
    }
    auto& w = p.teb.words;
    w[kExceptionList] = 0xffffffffu;
    pthread_attr_t attr;
    void* stackLow = nullptr;
    std::size_t stackSize = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stackLow, &stackSize);
        pthread_attr_destroy(&attr);
    }
    w[kStackLimit] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stackLow));
    w[kStackBase] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stackLow) + stackSize);
    w[kSelf] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&p.teb));
    w[kTlsArray] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p.tlsArray.data()));

    user_desc d{};
    d.entry_number = static_cast<unsigned>(-1);  // any free slot
    d.base_addr = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&p.teb));
    d.limit = sizeof p.teb - 1;
    d.seg_32bit = 1;
    d.useable = 1;
    if (syscall(SYS_set_thread_area, &d) != 0)
        return std::string("cannot give the thread a Windows thread block (set_thread_area: ") +
               std::strerror(errno) + ")";
    const std::uint16_t selector = static_cast<std::uint16_t>(d.entry_number * 8 + 3);
    asm volatile("movw %0, %%fs" : : "r"(selector));
    p.tebReady = true;
    p.thread = self;
    return {};
}

using DllEntry = std::int32_t(__attribute__((stdcall)) *)(void* instance, std::uint32_t reason, void* reserved);
using TlsCallback = void(__attribute__((stdcall)) *)(void* instance, std::uint32_t reason, void* reserved);

template <class F>
F at(std::uint32_t address) {
    return reinterpret_cast<F>(static_cast<std::uintptr_t>(address));
}

std::string loadError(const std::string& path, const std::string& line) { return path + ": " + line; }

}  // namespace

Result<std::unique_ptr<Module>> Module::load(const std::string& path, const std::vector<Binding>& bindings) {
    Result<std::unique_ptr<Module>> out;
    const auto fail = [&](const std::string& line) {
        out.value.reset();
        out.error = loadError(path, line);
        return std::move(out);
    };

    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::string("cannot open: ") + std::strerror(errno));
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail("cannot read the file");

    Result<Headers> headers = readHeaders(file);
    if (!headers.ok()) return fail(headers.error);
    if (std::string error = prepareThread(); !error.empty()) return fail(error);

    std::unique_ptr<Module> m(new Module);
    m->path_ = path;
    m->fileName_ = path.substr(path.find_last_of('/') + 1);
    m->headers_ = std::move(headers.value);
    const Headers& h = m->headers_;

    // Anywhere the system likes: the image's base relocations move it there,
    // as Windows does for a DLL marked DYNAMIC_BASE.
    void* mapped = mmap(nullptr, h.sizeOfImage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return fail(std::string("cannot map the image: ") + std::strerror(errno));
    m->base_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mapped));
    m->pageProtection_.assign(h.sizeOfImage / kPageSize, kPageReadWrite);
    const std::span<std::uint8_t> image(static_cast<std::uint8_t*>(mapped), h.sizeOfImage);
    layOut(h, file, image);

    if (std::string error = relocate(h, image, m->base_); !error.empty()) return fail(error);

    // Every import bound before any code runs: a missing one is an error now,
    // never a jump into nothing later.
    Result<std::vector<Import>> imports = readImports(h, image);
    if (!imports.ok()) return fail(imports.error);
    for (const Import& imp : imports.value) {
        const auto found = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) {
            return sameWithoutCase(b.dll, imp.dll) && imp.function == b.function;
        });
        if (found == bindings.end()) {
            std::size_t missing = 0;
            for (const Import& other : imports.value)
                missing += std::none_of(bindings.begin(), bindings.end(), [&](const Binding& b) {
                    return sameWithoutCase(b.dll, other.dll) && other.function == b.function;
                });
            return fail("imports " + imp.function + " from " + imp.dll + ", which this loader does not provide" +
                        (missing > 1 ? " (and " + std::to_string(missing - 1) + " more)" : std::string{}));
        }
        const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(found->address));
        std::memcpy(image.data() + imp.slot, &address, 4);
    }

    Result<Tls> tls = readTls(h, image, m->base_);
    if (!tls.ok()) return fail(tls.error);
    if (std::string error = m->setUpTls(tls.value, image); !error.empty()) return fail(error);
    // The export table is read from this copy, whatever the DLL's code later
    // does to its pages.
    m->image_.assign(image.begin(), image.end());

    // Headers read-only, each section as its flags say, gaps inaccessible.
    std::fill(m->pageProtection_.begin(), m->pageProtection_.end(), kPageNoAccess);
    std::fill_n(m->pageProtection_.begin(), (h.sizeOfHeaders + kPageSize - 1) / kPageSize, kPageReadOnly);
    for (const Section& s : h.sections)
        std::fill_n(m->pageProtection_.begin() + s.rva / kPageSize, (s.loadedSize + kPageSize - 1) / kPageSize,
                    windowsProtection(s.characteristics));
    for (std::size_t page = 0; page < m->pageProtection_.size(); ++page)
        if (mprotect(image.data() + page * kPageSize, kPageSize, posixProtection(m->pageProtection_[page])) != 0)
            return fail(std::string("cannot protect the image's pages: ") + std::strerror(errno));

    process().modules.push_back(m.get());
    if (std::string error = m->attach(); !error.empty()) return fail(error);
    out.value = std::move(m);
    return out;
}

std::string Module::setUpTls(const Tls& tls, std::span<std::uint8_t> image) {
    if (!tls.present) return {};
    // "The .tls Section": the loader picks the image's TLS index, writes it
    // where Address of Index says, and gives the thread its copy of the
    // template followed by the zero fill.
    Process& p = process();
    const auto slot = std::find(p.tlsArray.begin(), p.tlsArray.end(), nullptr);
    if (slot == p.tlsArray.end()) return "no thread-local storage index is left";
    const std::uint32_t templateSize = tls.templateEnd - tls.templateStart;
    tlsBlock_.reset(new std::uint8_t[std::size_t{templateSize} + tls.zeroFill + 1]());
    std::memcpy(tlsBlock_.get(), image.data() + tls.templateStart, templateSize);
    tlsIndex_ = static_cast<int>(slot - p.tlsArray.begin());
    *slot = tlsBlock_.get();
    const std::uint32_t index = static_cast<std::uint32_t>(tlsIndex_);
    std::memcpy(image.data() + tls.indexSlot, &index, 4);
    tlsCallbacks_ = tls.callbacks;
    return {};
}

std::string Module::attach() {
    // The TLS callbacks first, then the entry point, with the reason.
    // DllMain returning FALSE fails the load; the DLL is then told that it is
    // detached, as LoadLibrary does.
    attached_ = true;
    for (std::uint32_t rva : tlsCallbacks_) at<TlsCallback>(base_ + rva)(at<void*>(base_), kProcessAttach, nullptr);
    if (headers_.entryPoint != 0 &&
        at<DllEntry>(base_ + headers_.entryPoint)(at<void*>(base_), kProcessAttach, nullptr) == 0)
        return "its DllMain refused to attach (returned FALSE)";
    return {};
}

void Module::notify(std::uint32_t reason) {
    for (std::uint32_t rva : tlsCallbacks_) at<TlsCallback>(base_ + rva)(at<void*>(base_), reason, nullptr);
    if (headers_.entryPoint != 0) at<DllEntry>(base_ + headers_.entryPoint)(at<void*>(base_), reason, nullptr);
}

Module::~Module() {
    if (attached_) notify(kProcessDetach);
    Process& p = process();
    if (tlsIndex_ >= 0) p.tlsArray[static_cast<std::size_t>(tlsIndex_)] = nullptr;
    std::erase(p.modules, this);
    if (base_) munmap(at<void*>(base_), headers_.sizeOfImage);
}

Result<void*> Module::find(std::string_view name) const {
    Result<void*> out;
    Result<std::uint32_t> rva = findExport(headers_, image_, name);
    if (!rva.ok())
        out.error = loadError(path_, rva.error);
    else
        out.value = at<void*>(base_ + rva.value);
    return out;
}

Module* Module::containing(std::uint32_t address) {
    for (Module* m : process().modules)
        if (address - m->base_ < m->headers_.sizeOfImage) return m;
    return nullptr;
}

Module* Module::named(std::string_view name) {
    for (Module* m : process().modules) {
        const std::string_view file = m->fileName_;
        if (sameWithoutCase(file, name)) return m;
        if (file.size() > 4 && sameWithoutCase(file.substr(file.size() - 4), ".dll") &&
            sameWithoutCase(file.substr(0, file.size() - 4), name))
            return m;
    }
    return nullptr;
}

std::uint32_t Module::protectionAt(std::uint32_t address) const {
    const std::uint32_t offset = address - base_;
    return offset < headers_.sizeOfImage ? pageProtection_[offset / kPageSize] : kPageNoAccess;
}

std::uint32_t Module::regionSizeAt(std::uint32_t address) const {
    const std::uint32_t first = (address - base_) / kPageSize;
    std::uint32_t last = first;
    while (last < pageProtection_.size() && pageProtection_[last] == pageProtection_[first]) ++last;
    return (last - first) * kPageSize;
}

bool Module::protect(std::uint32_t address, std::uint32_t size, std::uint32_t windowsProtection) {
    const std::uint64_t first = (address - base_) / kPageSize;
    const std::uint64_t end = (std::uint64_t{address - base_} + size + kPageSize - 1) / kPageSize;
    if (size == 0 || address - base_ >= headers_.sizeOfImage || end > pageProtection_.size()) return false;
    const int posix = posixProtection(windowsProtection);
    if (posix == PROT_NONE && windowsProtection != kPageNoAccess) return false;
    if (mprotect(at<void*>(base_ + static_cast<std::uint32_t>(first) * kPageSize),
                 static_cast<std::size_t>(end - first) * kPageSize, posix) != 0)
        return false;
    std::fill(pageProtection_.begin() + static_cast<std::ptrdiff_t>(first),
              pageProtection_.begin() + static_cast<std::ptrdiff_t>(end), windowsProtection);
    return true;
}

}  // namespace pcm::pe
