// The three functions that write descriptive data into the partition.
#include "model/GearboxModel.h"

namespace gearbox {

void SetStateNames(PartitionHandle* h) {
    PartitionInstance* p = h->ownPartition;
    // The runtime keeps the pointers and never writes or frees the texts.
    for (std::int32_t i = 0; i < StateCount; ++i) {
        p->stateNames[i] = const_cast<char*>(StateNames[i]);
        p->derivativeNames[i] = const_cast<char*>(DerivativeNames[i]);
    }
}

void JacobianSparsityPattern(PartitionHandle* h, ModelWorkspace*, char* pattern) {
    const std::int32_t n = h->basePartition->sizes.nStates;
    for (const JacobianEntry& e : JacobianPattern) pattern[e.row * n + e.column] = 1;
}

std::int32_t InitSampleTimes(PartitionHandle* h, ModelWorkspace*) {
    double* sample = h->basePartition->sampleTable;
    sample[0] = SampleOffset;
    sample[1] = SamplePeriod;
    return 0;
}

}  // namespace gearbox
