// Release of the table objects at termination. Also the driver's way to free
// them when an instance is freed or reset without being terminated.
#include "model/GearboxModel.h"

namespace gearbox {

namespace {

void Release(PartitionHandle* h, ModelWorkspace* w, std::int32_t slot, std::int32_t dimension) {
    void*& object = w->externalObjects[slot];
    if (object == nullptr) return;  // never built, or released before
    if (dimension == 1)
        DestroyTable1D(h, w, static_cast<InterpolationTable1D*>(object));
    else
        DestroyTable2D(h, w, static_cast<InterpolationTable2D*>(object));
    MemResetContext(&w->statementMemory);
    object = nullptr;
}

void ReleaseStack(PartitionHandle* h, ModelWorkspace* w, std::int32_t* iv, const TableStack& stack) {
    for (std::int32_t k = 0; k < StackLayerCount; ++k) iv[stack.firstLayerVariable + k] = StackLayerCount - k;
    std::int32_t& layer = iv[stack.loopVariable];
    for (layer = 1; layer <= StackLayerCount; layer = layer + 1) Release(h, w, stack.layerSlot[layer - 1], 2);
}

}  // namespace

std::int32_t TerminateModel(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::TrapsOn, [&] {
        std::int32_t* iv = h->basePartition->locals.ints;
        for (const ReleaseStep& step : ReleaseOrder) {
            switch (step.kind) {
                case ReleaseKind::Stack: ReleaseStack(h, w, iv, TableStacks[step.index]); break;
                case ReleaseKind::Table1D: Release(h, w, step.index, 1); break;
                case ReleaseKind::Table2D: Release(h, w, step.index, 2); break;
            }
        }
    });
}

}  // namespace gearbox
