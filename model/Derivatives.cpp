// The zero crossings, algebraic variables and state derivatives.
//
// Not built yet: only the input check runs; the derivatives stay as they are.
#include "model/GearboxModel.h"

namespace gearbox {

std::int32_t ComputeDerivatives(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [&] { CheckRealInputs(h); });
}

}  // namespace gearbox
