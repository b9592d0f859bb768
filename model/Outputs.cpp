// The 21 outputs.
//
// Not built yet: the outputs stay as they are.
#include "model/GearboxModel.h"

namespace gearbox {

std::int32_t ComputeOutputs(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [] {});
}

std::int32_t CopyOutputs(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [] {});
}

}  // namespace gearbox
