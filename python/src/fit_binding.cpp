#include "fit_binding.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "datasheet.h"
#include "fit.h"
#include "run_file.h"

namespace py = pybind11;

namespace pcm::python {
namespace {

// The four values and the fit's quality, as pcm-run fit prints them (J/kg,
// J/(kg K), K2, degC; shares as fractions).
py::dict resultOf(const fit::Datasheet& table) {
    const runner::Parsed<fit::FitResult> fitted = fit::fitDatasheet(table);
    if (!fitted.ok()) throw py::value_error(fitted.error);
    const fit::FitResult& r = fitted.value;
    py::dict d;
    // The four values under the names a run file gives them.
    const auto& keys = runner::kDatasheetKeys;
    d[keys[0]] = r.material.baseSpecificHeat;
    d[keys[1]] = r.material.peakSpecificHeat;
    d[keys[2]] = r.material.peakWidth;
    d[keys[3]] = r.material.peakTemperature;
    d["tableLatentHeat"] = r.tableLatentHeat;
    d["fittedLatentHeat"] = r.fittedLatentHeat;
    d["missedLatentHeat"] = r.missedLatentHeat;
    d["missedShare"] = r.missedShare;
    d["rmsDeviation"] = r.rmsDeviation;
    d["largestDeviation"] = r.largestDeviation;
    d["fittedHeat"] = r.fittedHeat;
    d["temperature"] = table.temperature;
    d["intervalHeat"] = table.intervalHeat;
    d["warnings"] = r.warnings;
    return d;
}

fit::DatasheetOptions optionsOf(const std::string& temperatureColumn, const std::string& enthalpyColumn,
                                bool cumulative, double joulesPerUnit, bool cooling) {
    fit::DatasheetOptions o;
    o.temperatureColumn = temperatureColumn;
    o.enthalpyColumn = enthalpyColumn;
    o.cumulative = cumulative;
    o.joulesPerUnit = joulesPerUnit;
    o.cooling = cooling;
    return o;
}

}  // namespace

void bindFit(py::module_& m) {
    m.def(
        "fit_file",
        [](const std::string& path, const std::string& temperatureColumn, const std::string& enthalpyColumn,
           bool cumulative, double joulesPerUnit, bool cooling) {
            const fit::DatasheetOptions o = optionsOf(temperatureColumn, enthalpyColumn, cumulative, joulesPerUnit, cooling);
            runner::Parsed<fit::Datasheet> table;
            {
                py::gil_scoped_release release;
                table = fit::readDatasheet(path, o);
            }
            if (!table.ok()) throw py::value_error(table.error);
            return resultOf(table.value);
        },
        py::arg("path"), py::arg("temperature_column"), py::arg("enthalpy_column"), py::arg("cumulative"),
        py::arg("joules_per_unit"), py::arg("cooling"),
        "Fits the material law to the enthalpy table in a CSV file; ValueError names the file, line and rule.");
    m.def(
        "fit_table",
        [](const std::string& name, const std::vector<double>& temperature, const std::vector<double>& values,
           bool cumulative, double joulesPerUnit, bool cooling) {
            const fit::DatasheetOptions o = optionsOf("temperature", "", cumulative, joulesPerUnit, cooling);
            const runner::Parsed<fit::Datasheet> table = fit::makeDatasheet(name, temperature, values, o);
            if (!table.ok()) throw py::value_error(table.error);
            return resultOf(table.value);
        },
        py::arg("name"), py::arg("temperature"), py::arg("values"), py::arg("cumulative"), py::arg("joules_per_unit"),
        py::arg("cooling"),
        "Fits the material law to an enthalpy table given as two columns (NaN for an unused first value).");
}

}  // namespace pcm::python
