// Feeds the PE reader arbitrary files, as a user may name any file after
// `pcm-run --module`, read as the 32-bit loader reads them (PE32 for i386)
// and, when that refuses them, as the x86-64 loader does (PE32+ for x64).
// Whatever the bytes, each step either refuses them with one non-empty line
// or gives what the loader relies on:
//
//   - headers: an image of at most kMaxImageSize bytes, a multiple of its
//     section alignment (at least a page); sections ascending, not
//     overlapping, inside the image and, where they take data from the file,
//     inside the file; an entry point of 0 or inside an executable section;
//     data directories inside the image;
//   - base relocations applied for another base, touching the image only;
//   - imports whose address table entries lie inside the image;
//   - TYPE471, when found, inside an executable section;
//   - TLS, when present, with its template, index and callbacks inside the
//     image and the callbacks in executable sections.
//
// Out-of-bounds reads and writes are AddressSanitizer's to catch.  Cost
// guard: images beyond 16 MB (legal up to kMaxImageSize) are checked up to
// their headers only, as laying them out would spend the fuzzer's time on
// clearing memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "pe_image.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "pe fuzzer: %s\n", what);
    std::abort();
}

#define EXPECT(cond, what) \
    do {                   \
        if (!(cond)) fail(what); \
    } while (0)

void expectOneLine(const std::string& error) {
    EXPECT(!error.empty(), "a refusal without a reason");
    EXPECT(error.find('\n') == std::string::npos, "a refusal of more than one line");
}

bool executable(const pcm::pe::Headers& h, std::uint32_t rva) {
    const pcm::pe::Section* s = h.sectionAt(rva);
    return s && (s->characteristics & pcm::pe::kSectionExecute);
}

constexpr std::uint32_t kMaxLaidOut = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pcm::pe;
    const std::span<const std::uint8_t> file(data, size);
    Result<Headers> read = readHeaders(file, kMachineI386);
    if (!read.ok()) {
        expectOneLine(read.error);
        read = readHeaders(file, kMachineAmd64);
    }
    if (!read.ok()) {
        expectOneLine(read.error);
        return 0;
    }
    const Headers& h = read.value;
    EXPECT(h.sizeOfImage > 0 && h.sizeOfImage <= kMaxImageSize, "an image size out of range");
    EXPECT(h.sectionAlignment >= 4096 && h.sizeOfImage % h.sectionAlignment == 0, "an image off its alignment");
    EXPECT(h.sizeOfHeaders <= size && h.sizeOfHeaders <= h.sizeOfImage, "headers beyond the file or the image");
    std::uint64_t end = h.sizeOfHeaders;
    for (const Section& s : h.sections) {
        EXPECT(s.rva >= end, "sections that overlap or descend");
        EXPECT(std::uint64_t{s.rva} + s.loadedSize <= h.sizeOfImage, "a section outside the image");
        EXPECT(s.fileSize <= s.loadedSize, "a section taking more from the file than it covers");
        EXPECT(s.fileSize == 0 || std::uint64_t{s.fileOffset} + s.fileSize <= size, "a section beyond the file");
        end = std::uint64_t{s.rva} + s.loadedSize;
    }
    EXPECT(h.entryPoint == 0 || executable(h, h.entryPoint), "an entry point outside the code");
    for (const DataDirectory& d : h.directories)
        EXPECT(d.size == 0 || std::uint64_t{d.rva} + d.size <= h.sizeOfImage, "a directory outside the image");
    if (h.sizeOfImage > kMaxLaidOut) return 0;

    std::vector<std::uint8_t> image(h.sizeOfImage);
    layOut(h, file, image);
    // Another base, as the loader's mapping gives (the fuzz input's first
    // byte picks which).
    // (A 32-bit image's addresses wrap at 4 GB, as in the 32-bit process.)
    std::uint64_t base = h.imageBase + 0x10000u * (1 + (size ? data[0] : 0));
    if (!h.pe32Plus) base = static_cast<std::uint32_t>(base);
    if (const std::string e = relocate(h, image, base); !e.empty()) {
        expectOneLine(e);
        return 0;
    }
    const Result<std::vector<Import>> imports = readImports(h, image);
    if (!imports.ok()) {
        expectOneLine(imports.error);
    } else {
        for (const Import& imp : imports.value)
            EXPECT(std::uint64_t{imp.slot} + h.addressSize() <= h.sizeOfImage,
                   "an import address table entry outside the image");
    }
    const Result<std::uint32_t> entry = findExport(h, image, "TYPE471");
    if (!entry.ok())
        expectOneLine(entry.error);
    else
        EXPECT(executable(h, entry.value), "an export outside the code");
    const Result<Tls> tls = readTls(h, image, base);
    if (!tls.ok()) {
        expectOneLine(tls.error);
    } else if (tls.value.present) {
        const Tls& t = tls.value;
        EXPECT(t.templateStart <= t.templateEnd && t.templateEnd <= h.sizeOfImage, "a TLS template outside the image");
        EXPECT(std::uint64_t{t.indexSlot} + 4 <= h.sizeOfImage, "a TLS index outside the image");
        for (std::uint32_t rva : t.callbacks) EXPECT(executable(h, rva), "a TLS callback outside the code");
    }
    return 0;
}
