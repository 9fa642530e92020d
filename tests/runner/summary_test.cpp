// The summary on a small run worked by hand: two days of 6 h steps, a unit
// with latent heat against a plain reference.
#include "summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pcm::testing {
namespace {

using runner::SummaryIndex;

class summary_by_hand : public ::testing::Test {
protected:
    void SetUp() override {
        spec.runFile = "hand.toml";
        spec.start = 0;
        spec.step = 6;
        spec.stop = 48;
        spec.stepCount = 8;
        runner::UnitSpec pcmUnit;
        pcmUnit.name = "pcm";
        pcmUnit.reference = "plain";
        // 1000 kg/m3 x 0.01 m x 360 J/(kg K) x sqrt(pi x 1/pi) K = 3600 J/m2 = 0.001 kWh/m2 of latent heat.
        pcmUnit.parameters = {1, 1000, 1000, 360, 1 / std::numbers::pi, 6, 0.01, 20};
        runner::UnitSpec plainUnit = pcmUnit;
        plainUnit.name = "plain";
        plainUnit.reference = "";
        plainUnit.parameters[3] = 0;
        spec.units = {pcmUnit, plainUnit};

        results.time = {0, 6, 12, 18, 24, 30, 36, 42, 48};
        results.units.resize(2);
        runner::UnitResults& pcm = results.units[0];
        pcm.nodeCount = 6;
        pcm.subStep = {20.0, 1080, 20.0};
        // Row 0 is the start, 0 by protocol: never counted.
        pcm.leftSurfaceTemperature = {0, 20, 22, 21, 20, 20, 23, 21, 20};
        pcm.rightSurfaceTemperature = {0, 18, 18, 18, 18, 18, 18, 18, 18};
        pcm.leftSurfaceHeatFlux = {0, 10, -5, 0, 5, 10, -20, 0, 0};
        pcm.rightSurfaceHeatFlux = {0, -1, -1, -1, -1, -1, -1, -1, -1};
        // Net heat in: (25 - 25 - 8) W/m2 x 21600 s = -172800 J/m2; 36 J/m2 more are stored.
        pcm.storedHeat = {0, 1, 2, 3, 4, 5, 6, 7, -172800 + 36};
        pcm.meltedFraction = {0.25, 0.5, 1.0, 0.5, 0.0, 0.25, 1.0, 0.75, 0.5};
        runner::UnitResults& plain = results.units[1];
        plain.nodeCount = 6;
        plain.subStep = pcm.subStep;
        plain.leftSurfaceTemperature = {0, 19, 23, 21, 19, 18, 22, 24, 18};
        plain.rightSurfaceTemperature = pcm.rightSurfaceTemperature;
        plain.leftSurfaceHeatFlux = {0, 4, -8, 2, 0, 0, 0, 0, 0};
        plain.rightSurfaceHeatFlux = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        plain.storedHeat = {0, 0, 0, 0, 0, 0, 0, 0, -2 * 21600};
    }

    runner::RunSpec spec;
    runner::RunResults results;
};

TEST_F(summary_by_hand, every_figure) {
    const runner::SummaryTable table = runner::summarize(spec, results);
    ASSERT_EQ(table.units, (std::vector<std::string>{"pcm", "plain"}));
    EXPECT_EQ(table.references, (std::vector<std::string>{"plain", ""}));
    ASSERT_EQ(table.columns.size(), runner::kSummaryColumnCount);
    for (const runner::SummaryColumn& c : table.columns) EXPECT_FALSE(c.name.empty() || c.label.empty());
    EXPECT_EQ(table.columns[runner::kRightSwingReduction].name, "rightSurfaceDailySwingReduction");
    const std::vector<double>& pcm = table.rows[0];
    const std::vector<double>& plain = table.rows[1];

    EXPECT_EQ(pcm[runner::kNodeCount], 6);
    EXPECT_EQ(pcm[runner::kSubStep], 20);
    EXPECT_EQ(pcm[runner::kSubStepsPerStep], 1080);
    // Left face: rows 1 to 8 only; days are rows 1-4 (6 to 24 h) and 5-8.
    EXPECT_EQ(pcm[runner::kLeftMinimum], 20);
    EXPECT_EQ(pcm[runner::kLeftMaximum], 23);
    EXPECT_EQ(pcm[runner::kLeftMean], 167.0 / 8);
    EXPECT_EQ(pcm[runner::kLeftDailySwing], (2 + 3) / 2.0);
    EXPECT_EQ(pcm[runner::kRightMinimum], 18);  // not the start row's 0
    EXPECT_EQ(pcm[runner::kRightDailySwing], 0);
    // Heat: each value times 6 h = 21600 s; 3.6e6 J per kWh.
    EXPECT_EQ(pcm[runner::kLeftPeakIn], 10);
    EXPECT_EQ(pcm[runner::kLeftPeakOut], 20);
    EXPECT_DOUBLE_EQ(pcm[runner::kLeftHeatIn], 25 * 21600 / 3.6e6);
    EXPECT_DOUBLE_EQ(pcm[runner::kLeftHeatOut], 25 * 21600 / 3.6e6);
    EXPECT_EQ(pcm[runner::kRightPeakIn], 0);
    EXPECT_EQ(pcm[runner::kRightPeakOut], 1);
    EXPECT_EQ(pcm[runner::kRightHeatIn], 0);
    EXPECT_DOUBLE_EQ(pcm[runner::kRightHeatOut], 8 * 21600 / 3.6e6);
    EXPECT_DOUBLE_EQ(pcm[runner::kStoredAtEnd], (-172800 + 36) / 3.6e6);
    EXPECT_DOUBLE_EQ(pcm[runner::kBalanceError], 36 / 3.6e6);
    EXPECT_DOUBLE_EQ(pcm[runner::kBalanceErrorRelative], 36 / ((25 + 25 + 8) * 21600.0));
    // Latent heat: rises of the melted fraction 0.25 + 0.5 + 0.25 + 0.75.
    EXPECT_DOUBLE_EQ(pcm[runner::kLatentCapacity], 0.001);
    EXPECT_DOUBLE_EQ(pcm[runner::kFullMelts], 1.75);
    EXPECT_DOUBLE_EQ(pcm[runner::kLatentCycled], 0.00175);
    // Against the plain board on the left (room) side: swing 2.5 K against
    // 5 K; peak |flux| 20 W/m2 against 8; daily peaks at 12 h and 36 h against
    // 12 h and 42 h.
    EXPECT_DOUBLE_EQ(pcm[runner::kSwingReduction], 50);
    EXPECT_DOUBLE_EQ(pcm[runner::kPeakFluxReduction], -150);
    EXPECT_DOUBLE_EQ(pcm[runner::kPeakShift], -3);
    // Both faces, the room side's under its own names too.
    EXPECT_DOUBLE_EQ(pcm[runner::kLeftSwingReduction], 50);
    EXPECT_DOUBLE_EQ(pcm[runner::kLeftPeakFluxReduction], -150);
    EXPECT_DOUBLE_EQ(pcm[runner::kLeftPeakShift], -3);
    // The right faces: both flat at 18 (no swing to cut: NaN), the
    // reference's flux 0 (no peak to compare: NaN), peaks at the same rows.
    EXPECT_TRUE(std::isnan(pcm[runner::kRightSwingReduction]));
    EXPECT_TRUE(std::isnan(pcm[runner::kRightPeakFluxReduction]));
    EXPECT_EQ(pcm[runner::kRightPeakShift], 0);

    // What does not apply is NaN: no latent heat, no reference.
    EXPECT_EQ(plain[runner::kLeftDailySwing], 5);
    for (std::size_t c : {runner::kLatentCapacity, runner::kFullMelts, runner::kLatentCycled, runner::kSwingReduction,
                          runner::kPeakFluxReduction, runner::kPeakShift, runner::kLeftSwingReduction,
                          runner::kRightSwingReduction, runner::kRightPeakShift})
        EXPECT_TRUE(std::isnan(plain[c])) << table.columns[c].name;
    EXPECT_DOUBLE_EQ(plain[runner::kBalanceError], 0);
}

// The room side chooses the face of the comparison; the summary file leaves
// what does not apply empty.
TEST_F(summary_by_hand, right_room_side_and_the_file) {
    for (runner::UnitSpec& unit : spec.units) unit.roomSide = runner::Face::right;
    results.units[1].rightSurfaceTemperature = {0, 17, 19, 18, 17, 17, 19, 18, 17};  // swings 2 K a day
    const runner::SummaryTable table = runner::summarize(spec, results);
    EXPECT_DOUBLE_EQ(table.rows[0][runner::kSwingReduction], 100);  // 0 K against 2 K
    EXPECT_DOUBLE_EQ(table.rows[0][runner::kRightSwingReduction], 100);
    EXPECT_DOUBLE_EQ(table.rows[0][runner::kLeftSwingReduction], 50);  // the other face still compared
    const std::string csv = runner::formatSummaryCsv(table);
    EXPECT_EQ(csv.rfind("unit,reference,nodeCount,subStep,subStepsPerStep,leftSurfaceTemperatureMinimum,", 0), 0u);
    const std::size_t plainRow = csv.find("\nplain,,6,20,1080,");
    ASSERT_NE(plainRow, std::string::npos) << csv;
    EXPECT_EQ(csv.substr(csv.size() - 7), ",,,,,,\n");  // plain: no latent heat, no reference
}

// Shorter than a day: the swing over the whole run.
TEST_F(summary_by_hand, swing_of_a_run_shorter_than_a_day) {
    results.time = {0, 6, 12};
    for (runner::UnitResults& u : results.units) {
        for (auto* c : {&u.leftSurfaceTemperature, &u.rightSurfaceTemperature, &u.leftSurfaceHeatFlux, &u.rightSurfaceHeatFlux,
                        &u.storedHeat})
            c->resize(3);
        if (!u.meltedFraction.empty()) u.meltedFraction.resize(3);
    }
    const runner::SummaryTable table = runner::summarize(spec, results);
    EXPECT_EQ(table.rows[0][runner::kLeftDailySwing], 2);  // 20 and 22
    EXPECT_TRUE(std::isnan(table.rows[0][runner::kPeakShift]));
}

}  // namespace
}  // namespace pcm::testing
