/*
 * Builds a damped oscillator as a kit model and describes it to the FMI layer as one unit.
 * GetUnitDescription builds and registers the model on its first call and hands out the same
 * static description from then on. The callbacks set in Build work on the instance they reach
 * through the Call, while the count of live objects and the last initialisation directory are
 * shared by the whole process. Indices must agree between the sizes and layout in Build, the
 * Variables table and the value references in the header.
 */
#include "FixtureUnit.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/WorkingDirectory.h"

#include "fmi/UnitDescription.h"
#include "kit/FixtureModel.h"
#include "runtime/ModelicaUtilities.h"

namespace fixture_unit {

namespace {

// Atomic, so that instances initialised or terminated on different threads keep the count right
// without a lock.
std::atomic<int> live{0};
std::mutex directoryMutex;
std::string directoryAtInitialization;

using kit::Call;

void Build(kit::FixtureModel& m) {
    m.recordTrace = false;
    m.releaseOnTerminate = false;
    ModelSizes& s = m.sizes();
    s.nStates = 2;
    s.nRealInputs = RealInputs;
    s.nRealOutputs = 3;
    s.nIntOutputs = 1;
    s.nRealParameters = 5;
    s.nIntParameters = 1;
    s.nStringParameters = 1;
    s.nDiscreteReals = 1;
    // ints[0] holds the crossing count, ints[1] whether x0 was above 0.25; derivatives needs the
    // pre value of both to find an upward crossing.
    s.nDiscreteInts = 2;
    s.nRealVariables = 1;
    s.nSampleTimes = 1;
    s.nExternalObjects = 1;
    m.layout().sampleTimes = {{0.0, 0.01}};
    // One row for each parameter, reals first, then the integer and the string: 5 + 1 + 1 as sized
    // above. The position gives the index the callbacks use, and the defaults repeat the start
    // values in Variables, so change both together.
    m.layout().parameters = {{4.0, nullptr, ParameterReal},
                           {0.5, nullptr, ParameterReal},
                           {0.0, nullptr, ParameterReal},
                           {0.0, nullptr, ParameterReal},
                           {0.0, nullptr, ParameterReal},
                           {0.0, nullptr, ParameterInteger},
                           {0.0, "fixture", ParameterString}};
    m.AddZeroCrossing(RelationGreater);
    m.initializeModel = [](Call& c) {
        // A negative failAfter such as -1 fails here; a positive one is left to derivatives, and 0
        // fails in neither place.
        if (c.own.parameters.reals[2] < 0.0) c.Fail("The fixture fails its initialisation on purpose.");
        c.workspace->externalObjects[0] = std::malloc(16);
        ++live;
        {
            std::lock_guard<std::mutex> lock(directoryMutex);
            directoryAtInitialization = GetCurrentDirectoryPath();
        }
        c.states()[1] = 1.0;
        return 0;
    };
    m.terminateModel = [](Call& c) {
        // A second call finds null and does nothing, so the block is freed once and the count goes
        // down once.
        if (c.workspace->externalObjects[0]) {
            std::free(c.workspace->externalObjects[0]);
            c.workspace->externalObjects[0] = nullptr;
            --live;
        }
        return 0;
    };
    m.derivatives = [](Call& c) {
        PartitionInstance& p = c.own;
        const double* x = p.states;
        const double k = p.parameters.reals[0], d = p.parameters.reals[1], failAfter = p.parameters.reals[2];
        if (failAfter > 0.0 && p.time > failAfter) c.Fail("The fixture fails on purpose.");
        p.derivatives[0] = x[1];
        // With x0 = 0, x1 = 1, u = 1, offset = 0 and the default k = 4 and d = 0.5 this gives 1 -
        // 0 - 0.5 = 0.5.
        p.derivatives[1] = p.inputs.reals[0] + p.inputs.reals[1] - k * x[0] - d * x[1];
        const double trapAfter = p.parameters.reals[3];
        if (trapAfter > 0.0 && p.time > trapAfter) {
            // Volatile keeps the compiler from folding the division, so it is carried out at run
            // time; it traps only where floating-point exceptions are unmasked and otherwise gives
            // infinity.
            volatile double zero = 0.0;
            p.derivatives[1] = 1.0 / zero;   // a hardware trap inside the model
        }
        if (p.parameters.reals[4] != 0.0 && p.sampleHits[0]) ModelicaFormatWarning("Sample hit at t = %g.", p.time);
        p.locals.reals[0] = 0.5 * x[1] * x[1] + 0.5 * k * x[0] * x[0];
        if (p.sampleHits[0]) p.discrete.reals[0] = x[0];
        const bool above = c.Relation(0, x[0], 0.25);
        p.discrete.ints[1] = above ? 1 : 0;
        // The count comes back from FMU states as it was stored: it wraps rather than overflows.
        const std::uint32_t count = static_cast<std::uint32_t>(p.pre.ints[0]) + ((above && !p.pre.ints[1]) ? 1u : 0u);
        // Counting from the pre value makes a repeated evaluation give the same number. With a pre
        // count of 2, rising above 0.25 gives 3; once pre.ints[1] is 1, staying above adds
        // nothing.
        p.discrete.ints[0] = static_cast<std::int32_t>(count);
        const std::int32_t limit = p.parameters.ints[0];
        if (limit > 0 && p.discrete.ints[0] >= limit) c.Terminate("The fixture has crossed often enough.");
        return 0;
    };
    // Only copies: sampled and crossings show what derivatives last stored in the discrete values.
    m.outputs = [](Call& c) {
        PartitionInstance& p = c.own;
        p.outputs.reals[0] = p.states[0];
        p.outputs.reals[1] = p.states[1];
        p.outputs.reals[2] = p.discrete.reals[0];
        p.outputs.ints[0] = p.discrete.ints[0];
        return 0;
    };
}

// The index counts within the array of the variable's type, so maxCrossings and label are both
// FixedParameter 0 and only the type tells them apart.
const UnitVariable Variables[] = {
    {"x0", ContinuousState, 0, UnitReal, "local", "continuous", nullptr, "position"},
    {"x1", ContinuousState, 1, UnitReal, "local", "continuous", nullptr, "velocity"},
    {"der(x0)", StateDerivative, 0, UnitReal, "local", "continuous", nullptr, nullptr},
    {"der(x1)", StateDerivative, 1, UnitReal, "local", "continuous", nullptr, nullptr},
    {"u", ContinuousInput, 0, UnitReal, "input", "continuous", "0", "force"},
    {"offset", DiscreteInput, 1, UnitReal, "input", "discrete", "0", "force offset"},
    {"y", ContinuousOutput, 0, UnitReal, "output", "continuous", nullptr, "position"},
    {"v", ContinuousOutput, 1, UnitReal, "output", "continuous", nullptr, "velocity"},
    {"sampled", DiscreteOutput, 2, UnitReal, "output", "discrete", nullptr, "position at the sample hits"},
    {"crossings", DiscreteOutput, 0, UnitInteger, "output", "discrete", nullptr, "upward crossings of 0.25"},
    {"k", TunableParameter, 0, UnitReal, "parameter", "tunable", "4", "stiffness"},
    {"d", FixedParameter, 1, UnitReal, "parameter", "fixed", "0.5", "damping"},
    {"failAfter", FixedParameter, 2, UnitReal, "parameter", "fixed", "0", "fail after this time (0: never)"},
    {"trapAfter", FixedParameter, 3, UnitReal, "parameter", "fixed", "0", "divide by zero after this time (0: never)"},
    {"warnAtSamples", FixedParameter, 4, UnitReal, "parameter", "fixed", "0", "warn at every sample hit (0: never)"},
    {"maxCrossings", FixedParameter, 0, UnitInteger, "parameter", "fixed", "0", "terminate after (0: never)"},
    {"label", FixedParameter, 0, UnitString, "parameter", "fixed", "fixture", nullptr},
    {"energy", ContinuousLocal, 0, UnitReal, "local", "continuous", nullptr, nullptr},
};

}  // namespace

int LiveObjects() { return live.load(); }

std::string DirectoryAtInitialization() {
    std::lock_guard<std::mutex> lock(directoryMutex);
    return directoryAtInitialization;
}

}  // namespace fixture_unit

const UnitDescription* GetUnitDescription() {
    using namespace fixture_unit;
    // The static initialiser runs once even with concurrent first callers, and must come before
    // unit, which takes the model's entry points.
    static kit::FixtureModel* model = [] {
        auto* m = new kit::FixtureModel();  // lives as long as the process
        Build(*m);
        m->Register();
        return m;
    }();
    static const UnitDescription unit = {"GearboxFixture", Identifier, Guid, "Fixture unit of the FMI layer",
                                         model->EntryPoints(), Variables,
                                         static_cast<std::int32_t>(sizeof Variables / sizeof Variables[0]), 1,
                                         0.0, 1.0, 0.01, nullptr, 0};
    return &unit;
}
