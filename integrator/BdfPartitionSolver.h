// The continuous-partition solver kind: the integrator core behind the
// driver's PartitionSolver table, its model callbacks, its advance between
// communication points, and the simulation API that the slave calls.
#pragma once

#include <cstdint>

#include <sundials/sundials_nvector.h>

#include "driver/PartitionSolver.h"
#include "driver/SimulationInstance.h"
#include "driver/SimulationSettings.h"

struct IntegratorMemory;
struct JacobianColumnGroups;

using BdfAfterStepHook = std::int32_t (*)(SimulationInstance* instance);
using BdfValidStepHook = void (*)(int partition, SimulationInstance* instance);
using BdfExternalEventHook = std::int32_t (*)(SimulationInstance* instance);

// BDF phases beside the driver's.
enum BdfSolverPhase : std::int32_t {
    BdfPhaseStarted = 2,
    BdfPhaseInitialised = 3,
    BdfPhaseEquidistantOutput = 6,
    BdfPhaseAcceptingStep = 8,
    BdfPhaseStepDone = 9,
};

// The root functions' model evaluation that ended last: its time, where it
// wrote the derivatives, copies of the states and inputs it evaluated, and the
// thread's model-call count after it. `valid` only when it succeeded, said
// nothing and raised no request the accepted step would clear and read again.
struct StepEndEvaluation {
    std::int32_t valid;
    std::uint64_t modelCalls;
    double time;
    const double* derivatives;
    std::int32_t stateCount;
    std::int32_t inputCount;
    double* values;                // stateCount states, then inputCount inputs; owned
};

struct BdfPartitionSolver {
    PartitionSolver header;
    IntegratorMemory* integrator;  // owned; replaced at every start
    N_Vector absTolVector;
    N_Vector stateVector;          // its array is the partition's state array
    N_Vector derivativeVector;     // its array is the partition's solverDerivatives
    N_Vector workVectors[7];       // [0] equidistant output, [1] time event, [4..6] event location
    double savedStepEnd;
    N_Vector extraVectors[3];
    std::int32_t stopAtStopTime;
    BdfAfterStepHook afterStepHook;
    BdfValidStepHook validStepHook;
    BdfExternalEventHook externalEventHook;
    std::int32_t lastIntegratorFlag;
    double* ownStateData;          // the array stateVector was created with
    JacobianColumnGroups* columnGroups;  // owned; NULL while effJac is 0
    StepEndEvaluation stepEnd;     // lets the accepted step reuse the root functions' evaluation
};

// User data of the right-hand-side, root and error callbacks.
struct PartitionCallbackData {
    SimulationInstance* simulation;
    PartitionHandle* handle;
};

// The context of every vector the partition solvers create (created once).
SUNContext BdfVectorContext();

inline BdfPartitionSolver* BdfSolverOf(SimulationInstance* instance, int partition) {
    return reinterpret_cast<BdfPartitionSolver*>(instance->solvers[partition]);
}

// ---- simulation API ----
std::int32_t CreateSimulation(SimulationInstance** out, void* reserved, std::uint32_t parameterCount,
                              const double* parameterValues, RuntimeLogger logger);
std::int32_t CreateSimulationWithStartValues(SimulationInstance** out, void* reserved, std::uint32_t parameterCount,
                                             const double* parameterValues, RuntimeLogger logger,
                                             const ParameterStartValue* startValues);
void FreeSimulation(SimulationInstance* instance);
std::int32_t ApplySettings(SimulationInstance* instance, const SimulationSettings* settings);
std::int32_t InitSolver(SimulationInstance* instance);
std::int32_t StartIntegration(SimulationInstance* instance);
std::int32_t TerminateSimulation(SimulationInstance* instance);
void SetSimulationResourceDirectory(SimulationInstance* instance, const char* path);
void SetInputFunction(SimulationInstance* instance, PartitionInputFunction function);
void SetAfterStepHook(SimulationInstance* instance, BdfAfterStepHook hook);
void SetValidStepHook(SimulationInstance* instance, BdfValidStepHook hook);
void SetExternalEventHook(SimulationInstance* instance, BdfExternalEventHook hook);
std::int32_t ComputeInitialValues(SimulationInstance* instance);
std::int32_t InitializeSimulation(SimulationInstance* instance);
std::int32_t GetRealInputCount(int partition, SimulationInstance* instance);
bool HasAllFlags(std::uint32_t flags, std::uint32_t mask);

// ---- partition-solver operations ----
PartitionSolver* CreateBdfSolver(int partition, SimulationInstance* instance, std::int32_t methodCode);
std::int32_t ResetBdfSolver(int partition, SimulationInstance* instance);
// 1; a negative status after a failed set-up (the reason is logged).
std::int32_t InitBdfSolver(int partition, SimulationInstance* instance);
std::int32_t BdfSetupSampleTimes(int partition, SimulationInstance* instance);
std::int32_t BdfAdvanceToCommunicationPoint(int partition, SimulationInstance* instance, double tEnd);
void DestroyBdfSolver(PartitionSolver* solver);

// ---- the evaluation at a step's end ----
// Sizes the record's copies for the partition; false when they cannot be had
// (the accepted step then always evaluates).
bool PrepareStepEndEvaluation(StepEndEvaluation* e, std::int32_t stateCount, std::int32_t inputCount);
void FreeStepEndEvaluation(StepEndEvaluation* e);
// True when the accepted step's evaluation at the partition's present time,
// states and inputs, with its derivatives going where they point now, would
// repeat the recorded one bit for bit: nothing called the model since.
bool StepEndEvaluationMatches(const StepEndEvaluation* e, const PartitionInstance* part);

// ---- integrator callbacks ----
int RhsCallback(double t, N_Vector y, N_Vector ydot, void* data);
int RootCallback(double t, N_Vector y, double* gout, void* data, int mode);
void IntegratorErrorHandler(int code, const char* module, const char* function, char* message, void* data);
int TraceToLogger(const char* title, const char* text, void* data);

// ---- advance and events ----
std::int32_t BdfAdvance(int partition, SimulationInstance* instance, std::int32_t stopAtEnd, double tEnd);
std::int32_t AcceptStep(int partition, SimulationInstance* instance);
std::int32_t WriteEquidistantOutputs(int partition, SimulationInstance* instance);
std::int32_t ScheduleNextTimeEvent(int partition, SimulationInstance* instance, double t);
std::int32_t LocateEventByInterpolation(int partition, SimulationInstance* instance);
bool DetectStateChanges(int partition, SimulationInstance* instance, N_Vector a, N_Vector b);
bool EventRequiresRestart(int partition, SimulationInstance* instance);
std::int32_t ReinitIntegrator(int partition, SimulationInstance* instance);

// Serialisation hooks of the owner: nothing to write.
int NoUserStateWrite(void* data, char** cursor);
int NoUserStateRead(void* data, char** cursor, std::size_t available);
int NoUserStateSize(void* data);
