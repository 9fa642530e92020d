// Run files whose units name a datasheet (`datasheet = "TABLE.csv"`): each
// such unit's material is fitted to the table, and the keys it does not give
// itself are filled with the fit's values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fit_output.h"
#include "run_file.h"

namespace pcm::fit {

struct UnitFit {
    std::size_t unit = 0;  // index in spec.units
    FittedTable fitted;
};

// Fits every unit's datasheet (each table once) and fills its values.
// `tableFor`, when given, names the file to read for a unit instead of its
// datasheet path (an output folder keeps its own copy).  Returns the fits, or
// one error line naming the run file, the unit's line and the table's fault.
Parsed<std::vector<UnitFit>> applyDatasheets(
    runner::RunSpec& spec, const std::function<std::string(const runner::UnitSpec&)>& tableFor = {});

// The name of a unit's datasheet figure and of its copy in an output folder,
// without extension: "datasheet-UNIT".
std::string datasheetFileName(const std::string& unitName);

// Writes a copy of each fit's table (datasheet-UNIT.csv) into folder, and its
// figure (datasheet-UNIT.png and .svg) for a unit that takes all four values
// from the fit.  An empty string or one error line.
std::string writeDatasheetFiles(const runner::RunSpec& spec, const std::vector<UnitFit>& fits,
                                const std::string& folder);

}  // namespace pcm::fit
