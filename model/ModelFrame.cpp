// The input check at the start of the derivative and consistent-initial-value
// functions.
#include <cmath>
#include <cstdio>

#include "model/GearboxModel.h"

namespace gearbox {

namespace {

[[gnu::noinline, gnu::cold]] void RefuseRealInput(PartitionHandle* h, std::int32_t i) {
    char text[80];
    std::snprintf(text, sizeof text, "Input u[%d] to the model is not valid (Inf or NaN).\n", i);
    RaiseModelError(0, text, ContextOf(h));  // leaves the frame
}

}  // namespace

void CheckRealInputs(PartitionHandle* h) {
    const PartitionInstance* own = h->ownPartition;
    const double* u = own->inputs.reals;
    const std::int32_t n = own->sizes.nRealInputs;
    for (std::int32_t i = 0; i < n; ++i)
        if (!std::isfinite(u[i])) [[unlikely]]
            RefuseRealInput(h, i);
}

}  // namespace gearbox
