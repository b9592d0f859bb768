// The host's sticky floating-point status flags across every export of the
// fixture unit: whatever the unit raised or cleared inside (traps, exceptions,
// a signalling NaN handed in), each call returns with the host's flags exactly
// as they were on entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "FmiHarness.h"
#include "kit/HostStatusFlags.h"
#include "fmi/ExportGuard.h"
#include "platform/FloatingPointEnvironment.h"

namespace fu = fixture_unit;
using harness::Api;

namespace {

// Entry points for the first two tests, which set a pattern of host flags, call one export and
// compare the flags right after it. The last test does the same around GuardedExport itself, with
// bodies of its own.
const Api& Unit() { return harness::PackedOrFail(); }

using host_flags::Probe;

// Every export at least once, on a slave that goes through its whole life,
// one whose model traps, and NULL components. Times and values are formed
// before the calls: the host's own arithmetic would raise flags.
void EveryExport(const Api& a, Probe& at) {
    // Declared before both component owners, so it is destroyed after them and the callbacks
    // handed to the slaves outlive the slaves.
    harness::Log log;
    at("fmi2GetVersion", [&] { return a.fmi2GetVersion(); });
    at("fmi2GetTypesPlatform", [&] { return a.fmi2GetTypesPlatform(); });
    fmi2Component c = at("fmi2Instantiate", [&] {
        return a.fmi2Instantiate("unit", fmi2CoSimulation, fu::Guid, "file:///tmp/fixture/resources",
                                 &log.callbacks, fmi2False, fmi2True);
    });
    // A failed ASSERT returns from this function only. The calling test carries on, and its count
    // of distinct export names then fails as well.
    ASSERT_NE(c, nullptr);
    harness::Component owner(c, a);
    const double one = 1.0, ramp = 0.5, quarter = 0.25;
    const fmi2Integer noLimit = 0;
    const fmi2Boolean flag = fmi2True;
    const fmi2String label = "probe";
    double real = 0.0;
    fmi2Integer integer = 0;
    fmi2Boolean boolean = 0;
    fmi2String text = nullptr;
    fmi2Status status = fmi2OK;
    const fmi2ValueReference u = fu::U, y = fu::Y, crossings = fu::Crossings, labelRef = fu::Label;
    EXPECT_EQ(at("fmi2SetDebugLogging", [&] { return a.fmi2SetDebugLogging(c, fmi2True, 0, nullptr); }), fmi2OK);
    EXPECT_EQ(at("fmi2SetupExperiment", [&] { return a.fmi2SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, 10.0); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2SetInteger", [&] { return a.fmi2SetInteger(c, &fu::MaxCrossings, 1, &noLimit); }), fmi2OK);
    EXPECT_EQ(at("fmi2SetString", [&] { return a.fmi2SetString(c, &labelRef, 1, &label); }), fmi2OK);
    // With a count of zero no reference is looked at, so the null array is allowed and the export
    // is still entered.
    EXPECT_EQ(at("fmi2SetBoolean", [&] { return a.fmi2SetBoolean(c, nullptr, 0, &flag); }), fmi2OK);
    EXPECT_EQ(at("fmi2EnterInitializationMode", [&] { return a.fmi2EnterInitializationMode(c); }), fmi2OK);
    EXPECT_EQ(at("fmi2SetReal", [&] { return a.fmi2SetReal(c, &u, 1, &one); }), fmi2OK);
    EXPECT_EQ(at("fmi2ExitInitializationMode", [&] { return a.fmi2ExitInitializationMode(c); }), fmi2OK);
    // Six points give five steps, k = 0 to 4, the last one ending at 0.05, where the later quarter
    // step starts.
    const double points[] = {0.0, 0.01, 0.02, 0.03, 0.04, 0.05};
    for (int k = 0; k + 1 < 6; ++k) {
        // The subtraction can raise inexact in the host, so it stays outside the probed call.
        // Written inside the lambda, it would be blamed on fmi2DoStep.
        const double h = points[k + 1] - points[k];
        EXPECT_EQ(at("fmi2DoStep", [&] { return a.fmi2DoStep(c, points[k], h, fmi2True); }), fmi2OK);
    }
    EXPECT_EQ(at("fmi2SetRealInputDerivatives",
                 [&] {
                     const fmi2Integer order = 1;
                     return a.fmi2SetRealInputDerivatives(c, &u, 1, &order, &ramp);
                 }),
              fmi2OK);
    EXPECT_EQ(at("fmi2GetReal", [&] { return a.fmi2GetReal(c, &y, 1, &real); }), fmi2OK);
    EXPECT_EQ(at("fmi2GetInteger", [&] { return a.fmi2GetInteger(c, &crossings, 1, &integer); }), fmi2OK);
    // The reference just read as an integer is read again as a boolean, and both reads are
    // expected to succeed.
    EXPECT_EQ(at("fmi2GetBoolean", [&] { return a.fmi2GetBoolean(c, &crossings, 1, &boolean); }), fmi2OK);
    EXPECT_EQ(at("fmi2GetString", [&] { return a.fmi2GetString(c, &labelRef, 1, &text); }), fmi2OK);
    fmi2FMUstate state = nullptr, copy = nullptr;
    size_t size = 0;
    // Start of a round trip. The state at 0.05 is saved and serialized, a step moves the slave on
    // to 0.30, and the copy rebuilt from the bytes takes it back. The size has to be asked for
    // first, because the buffer is allocated from it.
    EXPECT_EQ(at("fmi2GetFMUstate", [&] { return a.fmi2GetFMUstate(c, &state); }), fmi2OK);
    EXPECT_EQ(at("fmi2SerializedFMUstateSize", [&] { return a.fmi2SerializedFMUstateSize(c, state, &size); }), fmi2OK);
    std::vector<fmi2Byte> bytes(size);
    EXPECT_EQ(at("fmi2SerializeFMUstate", [&] { return a.fmi2SerializeFMUstate(c, state, bytes.data(), size); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2DoStep", [&] { return a.fmi2DoStep(c, points[5], quarter, fmi2True); }), fmi2OK);
    EXPECT_EQ(at("fmi2DeSerializeFMUstate", [&] { return a.fmi2DeSerializeFMUstate(c, bytes.data(), size, &copy); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2SetFMUstate", [&] { return a.fmi2SetFMUstate(c, copy); }), fmi2OK);
    // The saved state and the deserialized copy are separate handles, so each one is freed, and
    // before the slave itself is.
    EXPECT_EQ(at("fmi2FreeFMUstate", [&] { return a.fmi2FreeFMUstate(c, &state); }), fmi2OK);
    EXPECT_EQ(at("fmi2FreeFMUstate", [&] { return a.fmi2FreeFMUstate(c, &copy); }), fmi2OK);
    EXPECT_EQ(at("fmi2GetRealOutputDerivatives",
                 [&] {
                     const fmi2Integer order = 1;
                     return a.fmi2GetRealOutputDerivatives(c, &y, 1, &order, &real);
                 }),
              fmi2Warning);
    // From here to the status queries, results other than fmi2OK are the expected ones. No step is
    // pending, and of the five status queries just fmi2Terminated is answered with fmi2OK.
    EXPECT_EQ(at("fmi2CancelStep", [&] { return a.fmi2CancelStep(c); }), fmi2Warning);
    EXPECT_EQ(at("fmi2GetStatus", [&] { return a.fmi2GetStatus(c, fmi2DoStepStatus, &status); }), fmi2Discard);
    EXPECT_EQ(at("fmi2GetRealStatus", [&] { return a.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real); }),
              fmi2Discard);
    EXPECT_EQ(at("fmi2GetIntegerStatus", [&] { return a.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer); }),
              fmi2Discard);
    EXPECT_EQ(at("fmi2GetBooleanStatus", [&] { return a.fmi2GetBooleanStatus(c, fmi2Terminated, &boolean); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2GetStringStatus", [&] { return a.fmi2GetStringStatus(c, fmi2PendingStatus, &text); }),
              fmi2Discard);
    EXPECT_EQ(at("fmi2Terminate", [&] { return a.fmi2Terminate(c); }), fmi2OK);
    EXPECT_EQ(at("fmi2GetDirectionalDerivative",
                 [&] { return a.fmi2GetDirectionalDerivative(c, &y, 1, &u, 1, &one, &real); }),
              fmi2Error);
    EXPECT_EQ(at("fmi2Reset", [&] { return a.fmi2Reset(c); }), fmi2OK);
    // The slave is freed explicitly below so that fmi2FreeInstance can be probed. The owner lets
    // go first, or its destructor would free the slave a second time.
    owner.c = nullptr;
    at("fmi2FreeInstance", [&] {
        a.fmi2FreeInstance(c);
        // fmi2FreeInstance returns void; the zero gives the probe a result to pass back, as the
        // other calls do.
        return 0;
    });

    // A model that divides by zero: the trap ends the step with an error.
    fmi2Component t = harness::Instantiate(false, &log, "trap", a);
    ASSERT_NE(t, nullptr);
    harness::Component trapOwner(t, a);
    // The trap time lies inside the first step: 0.005 falls between 0 and 0.01, so a single
    // fmi2DoStep reaches it.
    const double trapAfter = 0.005, step = 0.01;
    // Setting up the trapping slave goes past the probe, since these exports were already covered
    // above. The step that traps is what is measured.
    ASSERT_EQ(a.fmi2SetReal(t, &fu::TrapAfter, 1, &trapAfter), fmi2OK);
    ASSERT_TRUE(harness::Initialize(t, 10.0, a));
    EXPECT_EQ(at("fmi2DoStep", [&] { return a.fmi2DoStep(t, 0.0, step, fmi2True); }), fmi2Error);

    EXPECT_EQ(at("fmi2DoStep", [&] { return a.fmi2DoStep(nullptr, 0.0, step, fmi2True); }), fmi2Error);
    EXPECT_EQ(at("fmi2Reset", [&] { return a.fmi2Reset(nullptr); }), fmi2Error);
    EXPECT_EQ(at("fmi2SetDebugLogging", [&] { return a.fmi2SetDebugLogging(nullptr, fmi2True, 0, nullptr); }),
              fmi2Error);
}

TEST(HostFloatingPointStatus, EveryExportLeavesTheHostsFlags) {
    if (!host_flags::Supported()) GTEST_SKIP() << "the flags are read from x86 registers";
    const Api& api = Unit();
    for (const host_flags::Flags& host : host_flags::Patterns) {
        // A fresh probe for each pattern, so that changes and names from one pattern do not count
        // towards the next.
        Probe at{host, {}, {}};
        EveryExport(api, at);
        // Clears the pattern before the assertions and their text formatting run, and leaves none
        // of it behind for later tests.
        host_flags::Set({});
        EXPECT_TRUE(at.changed.empty()) << "host flags " << host_flags::Text(host) << " changed by\n"
                                        << at.Changes();
        std::vector<std::string> names = at.called;
        // std::unique drops adjacent duplicates only, hence the sort. fmi2DoStep, for example, is
        // called eight times and counts once.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        // Guards the coverage: an export dropped from the sequence lowers the count, and a newly
        // probed one means raising this number.
        EXPECT_EQ(names.size(), 34u);
    }
}

// A signalling NaN handed in raises invalid inside the unit; the host does not see it.
TEST(HostFloatingPointStatus, ASignallingNaNInputRaisesNothingForTheHost) {
    if (!host_flags::Supported()) GTEST_SKIP() << "the flags are read from x86 registers";
    const Api& api = Unit();
    harness::Component c(harness::Instantiate(false, nullptr, "unit", api), api);
    ASSERT_NE(c.c, nullptr);
    const double nan = std::numeric_limits<double>::signaling_NaN();
    const fmi2ValueReference refs[] = {fu::U, fu::K, fu::D};
    for (const host_flags::Flags& host : host_flags::Patterns) {
        for (const fmi2ValueReference vr : refs) {
            host_flags::Set(host);
            // The returned status is ignored on purpose, since just the flags matter here. The NaN
            // goes in by address, so the host does no arithmetic on it.
            api.fmi2SetReal(c, &vr, 1, &nan);
            // Read straight after the call and cleared before the comparison, because anything the
            // host runs in between could alter the flags.
            const host_flags::Flags after = host_flags::Read();
            host_flags::Set({});
            EXPECT_EQ(after, host) << "vr " << vr << ": " << host_flags::Text(after) << " for "
                                   << host_flags::Text(host);
        }
    }
}

// A C++ exception turned into fmi2Error, and a body that clears or raises
// flags on its own, return with the host's flags.
TEST(HostFloatingPointStatus, EveryWayOutOfAGuardedExport) {
    if (!host_flags::Supported()) GTEST_SKIP() << "the flags are read from x86 registers";
    harness::Component c(harness::InState(SlaveStepping));
    ASSERT_NE(c.c, nullptr);
    // Three ways out, matched by index with the expected statuses: a standard exception after a
    // division by zero, a thrown int that no handler for std::exception would catch, and a normal
    // return after clearing the flags.
    const std::function<fmi2Status()> bodies[] = {
        [&] {
            return GuardedExport(c.c, "fmi2Probe", [](CoSimulationSlave*) -> fmi2Status {
                // Volatile keeps the compiler from folding the division away, so it really runs
                // and disturbs the flags before the throw.
                volatile double zero = 0.0;
                volatile double q = 1.0 / zero;
                (void)q;
                throw std::runtime_error("probe");
            });
        },
        [&] { return GuardedExport(c.c, "fmi2Probe", [](CoSimulationSlave*) -> fmi2Status { throw 3; }); },
        [&] {
            return GuardedExport(c.c, "fmi2Probe", [](CoSimulationSlave*) {
                // Wipes flags the host may have had set. Patterns with flags set show whether the
                // guard puts them back, not merely whether it removes new ones.
                FpClearStatus();
                return fmi2OK;
            });
        },
    };
    const fmi2Status expected[] = {fmi2Error, fmi2Error, fmi2OK};
    for (const host_flags::Flags& host : host_flags::Patterns) {
        for (int k = 0; k < 3; ++k) {
            host_flags::Set(host);
            // The status is kept in a variable so that the flags can be read before any assertion
            // runs.
            const fmi2Status s = bodies[k]();
            const host_flags::Flags after = host_flags::Read();
            host_flags::Set({});
            EXPECT_EQ(s, expected[k]) << k;
            EXPECT_EQ(after, host) << "way " << k << ": " << host_flags::Text(after) << " for " << host_flags::Text(host);
        }
    }
}

}  // namespace
