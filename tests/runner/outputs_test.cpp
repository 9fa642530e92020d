// The output folder through the library, as bindings use it: every file, the
// node profiles, and metadata that describes exactly the columns written.
#include "outputs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "runner_test_support.h"
#include "run_inputs.h"
#include "variables.h"

namespace pcm::testing {
namespace {

// Two units, the second like the first without latent heat and on 3 nodes.
// The left heat flux is 5 W/m2 rather than the fixture's 0, so that inputs.csv
// shows a constant input, for both units through `like`, apart from the zeros.
const std::string kRun = R"([simulation]
start = 0
stop = 2
step = 0.5

[output]
directory = "out"
temperatureUnit = "degC"
profiles = true

[[unit]]
name = "pcm-board"
reference = "plain_board"
)" + replaced(kWallboardKeys, "leftHeatFlux = 0", "leftHeatFlux = 5") + R"(
[[unit]]
name = "plain_board"
like = "pcm-board"
peakSpecificHeat = 0
nodeCount = 3
)";

std::vector<std::string> splitLine(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    return cells;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class output_folder : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(folder.file("run.toml"), kRun);
        writeText(folder.file("air.csv"), "time,room\n0,21\n1,25\n2,22\n");
        auto parsed = runner::parseRunFile(folder.file("run.toml"));
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        spec = parsed.value;
        auto inputs = runner::loadRunInputs(spec);
        ASSERT_TRUE(inputs.ok()) << inputs.error;
        auto run = runner::simulate(spec, inputs.value);
        ASSERT_TRUE(run.ok()) << run.error;
        results = run.value;
        summary = runner::summarize(spec, results);
        provenance = runner::makeProvenance(spec.text);
        provenance.engine = "physics core";
        provenance.commandLine = "pcm-run run.toml";
        paths = runner::outputPaths(spec);
        ASSERT_EQ(runner::writeOutputs(spec, results, summary, provenance, paths), "");
    }

    ScratchFolder folder{"outputs"};
    runner::RunSpec spec;
    runner::RunResults results;
    runner::SummaryTable summary;
    runner::Provenance provenance;
    runner::OutputPaths paths;
};

TEST_F(output_folder, holds_every_file_and_the_profiles) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(paths.folder))
        names.insert(std::filesystem::relative(e.path(), paths.folder).string());
    std::set<std::string> expected = {"results.csv", "inputs.csv",   "summary.csv", "results.csv-metadata.json",
                                      "run.toml",    "messages.log", "report.html", "profiles",
                                      "profiles/pcm-board.csv", "profiles/plain_board.csv"};
    for (const char* figure : {"surface-temperatures", "heat-fluxes", "melted-fraction", "stored-heat", "inputs",
                               "field-pcm-board", "field-plain_board"})
        for (const char* extension : {".png", ".svg"}) expected.insert(std::string(figure) + extension);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(readText(paths.runCopy), kRun);

    // Depths from the left face; the start row holds the initial state, the
    // later rows' faces are the surface temperatures.
    const std::string profile = readText(paths.profiles + "/pcm-board.csv");
    EXPECT_EQ(firstLine(profile), "time,0,0.003,0.006,0.009,0.012,0.015");
    EXPECT_EQ(firstLine(readText(paths.profiles + "/plain_board.csv")), "time,0,0.0075,0.015");
    std::stringstream rows(profile);
    std::string line;
    std::getline(rows, line);
    for (std::size_t n = 0; std::getline(rows, line); ++n) {
        const auto cells = splitLine(line);
        ASSERT_EQ(cells.size(), 7u);
        EXPECT_EQ(std::stod(cells[0]), results.time[n]);
        if (n == 0) {
            for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(cells[i], "22");
        } else {
            EXPECT_EQ(std::stod(cells[1]), results.units[0].leftSurfaceTemperature[n]);
            EXPECT_EQ(std::stod(cells[6]), results.units[0].rightSurfaceTemperature[n]);
        }
        ASSERT_LT(n, results.time.size());
    }

    const std::string inputs = readText(paths.inputs);
    EXPECT_EQ(firstLine(inputs),
              "time,pcm-board.peakTemperature,pcm-board.leftFluidTemperature,pcm-board.leftFilmCoefficient,"
              "pcm-board.leftHeatFlux,pcm-board.rightFluidTemperature,pcm-board.rightFilmCoefficient,"
              "pcm-board.rightHeatFlux,plain_board.peakTemperature,plain_board.leftFluidTemperature,"
              "plain_board.leftFilmCoefficient,plain_board.leftHeatFlux,plain_board.rightFluidTemperature,"
              "plain_board.rightFilmCoefficient,plain_board.rightHeatFlux");
    EXPECT_NE(inputs.find("\n0.5,23,23,8,5,20,0.3,0,23,23,8,5,20,0.3,0\n"), std::string::npos) << inputs;
}

// The metadata names every column of every table written, in order, under its
// heading as the title, with a name CSV on the Web accepts, and says where the
// results come from.
TEST_F(output_folder, metadata_describes_every_column_and_the_provenance) {
    const auto meta = nlohmann::json::parse(readText(paths.metadata));
    EXPECT_EQ(meta["@context"][0], "http://www.w3.org/ns/csvw");
    std::set<std::string> described;
    for (const auto& table : meta["tables"]) {
        const std::string url = table["url"];
        described.insert(url);
        const auto heading = splitLine(firstLine(readText(paths.folder + "/" + url)));
        const auto& columns = table["tableSchema"]["columns"];
        ASSERT_EQ(columns.size(), heading.size()) << url;
        for (std::size_t c = 0; c < heading.size(); ++c) {
            EXPECT_EQ(columns[c]["titles"], heading[c]) << url;
            const std::string name = columns[c]["name"];
            EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.%"),
                      std::string::npos)
                << name;
            EXPECT_FALSE(std::string(columns[c]["dc:description"]).empty()) << url << " " << heading[c];
        }
    }
    EXPECT_EQ(described, (std::set<std::string>{"results.csv", "inputs.csv", "summary.csv", "profiles/pcm-board.csv",
                                                "profiles/plain_board.csv"}));
    const auto& results = meta["tables"][0]["tableSchema"]["columns"];
    EXPECT_EQ(results[1]["name"], "pcm%2Dboard.leftSurfaceTemperature");
    EXPECT_EQ(results[1]["schema:unitText"], "degC");
    EXPECT_EQ(results[3]["schema:unitText"], "W/m2");
    EXPECT_EQ(results[5]["schema:unitText"], "J/m2");

    const auto& activity = meta["prov:wasGeneratedBy"];
    EXPECT_EQ(activity["rdfs:comment"], "pcm-run run.toml");
    EXPECT_EQ(activity["prov:wasAssociatedWith"]["schema:softwareVersion"], runner::programVersion());
    EXPECT_EQ(activity["prov:wasAssociatedWith"]["schema:version"], runner::programRevision());
    EXPECT_EQ(activity["prov:used"][0]["schema:sha256"], runner::sha256Hex(readText(paths.runCopy)));
    EXPECT_EQ(activity["prov:used"][1]["schema:name"], "physics core");
}

// Each input's unit and meaning in the metadata are those of the layer's
// table of variables, a temperature in the run's temperature unit.
TEST_F(output_folder, metadata_of_the_inputs_follows_the_layers_variables) {
    const auto meta = nlohmann::json::parse(readText(paths.metadata));
    const auto& columns = meta["tables"][1]["tableSchema"]["columns"];
    ASSERT_EQ(meta["tables"][1]["url"], "inputs.csv");
    const auto inputs = variablesOf<Causality::input>();
    ASSERT_EQ(columns.size(), 1 + 2 * inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const auto& column = columns[1 + k];
        const LayerVariable& v = *inputs[k];
        EXPECT_EQ(column["titles"], "pcm-board." + std::string(v.name));
        const std::string unit = v.unit == "temperature" ? "degC" : std::string(v.unit);
        EXPECT_EQ(column.value("schema:unitText", ""), unit) << v.name;
        EXPECT_NE(std::string(column["dc:description"]).find(": " + std::string(v.meaning) + "; "), std::string::npos)
            << column["dc:description"];
    }
}

TEST(provenance, sha256_of_the_standard_examples) {
    EXPECT_EQ(runner::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(runner::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const char* argv[] = {"pcm-run", "--output", "my results", "it's.toml"};
    EXPECT_EQ(runner::shellLine(4, argv), "pcm-run --output 'my results' 'it'\\''s.toml'");
}

}  // namespace
}  // namespace pcm::testing
