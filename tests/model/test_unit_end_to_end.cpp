// The GEARBOXPLANT unit end to end through its FMI exports (the packed library
// loaded with dlopen): small drive situations on data sets whose look-ups are
// trivial, the sampled holds, a bad input in mid-run, FMU states, threads and
// repeated life cycles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GearboxUnitLibrary.h"
#include "TableFileSet.h"
#include "platform/CLocale.h"

#ifdef GEARBOX_UNIT_DIR

namespace {

using gearbox_unit::Callbacks;
using gearbox_unit::LogHas;
using gearbox_unit::ResidentBytes;
using gearbox_unit::Unit;
using gearbox_unit::UnitLibrary;

const std::string PlausibleLocation = std::string("file://") + GEARBOX_UNIT_DIR + "/resources/";

// The unit of the running test, loaded for each test as a master loads it
// (and unloaded after it, so that the leak check sees what the unit left).
Unit* loaded = nullptr;
Unit& TheUnit() { return *loaded; }

// Inputs by name; the rest stay 0.
enum Input {
    TmTgt = 0, TcK0 = 1, ClutchCapacity1 = 2, ClutchCapacity2 = 3, SynchroForce4 = 7, Viscosity = 12,
    DriveShaftSpeed = 14, OilTemperature = 15, ActuatorCurrent = 17, PumpCurrent = 18, BatteryVoltage = 19,
    MachineVoltage = 20,
};

fmi2ValueReference Ref(int category, int k) { return (static_cast<fmi2ValueReference>(category) << 28) | k; }
constexpr int RealLocal = 0, DiscreteReal = 1, RealInput = 2, RealOutput = 4, State = 8;

// A data set in which every table is one constant: "zero" (every table 0),
// "constant" (every table `value`); in both the torque limits are +200
// ("powring") and -200 ("Regeneration").
class ConstantProfile {
public:
    explicit ConstantProfile(double value) {
        char pattern[] = "/tmp/gearbox-constant-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        std::map<std::string, std::string> files;
        for (const table_files::FileTable& t : table_files::FileTables()) {
            const double c = t.table == "powring" ? 200.0 : t.table == "Regeneration" ? -200.0 : value;
            char text[256];  // numbers in the C locale, as table files hold them
            if (t.dimension == 1)
                SnprintfC(text, sizeof text, "double %s(2,2)\n0 %.17g\n1 %.17g\n", t.table.c_str(), c, c);
            else
                SnprintfC(text, sizeof text, "double %s(3,3)\n0 0 1\n0 %.17g %.17g\n1 %.17g %.17g\n",
                              t.table.c_str(), c, c, c, c);
            files[t.file] += text;
        }
        for (const auto& [name, text] : files) std::ofstream(dir_ + "/" + name) << "#1\n" << text;
    }
    ~ConstantProfile() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Location() const { return "file://" + dir_ + "/"; }

private:
    std::string dir_;
};

// One slave of the unit, stepped at a fixed communication step.
class Slave {
public:
    Slave(const std::string& location, const std::map<int, double>& inputs, double h = 0.001)
        : unit_(TheUnit()), h_(h) {
        c_ = unit_.fmi2Instantiate("gearbox", fmi2CoSimulation, gearbox_unit::Guid, location.c_str(), &Callbacks,
                                   fmi2False, fmi2False);
        if (c_ == nullptr) return;
        std::map<int, double> all = {{OilTemperature, 293.15}, {Viscosity, 3e-5}, {MachineVoltage, 350.0}};
        for (const auto& [k, value] : inputs) all[k] = value;
        ok_ = unit_.fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK &&
              unit_.fmi2EnterInitializationMode(c_) == fmi2OK;
        for (const auto& [k, value] : all) ok_ = ok_ && Set(k, value);
        ok_ = ok_ && unit_.fmi2ExitInitializationMode(c_) == fmi2OK;
    }
    ~Slave() {
        if (c_) unit_.fmi2FreeInstance(c_);
    }
    bool ok() const { return ok_; }
    fmi2Component component() const { return c_; }
    bool Set(int input, double value) {
        const fmi2ValueReference vr = Ref(RealInput, input);
        return unit_.fmi2SetReal(c_, &vr, 1, &value) == fmi2OK;
    }
    // Steps on to time t (communication points k h).
    fmi2Status RunTo(double t) {
        while (time_ < t - 1e-12) {
            const double next = static_cast<double>(++steps_) * h_;
            const fmi2Status s = unit_.fmi2DoStep(c_, time_, next - time_, fmi2True);
            if (s != fmi2OK) return s;
            time_ = next;
        }
        return fmi2OK;
    }
    double Get(int category, int k) const {
        const fmi2ValueReference vr = Ref(category, k);
        double value = std::nan("");
        EXPECT_EQ(unit_.fmi2GetReal(c_, &vr, 1, &value), fmi2OK) << category << " " << k;
        return value;
    }
    double y(int k) const { return Get(RealOutput, k); }
    std::vector<double> Outputs() const {
        std::vector<double> out;
        for (int k = 0; k < 21; ++k) out.push_back(y(k));
        return out;
    }
    double time() const { return time_; }
    void SetTime(double t) {
        time_ = t;
        steps_ = static_cast<long long>(std::llround(t / h_));
    }

private:
    Unit& unit_;
    fmi2Component c_ = nullptr;
    bool ok_ = false;
    double h_;
    double time_ = 0.0;
    long long steps_ = 0;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = &unit;
        ASSERT_NE(unit.library, nullptr) << dlerror();
    }
    void TearDown() override { loaded = nullptr; }
    Unit unit{UnitLibrary};
    ConstantProfile zero{0.0};
};

TEST_F(EndToEnd, MotorSpinsUpTheInputAlone) {
    Slave s(zero.Location(), {{TmTgt, 10.0}});
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.RunTo(0.05), fmi2OK);
    // First-order torque lag with 0.01 s: after 5 time constants within 1 %.
    EXPECT_NEAR(s.Get(State, 5), 10.0 * (1.0 - std::exp(-5.0)), 0.1);
    ASSERT_EQ(s.RunTo(0.5), fmi2OK);
    const double w05 = s.y(0);
    ASSERT_EQ(s.RunTo(1.0), fmi2OK);
    const double w1 = s.y(0);
    EXPECT_NEAR(s.Get(State, 5), 10.0, 1e-9);
    EXPECT_NEAR((w1 - w05) / 0.5, 10.0 / 0.011, 0.01 * 10.0 / 0.011);
    EXPECT_EQ(s.y(17), s.y(0));
    EXPECT_EQ(s.y(12), 0.0);
    EXPECT_EQ(s.y(1), 0.0);
    // Without losses the current is the mechanical power over the voltage.
    EXPECT_NEAR(s.y(18), s.Get(State, 5) * s.y(0) / 350.0, 1e-12 * std::fabs(s.y(18)));
    EXPECT_EQ(s.y(19), 0.0);
    EXPECT_EQ(s.y(20), 0.0);
}

// A closed clutch locks its shaft to the input: every loose gear of that shaft
// turns at the input speed times its ratio (the outputs stand still), the
// other shaft stays at rest.
TEST_F(EndToEnd, ClosedClutchLocksItsShaftToTheInput) {
    struct Side {
        int clutchInput;
        std::vector<std::pair<int, double>> locked;  // output, ratio
        std::vector<int> resting;
    } sides[] = {
        {ClutchCapacity1,
         {{3, 0.54}, {5, 0.2857142857142857}, {7, 0.9777777777777777}, {9, 1.0}},
         {4, 6, 8, 11}},
        {ClutchCapacity2,
         {{4, 1.1904761904761905}, {6, 0.360655737704918}, {8, -0.3492063492063492}, {11, 0.9803921568627451}},
         {3, 5, 7, 9}},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.clutchInput);
        // 600 N m asks for more than the limiter's 500.
        Slave s(zero.Location(), {{TmTgt, 10.0}, {side.clutchInput, 600.0}});
        ASSERT_TRUE(s.ok());
        ASSERT_EQ(s.RunTo(0.5), fmi2OK);
        const double input = s.y(0);
        EXPECT_GT(input, 100.0);
        for (const auto& [k, ratio] : side.locked) EXPECT_NEAR(s.y(k) / ratio, input, 1e-3) << "y[" << k << "]";
        for (int k : side.resting) EXPECT_NEAR(s.y(k), 0.0, 1e-9) << "y[" << k << "]";
        EXPECT_EQ(s.y(2), 0.0);
        EXPECT_EQ(s.y(10), 0.0);
    }
}

TEST_F(EndToEnd, DriveShaftAloneTurnsTheOutputSide) {
    Slave s(zero.Location(), {{DriveShaftSpeed, 100.0}});
    ASSERT_TRUE(s.ok());
    // The slow mode of the drive-shaft spring-damper has 0.1 s.
    ASSERT_EQ(s.RunTo(2.0), fmi2OK);
    EXPECT_NEAR(s.y(1), 100.0, 1e-4);
    EXPECT_NEAR(s.y(13), 0.0, 1e-3);
    for (int k : {3, 4, 6, 7}) EXPECT_NEAR(s.y(k), -288.46153846153845, 1e-3) << "final drive 2, y[" << k << "]";
    for (int k : {5, 8, 9, 11}) EXPECT_NEAR(s.y(k), -375.0, 1e-3) << "final drive 1, y[" << k << "]";
    EXPECT_EQ(s.y(2), 0.0);
    EXPECT_EQ(s.y(10), 0.0);
    EXPECT_NEAR(s.y(0), 0.0, 1e-9);
}

TEST_F(EndToEnd, HydraulicsAtStandstill) {
    Slave s(zero.Location(), {{PumpCurrent, 2.0}, {ActuatorCurrent, 3.0}, {BatteryVoltage, 12.0}});
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.RunTo(0.5), fmi2OK);
    EXPECT_NEAR(s.y(16), 60.0, 1e-6);
    EXPECT_EQ(s.y(14), 0.0);
    EXPECT_EQ(s.y(15), 0.0);
}

// The sampled holds of the mesh torques change only at multiples of the
// 0.01 s sample period, whatever the communication step.
TEST_F(EndToEnd, SampledHoldsChangeOnlyAtSampleInstants) {
    for (const double h : {0.003, 0.007, 0.01}) {
        SCOPED_TRACE(h);
        Slave s(PlausibleLocation,
                {{TmTgt, 80.0}, {ClutchCapacity1, 300.0}, {SynchroForce4, 1000.0}, {DriveShaftSpeed, 5.0}}, h);
        ASSERT_TRUE(s.ok());
        std::vector<double> held(11);
        for (int j = 0; j < 11; ++j) held[j] = s.Get(DiscreteReal, 2 * j + 1);
        int changes = 0;
        long long previousSample = 0;
        while (s.time() < 0.3 - 1e-12) {
            ASSERT_EQ(s.RunTo(s.time() + h / 2), fmi2OK);
            // the last sample instant reached, in whole periods
            const long long sample = static_cast<long long>(std::floor(s.time() / 0.01 + 1e-9));
            for (int j = 0; j < 11; ++j) {
                const double now = s.Get(DiscreteReal, 2 * j + 1);
                if (now != held[j]) {
                    ++changes;
                    EXPECT_GT(sample, previousSample) << "hold " << 2 * j + 1 << " changed at t = " << s.time();
                }
                held[j] = now;
            }
            previousSample = sample;
        }
        EXPECT_GT(changes, 10);
    }
}

TEST_F(EndToEnd, HeatFlowsAreTheSumsOfTheirElements) {
    ConstantProfile constant(1.5);
    Slave s(constant.Location(), {{TmTgt, 40.0}, {ClutchCapacity1, 100.0}, {SynchroForce4, 500.0},
                                  {DriveShaftSpeed, 3.0}, {PumpCurrent, 2.0}, {BatteryVoltage, 12.0}});
    ASSERT_TRUE(s.ok());
    for (const double t : {0.2, 0.5}) {
        ASSERT_EQ(s.RunTo(t), fmi2OK);
        const auto v = [&](int k) { return s.Get(RealLocal, k); };
        EXPECT_EQ(s.y(14), v(1416) + v(1415) + v(1417) + v(1418) + v(1419) + v(1420));
        const double inputSide = v(1404) + v(1403) + v(1405) + v(1406) + v(1407) + v(1408) + v(1409);
        const double shafts = v(1411) + v(1410) + v(1412) + v(1413) + v(1414);
        double outputSide = 0.0;
        for (int k : {1384, 1383, 1385, 1386, 1387, 1388, 1389, 1390, 1391, 1392, 1393, 1394, 1395, 1396, 1397,
                      1398, 1399, 1400, 1401, 1402})
            outputSide = outputSide + v(k);
        EXPECT_EQ(s.y(15), shafts + inputSide + outputSide);
        EXPECT_EQ(s.y(16), v(1192) + v(23) + v(1194));
        for (int k : {14, 15, 16}) EXPECT_GT(s.y(k), 0.0) << k;
    }
}

TEST_F(EndToEnd, NotANumberInMidRunEndsTheSlaveNotTheHost) {
    gearbox_unit::ClearLog();
    for (const int input : {ClutchCapacity2, DriveShaftSpeed}) {
        SCOPED_TRACE(input);
        Slave s(zero.Location(), {{TmTgt, 10.0}});
        ASSERT_TRUE(s.ok());
        ASSERT_EQ(s.RunTo(0.1), fmi2OK);
        ASSERT_TRUE(s.Set(input, std::nan("")));
        EXPECT_EQ(s.RunTo(0.2), fmi2Error);
        EXPECT_TRUE(LogHas("Input u[" + std::to_string(input) + "] to the model is not valid (Inf or NaN)."));
        // The slave stays in its error state.
        EXPECT_EQ(TheUnit().fmi2DoStep(s.component(), 0.2, 0.001, fmi2True), fmi2Error);
    }
    // The process goes on: a new slave runs.
    Slave again(zero.Location(), {{TmTgt, 10.0}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.RunTo(0.05), fmi2OK);
}

// A drive situation with slip, an engaged gear and a moving output.
const std::map<int, double> Driving = {
    {TmTgt, 60.0}, {ClutchCapacity1, 250.0}, {SynchroForce4, 1000.0}, {DriveShaftSpeed, 4.0}};

TEST_F(EndToEnd, RestoredStateRepeatsTheRunBitForBit) {
    Slave s(PlausibleLocation, Driving);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.RunTo(0.5), fmi2OK);
    Unit& u = TheUnit();
    fmi2FMUstate snapshot = nullptr;
    ASSERT_EQ(u.fmi2GetFMUstate(s.component(), &snapshot), fmi2OK);
    ASSERT_EQ(s.RunTo(0.6), fmi2OK);
    const std::vector<double> first = s.Outputs();
    ASSERT_EQ(s.RunTo(0.8), fmi2OK);
    // Through the serialised form, into the same slave.
    std::size_t size = 0;
    ASSERT_EQ(u.fmi2SerializedFMUstateSize(s.component(), snapshot, &size), fmi2OK);
    std::vector<char> bytes(size);
    ASSERT_EQ(u.fmi2SerializeFMUstate(s.component(), snapshot, bytes.data(), size), fmi2OK);
    fmi2FMUstate restored = nullptr;
    ASSERT_EQ(u.fmi2DeSerializeFMUstate(s.component(), bytes.data(), size, &restored), fmi2OK);
    ASSERT_EQ(u.fmi2SetFMUstate(s.component(), restored), fmi2OK);
    s.SetTime(0.5);
    ASSERT_EQ(s.RunTo(0.6), fmi2OK);
    const std::vector<double> again = s.Outputs();
    for (int k = 0; k < 21; ++k) EXPECT_EQ(std::memcmp(&first[k], &again[k], sizeof(double)), 0) << "y[" << k << "]";
    u.fmi2FreeFMUstate(s.component(), &snapshot);
    u.fmi2FreeFMUstate(s.component(), &restored);
}

std::vector<double> DrivingOutputs() {
    Slave s(PlausibleLocation, Driving);
    if (!s.ok() || s.RunTo(0.3) != fmi2OK) return {};
    return s.Outputs();
}

TEST_F(EndToEnd, TwoThreadsGiveWhatOneGivesAlone) {
    const std::vector<double> alone = DrivingOutputs();
    ASSERT_EQ(alone.size(), 21u);
    std::vector<double> a, b;
    std::thread first([&] { a = DrivingOutputs(); });
    std::thread second([&] { b = DrivingOutputs(); });
    first.join();
    second.join();
    ASSERT_EQ(a.size(), 21u);
    ASSERT_EQ(b.size(), 21u);
    for (int k = 0; k < 21; ++k) {
        EXPECT_EQ(std::memcmp(&a[k], &alone[k], sizeof(double)), 0) << "y[" << k << "]";
        EXPECT_EQ(std::memcmp(&b[k], &alone[k], sizeof(double)), 0) << "y[" << k << "]";
    }
}

// 1000 cycles of instantiate, initialise, step and free, and of reset, leave
// the process's memory flat.
TEST_F(EndToEnd, RepeatedLifeCyclesKeepMemoryFlat) {
    Unit& u = TheUnit();
    const auto cycle = [&](int n) {
        for (int k = 0; k < n; ++k) {
            fmi2Component c = u.fmi2Instantiate("gearbox", fmi2CoSimulation, gearbox_unit::Guid,
                                                PlausibleLocation.c_str(), &Callbacks, fmi2False, fmi2False);
            ASSERT_NE(c, nullptr);
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(u.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
                ASSERT_EQ(u.fmi2EnterInitializationMode(c), fmi2OK);
                ASSERT_EQ(u.fmi2ExitInitializationMode(c), fmi2OK);
                ASSERT_EQ(u.fmi2DoStep(c, 0.0, 0.002, fmi2True), fmi2OK);
                if (round == 0) {
                    ASSERT_EQ(u.fmi2Reset(c), fmi2OK);
                }
            }
            u.fmi2FreeInstance(c);
        }
    };
    cycle(20);
    const long before = ResidentBytes();
#if defined(__SANITIZE_THREAD__)
    cycle(100);  // a cycle takes 0.2 s under ThreadSanitizer, which looks for races here
#else
    cycle(1000);
#endif
    const long growth = ResidentBytes() - before;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(growth, 2L << 20) << "grew by " << growth << " bytes";
#else
    (void)growth;  // the sanitizer's quarantine grows; its leak check judges instead
#endif
}

}  // namespace

#endif
