#include "runtime/CallSiteMemo.h"

#include "platform/FloatingPointEnvironment.h"

namespace {

// The fields of the control word that can change a function's result or
// whether it traps.
constexpr std::uint32_t ResultFields = FpwMaskAll | FpwRoundingMask | FpwPrecisionMask | FpwDenormalMask;

template <class F>
void SetAtZero(CallSiteMemoEntry* entries, std::int32_t count, F f) {
    // +0 is exact in each function, under every rounding mode.
    const double zero = 0.0;
    const double result = f(zero);
    for (std::int32_t i = 0; i < count; ++i) entries[i] = {std::bit_cast<std::uint64_t>(zero), result};
}

}  // namespace

void PrepareCallSiteMemo(CallSiteMemo* memo) {
    const std::uint32_t word = FpReadControlWord() & ResultFields;
    if (memo->prepared != 0 && memo->controlWord == word) [[likely]]
        return;
    SetAtZero(memo->atan, CallSiteMemoAtanSites, [](double y) { return std::atan(y); });
    SetAtZero(memo->tanh, CallSiteMemoTanhSites, [](double y) { return std::tanh(y); });
    SetAtZero(memo->cos, CallSiteMemoCosSites, [](double y) { return std::cos(y); });
    memo->controlWord = word;
    memo->prepared = 1;
}
