// A minimal co-simulation unit for testing the command-line master: one state
// x' = u integrated exactly for piecewise-linear u, output y = x. DoStep fails
// once u exceeds 100, so the master's error path can be checked.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/Fmi2Types.h"

// Exports the FMI 2.0 co-simulation functions with C names, so that a master can look them up in
// the shared library. fmi2Instantiate allocates a Toy and hands it out as the component, which the
// later calls cast back until fmi2FreeInstance deletes it. The setters store the input and its
// slope, fmi2DoStep turns them into the new state, and fmi2GetReal reads the result. Integer,
// Boolean and String access is answered with fmi2Error.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Toy {
  // The pointer is kept and the struct is not copied, so the master's callbacks must outlive the
  // instance.
  fmi2CallbackFunctions const* cb;
  // u and du keep their values from step to step until they are set again.
  double x = 0, u = 0, du = 0;
};
}  // namespace

EXPORT const char* fmi2GetVersion(void) { return "2.0"; }
EXPORT const char* fmi2GetTypesPlatform(void) { return "default"; }
EXPORT fmi2Component fmi2Instantiate(fmi2String, fmi2Type type, fmi2String guid, fmi2String,
                                     const fmi2CallbackFunctions* cb, fmi2Boolean, fmi2Boolean) {
  // A null result tells the master that instantiation failed: for model exchange, for a missing
  // guid or for any guid but {toy}.
  if (type != fmi2CoSimulation || !guid || std::strcmp(guid, "{toy}") != 0) return nullptr;
  Toy* t = new Toy();
  t->cb = cb;
  return t;
}
EXPORT void fmi2FreeInstance(fmi2Component c) { delete static_cast<Toy*>(c); }
EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component, fmi2Boolean, size_t, const fmi2String[]) { return fmi2OK; }
EXPORT fmi2Status fmi2SetupExperiment(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real) {
  return fmi2OK;
}
EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component) { return fmi2OK; }
EXPORT fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }
EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real v[]) {
  Toy* t = static_cast<Toy*>(c);
  // Reference 1 reads the state; any other reference reads u.
  for (size_t i = 0; i < n; ++i) v[i] = vr[i] == 1 ? t->x : t->u;
  return fmi2OK;
}
EXPORT fmi2Status fmi2GetInteger(fmi2Component, const fmi2ValueReference[], size_t, fmi2Integer[]) { return fmi2Error; }
EXPORT fmi2Status fmi2GetBoolean(fmi2Component, const fmi2ValueReference[], size_t, fmi2Boolean[]) { return fmi2Error; }
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real v[]) {
  Toy* t = static_cast<Toy*>(c);
  // References other than 0 are skipped and the call still returns fmi2OK.
  for (size_t i = 0; i < n; ++i)
    if (vr[i] == 0) t->u = v[i];
  return fmi2OK;
}
EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                              const fmi2Integer order[], const fmi2Real v[]) {
  Toy* t = static_cast<Toy*>(c);
  for (size_t i = 0; i < n; ++i)
    if (vr[i] == 0 && order[i] == 1) t->du = v[i];
  return fmi2OK;
}
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real, fmi2Real h, fmi2Boolean) {
  Toy* t = static_cast<Toy*>(c);
  // Checked before the state changes, so x keeps its value when a step fails. An input of exactly
  // 100 still passes.
  if (t->u > 100.0) {
    t->cb->logger(t->cb->componentEnvironment, "toy", fmi2Error, "logStatusError", "input %g too large", t->u);
    return fmi2Error;
  }
  // u is the value at the start of the step: with u = 1, du = 2 and h = 0.5, x grows by 0.5 + 0.25
  // = 0.75. u itself is not advanced, so the master has to set it for the next step.
  t->x += t->u * h + 0.5 * t->du * h * h;
  return fmi2OK;
}
// Answers false whatever status is asked for, so this unit never requests termination.
EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component, const fmi2StatusKind, fmi2Boolean* b) {
  *b = fmi2False;
  return fmi2OK;
}
EXPORT fmi2Status fmi2GetString(fmi2Component, const fmi2ValueReference[], size_t, fmi2String[]) { return fmi2Error; }
EXPORT fmi2Status fmi2SetInteger(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Integer[]) {
  return fmi2Error;
}
EXPORT fmi2Status fmi2SetBoolean(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Boolean[]) {
  return fmi2Error;
}
EXPORT fmi2Status fmi2SetString(fmi2Component, const fmi2ValueReference[], size_t, const fmi2String[]) {
  return fmi2Error;
}
// fmi2Discard means that no value is available; the output argument is left untouched.
EXPORT fmi2Status fmi2GetRealStatus(fmi2Component, const fmi2StatusKind, fmi2Real*) { return fmi2Discard; }
