#include "type471.h"

#include <memory>
#include <new>
#include <type_traits>

#include "decimal.h"
#include "host_protocol.h"
#include "host_kernel.h"
#include "notice.h"
#include "text.h"
#include "unit_life.h"

namespace pcm {
namespace {

using namespace host;

// One layer per unit number, so that several PCM layers in one simulation keep
// their own temperatures.  A short singly linked list: a simulation has few
// units, and nodes are allocated without exceptions so that a failed
// allocation is reported rather than fatal.
struct UnitNode {
    UnitRecord record;
    std::unique_ptr<UnitNode> next;
};

struct UnitList {
    std::unique_ptr<UnitNode> head;
    // Unlinks one node at a time: a recursive chain of destructors could
    // exhaust the stack for a host that created very many units.
    void clear() {
        while (head) head = std::move(head->next);
    }
    ~UnitList() { clear(); }
};

UnitList unitList;
std::unique_ptr<UnitNode>& units = unitList.head;

UnitRecord* findUnit(std::int32_t unitNumber) {
    for (UnitNode* node = units.get(); node; node = node->next.get())
        if (node->record.unitNumber == unitNumber) return &node->record;
    return nullptr;
}

UnitRecord* findOrAddUnit(std::int32_t unitNumber) {
    if (UnitRecord* unit = findUnit(unitNumber)) return unit;
    std::unique_ptr<UnitNode> node(new (std::nothrow) UnitNode);
    if (!node) return nullptr;
    node->record.unitNumber = unitNumber;
    node->next = std::move(units);
    units = std::move(node);
    return &units->record;
}

void removeUnit(std::int32_t unitNumber) {
    for (std::unique_ptr<UnitNode>* link = &units; *link; link = &(*link)->next) {
        if ((*link)->record.unitNumber == unitNumber) {
            *link = std::move((*link)->next);
            return;
        }
    }
}

void sendFatal(const char* what, double nodeCountParameter, std::int32_t unitNumber, std::int32_t typeNumber) {
    char value[32];
    formatShort(nodeCountParameter, value, sizeof value);
    static_assert(kNodeCountParameter < 9, "the parameter's number is one digit");
    const char number[] = {static_cast<char>('1' + kNodeCountParameter), '\0'};
    char message[200];
    std::size_t n = 0;
    const char* const parts[] = {kParameterNames[kNodeCountParameter], " (parameter ", number, ") = ", value, ": ",
                                 what, "; no layer was created"};
    for (const char* part : parts) n += copyCut(part, message + n, sizeof message - n);
    sendNotice(message, kFatalSeverity, unitNumber, typeNumber);
}

void initializeUnit(const UnitCall& call, double nodeCountParameter, std::int32_t unitNumber, std::int32_t typeNumber) {
    if (!isUsableNodeCount(nodeCountParameter)) {
        removeUnit(unitNumber);
        sendFatal("a layer needs at least 1 node and at most 2147483647", nodeCountParameter, unitNumber, typeNumber);
        return;
    }
    UnitRecord* unit = findOrAddUnit(unitNumber);
    if (!unit) {
        sendFatal("out of memory", nodeCountParameter, unitNumber, typeNumber);
        return;
    }
    unit->typeNumber = typeNumber;
    formatNotice(call.sub.subStep, unit->noticeText);
    sendNotice(unit->noticeText, kNoticeSeverity, unitNumber, typeNumber);
    if (startUnitLayer(unit->layer, nodeCountParameter, call.in) != LayerStart::created) {
        removeUnit(unitNumber);
        sendFatal("the node arrays could not be allocated", nodeCountParameter, unitNumber, typeNumber);
    }
}

}  // namespace

namespace detail {

const UnitRecord* findUnitRecord(std::int32_t unitNumber) { return findUnit(unitNumber); }

const LayerState* findUnitState(std::int32_t unitNumber) {
    const UnitRecord* unit = findUnit(unitNumber);
    return unit ? &unit->layer : nullptr;
}

void releaseAllUnits() { unitList.clear(); }

}  // namespace detail
}  // namespace pcm

static_assert(std::is_same_v<decltype(&TYPE471), pcm::host::Entry>, "TYPE471 must have the host's entry signature");

std::int32_t TYPE471(double* time, double* inputs, double* outputs, double* /*fourth*/, double* /*fifth*/,
                     double* parameters, std::int32_t* info) {
    using namespace pcm;
    using namespace pcm::host;
    // Without the kernel's routines nothing can be done, and nothing of the
    // host's is touched.
    if (!kernelBound()) return 1;
    // A host always passes its arrays; a caller that does not must not be
    // taken down by the component.  Without info nothing can be read or
    // reported; without another array the call reports it and does nothing.
    if (!info) return 1;
    const std::int32_t unitNumber = info[kUnitNumberSlot];
    const std::int32_t typeNumber = info[kTypeNumberSlot];
    const char* missing = !time ? "time" : !inputs ? "inputs" : !outputs ? "outputs" : !parameters ? "parameters" : nullptr;
    if (missing) {
        char message[100];
        std::size_t n = 0;
        for (const char* part : {"called without its ", missing, " array (a null pointer); the call did nothing"})
            n += copyCut(part, message + n, sizeof message - n);
        sendNotice(message, kFatalSeverity, unitNumber, typeNumber);
        return 1;
    }
    UnitRecord* unit = findUnit(unitNumber);
    if (unit) unit->typeNumber = typeNumber;

    const UnitCall call = readUnitCall(parameters, inputs, TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP());

    info[kOutputCountSlot] = kOutputCount;
    info[kStoredCountSlot] = 0;
    info[kDerivedCountSlot] = 0;

    if (info[kCallKindSlot] == kVersionCall) {
        info[kVersionSlot] = kHostVersion;
        return 1;
    }
    if (info[kEndOfRunSlot] == kEndOfRun) {
        removeUnit(unitNumber);
        return 1;
    }
    if (info[kConvergedSlot] > 0) return 1;

    if (info[kCallKindSlot] == kInitializationCall) {
        initializeUnit(call, parameters[kNodeCountParameter], unitNumber, typeNumber);
        info[kDerivedCountSlot] = 0;
        info[kOutputCountSlot] = kOutputCount;
        info[kStoredCountSlot] = 1;
        std::int32_t option = 1, inputCount = kInputCount, parameterCount = kParameterCount,
                     derivativeCount = kDerivativeCount;
        TYPECK(&option, info, &inputCount, &parameterCount, &derivativeCount);
        return 1;
    }

    const double firstStep =
        firstStepTime(TRNSYSFUNCTIONS_mp_GETSIMULATIONSTARTTIME(), TRNSYSFUNCTIONS_mp_GETSIMULATIONTIMESTEP());
    const SurfaceTemperatures surfaces =
        unit && advancesAt(*time, firstStep, unit->layer) ? advanceUnit(unit->layer, call) : SurfaceTemperatures{};
    outputs[kLeftSurfaceTemperatureOutput] = surfaces.left;
    outputs[kRightSurfaceTemperatureOutput] = surfaces.right;
    return 1;
}
