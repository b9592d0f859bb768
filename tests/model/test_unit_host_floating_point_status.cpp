// The host's sticky floating-point status flags across the exports of the
// GEARBOXPLANT unit (the packed library, loaded as a master loads it): a run
// on the shipped data, FMU states, a bad input that ends the slave and a
// signalling NaN handed in all leave the host's flags as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GearboxUnitLibrary.h"
#include "kit/HostStatusFlags.h"

#ifdef GEARBOX_UNIT_DIR

namespace {

using gearbox_unit::Unit;
using host_flags::Probe;

const std::string Location = std::string("file://") + GEARBOX_UNIT_DIR + "/resources/";

// The group number sits in the top four bits and the index in the 28 bits below: Input(3) is
// 0x20000003 and Output(3) is 0x40000003. k must not be negative or reach 2^28, or it would alter
// the group bits.
fmi2ValueReference Input(int k) { return (fmi2ValueReference{2} << 28) | static_cast<fmi2ValueReference>(k); }
fmi2ValueReference Output(int k) { return (fmi2ValueReference{4} << 28) | static_cast<fmi2ValueReference>(k); }

// Takes one component through two runs, the first ending in a reset and the second in an error.
// Each unit call is wrapped in at under its export's name, so a flag change can be traced to the
// call behind it. The return type must be void because ASSERT_NE uses a plain return.
void ALifeOfTheUnit(const Unit& u, Probe& at) {
    fmi2Component c = at("fmi2Instantiate", [&] {
        return u.fmi2Instantiate("gearbox", fmi2CoSimulation, gearbox_unit::Guid, Location.c_str(),
                                 &gearbox_unit::Callbacks, fmi2False, fmi2False);
    });
    // A null component ends only this helper; the calling test still resets the flags and goes on
    // to its next pattern.
    ASSERT_NE(c, nullptr);
    // The motor spins the rotor up, 1st gear engaged, the clutches open; oil,
    // pressure, currents and voltages as in the default scenario.
    std::vector<fmi2ValueReference> inputs;
    for (int k = 0; k < 21; ++k) inputs.push_back(Input(k));
    // Same order as inputs: values[k] belongs to Input(k), and entries not set below stay 0.
    std::vector<double> values(21, 0.0);
    values[0] = 25.0;
    values[7] = 1000.0;
    values[12] = 1.2e-5;
    values[15] = 353.15;
    values[16] = 1.5e6;
    values[17] = 1.0;
    values[18] = 4.0;
    values[19] = 12.0;
    values[20] = 350.0;
    std::vector<fmi2ValueReference> outputs;
    for (int k = 0; k < 21; ++k) outputs.push_back(Output(k));
    std::vector<double> y(21, 0.0);
    EXPECT_EQ(at("fmi2SetupExperiment", [&] { return u.fmi2SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2False, 0.0); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2EnterInitializationMode", [&] { return u.fmi2EnterInitializationMode(c); }), fmi2OK);
    EXPECT_EQ(at("fmi2SetReal", [&] { return u.fmi2SetReal(c, inputs.data(), 21, values.data()); }), fmi2OK);
    EXPECT_EQ(at("fmi2ExitInitializationMode", [&] { return u.fmi2ExitInitializationMode(c); }), fmi2OK);
    std::vector<double> points;
    for (int k = 0; k <= 20; ++k) points.push_back(k * 0.001);
    std::vector<double> steps;
    // Differences of neighbouring points rather than a constant 0.001, so that each step length
    // matches the rounded points it joins; 21 points give 20 steps.
    for (int k = 0; k < 20; ++k) steps.push_back(points[k + 1] - points[k]);
    fmi2FMUstate state = nullptr, copy = nullptr;
    size_t size = 0;
    std::vector<fmi2Byte> bytes;
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(at("fmi2DoStep", [&] { return u.fmi2DoStep(c, points[k], steps[k], fmi2True); }), fmi2OK) << k;
        EXPECT_EQ(at("fmi2GetReal", [&] { return u.fmi2GetReal(c, outputs.data(), 21, y.data()); }), fmi2OK);
        // The state is taken after the step that starts at points[10], so it belongs to time
        // points[11], about 0.011.
        if (k == 10) {
            EXPECT_EQ(at("fmi2GetFMUstate", [&] { return u.fmi2GetFMUstate(c, &state); }), fmi2OK);
            EXPECT_EQ(at("fmi2SerializedFMUstateSize", [&] { return u.fmi2SerializedFMUstateSize(c, state, &size); }),
                      fmi2OK);
            bytes.resize(size);
            EXPECT_EQ(at("fmi2SerializeFMUstate", [&] { return u.fmi2SerializeFMUstate(c, state, bytes.data(), size); }),
                      fmi2OK);
        }
    }
    // By now the slave has run on to points[20]. copy is rebuilt from the bytes and not from the
    // live handle in state.
    EXPECT_EQ(at("fmi2DeSerializeFMUstate", [&] { return u.fmi2DeSerializeFMUstate(c, bytes.data(), size, &copy); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2SetFMUstate", [&] { return u.fmi2SetFMUstate(c, copy); }), fmi2OK);
    // Goes on from the restored point, hence index 11 and not 20.
    EXPECT_EQ(at("fmi2DoStep", [&] { return u.fmi2DoStep(c, points[11], steps[11], fmi2True); }), fmi2OK);
    EXPECT_EQ(at("fmi2FreeFMUstate", [&] { return u.fmi2FreeFMUstate(c, &state); }), fmi2OK);
    EXPECT_EQ(at("fmi2FreeFMUstate", [&] { return u.fmi2FreeFMUstate(c, &copy); }), fmi2OK);
    double real = 0.0;
    fmi2Boolean terminated = 0;
    EXPECT_EQ(at("fmi2GetRealStatus", [&] { return u.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real); }),
              fmi2Discard);
    EXPECT_EQ(at("fmi2GetBooleanStatus", [&] { return u.fmi2GetBooleanStatus(c, fmi2Terminated, &terminated); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2Terminate", [&] { return u.fmi2Terminate(c); }), fmi2OK);
    EXPECT_EQ(at("fmi2Reset", [&] { return u.fmi2Reset(c); }), fmi2OK);

    // A NaN input in mid-run: the step fails and the slave ends in its error state.
    const double nan = std::nan("");
    EXPECT_EQ(at("fmi2SetupExperiment", [&] { return u.fmi2SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2False, 0.0); }),
              fmi2OK);
    EXPECT_EQ(at("fmi2EnterInitializationMode", [&] { return u.fmi2EnterInitializationMode(c); }), fmi2OK);
    EXPECT_EQ(at("fmi2SetReal", [&] { return u.fmi2SetReal(c, inputs.data(), 21, values.data()); }), fmi2OK);
    EXPECT_EQ(at("fmi2ExitInitializationMode", [&] { return u.fmi2ExitInitializationMode(c); }), fmi2OK);
    EXPECT_EQ(at("fmi2DoStep", [&] { return u.fmi2DoStep(c, points[0], steps[0], fmi2True); }), fmi2OK);
    // Setting the NaN is expected to succeed; the failure shows only in the step that follows.
    EXPECT_EQ(at("fmi2SetReal", [&] { return u.fmi2SetReal(c, &inputs[14], 1, &nan); }), fmi2OK);
    EXPECT_EQ(at("fmi2DoStep", [&] { return u.fmi2DoStep(c, points[1], steps[1], fmi2True); }), fmi2Error);
    // fmi2FreeInstance returns void, so the lambda supplies a 0 to hand back, like the statuses of
    // the other calls.
    at("fmi2FreeInstance", [&] {
        u.fmi2FreeInstance(c);
        return 0;
    });
}

TEST(GearboxUnitHost, TheHostsFloatingPointFlagsStayAsTheyWere) {
    if (!host_flags::Supported()) GTEST_SKIP() << "the flags are read from x86 registers";
    Unit unit(gearbox_unit::UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    // A flag that is already up cannot show being raised, and one that is down cannot show being
    // cleared, so the whole sequence is repeated from each starting pattern.
    for (const host_flags::Flags& host : host_flags::Patterns) {
        Probe at{host, {}, {}};
        ALifeOfTheUnit(unit, at);
        // Puts the flags to a default Flags value before the checks, so that the pattern does not
        // carry over into test framework code.
        host_flags::Set({});
        EXPECT_TRUE(at.changed.empty()) << "host flags " << host_flags::Text(host) << " changed by\n"
                                        << at.Changes();
    }
}

// A signalling NaN handed in (to an input and to a solver setting) raises
// invalid inside the unit only.
TEST(GearboxUnitHost, ASignallingNaNInputRaisesNothingForTheHost) {
    if (!host_flags::Supported()) GTEST_SKIP() << "the flags are read from x86 registers";
    Unit unit(gearbox_unit::UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    // Created outside a Probe: only the fmi2SetReal calls are checked here, and one instance
    // serves all patterns.
    fmi2Component c = unit.fmi2Instantiate("gearbox", fmi2CoSimulation, gearbox_unit::Guid, Location.c_str(),
                                           &gearbox_unit::Callbacks, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    // Handed over by address, so the test does no arithmetic on it that could raise invalid by
    // itself.
    const double nan = std::numeric_limits<double>::signaling_NaN();
    // The third reference is 0xA0000002; the shift starts from fmi2ValueReference because 10 << 28
    // does not fit a signed 32-bit int.
    const fmi2ValueReference refs[] = {Input(0), Input(20), (fmi2ValueReference{10} << 28) | 2};
    for (const host_flags::Flags& host : host_flags::Patterns) {
        Probe at{host, {}, {}};
        for (const fmi2ValueReference vr : refs) at("fmi2SetReal", [&] { return unit.fmi2SetReal(c, &vr, 1, &nan); });
        host_flags::Set({});
        EXPECT_TRUE(at.changed.empty()) << "host flags " << host_flags::Text(host) << " changed by\n"
                                        << at.Changes();
    }
    unit.fmi2FreeInstance(c);
}

}  // namespace

#endif
