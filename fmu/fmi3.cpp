// The FMI 3.0 Co-Simulation entry points: each translates one call of the
// standard to the model and its status back.  Model Exchange, Scheduled
// Execution, event mode, clocks and derivatives are not offered; their
// functions exist (an importer may look every function up) and refuse with
// fmi3Error and a message.
#include <cstring>
#include <string>

#include "fmi3_interface.h"
#include "model.h"

namespace {

using pcm::fmu::Model;
using pcm::fmu::Status;

// Behind every fmi3Instance handle: fmi3InstantiateCoSimulation creates it with new and
// fmi3FreeInstance deletes it. environment and logMessage are declared before model, so they are
// set before the Model constructor runs. Any message the model logs, even during construction,
// reaches the importer's callback through relay.
struct Instance {
    fmi3InstanceEnvironment environment;
    fmi3LogMessageCallback logMessage;
    // The model gets the log sink {&relay, this}, so its messages carry this instance as their
    // context.
    Model model;

    Instance(fmi3InstanceEnvironment env, fmi3LogMessageCallback callback, const char* name, bool loggingOn)
        : environment(env), logMessage(callback), model(pcm::fmu::Standard::fmi3, name, {&relay, this}, loggingOn) {}

    // Passes a Status to the importer's callback by numeric value, so Status must keep the same
    // enumerator values as fmi3Status. A null callback drops the message.
    static void relay(void* context, Status status, const char* category, const char* message) {
        auto* self = static_cast<Instance*>(context);
        if (self->logMessage) self->logMessage(self->environment, static_cast<fmi3Status>(status), category, message);
    }
};

// A plain numeric cast, with the same rule as relay: Status values must equal their fmi3Status
// counterparts.
fmi3Status status(Status s) { return static_cast<fmi3Status>(s); }

// Most entry points that reach the model go through here. A null handle becomes a null model
// pointer given to guardedCall instead of being dereferenced, so guardedCall decides the result of
// that case and of whatever body does.
template <class Call>
fmi3Status call(fmi3Instance instance, Call&& body) {
    auto* self = static_cast<Instance*>(instance);
    return status(pcm::fmu::guardedCall(self ? &self->model : nullptr, body));
}

// Unsupported functions still go through call and Model::unsupported, so the message is logged
// under this instance's name and a null handle takes the same path as any other call.
fmi3Status refuse(fmi3Instance instance, const char* function, const char* why) {
    return call(instance, [&](Model& m) { return m.unsupported(function, why); });
}

constexpr const char* kCoSimulationOnly = "this FMU offers Co-Simulation only";
constexpr const char* kNoEvents = "this FMU has no event mode and no clocks";

// Treats a null name, an empty name and a name made only of spaces, tabs, newlines or carriage
// returns as blank. For example, " \t" gives true and " a" gives false at the a.
bool blank(const char* text) {
    if (!text) return true;
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}

// Used while there is no Instance yet, so the message goes straight to the importer's callback
// with fmi3Error and category logStatusError, or nowhere if the callback is null.
void tell(fmi3InstanceEnvironment environment, fmi3LogMessageCallback logMessage, const std::string& message) {
    if (logMessage) logMessage(environment, fmi3Error, "logStatusError", message.c_str());
}

// T is not used in the body and only tells the instantiations apart. nvr 0 succeeds. Otherwise the
// call fails and names only vr[0], with "?" if vr is null.
template <class T>
fmi3Status noSuchType(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, const char* type) {
    return call(instance, [&](Model& m) {
        if (nvr == 0) return Status::ok;
        return m.fail("value reference " + (vr ? std::to_string(vr[0]) : std::string("?")) + " is not a " + type +
                      " variable");
    });
}

}  // namespace

// Version string of the standard these entry points implement.
const char* fmi3GetVersion(void) { return "3.0"; }

fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                               const fmi3String categories[]) {
    return call(instance, [&](Model& m) { return m.setDebugLogging(loggingOn, nCategories, categories); });
}

// Checks the name, the token, eventModeUsed and nRequiredIntermediateVariables in that order. The
// first failure logs through tell and returns null, and no Instance is made. The resource path,
// visible, earlyReturnAllowed and the intermediate-update callback are ignored.
fmi3Instance fmi3InstantiateCoSimulation(fmi3String instanceName, fmi3String instantiationToken,
                                         fmi3String /*resourcePath*/, fmi3Boolean /*visible*/, fmi3Boolean loggingOn,
                                         fmi3Boolean eventModeUsed, fmi3Boolean /*earlyReturnAllowed*/,
                                         const fmi3ValueReference /*requiredIntermediateVariables*/[],
                                         size_t nRequiredIntermediateVariables,
                                         fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
                                         fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
    // Keeps exceptions from std::string, new or the Model constructor from crossing the C
    // interface; such a failure returns null without a message.
    try {
        if (blank(instanceName)) {
            tell(instanceEnvironment, logMessage, "fmi3InstantiateCoSimulation: the instance name is empty");
            return nullptr;
        }
        // A null token fails as a mismatch. PCM_FMU_INSTANTIATION_TOKEN must expand to a string
        // literal, because the message below joins it with adjacent literals at compile time.
        if (!instantiationToken || std::strcmp(instantiationToken, PCM_FMU_INSTANTIATION_TOKEN) != 0) {
            tell(instanceEnvironment, logMessage,
                 std::string(instanceName) + ": instantiationToken '" + (instantiationToken ? instantiationToken : "") +
                     "' is not this binary's " PCM_FMU_INSTANTIATION_TOKEN
                     ": the modelDescription.xml belongs to another build of the FMU");
            return nullptr;
        }
        if (eventModeUsed) {
            tell(instanceEnvironment, logMessage,
                 std::string(instanceName) + ": eventModeUsed is true, but this FMU has no event mode");
            return nullptr;
        }
        if (nRequiredIntermediateVariables > 0) {
            tell(instanceEnvironment, logMessage,
                 std::string(instanceName) + ": this FMU has no variables for intermediate update");
            return nullptr;
        }
        // The importer owns the returned Instance until it passes it to fmi3FreeInstance.
        return new Instance(instanceEnvironment, logMessage, instanceName, loggingOn);
    } catch (...) {
        return nullptr;
    }
}

// Logs the refusal and returns null without creating an Instance. A null instanceName is replaced
// by "" before it reaches std::string.
fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean,
                                          fmi3InstanceEnvironment instanceEnvironment,
                                          fmi3LogMessageCallback logMessage) {
    tell(instanceEnvironment, logMessage,
         std::string(instanceName ? instanceName : "") + ": fmi3InstantiateModelExchange: " + kCoSimulationOnly);
    return nullptr;
}

fmi3Instance fmi3InstantiateScheduledExecution(fmi3String instanceName, fmi3String, fmi3String, fmi3Boolean,
                                               fmi3Boolean, fmi3InstanceEnvironment instanceEnvironment,
                                               fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback,
                                               fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback) {
    tell(instanceEnvironment, logMessage,
         std::string(instanceName ? instanceName : "") + ": fmi3InstantiateScheduledExecution: " + kCoSimulationOnly);
    return nullptr;
}

// Deleting null does nothing. Any other handle must come from fmi3InstantiateCoSimulation and must
// not be used after this call.
void fmi3FreeInstance(fmi3Instance instance) { delete static_cast<Instance*>(instance); }

// The tolerance arguments are dropped; only the start time and the stop-time pair reach the model.
fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean /*toleranceDefined*/,
                                       fmi3Float64 /*tolerance*/, fmi3Float64 startTime, fmi3Boolean stopTimeDefined,
                                       fmi3Float64 stopTime) {
    return call(instance, [&](Model& m) { return m.enterInitializationMode(startTime, stopTimeDefined, stopTime); });
}

fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
    return call(instance, [&](Model& m) { return m.exitInitializationMode(); });
}

fmi3Status fmi3EnterEventMode(fmi3Instance instance) { return refuse(instance, "fmi3EnterEventMode", kNoEvents); }

fmi3Status fmi3Terminate(fmi3Instance instance) {
    return call(instance, [&](Model& m) { return m.terminate(); });
}

fmi3Status fmi3Reset(fmi3Instance instance) {
    return call(instance, [&](Model& m) { return m.reset(); });
}

// nValues is passed on, so Model::getReals checks it against nvr; the integer getters and setters
// below make that check themselves.
fmi3Status fmi3GetFloat64(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, fmi3Float64 values[],
                          size_t nValues) {
    return call(instance, [&](Model& m) { return m.getReals(vr, nvr, values, nValues); });
}

fmi3Status fmi3SetFloat64(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr,
                          const fmi3Float64 values[], size_t nValues) {
    return call(instance, [&](Model& m) { return m.setReals(vr, nvr, values, nValues); });
}

// UInt64 reads go to getNodeCount, which takes no nValues, so a mismatch is rejected here first.
fmi3Status fmi3GetUInt64(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, fmi3UInt64 values[],
                         size_t nValues) {
    return call(instance, [&](Model& m) {
        if (nValues != nvr) return m.fail("fmi3GetUInt64: nValues does not match the variables asked for");
        return m.getNodeCount(vr, nvr, values);
    });
}

// Same check as fmi3GetUInt64, for writes through setNodeCount.
fmi3Status fmi3SetUInt64(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, const fmi3UInt64 values[],
                         size_t nValues) {
    return call(instance, [&](Model& m) {
        if (nValues != nvr) return m.fail("fmi3SetUInt64: nValues does not match the variables given");
        return m.setNodeCount(vr, nvr, values);
    });
}

// Int32 reads go to getSubStepCount after the same count check.
fmi3Status fmi3GetInt32(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, fmi3Int32 values[],
                        size_t nValues) {
    return call(instance, [&](Model& m) {
        if (nValues != nvr) return m.fail("fmi3GetInt32: nValues does not match the variables asked for");
        return m.getSubStepCount(vr, nvr, values);
    });
}

// Every write with nvr above 0 fails and values are never read. Only vr[0] is examined, and
// kSubStepCount gets its own message because that variable is computed.
fmi3Status fmi3SetInt32(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, const fmi3Int32[],
                        size_t) {
    return call(instance, [&](Model& m) {
        if (nvr == 0) return Status::ok;
        if (vr && vr[0] == pcm::fmu::kSubStepCount) return m.fail("cannot set subStepCount: it is computed by the FMU");
        return m.fail("value reference " + (vr ? std::to_string(vr[0]) : std::string("?")) + " is not an Int32 variable");
    });
}

// The types this FMU has no variables of.
#define PCM_NO_SUCH_TYPE(Name, Type)                                                                               \
    fmi3Status fmi3Get##Name(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, Type[], size_t) {    \
        return noSuchType<Type>(instance, vr, nvr, #Name);                                                         \
    }                                                                                                              \
    fmi3Status fmi3Set##Name(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, const Type[],       \
                             size_t) {                                                                             \
        return noSuchType<Type>(instance, vr, nvr, #Name);                                                         \
    }
// Each use defines both fmi3GetName and fmi3SetName, which hand #Name to noSuchType. For example,
// PCM_NO_SUCH_TYPE(Int8, fmi3Int8) defines fmi3GetInt8 and fmi3SetInt8, whose error names the type
// Int8.
PCM_NO_SUCH_TYPE(Float32, fmi3Float32)
PCM_NO_SUCH_TYPE(Int8, fmi3Int8)
PCM_NO_SUCH_TYPE(UInt8, fmi3UInt8)
PCM_NO_SUCH_TYPE(Int16, fmi3Int16)
PCM_NO_SUCH_TYPE(UInt16, fmi3UInt16)
PCM_NO_SUCH_TYPE(UInt32, fmi3UInt32)
PCM_NO_SUCH_TYPE(Int64, fmi3Int64)
PCM_NO_SUCH_TYPE(Boolean, fmi3Boolean)
PCM_NO_SUCH_TYPE(String, fmi3String)
#undef PCM_NO_SUCH_TYPE

fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, size_t[], fmi3Binary[],
                         size_t) {
    // Binary is written out by hand because its getter and setter also take an array of value
    // sizes, which the macro's signature has no slot for.
    return noSuchType<fmi3Binary>(instance, vr, nvr, "Binary");
}
fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, const size_t[],
                         const fmi3Binary[], size_t) {
    return noSuchType<fmi3Binary>(instance, vr, nvr, "Binary");
}
// Clock accessors take no nValues argument, so they are also written out by hand.
fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, fmi3Clock[]) {
    return noSuchType<fmi3Clock>(instance, vr, nvr, "Clock");
}
fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr, const fmi3Clock[]) {
    return noSuchType<fmi3Clock>(instance, vr, nvr, "Clock");
}

// Refused with a reason pointing the importer to the dependencies in the model description.
fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance, fmi3ValueReference, size_t*) {
    return refuse(instance, "fmi3GetNumberOfVariableDependencies",
                  "the dependencies are those of the model description (providesPerElementDependencies is false)");
}
fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference, size_t[], fmi3ValueReference[],
                                       size_t[], fmi3DependencyKind[], size_t) {
    return refuse(instance, "fmi3GetVariableDependencies",
                  "the dependencies are those of the model description (providesPerElementDependencies is false)");
}

// The function and parameter names are passed so that the model's messages can name the failing
// call.
fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    return call(instance, [&](Model& m) { return m.getState(FMUState, "fmi3GetFMUState", "FMUState"); });
}

// Restoring a state goes straight to Model::setState with no extra checks here.
fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
    return call(instance, [&](Model& m) { return m.setState(FMUState); });
}

fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    return call(instance, [&](Model& m) { return m.freeState(FMUState, "fmi3FreeFMUState"); });
}

// The importer uses the size reported here to size the buffer it passes to fmi3SerializeFMUState.
fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState, size_t* size) {
    return call(instance,
                [&](Model& m) { return m.serializedStateSize(FMUState, size, "fmi3SerializedFMUStateSize"); });
}

fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState, fmi3Byte serializedState[],
                                 size_t size) {
    return call(instance, [&](Model& m) {
        return m.serializeState(FMUState, serializedState, size, "fmi3SerializeFMUState");
    });
}

// The new state handle is written through FMUState; "FMUState" names that out parameter in
// messages.
fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[], size_t size,
                                   fmi3FMUState* FMUState) {
    return call(instance, [&](Model& m) {
        return m.deserializeState(serializedState, size, FMUState, "fmi3DeserializeFMUState", "FMUState");
    });
}

// Directional and adjoint derivatives are refused, matching the capability flags named in the
// messages.
fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                        const fmi3ValueReference[], size_t, const fmi3Float64[], size_t, fmi3Float64[],
                                        size_t) {
    return refuse(instance, "fmi3GetDirectionalDerivative", "providesDirectionalDerivatives is false");
}
fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                    const fmi3ValueReference[], size_t, const fmi3Float64[], size_t, fmi3Float64[],
                                    size_t) {
    return refuse(instance, "fmi3GetAdjointDerivative", "providesAdjointDerivatives is false");
}

// Configuration mode is not refused; both transitions go to the model.
fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
    return call(instance, [&](Model& m) { return m.enterConfigurationMode(); });
}
fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
    return call(instance, [&](Model& m) { return m.exitConfigurationMode(); });
}

// The interval and shift accessors exist only for clocks, so each one refuses with kNoEvents.
fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t, fmi3Float64[],
                                  fmi3IntervalQualifier[]) {
    return refuse(instance, "fmi3GetIntervalDecimal", kNoEvents);
}
fmi3Status fmi3GetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t, fmi3UInt64[],
                                   fmi3UInt64[], fmi3IntervalQualifier[]) {
    return refuse(instance, "fmi3GetIntervalFraction", kNoEvents);
}
fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t, fmi3Float64[]) {
    return refuse(instance, "fmi3GetShiftDecimal", kNoEvents);
}
fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t, fmi3UInt64[],
                                fmi3UInt64[]) {
    return refuse(instance, "fmi3GetShiftFraction", kNoEvents);
}
fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t, const fmi3Float64[]) {
    return refuse(instance, "fmi3SetIntervalDecimal", kNoEvents);
}
fmi3Status fmi3SetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t, const fmi3UInt64[],
                                   const fmi3UInt64[]) {
    return refuse(instance, "fmi3SetIntervalFraction", kNoEvents);
}
fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t, const fmi3Float64[]) {
    return refuse(instance, "fmi3SetShiftDecimal", kNoEvents);
}
fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t, const fmi3UInt64[],
                                const fmi3UInt64[]) {
    return refuse(instance, "fmi3SetShiftFraction", kNoEvents);
}
// Discrete-state evaluation and update belong to event handling and are refused the same way.
fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
    return refuse(instance, "fmi3EvaluateDiscreteStates", kNoEvents);
}
fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean*, fmi3Boolean*, fmi3Boolean*, fmi3Boolean*,
                                    fmi3Boolean*, fmi3Float64*) {
    return refuse(instance, "fmi3UpdateDiscreteStates", kNoEvents);
}

// These functions serve only Model Exchange, so each one refuses with kCoSimulationOnly.
fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
    return refuse(instance, "fmi3EnterContinuousTimeMode", kCoSimulationOnly);
}
fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance, fmi3Boolean, fmi3Boolean*, fmi3Boolean*) {
    return refuse(instance, "fmi3CompletedIntegratorStep", kCoSimulationOnly);
}
fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64) {
    return refuse(instance, "fmi3SetTime", kCoSimulationOnly);
}
fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64[], size_t) {
    return refuse(instance, "fmi3SetContinuousStates", kCoSimulationOnly);
}
fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64[], size_t) {
    return refuse(instance, "fmi3GetContinuousStateDerivatives", kCoSimulationOnly);
}
fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64[], size_t) {
    return refuse(instance, "fmi3GetEventIndicators", kCoSimulationOnly);
}
fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64[], size_t) {
    return refuse(instance, "fmi3GetContinuousStates", kCoSimulationOnly);
}
fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64[], size_t) {
    return refuse(instance, "fmi3GetNominalsOfContinuousStates", kCoSimulationOnly);
}
fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t*) {
    return refuse(instance, "fmi3GetNumberOfEventIndicators", kCoSimulationOnly);
}
fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t*) {
    return refuse(instance, "fmi3GetNumberOfContinuousStates", kCoSimulationOnly);
}

// Refused with kNoEvents, grouping step mode with event mode.
fmi3Status fmi3EnterStepMode(fmi3Instance instance) { return refuse(instance, "fmi3EnterStepMode", kNoEvents); }

// Refused, matching a maximum output-derivative order of 0.
fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference[], size_t, const fmi3Int32[],
                                    fmi3Float64[], size_t) {
    return refuse(instance, "fmi3GetOutputDerivatives", "maxOutputDerivativeOrder is 0");
}

// The output flags are written after the model's step whatever its status, and null pointers are
// skipped. eventHandlingNeeded, terminateSimulation and earlyReturn are always false.
// lastSuccessfulTime is read from m.time() after the step, so on failure it reports wherever the
// model's clock stands. noSetFMUStatePriorToCurrentPoint is ignored.
fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint, fmi3Float64 communicationStepSize,
                      fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/, fmi3Boolean* eventHandlingNeeded,
                      fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
    return call(instance, [&](Model& m) {
        const Status s = m.doStep(currentCommunicationPoint, communicationStepSize);
        if (eventHandlingNeeded) *eventHandlingNeeded = false;
        if (terminateSimulation) *terminateSimulation = false;
        if (earlyReturn) *earlyReturn = false;
        if (lastSuccessfulTime) *lastSuccessfulTime = m.time();
        return s;
    });
}

// Model partitions belong to Scheduled Execution, which fmi3InstantiateScheduledExecution refuses,
// so this refuses too.
fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference, fmi3Float64) {
    return refuse(instance, "fmi3ActivateModelPartition", kCoSimulationOnly);
}
