// The input check at the start of the derivative and consistent-initial-value
// functions.
#include <cmath>
#include <cstdio>
#include <utility>

#include "model/GearboxModel.h"

namespace gearbox {

namespace {

[[gnu::noinline, gnu::cold]] void RefuseRealInput(PartitionHandle* h, std::int32_t i) {
    char text[80];
    std::snprintf(text, sizeof text, "Input u[%d] to the model is not valid (Inf or NaN).\n", i);
    RaiseModelError(0, text, ContextOf(h));  // leaves the frame
}

// The model's own inputs, a count known here: one test each, without a loop.
template <std::size_t... I>
[[gnu::always_inline]] inline bool AllFinite(const double* u, std::index_sequence<I...>) {
    return (std::isfinite(u[I]) && ...);
}

}  // namespace

void CheckRealInputs(PartitionHandle* h) {
    const PartitionInstance* own = h->ownPartition;
    const double* u = own->inputs.reals;
    const std::int32_t n = own->sizes.nRealInputs;
    if (n == RealInputCount && AllFinite(u, std::make_index_sequence<RealInputCount>())) [[likely]]
        return;
    for (std::int32_t i = 0; i < n; ++i)
        if (!std::isfinite(u[i])) RefuseRealInput(h, i);
}

}  // namespace gearbox
