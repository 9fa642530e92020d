#include "fit_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "fit.h"
#include "fit_output.h"

namespace pcm::fit {
namespace {

Parsed<FittedTable> fitOne(const std::string& path, const DatasheetOptions& read) {
    Parsed<FittedTable> r;
    Parsed<Datasheet> table = readDatasheet(path, read);
    if (!table.ok()) {
        r.error = table.error;
        return r;
    }
    Parsed<FitResult> fitted = fitDatasheet(table.value);
    if (!fitted.ok()) {
        r.error = fitted.error;
        return r;
    }
    r.value.table = std::move(table.value);
    r.value.fit = std::move(fitted.value);
    return r;
}

}  // namespace

FitReport fitTables(const FitCommandOptions& o) {
    FitReport report;
    DatasheetOptions read = o.read;
    read.joulesPerUnit = o.enthalpyUnit == "J/kg" ? 1.0 : 1000.0;
    Parsed<FittedTable> heating = fitOne(o.table, read);
    if (!heating.ok()) {
        report.error = heating.error;
        return report;
    }
    Parsed<FittedTable> cooling;
    const bool haveCooling = !o.coolingTable.empty() || !o.coolingColumn.empty();
    if (haveCooling) {
        DatasheetOptions coolingRead = read;
        coolingRead.cooling = true;
        if (!o.coolingColumn.empty()) coolingRead.enthalpyColumn = o.coolingColumn;
        cooling = fitOne(o.coolingTable.empty() ? o.table : o.coolingTable, coolingRead);
        if (!cooling.ok()) {
            report.error = cooling.error;
            return report;
        }
    }
    for (const std::string& w : heating.value.fit.warnings) report.warnings.push_back(haveCooling ? "heating: " + w : w);
    if (haveCooling)
        for (const std::string& w : cooling.value.fit.warnings) report.warnings.push_back("cooling: " + w);
    report.snippet = formatSnippet(heating.value, haveCooling ? &cooling.value : nullptr);
    if (!o.plotPath.empty())
        report.error = writeFitFigureFile(heating.value, haveCooling ? &cooling.value : nullptr, o.plotPath);
    return report;
}

FitCommand::FitCommand(CLI::App& app) {
    command_ = app.add_subcommand(
        "fit", "Fits baseSpecificHeat, peakSpecificHeat, peakWidth and peakTemperature to a datasheet's enthalpy table "
               "and prints them for a run file's [[unit]]");
    FitCommandOptions& o = options_;
    command_->add_option("TABLE", o.table,
                         "CSV with a temperature column (degC) and the heat taken up from the previous row's "
                         "temperature to the row's own (kJ/kg)")
        ->required();
    command_->add_flag("--cumulative", o.read.cumulative,
                       "The table gives the enthalpy at each temperature (column 'enthalpy') instead");
    command_->add_option("--temperature-column", o.read.temperatureColumn, "Heading of the temperatures (default 'temperature')");
    command_->add_option("--enthalpy-column", o.read.enthalpyColumn,
                         "Heading of the heats (default 'partialEnthalpy', with --cumulative 'enthalpy')");
    command_->add_option("--enthalpy-unit", o.enthalpyUnit, "Unit of the heats: kJ/kg (default) or J/kg")
        ->check(CLI::IsMember({"kJ/kg", "J/kg"}));
    auto* coolingTable = command_->add_option("--cooling", o.coolingTable,
                                              "A second table, for cooling (its temperatures may fall): fits both and "
                                              "reports the two peak temperatures");
    auto* coolingColumn = command_->add_option("--cooling-column", o.coolingColumn,
                                               "Heading of the cooling heats in TABLE itself");
    coolingTable->excludes(coolingColumn);
    coolingColumn->excludes(coolingTable);
    command_->add_option("--plot", o.plotPath, "Draw the fit to FILE.png or FILE.svg");
}

bool FitCommand::parsed() const { return command_->parsed(); }

int FitCommand::run() const {
    const FitReport report = fitTables(options_);
    for (const std::string& w : report.warnings) std::fprintf(stderr, "pcm-run: warning: %s\n", w.c_str());
    if (report.snippet.empty()) {
        std::fprintf(stderr, "pcm-run: error: %s\n", report.error.c_str());
        return 2;
    }
    std::fputs(report.snippet.c_str(), stdout);
    if (!report.error.empty()) {
        std::fprintf(stderr, "pcm-run: error: %s\n", report.error.c_str());
        return 2;
    }
    return 0;
}

}  // namespace pcm::fit
