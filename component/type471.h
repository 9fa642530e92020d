// The component's entry as the host calls it, and what it keeps for each unit
// between calls.
#pragma once

#include <cstdint>

#include "export.h"
#include "layer.h"

// Called by the host for every event in a unit's life.  info is the host's
// array of 15 integers (info[k-1] is its info(k)): reads info(1), (2), (7), (8)
// and (13); writes info(6), (9), (10) and (12).  fourth and fifth are never
// touched.  Returns 1 on every path.
PCM_EXPORT std::int32_t TYPE471(double* time, double* inputs, double* outputs, double* fourth, double* fifth,
                                double* parameters, std::int32_t* info);

namespace pcm {

// What the component keeps for one unit between host calls: the numbers the
// host knows it by, its start-up notice, and its layer.  One record per unit
// number, so that several PCM layers in one simulation keep their own
// temperatures.
struct UnitRecord {
    std::int32_t unitNumber = 0;  // info(1) of the latest call
    std::int32_t typeNumber = 0;  // info(2) of the latest call
    char noticeText[100] = {};    // the formatted start-up notice
    LayerState layer;
};

}  // namespace pcm

namespace pcm::detail {

// The record of a unit, or nullptr if the unit holds no state.  For tests.
const UnitRecord* findUnitRecord(std::int32_t unitNumber);

// The layer of a unit, or nullptr if the unit holds no state.  For tests.
const LayerState* findUnitState(std::int32_t unitNumber);

// Drops every unit's state, as unloading the module does.  For tests.
void releaseAllUnits();

}  // namespace pcm::detail
