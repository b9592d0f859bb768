/*
 * Wraps a ClockInferenceProblem in an object that allocates it on construction and frees it on
 * destruction. The constructor fixes the array sizes, so a test must know its counts of nodes,
 * conversions, child slots, cycles and steps beforehand. The test then fills in the parts by index
 * with Node, Plain, Chained and Cycle, and calls Run. Message, node and base read the outcome from
 * the same problem, so they belong after Run.
 */
#pragma once
// A stand-alone clock-inference problem for the tests, built through the
// build interface as generated code builds it.

#include <cstdlib>
#include <string>
#include <vector>

#include "clocks/ClockInference.h"

namespace clocktest {

struct Problem {
    ClockInferenceProblem q{};

    Problem(std::int32_t nodes, std::int32_t conversions, std::int32_t childSlots,
            std::vector<std::int32_t> baseClocks, std::vector<std::int32_t> rootStart,
            std::int32_t mode, std::int32_t cycles = 0, std::int32_t steps = 0) {
        ClockInferenceSizes s{};
        s.nodeCount = nodes;
        s.baseClockCount = static_cast<std::int32_t>(baseClocks.size());
        // rootStart holds one entry more than there are roots: {0, 2, 5} gives two roots. It must
        // not be empty, or the count becomes -1.
        s.rootCount = static_cast<std::int32_t>(rootStart.size()) - 1;
        s.conversionCount = conversions;
        s.childSlotCount = childSlots;
        s.cycleCount = cycles;
        s.stepCount = steps;
        // These point into the constructor's own by-value parameters, so they are valid only until
        // it returns.
        s.baseClockList = baseClocks.data();
        s.rootStartList = rootStart.data();
        ClockInferenceAllocate(&q, &s);
        ClockInferenceInit(&q, mode, 0.0);
        // Must follow the allocation, which provides the array. A slot that is never filled keeps
        // -1, which cannot be mistaken for node 0.
        for (std::int32_t k = 0; k < childSlots; ++k) q.childNode[k] = -1;
    }
    ~Problem() { ClockInferenceFree(&q); }
    // A copy would hold the same pointers, and both destructors would free them. Deleting the copy
    // operations also rules out moves.
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    void Node(std::int32_t i, std::int32_t firstChild, std::int32_t childCount, double interval,
              std::int32_t resolution, const char* name, std::uint8_t fixed = 0) {
        ClockInferenceAddNode(&q, i, firstChild, childCount, interval, resolution, fixed, name,
                              std::calloc);
    }
    void Plain(std::int32_t e, std::int32_t from, std::int32_t to, std::int32_t slotAtSource,
               std::int32_t slotAtTarget, std::int32_t kind, std::int32_t factor,
               std::int32_t shift, const char* text, std::uint8_t inferFactor = 0) {
        ClockInferenceAddConversion(&q, from, to, e, slotAtSource, slotAtTarget, kind, factor,
                                    shift, 0, -1, inferFactor, text, std::calloc);
    }
    // Passes 1 and the predecessor's index where Plain passes 0 and -1; the target slot, shift and
    // inferFactor are fixed at 0.
    void Chained(std::int32_t e, std::int32_t from, std::int32_t to, std::int32_t slotAtSource,
                 std::int32_t kind, std::int32_t factor, std::int32_t predecessor,
                 const char* text) {
        ClockInferenceAddConversion(&q, from, to, e, slotAtSource, 0, kind, factor, 0, 1,
                                    predecessor, 0, text, std::calloc);
    }
    // Steps of cycle c from firstStep on, each its own ring.
    void Cycle(std::int32_t c, std::int32_t firstStep, std::int32_t start, std::int32_t end,
               bool closed, std::vector<std::pair<std::int32_t, std::uint8_t>> steps) {
        const auto n = static_cast<std::int32_t>(steps.size());
        ClockInferenceAddCycle(&q, c, firstStep, n, start, end, closed ? 1 : 0);
        // Step k is stored at firstStep + k, so firstStep 3 with two steps fills 3 and 4. Cycles
        // need separate ranges within the step count given to the constructor.
        for (std::int32_t k = 0; k < n; ++k)
            ClockInferenceAddCycleStep(&q, firstStep + k, k, 0, 0, c, firstStep + k,
                                       steps[static_cast<std::size_t>(k)].first,
                                       steps[static_cast<std::size_t>(k)].second);
    }

    std::int32_t Run() { return ClockInferenceRun(&q); }
    std::string Message() const { return ClockInferenceGetMessage(&q); }
    const ClockNode& node(std::int32_t i) const { return q.nodes[i]; }
    double base() const {
        double b = 0.0;
        ClockInferenceGetBaseInterval(&q, &b);
        return b;
    }
};

}  // namespace clocktest
