// The slave: creation and destruction, experiment set-up, initialisation in the
// library's own folder, the communication step, termination, consistent initial
// values on demand, and the status and unsupported exports.
#include "fmi/CoSimulationSlave.h"

#include <cmath>
#include <cstdlib>
#include <nvector/nvector_serial.h>

#include "driver/EventIteration.h"
#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "fmi/ExportGuard.h"
#include "fmi/FmuComponent.h"
#include "fmi/VariableAccess.h"
#include "integrator/BdfPartitionSolver.h"
#include "platform/WorkingDirectory.h"

namespace {

// Accepts a null vector and nulls the caller's pointer, so a half-built set can be released and a
// repeated call does nothing.
void DestroyVector(N_Vector& v) {
    if (v) N_VDestroy(v);
    v = nullptr;
}

// Works for a fully or partly created set, because the slave is allocated zeroed and vectors that
// were not created are still null. It must run before the instance is freed, since the view may
// point into an array that belongs to the model.
void DestroyInputVectors(CoSimulationSlave* s) {
    DestroyVector(s->inputValues);
    DestroyVector(s->inputFirstDerivatives);
    DestroyVector(s->inputSecondDerivatives);
    if (s->realInputView) N_VSetArrayPointer(nullptr, s->realInputView);  // never release the model's array
    DestroyVector(s->realInputView);
}

// Logs the text as an error, moves the slave to SlaveError and returns fmi2Error, so a caller can
// fail in one return statement. The text goes through "%s", so percent signs in it are printed as
// they are.
fmi2Status Failed(CoSimulationSlave* s, const char* text) {
    LogFmiError(s->component, "%s", text);
    s->state = SlaveError;
    return fmi2Error;
}

bool Finite(double x) { return std::isfinite(x); }

// A step must end inside the solver's tick range and not after a defined stop
// time. The stop time is compared in ticks, as the solver counts it, so that
// a point a few ulps past it (as repeated addition forms it) still reaches it.
bool StepWithinLimits(CoSimulationSlave* s, double point, double h, double end) {
    const SimulationSettings& set = s->instance->settings;
    const double largest = MaxRepresentableTime(set.dtMin);
    // The comparisons sit inside a negation so that a NaN, for which every comparison is false, is
    // refused as well. The step size is tested on its own because a long step between a negative
    // and a positive time can exceed the range although both ends fit.
    if (!(std::fabs(end) <= largest && std::fabs(point) <= largest && h <= largest)) {
        LogFmiError(s->component,
                    "fmi2DoStep: The communication step from t = %.17g s to t = %.17g s cannot be represented with the "
                    "time resolution dtMin = %.17g s (the largest time is %.17g s).",
                    point, end, set.dtMin, largest);
        return false;
    }
    if (!set.tStopDefined) return true;
    // With a start of 0, a stop of 0.3 and steps of 0.1, the last step ends at 0.2 + 0.1 =
    // 0.30000000000000004. A comparison of doubles would refuse it; in ticks the two ends are
    // equal as long as they fall on the same tick.
    SignedTickCount endTicks, stopTicks;
    TickCount run;
    SignedTickCountFromTime(&endTicks, end, set.dtMin);
    SignedTickCountFromTime(&stopTicks, set.tStart, set.dtMin);
    // The length of the run is converted, not the stop time itself, and then added to the start
    // ticks. It is not negative, because fmi2SetupExperiment refuses a start time after the stop
    // time.
    TickCountFromTime(&run, set.tStop - set.tStart, set.dtMin);
    SignedTickCountAdd(&stopTicks, &run);
    if (SignedTickCountCompare(&endTicks, &stopTicks) <= 0) return true;
    LogFmiError(s->component, "fmi2DoStep: The communication step would end at t = %.17g s, after the stop time %.17g s.",
                end, set.tStop);
    return false;
}

}  // namespace

void SlaveStartHook(int, SimulationInstance*) {}
void SlaveOutputHook(int, SimulationInstance*) {}
void SlaveTerminationHook(SimulationInstance*) {}

// Builds the slave in stages and undoes the finished stages on failure. The component receives its
// slave pointer only at the very end, so after a return of 3 the component holds no pointer to
// freed memory and the caller has only the component itself to release.
std::int32_t CreateCoSimulationSlave(FmuComponent* c) {
    CoSimulationSlave* s = static_cast<CoSimulationSlave*>(std::calloc(1, sizeof(CoSimulationSlave)));
    if (s == nullptr) return 3;
    SimulationInstance* instance = nullptr;
    if (CreateSimulation(&instance, nullptr, 0, nullptr, RuntimeMessageBridge) != 1 || instance == nullptr) {
        std::free(s);
        return 3;
    }
    s->instance = instance;
    PartitionInstance* base = BasePartition(instance);
    // RuntimeMessageBridge finds the component through this pointer and drops messages of a
    // context without a host, so without it the model's messages would not reach the environment's
    // logger.
    base->context.host = c;
    s->lastExtrapolationTime = NoExtrapolationTime;
    s->extrapolationValid = 0;
    const sunindextype n = base->sizes.nRealInputs;
    // Without a vector context no vector is created, and the check below treats the four null
    // pointers as a failed allocation.
    SUNContext context = BdfVectorContext();
    if (context) {
        s->inputValues = N_VNew_Serial(n, context);
        s->inputFirstDerivatives = N_VNew_Serial(n, context);
        s->inputSecondDerivatives = N_VNew_Serial(n, context);
        // This vector is created without storage of its own. An array attached to it later stays
        // the property of its owner, which is why DestroyInputVectors detaches it first.
        s->realInputView = N_VNewEmpty_Serial(n, context);
    }
    if (!s->inputValues || !s->inputFirstDerivatives || !s->inputSecondDerivatives || !s->realInputView) {
        DestroyInputVectors(s);
        FreeSimulation(instance);
        std::free(s);
        return 3;
    }
    // N_VNew_Serial leaves the contents uninitialised, so the values and both derivatives need a
    // defined start before the input function can read them.
    N_VConst(0.0, s->inputValues);
    N_VConst(0.0, s->inputFirstDerivatives);
    N_VConst(0.0, s->inputSecondDerivatives);
    SetDefaultSettings(&s->settings);
    SetExperimentStartTime(s->settings.tStart);
    s->settings.saveMode = 7;
    // The slave keeps its own settings and hands them to the instance here. A change to
    // s->settings needs another ApplySettings before the instance sees it, as fmi2SetupExperiment
    // and fmi2ExitInitializationMode do.
    ApplySettings(instance, &s->settings);
    s->reinitPending = 0;
    SetPartitionSolverHooks(0, instance, SlaveStartHook, SlaveOutputHook, SlaveTerminationHook, nullptr, nullptr);
    // From here on the solver asks SetInputsAtTime for the inputs at a given time. That is why the
    // communication point and extrapolationValid must be current before any code that evaluates
    // the model.
    SetInputFunction(instance, SetInputsAtTime);
    s->component = c;
    c->slave = s;
    return 0;
}

// Does nothing for a null component or one without a slave. The component's pointer is cleared
// before anything is released, so a repeated call, or one made after an exception on the way,
// finds no slave and cannot free it twice.
void DestroyCoSimulationSlave(FmuComponent* c) {
    CoSimulationSlave* s = c ? c->slave : nullptr;
    if (s == nullptr) return;
    c->slave = nullptr;
    DestroyInputVectors(s);
    FreeSimulation(s->instance);
    std::free(s);
}

// Brings the model to consistent initial values in three dependent steps: initial equations,
// derivatives, outputs. The steps are skipped when both flags are still set, but the solver status
// and the termination request are checked on every call. Returns fmi2Discard, not an error, when
// the model asked to terminate.
fmi2Status EnsureInitialValues(FmuComponent* c) {
    CoSimulationSlave* s = c->slave;
    if (!(s->initialValuesDone && s->outputsValid)) {
        if (RunInitialEquations(0, s->instance) < 0) return Failed(s, "Error during initialization of FMU.");
        if (ComputeDerivativesAtInitialization(0, s->instance) < 0)
            return Failed(s, "Error during calculation of derivatives after initialization of FMU.");
        if (EvaluateOutputs(0, s->instance) < 0)
            return Failed(s, "Error during calculation of outputs after initialization of FMU.");
    }
    // Both flags are set before the checks below, so a further call does not solve the initial
    // equations again until one of the flags is cleared.
    s->initialValuesDone = s->outputsValid = 1;
    // The solver may have recorded a failure although the calls above returned no negative result.
    // The state changes without a message from here.
    if (s->instance->solvers[0]->status < 0) {
        s->state = SlaveError;
        return fmi2Error;
    }
    // The separate state lets fmi2GetRealStatus report the time reached and lets fmi2Terminate
    // still shut the model down. fmi2DoStep accepts no step from this state.
    if (SlavePartition(s)->context.terminateRequested) {
        s->state = SlaveTerminationRequested;
        return fmi2Discard;
    }
    return fmi2OK;
}

// ---- exports -----------------------------------------------------------------

FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                           fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    // Checks the arguments, records them in the component, then transfers them to the slave's
    // settings and the instance. Errors put the slave into SlaveError; a call after initialisation
    // is only ignored with a warning, so the running experiment keeps its settings.
    return GuardedExport(c, "fmi2SetupExperiment", [&](CoSimulationSlave* s) {
        FmuComponent* component = s->component;
        if (s->state == SlaveError) {
            LogFmiError(component, "The function fmi2SetupExperiment was called after an error occurred. This is not "
                                   "conform to the fmi2 specification.\n");
            return fmi2Error;
        }
        if (s->state != SlaveInstantiated) {
            LogFmiWarning(component, "The function fmi2SetupExperiment was called after initialization. This is not "
                                     "conform to the fmi2 specification.\nThe function call is ignored.");
            return fmi2Warning;
        }
        // Refused before anything is stored: non-finite times and tolerances
        // would poison the exact tick arithmetic and the error weights.
        if (!Finite(startTime) || (stopTimeDefined && !Finite(stopTime))) {
            LogFmiError(component, "fmi2SetupExperiment: The start time and the stop time must be finite.");
            s->state = SlaveError;
            return fmi2Error;
        }
        // The inner condition is negated as a whole, so zero, negative, infinite and NaN
        // tolerances are all refused. Without a defined tolerance the argument is not looked at.
        if (toleranceDefined && !(Finite(tolerance) && tolerance > 0.0)) {
            LogFmiError(component, "fmi2SetupExperiment: The tolerance must be positive and finite.");
            s->state = SlaveError;
            return fmi2Error;
        }
        component->toleranceDefined = toleranceDefined;
        if (toleranceDefined) component->tolerance = tolerance;
        component->startTime = startTime;
        component->stopTimeDefined = stopTimeDefined;
        if (stopTimeDefined) component->stopTime = stopTime;
        // Equal start and stop times are accepted. The record in the component is already written
        // at this point, but the settings and the instance still hold their former values.
        if (stopTimeDefined && startTime > stopTime) {
            LogFmiError(component,
                        "The defined stop time (%f s) is smaller than start time (%f s)! This is not conform to the "
                        "fmi2 specification.",
                        stopTime, startTime);
            s->state = SlaveError;
            return fmi2Error;
        }
        // One tolerance serves as both the absolute and the relative one: 1e-6 sets both to 1e-6.
        // When none is defined, the settings keep the values they had.
        if (toleranceDefined) s->settings.absTol = s->settings.relTol = tolerance;
        // Without a stop time the field gets a value before the start, for example -1 for a start
        // of 0. tStopDefined tells whether tStop counts, and StepWithinLimits reads it first.
        s->settings.tStop = stopTimeDefined ? stopTime : startTime - 1.0;
        s->settings.tStopDefined = stopTimeDefined != 0;
        s->settings.tStart = startTime;
        SetExperimentStartTime(startTime);
        s->settings.saveMode = 7;
        ApplySettings(s->instance, &s->settings);
        // Set only after everything was accepted, so fmi2EnterInitializationMode still warns if no
        // set-up went through.
        component->setupExperimentCalled = 1;
        return fmi2OK;
    });
}

// Prepares and initialises the partition but leaves the initial equations to EnsureInitialValues,
// so the environment can still set values in initialisation mode. A call in the wrong state is
// refused without changing that state.
FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return GuardedExport(c, "fmi2EnterInitializationMode", [&](CoSimulationSlave* s) {
        FmuComponent* component = s->component;
        if (s->state != SlaveInstantiated) {
            LogFmiError(component, "The function fmi2EnterInitializationMode is called at the wrong time. This is not "
                                   "conform to the fmi2 specification.");
            return fmi2Error;
        }
        // A missing set-up is no obstacle: the default settings applied when the slave was created
        // are used.
        if (!component->setupExperimentCalled)
            LogFmiWarning(component, "The function fmi2SetupExperiment was not called before initialization phase. "
                                     "This is not conform to the fmi2 specification.\nA start time of 0 is used.");
        // Clearing this flag forces EnsureInitialValues to solve the initial equations at least
        // once before integration starts.
        s->initialValuesDone = 0;
        // Inputs are extrapolated around the start time during initialisation,
        // so that the model starts from the values the environment set.
        s->communicationPoint = s->settings.tStart;
        // Input values extrapolated for another time must not be taken for the start time.
        s->extrapolationValid = 0;
        // Declared outside the block so that the working directory is already restored when a
        // failure is logged and returned below.
        std::int32_t result;
        {
            // Relative names that the model opens resolve against the library's
            // folder; the guard restores the previous directory on every path.
            // A directory that cannot be read cannot be restored: then the
            // process stays where it is.
            const bool restorable = !GetCurrentDirectoryPath().empty();
            WorkingDirectoryGuard guard(restorable ? LibraryFolder() : std::string());
            PreparePartition(0, s->instance);
            result = InitializePartition(0, s->instance);
        }
        if (result < 0) {
            // Flushed first, so that the model's pending messages, which tell the cause, appear
            // before the general error text.
            FlushMessages(&SlavePartition(s)->context);
            return Failed(s, "Error during initialization of FMU.");
        }
        s->state = SlaveInitializationMode;
        return fmi2OK;
    });
}

// Completes initialisation: settings, consistent initial values, start of integration, then the
// solver. The order matters because the solver starts from the values and derivatives computed
// before it. Only when all of it succeeds does the slave reach SlaveInitialized, which fmi2DoStep
// requires for the first step.
FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return GuardedExport(c, "fmi2ExitInitializationMode", [&](CoSimulationSlave* s) {
        if (s->state != SlaveInitializationMode)
            return Failed(s, "The function fmi2ExitInitializationMode is called at the wrong time. This is not "
                             "conform to the fmi2 specification.");
        if (!SolverOrderSettingsAgree(s, "fmi2ExitInitializationMode")) {
            s->state = SlaveError;
            return fmi2Error;
        }
        // Applied again so that settings changed since initialisation began are in force when the
        // solver is set up.
        ApplySettings(s->instance, &s->settings);
        if (!(s->initialValuesDone && s->outputsValid)) {
            const fmi2Status status = EnsureInitialValues(s->component);
            // This also passes on fmi2Discard: a model that asks to terminate during
            // initialisation does not start integrating.
            if (status != fmi2OK) return status;
        }
        if (StartIntegration(s->instance) < 0) return Failed(s, "Error during initialization of FMU.");
        if (InitSolver(s->instance) < 0) return Failed(s, "Error during initialization of solver.");
        // fmi2DoStep compares the start of the first step with this value for exact equality.
        s->communicationPoint = s->settings.tStart;
        s->state = SlaveInitialized;
        s->reinitPending = 0;
        return fmi2OK;
    });
}

// Validates the step, runs a pending event iteration, integrates up to the end of the step and
// evaluates the outputs there. All argument checks come before the first change to the
// communication point, so a refused step leaves the model's time alone, though the slave ends in
// SlaveError.
FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    (void)noSetFMUStatePriorToCurrentPoint;
    return GuardedExport(c, "fmi2DoStep", [&](CoSimulationSlave* s) {
        FmuComponent* component = s->component;
        if (s->state == SlaveError) {
            LogFmiError(component, "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
            return fmi2Error;
        }
        // Only the first step is compared with the stored point, and exactly; the negated equality
        // also refuses NaN. Later steps are held against the model time further down.
        if (s->state == SlaveInitialized && !(s->communicationPoint == currentCommunicationPoint))
            return Failed(s, "fmi2DoStep: First communication time != tStart from fmi2SetExperimentSettings");
        if (s->state != SlaveInitialized && s->state != SlaveStepping)
            return Failed(s, "fmi2DoStep: fmi2DoStep is called without initialization sequence before.");
        // The sum is tested as well, since two finite numbers can overflow: 1e308 + 1e308 is
        // infinite. Writing !(h > 0) refuses zero, negative and NaN step sizes alike.
        if (!Finite(currentCommunicationPoint) || !Finite(communicationStepSize) || !(communicationStepSize > 0.0) ||
            !Finite(currentCommunicationPoint + communicationStepSize))
            return Failed(s, "fmi2DoStep: The communication point must be finite and the communication step size "
                             "positive and finite.");
        // StepWithinLimits has already logged the reason, so only the state is changed here.
        if (!StepWithinLimits(s, currentCommunicationPoint, communicationStepSize,
                              currentCommunicationPoint + communicationStepSize)) {
            s->state = SlaveError;
            return fmi2Error;
        }
        // Inputs extrapolated before this point must not be reused.
        s->extrapolationValid = 0;
        s->communicationPoint = currentCommunicationPoint;
        s->stepSize = communicationStepSize;
        s->stepEnd = currentCommunicationPoint + communicationStepSize;
        s->state = SlaveStepping;
        // Changes made between steps may call for an event iteration, which has to settle the
        // discrete variables before the integrator goes on. The flag is cleared only after
        // success.
        if (s->reinitPending) {
            if (EventIteration(0, s->instance) < 0) {
                s->state = SlaveError;
                return fmi2Error;
            }
            s->reinitPending = 0;
        }
        PartitionInstance* base = SlavePartition(s);
        // The integrator runs forward only; a step that ends where the model
        // stands has nothing to integrate.
        if (s->stepEnd < base->time) {
            LogFmiError(component, "fmi2DoStep: The communication step ends at t = %f s, before the model time t = %f s.",
                        s->stepEnd, base->time);
            s->state = SlaveError;
            return fmi2Error;
        }
        // When the end equals the model time, the integrator is skipped but the outputs below are
        // still evaluated, so they reflect the current inputs.
        if (s->stepEnd > base->time && BdfAdvance(0, s->instance, 1, s->stepEnd) < 0) {
            LogFmiError(component, "Error during computation of time step at t = %f s!", base->time);
            s->state = SlaveError;
            return fmi2Error;
        }
        if (EvaluateOutputs(0, s->instance) < 0) {
            LogFmiError(component, "Error during computation of outputs of time step at t = %f s!", base->time);
            s->state = SlaveError;
            return fmi2Error;
        }
        s->outputsValid = 1;
        // The request can come from the model's context or from the solver's status. fmi2Discard
        // tells the master that the step may have ended early; it can then ask fmi2GetRealStatus
        // for the time reached.
        if (base->context.terminateRequested || s->instance->solvers[0]->status == SolverStatusTerminate) {
            s->state = SlaveTerminationRequested;
            return fmi2Discard;
        }
        return fmi2OK;
    });
}

// States in which no simulation is running answer fmi2OK without doing anything. This covers a
// slave already terminated, so a second call does not run the termination twice, and one in
// SlaveError.
FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    return GuardedExport(c, "fmi2Terminate", [&](CoSimulationSlave* s) {
        // A model that asked to terminate is terminated as well, so that its
        // table objects are released in the ordinary way.
        if (s->state != SlaveInitialized && s->state != SlaveStepping && s->state != SlaveTerminationRequested)
            return fmi2OK;
        if (TerminateSimulation(s->instance) < 0) return Failed(s, "fmi2Terminate: Error during termination of the model.");
        s->state = SlaveTerminated;
        return fmi2OK;
    });
}

// Steps here finish before fmi2DoStep returns, so there is nothing to cancel. The slave's state is
// not touched.
FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
    return GuardedExport(c, "fmi2CancelStep", [&](CoSimulationSlave* s) {
        LogFmiWarning(s->component, "fmi2CancelStep: The call is only allowed for asynchronuous fmi2DoStep calls.");
        return fmi2Warning;
    });
}

FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                                    const fmi2ValueReference[], size_t, const fmi2Real[],
                                                    fmi2Real[]) {
    // Unlike the unsupported output derivatives below, which only warn, this call moves the slave
    // to SlaveError, and later steps are refused.
    return GuardedExport(c, "fmi2GetDirectionalDerivative", [&](CoSimulationSlave* s) {
        return Failed(s, "fmi2GetDirectionalDerivative: Function is not supported");
    });
}

FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                                    const fmi2Integer[], fmi2Real[]) {
    return GuardedExport(c, "fmi2GetRealOutputDerivatives", [&](CoSimulationSlave* s) {
        LogFmiWarning(s->component, "fmi2GetRealOutputDerivatives(): : Function is not supported!");
        return fmi2Warning;
    });
}

FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) {
    // fmi2Discard means that no such information exists; the output argument is left unwritten.
    // The integer and string queries answer the same way.
    return GuardedExport(c, "fmi2GetStatus", [](CoSimulationSlave*) { return fmi2Discard; });
}

// After the model asked to terminate, the master learns the time it reached
// (the step ended there), so that it can keep the results up to that point.
FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) {
    return GuardedExport(c, "fmi2GetRealStatus", [&](CoSimulationSlave* s) {
        // The kind and the state are checked before the pointer, so a query that cannot be
        // answered yields fmi2Discard even with a null pointer.
        if (kind != fmi2LastSuccessfulTime || s->state != SlaveTerminationRequested) return fmi2Discard;
        if (value == nullptr) {
            LogFmiError(s->component, "fmi2GetRealStatus: The value pointer is NULL.");
            return fmi2Error;
        }
        *value = SlavePartition(s)->time;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
    return GuardedExport(c, "fmi2GetIntegerStatus", [](CoSimulationSlave*) { return fmi2Discard; });
}

FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
    return GuardedExport(c, "fmi2GetStringStatus", [](CoSimulationSlave*) { return fmi2Discard; });
}

FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) {
    return GuardedExport(c, "fmi2GetBooleanStatus", [&](CoSimulationSlave* s) {
        // Answers in any state: true only while a termination request of the model stands, and
        // false again once fmi2Terminate has succeeded.
        if (kind != fmi2Terminated) return fmi2Discard;
        if (value == nullptr) {
            LogFmiError(s->component, "fmi2GetBooleanStatus: The value pointer is NULL.");
            return fmi2Error;
        }
        *value = s->state == SlaveTerminationRequested ? 1 : 0;
        return fmi2OK;
    });
}
