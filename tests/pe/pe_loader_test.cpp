// The loader on 32-bit x86: the tiny DLL of tiny_dll.h, whose code reports
// each call of its TLS callback and DllMain through an import, and the
// cross-built Type471Lib.dll itself, whose every result must be the in-process
// component's to the last bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_driver.h"
#include "pe_loader.h"
#include "stand_in_kernel.h"
#include "tiny_dll.h"
#include "type471.h"

namespace pcm::pe {
namespace {

// The cross-built module: the mingw-i686 preset's, or the one
// PCM_WINDOWS_MODULE names (the checks run a deliberately altered one).
std::string windowsModule() {
    const char* chosen = std::getenv("PCM_WINDOWS_MODULE");
    return chosen && *chosen ? chosen : PCM_WINDOWS_MODULE;
}

using namespace pcm::pe::test;
using pcm::testing::HostUnit;

std::vector<std::int32_t> notified;
__attribute__((cdecl)) void notify(std::int32_t reason) { notified.push_back(reason); }
const std::vector<Binding> kTestBindings = {{"test.DLL", "notify", reinterpret_cast<void*>(&notify)}};

std::string writeFile(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

template <class T>
T read(std::uint32_t address) {
    T v;
    std::memcpy(&v, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), sizeof v);
    return v;
}

// The thread's TLS array, which Windows code finds at %fs:0x2c.
void** threadTlsArray() {
    void** array;
    asm volatile("movl %%fs:0x2c, %0" : "=r"(array));
    return array;
}

TEST(pe_loader, attaches_relocates_and_detaches_the_tiny_dll) {
    notified.clear();
    const std::string path = writeFile(TinyDll().file(), "Tiny.dll");
    Result<std::unique_ptr<Module>> m = Module::load(path, kTestBindings);
    ASSERT_TRUE(m.ok()) << m.error;
    // The TLS callback first, then DllMain, each with DLL_PROCESS_ATTACH (1),
    // through the import bound to notify.
    EXPECT_EQ(notified, (std::vector<std::int32_t>{101, 1}));

    const std::uint32_t base = m.value->base();
    EXPECT_NE(base, kImageBase);
    const Result<void*> type471 = m.value->find("TYPE471");
    ASSERT_TRUE(type471.ok()) << type471.error;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(type471.value), base + kType471);
    // Its code returns an absolute address, moved to where the image lies.
    const auto returnsAddress = reinterpret_cast<std::uint32_t (*)()>(type471.value);
    EXPECT_EQ(returnsAddress(), base + kDataItem);
    EXPECT_EQ(read<std::uint32_t>(base + kDataItem), 0x12345678u);

    // The TLS index written into the image, and the thread's copy of the
    // template with its zero fill in the TLS array under that index.
    const std::uint32_t index = read<std::uint32_t>(base + kTlsIndex);
    ASSERT_LT(index, 64u);
    const char* block = static_cast<const char*>(threadTlsArray()[index]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 16), std::string("template\0\0\0\0\0\0\0\0", 16));

    // Headers read-only, code executable, data writable (Windows' PAGE_*).
    EXPECT_EQ(m.value->protectionAt(base), 0x02u);
    EXPECT_EQ(m.value->protectionAt(base + 0x1000), 0x20u);
    EXPECT_EQ(m.value->protectionAt(base + 0x2000), 0x02u);
    EXPECT_EQ(m.value->protectionAt(base + 0x3000), 0x04u);
    EXPECT_EQ(Module::containing(base + 0x4fff), m.value.get());
    EXPECT_EQ(Module::named("tiny"), m.value.get());

    m.value.reset();
    EXPECT_EQ(notified, (std::vector<std::int32_t>{101, 1, 100, 0}));
    EXPECT_EQ(threadTlsArray()[index], nullptr);
    EXPECT_EQ(Module::containing(base + 0x1000), nullptr);
}

TEST(pe_loader, a_dll_main_that_refuses_to_attach_fails_the_load_and_is_detached) {
    notified.clear();
    const std::string path = writeFile(TinyDll({.dllMainResult = 0}).file(), "Refusing.dll");
    const Result<std::unique_ptr<Module>> m = Module::load(path, kTestBindings);
    EXPECT_EQ(m.error, path + ": its DllMain refused to attach (returned FALSE)");
    EXPECT_EQ(m.value, nullptr);
    EXPECT_EQ(notified, (std::vector<std::int32_t>{101, 1, 100, 0}));
}

TEST(pe_loader, an_import_it_does_not_provide_is_refused_before_any_code_runs) {
    notified.clear();
    const std::string path = writeFile(TinyDll({.importMissing = true}).file(), "Missing.dll");
    const Result<std::unique_ptr<Module>> m = Module::load(path, kTestBindings);
    EXPECT_EQ(m.error, path + ": imports missing from TEST.dll, which this loader does not provide");
    EXPECT_TRUE(notified.empty());
}

TEST(pe_loader, refuses_what_is_not_a_32_bit_x86_dll_with_one_line_naming_the_file) {
    EXPECT_EQ(Module::load("/nonexistent/Type471Lib.dll", kTestBindings).error,
              "/nonexistent/Type471Lib.dll: cannot open: No such file or directory");
    // This test program: an ELF file, not a PE one.
    EXPECT_EQ(Module::load("/proc/self/exe", kTestBindings).error,
              "/proc/self/exe: not a PE file: it does not start with the MS-DOS signature \"MZ\"");
    std::vector<std::uint8_t> x64 = TinyDll().file();
    set16(x64, kCoff, 0x8664);
    const std::string path = writeFile(x64, "X64.dll");
    EXPECT_EQ(Module::load(path, kTestBindings).error,
              path + ": built for machine 0x8664 (x64); expected a 32-bit x86 DLL (machine 0x14c, i386)");
}

// The cross-built component.

std::vector<Binding> allBindings() {
    std::vector<Binding> b = windowsBindings();
    b.insert(b.end(), standInKernelBindings().begin(), standInKernelBindings().end());
    return b;
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

class windows_module : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::ifstream(windowsModule()))
            FAIL() << windowsModule() << " is missing: build it first (cmake --preset mingw-i686 && "
                   << "cmake --build --preset mingw-i686)";
        Result<std::unique_ptr<Module>> m = Module::load(windowsModule(), allBindings());
        ASSERT_TRUE(m.ok()) << m.error;
        module = std::move(m.value);
        const Result<void*> found = module->find("TYPE471");
        ASSERT_TRUE(found.ok()) << found.error;
        dllEntry = reinterpret_cast<pcm::testing::Entry>(found.value);
    }
    void TearDown() override { detail::releaseAllUnits(); }

    std::unique_ptr<Module> module;
    pcm::testing::Entry dllEntry = nullptr;
};

TEST_F(windows_module, needs_the_kernel_routines_and_says_which) {
    const Result<std::unique_ptr<Module>> m = Module::load(windowsModule(), windowsBindings());
    EXPECT_NE(m.error.find("Type471Lib.dll: imports "), std::string::npos) << m.error;
    EXPECT_NE(m.error.find(" from TRNDll.dll, which this loader does not provide (and 3 more)"), std::string::npos)
        << m.error;
}

// One unit through a whole run, in the DLL and in this process, from the
// same inputs: outputs, info and the kernel calls must agree to the last bit.
struct UnitRun {
    std::vector<double> outputs;
    std::vector<std::int32_t> info;
    std::vector<standin::MessageCall> messages;
};

UnitRun runUnit(pcm::testing::Entry entry, double nodeCount) {
    standin::reset();
    standin::setSimulationTimeStep(0.25);
    HostUnit unit(entry, 7);
    unit.parameters[5] = nodeCount;
    UnitRun run;
    const auto record = [&](std::int32_t result) {
        EXPECT_EQ(result, 1);
        run.outputs.insert(run.outputs.end(), unit.outputs.begin(), unit.outputs.end());
        run.info.insert(run.info.end(), unit.info.begin(), unit.info.end());
    };
    record(unit.version());
    record(unit.initialize());
    for (int n = 0; n <= 8; ++n) {
        record(unit.step(0.25 * n));
        record(unit.afterConvergence(0.25 * n));
    }
    record(unit.endOfRun(2.0));
    run.messages = standin::messageCalls();
    return run;
}

void expectSame(const UnitRun& dll, const UnitRun& native) {
    ASSERT_EQ(dll.outputs.size(), native.outputs.size());
    for (std::size_t k = 0; k < dll.outputs.size(); ++k)
        EXPECT_TRUE(sameBits(dll.outputs[k], native.outputs[k]))
            << "output " << k << ": " << dll.outputs[k] << " against " << native.outputs[k];
    EXPECT_EQ(dll.info, native.info);
    ASSERT_EQ(dll.messages.size(), native.messages.size());
    for (std::size_t k = 0; k < dll.messages.size(); ++k) {
        const standin::MessageCall &a = dll.messages[k], &b = native.messages[k];
        EXPECT_EQ(a.severity, b.severity);
        EXPECT_EQ(a.message, b.message);
        EXPECT_EQ(a.messageLength, b.messageLength);
        EXPECT_EQ(a.severityLength, b.severityLength);
        EXPECT_EQ(a.errorCode, b.errorCode);
        EXPECT_EQ(a.unitNumber, b.unitNumber);
        EXPECT_EQ(a.typeNumber, b.typeNumber);
    }
}

TEST_F(windows_module, runs_the_worked_example_as_the_component_in_this_process) {
    const UnitRun dll = runUnit(dllEntry, 11);
    const UnitRun native = runUnit(&TYPE471, 11);
    expectSame(dll, native);
    ASSERT_EQ(dll.messages.size(), 1u);
    EXPECT_EQ(dll.messages[0].message, "Casovy krok pro numericky vypocet PCM byl zvolen 12.68 s.");
    EXPECT_EQ(dll.messages[0].messageLength, 57);
    EXPECT_EQ(dll.messages[0].severityLength, 6);
    // Outputs after the version and initialization calls (4 values), then
    // two per call: the first three advancing steps are the worked example's (docs/component.md).
    const auto stepOutputs = [&](int n) { return 4 + 4 * n; };
    EXPECT_EQ(dll.outputs[stepOutputs(1)], pcm::testing::kExampleLeft[0]);
    EXPECT_EQ(dll.outputs[stepOutputs(1) + 1], pcm::testing::kExampleRight[0]);
    EXPECT_EQ(dll.outputs[stepOutputs(2)], pcm::testing::kExampleLeft[1]);
    EXPECT_EQ(dll.outputs[stepOutputs(3)], pcm::testing::kExampleLeft[2]);
    EXPECT_EQ(dll.outputs[stepOutputs(3) + 1], pcm::testing::kExampleRight[2]);
}

TEST_F(windows_module, refuses_an_unusable_node_count_with_the_fatal_message) {
    const UnitRun dll = runUnit(dllEntry, 0.5);
    const UnitRun native = runUnit(&TYPE471, 0.5);
    expectSame(dll, native);
    ASSERT_EQ(dll.messages.size(), 1u);
    EXPECT_EQ(dll.messages[0].severity, "FATAL");
    EXPECT_NE(dll.messages[0].message.find("nodeCount (parameter 6) = 0.5"), std::string::npos);
}

TEST_F(windows_module, starts_afresh_when_loaded_again) {
    standin::reset();
    standin::setSimulationTimeStep(0.25);
    HostUnit unit(dllEntry, 3);
    unit.initialize();
    unit.step(0.25);
    EXPECT_EQ(unit.outputs[0], pcm::testing::kExampleLeft[0]);
    module.reset();  // the unit's layer goes with the DLL

    const Result<std::unique_ptr<Module>> again = Module::load(windowsModule(), allBindings());
    ASSERT_TRUE(again.ok()) << again.error;
    unit.entry = reinterpret_cast<pcm::testing::Entry>(again.value->find("TYPE471").value);
    unit.outputs = {-1, -1};
    EXPECT_EQ(unit.step(0.5), 1);
    EXPECT_EQ(unit.outputs[0], 0.0) << "the unit kept a layer across unloading";
}

}  // namespace
}  // namespace pcm::pe
