// Drives a module's entry as the host does: one record per unit holding the
// arrays the host keeps for it over the whole run, and one call per event of
// the unit's life.  Used by the tests, the benchmarks and pcm-run's module
// engine alike, so that all of them call a module in the same way.
#pragma once

#include <array>
#include <cstdint>

#include "host_protocol.h"

namespace standin {

struct HostUnit {
    pcm::host::Entry entry = nullptr;
    std::array<double, pcm::host::kParameterCount> parameters{};
    std::array<double, pcm::host::kInputCount> inputs{};
    std::array<double, pcm::host::kOutputCount> outputs{};
    std::array<std::int32_t, pcm::host::kInfoSize> info{};

    HostUnit() = default;
    HostUnit(pcm::host::Entry e, std::int32_t unit, std::int32_t type = pcm::host::kTypeNumber) : entry(e) {
        info[pcm::host::kUnitNumberSlot] = unit;
        info[pcm::host::kTypeNumberSlot] = type;
    }

    // One call: the kind of call, the end-of-run flag and the
    // after-convergence flag in info, and the time as the host's own copy.
    std::int32_t call(double time, std::int32_t callKind, std::int32_t endOfRun = 0, std::int32_t converged = 0) {
        info[pcm::host::kCallKindSlot] = callKind;
        info[pcm::host::kEndOfRunSlot] = endOfRun;
        info[pcm::host::kConvergedSlot] = converged;
        double t = time;
        return entry(&t, inputs.data(), outputs.data(), nullptr, nullptr, parameters.data(), info.data());
    }
    std::int32_t version(double time = 0.0) { return call(time, pcm::host::kVersionCall); }
    std::int32_t initialize(double time = 0.0) { return call(time, pcm::host::kInitializationCall); }
    std::int32_t step(double time, std::int32_t iteration = 0) { return call(time, iteration); }
    std::int32_t afterConvergence(double time) { return call(time, 0, 0, 1); }
    std::int32_t endOfRun(double time) { return call(time, 0, pcm::host::kEndOfRun); }
};

}  // namespace standin
