// pcm-fmu-describe: writes the modelDescription.xml and the
// documentation/index.html of the FMI 3.0 or FMI 2.0 FMU from the variable
// table (variables.cpp), so that the descriptions and the binaries cannot
// disagree.
//
//   pcm-fmu-describe 3|2 MODEL_DESCRIPTION_XML INDEX_HTML
//
// The XML follows the standards' model description schemas element by
// element (FMI 3.0 section 2.4.x, FMI 2.0 section 2.2): the interface element,
// units from the SI base units, log categories, the default experiment, the
// variables and the model structure.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "model.h"
#include "shortest.h"

namespace {

using namespace pcm::fmu;

std::string escape(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += *c;
        }
    }
    return out;
}

std::string number(double x) { return pcm::numeric::shortest(x); }

const char* causalityName(Causality c) {
    switch (c) {
        case Causality::parameter: return "parameter";
        case Causality::structuralParameter: return "structuralParameter";
        case Causality::input: return "input";
        case Causality::output: return "output";
        case Causality::local: return "local";
        case Causality::independent: return "independent";
    }
    return "";
}

const char* variabilityName(Variability v) {
    switch (v) {
        case Variability::fixed: return "fixed";
        case Variability::tunable: return "tunable";
        case Variability::discrete: return "discrete";
        case Variability::continuous: return "continuous";
    }
    return "";
}

const char* typeName(const Variable& v, Standard standard) {
    if (standard == Standard::fmi2) return v.type == Type::real ? "Real" : "Integer";
    switch (v.type) {
        case Type::real: return "Float64";
        case Type::nodeCount: return "UInt64";
        case Type::subStepCount: return "Int32";
    }
    return "";
}

bool inStandard(const Variable& v, Standard standard) { return !(v.fmi3Only && standard == Standard::fmi2); }

// The attributes of the type element (FMI 2.0) or of the variable (FMI 3.0).
std::string typeAttributes(const Variable& v) {
    std::string a;
    if (v.unit) a += " unit=\"" + escape(v.unit) + "\"";
    if (v.min) a += std::string(" min=\"") + v.min + "\"";
    if (v.max) a += std::string(" max=\"") + v.max + "\"";
    if (!std::isnan(v.start)) a += " start=\"" + number(v.start) + "\"";
    return a;
}

std::string commonAttributes(const Variable& v, Standard standard) {
    std::string a = std::string("name=\"") + v.name + "\" valueReference=\"" + std::to_string(v.valueReference) +
                    "\" description=\"" + escape(description(v).c_str()) + "\" causality=\"" +
                    causalityName(causalityIn(v, standard)) + "\" variability=\"" + variabilityName(v.variability) +
                    "\"";
    if (v.initial == Initial::exact) a += " initial=\"exact\"";
    if (v.initial == Initial::calculated) a += " initial=\"calculated\"";
    return a;
}

void writeModelDescription(std::ostream& out, Standard standard) {
    const bool fmi3 = standard == Standard::fmi3;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<fmiModelDescription\n  fmiVersion=\"" << (fmi3 ? "3.0" : "2.0") << "\"\n  modelName=\"" << kModelIdentifier
        << "\"\n  " << (fmi3 ? "instantiationToken" : "guid") << "=\"" << (fmi3 ? PCM_FMU3_TOKEN : PCM_FMU2_TOKEN) << "\"\n"
        << "  description=\"Transient 1-D heat conduction through one layer of phase-change material "
           "(effective heat capacity with a Gaussian peak, explicit finite differences)\"\n"
        << "  version=\"" << PCM_FMU_VERSION << "\"\n"
        << "  generationTool=\"type471 " << PCM_FMU_VERSION << " (pcm-fmu-describe)\"\n"
        << "  variableNamingConvention=\"structured\">\n";

    out << "  <CoSimulation\n    modelIdentifier=\"" << kModelIdentifier << "\"\n"
        << "    canHandleVariableCommunicationStepSize=\"true\"\n"
        << "    canBeInstantiatedOnlyOncePerProcess=\"false\"\n";
    if (fmi3)
        out << "    canGetAndSetFMUState=\"true\"\n    canSerializeFMUState=\"true\"\n    hasEventMode=\"false\"/>\n";
    else
        out << "    canGetAndSetFMUstate=\"true\"\n    canSerializeFMUstate=\"true\"\n"
               "    canNotUseMemoryManagementFunctions=\"true\"/>\n";

    out << "  <UnitDefinitions>\n";
    for (const Unit& u : units()) {
        out << "    <Unit name=\"" << escape(u.name) << "\"><BaseUnit";
        if (u.kg) out << " kg=\"" << u.kg << "\"";
        if (u.m) out << " m=\"" << u.m << "\"";
        if (u.s) out << " s=\"" << u.s << "\"";
        if (u.K) out << " K=\"" << u.K << "\"";
        if (u.offset != 0.0) out << " offset=\"" << number(u.offset) << "\"";
        out << "/></Unit>\n";
    }
    out << "  </UnitDefinitions>\n";

    out << "  <LogCategories>\n";
    for (const LogCategory& c : logCategories())
        out << "    <Category name=\"" << c.name << "\" description=\"" << escape(c.description) << "\"/>\n";
    out << "  </LogCategories>\n";

    out << "  <DefaultExperiment startTime=\"0\" stopTime=\"" << number(kDefaultStopTime) << "\" stepSize=\""
        << number(kDefaultStepSize) << "\"/>\n";

    out << "  <ModelVariables>\n";
    for (const Variable& v : variables()) {
        if (!inStandard(v, standard)) continue;
        if (fmi3) {
            out << "    <" << typeName(v, standard) << " " << commonAttributes(v, standard) << typeAttributes(v);
            if (v.fmi3Only)
                out << ">\n      <Dimension valueReference=\"" << kNodeCount << "\"/>\n    </" << typeName(v, standard)
                    << ">\n";
            else
                out << "/>\n";
        } else {
            out << "    <ScalarVariable " << commonAttributes(v, standard) << ">\n      <" << typeName(v, standard)
                << typeAttributes(v) << "/>\n    </ScalarVariable>\n";
        }
    }
    out << "  </ModelVariables>\n";

    // The outputs are those of the state at the communication point, held
    // until the next step: none depends directly on an input (empty
    // dependencies).  In Initialization Mode they follow the parameters and
    // the inputs (no dependencies given: all of them).
    out << "  <ModelStructure>\n";
    if (fmi3) {
        for (const Variable& v : variables())
            if (v.causality == Causality::output)
                out << "    <Output valueReference=\"" << v.valueReference << "\" dependencies=\"\"/>\n";
        for (const Variable& v : variables())
            if (v.causality == Causality::output)
                out << "    <InitialUnknown valueReference=\"" << v.valueReference << "\"/>\n";
    } else {
        // FMI 2.0 refers to variables by their position in ModelVariables, from 1.
        out << "    <Outputs>\n";
        std::size_t index = 0;
        for (const Variable& v : variables()) {
            if (!inStandard(v, standard)) continue;
            ++index;
            if (v.causality == Causality::output)
                out << "      <Unknown index=\"" << index << "\" dependencies=\"\"/>\n";
        }
        out << "    </Outputs>\n    <InitialUnknowns>\n";
        index = 0;
        for (const Variable& v : variables()) {
            if (!inStandard(v, standard)) continue;
            ++index;
            if (v.causality == Causality::output) out << "      <Unknown index=\"" << index << "\"/>\n";
        }
        out << "    </InitialUnknowns>\n";
    }
    out << "  </ModelStructure>\n</fmiModelDescription>\n";
}

void writeDocumentation(std::ostream& out, Standard standard) {
    const bool fmi3 = standard == Standard::fmi3;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << kModelIdentifier
        << " (FMI " << (fmi3 ? "3.0" : "2.0") << " Co-Simulation)</title>\n"
        << "<style>body{font-family:sans-serif;max-width:60em;margin:auto}table{border-collapse:collapse}"
           "td,th{border:1px solid #ccc;padding:0.2em 0.5em;text-align:left;vertical-align:top}</style>\n"
        << "</head>\n<body>\n<h1>" << kModelIdentifier << ": a layer of phase-change material</h1>\n"
        << "<p>Transient one-dimensional heat conduction through one layer of phase-change material. The latent "
           "heat is a Gaussian peak in the specific heat, <code>c(T) = baseSpecificHeat + peakSpecificHeat "
           "exp(-(T - peakTemperature)<sup>2</sup> / peakWidth)</code>. <code>nodeCount</code> equally spaced nodes "
           "span the layer; each face exchanges heat with a fluid through a film coefficient and absorbs a heat "
           "flux. An explicit finite-difference scheme advances the node temperatures.</p>\n"
        << "<h2>Steps</h2>\n<p>Every communication step, of any positive length, is split into the smallest whole "
           "number of equal sub-steps not longer than the stability bound of the scheme (Fourier number 1/2 for the "
           "inner nodes, and the bounds of both face nodes with their film coefficients). The inputs and parameters "
           "as set before <code>doStep</code> hold through the whole step. The outputs are those of the state at "
           "the end of the step and stay so until the next step; before the first step they are those of the "
           "uniform initial layer. The heat fluxes through the faces are the means over the last step.</p>\n"
        << "<p>To reproduce a host that calls the layer at the end of each step of length h with the inputs of "
           "that moment, set those inputs before the <code>doStep</code> that ends at that moment.</p>\n";
    if (fmi3)
        out << "<p><code>nodeCount</code> is a structural parameter: change it in Configuration Mode "
               "(<code>fmi3EnterConfigurationMode</code>) before initialization. It sizes the array "
               "<code>nodeTemperatures</code>.</p>\n";
    out << "<p>The material parameters marked tunable may be changed between steps; <code>thickness</code>, "
           "<code>initialTemperature</code> and <code>nodeCount</code> are fixed once initialization has ended. "
           "Values outside the model's domain are refused when initialization ends and at each step, with a "
           "message naming the variable.</p>\n";
    out << "<h2>Variables</h2>\n<table>\n<tr><th>name</th><th>causality</th><th>variability</th><th>unit</th>"
           "<th>start</th><th>description</th></tr>\n";
    for (const Variable& v : variables()) {
        if (!inStandard(v, standard)) continue;
        out << "<tr><td><code>" << v.name << "</code></td><td>" << causalityName(causalityIn(v, standard))
            << "</td><td>" << variabilityName(v.variability) << "</td><td>" << (v.unit ? escape(v.unit) : "")
            << "</td><td>" << (std::isnan(v.start) ? "" : number(v.start)) << "</td><td>" << escape(description(v).c_str())
            << "</td></tr>\n";
    }
    out << "</table>\n<p>Temperatures are declared in degC; the model uses only their differences, so all of "
           "them may be given on any one scale.</p>\n</body>\n</html>\n";
}

bool writeFile(const char* path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "3") != 0 && std::strcmp(argv[1], "2") != 0)) {
        std::cerr << "usage: pcm-fmu-describe 3|2 MODEL_DESCRIPTION_XML INDEX_HTML\n";
        return 2;
    }
    const Standard standard = argv[1][0] == '3' ? Standard::fmi3 : Standard::fmi2;
    std::ostringstream xml, html;
    writeModelDescription(xml, standard);
    writeDocumentation(html, standard);
    if (!writeFile(argv[2], xml.str()) || !writeFile(argv[3], html.str())) {
        std::cerr << "pcm-fmu-describe: cannot write " << argv[2] << " or " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
