// `pcm-run fit`: the command that turns a datasheet's enthalpy table into the
// layer's four material values.  main.cpp registers it and runs it when it is
// chosen.
#pragma once

#include <string>
#include <vector>

#include "datasheet.h"

namespace CLI {
class App;
}

namespace pcm::fit {

struct FitCommandOptions {
    std::string table;          // heating (or the only) table
    std::string coolingTable;   // a second table for cooling; empty: none
    std::string coolingColumn;  // or a column of the first table for cooling
    DatasheetOptions read;      // columns, units, cumulative
    std::string enthalpyUnit = "kJ/kg";
    std::string plotPath;       // FILE.png or FILE.svg; empty: none
};

class FitCommand {
public:
    explicit FitCommand(CLI::App& app);
    bool parsed() const;
    // Prints the snippet (stdout) and warnings and errors (stderr); returns the
    // exit status: 0, or 2 for a table refused or a figure not written.
    int run() const;

private:
    CLI::App* command_ = nullptr;
    FitCommandOptions options_;
};

// The command's work on given options, for tests and bindings: the snippet,
// the warnings, or one error line.
struct FitReport {
    std::string snippet;
    std::vector<std::string> warnings;
    std::string error;
};
FitReport fitTables(const FitCommandOptions& options);

}  // namespace pcm::fit
