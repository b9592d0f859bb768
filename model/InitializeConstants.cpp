// Constants, file names and parameters of partition 0.
//
// Not built yet: the bodies are empty, so initialisation goes on with zeroed
// variables.
#include "model/GearboxModel.h"

namespace gearbox {

std::int32_t InitializeConstants(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::Masked, [] {});
}

std::int32_t InitializeDependentParameters(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::Masked, [] {});
}

std::int32_t InitializeTunableParameters(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::Masked, [] {});
}

}  // namespace gearbox
