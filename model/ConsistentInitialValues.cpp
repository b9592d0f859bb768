// Consistent initial values, also at every point of the homotopy path.
//
// Not built yet: only the input check runs.
#include "model/GearboxModel.h"

namespace gearbox {

std::int32_t ComputeConsistentInitialValues(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [&] { CheckRealInputs(h); });
}

}  // namespace gearbox
