// The host's driver with the worked example's values in the unit's arrays.
#pragma once

#include <cstdint>

#include "host_arrays.h"
#include "host_protocol.h"
#include "worked_example.h"

namespace pcm::testing {

using host::Entry;

struct HostUnit : standin::HostUnit {
    HostUnit(Entry e, std::int32_t unit, std::int32_t type = host::kTypeNumber) : standin::HostUnit(e, unit, type) {
        parameters = kExampleParameters;
        inputs = kExampleInputs;
        // Sentinels, so that a test sees which outputs a call wrote.
        outputs = {-999.0, -999.0};
    }
};

}  // namespace pcm::testing
