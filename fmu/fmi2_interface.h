// The FMI 2.0 C interface this FMU implements, declared from the published
// standard (Functional Mock-up Interface 2.0, section 2.1 "FMI Application
// Programming Interface" and section 4.2 for Co-Simulation): the platform
// types of the "default" type platform, the status enumerations, the callback
// structure and the common and Co-Simulation functions, by the standard's
// names and signatures.  A shared library exports them without a prefix.
#pragma once

#include <cstddef>

#include "fmi_export.h"

extern "C" {

// Opaque handle returned by fmi2Instantiate and passed back as the first argument of every other
// function; only the FMU knows what it points to.
typedef void* fmi2Component;
// The importer sets this in the callback structure and gets it back unchanged as the first
// argument of logger and stepFinished, so it can find its own context.
typedef void* fmi2ComponentEnvironment;
// Opaque handle to a saved instance state; fmi2GetFMUstate or fmi2DeSerializeFMUstate creates it
// and fmi2FreeFMUstate releases it.
typedef void* fmi2FMUstate;
// Value references name variables by the numbers the model description gives them, not by position
// in any array.
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
// Booleans cross the interface as int, and C reads any nonzero value as true, so test against
// fmi2False rather than comparing with fmi2True.
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char* fmi2String;
// Element type of the buffers filled by fmi2SerializeFMUstate and read by fmi2DeSerializeFMUstate.
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

// The enumerators are 0 to 5 in declaration order, and fmi2OK through fmi2Fatal rise in severity;
// fmi2Pending is outside that scale and belongs to asynchronous fmi2DoStep.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;
// Selects which value the fmi2Get*Status functions report.
typedef enum { fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime, fmi2Terminated } fmi2StatusKind;

// The logger is variadic: message is a printf-style format and any arguments it needs follow it.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment componentEnvironment, fmi2String instanceName,
                                   fmi2Status status, fmi2String category, fmi2String message, ...);
// Shaped like calloc: a block for nobj objects of size bytes each.
typedef void* (*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void* obj);
// Called by an asynchronous fmi2DoStep that first returned fmi2Pending, to report the final
// status.
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment componentEnvironment, fmi2Status status);

// Every member is const, so a value of this type must be filled by its initializer when it is
// declared; fmi2Instantiate receives it by pointer.
typedef struct {
    const fmi2CallbackLogger logger;
    const fmi2CallbackAllocateMemory allocateMemory;
    const fmi2CallbackFreeMemory freeMemory;
    const fmi2StepFinished stepFinished;
    const fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

}  // extern "C"

// Common functions.
PCM_FMI_EXPORT const char* fmi2GetTypesPlatform(void);
PCM_FMI_EXPORT const char* fmi2GetVersion(void);
// When nCategories is 0, loggingOn applies to all log categories at once.
PCM_FMI_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                              const fmi2String categories[]);
// Returns null when an instance cannot be created; fmuGUID is checked against the model
// description's GUID.
PCM_FMI_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                             fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                                             fmi2Boolean visible, fmi2Boolean loggingOn);
// After this call the handle must not be passed to any function again.
PCM_FMI_EXPORT void fmi2FreeInstance(fmi2Component c);
// Belongs before fmi2EnterInitializationMode; stopTime counts only when stopTimeDefined is true.
PCM_FMI_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                              fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime);
PCM_FMI_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c);
PCM_FMI_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c);
PCM_FMI_EXPORT fmi2Status fmi2Terminate(fmi2Component c);
PCM_FMI_EXPORT fmi2Status fmi2Reset(fmi2Component c);
// Each getter fills value[i] for vr[i], for every i below nvr.
PCM_FMI_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]);
PCM_FMI_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         fmi2Integer value[]);
PCM_FMI_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         fmi2Boolean value[]);
// The returned strings belong to the FMU, not to the caller.
PCM_FMI_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        fmi2String value[]);
PCM_FMI_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Real value[]);
PCM_FMI_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         const fmi2Integer value[]);
PCM_FMI_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         const fmi2Boolean value[]);
PCM_FMI_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2String value[]);
// Saved states stay valid until fmi2FreeFMUstate; fmi2SetFMUstate can restore one any number of
// times.
PCM_FMI_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate);
PCM_FMI_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate);
PCM_FMI_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate);
// The size reported here is the buffer size fmi2SerializeFMUstate expects in its size argument.
PCM_FMI_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size);
PCM_FMI_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                                size_t size);
PCM_FMI_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                                  fmi2FMUstate* FMUstate);
// Multiplies the Jacobian of the unknowns with respect to the knowns by the seed vector dvKnown
// and writes the result to dvUnknown.
PCM_FMI_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                                       size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                                       size_t nKnown, const fmi2Real dvKnown[], fmi2Real dvUnknown[]);

// Co-Simulation.
PCM_FMI_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                      const fmi2Integer order[], const fmi2Real value[]);
// order[i] gives the derivative order that value[i] holds for variable vr[i].
PCM_FMI_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                       const fmi2Integer order[], fmi2Real value[]);
// Advances from currentCommunicationPoint by communicationStepSize; a true last argument promises
// that no fmi2SetFMUstate will roll back to before the current point.
PCM_FMI_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                     fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint);
PCM_FMI_EXPORT fmi2Status fmi2CancelStep(fmi2Component c);
// The fmi2Get*Status family is keyed by fmi2StatusKind; each function returns only the kinds of
// its own value type.
PCM_FMI_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value);
PCM_FMI_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value);
PCM_FMI_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value);
PCM_FMI_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value);
PCM_FMI_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value);
