// Statistics text of the integrator's work.
#include "integrator/SolverStatisticsText.h"

#include <cstdio>
#include <cstdlib>

#include "driver/ResultFiles.h"
#include "driver/SimulationInstance.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVDense.h"
#include "integrator/CVSparse.h"
#include "integrator/CVode.h"
#include "platform/CLocale.h"

namespace {

// The integrator of a partition when its solver is of the BDF kind.
IntegratorMemory* IntegratorOf(SimulationInstance* instance, int partition) {
    // Either the solver table or the partition's entry may be absent. Both cases give null, which
    // the callers take as having no counters to fetch.
    if (instance->solvers == nullptr || instance->solvers[partition] == nullptr) return nullptr;
    // The create function identifies the kind of solver. This test has to come before BdfSolverOf,
    // because the integrator is reached through the BDF solver's own data.
    if (instance->solvers[partition]->ops.create != CreateBdfSolver) return nullptr;
    return BdfSolverOf(instance, partition)->integrator;
}

// A zero whole gives 0 instead of infinity or NaN, so the ratios stay printable before the first
// event or residual call.
double Share(double part, double whole) { return whole != 0.0 ? part / whole : 0.0; }

}  // namespace

// The locals start at 0 and are stored in either case, so without a started BDF integrator the
// four fields are reset to 0 instead of keeping older counts.
void ReadIntegratorCounters(SimulationInstance* instance) {
    int order = 0, codeGen = 0, decomp = 0, solves = 0;
    IntegratorMemory* mem = IntegratorOf(instance, 0);
    // A non-null mem proves that solvers and solvers[0] exist, so it must be tested before the
    // phase is read.
    if (mem != nullptr && instance->solvers[0]->phase > BdfPhaseStarted) {
        CVodeGetLastOrder(mem, &order);
        if (instance->settings.effJac == 2) {
            CVSparseGetNumCodeGen(mem, &codeGen);
            CVSparseGetNumDecomp(mem, &decomp);
            CVSparseGetNumElim(mem, &solves);
        } else {
            CVDenseGetNumDecomp(mem, &decomp);
            CVDenseGetNumElim(mem, &solves);
        }
    }
    SolverStatistics& s = instance->statistics[0];
    s.codeGenerations = codeGen;
    s.decompositions = decomp;
    s.solves = solves;
    s.lastOrder = order;
}

// The counters are refreshed before text is checked, so a call without a buffer still updates the
// statistics. Optional lines are built as separate pieces that stay empty when the settings rule
// them out, which lets one format string serve all cases.
int FormatPartitionStatistics(SimulationInstance* instance, int partition, char* text, std::size_t capacity) {
    ReadIntegratorCounters(instance);
    if (text == nullptr || capacity == 0) return 0;
    const SolverStatistics& s = instance->statistics[partition];
    const PartitionInstance* part = OwnPartition(instance, partition);
    const SimulationSettings& set = instance->settings;
    char partitionPiece[64] = "", codeGenPiece[64] = "", groupsPiece[64] = "", rootPiece[64] = "";
    if (BasePartition(instance)->sizes.nPartitions > 1)
        std::snprintf(partitionPiece, sizeof partitionPiece, "Partition:\t%u\n", static_cast<unsigned>(partition));
    if (set.effJac == 2)
        std::snprintf(codeGenPiece, sizeof codeGenPiece, "    Code Gen.:\t%u\n", static_cast<unsigned>(s.codeGenerations));
    if (set.effJac > 0)
        std::snprintf(groupsPiece, sizeof groupsPiece, "    Groups:\t%u\n", static_cast<unsigned>(s.columnGroups));
    if (set.EventHandlingMode == 1)
        std::snprintf(rootPiece, sizeof rootPiece, " (R: %u)", static_cast<unsigned>(s.rootLocations));
    const unsigned events = static_cast<unsigned>(s.stateEvents + s.timeEvents + s.stateSelectionEvents + s.otherEvents);
    const int n = std::snprintf(
        text, capacity,
        "%s  Steps:\t%u\n    Valid:\t%u\n    Discarded:\t%u\n  Calculations:\n    Residuals:\t%u\n    Jacobian:\t%u\n"
        "  Events:\t%u\n    State:\t%u\n    Time:\t%u %s\n    State Sel.:\t%u\n    Other:\t%u\n  Matrix:\n%s    "
        "Decomp:\t%u\n    Solve:\t%u\n  States:\t%i\n%s\n",
        partitionPiece, static_cast<unsigned>(s.validSteps + s.discardedSteps), static_cast<unsigned>(s.validSteps),
        static_cast<unsigned>(s.discardedSteps), static_cast<unsigned>(s.residualCalls),
        static_cast<unsigned>(s.jacobianEvaluations), events, static_cast<unsigned>(s.stateEvents),
        static_cast<unsigned>(s.timeEvents), rootPiece, static_cast<unsigned>(s.stateSelectionEvents),
        static_cast<unsigned>(s.otherEvents), codeGenPiece, static_cast<unsigned>(s.decompositions),
        static_cast<unsigned>(s.solves), part->sizes.nStates, groupsPiece);
    if (n < 0) return 0;
    // snprintf returns the length of the uncut text. With capacity 10 and 25 characters wanted, 9
    // fit before the terminator, so 9 is returned.
    return static_cast<std::size_t>(n) < capacity ? n : static_cast<int>(capacity - 1);
}

// Uses the statistics as they stand, without refreshing them through ReadIntegratorCounters. An
// unusable buffer gives 0, otherwise text is at least an empty string.
int FormatRootStatistics(SimulationInstance* instance, int partition, char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return 0;
    text[0] = '\0';
    const SolverStatistics& s = instance->statistics[partition];
    const PartitionInstance* part = OwnPartition(instance, partition);
    const SimulationSettings& set = instance->settings;
    const double r = s.residualCalls;
    size_t used = 0;
    // Keeps used below capacity, so that text + used points at the terminator and the remaining
    // size never reaches 0. With capacity 100 and 150 characters wanted, used becomes 99; a
    // further piece then has room for its terminator alone and adds 0.
    auto advance = [&](int w) {
        if (w > 0) used += static_cast<size_t>(w) < capacity - used ? static_cast<size_t>(w) : capacity - used - 1;
    };
    if (part->sizes.nZeroCrossings > 0 && set.zeros > 0) {
        IntegratorMemory* mem = IntegratorOf(instance, partition);
        const long c = s.rootFunctionCalls;
        // The calls spent on locating roots are subtracted from all root calls to get those spent
        // on detection: 50 calls with 20 for location leave 30.
        const long l = mem != nullptr ? CVodeGetNumRootLocations(mem) : 0;
        const double e = s.stateEvents;
        advance(SnprintfC(text, capacity,
                              "  Details:\n    Root calls:\t\t%u\n    Root location:\t%li\n    Root detection:\t%li\n"
                              "    Avg. root location:\t%.1f\n    Root location:\t%.1f %%\n    Root detection:\t%.1f %%\n",
                              static_cast<unsigned>(c), l, c - l, Share(static_cast<double>(l), e),
                              100.0 * Share(static_cast<double>(l), r), 100.0 * Share(static_cast<double>(c - l), r)));
    }
    // One Jacobian costs one right-hand-side call per column group, or per state when columns are
    // not grouped. Three Jacobians with 4 groups are 12 calls, which is 20.0 % of 60 residual
    // calls.
    const double perJacobian = set.effJac > 0 ? s.columnGroups : part->sizes.nStates;
    advance(SnprintfC(text + used, capacity - used, "    RHS calls for Jac:\t%.1f %%\n",
                          100.0 * Share(s.jacobianEvaluations * perJacobian, r)));
    return static_cast<int>(used);
}

int CollectStatisticsText(SimulationInstance* instance, char** out) {
    // A partition count of 0 is treated as one, so the buffer is never empty.
    const int partitions = BasePartition(instance)->sizes.nPartitions > 0 ? BasePartition(instance)->sizes.nPartitions : 1;
    const size_t capacity = static_cast<size_t>(StatisticsTextSize) * static_cast<size_t>(partitions);
    *out = static_cast<char*>(std::calloc(capacity, 1));
    if (*out == nullptr) return -1;
    return FormatPartitionStatistics(instance, 0, *out, capacity);
}

void PrintStatistics(SimulationInstance* instance) {
    char* text = nullptr;
    if (CollectStatisticsText(instance, &text) < 0) return;
    std::printf("%s", text);
    std::free(text);
}

void WriteRootCounters(SimulationInstance* instance) {
    PartitionInstance* part = BasePartition(instance);
    const int n = part->sizes.nZeroCrossings;
    IntegratorMemory* mem = IntegratorOf(instance, 0);
    // Without zero crossings, with root finding switched off or without a BDF integrator there is
    // nothing to count, and no file is written.
    if (n <= 0 || instance->settings.zeros <= 0 || mem == nullptr) return;
    int* counts = static_cast<int*>(std::calloc(n, sizeof(int)));
    if (counts == nullptr) return;
    // The file is written only when the counters could be read; the buffer is freed in both cases.
    if (CVodeGetRootCounters(mem, counts) == 0) WriteRootCounterFile("rootCounter.txt", counts, n, &part->context);
    std::free(counts);
}
