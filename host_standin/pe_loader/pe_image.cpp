#include "pe_image.h"

#include <algorithm>
#include <cstring>

namespace pcm::pe {
namespace {

std::string hex(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[v & 0xf]);
        v >>= 4;
    } while (v);
    return "0x" + out;
}

bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::uint64_t roundUp(std::uint64_t v, std::uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// "Machine Types": the ones a user might pick up by mistake.
std::string machineName(std::uint16_t machine) {
    switch (machine) {
        case 0x014c: return " (i386)";
        case 0x8664: return " (x64)";
        case 0xaa64: return " (ARM64)";
        case 0x01c0: return " (ARM)";
        case 0x01c4: return " (ARM Thumb-2)";
        case 0x0200: return " (Itanium)";
        default: return "";
    }
}

// "COFF File Header": Characteristics.
constexpr std::uint16_t kRelocsStripped = 0x0001;  // IMAGE_FILE_RELOCS_STRIPPED
constexpr std::uint16_t kExecutableImage = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
constexpr std::uint16_t kDll = 0x2000;              // IMAGE_FILE_DLL

// "Optional Header (Image Only)": the magic number of a PE32 and a PE32+ image.
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;

// "Section Table": "the Windows loader limits the number of sections to 96".
constexpr std::uint16_t kMaxSections = 96;

// Bounds on what an image may list, far above what the component holds, so
// that a hostile file cannot make the loader loop for long.
constexpr std::size_t kMaxNameLength = 1024;
constexpr std::size_t kMaxImports = 65536;
constexpr std::size_t kMaxTlsCallbacks = 1024;

const char* directoryName(std::size_t k) {
    static constexpr const char* kNames[kDirectoryCount] = {
        "export table",      "import table",        "resource table",     "exception table",
        "certificate table", "base relocation table", "debug data",      "architecture data",
        "global pointer",    "TLS table",           "load configuration table", "bound import table",
        "import address table", "delay import descriptor", "CLR runtime header", "reserved directory"};
    return k < kDirectoryCount ? kNames[k] : "directory";
}

std::string sectionName(std::span<const std::uint8_t> raw) {
    std::string name;
    for (std::uint8_t c : raw) {
        if (c == 0) break;
        name += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return name;
}

// Writes a little-endian value of `bytes` bytes, inside the image only.
bool put(std::span<std::uint8_t> image, std::uint64_t offset, std::uint64_t v, unsigned bytes) {
    if (offset > image.size() || image.size() - offset < bytes) return false;
    for (unsigned i = 0; i < bytes; ++i) image[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return true;
}

// The RVA of a virtual address in an image placed at base, if it lies inside.
bool toRva(std::uint64_t va, std::uint64_t base, std::uint32_t sizeOfImage, std::uint32_t& rva) {
    const std::uint64_t offset = va - base;  // modulo 2^64: an address below base is far outside
    rva = static_cast<std::uint32_t>(offset);
    return offset < sizeOfImage;
}

bool isExecutable(const Headers& h, std::uint32_t rva) {
    const Section* s = h.sectionAt(rva);
    return s && (s->characteristics & kSectionExecute);
}

}  // namespace

bool Reader::require(std::uint64_t offset, std::uint64_t length, const char* field) {
    if (failed()) return false;
    if (offset <= bytes_.size() && length <= bytes_.size() - offset) return true;
    fail(std::string(field) + " (" + std::to_string(length) + " bytes at offset " + hex(offset) +
         ") lies beyond the end of " + what_ + " (" + std::to_string(bytes_.size()) + " bytes)");
    return false;
}

std::uint8_t Reader::u8(std::uint64_t offset, const char* field) {
    return require(offset, 1, field) ? bytes_[offset] : 0;
}

std::uint16_t Reader::u16(std::uint64_t offset, const char* field) {
    if (!require(offset, 2, field)) return 0;
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}

std::uint32_t Reader::u32(std::uint64_t offset, const char* field) {
    if (!require(offset, 4, field)) return 0;
    return std::uint32_t{bytes_[offset]} | std::uint32_t{bytes_[offset + 1]} << 8 |
           std::uint32_t{bytes_[offset + 2]} << 16 | std::uint32_t{bytes_[offset + 3]} << 24;
}

std::uint64_t Reader::u64(std::uint64_t offset, const char* field) {
    if (!require(offset, 8, field)) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes_[offset + i];
    return v;
}

std::string Reader::text(std::uint64_t offset, std::size_t maxLength, const char* field) {
    if (!require(offset, 1, field)) return {};
    std::string out;
    for (std::uint64_t at = offset; at < bytes_.size(); ++at) {
        const std::uint8_t c = bytes_[at];
        if (c == 0) return out;
        if (out.size() == maxLength) break;
        if (c < 0x20 || c >= 0x7f) {
            fail(std::string(field) + " at offset " + hex(offset) + " holds a byte that is not printable ASCII (" +
                 hex(c) + ")");
            return {};
        }
        out += static_cast<char>(c);
    }
    fail(std::string(field) + " at offset " + hex(offset) + " has no terminating zero within " +
         std::to_string(maxLength) + " characters or before " + what_ + " ends");
    return {};
}

const Section* Headers::sectionAt(std::uint32_t rva) const {
    for (const Section& s : sections)
        if (rva >= s.rva && rva - s.rva < s.loadedSize) return &s;
    return nullptr;
}

Result<Headers> readHeaders(std::span<const std::uint8_t> file, std::uint16_t wantedMachine) {
    Result<Headers> out;
    Headers& h = out.value;
    Reader r(file, "the file");
    const auto fail = [&](std::string line) {
        out.error = std::move(line);
        return out;
    };
    const auto truncated = [&] { return fail("truncated or not a PE file: " + r.error()); };

    // "MS-DOS Stub (Image Only)" and "Signature (Image Only)": the file starts
    // with an MS-DOS header ("MZ") whose field at 0x3c gives the offset of the
    // signature "PE\0\0".
    if (file.size() < 2 || r.u16(0, "the MS-DOS signature") != 0x5a4d)
        return fail("not a PE file: it does not start with the MS-DOS signature \"MZ\"");
    const std::uint32_t peOffset = r.u32(0x3c, "the offset of the PE signature");
    const std::uint32_t signature = r.u32(peOffset, "the PE signature");
    if (r.failed()) return truncated();
    if (signature != 0x00004550)
        return fail("not a PE file: no \"PE\" signature at offset " + hex(peOffset) + " (an MS-DOS program?)");

    // "COFF File Header (Object and Image)".
    const std::uint64_t coff = std::uint64_t{peOffset} + 4;
    const std::uint16_t machine = r.u16(coff + 0, "the COFF header's Machine");
    const std::uint16_t sectionCount = r.u16(coff + 2, "the COFF header's NumberOfSections");
    const std::uint16_t optionalSize = r.u16(coff + 16, "the COFF header's SizeOfOptionalHeader");
    h.characteristics = r.u16(coff + 18, "the COFF header's Characteristics");
    if (r.failed()) return truncated();
    const bool wide = wantedMachine == kMachineAmd64;
    if (machine != wantedMachine)
        return fail("built for machine " + hex(machine) + machineName(machine) +
                    (wide ? "; expected a 64-bit x86 DLL (machine 0x8664, x64)"
                          : "; expected a 32-bit x86 DLL (machine 0x14c, i386)"));
    h.machine = machine;
    if (!(h.characteristics & kExecutableImage))
        return fail("not an image: Characteristics lacks IMAGE_FILE_EXECUTABLE_IMAGE (an object file?)");
    if (!(h.characteristics & kDll)) return fail("a program, not a DLL: Characteristics lacks IMAGE_FILE_DLL");

    // "Optional Header (Image Only)": standard fields, Windows-specific fields
    // and data directories, at the offsets a PE32 or a PE32+ image gives them
    // (PE32+ has no BaseOfData, an 8-byte ImageBase and 8-byte stack and heap
    // sizes).
    const std::uint64_t opt = coff + 20;
    const std::uint16_t magic = r.u16(opt, "the optional header's Magic");
    if (r.failed()) return truncated();
    if (!wide && magic == kMagicPe32Plus) return fail("a 64-bit image (PE32+); expected a 32-bit DLL (PE32)");
    if (wide && magic == kMagicPe32) return fail("a 32-bit image (PE32); expected a 64-bit DLL (PE32+)");
    if (magic != (wide ? kMagicPe32Plus : kMagicPe32))
        return fail("optional header Magic " + hex(magic) + (wide ? "; expected 0x20b (PE32+)" : "; expected 0x10b (PE32)"));
    h.pe32Plus = wide;
    const std::uint16_t kFixedOptionalSize = wide ? 112 : 96;  // up to the data directories
    if (optionalSize < kFixedOptionalSize)
        return fail("SizeOfOptionalHeader " + std::to_string(optionalSize) + " is too small for a " +
                    (wide ? "PE32+" : "PE32") + " optional header");
    r.require(opt, optionalSize, "the optional header");
    h.entryPoint = r.u32(opt + 16, "AddressOfEntryPoint");
    h.imageBase = wide ? r.u64(opt + 24, "ImageBase") : r.u32(opt + 28, "ImageBase");
    h.sectionAlignment = r.u32(opt + 32, "SectionAlignment");
    h.fileAlignment = r.u32(opt + 36, "FileAlignment");
    h.sizeOfImage = r.u32(opt + 56, "SizeOfImage");
    h.sizeOfHeaders = r.u32(opt + 60, "SizeOfHeaders");
    h.dllCharacteristics = r.u16(opt + 70, "DllCharacteristics");
    const std::uint32_t directoryCount = r.u32(opt + kFixedOptionalSize - 4, "NumberOfRvaAndSizes");
    if (r.failed()) return truncated();
    if (std::uint64_t{kFixedOptionalSize} + 8ull * directoryCount > optionalSize)
        return fail("NumberOfRvaAndSizes " + std::to_string(directoryCount) +
                    " does not fit SizeOfOptionalHeader " + std::to_string(optionalSize));
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(directoryCount, kDirectoryCount); ++k) {
        h.directories[k].rva = r.u32(opt + kFixedOptionalSize + 8 * k, "a data directory's RVA");
        h.directories[k].size = r.u32(opt + kFixedOptionalSize + 8 * k + 4, "a data directory's Size");
    }
    if (r.failed()) return truncated();

    // "Optional Header Windows-Specific Fields": ImageBase a multiple of 64 K,
    // alignments powers of two with SectionAlignment >= FileAlignment,
    // SizeOfImage a multiple of SectionAlignment.
    if (h.imageBase % 0x10000 != 0) return fail("ImageBase " + hex(h.imageBase) + " is not a multiple of 64 K");
    if (!isPowerOfTwo(h.fileAlignment) || !isPowerOfTwo(h.sectionAlignment) || h.sectionAlignment < h.fileAlignment)
        return fail("inconsistent alignments: SectionAlignment " + hex(h.sectionAlignment) + ", FileAlignment " +
                    hex(h.fileAlignment));
    if (h.sectionAlignment < kPageSize)
        return fail("SectionAlignment " + hex(h.sectionAlignment) +
                    " is below the page size (4096); this loader protects each section's pages");
    if (h.sizeOfImage == 0 || h.sizeOfImage % h.sectionAlignment != 0 || h.sizeOfImage > kMaxImageSize)
        return fail("SizeOfImage " + hex(h.sizeOfImage) + " is not a multiple of SectionAlignment of at most " +
                    hex(kMaxImageSize));

    // "Section Table (Section Headers)": right after the optional header, 40
    // bytes a section.
    const std::uint64_t table = opt + optionalSize;
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return fail("NumberOfSections " + std::to_string(sectionCount) + ": expected 1 to 96");
    if (!r.require(table, 40ull * sectionCount, "the section table")) return truncated();
    const std::uint64_t headersEnd = table + 40ull * sectionCount;
    if (h.sizeOfHeaders < headersEnd || h.sizeOfHeaders > file.size() || h.sizeOfHeaders > h.sizeOfImage)
        return fail("SizeOfHeaders " + hex(h.sizeOfHeaders) + " does not cover the headers (" + hex(headersEnd) +
                    " bytes) within the file and the image");

    std::uint64_t end = roundUp(h.sizeOfHeaders, h.sectionAlignment);  // where the next section may start
    for (std::uint16_t k = 0; k < sectionCount; ++k) {
        const std::uint64_t at = table + 40ull * k;
        Section s;
        std::uint8_t name[8];
        for (int i = 0; i < 8; ++i) name[i] = r.u8(at + i, "a section's Name");
        s.name = sectionName(name);
        const std::uint32_t virtualSize = r.u32(at + 8, "a section's VirtualSize");
        s.rva = r.u32(at + 12, "a section's VirtualAddress");
        const std::uint32_t rawSize = r.u32(at + 16, "a section's SizeOfRawData");
        s.fileOffset = r.u32(at + 20, "a section's PointerToRawData");
        s.characteristics = r.u32(at + 36, "a section's Characteristics");
        // VirtualSize 0 (some linkers) means the raw size; raw data beyond the
        // virtual size is file alignment padding.
        s.loadedSize = virtualSize ? virtualSize : rawSize;
        s.fileSize = std::min(rawSize, s.loadedSize);
        const std::string what = "section " + std::to_string(k + 1) + " '" + s.name + "'";
        if (s.rva % h.sectionAlignment != 0)
            return fail(what + ": VirtualAddress " + hex(s.rva) + " is not a multiple of SectionAlignment");
        if (s.rva < end)
            return fail(what + ": VirtualAddress " + hex(s.rva) +
                        " overlaps the headers or the section before it (sections must ascend)");
        if (std::uint64_t{s.rva} + s.loadedSize > h.sizeOfImage)
            return fail(what + " (RVA " + hex(s.rva) + ", " + hex(s.loadedSize) +
                        " bytes) lies outside the image (SizeOfImage " + hex(h.sizeOfImage) + ")");
        if (rawSize > 0 && std::uint64_t{s.fileOffset} + rawSize > file.size())
            return fail(what + ": its " + hex(rawSize) + " bytes of data at file offset " + hex(s.fileOffset) +
                        " lie beyond the end of the file (" + std::to_string(file.size()) + " bytes; truncated?)");
        end = roundUp(std::uint64_t{s.rva} + s.loadedSize, h.sectionAlignment);
        h.sections.push_back(std::move(s));
    }

    // "Optional Header Standard Fields": AddressOfEntryPoint is 0 for a DLL
    // without an entry point, else an address in its code.
    if (h.entryPoint != 0 && !isExecutable(h, h.entryPoint))
        return fail("AddressOfEntryPoint " + hex(h.entryPoint) + " is not in an executable section");
    for (std::size_t k = 0; k < kDirectoryCount; ++k) {
        const DataDirectory& d = h.directories[k];
        if (d.size != 0 && std::uint64_t{d.rva} + d.size > h.sizeOfImage)
            return fail(std::string("the ") + directoryName(k) + " (RVA " + hex(d.rva) + ", " + hex(d.size) +
                        " bytes) lies outside the image (SizeOfImage " + hex(h.sizeOfImage) + ")");
    }
    return out;
}

void layOut(const Headers& headers, std::span<const std::uint8_t> file, std::span<std::uint8_t> image) {
    std::fill(image.begin(), image.end(), std::uint8_t{0});
    const auto copy = [&](std::uint64_t from, std::uint64_t to, std::uint64_t n) {
        if (from > file.size() || n > file.size() - from || to > image.size() || n > image.size() - to) return;
        std::memcpy(image.data() + to, file.data() + from, n);
    };
    copy(0, 0, headers.sizeOfHeaders);
    for (const Section& s : headers.sections) copy(s.fileOffset, s.rva, s.fileSize);
}

Result<std::vector<Import>> readImports(const Headers& headers, std::span<const std::uint8_t> image) {
    Result<std::vector<Import>> out;
    const DataDirectory dir = headers.directories[kImportTable];
    if (dir.size == 0) return out;
    Reader r(image, "the image");

    // "Import Directory Table": one 20-byte entry per DLL, ended by an empty
    // one.  Each names the DLL and points to its import lookup table (the
    // functions, by name or by ordinal) and its import address table (where
    // the loader writes their addresses, entry for entry).
    for (std::uint64_t entry = dir.rva;; entry += 20) {
        const std::uint32_t lookup = r.u32(entry + 0, "an import directory entry's Import Lookup Table RVA");
        const std::uint32_t nameRva = r.u32(entry + 12, "an import directory entry's Name RVA");
        const std::uint32_t addresses = r.u32(entry + 16, "an import directory entry's Import Address Table RVA");
        if (r.failed()) break;
        if (lookup == 0 && nameRva == 0 && addresses == 0) break;
        const std::string dll = r.text(nameRva, kMaxNameLength, "the name of an imported DLL");
        if (r.failed()) break;
        if (addresses == 0) {
            r.fail("the imports from " + dll + " have no import address table");
            break;
        }
        // Old linkers leave the lookup table out; the address table then
        // holds the same entries until bound.
        const std::uint32_t names = lookup ? lookup : addresses;
        const std::uint32_t width = headers.addressSize();
        for (std::uint64_t k = 0;; ++k) {
            // "Import Lookup Table": 4-byte entries in PE32, 8-byte in PE32+.
            // The top bit set imports by ordinal, else the low 31 bits are the
            // RVA of a hint (2 bytes) and a name.
            const std::uint64_t item = width == 8 ? r.u64(names + 8 * k, "an import lookup table entry")
                                                  : r.u32(names + 4 * k, "an import lookup table entry");
            if (r.failed() || item == 0) break;
            if (item >> (8 * width - 1)) {
                r.fail("imports function number " + std::to_string(item & 0xffff) + " from " + dll +
                       " by ordinal; this loader binds imports by name only");
                break;
            }
            if (item >> 31) {
                r.fail("an import lookup table entry for " + dll + " sets reserved bits (" + hex(item) + ")");
                break;
            }
            std::string function = r.text(item + 2, kMaxNameLength, "the name of an imported function");
            const std::uint64_t slot = addresses + width * k;
            r.require(slot, width, "an import address table entry");
            if (r.failed()) break;
            if (out.value.size() == kMaxImports) {
                r.fail("more than " + std::to_string(kMaxImports) + " imported functions");
                break;
            }
            out.value.push_back({dll, std::move(function), static_cast<std::uint32_t>(slot)});
        }
        if (r.failed()) break;
    }
    if (r.failed()) {
        out.value.clear();
        out.error = "inconsistent import table: " + r.error();
    }
    return out;
}

std::string relocate(const Headers& headers, std::span<std::uint8_t> image, std::uint64_t base) {
    const DataDirectory dir = headers.directories[kBaseRelocationTable];
    // Modulo 2^64; a 32-bit field takes the low half, modulo 2^32 as the
    // addresses of a 32-bit process.
    const std::uint64_t delta = base - headers.imageBase;
    if (dir.size == 0 || (headers.characteristics & kRelocsStripped)) {
        if (delta == 0) return {};
        return "has no base relocations, so it must be placed at its ImageBase " + hex(headers.imageBase) +
               ", which is taken (" + hex(base) + " was given)";
    }
    Reader r(image, "the image");
    // "Base Relocation Block": a page RVA and the block's size in bytes
    // (header included), then 2-byte entries: the type in the top 4 bits, the
    // offset into the page in the low 12.
    const std::uint64_t dirEnd = std::uint64_t{dir.rva} + dir.size;
    for (std::uint64_t block = dir.rva; block + 8 <= dirEnd;) {
        const std::uint32_t page = r.u32(block, "a base relocation block's Page RVA");
        const std::uint32_t blockSize = r.u32(block + 4, "a base relocation block's Block Size");
        if (r.failed()) break;
        if (blockSize < 8 || blockSize % 2 != 0 || block + blockSize > dirEnd) {
            r.fail("a base relocation block at RVA " + hex(block) + " has an inconsistent Block Size " +
                   hex(blockSize));
            break;
        }
        for (std::uint64_t at = block + 8; at < block + blockSize; at += 2) {
            const std::uint16_t item = r.u16(at, "a base relocation entry");
            const unsigned type = item >> 12;
            const std::uint64_t target = std::uint64_t{page} + (item & 0xfff);
            // "Base Relocation Types": 0 (ABSOLUTE) pads a block; 3 (HIGHLOW)
            // adds the whole difference to a 32-bit field, 10 (DIR64) to a
            // 64-bit field of a PE32+ image.
            if (type == 0) continue;
            if (type == 10 && headers.pe32Plus) {
                const std::uint64_t value = r.u64(target, "the field a base relocation moves");
                if (r.failed()) break;
                put(image, target, value + delta, 8);
                continue;
            }
            if (type != 3) {
                r.fail("base relocation type " + std::to_string(type) + " at RVA " + hex(target) +
                       (headers.pe32Plus ? " is not supported; a 64-bit x86 image uses type 10 (DIR64)"
                                         : " is not supported; a 32-bit x86 image uses type 3 (HIGHLOW)"));
                break;
            }
            const std::uint32_t value = r.u32(target, "the field a base relocation moves");
            if (r.failed()) break;
            put(image, target, static_cast<std::uint32_t>(value + delta), 4);
        }
        if (r.failed()) break;
        block += blockSize;
    }
    return r.failed() ? "inconsistent base relocations: " + r.error() : std::string{};
}

Result<std::uint32_t> findExport(const Headers& headers, std::span<const std::uint8_t> image, std::string_view name) {
    Result<std::uint32_t> out;
    const DataDirectory dir = headers.directories[kExportTable];
    if (dir.size == 0) {
        out.error = "exports nothing; expected " + std::string(name);
        return out;
    }
    Reader r(image, "the image");
    // "Export Directory Table": the address table (function RVAs by ordinal)
    // and two parallel tables, the name pointers and the ordinals they map to.
    const std::uint32_t addressCount = r.u32(dir.rva + 20, "the export directory's Address Table Entries");
    const std::uint32_t nameCount = r.u32(dir.rva + 24, "the export directory's Number of Name Pointers");
    const std::uint32_t addresses = r.u32(dir.rva + 28, "the export directory's Export Address Table RVA");
    const std::uint32_t names = r.u32(dir.rva + 32, "the export directory's Name Pointer RVA");
    const std::uint32_t ordinals = r.u32(dir.rva + 36, "the export directory's Ordinal Table RVA");
    r.require(names, 4ull * nameCount, "the export name pointer table");
    r.require(ordinals, 2ull * nameCount, "the export ordinal table");
    r.require(addresses, 4ull * addressCount, "the export address table");
    for (std::uint32_t k = 0; k < nameCount && !r.failed(); ++k) {
        const std::uint32_t nameRva = r.u32(names + 4ull * k, "an export name pointer");
        if (r.text(nameRva, kMaxNameLength, "an export name") != name) continue;
        const std::uint16_t ordinal = r.u16(ordinals + 2ull * k, "an export ordinal");
        if (r.failed()) break;
        if (ordinal >= addressCount) {
            r.fail("the export " + std::string(name) + " has ordinal index " + std::to_string(ordinal) +
                   " beyond its address table (" + std::to_string(addressCount) + " entries)");
            break;
        }
        const std::uint32_t rva = r.u32(addresses + 4ull * ordinal, "an export address table entry");
        if (r.failed()) break;
        // "Export Address Table": an address inside the export section is a
        // forwarder, the name of a function in another DLL.
        if (rva >= dir.rva && rva - dir.rva < dir.size) {
            out.error = std::string(name) + " is forwarded to another DLL (" +
                        r.text(rva, kMaxNameLength, "a forwarder") + "); expected the function itself";
            return out;
        }
        if (!isExecutable(headers, rva)) {
            out.error = "the export " + std::string(name) + " (RVA " + hex(rva) + ") is not in an executable section";
            return out;
        }
        out.value = rva;
        return out;
    }
    out.error = r.failed() ? "inconsistent export table: " + r.error() : "does not export " + std::string(name);
    return out;
}

Result<Tls> readTls(const Headers& headers, std::span<const std::uint8_t> image, std::uint64_t base) {
    Result<Tls> out;
    Tls& tls = out.value;
    const DataDirectory dir = headers.directories[kTlsTable];
    if (dir.size == 0) return out;
    tls.present = true;
    Reader r(image, "the image");
    const auto rvaOf = [&](std::uint64_t va, const char* field) {
        std::uint32_t rva = 0;
        if (!r.failed() && !toRva(va, base, headers.sizeOfImage, rva))
            r.fail(std::string(field) + " " + hex(va) + " lies outside the image");
        return rva;
    };
    // "The TLS Directory": virtual addresses (4 bytes each in PE32, 8 in
    // PE32+), moved by the base relocations like any other address in the
    // image, then the size of the zero fill.
    const std::uint32_t w = headers.addressSize();
    const auto address = [&](std::uint64_t at, const char* field) {
        return w == 8 ? r.u64(at, field) : std::uint64_t{r.u32(at, field)};
    };
    const std::uint64_t start = address(dir.rva + 0, "the TLS directory's Raw Data Start VA");
    const std::uint64_t end = address(dir.rva + w, "the TLS directory's Raw Data End VA");
    const std::uint64_t index = address(dir.rva + 2 * w, "the TLS directory's Address of Index");
    const std::uint64_t callbacks = address(dir.rva + 3 * w, "the TLS directory's Address of Callbacks");
    tls.zeroFill = r.u32(dir.rva + 4 * w, "the TLS directory's Size of Zero Fill");
    if (start != end || start != 0) {
        tls.templateStart = rvaOf(start, "the TLS template's start");
        tls.templateEnd = start == end ? tls.templateStart : rvaOf(end - 1, "the TLS template's end") + 1;
        if (!r.failed() && tls.templateEnd < tls.templateStart) r.fail("the TLS template ends before it starts");
    }
    if (!r.failed() && tls.zeroFill > kMaxImageSize) r.fail("the TLS zero fill is larger than any image");
    tls.indexSlot = rvaOf(index, "the TLS index's address");
    r.require(tls.indexSlot, 4, "the TLS index");
    // "TLS Callback Functions": a zero-terminated array of addresses.
    if (callbacks != 0) {
        const std::uint32_t list = rvaOf(callbacks, "the TLS callback array");
        for (std::uint64_t k = 0; !r.failed(); ++k) {
            const std::uint64_t va = address(list + w * k, "a TLS callback address");
            if (r.failed() || va == 0) break;
            const std::uint32_t rva = rvaOf(va, "a TLS callback");
            if (r.failed()) break;
            if (!isExecutable(headers, rva))
                r.fail("a TLS callback (RVA " + hex(rva) + ") is not in an executable section");
            if (tls.callbacks.size() == kMaxTlsCallbacks) r.fail("more than 1024 TLS callbacks");
            tls.callbacks.push_back(rva);
        }
    }
    if (r.failed()) {
        out.value = Tls{};
        out.error = "inconsistent TLS directory: " + r.error();
    }
    return out;
}

}  // namespace pcm::pe
