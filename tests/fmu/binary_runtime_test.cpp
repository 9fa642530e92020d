// The FMU's Linux binaries answer the unwinder's question about loaded
// objects themselves (fmu/find_object.h, fmu/glibc_compat.cpp), so that they
// load with older C libraries.  Here: the answer agrees with this machine's
// C library, and an exception thrown inside a binary is still caught there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "find_object.h"
#include "importer.h"
#include "model.h"

namespace pcm::fmutest {
namespace {

int aFunctionOfThisProgram() { return 7; }
const int aConstantOfThisProgram = 11;

TEST(FindObject, agrees_with_the_c_librarys_answer) {
    Fmu fmu(3, archivePath(3));
    const std::unique_ptr<char[]> heap(new char[16]);
    struct Case {
        const char* what;
        void* address;
    };
    const Case cases[] = {
        {"a function of this program", reinterpret_cast<void*>(&aFunctionOfThisProgram)},
        {"a constant of this program", const_cast<int*>(&aConstantOfThisProgram)},
        {"a function of the C library", reinterpret_cast<void*>(&std::puts)},
        {"a function of the FMU binary", fmu.symbol("fmi3DoStep")},
        {"the last byte of the FMU's entry", static_cast<char*>(fmu.symbol("fmi3GetVersion")) + 1},
        {"the heap", heap.get()},
        {"no address", nullptr},
    };
    for (const Case& c : cases) {
        dl_find_object ours{}, theirs{};
        const int found = pcm::fmu::findObject(c.address, &ours);
        ASSERT_EQ(found, _dl_find_object(c.address, &theirs)) << c.what;
        if (found != 0) continue;
        EXPECT_EQ(ours.dlfo_map_start, theirs.dlfo_map_start) << c.what;
        EXPECT_EQ(ours.dlfo_map_end, theirs.dlfo_map_end) << c.what;
        EXPECT_EQ(ours.dlfo_eh_frame, theirs.dlfo_eh_frame) << c.what;
        EXPECT_NE(ours.dlfo_eh_frame, nullptr) << c.what;
    }
    dl_find_object untouched{};
    untouched.dlfo_flags = 99;
    EXPECT_EQ(pcm::fmu::findObject(nullptr, &untouched), -1);
    EXPECT_EQ(untouched.dlfo_flags, 99u);
}

// The process's virtual size now, in bytes.
std::size_t virtualSize() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

class ExceptionInsideTheFmu : public ::testing::TestWithParam<int> {};

// Saving the state of a layer of a million nodes copies 8 MB of node
// temperatures, which the runtime allocates with operator new.  With the
// address space capped a little above what the process holds, that
// allocation throws std::bad_alloc inside the binary; the binary's own
// unwinder carries it to the binary's own handler, which fails the call with
// "out of memory" instead of ending the process.  (In a child process: the
// cap must not reach the other tests.)
TEST_P(ExceptionInsideTheFmu, is_caught_inside_the_fmu) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap leaves";
#endif
    Fmu fmu(GetParam(), archivePath(GetParam()));
    Instance instance(fmu, "layer");
    ASSERT_EQ(instance.setNodeCount(1 << 20), kOK);
    ASSERT_EQ(instance.initialize(), kOK);
    const auto saveUnderACap = [&instance] {
        // Whatever earlier tests left free in the heap could serve the 8 MB
        // without new address space: hand it back first, and have large
        // blocks always mapped anew.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        malloc_trim(0);
        const rlimit cap{virtualSize() + (2u << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
        void* saved = nullptr;
        const int status = instance.getState(saved);
        std::fprintf(stderr, "status %d, %s\n", status,
                     instance.log.empty() ? "nothing logged" : instance.log.back().message.c_str());
        std::_Exit(status == kError && saved == nullptr && instance.logged("out of memory") ? 0 : 1);
    };
    EXPECT_EXIT(saveUnderACap(), ::testing::ExitedWithCode(0), "status 3, out of memory");
    // The parent, without the cap, saves the same state.
    void* saved = nullptr;
    ASSERT_EQ(instance.getState(saved), kOK);
    EXPECT_EQ(instance.freeState(saved), kOK);
}

INSTANTIATE_TEST_SUITE_P(standards, ExceptionInsideTheFmu, ::testing::Values(3, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace pcm::fmutest
