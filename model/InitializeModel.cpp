// Start values, parameter equations and the construction of the table objects.
//
// Not built yet: the body is empty, so no table object is built.
#include "model/GearboxModel.h"

namespace gearbox {

std::int32_t InitializeModel(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::Masked, [] {});
}

}  // namespace gearbox
