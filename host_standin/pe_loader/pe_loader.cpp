#include "pe_loader.h"

#if !(defined(__i386__) || defined(__x86_64__)) || !defined(__linux__)
#error "the PE loader runs x86 Windows code: build it for 32-bit x86 or x86-64 Linux"
#endif

#if defined(__i386__)
#include <asm/ldt.h>
#else
#include <asm/prctl.h>
#endif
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
#include <utility>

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

// The thread environment block the DLL's code finds through %fs on 32-bit
// Windows and through %gs on x64.  The layout of its start is NT_TIB
// (winnt.h), in pointer-sized words: the exception list (all ones: no
// handler), the stack's base and limit, and in the seventh word its own
// address; "PE Format", "The .tls Section": "a pointer to the TLS array is at
// the offset of 0x2C from the beginning of TEB" (0x58 on x64, where the words
// are eight bytes).  The MinGW start-up code reads the stack base to tell
// threads apart; nothing else is read.
using Word = std::uintptr_t;
struct alignas(kPageSize) ThreadBlock {
    std::array<Word, kPageSize / sizeof(Word)> words{};
};
constexpr std::size_t kExceptionList = 0;
constexpr std::size_t kStackBase = 1;
constexpr std::size_t kStackLimit = 2;
constexpr std::size_t kSelf = 6;
constexpr std::size_t kTlsArray = 11;

// Implicit TLS indices: one slot per loaded module.
constexpr int kTlsSlots = 64;

struct Process {
    ThreadBlock teb;
    std::array<void*, kTlsSlots> tlsArray{};
    bool tebReady = false;
    pid_t thread = 0;
    std::vector<Module*> modules;
    std::vector<std::unique_ptr<OfferedModule>> offered;
};

Process& process() {
    static Process p;
    return p;
}

// Gives this thread the environment block in %fs: a descriptor of our own
// in the thread's GDT slots on 32-bit x86 (glibc keeps %gs for its thread
// pointer), the base of %gs on x86-64 (where glibc uses %fs).
std::string prepareThread() {
    Process& p = process();
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (p.tebReady) {
        return self == p.thread ? std::string{} : "the DLL is loaded by another thread; this loader serves one thread";
    }
    auto& w = p.teb.words;
    w[kExceptionList] = ~Word{0};
    pthread_attr_t attr;
    void* stackLow = nullptr;
    std::size_t stackSize = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stackLow, &stackSize);
        pthread_attr_destroy(&attr);
    }
    w[kStackLimit] = reinterpret_cast<Word>(stackLow);
    w[kStackBase] = reinterpret_cast<Word>(stackLow) + stackSize;
    w[kSelf] = reinterpret_cast<Word>(&p.teb);
    w[kTlsArray] = reinterpret_cast<Word>(p.tlsArray.data());

#if defined(__x86_64__)
    // x86-64 Linux keeps its thread pointer in %fs and leaves %gs to us: its
    // base is the block, as on x64 Windows.
    if (syscall(SYS_arch_prctl, ARCH_SET_GS, &p.teb) != 0)
        return std::string("cannot give the thread a Windows thread block (arch_prctl: ") + std::strerror(errno) +
               ")";
#else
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
#endif
    p.tebReady = true;
    p.thread = self;
    return {};
}

// DllMain and the TLS callbacks: stdcall on 32-bit x86, the one Windows x64
// convention on x86-64.
#if defined(__x86_64__)
#define WINDOWS_CALL __attribute__((ms_abi))
constexpr std::uint16_t kProcessMachine = kMachineAmd64;
#else
#define WINDOWS_CALL __attribute__((stdcall))
constexpr std::uint16_t kProcessMachine = kMachineI386;
#endif
using DllEntry = std::int32_t(WINDOWS_CALL*)(void* instance, std::uint32_t reason, void* reserved);
using TlsCallback = void(WINDOWS_CALL*)(void* instance, std::uint32_t reason, void* reserved);

template <class F>
F at(std::uintptr_t address) {
    return reinterpret_cast<F>(address);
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

    Result<Headers> headers = readHeaders(file, kProcessMachine);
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
    m->base_ = reinterpret_cast<std::uintptr_t>(mapped);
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
        const auto address = reinterpret_cast<std::uintptr_t>(found->address);
        static_assert(sizeof address == 4 || sizeof address == 8);
        std::memcpy(image.data() + imp.slot, &address, sizeof address);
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

Module* Module::containing(std::uintptr_t address) {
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

std::uint32_t Module::protectionAt(std::uintptr_t address) const {
    const std::uintptr_t offset = address - base_;
    return offset < headers_.sizeOfImage ? pageProtection_[offset / kPageSize] : kPageNoAccess;
}

std::uint32_t Module::regionSizeAt(std::uintptr_t address) const {
    const std::uint32_t first = static_cast<std::uint32_t>((address - base_) / kPageSize);
    std::uint32_t last = first;
    while (last < pageProtection_.size() && pageProtection_[last] == pageProtection_[first]) ++last;
    return (last - first) * kPageSize;
}

bool Module::protect(std::uintptr_t address, std::uint64_t size, std::uint32_t windowsProtection) {
    const std::uint64_t first = (address - base_) / kPageSize;
    const std::uint64_t end = (std::uint64_t{address - base_} + size + kPageSize - 1) / kPageSize;
    if (size == 0 || address - base_ >= headers_.sizeOfImage || end > pageProtection_.size()) return false;
    const int posix = posixProtection(windowsProtection);
    if (posix == PROT_NONE && windowsProtection != kPageNoAccess) return false;
    if (mprotect(at<void*>(base_ + static_cast<std::uintptr_t>(first) * kPageSize),
                 static_cast<std::size_t>(end - first) * kPageSize, posix) != 0)
        return false;
    std::fill(pageProtection_.begin() + static_cast<std::ptrdiff_t>(first),
              pageProtection_.begin() + static_cast<std::ptrdiff_t>(end), windowsProtection);
    return true;
}

void offerLoadedModule(const char* name, const std::vector<Binding>& exports) {
    Process& p = process();
    for (auto& m : p.offered) {
        if (sameWithoutCase(m->name, name)) {
            m->exports = exports;
            return;
        }
    }
    p.offered.push_back(std::make_unique<OfferedModule>(OfferedModule{name, exports}));
}

const OfferedModule* offeredModule(std::uintptr_t handle) {
    for (const auto& m : process().offered)
        if (reinterpret_cast<std::uintptr_t>(m.get()) == handle) return m.get();
    return nullptr;
}

const OfferedModule* offeredModuleNamed(std::string_view name) {
    for (const auto& m : process().offered) {
        const std::string_view file = m->name;
        if (sameWithoutCase(file, name)) return m.get();
        if (file.size() > 4 && sameWithoutCase(file.substr(file.size() - 4), ".dll") &&
            sameWithoutCase(file.substr(0, file.size() - 4), name))
            return m.get();
    }
    return nullptr;
}

std::vector<std::uintptr_t> loadedModuleHandles() {
    std::vector<std::uintptr_t> handles;
    for (const auto& m : process().offered) handles.push_back(reinterpret_cast<std::uintptr_t>(m.get()));
    for (const Module* m : process().modules) handles.push_back(m->base());
    return handles;
}

#if defined(__x86_64__)
namespace {

// The entries the thunks below call, one per thunk.
using WindowsEntry = std::int32_t(__attribute__((ms_abi)) *)(double*, double*, double*, double*, double*, double*,
                                                              std::int32_t*);
constexpr std::size_t kEntryThunks = 8;
WindowsEntry windowsEntries[kEntryThunks];

// The host's call, passed on under the Windows x64 convention: the first four
// pointers in rcx, rdx, r8 and r9, the other three on the stack above 32
// bytes of shadow space; the compiler writes that call from the attribute.
template <std::size_t N>
std::int32_t entryThunk(double* time, double* inputs, double* outputs, double* fourth, double* fifth,
                        double* parameters, std::int32_t* info) {
    return windowsEntries[N](time, inputs, outputs, fourth, fifth, parameters, info);
}

template <std::size_t... N>
constexpr std::array<host::Entry, sizeof...(N)> thunks(std::index_sequence<N...>) {
    return {&entryThunk<N>...};
}
constexpr auto kThunks = thunks(std::make_index_sequence<kEntryThunks>());

}  // namespace

host::Entry callableEntry(void* windowsEntry) {
    const auto wanted = reinterpret_cast<WindowsEntry>(windowsEntry);
    for (std::size_t k = 0; k < kEntryThunks; ++k) {
        if (windowsEntries[k] == wanted || !windowsEntries[k]) {
            windowsEntries[k] = wanted;
            return kThunks[k];
        }
    }
    return nullptr;
}
#else
// cdecl is the convention of both sides.
host::Entry callableEntry(void* windowsEntry) { return reinterpret_cast<host::Entry>(windowsEntry); }
#endif

}  // namespace pcm::pe
