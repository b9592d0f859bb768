// Continuous inputs between communication points: the environment gives value,
// slope and curvature at the communication point; every model evaluation sees
// their second-order Taylor polynomial.
#include <cmath>

#include <nvector/nvector_serial.h>

#include "driver/ResultFiles.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/ExportGuard.h"
#include "fmi/FmuComponent.h"
#include "fmi/VariableAccess.h"

namespace {

bool AllZero(N_Vector v) {
    const double* x = N_VGetArrayPointer(v);
    const sunindextype n = N_VGetLength(v);
    for (sunindextype i = 0; i < n; ++i)
        if (x[i] != 0.0) return false;
    return true;
}

}  // namespace

std::int32_t SetInputsAtTime(SimulationInstance* instance, double t, double*) {
    FmuComponent* component = GetFmuComponent(instance);
    CoSimulationSlave* s = component ? component->slave : nullptr;
    if (s == nullptr) return 0;
    PartitionInstance* p = BasePartition(instance);
    if (p->sizes.nRealInputs <= 0) return 0;
    if (t == s->lastExtrapolationTime && s->extrapolationValid) return 0;
    N_VSetArrayPointer(p->inputs.reals, s->realInputView);
    const double d = t - s->communicationPoint;
    // 0 + value in one pass: the sum of a zero and the values, as the polynomial
    // has always been formed; it holds no -0, so a term whose derivatives are all
    // zero adds a zero that changes nothing (with a finite coefficient) and is left out.
    N_VAddConst(s->inputValues, 0.0, s->realInputView);
    if (!(std::isfinite(d) && AllZero(s->inputFirstDerivatives)))
        N_VLinearSum(d, s->inputFirstDerivatives, 1.0, s->realInputView, s->realInputView);
    const double c = d * d / 2.0;
    if (!(std::isfinite(c) && AllZero(s->inputSecondDerivatives)))
        N_VLinearSum(c, s->inputSecondDerivatives, 1.0, s->realInputView, s->realInputView);
    s->lastExtrapolationTime = t;
    s->extrapolationValid = 1;
    return 0;
}

FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                                   const fmi2Integer order[], const fmi2Real value[]) {
    return GuardedExport(c, "fmi2SetRealInputDerivatives", [&](CoSimulationSlave* s) {
        if (n > 0 && (vr == nullptr || order == nullptr || value == nullptr)) {
            LogFmiError(s->component, "fmi2SetRealInputDerivatives: An argument array is NULL.");
            return fmi2Error;
        }
        const std::int32_t inputs = SlavePartition(s)->sizes.nRealInputs;
        N_Vector vectors[3] = {s->inputValues, s->inputFirstDerivatives, s->inputSecondDerivatives};
        bool rejected = false;
        for (size_t k = 0; k < n; ++k) {
            const DecodedValueReference d = DecodeValueReference(vr[k]);
            if (d.category == ContinuousInput && d.index < inputs && order[k] >= 0 && order[k] <= 2) {
                double& slot = N_VGetArrayPointer(vectors[order[k]])[d.index];
                if (!(slot == value[k])) {
                    slot = value[k];
                    // A changed polynomial must not be answered from the cache.
                    s->extrapolationValid = 0;
                }
                continue;
            }
            const char* text = "ValueReference is not real continuous input.\n";
            if (d.category != ContinuousInput) text = "ValueReference is not real continuous input.\n";
            if (d.index >= inputs) text = "ValueReference is unknown.\n";
            if (order[k] > 2) text = "Order is greater 2.\n";
            if (order[k] < 0) text = "Order is negative.\n";
            LogFmiMessage(s->component, fmi2Warning, "logStatusWarning",
                          "fmiSetRealInputDerivatives(): %s fmiValueReference = %u", text, vr[k]);
            rejected = true;
        }
        return rejected ? fmi2Warning : fmi2OK;
    });
}
