// The FMI 2.0 Co-Simulation entry points: each translates one call of the
// standard to the model and its status back.  Asynchronous steps, input
// interpolation, output derivatives and directional derivatives are not
// offered; their functions refuse with fmi2Error and a message.
#include <cstring>
#include <string>

#include "fmi2_interface.h"
#include "model.h"

namespace {

using pcm::fmu::Model;
using pcm::fmu::Status;

struct Instance {
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment environment;
    Model model;

    Instance(const fmi2CallbackFunctions& functions, const char* name, bool loggingOn)
        : logger(functions.logger),
          environment(functions.componentEnvironment),
          model(pcm::fmu::Standard::fmi2, name, {&relay, this}, loggingOn) {}

    // The logger takes a printf format; the message goes in as an argument so
    // that a per cent sign in it is printed, not read as a conversion.
    static void relay(void* context, Status status, const char* category, const char* message) {
        auto* self = static_cast<Instance*>(context);
        if (self->logger)
            self->logger(self->environment, self->model.instanceName().c_str(), static_cast<fmi2Status>(status),
                         category, "%s", message);
    }
};

fmi2Status status(Status s) { return static_cast<fmi2Status>(s); }

template <class Call>
fmi2Status call(fmi2Component c, Call&& body) {
    auto* self = static_cast<Instance*>(c);
    return status(pcm::fmu::guardedCall(self ? &self->model : nullptr, body));
}

fmi2Status refuse(fmi2Component c, const char* function, const char* why) {
    return call(c, [&](Model& m) { return m.unsupported(function, why); });
}

// The types this FMU has no variables of.
fmi2Status noSuchType(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const char* type) {
    return call(c, [&](Model& m) {
        if (nvr == 0) return Status::ok;
        return m.fail("value reference " + std::to_string(vr ? vr[0] : 0) + " is not a " + type + " variable");
    });
}

void tell(const fmi2CallbackFunctions* functions, const char* instanceName, const std::string& message) {
    if (functions && functions->logger)
        functions->logger(functions->componentEnvironment, instanceName ? instanceName : "", fmi2Error,
                          "logStatusError", "%s", message.c_str());
}

}  // namespace

const char* fmi2GetTypesPlatform(void) { return "default"; }
const char* fmi2GetVersion(void) { return "2.0"; }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
    return call(c, [&](Model& m) { return m.setDebugLogging(loggingOn != fmi2False, nCategories, categories); });
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String /*fmuResourceLocation*/, const fmi2CallbackFunctions* functions,
                              fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
    try {
        if (!functions) return nullptr;
        if (!instanceName || !*instanceName) {
            tell(functions, instanceName, "fmi2Instantiate: the instance name is empty");
            return nullptr;
        }
        if (fmuType != fmi2CoSimulation) {
            tell(functions, instanceName, "fmi2Instantiate: this FMU offers Co-Simulation only");
            return nullptr;
        }
        if (!fmuGUID || std::strcmp(fmuGUID, PCM_FMU_INSTANTIATION_TOKEN) != 0) {
            tell(functions, instanceName,
                 std::string("fmi2Instantiate: GUID '") + (fmuGUID ? fmuGUID : "") +
                     "' is not this binary's " PCM_FMU_INSTANTIATION_TOKEN
                     ": the modelDescription.xml belongs to another build of the FMU");
            return nullptr;
        }
        return new Instance(*functions, instanceName, loggingOn != fmi2False);
    } catch (...) {
        return nullptr;
    }
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Instance*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/, fmi2Real /*tolerance*/,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    return call(c, [&](Model& m) { return m.setupExperiment(startTime, stopTimeDefined != fmi2False, stopTime); });
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return call(c, [&](Model& m) { return m.enterInitializationMode(); });
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return call(c, [&](Model& m) { return m.exitInitializationMode(); });
}

fmi2Status fmi2Terminate(fmi2Component c) {
    return call(c, [&](Model& m) { return m.terminate(); });
}

fmi2Status fmi2Reset(fmi2Component c) {
    return call(c, [&](Model& m) { return m.reset(); });
}

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    return call(c, [&](Model& m) { return m.getReals(vr, nvr, value, nvr); });
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
    return call(c, [&](Model& m) { return m.setReals(vr, nvr, value, nvr); });
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]) {
    return call(c, [&](Model& m) { return m.getIntegers(vr, nvr, value); });
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]) {
    return call(c, [&](Model& m) { return m.setIntegers(vr, nvr, value); });
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean[]) {
    return noSuchType(c, vr, nvr, "Boolean");
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean[]) {
    return noSuchType(c, vr, nvr, "Boolean");
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String[]) {
    return noSuchType(c, vr, nvr, "String");
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String[]) {
    return noSuchType(c, vr, nvr, "String");
}

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    return call(c, [&](Model& m) { return m.getState(FMUstate, "fmi2GetFMUstate", "FMUstate"); });
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    return call(c, [&](Model& m) { return m.setState(FMUstate); });
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    return call(c, [&](Model& m) { return m.freeState(FMUstate, "fmi2FreeFMUstate"); });
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size) {
    return call(c, [&](Model& m) { return m.serializedStateSize(FMUstate, size, "fmi2SerializedFMUstateSize"); });
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[], size_t size) {
    return call(c, [&](Model& m) {
        return m.serializeState(FMUstate, reinterpret_cast<unsigned char*>(serializedState), size,
                                "fmi2SerializeFMUstate");
    });
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* FMUstate) {
    return call(c, [&](Model& m) {
        return m.deserializeState(reinterpret_cast<const unsigned char*>(serializedState), size, FMUstate,
                                  "fmi2DeSerializeFMUstate", "FMUstate");
    });
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[], fmi2Real[]) {
    return refuse(c, "fmi2GetDirectionalDerivative", "providesDirectionalDerivative is false");
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t, const fmi2Integer[],
                                       const fmi2Real[]) {
    return refuse(c, "fmi2SetRealInputDerivatives",
                  "canInterpolateInputs is false: the inputs are held through each step");
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t, const fmi2Integer[],
                                        fmi2Real[]) {
    return refuse(c, "fmi2GetRealOutputDerivatives", "maxOutputDerivativeOrder is 0");
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
    return call(c, [&](Model& m) { return m.doStep(currentCommunicationPoint, communicationStepSize); });
}

fmi2Status fmi2CancelStep(fmi2Component c) {
    return refuse(c, "fmi2CancelStep", "doStep always finishes before it returns");
}

// Every step finishes before doStep returns: there is never a pending step,
// so only the last successful time and the termination flag have answers.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) {
    return call(c, [&](Model&) { return Status::discard; });
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    return call(c, [&](Model& m) {
        if (s != fmi2LastSuccessfulTime || !value) return Status::discard;
        *value = m.time();
        return Status::ok;
    });
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
    return call(c, [&](Model&) { return Status::discard; });
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
    return call(c, [&](Model&) {
        if (s != fmi2Terminated || !value) return Status::discard;
        *value = fmi2False;
        return Status::ok;
    });
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
    return call(c, [&](Model&) { return Status::discard; });
}
