// Small co-simulation units on which the command-line master is checked, one
// per behaviour that masters have to get right (UNIT_KIND selects it):
//   1 ports:       Real, Integer, Boolean and String ports and parameters; it
//                  interpolates its inputs (x' = gain * u, exact for a linear u)
//   2 feedthrough: outputs equal the inputs set before the step (Enumeration
//                  ones too); it does not interpolate and refuses input
//                  derivatives; with delay > 0 every step takes that long in
//                  wall time and says so in the log
//   3 terminating: x' = 1; asks to terminate at tTerminate, and with
//                  reportsTime false does not say when (fmi2GetRealStatus
//                  answers fmi2Discard)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Fmi2Types.h"

#ifndef UNIT_KIND
#error "UNIT_KIND must be 1, 2 or 3"
#endif

// C linkage keeps the plain function names a master looks up in the library, and default
// visibility exports them even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Valid value references run from 0 to 7 for each type; Fits enforces this.
constexpr int Slots = 8;

// The state of one instance. Each type has its own array, so Real 0 and Integer 0 are different
// variables. fmi2Instantiate creates it and fmi2FreeInstance deletes it.
struct Unit {
    // Only the pointer is kept, so the master's callback structure must live as long as the unit.
    const fmi2CallbackFunctions* cb = nullptr;
    std::string name;
    double time = 0.0;
    double reals[Slots] = {};
    // First derivatives of the Real inputs, under the same references as reals. A step doesn't
    // clear them: a slope stays in force until it is set again or the unit is reset.
    double slopes[Slots] = {};
    fmi2Integer ints[Slots] = {};
    fmi2Boolean bools[Slots] = {};
    std::string strings[Slots];
    // Completed fmi2DoStep calls, including one that ended early.
    int steps = 0;
    bool terminated = false;
    // Until this is set, setters only store values and leave the outputs alone.
    bool initialised = false;
};

#if UNIT_KIND == 1
const char* const Guid = "{interop-ports}";
// Real: 0 u (continuous input), 1 ud (discrete input), 2 x (output), 3 yd (output), 4 gain (parameter)
// Integer: 0 n (input), 1 m (output), 2 offset (parameter); Boolean: 0 b (input), 1 nb (output)
// String: 0 label (parameter), 1 s (output)
void Start(Unit& u) {
    u.reals[4] = 1.0;
    u.strings[0] = "ports";
}
// Leaves x out, because that is state which only Step advances. The Integer output adds the step
// count: n = 3 and offset = 2 give 9 after four steps.
void Outputs(Unit& u) {
    u.reals[3] = u.reals[1];
    u.ints[1] = u.ints[0] + u.ints[2] + u.steps;
    u.bools[1] = u.bools[0] ? fmi2False : fmi2True;
    u.strings[1] = u.strings[0] + ": n=" + std::to_string(u.ints[0]) + ", b=\"" + (u.bools[0] ? "true" : "false") + "\"";
}
fmi2Status Step(Unit& u, double h) {
    // The exact integral of an input that changes linearly over the step. With gain 1, u = 2,
    // slope 4 and h = 0.5, x grows by 2 * 0.5 + 0.5 * 4 * 0.25 = 1.5. Without a slope the input
    // counts as constant.
    u.reals[2] += u.reals[4] * (u.reals[0] * h + 0.5 * u.slopes[0] * h * h);
    u.time += h;
    return fmi2OK;
}
#elif UNIT_KIND == 2
const char* const Guid = "{interop-feedthrough}";
// Real: 0 u (input), 1 y (output), 2 delay (parameter, s); Integer: 0 n (input), 1 m (output);
// Enumeration: 2 gear (input), 3 engaged (output); Boolean: 0 b (input), 1 c (output)
void Start(Unit& u) { u.ints[2] = 1; }
// Enumerations are kept in the Integer slots, so gear and engaged go through the Integer getters
// and setters.
void Outputs(Unit& u) {
    u.reals[1] = u.reals[0];
    u.ints[1] = u.ints[0];
    u.ints[3] = u.ints[2];
    u.bools[1] = u.bools[0];
}
fmi2Status Step(Unit& u, double h) {
    // The default delay of 0 neither sleeps nor logs.
    if (u.reals[2] > 0.0) {
        const std::chrono::duration<double> delay(u.reals[2]);
        std::this_thread::sleep_for(delay);
        // fmi2DoStep raises the counter only after Step returns, so the running step is steps + 1.
        u.cb->logger(u.cb->componentEnvironment, u.name.c_str(), fmi2OK, "logStatusOKInfo", "step %d took its delay",
                     u.steps + 1);
    }
    u.time += h;
    return fmi2OK;
}
#else
const char* const Guid = "{interop-terminating}";
// Real: 0 x (output), 1 tTerminate (parameter); Boolean: 0 reportsTime (parameter)
void Start(Unit& u) {
    u.reals[1] = 0.35;
    u.bools[0] = fmi2True;
}
// Nothing to derive: Step writes x directly.
void Outputs(Unit&) {}
fmi2Status Step(Unit& u, double h) {
    double end = u.time + h;
    // A step past tTerminate is cut there. From 0.3 with h = 0.1 and the default 0.35, time and x
    // advance by 0.05 and the step returns fmi2Discard. A step that ends exactly at tTerminate is
    // still a full one.
    if (end > u.reals[1]) {
        end = u.reals[1];
        u.terminated = true;
    }
    u.reals[0] += end - u.time;
    u.time = end;
    return u.terminated ? fmi2Discard : fmi2OK;
}
#endif

Unit* Of(fmi2Component c) { return static_cast<Unit*>(c); }

// Logs and returns fmi2Error, so a caller can leave with it in one statement. The text goes
// through "%s", so a percent sign in it is not taken as a format.
fmi2Status Fail(Unit* u, const char* text) {
    u->cb->logger(u->cb->componentEnvironment, u->name.c_str(), fmi2Error, "logStatusError", "%s", text);
    return fmi2Error;
}

// Checks the whole list before anything is read or written, so a call with one bad reference
// changes nothing. References are unsigned, so the upper bound is enough; an empty list passes.
bool Fits(const fmi2ValueReference vr[], size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (vr[i] >= Slots) return false;
    return true;
}

// The member pointer picks the array for the type, which lets one body serve Real, Integer and
// Boolean.
template <class T, class V>
fmi2Status Get(fmi2Component c, const fmi2ValueReference vr[], size_t n, V value[], T (Unit::*slots)[Slots]) {
    if (!Fits(vr, n)) return Fail(Of(c), "unknown value reference");
    for (size_t i = 0; i < n; ++i) value[i] = (Of(c)->*slots)[vr[i]];
    return fmi2OK;
}

// Once initialised, the outputs are computed anew after each set, so a get that follows sees the
// new input without a step in between.
template <class T, class V>
fmi2Status Set(fmi2Component c, const fmi2ValueReference vr[], size_t n, const V value[], T (Unit::*slots)[Slots]) {
    if (!Fits(vr, n)) return Fail(Of(c), "unknown value reference");
    for (size_t i = 0; i < n; ++i) (Of(c)->*slots)[vr[i]] = value[i];
    if (Of(c)->initialised) Outputs(*Of(c));
    return fmi2OK;
}

}  // namespace

EXPORT const char* fmi2GetTypesPlatform(void) { return "default"; }
EXPORT const char* fmi2GetVersion(void) { return "2.0"; }
// Accepted without effect: the units log whatever the master asks for here.
EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component, fmi2Boolean, size_t, const fmi2String[]) { return fmi2OK; }

EXPORT fmi2Component fmi2Instantiate(fmi2String name, fmi2Type type, fmi2String guid, fmi2String,
                                     const fmi2CallbackFunctions* cb, fmi2Boolean, fmi2Boolean) {
    // Refuses by returning null, without a log message, since there may be no callbacks to log
    // through. The null test on guid has to come before strcmp.
    if (type != fmi2CoSimulation || guid == nullptr || std::strcmp(guid, Guid) != 0 || cb == nullptr) return nullptr;
    Unit* u = new Unit();
    u->cb = cb;
    u->name = name ? name : "";
    Start(*u);
    return u;
}
EXPORT void fmi2FreeInstance(fmi2Component c) { delete Of(c); }
EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real start, fmi2Boolean, fmi2Real) {
    // fmi2DoStep compares its start point with this time, so the first step must begin exactly
    // here.
    Of(c)->time = start;
    return fmi2OK;
}
EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
// The first point at which the outputs are computed; start values and parameters set earlier take
// effect in them now.
EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    Of(c)->initialised = true;
    Outputs(*Of(c));
    return fmi2OK;
}
EXPORT fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }
EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    Unit* u = Of(c);
    // Callbacks and name are saved first because assigning a fresh Unit wipes them. Time, step
    // count and the initialised flag go back to their defaults, so the master has to go through
    // initialization again.
    const fmi2CallbackFunctions* cb = u->cb;
    const std::string name = u->name;
    *u = Unit();
    u->cb = cb;
    u->name = name;
    Start(*u);
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real v[]) {
    return Get(c, vr, n, v, &Unit::reals);
}
EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Integer v[]) {
    return Get(c, vr, n, v, &Unit::ints);
}
EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Boolean v[]) {
    return Get(c, vr, n, v, &Unit::bools);
}
EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2String v[]) {
    if (!Fits(vr, n)) return Fail(Of(c), "unknown value reference");
    // Hands out pointers into the unit's own strings. They hold only until the string is changed,
    // which a step or a set can do, so the caller must copy what it wants to keep.
    for (size_t i = 0; i < n; ++i) v[i] = Of(c)->strings[vr[i]].c_str();
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real v[]) {
    return Set(c, vr, n, v, &Unit::reals);
}
EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Integer v[]) {
    return Set(c, vr, n, v, &Unit::ints);
}
EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Boolean v[]) {
    return Set(c, vr, n, v, &Unit::bools);
}
EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2String v[]) {
    if (!Fits(vr, n)) return Fail(Of(c), "unknown value reference");
    // A null string is stored as an empty one, as std::string can't be built from null.
    for (size_t i = 0; i < n; ++i) Of(c)->strings[vr[i]] = v[i] ? v[i] : "";
    if (Of(c)->initialised) Outputs(*Of(c));
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate*) { return Fail(Of(c), "no FMU states"); }
EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate) { return Fail(Of(c), "no FMU states"); }
EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate*) { return Fail(Of(c), "no FMU states"); }
EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
    return Fail(Of(c), "no FMU states");
}
EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
    return Fail(Of(c), "no FMU states");
}
EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t, fmi2FMUstate*) {
    return Fail(Of(c), "no FMU states");
}
EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                               const fmi2ValueReference[], size_t, const fmi2Real[], fmi2Real[]) {
    return Fail(Of(c), "no directional derivatives");
}

EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                              const fmi2Integer order[], const fmi2Real v[]) {
#if UNIT_KIND == 1
    if (!Fits(vr, n)) return Fail(Of(c), "unknown value reference");
    // Only first-order derivatives are stored; other orders are skipped and the call still
    // succeeds.
    for (size_t i = 0; i < n; ++i)
        if (order[i] == 1) Of(c)->slopes[vr[i]] = v[i];
    return fmi2OK;
#else
    (void)vr, (void)n, (void)order, (void)v;
    return Fail(Of(c), "fmi2SetRealInputDerivatives: this unit cannot interpolate its inputs");
#endif
}
EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                               const fmi2Integer[], fmi2Real[]) {
    return Fail(Of(c), "no output derivatives");
}

EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real point, fmi2Real h, fmi2Boolean) {
    Unit* u = Of(c);
    // Both checks come before Step, so a refused call leaves the unit unchanged.
    if (u->terminated) return Fail(u, "fmi2DoStep after the unit asked to terminate");
    // Compared exactly: a master must sum its step sizes the same way as the unit, or rounding
    // alone makes the call fail.
    if (point != u->time) return Fail(u, "fmi2DoStep from another time than the unit's");
    const fmi2Status s = Step(*u, h);
    // Has to come before Outputs, which in the ports unit adds the count to an Integer output.
    // Counter and outputs are updated also when Step returns fmi2Discard, so the values at the
    // early end can be read.
    u->steps += 1;
    Outputs(*u);
    return s;
}
EXPORT fmi2Status fmi2CancelStep(fmi2Component) { return fmi2Error; }

EXPORT fmi2Status fmi2GetStatus(fmi2Component, const fmi2StatusKind, fmi2Status*) { return fmi2Discard; }
EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) {
    Unit* u = Of(c);
#if UNIT_KIND == 3
    // Tells the master where the shortened step ended, unless reportsTime is false; then it falls
    // through to fmi2Discard.
    if (kind == fmi2LastSuccessfulTime && u->bools[0]) {
        *value = u->time;
        return fmi2OK;
    }
#else
    (void)u, (void)kind, (void)value;
#endif
    return fmi2Discard;
}
EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component, const fmi2StatusKind, fmi2Integer*) { return fmi2Discard; }
// Answered by all three kinds, so a master can tell termination from another reason for
// fmi2Discard even when no time is given.
EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) {
    if (kind != fmi2Terminated) return fmi2Discard;
    *value = Of(c)->terminated ? fmi2True : fmi2False;
    return fmi2OK;
}
EXPORT fmi2Status fmi2GetStringStatus(fmi2Component, const fmi2StatusKind, fmi2String*) { return fmi2Discard; }
