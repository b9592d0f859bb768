// The output equations and the output copy, called directly through the kit
// with the variables they read set by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "GearAngleRows.h"
#include "TableFileSet.h"
#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace {

using gear_angles::GearAngleRow;
using gear_angles::GearAngleRows;
using model_kit::ModelInstance;

// What the output equations write, step by step, as listed with them.
struct StepWrites {
    // Only a label for the reader. The test flattens all steps into one set, so which step writes
    // a variable is not checked.
    const char* step;
    // Indices k of the real variables v[k]. An index may appear in one step only, because the test
    // compares the number listed with the number of distinct entries.
    std::vector<int> variables;
};

// Built once, on the first call, and returned by reference. A statement added to or removed from
// the output equations needs the same change here and in the count of 265 that the test expects.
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

// Position k (from 0) belongs to layer k + 1, so 350 V is layer 3. The default u[20] = 350
// therefore falls exactly on a breakpoint.
constexpr double Voltages[5] = {100, 300, 350, 400, 600};

// Each test gets its own instance with zeroed reals, sets the operands it needs by hand, then runs
// Compute and, if it looks at y, Copy. That order matters: Copy takes most outputs from variables
// that Compute has just written.
class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        // The voltage breakpoints as the initial values leave them.
        m.A(30).dims[0] = 5;
        // This array variable holds integers, hence the cast. The breakpoints are whole numbers,
        // so nothing is lost.
        for (int k = 0; k < 5; ++k) m.A(30).intValues[k] = static_cast<std::int32_t>(Voltages[k]);
        ZeroEverything();
    }
    // Clears the real variables, states, discrete reals, inputs and outputs, but not the array
    // variables, so the breakpoints stay in place. The inputs set afterwards are the exceptions to
    // zero: u[15] = 293.15 makes the Celsius temperature v[1102] about 20, and u[20] = 350 is both
    // the interpolation point and the divisor of the machine current.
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
    // Returns the model function's status; the tests take 0 as success. It is expected to leave
    // the outputs y at their old values, which only Copy updates.
    std::int32_t Compute() { return m.Call(&ModelInterface::ComputeOutputs); }
    std::int32_t Copy() { return m.Call(&ModelInterface::CopyOutputs); }
    // A distinct finite value per real variable.
    void FillDistinct(double scale, double offset) {
        // With a power of two as scale the values are exact, so neighbouring variables really
        // differ: scale 1/8192 and offset 1 give v[2048] = 1.25. Inputs are not filled and keep
        // what ZeroEverything gave them, so a test that needs a distinct input sets it itself.
        PartitionInstance& b = m.base();
        for (int k = 0; k < b.sizes.nRealVariables; ++k) b.locals.reals[k] = offset + scale * k;
        for (int k = 0; k < b.sizes.nStates; ++k) b.states[k] = 0.25 + 0.5 * k;
        for (int k = 0; k < b.sizes.nDiscreteReals; ++k) b.discrete.reals[k] = -0.75 - k;
    }
    ModelInstance m;
};

// Exactly the listed real variables change, whatever the values around them.
TEST_F(Outputs, WritesExactlyTheListedRealVariables) {
    // The set drops duplicates while the counter does not, so both reaching 265 shows that no
    // variable is listed twice.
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
    // Two different fillings, because a statement that happens to store the value already present
    // leaves no trace. v[2048] starts at 1.25 in the first pass and at -2.5 in the second, and a
    // change in either pass counts as written.
    for (const double scale : {1.0 / 8192, -1.0 / 4096}) {
        const double offset = scale > 0 ? 1.0 : -2.0;
        FillDistinct(scale, offset);
        // The snapshots must be taken after the filling and before Compute, or the comparison
        // would report the filling itself.
        std::vector<double> before(m.base().locals.reals, m.base().locals.reals + n);
        std::vector<double> states(m.base().states, m.base().states + m.base().sizes.nStates);
        ASSERT_EQ(Compute(), 0);
        // Comparing bytes instead of values also catches a change from 0.0 to -0.0, and does not
        // report an untouched NaN as changed.
        for (int k = 0; k < n; ++k)
            if (std::memcmp(&before[k], &m.v(k), sizeof(double)) != 0) changed.insert(k);
        for (int k = 0; k < m.base().sizes.nStates; ++k) EXPECT_EQ(m.x(k), states[k]) << k;
        for (int k = 0; k < m.base().sizes.nRealOutputs; ++k) EXPECT_EQ(m.y(k), 0.0) << k;
    }
    // Listed but never changed goes to the first vector, changed but not listed to the second.
    // std::set_difference needs sorted ranges, which std::set provides.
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
        // Array 31 takes the five layer values that are interpolated into v[4], array 32 those for
        // v[5]. Both must be in breakpoint order, since element k is paired with Voltages[k].
        EXPECT_EQ(m.A(31).realValues[k], m.v(2061 + k)) << k;
        EXPECT_EQ(m.A(32).realValues[k], m.v(2056 + k)) << k;
    }
    // The three arrays are filled from mixed sources: states, real variables and one input. The
    // value 12.5 makes the input recognisable, as FillDistinct leaves inputs alone.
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
    // A block whose top equals its base is empty, so temporaries taken during the call have all
    // been given back. A leftover would add up over repeated calls.
    for (const MemoryBlock* b : {statement.intCurrent, statement.realCurrent, statement.charCurrent})
        EXPECT_EQ(b->top, b->base);
}

// Copy runs without Compute here, so the sources still hold their filled values and each output
// can be traced to one variable. Two sources are used twice: x[1] for y[0] and y[17], v[448] for
// y[2] and y[10]. The final loop checks that copying changes no real variable.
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

// The position counts from 1 in alphabetical order and serves as the constant f of the affine
// maps. A name that is not in the list gives the list size plus one.
double FilePosition(const std::string& file) {
    std::vector<std::string> names = table_files::TableFileSet::Files();
    std::sort(names.begin(), names.end());
    return static_cast<double>(std::find(names.begin(), names.end(), file) - names.begin() + 1);
}

// The affine loss maps: layer k of a stack is f + k + 0.5 T + 0.25 n at the
// rotor's torque and speed, so over the voltage breakpoints the loss is known.
TEST_F(Outputs, LossMapsAndMachineCurrentOnTheAffineLayers) {
    // With these values layer k is f + k + 20 + 300, for example f + 323 for k = 3. The layers are
    // written straight into the variables, so the speed of 1200 enters only here; x[1] = 120
    // enters only the power term, 40 * 120 = 4800.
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
        // The position is linear between breakpoints: 325 gives 2 + 25/50 = 2.5. Outside, the end
        // interval is extended: 50 gives 1 - 50/200 = 0.75, 700 gives 5 + 100/200 = 5.5 and -20
        // gives 1 - 120/200 = 0.4.
        double vm, layerPosition;  // position between the layers (1-based, may lie outside)
        // The larger of vm and 0.1. The floor applies to the division only; the interpolation
        // still uses the raw voltage, so vm = 0 gives position 0.5.
        double divisor;
    };
    // 350 is a breakpoint; 325 halfway from 300 to 350; 50 and 700 beyond
    // the ends (the outer intervals' slopes); 0 and below: the current
    // divides by 0.1.
    const Case cases[] = {{350, 3, 350}, {325, 2.5, 325}, {50, 0.75, 50}, {700, 5.5, 700}, {0, 0.5, 0.1},
                          {-20, 0.4, 0.1}};
    // The layer values, torque and speed are set once before the loop because Compute does not
    // write them. Only the voltage changes from case to case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vm);
        m.u(20) = c.vm;
        ASSERT_EQ(Compute(), 0);
        ASSERT_EQ(Copy(), 0);
        const double inv = fInverter + c.layerPosition + 0.5 * torque + 0.25 * rpm;
        const double mg = fMotor + c.layerPosition + 0.5 * torque + 0.25 * rpm;
        // The interpolated losses may differ by rounding, so they get a relative tolerance. The
        // current is compared exactly, because it is rebuilt from the computed losses with the
        // same grouping of the additions.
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
    // The two electric terms are 12 * 2 = 24 and 12 * 3 = 36, together 60. The mechanical pump
    // term is a torque times a zero speed and adds nothing.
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
    // This slip is used twice: with the clutch torque it gives 80 * 5 = 400, and with the drag
    // value v[35] it gives 0.25 * 5 = 1.25.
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
    // The states that this input multiplies, x[57] and x[7], are still zero, so y[16] consists of
    // the oil pump term alone.
    m.u(19) = 12.0;
    ASSERT_EQ(Compute(), 0);
    ASSERT_EQ(Copy(), 0);
    // By hand: 460 + 3.25 + 12 = 475.25 for y[14], 12.5 + 300 + 10 = 322.5 for y[15] and -50 for
    // y[16]. All operands are exact in binary, so exact comparison holds whatever the order of
    // summation.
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
    // One of the reaction torques whose source is a discrete real instead of a real variable; it
    // is negated the same way, giving +7.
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

// ---- every row from its own operands ------------------------------------------

double Mag(double a) { return a >= 0.0 ? a * 1.0 : a * -1.0; }

// A variable: 'u' input, 'x' state, 'v' real, 'd' discrete real.
struct Ref {
    // Get treats a kind other than 'u', 'x' or 'd' as a real variable.
    char kind;
    int k;
};

struct ReactionRow {
    // Index of the variable that must equal the negated torque.
    int reaction;
    Ref torque;
};
// Some torques, such as v[940] and v[880], are themselves formed by the output equations. The rows
// hold only if those differences are computed before they are negated.
const ReactionRow ReactionRows[] = {
    {1159, {'v', 1157}}, {1147, {'v', 1145}}, {1133, {'v', 1131}}, {1118, {'v', 1116}}, {1100, {'v', 1098}},
    {1088, {'v', 1086}}, {1076, {'v', 1074}}, {1018, {'d', 18}},   {972, {'v', 970}},   {2874, {'v', 940}},
    {910, {'v', 908}},   {2868, {'v', 880}},  {850, {'v', 848}},   {2861, {'v', 818}},  {788, {'v', 786}},
    {2854, {'v', 756}},  {727, {'v', 725}},   {2848, {'v', 695}},  {665, {'v', 663}},   {2841, {'v', 633}},
    {603, {'v', 601}},   {2834, {'v', 571}},  {541, {'v', 539}},   {2827, {'v', 509}},  {1161, {'v', 494}},
    {447, {'v', 446}},   {435, {'v', 434}},   {332, {'v', 331}},   {315, {'v', 313}},   {262, {'v', 260}},
    {245, {'v', 243}},   {227, {'v', 225}},   {210, {'v', 208}},   {193, {'v', 192}},   {175, {'v', 174}},
    {156, {'v', 154}},   {134, {'v', 132}},   {113, {'v', 111}},   {52, {'v', 51}},     {41, {'v', 40}},
    {28, {'v', 24}},     {21, {'v', 16}},     {957, {'d', 14}},    {937, {'v', 936}},   {896, {'d', 12}},
    {877, {'v', 876}},   {835, {'d', 10}},    {815, {'v', 814}},   {773, {'d', 8}},     {1035, {'d', 20}},
    {753, {'v', 752}},   {712, {'d', 6}},     {692, {'v', 691}},   {650, {'d', 4}},     {630, {'v', 629}},
    {588, {'d', 2}},     {568, {'v', 567}},   {526, {'d', 0}},     {296, {'v', 294}},   {279, {'v', 277}},
    {346, {'v', 345}},   {1003, {'d', 16}},   {506, {'v', 505}},   {93, {'v', 91}},     {76, {'v', 74}},
};

// A loss element's power: magnitude = mag(speed), power = table value times it.
struct PowerRow {
    int magnitude;
    Ref speed;
    // Both are indices: v[power] = v[value] * v[magnitude]. The magnitude carries no sign, so the
    // sign of the power is that of the table value.
    int power, value;
};
const PowerRow PowerRows[] = {
    // drag elements
    {340, {'v', 2811}, 1420, 341}, {326, {'v', 2810}, 1419, 327}, {308, {'v', 2883}, 1409, 309},
    {288, {'v', 2886}, 1388, 289}, {271, {'v', 2886}, 1387, 272}, {254, {'v', 2809}, 1385, 255},
    {236, {'v', 2809}, 1386, 237}, {219, {'v', 2808}, 1389, 220}, {201, {'v', 2808}, 1390, 202},
    {187, {'v', 2807}, 1413, 188}, {169, {'v', 2806}, 1412, 170}, {148, {'x', 2}, 1410, 149},
    {126, {'x', 2}, 1411, 127},    {105, {'v', 2883}, 1403, 106},
    // input side
    {1151, {'v', 2883}, 1405, 1152}, {1125, {'v', 2883}, 1408, 1126}, {1110, {'v', 2883}, 1407, 1111},
    {1069, {'v', 2883}, 1404, 1330},
    // output shaft
    {1139, {'v', 2886}, 1402, 1140}, {1093, {'v', 2886}, 1384, 1334}, {1081, {'v', 2886}, 1383, 1332},
    // the clutch drags and the two A elements
    {45, {'v', 2805}, 1417, 46}, {34, {'v', 2804}, 1418, 35}, {85, {'x', 3}, 1401, 86}, {68, {'x', 2}, 1414, 69},
};

// A torque times a speed, and its magnitude: the clutches and the stage losses.
struct ProductRow {
    // v[product] = a * b, which keeps its sign, and v[magnitude] is its absolute value. Only the
    // magnitude goes on into the heat sums.
    int product;
    Ref a, b;
    int magnitude;
};
const ProductRow ProductRows[] = {
    {440, {'v', 446}, {'v', 439}, 1415}, {429, {'v', 428}, {'v', 434}, 1416}, {1032, {'x', 49}, {'v', 2808}, 1391},
    {1000, {'v', 2809}, {'x', 47}, 1392}, {1015, {'x', 48}, {'v', 2883}, 1406},
};

// The gear sets' heat: p3 = a·b -> q3 = mag; mg = mag(wg) -> gP = g·mg;
// md = mag(sign·dwS) -> nP = nT·md; pm0 = c·e -> pm = mag; q = gP + nP + q3 + pm.
struct GearSetPowerRow {
    const char* set;
    int p3;
    Ref a, b;
    int q3, mg;
    Ref wg;
    // dwSign is -1 where the speed difference is stored the other way round. The magnitude comes
    // out the same, so it records the form of the operand, not a different result.
    int gP, g, md, dwSign, dwS, nP, nT, pm0;
    Ref c, e;
    int pm, q;
};
const GearSetPowerRow GearSetPowerRows[] = {
    {"S4/G4", 954, {'x', 44}, {'x', 2}, 1310, 963, {'v', 2875}, 1309, 964, 931, 1, 2872, 1308, 932, 983, {'x', 45}, {'v', 2878}, 1311, 1399},
    {"S7/G7", 893, {'x', 41}, {'x', 3}, 1303, 902, {'x', 3}, 1302, 903, 871, 1, 2866, 1301, 872, 921, {'v', 2871}, {'x', 42}, 1304, 1397},
    {"Srev/Grev", 832, {'x', 38}, {'x', 2}, 1296, 841, {'v', 2862}, 1295, 842, 809, 1, 2859, 1294, 810, 861, {'v', 2865}, {'x', 39}, 1297, 1400},
    {"S1/G1", 770, {'x', 35}, {'x', 3}, 1289, 779, {'v', 2855}, 1288, 780, 748, -1, 756, 1287, 749, 799, {'v', 2858}, {'x', 36}, 1290, 1398},
    {"S5/G5", 709, {'x', 32}, {'x', 3}, 1282, 718, {'v', 2849}, 1281, 719, 686, 1, 2846, 1280, 687, 738, {'v', 2852}, {'x', 33}, 1283, 1393},
    {"S2/G2", 647, {'x', 29}, {'x', 2}, 1275, 656, {'v', 2842}, 1274, 657, 624, 1, 2839, 1273, 625, 676, {'v', 2845}, {'x', 30}, 1276, 1396},
    {"S6/G6", 585, {'x', 2}, {'x', 26}, 1268, 594, {'v', 2835}, 1267, 595, 562, 1, 2832, 1266, 563, 614, {'v', 2838}, {'x', 27}, 1269, 1395},
    {"S3/G3", 523, {'x', 23}, {'x', 3}, 1261, 532, {'v', 2828}, 1260, 533, 501, -1, 509, 1259, 502, 552, {'x', 24}, {'v', 2831}, 1262, 1394},
};

// The output speed differences the output equations form: loose gear minus shaft.
struct DifferenceRow {
    int difference;
    Ref gear;
    int shaft;
};
// Six rows for eight gear sets: the differences v[756] and v[509] of S1/G1 and S3/G3 are read by
// the output equations but not written by them.
const DifferenceRow DifferenceRows[] = {
    {940, {'v', 2875}, 2808}, {880, {'x', 3}, 2808}, {818, {'v', 2862}, 2808},
    {695, {'v', 2849}, 2809}, {633, {'v', 2842}, 2809}, {571, {'v', 2835}, 2809},
};

// Relative angles (pinion minus gear; the loose-gear angles are in GearAngleRows.h).
struct RelativeAngleRow {
    int pinion;
    Ref gear;
    int targets[3];  // -1 unused
};
// The pinion angle is v[238] for the first four gears and v[203] for the others. The unused marker
// is -1 because 0 is a valid index.
const RelativeAngleRow RelativeAngleRows[] = {
    {238, {'v', 534}, {527, 553, -1}}, {238, {'v', 596}, {564, 589, 615}}, {238, {'v', 658}, {626, 651, 677}},
    {238, {'v', 720}, {688, 713, 739}}, {203, {'v', 781}, {774, 800, -1}}, {203, {'v', 843}, {811, 836, 862}},
    {203, {'x', 51}, {873, 897, 922}}, {203, {'v', 965}, {933, 958, 984}},
};

class OutputRows : public Outputs {
protected:
    // Every variable its own value, signs alternating, and turning inputs.
    void FillAlternating() {
        // Real variables lie at 0.5 or more in magnitude, positive for even k and negative for odd
        // k, so a dropped term or a missing magnitude shows. Inputs stay positive; u[20] becomes
        // 11.25, above the voltage floor but below the first breakpoint, so the loss maps
        // extrapolate.
        PartitionInstance& b = m.base();
        for (int k = 0; k < b.sizes.nRealVariables; ++k) b.locals.reals[k] = (k % 2 ? -1.0 : 1.0) * (0.5 + k / 4096.0);
        for (int k = 0; k < b.sizes.nStates; ++k) b.states[k] = (k % 3 == 1 ? -1.0 : 1.0) * (0.25 + 0.5 * k);
        for (int k = 0; k < b.sizes.nDiscreteReals; ++k) b.discrete.reals[k] = (k % 2 ? 0.75 : -0.75) - k;
        for (int k = 0; k < b.sizes.nRealInputs; ++k) b.inputs.reals[k] = 1.25 + 0.5 * k;
    }
    double Get(Ref r) {
        switch (r.kind) {
            case 'u': return m.u(r.k);
            case 'x': return m.x(r.k);
            case 'd': return m.d(r.k);
            default: return m.v(r.k);
        }
    }
    double V(int k) { return m.v(k); }
};

// Expected values are formed from the operands as they stand after Compute. This works because an
// operand is not overwritten once it has been used; a statement that reused a variable would break
// the comparison.
TEST_F(OutputRows, EveryRowFromItsOwnOperands) {
    FillAlternating();
    ASSERT_EQ(Compute(), 0);
    for (const ReactionRow& r : ReactionRows) EXPECT_EQ(V(r.reaction), -Get(r.torque)) << "v[" << r.reaction << "]";
    for (const PowerRow& r : PowerRows) {
        EXPECT_EQ(V(r.magnitude), Mag(Get(r.speed))) << "v[" << r.magnitude << "]";
        EXPECT_EQ(V(r.power), V(r.value) * V(r.magnitude)) << "v[" << r.power << "]";
    }
    for (const ProductRow& r : ProductRows) {
        EXPECT_EQ(V(r.product), Get(r.a) * Get(r.b)) << "v[" << r.product << "]";
        EXPECT_EQ(V(r.magnitude), Mag(V(r.product))) << "v[" << r.magnitude << "]";
    }
    for (const GearSetPowerRow& r : GearSetPowerRows) {
        SCOPED_TRACE(r.set);
        EXPECT_EQ(V(r.p3), Get(r.a) * Get(r.b));
        EXPECT_EQ(V(r.q3), Mag(V(r.p3)));
        EXPECT_EQ(V(r.mg), Mag(Get(r.wg)));
        EXPECT_EQ(V(r.gP), V(r.g) * V(r.mg));
        EXPECT_EQ(V(r.md), Mag(r.dwSign * V(r.dwS)));
        EXPECT_EQ(V(r.nP), V(r.nT) * V(r.md));
        EXPECT_EQ(V(r.pm0), Get(r.c) * Get(r.e));
        EXPECT_EQ(V(r.pm), Mag(V(r.pm0)));
        // The order of the additions is part of the check: the comparison is exact, and regrouping
        // floating-point terms can change the last bit.
        EXPECT_EQ(V(r.q), V(r.gP) + V(r.nP) + V(r.q3) + V(r.pm));
    }
    for (const DifferenceRow& r : DifferenceRows)
        EXPECT_EQ(V(r.difference), Get(r.gear) - V(r.shaft)) << "v[" << r.difference << "]";
    for (const GearAngleRow& r : GearAngleRows) EXPECT_EQ(V(r.angle), m.x(r.shaftAngle) * r.ratio) << r.angle;
    EXPECT_EQ(V(1052), m.x(53));
    EXPECT_EQ(V(238), V(1052) * 2.8846153846153846);
    EXPECT_EQ(V(203), V(1052) * 3.75);
    for (const RelativeAngleRow& r : RelativeAngleRows)
        for (int t : r.targets)
            if (t >= 0) {
                EXPECT_EQ(V(t), V(r.pinion) - Get(r.gear)) << "v[" << t << "]";
            }
    // Shaft angles against the rotor's.
    EXPECT_EQ(V(171), m.x(51) - m.x(50));
    // Two variables hold the same difference, while v[342] is its negative, so the operand order
    // matters in each.
    EXPECT_EQ(V(189), m.x(51) - m.x(50));
    EXPECT_EQ(V(342), m.x(50) - m.x(51));
    EXPECT_EQ(V(1041), m.x(52));
    for (int k : {47, 328, 441}) EXPECT_EQ(V(k), m.x(51) - m.x(52)) << k;
    EXPECT_EQ(V(36), m.x(50) - m.x(52));
    EXPECT_EQ(V(1163), m.x(55));
    EXPECT_EQ(V(1167), m.x(55) - m.x(56));
    // Pumps, motor and the machine current.
    EXPECT_EQ(V(1192), m.x(57) * m.u(19));
    EXPECT_EQ(V(23), m.u(19) * m.x(7));
    EXPECT_EQ(V(1194), V(1198) * V(2883));
    EXPECT_EQ(V(2), V(1192) + V(23) + V(1194));
    EXPECT_EQ(V(1188), m.x(5) * m.x(1));
    // With u[20] = 11.25 the floor is not active here; the loss map test covers it with voltages
    // of 0 and -20.
    EXPECT_EQ(V(1186), std::max(0.1, m.u(20)));
    EXPECT_EQ(V(1177), V(5) + V(4));
    EXPECT_EQ(V(1182), V(1188) + V(1177));
    EXPECT_EQ(V(0), V(1182) / V(1186));
    EXPECT_EQ(V(1102), m.u(15) - 273.15);
    EXPECT_EQ(V(2891), V(2889));
    // The heat sums, each in its own order.
    auto sum = [&](std::initializer_list<int> ks) {
        // Adds strictly left to right in the order given, because the model's sums are compared
        // bit for bit and floating-point addition is not associative.
        double s = 0.0;
        bool first = true;
        for (int k : ks) {
            s = first ? V(k) : s + V(k);
            first = false;
        }
        return s;
    };
    // The partial sums and v[3] together use each power from v[1383] to v[1420] exactly once: 7 on
    // the input side, 20 on the output side, 5 in v[1063] and 6 in v[3]. A new loss term must go
    // into one of them only, or its heat is counted twice.
    EXPECT_EQ(V(1062), sum({1404, 1403, 1405, 1406, 1407, 1408, 1409}));
    EXPECT_EQ(V(1064), sum({1384, 1383, 1385, 1386, 1387, 1388, 1389, 1390, 1391, 1392, 1393, 1394, 1395, 1396, 1397,
                            1398, 1399, 1400, 1401, 1402}));
    EXPECT_EQ(V(1063), sum({1411, 1410, 1412, 1413, 1414}));
    EXPECT_EQ(V(1), sum({1063, 1062, 1064}));
    EXPECT_EQ(V(3), sum({1416, 1415, 1417, 1418, 1419, 1420}));
}

}  // namespace
