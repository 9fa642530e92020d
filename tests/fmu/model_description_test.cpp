// modelDescription.xml against the rules of the standards that a schema
// alone does not check (FMI 3.0 section 2.4.7 "Model Variables" and 2.4.8
// "Model Structure"; FMI 2.0 sections 2.2.7 and 2.2.8): the order of the
// elements, unique names and value references, the allowed combinations of
// causality, variability and initial with their start values, units that
// exist, the independent variable, array dimensions on structural parameters,
// and a model structure that lists every output.  The checker is tried on
// the real descriptions and on broken copies of them.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_protocol.h"
#include "variables.h"
#include "importer.h"

namespace pcm::fmutest {
namespace {

std::string attribute(xmlNodePtr node, const char* name, const char* fallback = nullptr) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return fallback ? fallback : "";
    std::string value(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return value;
}

bool has(xmlNodePtr node, const char* name) { return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)); }

std::string tag(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

std::vector<xmlNodePtr> children(xmlNodePtr node, const char* only = nullptr) {
    std::vector<xmlNodePtr> list;
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!only || tag(c) == only)) list.push_back(c);
    return list;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(" \t\n", at);
        if (end != at) words.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return words;
}

bool unsignedNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier(const std::string& text) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    return !text.empty() && letter(text[0]) &&
           std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// The structured naming convention without quoted names or der(): identifiers
// joined by dots, each optionally with array indices [1,2].
bool structuredName(const std::string& name) {
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = name.find('.', at);
        std::string part = name.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (const auto bracket = part.find('['); bracket != std::string::npos) {
            const std::string indices = part.substr(bracket + 1);
            if (indices.size() < 2 || indices.back() != ']' ||
                !std::all_of(indices.begin(), indices.end() - 1, [](char c) { return (c >= '0' && c <= '9') || c == ','; }))
                return false;
            part.resize(bracket);
        }
        if (!identifier(part)) return false;
        if (dot == std::string::npos) return true;
        at = dot + 1;
    }
}

struct Var {
    std::string name, type, causality, variability, initial;
    unsigned long valueReference;
    bool hasStart;
    std::string start;
    std::vector<std::string> dimensions;  // value references of Dimension elements
    std::size_t index;                    // from 1, in document order
};

// The initial values a combination allows, the first being the default; no
// entry: the combination is not allowed; an empty list: no initial at all.
std::map<std::pair<std::string, std::string>, std::vector<std::string>> allowedInitial(int standard) {
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> table = {
        {{"parameter", "fixed"}, {"exact"}},
        {{"parameter", "tunable"}, {"exact"}},
        {{"calculatedParameter", "fixed"}, {"calculated", "approx"}},
        {{"calculatedParameter", "tunable"}, {"calculated", "approx"}},
        {{"output", "constant"}, {"exact"}},
        {{"output", "discrete"}, {"calculated", "exact", "approx"}},
        {{"output", "continuous"}, {"calculated", "exact", "approx"}},
        {{"local", "constant"}, {"exact"}},
        {{"local", "fixed"}, {"calculated", "approx"}},
        {{"local", "tunable"}, {"calculated", "approx"}},
        {{"local", "discrete"}, {"calculated", "exact", "approx"}},
        {{"local", "continuous"}, {"calculated", "exact", "approx"}},
        {{"independent", "continuous"}, {}},
    };
    if (standard == 3) {
        table[{"structuralParameter", "fixed"}] = {"exact"};
        table[{"structuralParameter", "tunable"}] = {"exact"};
        table[{"input", "discrete"}] = {"exact"};
        table[{"input", "continuous"}] = {"exact"};
    } else {
        table[{"input", "discrete"}] = {};
        table[{"input", "continuous"}] = {};
    }
    return table;
}

// Every rule broken, one line each; empty when the description keeps them all.
std::vector<std::string> checkModelDescription(const std::string& xml, int standard) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string& p) { problems.push_back(p); };
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "modelDescription.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return {"not well-formed XML"};
    xmlNodePtr root = xmlDocGetRootElement(doc);
    const bool fmi3 = standard == 3;

    if (tag(root) != "fmiModelDescription") problem("the root element is " + tag(root));
    if (attribute(root, "fmiVersion") != (fmi3 ? "3.0" : "2.0")) problem("fmiVersion is " + attribute(root, "fmiVersion"));
    if (attribute(root, "modelName").empty()) problem("no modelName");
    if (attribute(root, fmi3 ? "instantiationToken" : "guid").empty()) problem("no instantiation token");

    // The order of the elements.
    const std::vector<std::string> order =
        fmi3 ? std::vector<std::string>{"ModelExchange", "CoSimulation", "ScheduledExecution", "UnitDefinitions",
                                        "TypeDefinitions", "LogCategories", "DefaultExperiment", "ModelVariables",
                                        "ModelStructure", "Annotations"}
             : std::vector<std::string>{"ModelExchange", "CoSimulation", "UnitDefinitions", "TypeDefinitions",
                                        "LogCategories", "DefaultExperiment", "VendorAnnotations", "ModelVariables",
                                        "ModelStructure"};
    std::size_t position = 0;
    for (xmlNodePtr c : children(root)) {
        const auto at = std::find(order.begin(), order.end(), tag(c));
        if (at == order.end()) {
            problem("unknown element " + tag(c));
            continue;
        }
        const auto rank = static_cast<std::size_t>(at - order.begin());
        if (rank < position) problem("element " + tag(c) + " out of order");
        if (rank == position && position > 0 && children(root, tag(c).c_str()).size() > 1) problem(tag(c) + " twice");
        position = std::max(position, rank);
    }
    xmlNodePtr variablesNode = children(root, "ModelVariables").empty() ? nullptr : children(root, "ModelVariables")[0];
    xmlNodePtr structure = children(root, "ModelStructure").empty() ? nullptr : children(root, "ModelStructure")[0];
    if (!variablesNode || !structure) problem("ModelVariables or ModelStructure missing");
    const auto cosim = children(root, "CoSimulation");
    if (cosim.empty()) problem("no CoSimulation element");
    for (xmlNodePtr cs : cosim) {
        if (!identifier(attribute(cs, "modelIdentifier")))
            problem("modelIdentifier is not a C identifier");
        const char* get = fmi3 ? "canGetAndSetFMUState" : "canGetAndSetFMUstate";
        const char* serialize = fmi3 ? "canSerializeFMUState" : "canSerializeFMUstate";
        if (attribute(cs, serialize) == "true" && attribute(cs, get) != "true")
            problem("serialisable state without get and set");
    }

    // Units and log categories.
    std::set<std::string> unitNames;
    for (xmlNodePtr u : children(children(root, "UnitDefinitions").empty() ? nullptr : children(root, "UnitDefinitions")[0], "Unit"))
        if (!unitNames.insert(attribute(u, "name")).second) problem("unit " + attribute(u, "name") + " twice");
    std::set<std::string> categories;
    for (xmlNodePtr l : children(children(root, "LogCategories").empty() ? nullptr : children(root, "LogCategories")[0], "Category"))
        if (!categories.insert(attribute(l, "name")).second) problem("log category " + attribute(l, "name") + " twice");
    for (xmlNodePtr d : children(root, "DefaultExperiment"))
        if (has(d, "stepSize") && !(std::strtod(attribute(d, "stepSize").c_str(), nullptr) > 0.0))
            problem("DefaultExperiment stepSize is not positive");

    // The variables.
    std::vector<Var> vars;
    const std::set<std::string> fmi3Types = {"Float32", "Float64", "Int8",  "UInt8",   "Int16",  "UInt16", "Int32",
                                             "UInt32",  "Int64",   "UInt64", "Boolean", "String", "Binary",
                                             "Enumeration", "Clock"};
    for (xmlNodePtr v : children(variablesNode)) {
        Var var;
        xmlNodePtr typed = v;
        if (fmi3) {
            if (!fmi3Types.count(tag(v))) {
                problem("unknown variable element " + tag(v));
                continue;
            }
            var.type = tag(v);
        } else {
            const auto types = children(v);
            if (tag(v) != "ScalarVariable" || types.size() != 1) {
                problem("a ScalarVariable needs exactly one type element");
                continue;
            }
            typed = types[0];
            var.type = tag(typed);
        }
        var.name = attribute(v, "name");
        const std::string vr = attribute(v, "valueReference");
        if (!unsignedNumber(vr)) problem(var.name + ": valueReference '" + vr + "' is not an unsigned number");
        var.valueReference = std::strtoul(vr.c_str(), nullptr, 10);
        var.causality = attribute(v, "causality", "local");
        const bool floating = var.type == "Float64" || var.type == "Float32" || var.type == "Real";
        var.variability = attribute(v, "variability", fmi3 && !floating ? "discrete" : "continuous");
        var.initial = attribute(v, "initial");
        var.hasStart = has(typed, "start");
        var.start = attribute(typed, "start");
        for (xmlNodePtr d : children(v, "Dimension")) var.dimensions.push_back(attribute(d, "valueReference"));
        var.index = vars.size() + 1;
        vars.push_back(var);
    }

    std::set<std::string> names;
    std::map<unsigned long, std::string> byReference;
    const bool structured = attribute(root, "variableNamingConvention") == "structured";
    const auto table = allowedInitial(standard);
    int independents = 0;
    for (const Var& v : vars) {
        if (v.name.empty() || !names.insert(v.name).second) problem("variable name '" + v.name + "' empty or twice");
        if (structured && !structuredName(v.name)) problem(v.name + ": not a structured name");
        if (auto [at, fresh] = byReference.emplace(v.valueReference, v.name); !fresh)
            problem("value reference " + std::to_string(v.valueReference) + " is used by " + at->second + " and " +
                    v.name);
        const auto rule = table.find({v.causality, v.variability});
        if (rule == table.end()) {
            problem(v.name + ": causality " + v.causality + " with variability " + v.variability + " is not allowed");
            continue;
        }
        const bool floating = v.type == "Float64" || v.type == "Float32" || v.type == "Real";
        if (v.variability == "continuous" && !floating) problem(v.name + ": only floating-point variables are continuous");
        const std::vector<std::string>& allowed = rule->second;
        std::string initial = v.initial;
        if (allowed.empty()) {
            if (!initial.empty()) problem(v.name + ": " + v.causality + " must not have initial");
        } else {
            if (initial.empty()) initial = allowed.front();
            if (std::find(allowed.begin(), allowed.end(), initial) == allowed.end())
                problem(v.name + ": initial " + initial + " is not allowed for " + v.causality + "/" + v.variability);
        }
        const bool needsStart = initial == "exact" || initial == "approx" || v.causality == "input" ||
                                v.causality == "parameter" || v.causality == "structuralParameter" ||
                                v.variability == "constant";
        const bool forbidsStart = initial == "calculated" || v.causality == "independent";
        if (needsStart && !v.hasStart) problem(v.name + ": needs a start value");
        if (forbidsStart && v.hasStart) problem(v.name + ": must not have a start value");
        if (v.causality == "independent") {
            ++independents;
            if (!floating) problem(v.name + ": the independent variable must be floating point");
        }
    }
    if (fmi3 ? independents != 1 : independents > 1)
        problem(std::to_string(independents) + " independent variables");

    // Units used must be defined (each variable or its type element).
    for (xmlNodePtr v : children(variablesNode)) {
        xmlNodePtr typed = fmi3 ? v : (children(v).empty() ? v : children(v)[0]);
        if (has(typed, "unit") && !unitNames.count(attribute(typed, "unit")))
            problem(attribute(v, "name") + ": unit " + attribute(typed, "unit") + " is not defined");
    }

    // Array dimensions (FMI 3.0): a Dimension refers to a structural
    // parameter (or constant) of type UInt64 whose start is above 0.
    for (const Var& v : vars) {
        if (!v.dimensions.empty() && !fmi3) problem(v.name + ": FMI 2.0 has no arrays");
        if (v.causality == "structuralParameter" && !v.dimensions.empty())
            problem(v.name + ": a structural parameter must not have a Dimension");
        for (const std::string& d : v.dimensions) {
            const auto at = std::find_if(vars.begin(), vars.end(),
                                         [&](const Var& w) { return std::to_string(w.valueReference) == d; });
            if (at == vars.end() || at->type != "UInt64" ||
                (at->causality != "structuralParameter" && at->variability != "constant") ||
                !(std::strtoull(at->start.c_str(), nullptr, 10) > 0))
                problem(v.name + ": Dimension " + d + " is not a UInt64 structural parameter with a start above 0");
        }
    }

    // The model structure: every output listed as an output, each once, and
    // every output with a calculated or approximate initial value listed as an
    // initial unknown; dependencies refer to known variables.
    auto lookup = [&](const std::string& ref) -> const Var* {
        for (const Var& v : vars)
            if (fmi3 ? std::to_string(v.valueReference) == ref : std::to_string(v.index) == ref) return &v;
        return nullptr;
    };
    const char* outputTag = fmi3 ? "Output" : "Unknown";
    const char* initialTag = fmi3 ? "InitialUnknown" : "Unknown";
    xmlNodePtr outputsNode = fmi3 ? structure : (children(structure, "Outputs").empty() ? nullptr : children(structure, "Outputs")[0]);
    xmlNodePtr initialNode = fmi3 ? structure : (children(structure, "InitialUnknowns").empty() ? nullptr : children(structure, "InitialUnknowns")[0]);
    if (!fmi3)
        for (xmlNodePtr c : children(structure))
            if (tag(c) != "Outputs" && tag(c) != "Derivatives" && tag(c) != "InitialUnknowns")
                problem("unknown element " + tag(c) + " in ModelStructure");
    auto listed = [&](xmlNodePtr node, const char* element, const char* what) {
        std::vector<const Var*> list;
        std::set<std::string> seen;
        std::size_t previous = 0;
        for (xmlNodePtr u : children(node, element)) {
            const std::string ref = attribute(u, fmi3 ? "valueReference" : "index");
            const Var* v = lookup(ref);
            if (!v) {
                problem(std::string(what) + " " + ref + " is no variable");
                continue;
            }
            if (!seen.insert(ref).second) problem(std::string(what) + " " + v->name + " listed twice");
            if (!fmi3 && v->index < previous) problem(std::string(what) + " " + v->name + " out of index order");
            previous = v->index;
            for (const std::string& dependency : split(attribute(u, "dependencies"))) {
                const Var* known = lookup(dependency);
                if (!known || known->causality == "output" || known->causality == "local")
                    problem(std::string(what) + " " + v->name + ": dependency " + dependency + " is not a known");
            }
            list.push_back(v);
        }
        return list;
    };
    const auto outputs = listed(outputsNode, outputTag, "output");
    const auto initialUnknowns = listed(initialNode, initialTag, "initial unknown");
    for (const Var* v : outputs)
        if (v->causality != "output") problem(v->name + " is listed as an output but is " + v->causality);
    for (const Var& v : vars) {
        if (v.causality == "output" && std::find(outputs.begin(), outputs.end(), &v) == outputs.end())
            problem(v.name + " is an output but not an Output of the model structure");
        const std::string initial = v.initial.empty() && table.count({v.causality, v.variability}) &&
                                            !table.at({v.causality, v.variability}).empty()
                                        ? table.at({v.causality, v.variability}).front()
                                        : v.initial;
        const bool mustBeInitialUnknown = (v.causality == "output" && (initial == "calculated" || initial == "approx")) ||
                                          v.causality == "calculatedParameter";
        const bool isInitialUnknown = std::find(initialUnknowns.begin(), initialUnknowns.end(), &v) != initialUnknowns.end();
        if (mustBeInitialUnknown && !isInitialUnknown) problem(v.name + " is missing from the initial unknowns");
        if (isInitialUnknown && !mustBeInitialUnknown && v.causality != "local")
            problem(v.name + " is an initial unknown but need not be");
    }
    xmlFreeDoc(doc);
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class ModelDescription : public ::testing::TestWithParam<int> {};

TEST_P(ModelDescription, keeps_the_rules_of_the_standard) {
    Fmu fmu(GetParam(), archivePath(GetParam()));
    const std::string xml = fmu.files().read("modelDescription.xml");
    EXPECT_EQ(joined(checkModelDescription(xml, GetParam())), "");
    // The binaries carry the model identifier's name.
    EXPECT_NE(xml.find("modelIdentifier=\"PcmLayer\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(fmu.binaryPath()));
}

// Every row of the layer's table of variables, in its order, with
// consecutive value references from 1, described by the row's meaning and
// the values it may take.
TEST_P(ModelDescription, holds_every_row_of_the_layers_table_in_its_words) {
    Fmu fmu(GetParam(), archivePath(GetParam()));
    const std::string xml = fmu.files().read("modelDescription.xml");
    auto element = [&](std::string_view name) {
        const auto at = xml.find("name=\"" + std::string(name) + "\" valueReference=\"");
        return at == std::string::npos ? std::string() : xml.substr(at, xml.find('>', at) - at);
    };
    int expected = 1;
    for (const LayerVariable& row : kLayerVariables) {
        const std::string e = element(row.name);
        ASSERT_FALSE(e.empty()) << row.name;
        EXPECT_EQ(std::atoi(e.c_str() + row.name.size() + 24), expected++) << row.name;
        std::string meaning(row.meaning);
        meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
        EXPECT_NE(e.find("description=\"" + meaning), std::string::npos) << e;
        if (row.test != DomainTest::finite && row.test != DomainTest::none) {
            EXPECT_NE(e.find(std::string(row.rule)), std::string::npos) << e;
        }
    }
}

// The one version of the project, set in CMakeLists.txt, as the description's
// version and in the name of the tool that wrote it.
TEST_P(ModelDescription, carries_the_project_version) {
    Fmu fmu(GetParam(), archivePath(GetParam()));
    const std::string xml = fmu.files().read("modelDescription.xml");
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "modelDescription.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    const xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_EQ(attribute(root, "version"), PCM_PROJECT_VERSION);
    EXPECT_EQ(attribute(root, "generationTool"), std::string("type471 ") + PCM_PROJECT_VERSION + " (pcm-fmu-describe)");
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(standards, ModelDescription, ::testing::Values(3, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "fmi" + std::to_string(info.param); });

// The checker finds each kind of fault in a broken copy of a real description.
struct Breakage {
    int standard;
    const char* find;
    const char* replace;
    const char* problem;
};

TEST(ModelDescriptionChecker, finds_every_kind_of_fault) {
    const Breakage cases[] = {
        {3, "name=\"density\" valueReference=\"2\"", "name=\"density\" valueReference=\"1\"",
         "value reference 1 is used by conductivity and density"},
        {3, "<Output valueReference=\"21\" dependencies=\"\"/>", "", "meltedFraction is an output but not an Output"},
        {3, "<InitialUnknown valueReference=\"16\"/>", "", "leftSurfaceTemperature is missing from the initial unknowns"},
        {3, "causality=\"parameter\" variability=\"tunable\" initial=\"exact\" unit=\"W/(m.K)\"",
         "causality=\"parameter\" variability=\"continuous\" initial=\"exact\" unit=\"W/(m.K)\"",
         "conductivity: causality parameter with variability continuous is not allowed"},
        {3, "initial=\"calculated\" unit=\"J/m2\"", "initial=\"calculated\" unit=\"J/m2\" start=\"0\"",
         "storedHeat: must not have a start value"},
        {3, "causality=\"input\" variability=\"continuous\" unit=\"W/m2\" start=\"0\"",
         "causality=\"input\" variability=\"continuous\" initial=\"calculated\" unit=\"W/m2\"",
         "rightHeatFlux: initial calculated is not allowed for input/continuous"},
        {3, "<Dimension valueReference=\"6\"/>", "<Dimension valueReference=\"7\"/>",
         "nodeTemperatures: Dimension 7 is not a UInt64 structural parameter"},
        {3, "unit=\"K2\" start=\"4\"", "unit=\"K^2\" start=\"4\"", "peakWidth: unit K^2 is not defined"},
        {3, "causality=\"independent\"", "causality=\"local\"", "0 independent variables"},
        {3, "<Output valueReference=\"16\" dependencies=\"\"/>", "<Output valueReference=\"16\" dependencies=\"17\"/>",
         "dependency 17 is not a known"},
        {2, "<Unknown index=\"17\" dependencies=\"\"/>", "<Unknown index=\"10\" dependencies=\"\"/>",
         "peakTemperature is listed as an output but is input"},
        {2, "<Unknown index=\"22\"/>", "<Unknown index=\"22\"/><Unknown index=\"17\"/>",
         "initial unknown leftSurfaceTemperature listed twice"},
        {2, "causality=\"input\" variability=\"continuous\">", "causality=\"input\" variability=\"continuous\" initial=\"exact\">",
         "input must not have initial"},
        {2, "<Integer min=\"2\" max=\"2147483647\" start=\"11\"/>", "<Integer min=\"2\" max=\"2147483647\"/>",
         "nodeCount: needs a start value"},
        {2, "name=\"leftHeatFlux\"", "name=\"left heat flux\"", "left heat flux: not a structured name"},
    };
    std::map<int, std::string> originals;
    for (int standard : {3, 2}) originals[standard] = Fmu(standard, archivePath(standard)).files().read("modelDescription.xml");
    for (const Breakage& c : cases) {
        std::string xml = originals[c.standard];
        const auto at = xml.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.find;
        xml.replace(at, std::string(c.find).size(), c.replace);
        const std::string problems = joined(checkModelDescription(xml, c.standard));
        EXPECT_NE(problems.find(c.problem), std::string::npos) << "expected: " << c.problem << "\nfound:\n" << problems;
    }
    // Elements out of the schema's order.
    std::string xml = originals[2];
    const auto structure = xml.find("  <ModelStructure>");
    const std::string tail = xml.substr(structure, xml.find("</fmiModelDescription>") - structure);
    xml.erase(structure, tail.size());
    xml.insert(xml.find("  <ModelVariables>"), tail);
    EXPECT_NE(joined(checkModelDescription(xml, 2)).find("element ModelVariables out of order"), std::string::npos);
}

}  // namespace
}  // namespace pcm::fmutest
