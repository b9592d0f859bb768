// The output equations and the output copy, called directly through the kit
// with the variables they read set by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "TableFileSet.h"
#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace {

using model_kit::ModelInstance;

// What the output equations write, step by step, as listed with them.
struct StepWrites {
    const char* step;
    std::vector<int> variables;
};

const std::vector<StepWrites>& OutputWriteSet() {
    static const std::vector<StepWrites> steps = {
        {"temperature", {1102}},
        {"shaft angles", {171, 189, 342}},
        {"loose-gear angles", {534, 596, 658, 720, 781, 843, 965}},
        {"pump and motor power, voltage floor", {1192, 1188, 1186}},
        {"loss maps", {4, 5}},
        {"machine current", {1177, 1182, 0}},
        {"drive-shaft angle", {1163, 1167}},
        {"gear-set first terms",
         {954, 1310, 963, 1309, 893, 1303, 902, 1302, 832, 1296, 841, 1295, 770, 1289, 779, 1288,
          709, 1282, 718, 1281, 647, 1275, 656, 1274, 585, 1268, 594, 1267, 523, 1261, 532, 1260}},
        {"pinion angles",
         {1052, 238, 203, 527, 553, 564, 589, 615, 626, 651, 677, 688, 713, 739, 774, 800, 811, 836, 862,
          873, 897, 922, 933, 958, 984}},
        {"output-shaft and synchroniser terms",
         {1139, 1402, 1093, 1384, 1081, 1383, 1032, 1391, 983, 1311, 921, 1304, 861, 1297, 799, 1290, 738,
          1283, 676, 1276, 614, 1269, 552, 1262, 940, 880, 818, 695, 633, 571, 931, 871, 809, 748, 686, 624,
          562, 501, 1000, 1392}},
        {"rotor-side angles", {1041, 47, 328, 36, 441}},
        {"oil pump", {1194}},
        {"input-side terms", {1405, 1151, 1408, 1125, 1407, 1110, 1404, 1069, 1015, 1406}},
        {"clutch powers", {439, 440, 1415, 428, 429, 1416}},
        {"drag powers",
         {340, 326, 1419, 308, 1409, 288, 271, 254, 1385, 236, 1386, 219, 1389, 201, 1390, 187, 1413, 169,
          1412, 148, 1410, 126, 1411, 105, 1403}},
        {"input-side sum", {1062}},
        {"clutch drags", {85, 68, 45, 1417, 34, 1418}},
        {"hydraulic heat flow", {23, 2}},
        {"gear-set sums and starting device",
         {1308, 1301, 1294, 1287, 1280, 1273, 1266, 1259, 1399, 1397, 1400, 1398, 1393, 1396, 1395, 1394,
          1388, 1387, 1420, 3, 1401}},
        {"output-side sum", {1064}},
        {"gearbox heat flow", {1414, 1063, 1}},
        {"output speed", {2891}},
        {"reaction torques",
         {1159, 1147, 1133, 1118, 1100, 1088, 1076, 1018, 972, 2874, 910, 2868, 850, 2861, 788, 2854, 727,
          2848, 665, 2841, 603, 2834, 541, 2827, 1161, 447, 435, 332, 315, 262, 245, 227, 210, 193, 175,
          156, 134, 113, 52, 41, 28, 21, 957, 937, 896, 877, 835, 815, 773, 1035, 753, 712, 692, 650, 630,
          588, 568, 526, 296, 279, 346, 1003, 506, 93, 76}},
    };
    return steps;
}

constexpr double Voltages[5] = {100, 300, 350, 400, 600};

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        // The voltage breakpoints as the initial values leave them.
        m.A(30).dims[0] = 5;
        for (int k = 0; k < 5; ++k) m.A(30).intValues[k] = static_cast<std::int32_t>(Voltages[k]);
        ZeroEverything();
    }
    void ZeroEverything() {
        PartitionInstance& b = m.base();
        std::fill(b.locals.reals, b.locals.reals + b.sizes.nRealVariables, 0.0);
        std::fill(b.states, b.states + b.sizes.nStates, 0.0);
        std::fill(b.discrete.reals, b.discrete.reals + b.sizes.nDiscreteReals, 0.0);
        std::fill(b.inputs.reals, b.inputs.reals + b.sizes.nRealInputs, 0.0);
        std::fill(b.outputs.reals, b.outputs.reals + b.sizes.nRealOutputs, 0.0);
        m.u(15) = 293.15;
        m.u(12) = 3e-5;
        m.u(20) = 350.0;
    }
    std::int32_t Compute() { return m.Call(&ModelInterface::ComputeOutputs); }
    std::int32_t Copy() { return m.Call(&ModelInterface::CopyOutputs); }
    // A distinct finite value per real variable.
    void FillDistinct(double scale, double offset) {
        PartitionInstance& b = m.base();
        for (int k = 0; k < b.sizes.nRealVariables; ++k) b.locals.reals[k] = offset + scale * k;
        for (int k = 0; k < b.sizes.nStates; ++k) b.states[k] = 0.25 + 0.5 * k;
        for (int k = 0; k < b.sizes.nDiscreteReals; ++k) b.discrete.reals[k] = -0.75 - k;
    }
    ModelInstance m;
};

// Exactly the listed real variables change, whatever the values around them.
TEST_F(Outputs, WritesExactlyTheListedRealVariables) {
    std::set<int> expected;
    std::size_t listed = 0;
    for (const StepWrites& s : OutputWriteSet()) {
        listed += s.variables.size();
        expected.insert(s.variables.begin(), s.variables.end());
    }
    EXPECT_EQ(listed, 265u);
    ASSERT_EQ(expected.size(), 265u);

    const int n = m.base().sizes.nRealVariables;
    std::set<int> changed;
    for (const double scale : {1.0 / 8192, -1.0 / 4096}) {
        const double offset = scale > 0 ? 1.0 : -2.0;
        FillDistinct(scale, offset);
        std::vector<double> before(m.base().locals.reals, m.base().locals.reals + n);
        std::vector<double> states(m.base().states, m.base().states + m.base().sizes.nStates);
        ASSERT_EQ(Compute(), 0);
        for (int k = 0; k < n; ++k)
            if (std::memcmp(&before[k], &m.v(k), sizeof(double)) != 0) changed.insert(k);
        for (int k = 0; k < m.base().sizes.nStates; ++k) EXPECT_EQ(m.x(k), states[k]) << k;
        for (int k = 0; k < m.base().sizes.nRealOutputs; ++k) EXPECT_EQ(m.y(k), 0.0) << k;
    }
    std::vector<int> missing, extra;
    std::set_difference(expected.begin(), expected.end(), changed.begin(), changed.end(), std::back_inserter(missing));
    std::set_difference(changed.begin(), changed.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "not written: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "written: " << ::testing::PrintToString(extra);
}

TEST_F(Outputs, FillsTheArrayVariablesTheyInterpolateAndRead) {
    FillDistinct(1.0 / 8192, 1.0);
    m.u(14) = 12.5;
    ASSERT_EQ(Compute(), 0);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(m.A(31).realValues[k], m.v(2061 + k)) << k;
        EXPECT_EQ(m.A(32).realValues[k], m.v(2056 + k)) << k;
    }
    const double a33[3] = {m.x(55), 12.5, m.v(2898)};
    const double a34[3] = {m.x(53), m.v(2889), m.v(2887)};
    const double a35[3] = {m.x(52), m.x(1), m.v(2884)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.A(33).realValues[k], a33[k]) << k;
        EXPECT_EQ(m.A(34).realValues[k], a34[k]) << k;
        EXPECT_EQ(m.A(35).realValues[k], a35[k]) << k;
    }
    // The element reads take the first element.
    EXPECT_EQ(m.v(1163), m.x(55));
    EXPECT_EQ(m.v(1052), m.x(53));
    EXPECT_EQ(m.v(1041), m.x(52));
    // Nothing is left in the statement memory.
    const MemoryContext& statement = m.workspace()->statementMemory;
    for (const MemoryBlock* b : {statement.intCurrent, statement.realCurrent, statement.charCurrent})
        EXPECT_EQ(b->top, b->base);
}

TEST_F(Outputs, CopyTakesTheTwentyOneSources) {
    FillDistinct(1.0 / 1024, 3.0);
    const std::vector<double> before(m.base().locals.reals, m.base().locals.reals + m.base().sizes.nRealVariables);
    ASSERT_EQ(Copy(), 0);
    const double expected[21] = {m.x(1),   m.v(2891), m.v(448), m.v(509), m.v(571),  m.v(756), m.v(633),
                                 m.v(695), m.v(818),  m.v(880), m.v(448), m.v(940),  m.x(0),   m.v(1165),
                                 m.v(3),   m.v(1),    m.v(2),   m.x(1),   m.v(0),    m.v(5),   m.v(4)};
    for (int k = 0; k < 21; ++k) EXPECT_EQ(m.y(k), expected[k]) << "y[" << k << "]";
    for (int k = 0; k < m.base().sizes.nRealVariables; ++k) ASSERT_EQ(m.v(k), before[k]) << k;
}

double FilePosition(const std::string& file) {
    std::vector<std::string> names = table_files::TableFileSet::Files();
    std::sort(names.begin(), names.end());
    return static_cast<double>(std::find(names.begin(), names.end(), file) - names.begin() + 1);
}

// The affine loss maps: layer k of a stack is f + k + 0.5 T + 0.25 n at the
// rotor's torque and speed, so over the voltage breakpoints the loss is known.
TEST_F(Outputs, LossMapsAndMachineCurrentOnTheAffineLayers) {
    const double torque = 40.0, rpm = 1200.0;
    const double fInverter = FilePosition("Inverter_LossMap.txt"), fMotor = FilePosition("Motor_LossMap.txt");
    const auto layer = [&](double f, int k) { return f + k + 0.5 * torque + 0.25 * rpm; };
    for (int k = 1; k <= 5; ++k) {
        m.v(2060 + k) = layer(fInverter, k);
        m.v(2055 + k) = layer(fMotor, k);
    }
    m.x(5) = torque;
    m.x(1) = 120.0;
    struct Case {
        double vm, layerPosition;  // position between the layers (1-based, may lie outside)
        double divisor;
    };
    // 350 is a breakpoint; 325 halfway from 300 to 350; 50 and 700 beyond
    // the ends (the outer intervals' slopes); 0 and below: the current
    // divides by 0.1.
    const Case cases[] = {{350, 3, 350}, {325, 2.5, 325}, {50, 0.75, 50}, {700, 5.5, 700}, {0, 0.5, 0.1},
                          {-20, 0.4, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vm);
        m.u(20) = c.vm;
        ASSERT_EQ(Compute(), 0);
        ASSERT_EQ(Copy(), 0);
        const double inv = fInverter + c.layerPosition + 0.5 * torque + 0.25 * rpm;
        const double mg = fMotor + c.layerPosition + 0.5 * torque + 0.25 * rpm;
        EXPECT_NEAR(m.y(20), inv, 1e-12 * inv);
        EXPECT_NEAR(m.y(19), mg, 1e-12 * mg);
        EXPECT_EQ(m.y(18), (torque * 120.0 + (m.y(19) + m.y(20))) / c.divisor);
    }
    m.u(20) = 350;
    ASSERT_EQ(Compute(), 0);
    EXPECT_EQ(m.v(4), layer(fInverter, 3));
    EXPECT_EQ(m.v(5), layer(fMotor, 3));
}

// At rest every power term is 0; only the pumps' electric power heats the
// hydraulics.
TEST_F(Outputs, AtRestOnlyTheHydraulicsCarryHeat) {
    m.u(19) = 12.0;
    m.x(57) = 2.0;
    m.x(7) = 3.0;
    // loss table values that multiply the zero speeds
    for (int k : {1140, 1334, 1332, 1152, 1126, 1111, 1330, 446, 434, 327, 309, 255, 237, 220, 202, 188, 170,
                  149, 127, 106, 46, 35, 289, 272, 341, 86, 69, 964, 903, 842, 780, 719, 657, 595, 533, 932,
                  872, 810, 749, 687, 625, 563, 502})
        m.v(k) = 7.5;
    ASSERT_EQ(Compute(), 0);
    ASSERT_EQ(Copy(), 0);
    EXPECT_EQ(m.y(14), 0.0);
    EXPECT_EQ(m.y(15), 0.0);
    EXPECT_EQ(m.y(16), 12.0 * (2.0 + 3.0));
}

// The heat flows are sums of magnitudes: turning any one speed or torque
// negative gives the same heat.
TEST_F(Outputs, HeatFlowsSumMagnitudesOfPowerTerms) {
    // clutch 1: torque v[434], slip v[2804]; clutch 2: torque v[446], slip v[2814]
    m.v(434) = 80.0;
    m.v(2804) = -5.0;
    m.v(446) = 30.0;
    m.v(2814) = 2.0;
    m.v(2805) = -4.0;  // clutch 2 drag speed
    m.v(46) = 0.5;
    m.v(35) = 0.25;
    m.v(2810) = 3.0;  // SN2
    m.v(327) = 2.0;
    m.v(2811) = -1.0;  // SN3
    m.v(341) = 6.0;
    m.v(1198) = 0.5;  // oil pump at the input speed
    m.v(2883) = -100.0;
    m.v(1152) = 0.125;  // IP1 at the input speed
    m.v(1140) = 0.25;  // DF1 at the output-shaft speed
    m.v(2886) = 40.0;
    m.x(48) = -3.0;  // G11 loss torque at the input speed
    m.u(19) = 12.0;
    ASSERT_EQ(Compute(), 0);
    ASSERT_EQ(Copy(), 0);
    const double clutches = 80.0 * 5.0 + 30.0 * 2.0, drags = 0.5 * 4.0 + 0.25 * 5.0, sn = 2.0 * 3.0 + 6.0 * 1.0;
    EXPECT_EQ(m.y(14), clutches + drags + sn);
    EXPECT_EQ(m.y(15), 0.125 * 100.0 + 3.0 * 100.0 + 0.25 * 40.0);
    EXPECT_EQ(m.y(16), 0.5 * -100.0);  // the pump power keeps the sign of its speed
}

TEST_F(Outputs, ReactionTorquesAndRelativeAnglesFollowTheirSources) {
    m.x(50) = 2.0;
    m.x(51) = 5.0;
    m.x(52) = 1.5;
    m.x(53) = 0.4;
    m.v(1157) = 12.0;
    m.d(18) = -7.0;
    m.v(509) = 3.0;
    m.v(2889) = 42.0;
    ASSERT_EQ(Compute(), 0);
    EXPECT_EQ(m.v(1159), -12.0);
    EXPECT_EQ(m.v(1018), 7.0);
    EXPECT_EQ(m.v(2827), -3.0);
    EXPECT_EQ(m.v(2891), 42.0);
    EXPECT_EQ(m.v(342), -3.0);
    EXPECT_EQ(m.v(36), 0.5);
    EXPECT_EQ(m.v(238), 0.4 * 2.8846153846153846);
    EXPECT_EQ(m.v(933), 0.4 * 3.75 - 2.0 * 0.9803921568627451);
    EXPECT_EQ(m.v(1102), 293.15 - 273.15);
}

}  // namespace
