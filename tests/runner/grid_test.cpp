// The grid study: which node counts it tries, and that it recommends the
// smallest one within the tolerance of the finest.
#include "grid.h"

#include <gtest/gtest.h>

#include "runner_test_support.h"

namespace pcm::testing {
namespace {

TEST(grid_node_counts, powers_of_two_intervals_up_to_the_given_and_twice_it) {
    const std::pair<std::int32_t, std::vector<std::int32_t>> cases[] = {
        {6, {2, 3, 5, 6, 11}},  // 1, 2, 4, 5 and 10 intervals
        {2, {2, 3}},            // one interval, and two
        {5, {2, 3, 5, 9}},      // 4 intervals is itself a power of two
        {101, {2, 3, 5, 9, 17, 33, 65, 101, 201}},
        {1500, {2, 3, 5, 9, 17, 33, 65, 129, 257, 513, 1025, 1500, 2001}},  // at most 2000 intervals
    };
    for (const auto& [n, expected] : cases) EXPECT_EQ(runner::gridNodeCounts(n), expected) << n;
}

TEST(grid_study, recommends_the_smallest_count_within_the_tolerance) {
    ScratchFolder folder("grid-study");
    writeText(folder.file("air.csv"), "time,room\n0,21\n12,26\n24,21\n");
    writeText(folder.file("run.toml"), R"([simulation]
start = 0
stop = 24
step = 0.25
[[unit]]
name = "a"
)" + std::string(kWallboardKeys));
    auto spec = runner::parseRunFile(folder.file("run.toml"));
    ASSERT_TRUE(spec.ok()) << spec.error;
    auto inputs = runner::loadRunInputs(spec.value);
    ASSERT_TRUE(inputs.ok()) << inputs.error;
    runner::GridOptions options;
    options.hours = 12;
    options.temperatureTolerance = 0.02;
    options.fluxTolerance = 0.2;
    const auto studies = runner::studyGrids(spec.value, inputs.value, options);
    ASSERT_TRUE(studies.ok()) << studies.error;
    EXPECT_EQ(studies.value.to, 12.0);
    EXPECT_EQ(studies.value.steps, 48u);
    ASSERT_EQ(studies.value.units.size(), 1u);
    const runner::GridStudy& s = studies.value.units[0];
    ASSERT_EQ(s.rows.size(), 5u);
    EXPECT_EQ(s.rows.back().temperatureChange, 0.0);  // the finest against itself
    // Coarser grids differ more; the recommendation is the first within both
    // tolerances, and every coarser one is beyond one of them.
    bool seen = false;
    for (const runner::GridRow& r : s.rows) {
        EXPECT_EQ(r.withinTolerance, r.temperatureChange <= 0.02 && r.fluxChange <= 0.2) << r.nodeCount;
        if (r.nodeCount == s.recommended) seen = true;
        if (!seen) {
            EXPECT_FALSE(r.withinTolerance) << r.nodeCount;
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_GT(s.rows.front().temperatureChange, s.rows[3].temperatureChange);
    EXPECT_GT(s.rows.front().temperatureChange, 0.02);  // two nodes are too coarse here
}

}  // namespace
}  // namespace pcm::testing
