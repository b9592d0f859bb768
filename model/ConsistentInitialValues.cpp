// Consistent initial values, also at every point of the homotopy path: the
// start value of state 5 and every algebraic value the initial point needs,
// in one explicit pass over the initial equations.
#include "model/InitialEquations.h"

namespace gearbox {

std::int32_t ComputeConsistentInitialValues(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::TrapsOn, [&] {
        CheckRealInputs(h);
        initial::PartitionAccess access(h, w);
        initial::InitialEquations(access);
    });
}

}  // namespace gearbox
