// Reading a Windows DLL, 32-bit (a PE32 image for the i386 machine) or 64-bit
// (a PE32+ image for x86-64): its headers, its section table, and, once laid
// out as in memory, its imports, exports, base relocations and thread-local
// storage.  Portable code on plain bytes, so that it is tested and fuzzed on
// any machine; pe_loader.h maps and runs the image on 32-bit x86 or x86-64.
//
// The facts come from Microsoft's "PE Format" specification (Windows docs,
// learn.microsoft.com/windows/win32/debug/pe-format); comments name its
// sections in quotes.  Every field is read through Reader, which checks that
// the field lies inside the bytes and names the field when it does not, so
// that a refusal is one line a user can act on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pcm::pe {

// A value, or one line that says why there is none.
template <class T>
struct Result {
    T value{};
    std::string error;
    bool ok() const { return error.empty(); }
};

// Little-endian fields of a byte range, read only inside it.  The first read
// that does not fit records an error naming the field; later reads give 0, so
// a structure is read field by field and checked once.
class Reader {
public:
    // `what` names the bytes in errors: "the file" or "the image".
    Reader(std::span<const std::uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}

    std::uint8_t u8(std::uint64_t offset, const char* field);
    std::uint16_t u16(std::uint64_t offset, const char* field);
    std::uint32_t u32(std::uint64_t offset, const char* field);
    std::uint64_t u64(std::uint64_t offset, const char* field);
    // An ASCII text ending in a zero byte, of at most maxLength characters.
    std::string text(std::uint64_t offset, std::size_t maxLength, const char* field);
    // Whether [offset, offset + length) lies inside; records an error if not.
    bool require(std::uint64_t offset, std::uint64_t length, const char* field);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string line) {
        if (error_.empty()) error_ = std::move(line);
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    const char* what_;
    std::string error_;
};

// "Machine Types": Intel 386 and compatible processors, and x64.
inline constexpr std::uint16_t kMachineI386 = 0x14c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// "Optional Header Data Directories (Image Only)": the entries this loader reads.
enum Directory : std::size_t {
    kExportTable = 0,
    kImportTable = 1,
    kBaseRelocationTable = 5,
    kTlsTable = 9,
    kDirectoryCount = 16,
};

struct DataDirectory {
    std::uint32_t rva = 0;   // relative to the image base
    std::uint32_t size = 0;  // bytes
};

// "Section Flags": what the pages of a section may be used for.
inline constexpr std::uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
inline constexpr std::uint32_t kSectionRead = 0x40000000;     // IMAGE_SCN_MEM_READ
inline constexpr std::uint32_t kSectionWrite = 0x80000000;    // IMAGE_SCN_MEM_WRITE

struct Section {
    std::string name;              // up to 8 characters
    std::uint32_t rva = 0;         // VirtualAddress
    std::uint32_t loadedSize = 0;  // bytes it covers in memory
    std::uint32_t fileOffset = 0;  // PointerToRawData
    std::uint32_t fileSize = 0;    // bytes taken from the file (the rest of loadedSize is zero)
    std::uint32_t characteristics = 0;
};

struct Headers {
    std::uint16_t machine = 0;             // COFF file header
    std::uint16_t characteristics = 0;     // COFF file header
    bool pe32Plus = false;                 // a 64-bit image: 8-byte addresses in its tables
    std::uint16_t dllCharacteristics = 0;  // optional header
    std::uint64_t imageBase = 0;           // preferred address
    std::uint32_t sectionAlignment = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t entryPoint = 0;  // RVA, 0 for none
    std::array<DataDirectory, kDirectoryCount> directories{};
    std::vector<Section> sections;  // ascending, not overlapping

    // The section holding rva, or nullptr.
    const Section* sectionAt(std::uint32_t rva) const;
    // Bytes of an address in the image's tables: 4 (PE32) or 8 (PE32+).
    std::uint32_t addressSize() const { return pe32Plus ? 8 : 4; }
};

// The largest image accepted: the component is a few hundred kilobytes, and a
// 32-bit process has little room; image offsets stay 32-bit either way.
inline constexpr std::uint32_t kMaxImageSize = 256u << 20;

// The page: the loader maps and protects each section by itself, so a
// section must start on a page of its own, and protections are kept per page.
inline constexpr std::uint32_t kPageSize = 4096;

// Checks that `file` is a DLL for `machine` (kMachineI386: PE32, or
// kMachineAmd64: PE32+) with consistent headers and a section table inside
// the image, and reads them.
Result<Headers> readHeaders(std::span<const std::uint8_t> file, std::uint16_t machine = kMachineI386);

// Lays the file out as it lies in memory: the headers, then each section at its
// RVA, zero elsewhere.  `image` has headers.sizeOfImage bytes.
void layOut(const Headers& headers, std::span<const std::uint8_t> file, std::span<std::uint8_t> image);

// One function the image imports by name ("The .idata Section").
struct Import {
    std::string dll;
    std::string function;
    std::uint32_t slot = 0;  // RVA of its entry (addressSize() bytes) in the import address table
};
Result<std::vector<Import>> readImports(const Headers& headers, std::span<const std::uint8_t> image);

// Applies the base relocations for an image placed at `base` instead of
// headers.imageBase ("The .reloc Section (Image Only)").  Returns an empty
// string or one error line; an image without relocations must sit at its
// preferred base.
std::string relocate(const Headers& headers, std::span<std::uint8_t> image, std::uint64_t base);

// RVA of the function exported under `name` ("The .edata Section (Image Only)").
Result<std::uint32_t> findExport(const Headers& headers, std::span<const std::uint8_t> image, std::string_view name);

// The image's thread-local storage ("The .tls Section"), read after relocation
// for an image placed at `base`; all addresses as RVAs.
struct Tls {
    bool present = false;
    std::uint32_t templateStart = 0;  // the data each thread's copy starts with
    std::uint32_t templateEnd = 0;
    std::uint32_t zeroFill = 0;    // zero bytes after the template
    std::uint32_t indexSlot = 0;   // where the loader writes the image's TLS index
    std::vector<std::uint32_t> callbacks;
};
Result<Tls> readTls(const Headers& headers, std::span<const std::uint8_t> image, std::uint64_t base);

}  // namespace pcm::pe
