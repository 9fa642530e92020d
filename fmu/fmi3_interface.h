// The FMI 3.0 C interface this FMU implements, declared from the published
// standard (Functional Mock-up Interface 3.0, chapter 2.2 "FMI Application
// Programming Interface"): the platform types, the status and dependency
// enumerations, the callback types and every function of the three interface
// types, by the standard's names and signatures.  A shared library exports the
// functions under these names, without a model-identifier prefix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fmi_export.h"

extern "C" {

typedef void* fmi3Instance;
typedef void* fmi3InstanceEnvironment;
typedef void* fmi3FMUState;
typedef std::uint32_t fmi3ValueReference;

typedef float fmi3Float32;
typedef double fmi3Float64;
typedef std::int8_t fmi3Int8;
typedef std::uint8_t fmi3UInt8;
typedef std::int16_t fmi3Int16;
typedef std::uint16_t fmi3UInt16;
typedef std::int32_t fmi3Int32;
typedef std::uint32_t fmi3UInt32;
typedef std::int64_t fmi3Int64;
typedef std::uint64_t fmi3UInt64;
typedef bool fmi3Boolean;
typedef char fmi3Char;
typedef const fmi3Char* fmi3String;
typedef std::uint8_t fmi3Byte;
typedef const fmi3Byte* fmi3Binary;
typedef bool fmi3Clock;

typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;
typedef enum { fmi3Independent, fmi3Constant, fmi3Fixed, fmi3Tunable, fmi3Discrete, fmi3Dependent } fmi3DependencyKind;
typedef enum { fmi3IntervalNotYetKnown, fmi3IntervalUnchanged, fmi3IntervalChanged } fmi3IntervalQualifier;

typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment, fmi3Status status,
                                       fmi3String category, fmi3String message);
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
typedef void (*fmi3IntermediateUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment,
                                               fmi3Float64 intermediateUpdateTime,
                                               fmi3Boolean intermediateVariableSetRequested,
                                               fmi3Boolean intermediateVariableGetAllowed,
                                               fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
                                               fmi3Boolean* earlyReturnRequested, fmi3Float64* earlyReturnTime);
typedef void (*fmi3LockPreemptionCallback)();
typedef void (*fmi3UnlockPreemptionCallback)();

}  // extern "C"

// Common functions.
PCM_FMI_EXPORT const char* fmi3GetVersion(void);
PCM_FMI_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                                              const fmi3String categories[]);
PCM_FMI_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                                         fmi3String resourcePath, fmi3Boolean visible,
                                                         fmi3Boolean loggingOn,
                                                         fmi3InstanceEnvironment instanceEnvironment,
                                                         fmi3LogMessageCallback logMessage);
PCM_FMI_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, fmi3Boolean visible,
    fmi3Boolean loggingOn, fmi3Boolean eventModeUsed, fmi3Boolean earlyReturnAllowed,
    const fmi3ValueReference requiredIntermediateVariables[], size_t nRequiredIntermediateVariables,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3IntermediateUpdateCallback intermediateUpdate);
PCM_FMI_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, fmi3Boolean visible,
    fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback clockUpdate, fmi3LockPreemptionCallback lockPreemption,
    fmi3UnlockPreemptionCallback unlockPreemption);
PCM_FMI_EXPORT void fmi3FreeInstance(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean toleranceDefined,
                                                      fmi3Float64 tolerance, fmi3Float64 startTime,
                                                      fmi3Boolean stopTimeDefined, fmi3Float64 stopTime);
PCM_FMI_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3Reset(fmi3Instance instance);

// Getting and setting variable values.
#define PCM_FMI3_ACCESSORS(Name, Type)                                                                             \
    PCM_FMI_EXPORT fmi3Status fmi3Get##Name(fmi3Instance instance, const fmi3ValueReference valueReferences[],     \
                                            size_t nValueReferences, Type values[], size_t nValues);               \
    PCM_FMI_EXPORT fmi3Status fmi3Set##Name(fmi3Instance instance, const fmi3ValueReference valueReferences[],     \
                                            size_t nValueReferences, const Type values[], size_t nValues);
PCM_FMI3_ACCESSORS(Float32, fmi3Float32)
PCM_FMI3_ACCESSORS(Float64, fmi3Float64)
PCM_FMI3_ACCESSORS(Int8, fmi3Int8)
PCM_FMI3_ACCESSORS(UInt8, fmi3UInt8)
PCM_FMI3_ACCESSORS(Int16, fmi3Int16)
PCM_FMI3_ACCESSORS(UInt16, fmi3UInt16)
PCM_FMI3_ACCESSORS(Int32, fmi3Int32)
PCM_FMI3_ACCESSORS(UInt32, fmi3UInt32)
PCM_FMI3_ACCESSORS(Int64, fmi3Int64)
PCM_FMI3_ACCESSORS(UInt64, fmi3UInt64)
PCM_FMI3_ACCESSORS(Boolean, fmi3Boolean)
PCM_FMI3_ACCESSORS(String, fmi3String)
#undef PCM_FMI3_ACCESSORS
PCM_FMI_EXPORT fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                        size_t nValueReferences, size_t valueSizes[], fmi3Binary values[],
                                        size_t nValues);
PCM_FMI_EXPORT fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                        size_t nValueReferences, const size_t valueSizes[],
                                        const fmi3Binary values[], size_t nValues);
PCM_FMI_EXPORT fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                       size_t nValueReferences, fmi3Clock values[]);
PCM_FMI_EXPORT fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                       size_t nValueReferences, const fmi3Clock values[]);

// Variable dependencies.
PCM_FMI_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance,
                                                              fmi3ValueReference valueReference,
                                                              size_t* nDependencies);
PCM_FMI_EXPORT fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference dependent,
                                                      size_t elementIndicesOfDependent[],
                                                      fmi3ValueReference independents[],
                                                      size_t elementIndicesOfIndependents[],
                                                      fmi3DependencyKind dependencyKinds[], size_t nDependencies);

// The internal FMU state.
PCM_FMI_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState);
PCM_FMI_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState);
PCM_FMI_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState);
PCM_FMI_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState, size_t* size);
PCM_FMI_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                                fmi3Byte serializedState[], size_t size);
PCM_FMI_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[],
                                                  size_t size, fmi3FMUState* FMUState);

// Partial derivatives.
PCM_FMI_EXPORT fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                                       size_t nUnknowns, const fmi3ValueReference knowns[],
                                                       size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                                       fmi3Float64 sensitivity[], size_t nSensitivity);
PCM_FMI_EXPORT fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                                   size_t nUnknowns, const fmi3ValueReference knowns[],
                                                   size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                                   fmi3Float64 sensitivity[], size_t nSensitivity);

// Configuration Mode and clocks.
PCM_FMI_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                                 size_t nValueReferences, fmi3Float64 intervals[],
                                                 fmi3IntervalQualifier qualifiers[]);
PCM_FMI_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance instance,
                                                  const fmi3ValueReference valueReferences[],
                                                  size_t nValueReferences, fmi3UInt64 counters[],
                                                  fmi3UInt64 resolutions[], fmi3IntervalQualifier qualifiers[]);
PCM_FMI_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, fmi3Float64 shifts[]);
PCM_FMI_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, fmi3UInt64 counters[],
                                               fmi3UInt64 resolutions[]);
PCM_FMI_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                                 size_t nValueReferences, const fmi3Float64 intervals[]);
PCM_FMI_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance instance,
                                                  const fmi3ValueReference valueReferences[],
                                                  size_t nValueReferences, const fmi3UInt64 counters[],
                                                  const fmi3UInt64 resolutions[]);
PCM_FMI_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, const fmi3Float64 shifts[]);
PCM_FMI_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, const fmi3UInt64 counters[],
                                               const fmi3UInt64 resolutions[]);
PCM_FMI_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate,
                                                   fmi3Boolean* terminateSimulation,
                                                   fmi3Boolean* nominalsOfContinuousStatesChanged,
                                                   fmi3Boolean* valuesOfContinuousStatesChanged,
                                                   fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime);

// Model Exchange.
PCM_FMI_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance,
                                                      fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                                      fmi3Boolean* enterEventMode, fmi3Boolean* terminateSimulation);
PCM_FMI_EXPORT fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time);
PCM_FMI_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64 continuousStates[],
                                                  size_t nContinuousStates);
PCM_FMI_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64 derivatives[],
                                                            size_t nContinuousStates);
PCM_FMI_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64 eventIndicators[],
                                                 size_t nEventIndicators);
PCM_FMI_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64 continuousStates[],
                                                  size_t nContinuousStates);
PCM_FMI_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64 nominals[],
                                                            size_t nContinuousStates);
PCM_FMI_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t* nEventIndicators);
PCM_FMI_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t* nContinuousStates);

// Co-Simulation.
PCM_FMI_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance instance);
PCM_FMI_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                                   size_t nValueReferences, const fmi3Int32 orders[],
                                                   fmi3Float64 values[], size_t nValues);
PCM_FMI_EXPORT fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                     fmi3Float64 communicationStepSize, fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                     fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                                     fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime);

// Scheduled Execution.
PCM_FMI_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference clockReference,
                                                     fmi3Float64 activationTime);
