// The input check at the start of the derivative and consistent-initial-value
// functions.
#include <cmath>
#include <cstdio>

#include "model/GearboxModel.h"

namespace gearbox {

void CheckRealInputs(PartitionHandle* h) {
    const PartitionInstance* own = h->ownPartition;
    const double* u = own->inputs.reals;
    for (std::int32_t i = 0; i < own->sizes.nRealInputs; ++i) {
        if (std::isfinite(u[i])) continue;
        char text[80];
        std::snprintf(text, sizeof text, "Input u[%d] to the model is not valid (Inf or NaN).\n", i);
        RaiseModelError(0, text, ContextOf(h));  // leaves the frame
    }
}

}  // namespace gearbox
