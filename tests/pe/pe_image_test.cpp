// Reading a PE32 DLL: the tiny DLL of tiny_dll.h as it is, and copies of it
// with one field spoilt, each of which must be refused with one line that
// names what is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pe_image.h"
#include "tiny_dll.h"

namespace pcm::pe {
namespace {

using namespace pcm::pe::test;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t get32(const Bytes& b, std::uint32_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Reads the file as the loader does, up to the first refusal: headers, then
// the image laid out at `base` and relocated, its imports, TYPE471 and TLS.
std::string firstRefusal(const Bytes& file, std::uint32_t base = 0x20000000) {
    Result<Headers> h = readHeaders(file);
    if (!h.ok()) return h.error;
    Bytes image(h.value.sizeOfImage);
    layOut(h.value, file, image);
    if (std::string e = relocate(h.value, image, base); !e.empty()) return e;
    if (auto imports = readImports(h.value, image); !imports.ok()) return imports.error;
    if (auto entry = findExport(h.value, image, "TYPE471"); !entry.ok()) return entry.error;
    if (auto tls = readTls(h.value, image, base); !tls.ok()) return tls.error;
    return {};
}

TEST(pe_image, tiny_dll_reads_back_as_written) {
    const Bytes file = TinyDll().file();
    const Result<Headers> h = readHeaders(file);
    ASSERT_TRUE(h.ok()) << h.error;
    EXPECT_EQ(h.value.imageBase, kImageBase);
    EXPECT_EQ(h.value.sizeOfImage, kSizeOfImage);
    EXPECT_EQ(h.value.entryPoint, kDllMain);
    ASSERT_EQ(h.value.sections.size(), 4u);
    EXPECT_EQ(h.value.sections[1].name, ".rdata");
    EXPECT_EQ(h.value.sections[2].rva, 0x3000u);
    EXPECT_EQ(h.value.sections[3].loadedSize, kRelocationsSize);
    EXPECT_EQ(h.value.sectionAt(0x10ff), &h.value.sections[0]);
    EXPECT_EQ(h.value.sectionAt(0x1100), nullptr);  // beyond .text's 0x100 bytes

    // Placed 0x30000000 higher: every absolute address moves by that much,
    // and nothing else changes.
    const std::uint32_t base = kImageBase + 0x30000000;
    Bytes image(kSizeOfImage);
    layOut(h.value, file, image);
    const Bytes before = image;
    ASSERT_EQ(relocate(h.value, image, base), "");
    for (std::uint32_t at : {kDllMain + 7, kTlsCallback + 10, kType471 + 1, kTlsDirectory, kTlsDirectory + 4,
                             kTlsDirectory + 8, kTlsDirectory + 12, kTlsCallbackArray}) {
        EXPECT_EQ(get32(image, at), get32(before, at) + 0x30000000) << "at RVA " << at;
        for (int i = 0; i < 4; ++i) image[at + i] = before[at + i];
    }
    EXPECT_EQ(image, before) << "a relocation touched a byte it should not";
    ASSERT_EQ(relocate(h.value, image, base), "");

    const Result<std::vector<Import>> imports = readImports(h.value, image);
    ASSERT_TRUE(imports.ok()) << imports.error;
    ASSERT_EQ(imports.value.size(), 1u);
    EXPECT_EQ(imports.value[0].dll, "TEST.dll");
    EXPECT_EQ(imports.value[0].function, "notify");
    EXPECT_EQ(imports.value[0].slot, kImportAddressTable);

    const Result<std::uint32_t> entry = findExport(h.value, image, "TYPE471");
    ASSERT_TRUE(entry.ok()) << entry.error;
    EXPECT_EQ(entry.value, kType471);
    EXPECT_EQ(findExport(h.value, image, "TYPE47").error, "does not export TYPE47");

    const Result<Tls> tls = readTls(h.value, image, base);
    ASSERT_TRUE(tls.ok()) << tls.error;
    EXPECT_TRUE(tls.value.present);
    EXPECT_EQ(tls.value.templateStart, kTlsTemplate);
    EXPECT_EQ(tls.value.templateEnd, kTlsTemplate + 8);
    EXPECT_EQ(tls.value.zeroFill, 8u);
    EXPECT_EQ(tls.value.indexSlot, kTlsIndex);
    EXPECT_EQ(tls.value.callbacks, std::vector<std::uint32_t>{kTlsCallback});
}

struct Spoilt {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* refusal;  // a part of the expected line
};

const Spoilt kSpoilt[] = {
    {"no MZ", [](Bytes& f) { f[0] = 'Z'; }, "not a PE file: it does not start with the MS-DOS signature"},
    {"signature offset beyond the file", [](Bytes& f) { set32(f, 0x3c, 0x10000); },
     "truncated or not a PE file: the PE signature (4 bytes at offset 0x10000) lies beyond the end of the file"},
    {"no PE signature", [](Bytes& f) { f[kPeOffset] = 'N'; }, "no \"PE\" signature at offset 0x40"},
    {"x64 machine", [](Bytes& f) { set16(f, kCoff, 0x8664); }, "built for machine 0x8664 (x64); expected a 32-bit x86"},
    {"ARM64 machine", [](Bytes& f) { set16(f, kCoff, 0xaa64); }, "machine 0xaa64 (ARM64)"},
    {"object file", [](Bytes& f) { set16(f, kCoff + 18, 0x2100); }, "not an image"},
    {"program", [](Bytes& f) { set16(f, kCoff + 18, 0x0102); }, "a program, not a DLL"},
    {"PE32+", [](Bytes& f) { set16(f, kOptional, 0x20b); }, "a 64-bit image (PE32+)"},
    {"unknown magic", [](Bytes& f) { set16(f, kOptional, 0x107); }, "optional header Magic 0x107"},
    {"optional header too small", [](Bytes& f) { set16(f, kCoff + 16, 64); }, "SizeOfOptionalHeader 64 is too small"},
    {"too many directories", [](Bytes& f) { set32(f, kOptional + 92, 17); },
     "NumberOfRvaAndSizes 17 does not fit SizeOfOptionalHeader 224"},
    {"ImageBase off 64 K", [](Bytes& f) { set32(f, kOptional + 28, kImageBase + 0x1000); },
     "ImageBase 0x10001000 is not a multiple of 64 K"},
    {"file alignment not a power of two", [](Bytes& f) { set32(f, kOptional + 36, 0x300); }, "inconsistent alignments"},
    {"sections below page size", [](Bytes& f) { set32(f, kOptional + 32, 0x200); },
     "SectionAlignment 0x200 is below the page size"},
    {"SizeOfImage off alignment", [](Bytes& f) { set32(f, kOptional + 56, kSizeOfImage + 4); },
     "SizeOfImage 0x5004 is not a multiple"},
    {"no sections", [](Bytes& f) { set16(f, kCoff + 2, 0); }, "NumberOfSections 0: expected 1 to 96"},
    {"97 sections", [](Bytes& f) { set16(f, kCoff + 2, 97); }, "NumberOfSections 97"},
    {"section table beyond the headers", [](Bytes& f) { set16(f, kCoff + 2, 10); },
     "SizeOfHeaders 0x200 does not cover the headers (0x2c8 bytes)"},
    {"section off alignment", [](Bytes& f) { set32(f, kSectionTable + 40 + 12, 0x2100); },
     "section 2 '.rdata': VirtualAddress 0x2100 is not a multiple of SectionAlignment"},
    {"overlapping sections", [](Bytes& f) { set32(f, kSectionTable + 40 + 12, 0x1000); },
     "section 2 '.rdata': VirtualAddress 0x1000 overlaps"},
    {"section outside the image", [](Bytes& f) { set32(f, kSectionTable + 3 * 40 + 8, 0x1001); },
     "section 4 '.reloc' (RVA 0x4000, 0x1001 bytes) lies outside the image (SizeOfImage 0x5000)"},
    {"section data beyond the file", [](Bytes& f) { set32(f, kSectionTable + 3 * 40 + 20, 0x900); },
     "section 4 '.reloc': its 0x200 bytes of data at file offset 0x900 lie beyond the end of the file"},
    {"entry point in data", [](Bytes& f) { set32(f, kOptional + 16, 0x3000); },
     "AddressOfEntryPoint 0x3000 is not in an executable section"},
    {"import table outside the image", [](Bytes& f) { set32(f, kOptional + 96 + 8 + 4, 0x4000); },
     "the import table (RVA 0x2080, 0x4000 bytes) lies outside the image"},
    {"import by ordinal", [](Bytes& f) { set32(f, TinyDll::fileOffset(kImportLookupTable), 0x80000007); },
     "imports function number 7 from TEST.dll by ordinal"},
    {"import name outside the image", [](Bytes& f) { set32(f, TinyDll::fileOffset(kImportLookupTable), 0x7000); },
     "inconsistent import table: the name of an imported function (1 bytes at offset 0x7002) lies beyond the end "
     "of the image"},
    {"import name not printable", [](Bytes& f) { f[TinyDll::fileOffset(kNotifyName + 3)] = 0x07; },
     "holds a byte that is not printable ASCII (0x7)"},
    {"DLL name not printable", [](Bytes& f) { set32(f, TinyDll::fileOffset(kImportDirectory + 12), kTlsIndex); },
     "the name of an imported DLL at offset 0x3090 holds a byte that is not printable ASCII (0xff)"},
    {"no import address table", [](Bytes& f) { set32(f, TinyDll::fileOffset(kImportDirectory + 16), 0); },
     "the imports from TEST.dll have no import address table"},
    {"relocation block too short", [](Bytes& f) { set32(f, TinyDll::fileOffset(kRelocations + 4), 4); },
     "a base relocation block at RVA 0x4000 has an inconsistent Block Size 0x4"},
    {"relocation block beyond the table", [](Bytes& f) { set32(f, TinyDll::fileOffset(kRelocations + 20), 24); },
     "inconsistent Block Size 0x18"},
    {"relocation of another type", [](Bytes& f) { set16(f, TinyDll::fileOffset(kRelocations + 8), 0xa007); },
     "base relocation type 10 at RVA 0x1007 is not supported"},
    {"relocation outside the image", [](Bytes& f) { set32(f, TinyDll::fileOffset(kRelocations), 0x4ffe); },
     "the field a base relocation moves (4 bytes at offset 0x5005) lies beyond the end of the image"},
    {"relocations stripped", [](Bytes& f) { set16(f, kCoff + 18, 0x2103); },
     "has no base relocations, so it must be placed at its ImageBase 0x10000000"},
    {"no exports", [](Bytes& f) { set32(f, kOptional + 96 + 4, 0); }, "exports nothing; expected TYPE471"},
    {"export name table outside the image",
     [](Bytes& f) { set32(f, TinyDll::fileOffset(kExportDirectory + 24), 0x10000000); },
     "inconsistent export table: the export name pointer table"},
    {"export ordinal beyond its table", [](Bytes& f) { set16(f, TinyDll::fileOffset(0x2030), 1); },
     "has ordinal index 1 beyond its address table (1 entries)"},
    {"export forwarded", [](Bytes& f) { set32(f, TinyDll::fileOffset(kExportAddressTable), 0x2060); },
     "TYPE471 is forwarded to another DLL (Tiny.dll)"},
    {"export in data", [](Bytes& f) { set32(f, TinyDll::fileOffset(kExportAddressTable), kDataItem); },
     "the export TYPE471 (RVA 0x3020) is not in an executable section"},
    // (relocated by the 0x10000000 the image is moved by)
    {"TLS callback outside the image", [](Bytes& f) { set32(f, TinyDll::fileOffset(kTlsCallbackArray), 0x7fff0000); },
     "a TLS callback 0x8fff0000 lies outside the image"},
    {"TLS callback in data", [](Bytes& f) { set32(f, TinyDll::fileOffset(kTlsCallbackArray), kImageBase + kDataItem); },
     "a TLS callback (RVA 0x3020) is not in an executable section"},
    {"TLS template backwards",
     [](Bytes& f) { set32(f, TinyDll::fileOffset(kTlsDirectory + 4), kImageBase + kTlsTemplate - 8); },
     "the TLS template ends before it starts"},
    {"TLS index outside the image",
     [](Bytes& f) { set32(f, TinyDll::fileOffset(kTlsDirectory + 8), kImageBase + kSizeOfImage - 2); },
     "the TLS index (4 bytes at offset 0x4ffe) lies beyond the end of the image"},
};

class pe_image_refuses : public testing::TestWithParam<Spoilt> {};

TEST_P(pe_image_refuses, a_spoilt_field_with_one_line_naming_it) {
    Bytes file = TinyDll().file();
    GetParam().spoil(file);
    const std::string refusal = firstRefusal(file);
    EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << "refusal: " << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
}

INSTANTIATE_TEST_SUITE_P(spoilt, pe_image_refuses, testing::ValuesIn(kSpoilt),
                         [](const testing::TestParamInfo<Spoilt>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The x86-64 loader asks for a PE32+ image for x64 and refuses a 32-bit DLL,
// or an x64 image with a PE32 header, with one line.
TEST(pe_image, read_for_x64_a_32_bit_dll_is_refused_naming_both_machines) {
    Bytes file = TinyDll().file();
    EXPECT_EQ(readHeaders(file, kMachineAmd64).error,
              "built for machine 0x14c (i386); expected a 64-bit x86 DLL (machine 0x8664, x64)");
    set16(file, kCoff, kMachineAmd64);
    EXPECT_EQ(readHeaders(file, kMachineAmd64).error, "a 32-bit image (PE32); expected a 64-bit DLL (PE32+)");
    set16(file, kOptional, 0x20b);
    set16(file, kCoff + 16, 100);
    EXPECT_EQ(readHeaders(file, kMachineAmd64).error, "SizeOfOptionalHeader 100 is too small for a PE32+ optional header");
}

// The last section's data ends the file, so every shorter file lacks bytes
// that something points to and must be refused, never read beyond.
TEST(pe_image, every_truncation_of_the_file_is_refused) {
    const Bytes file = TinyDll().file();
    ASSERT_EQ(firstRefusal(file), "");
    for (std::size_t n = 0; n < file.size(); ++n) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(firstRefusal(prefix), "") << "a file cut to " << n << " bytes was accepted";
    }
}

}  // namespace
}  // namespace pcm::pe
