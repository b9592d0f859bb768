// The eight getters and setters: variables of partition 0 chosen by the
// category bits of the value reference, with the rules of each category.
#include "fmi/VariableAccess.h"

#include <cmath>
#include <cstring>
#include <nvector/nvector_serial.h>

#include "driver/ValueStores.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/ExportGuard.h"
#include "fmi/FmuComponent.h"

// Moves numbers and strings between the caller's arrays and the partition or the slave's solver
// settings. Each value reference is decoded into a category and an index; the category picks an
// array with its length, or a setting, and the index is checked against it. The numeric getters
// share one template that consults outputsValid first, so that variables are not read while they
// disagree with the inputs. The setters decide by category and slave state whether to store, skip
// or refuse a value, and a stored change clears outputsValid or raises reinitPending where the
// category calls for it.
const char* const RealSolverSettingNames[RealSolverSettingCount] = {"dtMin", "dtMax", "absTol", "relTol"};
const char* const IntegerSolverSettingNames[IntegerSolverSettingCount] = {"mode", "maxOrder"};

namespace {

constexpr const char* InvalidReference = "Invalid valueReference!";

// A category without real values gives a null array and a count of 0, which RealElement turns into
// a null pointer.
struct RealSlot {
    double* array;
    std::int32_t count;
};
struct IntSlot {
    std::int32_t* array;
    std::int32_t count;
};
struct StringSlot {
    ValueStore* store;
    std::int32_t count;
};

// Continuous and discrete inputs share one array, as do both kinds of output and both kinds of
// parameter, so references 0x20000001 and 0x30000001 both reach real input 1. The category still
// matters to the setters, which treat the two differently.
RealSlot RealArray(PartitionInstance* p, std::int32_t category) {
    const ModelSizes& s = p->sizes;
    switch (category) {
        case ContinuousLocal: return {p->locals.reals, s.nRealVariables};
        case DiscreteLocalState: return {p->discrete.reals, s.nDiscreteReals};
        case ContinuousInput:
        case DiscreteInput: return {p->inputs.reals, s.nRealInputs};
        case ContinuousOutput:
        case DiscreteOutput: return {p->outputs.reals, s.nRealOutputs};
        case FixedParameter:
        case TunableParameter: return {p->parameters.reals, s.nRealParameters};
        case ContinuousState: return {p->states, s.nStates};
        case StateDerivative: return {p->derivatives, s.nStates};
        default: return {nullptr, 0};
    }
}

// Integers have no continuous categories: a reference to ContinuousInput or ContinuousState ends
// in the null slot, even when the real array of that category holds the index. Booleans use these
// arrays too.
IntSlot IntArray(PartitionInstance* p, std::int32_t category) {
    const ModelSizes& s = p->sizes;
    switch (category) {
        case DiscreteLocalState: return {p->discrete.ints, s.nDiscreteInts};
        case DiscreteInput: return {p->inputs.ints, s.nIntInputs};
        case DiscreteOutput: return {p->outputs.ints, s.nIntOutputs};
        case FixedParameter:
        case TunableParameter: return {p->parameters.ints, s.nIntParameters};
        case DiscreteLocal: return {p->locals.ints, s.nIntVariables};
        default: return {nullptr, 0};
    }
}

StringSlot StringArray(PartitionInstance* p, std::int32_t category) {
    const ModelSizes& s = p->sizes;
    switch (category) {
        case DiscreteLocalState: return {&p->discrete, s.nDiscreteStrings};
        case DiscreteInput: return {&p->inputs, s.nStringInputs};
        case DiscreteOutput: return {&p->outputs, s.nStringOutputs};
        case FixedParameter:
        case TunableParameter: return {&p->parameters, s.nStringParameters};
        case DiscreteLocal: return {&p->locals, s.nStringVariables};
        default: return {nullptr, 0};
    }
}

// Gives null for a category without reals and for an index at or past the count: with nRealInputs
// 3, indices 0 to 2 are found and 3 is not. Only the upper bound needs a test, since decoding
// masks the index to 20 bits and it cannot be negative.
double* RealElement(PartitionInstance* p, DecodedValueReference d) {
    const RealSlot slot = RealArray(p, d.category);
    return slot.array && d.index < slot.count ? slot.array + d.index : nullptr;
}
std::int32_t* IntElement(PartitionInstance* p, DecodedValueReference d) {
    const IntSlot slot = IntArray(p, d.category);
    return slot.array && d.index < slot.count ? slot.array + d.index : nullptr;
}

// Returns a pointer into the settings so that getter and setter share the look-up. Reference
// 0xA0000001 gives index 1, which is dtMax here and maxOrder in IntSetting.
double* RealSetting(SimulationSettings& s, std::int32_t index) {
    switch (index) {
        case SettingDtMin: return &s.dtMin;
        case SettingDtMax: return &s.dtMax;
        case SettingAbsTol: return &s.absTol;
        case SettingRelTol: return &s.relTol;
        default: return nullptr;
    }
}
std::int32_t* IntSetting(SimulationSettings& s, std::int32_t index) {
    switch (index) {
        case SettingMode: return &s.mode;
        case SettingMaxOrder: return &s.maxOrder;
        default: return nullptr;
    }
}


// The format must take a string and then the reference as an unsigned number. Values handled
// earlier in the same call stay as they are; a refusal does not undo them.
fmi2Status Refuse(CoSimulationSlave* s, const char* format, const char* text, fmi2ValueReference vr) {
    LogFmiError(s->component, format, text, vr);
    s->state = SlaveError;
    return fmi2Error;
}

bool Unchanged(double stored, double value) { return stored == value; }  // NaN always differs

// Indexed by the sequenceText argument of GetNumbers: 0 for reals, 1 for integers, 2 for booleans.
const char* const GetRealSequenceTexts[] = {
    "Error in fmi2GetReal(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was in "
    "Initialization Mode.",
    "Error in fmi2GetInteger(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was in "
    "Initialization Mode.",
    "Error in fmi2GetBoolean(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was in "
    "Initialization Mode.",
};

// Steps shared by the getters once the reference is known to be valid: the
// variables must agree with the inputs, or be made to in initialisation mode.
fmi2Status EnsureReadable(CoSimulationSlave* s, bool reals) {
    if (s->outputsValid) return fmi2OK;
    // In initialisation mode outdated variables are no error: they are calculated on demand, and
    // the status of that calculation is the answer. In the other states the read fails.
    if (s->state == SlaveInitializationMode) return EnsureInitialValues(s->component);
    LogFmiError(s->component, "%s",
                reals ? "Error in fmi2GetReal(): Wrong calling sequence. Inputs have been changed and fmi2DoStep was "
                        "not called before getting outputs."
                      : "Error in fmi2GetInteger() or fmi2GetBoolean(): Wrong calling sequence. Inputs have been "
                        "changed and fmi2DoStep was not called before getting outputs.");
    s->state = SlaveError;
    return fmi2Error;
}

// Shared body of the numeric getters; T is the stored element type, the two
// look-ups find a solver setting or a model variable of that type.
template <class T, T* (*SettingOf)(SimulationSettings&, std::int32_t),
          T* (*ElementOf)(PartitionInstance*, DecodedValueReference), class Value>
fmi2Status GetNumbers(fmi2Component c, const char* function, int sequenceText, const char* format, bool reals,
                      const fmi2ValueReference vr[], size_t n, Value value[]) {
    return GuardedExport(c, function, [&](CoSimulationSlave* s) {
        // Tested before the arrays, so even a call with n = 0, or one that asks only for solver
        // settings, fails in this state.
        if (s->state == SlaveInstantiated) {
            LogFmiError(s->component, "%s", GetRealSequenceTexts[sequenceText]);
            s->state = SlaveError;
            return fmi2Error;
        }
        if (!CheckArrays(s, function, n, vr, value)) {
            s->state = SlaveError;
            return fmi2Error;
        }
        PartitionInstance* p = SlavePartition(s);
        for (size_t k = 0; k < n; ++k) {
            const DecodedValueReference d = DecodeValueReference(vr[k]);
            // Settings do not depend on the inputs, so they are read without EnsureReadable and
            // stay available after an input has changed.
            if (d.category == SolverSetting) {
                T* setting = SettingOf(s->settings, d.index);
                if (setting == nullptr) return Refuse(s, format, InvalidReference, vr[k]);
                value[k] = *setting;
                continue;
            }
            // The reference is tested first, so an invalid one does not set off the calculation of
            // initial values. The element is looked up again for the read, so that it uses the
            // array in place after that calculation.
            if (ElementOf(p, d) == nullptr) return Refuse(s, format, InvalidReference, vr[k]);
            const fmi2Status status = EnsureReadable(s, reals);
            if (status != fmi2OK) return status;
            value[k] = *ElementOf(p, d);
        }
        return fmi2OK;
    });
}

// Serves fmi2GetInteger and fmi2GetBoolean, as both types are plain int and both live in the
// integer arrays. A boolean is handed out as the stored number, with no reduction to 0 or 1.
fmi2Status GetIntegers(fmi2Component c, const char* function, int sequenceText, const fmi2ValueReference vr[],
                       size_t n, fmi2Integer value[]) {
    return GetNumbers<std::int32_t, IntSetting, IntElement>(
        c, function, sequenceText, "Error in fmi2GetInteger():%s fmi2ValueReference = %u", false, vr, n, value);
}

// Each value passes the same gates in order: setting or variable, valid reference, allowed state,
// difference from the stored value. Booleans are stored as they come, so a nonzero value other
// than 1 is kept.
fmi2Status SetIntegers(fmi2Component c, const char* function, const fmi2ValueReference vr[], size_t n,
                       const fmi2Integer value[]) {
    return GuardedExport(c, function, [&](CoSimulationSlave* s) {
        if (!CheckArrays(s, function, n, vr, value)) {
            s->state = SlaveError;
            return fmi2Error;
        }
        constexpr const char* format = "Error in fmi2SetInteger():%s fmi2ValueReference = %u";
        PartitionInstance* p = SlavePartition(s);
        const std::int32_t S = s->state;
        // Fixed parameters and solver settings can change only in these two states; later a
        // differing value is skipped without an error.
        const bool early = S == SlaveInstantiated || S == SlaveInitializationMode;
        for (size_t k = 0; k < n; ++k) {
            const DecodedValueReference d = DecodeValueReference(vr[k]);
            const std::int32_t v = value[k];
            if (d.category == SolverSetting) {
                std::int32_t* setting = IntSetting(s->settings, d.index);
                if (setting == nullptr) return Refuse(s, format, InvalidReference, vr[k]);
                // This test precedes the range check, so an out-of-range maxOrder sent after
                // initialisation is skipped like any other late change and the call still
                // succeeds.
                if (*setting == v || !early) continue;
                // mode and maxOrder may come in either order: the pair is
                // checked when the settings are applied.
                if (d.index == SettingMaxOrder && (v < 1 || v > HighestOrderOfAnyMethod)) {
                    // The limit here is the widest one, 12: a maxOrder of 8 passes although mode 1
                    // allows only 5, and SolverOrderSettingsAgree catches that pair. A value of 0
                    // or 13 fits no mode and is refused at once.
                    LogFmiError(s->component, "fmi2SetInteger: The value %d of maxOrder lies outside 1 to %d.", v,
                                HighestOrderOfAnyMethod);
                    s->state = SlaveError;
                    return fmi2Error;
                }
                *setting = v;
                continue;
            }
            std::int32_t* element = IntElement(p, d);
            const char* refusal = nullptr;
            switch (d.category) {
                case DiscreteLocalState:
                    if (S != SlaveInstantiated)
                        refusal = "It is not allowed to set a discrete local state variable after initialization!";
                    break;
                case DiscreteOutput:
                    if (S != SlaveInstantiated) refusal = "It is not allowed to set a discrete output after initialization!";
                    break;
                case DiscreteLocal:
                    if (S != SlaveInstantiated)
                        refusal = "It is not allowed to set a discrete local variable after initialization!";
                    break;
                case DiscreteInput:
                case FixedParameter:
                case TunableParameter: break;
                default: element = nullptr; break;
            }
            if (element == nullptr) return Refuse(s, format, InvalidReference, vr[k]);
            if (refusal) return Refuse(s, format, refusal, vr[k]);
            // An equal value leaves the flags alone, so sending the same inputs before each step
            // asks for no reinitialisation and keeps the outputs readable.
            if (*element == v) continue;
            switch (d.category) {
                case DiscreteInput:
                case TunableParameter:
                    *element = v;
                    s->reinitPending = 1;
                    s->outputsValid = 0;
                    break;
                case FixedParameter:
                    if (early) {
                        *element = v;
                        s->outputsValid = 0;
                    }
                    break;
                // Only values set in SlaveInstantiated get here, because the switch above refuses
                // locals, local states and outputs in other states. The flags stay as they are.
                default: *element = v; break;
            }
        }
        return fmi2OK;
    });
}

}  // namespace

std::int32_t MaxOrderLimit(std::int32_t mode) { return mode == 1 ? 5 : HighestOrderOfAnyMethod; }

// Compares the two settings as a pair, which is why they can be set in either order: mode 1 with
// maxOrder 5 passes and with 6 fails, while another mode allows up to 12. The slave's state is not
// changed here; that is left to the caller.
bool SolverOrderSettingsAgree(CoSimulationSlave* s, const char* function) {
    const std::int32_t limit = MaxOrderLimit(s->settings.mode);
    if (s->settings.maxOrder >= 1 && s->settings.maxOrder <= limit) return true;
    LogFmiError(s->component, "%s: The value %d of maxOrder lies outside 1 to %d for mode %d.", function,
                s->settings.maxOrder, limit, s->settings.mode);
    return false;
}

FMI2_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[]) {
    return GetNumbers<double, RealSetting, RealElement>(
        c, "fmi2GetReal", 0, "Error in fmi2GetReal(): %s fmi2ValueReference = %u", true, vr, n, value);
}

FMI2_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      fmi2Integer value[]) {
    return GetIntegers(c, "fmi2GetInteger", 1, vr, n, value);
}

FMI2_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      fmi2Boolean value[]) {
    return GetIntegers(c, "fmi2GetBoolean", 2, vr, n, value);
}

// Strings are read straight from the store, without EnsureReadable. A bad reference returns
// fmi2Error but, unlike in the numeric getters, leaves the slave's state alone.
FMI2_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2String value[]) {
    return GuardedExport(c, "fmi2GetString", [&](CoSimulationSlave* s) {
        if (s->state == SlaveInstantiated) {
            LogFmiError(s->component, "Error in fmi2GetString(): Wrong calling sequence. It is not allowed to call "
                                      "fmi2GetString() before FMU was in Initialization Mode.");
            s->state = SlaveError;
            return fmi2Error;
        }
        if (!CheckArrays(s, "fmi2GetString", n, vr, value)) return fmi2Error;
        PartitionInstance* p = SlavePartition(s);
        for (size_t k = 0; k < n; ++k) {
            const DecodedValueReference d = DecodeValueReference(vr[k]);
            const StringSlot slot = StringArray(p, d.category);
            if (slot.store == nullptr || slot.store->strings == nullptr || d.index >= slot.count) {
                LogFmiError(s->component, "Error in getStringValue():%s fmi2ValueReference = %u", InvalidReference,
                            vr[k]);
                return fmi2Error;
            }
            // The caller receives the store's own pointer, not a copy, so the text lasts only as
            // long as the store keeps that entry. A null entry reads as an empty string.
            const char* text = slot.store->strings[d.index];
            value[k] = text ? text : "";
        }
        return fmi2OK;
    });
}

// Follows the same gates as SetIntegers. Inputs differ: they are written to the slave's
// inputValues vector, and the input extrapolation is marked invalid along with the outputs.
FMI2_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[]) {
    return GuardedExport(c, "fmi2SetReal", [&](CoSimulationSlave* s) {
        if (!CheckArrays(s, "fmi2SetReal", n, vr, value)) {
            s->state = SlaveError;
            return fmi2Error;
        }
        constexpr const char* format = "Error in fmi2SetReal():%s fmi2ValueReference = %u";
        PartitionInstance* p = SlavePartition(s);
        const std::int32_t S = s->state;
        const bool early = S == SlaveInstantiated || S == SlaveInitializationMode;
        for (size_t k = 0; k < n; ++k) {
            const DecodedValueReference d = DecodeValueReference(vr[k]);
            const double v = value[k];
            if (d.category == SolverSetting) {
                double* setting = RealSetting(s->settings, d.index);
                if (setting == nullptr) return Refuse(s, format, InvalidReference, vr[k]);
                // A NaN differs from everything, so it reaches the next test and is refused there
                // together with infinities, zero and negative values. After initialisation a
                // differing value is skipped before that test.
                if (Unchanged(*setting, v) || !early) continue;
                if (!(std::isfinite(v) && v > 0.0)) {
                    LogFmiError(s->component, "fmi2SetReal: The value %g of %s must be positive and finite.", v,
                                RealSolverSettingNames[d.index]);
                    s->state = SlaveError;
                    return fmi2Error;
                }
                *setting = v;
                continue;
            }
            double* element = RealElement(p, d);
            const char* refusal = nullptr;
            switch (d.category) {
                case ContinuousLocal:
                    if (S != SlaveInstantiated)
                        refusal = "It is not allowed to set a continuous local real variable after initialization!";
                    break;
                case DiscreteLocalState:
                    if (S != SlaveInstantiated)
                        refusal = "It is not allowed to set a discrete local real variable after initialization!";
                    break;
                case ContinuousOutput:
                case DiscreteOutput:
                    if (S != SlaveInstantiated) refusal = "It is not allowed to set an output after initialization!";
                    break;
                case ContinuousState:
                    if (S != SlaveInstantiated)
                        refusal = "It is not allowed to set a continuous state variable after initialization!";
                    break;
                case StateDerivative:
                    if (S != SlaveInstantiated) refusal = "It is not allowed to set a derivative after initialization!";
                    break;
                // RealElement has already checked the index against nRealInputs, so its result
                // serves only as that test. The comparison with the new value further down is then
                // made against inputValues, not against the model's input array.
                case ContinuousInput:
                case DiscreteInput:
                    // The slave's own order-0 vector, not the model's array.
                    element = element ? N_VGetArrayPointer(s->inputValues) + d.index : nullptr;
                    break;
                case FixedParameter:
                case TunableParameter: break;
                default: element = nullptr; break;
            }
            if (element == nullptr) return Refuse(s, format, InvalidReference, vr[k]);
            if (refusal) return Refuse(s, format, refusal, vr[k]);
            if (Unchanged(*element, v)) continue;
            switch (d.category) {
                case ContinuousInput:
                case DiscreteInput:
                    *element = v;
                    // Neither the outputs nor the input extrapolation match the new value any
                    // more. Only a discrete input also asks for a reinitialisation; a continuous
                    // one may change without it.
                    s->outputsValid = 0;
                    s->extrapolationValid = 0;
                    if (d.category == DiscreteInput) s->reinitPending = 1;
                    break;
                case FixedParameter:
                    if (early) {
                        *element = v;
                        s->outputsValid = 0;
                    }
                    break;
                case TunableParameter:
                    *element = v;
                    s->reinitPending = 1;
                    s->outputsValid = 0;
                    break;
                default: *element = v; break;
            }
        }
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      const fmi2Integer value[]) {
    return SetIntegers(c, "fmi2SetInteger", vr, n, value);
}

FMI2_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      const fmi2Boolean value[]) {
    return SetIntegers(c, "fmi2SetBoolean", vr, n, value);
}

FMI2_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                     const fmi2String value[]) {
    return GuardedExport(c, "fmi2SetString", [&](CoSimulationSlave* s) {
        if (!CheckArrays(s, "fmi2SetString", n, vr, value)) return fmi2Error;
        constexpr const char* format = "Error in fmi2SetString():%s fmi2ValueReference = %u";
        PartitionInstance* p = SlavePartition(s);
        const std::int32_t S = s->state;
        const bool early = S == SlaveInstantiated || S == SlaveInitializationMode;
        for (size_t k = 0; k < n; ++k) {
            const DecodedValueReference d = DecodeValueReference(vr[k]);
            const char* refusal = nullptr;
            // Only parameters can be set as strings. Locals, inputs and outputs are refused in
            // every state, though fmi2GetString can read the discrete ones.
            switch (d.category) {
                case DiscreteLocalState:
                case DiscreteLocal: refusal = "The FMU does not contain a local string string variable!"; break;
                case ContinuousInput:
                case DiscreteInput: refusal = "The FMU does not contain a string input!"; break;
                case ContinuousOutput:
                case DiscreteOutput: refusal = "The FMU does not contain a string a string output!"; break;
                case FixedParameter:
                case TunableParameter: break;
                default: refusal = InvalidReference; break;
            }
            const StringSlot slot = StringArray(p, d.category);
            // The refusal is tested first because slot.store is null for categories without
            // strings. The switch has set a refusal for each of those, so the null pointer is not
            // followed.
            if (!refusal && (slot.store->strings == nullptr || d.index >= slot.count)) refusal = InvalidReference;
            if (refusal) {
                LogFmiError(s->component, format, refusal, vr[k]);
                return fmi2Error;
            }
            const char* text = value[k] ? value[k] : "";
            const char* stored = slot.store->strings[d.index];
            // A null entry counts as different from an empty string, so the first write of an
            // empty text still goes to the store.
            if (stored && std::strcmp(stored, text) == 0) continue;
            if (d.category == FixedParameter && !early) continue;
            SetStringValue(slot.store, text, d.index, nullptr, nullptr);
            s->outputsValid = 0;
            if (d.category == TunableParameter) s->reinitPending = 1;
        }
        return fmi2OK;
    });
}
