// The built module, loaded as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "host_driver.h"
#include "stand_in_kernel.h"

namespace pcm::testing {
namespace {

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// The symbol names (last column) of `nm` output, without symbol versions
// (exp@GLIBC_2.29 is exp).
std::set<std::string> symbolNames(const std::string& nmOutput) {
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find_last_of(' ');
        std::string name = line.substr(at == std::string::npos ? 0 : at + 1);
        if (const auto version = name.find('@'); version != std::string::npos) name.resize(version);
        if (!name.empty()) names.insert(name);
    }
    return names;
}

// What the module's dynamic symbol table must say about each name.
enum class Rule { exported, imported, absent };
struct Symbol {
    const char* name;
    Rule rule;
    const char* why;
};
const Symbol kSymbols[] = {
    {host::kEntryName, Rule::exported, "the entry the host calls, and the module's only export"},
    {"TYPECK", Rule::imported, "a kernel routine, bound to the host's kernel library at load time"},
    {"MESSAGES", Rule::imported, "a kernel routine"},
    {"TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP", Rule::imported, "a kernel routine"},
    {"TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME", Rule::imported, "a kernel routine"},
    {"exp", Rule::absent, "the material law's exponential is our own, never the C runtime's"},
};

TEST(module, dynamic_symbols_follow_the_table) {
    const std::string module = "'" PCM_MODULE_PATH "'";
    const auto exported = symbolNames(runCommand(PCM_NM " -D --defined-only " + module));
    const auto imported = symbolNames(runCommand(PCM_NM " -D --undefined-only " + module));
    ASSERT_FALSE(imported.empty()) << "no listing from " PCM_NM;

    std::set<std::string> expectedExports;
    for (const Symbol& s : kSymbols) {
        SCOPED_TRACE(std::string(s.name) + ": " + s.why);
        EXPECT_EQ(exported.count(s.name), s.rule == Rule::exported ? 1u : 0u);
        EXPECT_EQ(imported.count(s.name), s.rule == Rule::imported ? 1u : 0u);
        if (s.rule == Rule::exported) expectedExports.insert(s.name);
    }
    EXPECT_EQ(exported, expectedExports) << "the module exports only what the table lists";
    // The kernel routines come from the kernel library, by name.
    EXPECT_NE(runCommand("objdump -p " + module).find("NEEDED               libTRNDll.so"), std::string::npos);
}

TEST(module, runs_the_worked_example_through_dlsym) {
    standin::reset();
    standin::setSimulationTimeStep(0.25);
    void* module = dlopen(PCM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<Entry>(dlsym(module, host::kEntryName));
    ASSERT_NE(entry, nullptr) << dlerror();

    HostUnit unit(entry, 1);
    unit.version();
    EXPECT_EQ(unit.info[host::kVersionSlot], 16);
    unit.initialize();
    ASSERT_EQ(standin::messageCalls().size(), 1u);  // the module reached our kernel
    EXPECT_EQ(standin::typeckCalls().size(), 1u);
    unit.step(0.0);
    EXPECT_EQ(unit.outputs[0], 0.0);
    unit.step(0.25);
    unit.step(0.25);
    unit.step(0.25);
    EXPECT_EQ(unit.outputs[0], kExampleLeft[2]);
    EXPECT_EQ(unit.outputs[1], kExampleRight[2]);
    unit.endOfRun(0.25);
    EXPECT_EQ(dlclose(module), 0);
}

}  // namespace
}  // namespace pcm::testing
