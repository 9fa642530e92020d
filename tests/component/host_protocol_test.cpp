// The host protocol: the slots as the host numbers them, the node count the
// host's double parameter gives, and the mapping of the host's arrays to the
// layer's inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "host_protocol.h"
#include "worked_example.h"

namespace pcm::host {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Everything else (the entry, the stand-in kernel, the runner, the tests'
// driver) takes the slots from the header, so the header alone is held here
// against the host's own numbering: info(k), parameter k, input k, output k,
// all counted from 1.
TEST(host_protocol, slots_follow_the_hosts_numbering) {
    struct Slot {
        int index;
        int hostNumber;
    };
    const Slot info[] = {{kUnitNumberSlot, 1},  {kTypeNumberSlot, 2},   {kOutputCountSlot, 6},
                         {kCallKindSlot, 7},    {kEndOfRunSlot, 8},     {kStoredCountSlot, 9},
                         {kDerivedCountSlot, 10}, {kVersionSlot, 12},   {kConvergedSlot, 13}};
    for (const Slot& s : info) EXPECT_EQ(s.index + 1, s.hostNumber);
    EXPECT_EQ(kInfoSize, 15);
    EXPECT_EQ(kVersionCall, -2);
    EXPECT_EQ(kInitializationCall, -1);
    EXPECT_EQ(kEndOfRun, -1);

    EXPECT_EQ(kParameterCount, 8);
    EXPECT_EQ(kInputCount, 7);
    EXPECT_EQ(kOutputCount, 2);
    EXPECT_EQ(kDerivativeCount, 0);
    EXPECT_STREQ(kParameterNames[kNodeCountParameter], "nodeCount");
    EXPECT_STREQ(kInputNames[kLeftFluidTemperatureInput], "leftFluidTemperature");
    EXPECT_STREQ(kInputNames[kRightFluidTemperatureInput], "rightFluidTemperature");
    EXPECT_STREQ(kOutputNames[kLeftSurfaceTemperatureOutput], "leftSurfaceTemperature");
    EXPECT_STREQ(kOutputNames[kRightSurfaceTemperatureOutput], "rightSurfaceTemperature");
    EXPECT_STREQ(kEntryName, "TYPE471");
    EXPECT_EQ(kTypeNumber, 471);
    EXPECT_EQ(kHostVersion, 16);
}

// Each slot lands in the LayerInputs field of its name: a value only that
// slot holds, read back through the field the name says.
TEST(host_protocol, each_slot_reaches_the_field_of_its_name) {
    struct Field {
        const char* name;
        double LayerInputs::*member;
    };
    const Field fields[] = {{"conductivity", &LayerInputs::conductivity},
                            {"density", &LayerInputs::density},
                            {"baseSpecificHeat", &LayerInputs::baseSpecificHeat},
                            {"peakSpecificHeat", &LayerInputs::peakSpecificHeat},
                            {"peakWidth", &LayerInputs::peakWidth},
                            {"thickness", &LayerInputs::thickness},
                            {"initialTemperature", &LayerInputs::initialTemperature},
                            {"peakTemperature", &LayerInputs::peakTemperature},
                            {"leftFluidTemperature", &LayerInputs::leftFluidTemperature},
                            {"leftFilmCoefficient", &LayerInputs::leftFilmCoefficient},
                            {"leftHeatFlux", &LayerInputs::leftHeatFlux},
                            {"rightFluidTemperature", &LayerInputs::rightFluidTemperature},
                            {"rightFilmCoefficient", &LayerInputs::rightFilmCoefficient},
                            {"rightHeatFlux", &LayerInputs::rightHeatFlux}};
    const auto fieldNamed = [&](const char* name) -> double LayerInputs::* {
        for (const Field& f : fields)
            if (std::strcmp(f.name, name) == 0) return f.member;
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    };

    double parameters[kParameterCount], inputs[kInputCount];
    for (int k = 0; k < kParameterCount; ++k) parameters[k] = 100.0 + k;
    for (int k = 0; k < kInputCount; ++k) inputs[k] = 200.0 + k;
    const LayerInputs in = readLayerInputs(parameters, inputs);
    for (int k = 0; k < kParameterCount; ++k) {
        SCOPED_TRACE(kParameterNames[k]);
        if (k == kNodeCountParameter) {
            EXPECT_EQ(in.nodeCount, 105);
            continue;
        }
        if (const auto member = fieldNamed(kParameterNames[k])) {
            EXPECT_EQ(in.*member, parameters[k]);
        }
    }
    for (int k = 0; k < kInputCount; ++k) {
        SCOPED_TRACE(kInputNames[k]);
        if (const auto member = fieldNamed(kInputNames[k])) {
            EXPECT_EQ(in.*member, inputs[k]);
        }
    }
}

TEST(node_count, truncates_toward_zero_and_maps_unconvertible_values) {
    EXPECT_EQ(truncateNodeCount(5.7), 5);
    EXPECT_EQ(truncateNodeCount(9.9), 9);
    EXPECT_EQ(truncateNodeCount(-0.5), 0);
    EXPECT_EQ(truncateNodeCount(2147483647.9), 2147483647);
    for (double v : {kNaN, kInf, -kInf, 2147483648.0, -2147483649.0, 1e300}) EXPECT_EQ(truncateNodeCount(v), INT32_MIN);

    EXPECT_TRUE(isUsableNodeCount(1.0));
    EXPECT_TRUE(isUsableNodeCount(2147483647.5));
    for (double v : {0.999, 0.0, -3.0, kNaN, kInf, 2147483648.0}) EXPECT_FALSE(isUsableNodeCount(v));
}

TEST(node_count, spacing_divides_thickness_by_gaps) {
    auto parameters = testing::kExampleParameters;
    const auto inputs = testing::kExampleInputs;
    parameters[kNodeCountParameter] = 11.9;
    LayerInputs in = readLayerInputs(parameters.data(), inputs.data());
    EXPECT_EQ(in.nodeCount, 11);
    EXPECT_EQ(in.nodeSpacing, 0.02 / 10.0);
    EXPECT_EQ(in.rightFilmCoefficient, 25.0);

    parameters[kNodeCountParameter] = 1;
    EXPECT_EQ(readLayerInputs(parameters.data(), inputs.data()).nodeSpacing, kInf);
}

}  // namespace
}  // namespace pcm::host
