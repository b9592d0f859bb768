#pragma once
// The initial equations of the consistent initial values, written once as a
// template over how the variables, tables and stacks are reached:
// ConsistentInitialValues.cpp runs them on the partition's own arrays, a test
// runs them through counting accessors. One explicit pass, statements in the
// order of the sorted initial system, each evaluated left to right as written.
//
// An accessor A provides: u (inputs, read only), v, x, d (reals, indexable,
// assignable), iv (integers), Lambda(), T1(slot, u), T2(slot, u1, u2),
// StoreVector(array, e1, e2, e3), StoreTail(array, e2, e3), First(array),
// Second(array), StoreViscosityBreakpoints(), StoreVoltageBreakpoints(),
// ViscosityStack(stack, a, b), StoredViscosityStack(stack),
// LookUpLayers(stack, a, b), VoltageStack(stack), Max(a, b), Min(a, b).
// The stack functions store their layer values and result themselves.
// Every table look-up, element read and stack value resets the statement
// memory when it is done.
// The statements and rows are the generated model's, carried over as they stand.

#include <cmath>
#include <cstdint>

#include "model/GearboxModel.h"
#include "runtime/MemoryPool.h"
#include "runtime/NumericUtilities.h"

namespace gearbox::initial {

// Where a family reads or writes one value.
enum class Kind : std::uint8_t { None, Input, State, Real, Discrete };
struct Var {
    Kind kind;
    std::int32_t index;
};
constexpr Var U(std::int32_t k) { return {Kind::Input, k}; }
constexpr Var X(std::int32_t k) { return {Kind::State, k}; }
constexpr Var V(std::int32_t k) { return {Kind::Real, k}; }
constexpr Var D(std::int32_t k) { return {Kind::Discrete, k}; }
constexpr Var None() { return {Kind::None, -1}; }

template <class A>
double Get(A& a, Var r) {
    switch (r.kind) {
        case Kind::Input: return a.u[r.index];
        case Kind::State: return a.x[r.index];
        case Kind::Discrete: return a.d[r.index];
        default: return a.v[r.index];
    }
}
template <class A>
void Set(A& a, Var r, double value) {
    switch (r.kind) {
        case Kind::State: a.x[r.index] = value; break;
        case Kind::Discrete: a.d[r.index] = value; break;
        default: a.v[r.index] = value; break;
    }
}

// Rate of a first-order block with time constant 1/k and state b: both
// products are formed before the subtraction.
inline double lag(double k, double a, double b) { return a * k - b * k; }

// The limiter of the derivatives at lambda = 1, the unlimited signal at 0.
template <class A>
double LimiterHomotopy(A& a, double s, double lo, double hi) {
    const double lambda = a.Lambda();
    const double clamped = s - hi > 0 ? hi : (0 > s - lo ? lo : s);  // NaN passes through
    if (a.iv[413] != 0) return (1.0 - lambda) * s;  // homotopyZeroActual
    return (1.0 - lambda) * s + lambda * clamped;
}

// ---- gear sets: ratio, speed and loss blocks ---------------------------------------

struct RatioBlock {
    Var force, forceState, forceLag, floorSource, floor, numerator, ratio, negRatio;
};
struct SpeedBlock {
    Var shaft, gear, dragState;
    Var nAbs, dw1, nRel, power, powerMag, dw2, a, b;
    Var dw3;  // None: the set has no third difference and uses dw2
    Var nr3, nr3Mag, dw3Mag;
};
struct LossBlock {
    StackIndex dragStack;  // synchroniser drag, at (nAbs, nRel)
    Var dragOffset, drag;
    std::int32_t dragSignSlot;
    Var dragSign, dragTorque, dragLag;
    std::int32_t sgSlot;
    Var sgInput, sg, sgPowerFactor, sgPower, sgTorqueFactor, sgTorque, negSgTorque;
    std::int32_t nSlot;
    Var n, nOffset, nTorque, nPower, q3, heat;
    std::int32_t nSignSlot;
    Var nSign, nSignedTorque, negNSignedTorque, tA, tB;
    double ratio;
    Var tC;  // None: ratio -1, d = -(x_G + tB)
    Var gearState, d, negD, dMag;
    StackIndex gearStack;  // gear efficiency, at (dMag, floor source)
    Var efficiency, gearTorque, gearLag;
    std::int32_t kSlot;  // "tab3" of the set's K file
    Var k3;
};
struct GearSet {
    const char* name;
    RatioBlock ratio;
    SpeedBlock speed;
    LossBlock loss;
};

// In the order the ratio and loss blocks run.
enum GearSetIndex : std::int32_t { SetS4G4, SetS7G7, SetSrevGrev, SetS1G1, SetS5G5, SetS2G2, SetS6G6, SetS3G3 };

inline constexpr GearSet GearSets[8] = {
    {"S4/G4",
     {U(4), X(46), V(2877), V(944), V(945), V(950), V(943), V(947)},
     {V(2808), V(2875), X(45), V(974), V(2878), V(975), V(983), V(1311), V(2874), V(940), V(1450), V(2872), V(930), V(925), V(931)},
     {StackS4, V(980), V(981), 94, V(1240), V(982), V(2876), 95, V(961), V(964), V(963), V(1309), V(1239), V(970), V(972), 35, V(926), V(929), V(932), V(1308), V(1310), V(1399), 103, V(1236), V(936), V(937), V(939), V(953), -0.9803921568627451, V(952), X(44), D(14), V(957), V(941), StackG4, V(948), V(949), V(2873), 101, V(1314)}},
    {"S7/G7",
     {U(11), X(43), V(2870), V(884), V(885), V(890), V(883), V(887)},
     {V(2808), X(3), X(42), V(912), V(2871), V(913), V(921), V(1304), V(2868), V(880), V(1448), V(2866), V(870), V(865), V(871)},
     {StackS7, V(918), V(919), 109, V(1235), V(920), V(2869), 110, V(900), V(903), V(902), V(1302), V(1234), V(908), V(910), 125, V(866), V(869), V(872), V(1301), V(1303), V(1397), 126, V(1231), V(876), V(877), V(879), V(892), -1.0, None(), X(41), D(12), V(896), V(881), StackG7, V(888), V(889), V(2867), 122, V(1307)}},
    {"Srev/Grev",
     {U(10), X(40), V(2864), V(822), V(823), V(828), V(821), V(825)},
     {V(2808), V(2862), X(39), V(852), V(2865), V(853), V(861), V(1297), V(2861), V(818), V(1447), V(2859), V(808), V(803), V(809)},
     {StackSrev, V(858), V(859), 130, V(1230), V(860), V(2863), 131, V(839), V(842), V(841), V(1295), V(1229), V(848), V(850), 143, V(804), V(807), V(810), V(1294), V(1296), V(1400), 47, V(1226), V(814), V(815), V(817), V(831), 0.3492063492063492, V(830), X(38), D(10), V(835), V(819), StackGrev, V(826), V(827), V(2860), 141, V(1300)}},
    {"S1/G1",
     {U(7), X(37), V(2857), V(760), V(761), V(766), V(759), V(763)},
     {V(2808), V(2855), X(36), V(790), V(2858), V(791), V(799), V(1290), V(2854), V(756), V(1444), None(), V(747), V(742), V(748)},
     {StackS1, V(796), V(797), 151, V(1225), V(798), V(2856), 90, V(777), V(780), V(779), V(1288), V(1224), V(786), V(788), 166, V(743), V(746), V(749), V(1287), V(1289), V(1398), 167, V(1221), V(752), V(753), V(755), V(769), -0.2857142857142857, V(768), X(35), D(8), V(773), V(757), StackG1, V(764), V(765), V(2853), 164, V(1293)}},
    {"S5/G5",
     {U(9), X(34), V(2851), V(699), V(700), V(705), V(698), V(702)},
     {V(2809), V(2849), X(33), V(729), V(2852), V(730), V(738), V(1283), V(2848), V(695), V(1446), V(2846), V(685), V(680), V(686)},
     {StackS5, V(735), V(736), 68, V(1220), V(737), V(2850), 172, V(716), V(719), V(718), V(1281), V(1219), V(725), V(727), 181, V(681), V(684), V(687), V(1280), V(1282), V(1393), 182, V(1216), V(691), V(692), V(694), V(708), -0.9777777777777777, V(707), X(32), D(6), V(712), V(696), StackG5, V(703), V(704), V(2847), 179, V(1286)}},
    {"S2/G2",
     {U(8), X(31), V(2844), V(637), V(638), V(643), V(636), V(640)},
     {V(2809), V(2842), X(30), V(667), V(2845), V(668), V(676), V(1276), V(2841), V(633), V(1445), V(2839), V(623), V(618), V(624)},
     {StackS2, V(673), V(674), 186, V(1215), V(675), V(2843), 187, V(654), V(657), V(656), V(1274), V(1214), V(663), V(665), 201, V(619), V(622), V(625), V(1273), V(1275), V(1396), 202, V(1211), V(629), V(630), V(632), V(646), -0.360655737704918, V(645), X(29), D(4), V(650), V(634), StackG2, V(641), V(642), V(2840), 197, V(1279)}},
    {"S6/G6",
     {U(6), X(28), V(2837), V(575), V(576), V(581), V(574), V(578)},
     {V(2809), V(2835), X(27), V(605), V(2838), V(606), V(614), V(1269), V(2834), V(571), V(1443), V(2832), V(561), V(556), V(562)},
     {StackS6, V(611), V(612), 208, V(1210), V(613), V(2836), 199, V(592), V(595), V(594), V(1267), V(1209), V(601), V(603), 61, V(557), V(560), V(563), V(1266), V(1268), V(1395), 117, V(1206), V(567), V(568), V(570), V(584), -1.1904761904761905, V(583), X(26), D(2), V(588), V(572), StackG6, V(579), V(580), V(2833), 216, V(1272)}},
    {"S3/G3",
     {U(5), X(25), V(2830), V(513), V(514), V(519), V(512), V(516)},
     {V(2809), V(2828), X(24), V(543), V(2831), V(544), V(552), V(1262), V(2827), V(509), V(1442), None(), V(500), V(495), V(501)},
     {StackS3, V(549), V(550), 44, V(1205), V(551), V(2829), 221, V(530), V(533), V(532), V(1260), V(1204), V(539), V(541), 135, V(496), V(499), V(502), V(1259), V(1261), V(1394), 231, V(1201), V(505), V(506), V(508), V(522), -0.54, V(521), X(23), D(0), V(526), V(510), StackG3, V(517), V(518), V(2826), 190, V(1265)}},
};

template <class A>
void RatioBlockOf(A& a, const GearSet& g) {
    const RatioBlock& r = g.ratio;
    Set(a, r.forceLag, lag(100, Get(a, r.force), Get(a, r.forceState)));
    Set(a, r.floor, LimiterHomotopy(a, Get(a, r.floorSource), 1e-06, 10000.0));
    Set(a, r.ratio, Get(a, r.numerator) / Get(a, r.floor));
    Set(a, r.negRatio, -Get(a, r.ratio));
}

template <class A>
void SpeedBlockOf(A& a, const GearSet& g) {
    const SpeedBlock& s = g.speed;
    Set(a, s.nAbs, std::fabs(Get(a, s.shaft)) * K);
    Set(a, s.dw1, Get(a, s.shaft) - Get(a, s.gear));
    Set(a, s.nRel, Get(a, s.dw1) * K);
    Set(a, s.power, Get(a, s.dw1) * Get(a, s.dragState));
    Set(a, s.powerMag, mag(Get(a, s.power)));
    Set(a, s.dw2, Get(a, s.shaft) - Get(a, s.gear));
    Set(a, s.a, -Get(a, s.dw2));
    Set(a, s.b, -Get(a, s.dw2));
    Var dw3 = s.dw2;
    if (s.dw3.kind != Kind::None) {
        dw3 = s.dw3;
        Set(a, dw3, Get(a, s.shaft) - Get(a, s.gear));
    }
    Set(a, s.nr3, Get(a, dw3) * K);
    Set(a, s.nr3Mag, mag(Get(a, s.nr3)));
    Set(a, s.dw3Mag, mag(Get(a, dw3)));
}

// between() runs after -d is stored (the S6/G6 torque sum stands there).
template <class A, class Between>
void LossBlockOf(A& a, const GearSet& g, Between between) {
    const SpeedBlock& s = g.speed;
    const LossBlock& l = g.loss;
    const double drag = a.ViscosityStack(l.dragStack, Get(a, s.nAbs), Get(a, s.nRel));
    Set(a, l.drag, Get(a, l.dragOffset) + drag);
    Set(a, l.dragSign, a.T1(l.dragSignSlot, Get(a, s.dw1)));
    Set(a, l.dragTorque, Get(a, l.dragSign) * Get(a, l.drag));
    Set(a, l.dragLag, lag(100, Get(a, l.dragTorque), Get(a, s.dragState)));
    Set(a, l.sg, a.T2(l.sgSlot, Get(a, l.sgInput), a.u[12]));
    Set(a, l.sgPower, Get(a, l.sg) * Get(a, l.sgPowerFactor));
    Set(a, l.sgTorque, Get(a, l.sgTorqueFactor) * Get(a, l.sg));
    Set(a, l.negSgTorque, -Get(a, l.sgTorque));
    Set(a, l.n, a.T2(l.nSlot, a.u[12], Get(a, s.nr3Mag)));
    Set(a, l.nTorque, Get(a, l.nOffset) + Get(a, l.n));
    Set(a, l.nPower, Get(a, l.nTorque) * Get(a, s.dw3Mag));
    Set(a, l.heat, Get(a, l.sgPower) + Get(a, l.nPower) + Get(a, l.q3) + Get(a, s.powerMag));
    Set(a, l.nSign, a.T1(l.nSignSlot, Get(a, s.nr3)));
    Set(a, l.nSignedTorque, Get(a, l.nSign) * Get(a, l.nTorque));
    Set(a, l.negNSignedTorque, -Get(a, l.nSignedTorque));
    Set(a, l.tA, -(Get(a, s.dragState) + Get(a, l.nSignedTorque)));
    Set(a, l.tB, Get(a, l.sgTorque) + Get(a, l.tA));
    if (l.tC.kind != Kind::None) {
        Set(a, l.tC, Get(a, l.tB) * l.ratio);
        Set(a, l.d, Get(a, l.tC) - Get(a, l.gearState));
    } else {
        Set(a, l.d, -(Get(a, l.gearState) + Get(a, l.tB)));
    }
    Set(a, l.negD, -Get(a, l.d));
    between();
    Set(a, l.dMag, mag(Get(a, l.d)));
    const double efficiency = a.ViscosityStack(l.gearStack, Get(a, l.dMag), Get(a, g.ratio.floorSource));
    Set(a, l.efficiency, LimiterHomotopy(a, efficiency, 0.0, 1000.0));
    Set(a, l.gearTorque, -(Get(a, l.efficiency) * Get(a, g.ratio.ratio)));
    Set(a, l.gearLag, lag(100, Get(a, l.gearTorque), Get(a, l.gearState)));
    Set(a, l.k3, a.T1(l.kSlot, Get(a, l.d)));
}

template <class A>
void LossBlockOf(A& a, const GearSet& g) {
    LossBlockOf(a, g, [] {});
}

// ---- gear-mesh geometry -----------------------------------------------------------

// R = sqrt(a * c1 * a + s * s), s = p1 * k1 +- p2 * k2.
struct RadiusRow {
    std::int32_t result, a;
    double c1;
    std::int32_t p1;
    double k1;
    std::int32_t sign;  // +1 or -1
    std::int32_t p2;
    double k2;
};
inline constexpr RadiusRow RadiusRows[36] = {
    // result, a, c1, first term, sign, second term
    {379, 1312, 0.3060208235020372, 1313, 0.553191489, -1, 1314, 0.180364665},  // R1
    {378, 1312, 0.1996378455020371, 1314, 0.180364665, +1, 1313, 0.44680851099999996},  // R2
    {360, 1312, 0.21633315299080585, 1314, 0.182717692, +1, 1313, 0.465116279},  // R3
    {359, 1312, 0.28610059499080576, 1313, 0.5348837209999999, -1, 1314, 0.182717692},  // R4
    {377, 1298, 0.07021917012099999, 1299, 0.264989, -1, 1300, 0.23746},  // R5
    {376, 1298, 0.5402411701210001, 1299, 0.7350110000000001, +1, 1300, 0.23746},  // R6
    {358, 1298, 0.012717523984, 1299, 0.112772, +1, 1300, 0.242434},  // R7
    {357, 1298, 0.787173523984, 1299, 0.887228, -1, 1300, 0.242434},  // R8
    {375, 1291, 0.7985513802209143, 1292, 0.893617021, -1, 1293, 0.269636831},  // R9
    {374, 1291, 0.01131733822091445, 1293, 0.269636831, +1, 1292, 0.10638297900000004},  // R10
    {352, 1291, 0.7009194153553272, 1293, 0.085141139, +1, 1292, 0.837209302},  // R11
    {351, 1291, 0.026500811355327208, 1292, 0.162790698, -1, 1293, 0.085141139},  // R12
    {400, 1284, 0.87890625, 1285, 0.9375, -1, 1286, 0.166101351},  // R13
    {399, 1284, 0.00390625, 1285, 0.0625, +1, 1286, 0.166101351},  // R14
    {356, 1284, 0.8226068141568414, 1286, 0.166398492, +1, 1285, 0.906976744},  // R15
    {355, 1284, 0.008653326156841546, 1285, 0.09302325600000005, -1, 1286, 0.166398492},  // R16
    {398, 1277, 0.06518786784608421, 1278, 0.255319149, -1, 1279, 0.233416958},  // R17
    {397, 1277, 0.5545495698460843, 1278, 0.744680851, +1, 1279, 0.233416958},  // R18
    {354, 1277, 0.019469983852893457, 1279, 0.124730302, +1, 1278, 0.139534884},  // R19
    {353, 1277, 0.7404002158528934, 1278, 0.860465116, -1, 1279, 0.124730302},  // R20
    {396, 1270, 0.2934027781388889, 1271, 0.541666667, -1, 1272, 0.164059361},  // R21
    {395, 1270, 0.2100694441388889, 1272, 0.164059361, +1, 1271, 0.458333333},  // R22
    {350, 1270, 0.21633315299080585, 1272, 0.168677923, +1, 1271, 0.465116279},  // R23
    {349, 1270, 0.28610059499080576, 1271, 0.5348837209999999, -1, 1272, 0.168677923},  // R24
    {394, 1263, 0.40742417339972836, 1264, 0.638297872, -1, 1265, 0.205775476},  // R25
    {393, 1263, 0.13082842939972839, 1264, 0.361702128, +1, 1265, 0.205775476},  // R26
    {348, 1263, 0.31151974053001624, 1265, 0.154943084, +1, 1264, 0.558139535},  // R27
    {347, 1263, 0.1952406705300162, 1264, 0.441860465, -1, 1265, 0.154943084},  // R28
    {411, 1315, 0.7034339222934443, 1316, 0.838709677, -1, 1317, 0.683819505},  // R29
    {410, 1315, 0.026014568293444333, 1317, 0.683819505, +1, 1316, 0.161290323},  // R30
    {392, 1315, 0.016296966833861476, 1316, 0.127659574, +1, 1317, 0.111123305},  // R31
    {391, 1315, 0.7609778188338616, 1316, 0.8723404260000001, -1, 1317, 0.111123305},  // R32
    {413, 1325, 0.7034339222934443, 1326, 0.838709677, -1, 1327, 0.684085714},  // R33
    {412, 1325, 0.026014568293444333, 1327, 0.684085714, +1, 1326, 0.161290323},  // R34
    {381, 1325, 0.015625, 1326, 0.125, +1, 1327, 0.140865476},  // R35
    {380, 1325, 0.765625, 1326, 0.875, -1, 1327, 0.140865476},  // R36
};

// Radius row n (counted from 1).
template <class A>
void Radius(A& a, std::int32_t n) {
    const RadiusRow& r = RadiusRows[n - 1];
    auto v = a.v;
    const double s = r.sign > 0 ? v[r.p1] * r.k1 + v[r.p2] * r.k2 : v[r.p1] * r.k1 - v[r.p2] * r.k2;
    v[r.result] = std::sqrt(v[r.a] * r.c1 * v[r.a] + s * s);
}

// ---- the pass -------------------------------------------------------------------

template <class A>
void InputBlock(A& a) {
    // Input block
    const double* const u = a.u;
    auto v = a.v;
    auto x = a.x;
    v[2893] = u[14];
    v[15] = -u[13];
    v[20] = -u[13];
    v[1105] = u[15] - 273.15;
    v[1104] = u[15] - 273.15;
    v[1103] = u[15] - 273.15;
    v[1196] = u[16] * 0.001;
    v[2895] = lag(100, v[1196], x[58]);
    v[1192] = x[57] * u[19];
    v[2894] = lag(100, u[18], x[57]);
    v[1186] = a.Max(0.1, u[20]);
    v[1162] = lag(100, u[14], x[54]);
    v[2898] = v[1162];
    a.StoreVector(5, 0.0, u[14], v[1162]);
    v[1163] = a.First(5);
    v[1167] = v[1163] - x[56];
    a.StoreTail(5, u[14], v[1162]);
    v[2896] = a.Second(5);
    v[2891] = v[2896] - x[4];
    v[2889] = v[2891];
    v[2890] = lag(100, u[14], x[54]);
}

template <class A>
void ClutchCapacities(A& a) {
    // Clutch torque capacities
    const double* const u = a.u;
    auto v = a.v;
    v[1061] = LimiterHomotopy(a, u[2], 0.0, 500.0);
    v[1060] = LimiterHomotopy(a, u[3], 0.0, 500.0);
}

template <class A>
void RatioBlocks(A& a) {
    // Ratio blocks
    for (const GearSet& g : GearSets) RatioBlockOf(a, g);
}

template <class A>
void OutputShaftLags(A& a) {
    const double* const u = a.u;
    auto v = a.v;
    auto x = a.x;
    v[2825] = lag(100, u[16], x[22]);
    v[2887] = lag(100, v[2891], x[13]);
    v[57] = v[2887];
}

template <class A>
void ShaftSpeeds(A& a) {
    // Shaft speeds
    auto v = a.v;
    auto x = a.x;
    a.StoreVector(6, 0.0, v[2891], v[2887]);
    v[1052] = a.First(6);
    v[238] = v[1052] * 2.8846153846153846;
    v[527] = v[238] - v[534];
    v[553] = v[238] - v[534];
    v[564] = v[238] - v[596];
    v[589] = v[238] - v[596];
    v[615] = v[238] - v[596];
    v[626] = v[238] - v[658];
    v[651] = v[238] - v[658];
    v[677] = v[238] - v[658];
    v[688] = v[238] - v[720];
    v[713] = v[238] - v[720];
    v[739] = v[238] - v[720];
    v[203] = v[1052] * 3.75;
    v[774] = v[203] - v[781];
    v[800] = v[203] - v[781];
    v[811] = v[203] - v[843];
    v[836] = v[203] - v[843];
    v[862] = v[203] - v[843];
    v[873] = v[203] - x[51];
    v[897] = v[203] - x[51];
    v[922] = v[203] - x[51];
    v[933] = v[203] - v[965];
    v[958] = v[203] - v[965];
    v[984] = v[203] - v[965];
    a.StoreTail(6, v[2891], v[2887]);
    v[2886] = a.Second(6);
}

template <class A>
void SpeedTriples(A& a) {
    // Speed triples
    auto v = a.v;
    v[1138] = v[2886] * K;
    v[1137] = mag(v[1138]);
    v[1139] = mag(v[2886]);
    v[1092] = v[2886] * K;
    v[1090] = mag(v[1092]);
    v[1093] = mag(v[2886]);
    v[1080] = v[2886] * K;
    v[1078] = mag(v[1080]);
    v[1081] = mag(v[2886]);
}

template <class A>
void StageG9Speed(A& a) {
    // Speed block of stage G9
    auto v = a.v;
    auto x = a.x;
    v[2808] = v[2886] * 3.75;
    v[1032] = v[2808] * x[49];
    v[1391] = mag(v[1032]);
    v[1028] = v[2808] * K;
    v[1022] = mag(v[1028]);
    v[1023] = LimiterHomotopy(a, v[1022], 1e-06, 10000.0);
    v[1021] = v[1028] / v[1023];
    v[1025] = -v[1021];
}

template <class A>
void SpeedBlocksOnG9Shaft(A& a) {
    // Speed blocks of S4/G4, S7/G7, Srev/Grev, S1/G1
    for (std::int32_t k = SetS4G4; k <= SetS1G1; ++k) SpeedBlockOf(a, GearSets[k]);
}

template <class A>
void StageG10Speed(A& a) {
    // Speed block of stage G10
    auto v = a.v;
    auto x = a.x;
    v[2809] = v[2886] * 2.8846153846153846;
    v[1000] = v[2809] * x[47];
    v[1392] = mag(v[1000]);
    v[996] = v[2809] * K;
    v[990] = mag(v[996]);
    v[991] = LimiterHomotopy(a, v[990], 1e-06, 10000.0);
    v[989] = v[996] / v[991];
    v[993] = -v[989];
}

template <class A>
void SpeedBlocksOnG10Shaft(A& a) {
    // Speed blocks of S5/G5, S2/G2, S6/G6, S3/G3
    for (std::int32_t k = SetS5G5; k <= SetS3G3; ++k) SpeedBlockOf(a, GearSets[k]);
}

template <class A>
void StageG11Speed(A& a) {
    // Speed block of stage G11
    auto v = a.v;
    auto x = a.x;
    v[2816] = lag(100, v[2891], x[13]);
    v[1008] = LimiterHomotopy(a, v[1007], 1e-06, 10000.0);
    v[1006] = v[1013] / v[1008];
    v[1010] = -v[1006];
}

template <class A>
void ClutchLags(A& a) {
    // Clutch lags
    auto v = a.v;
    auto x = a.x;
    v[2813] = lag(100, v[1061], x[11]);
    v[2812] = lag(100, v[1060], x[10]);
}

template <class A>
void TemperatureLines(A& a) {
    // Temperature lines
    auto v = a.v;
    v[415] = 5114.9 - v[1105] * 52.914;
    v[414] = 5114.9 - v[1105] * 52.914;
    v[402] = 8598.2 - v[1104] * 79.911;
    v[401] = 8598.2 - v[1104] * 79.911;
    v[383] = 9809.4 - v[1103] * 73.806;
    v[382] = 9809.4 - v[1103] * 73.806;
}

template <class A>
void DragSpeedTriples(A& a) {
    // Speed triples of the drag consumers
    auto v = a.v;
    v[287] = v[2886] * K;
    v[288] = mag(v[2886]);
    v[281] = mag(v[287]);
    v[270] = v[2886] * K;
    v[271] = mag(v[2886]);
    v[264] = mag(v[270]);
    v[253] = v[2809] * K;
    v[254] = mag(v[2809]);
    v[247] = mag(v[253]);
    v[235] = v[2809] * K;
    v[236] = mag(v[2809]);
    v[229] = mag(v[235]);
    v[218] = v[2808] * K;
    v[219] = mag(v[2808]);
    v[212] = mag(v[218]);
    v[200] = v[2808] * K;
    v[201] = mag(v[2808]);
    v[194] = mag(v[200]);
}

template <class A>
void ActuatorLags(A& a) {
    const double* const u = a.u;
    auto v = a.v;
    auto x = a.x;
    v[2803] = lag(50, u[1], x[9]);
    v[23] = x[7] * u[19];
    v[2801] = lag(100, u[17], x[7]);
}

template <class A>
void OilPump(A& a) {
    // Oil pump and the torque of stage G11
    auto v = a.v;
    auto x = a.x;
    auto d = a.d;
    a.StoreViscosityBreakpoints();
    a.StoredViscosityStack(StackOilPump);  // stores v[1198]
    v[1194] = v[2883] * v[1198];
    v[2] = v[1192] + v[23] + v[1194];
    v[494] = v[1200] * v[1198];
    v[1161] = -v[494];
    d[18] = -(x[48] + v[494]);
    v[1018] = -d[18];
    v[1004] = mag(d[18]);
}

template <class A>
void MotorTorqueLimits(A& a) {
    // Torque limits of the motor-generator
    const double* const u = a.u;
    auto v = a.v;
    v[1184] = a.T2(37, v[1178], u[20]);
    v[1190] = a.Max(u[0], v[1184]);
    v[1187] = a.T2(39, v[1178], u[20]);
    v[1189] = a.Min(u[0], v[1187]);
}

template <class A>
void SingleTableDrags(A& a) {
    // Single-table drags IP1, DF1, OS
    const double* const u = a.u;
    auto v = a.v;
    v[1152] = a.T2(42, v[1149], u[12]);
    v[1405] = v[1152] * v[1151];
    v[1157] = v[1339] * v[1152];
    v[1159] = -v[1157];
    v[1140] = a.T2(51, v[1137], u[12]);
    v[1402] = v[1140] * v[1139];
    v[1338] = a.T1(27, v[2886]);
    v[1145] = v[1338] * v[1140];
    v[1147] = -v[1145];
    v[1335] = a.T1(41, v[2886]);
    v[1334] = a.T1(56, v[1090]);
    v[1098] = v[1335] * v[1334];
    v[1100] = -v[1098];
    v[1384] = v[1334] * v[1093];
    v[1333] = a.T1(57, v[2886]);
    v[1332] = a.T1(58, v[1078]);
    v[1086] = v[1333] * v[1332];
    v[1088] = -v[1086];
    v[1383] = v[1332] * v[1081];
}

template <class A>
void StageG11Losses(A& a) {
    // Losses of stage G11
    auto v = a.v;
    auto x = a.x;
    auto d = a.d;
    a.ViscosityStack(StackG11, v[1004], v[1007]);  // stores v[1009]
    v[1011] = LimiterHomotopy(a, v[1009], 0.0, 1000.0);
    v[1012] = -(v[1011] * v[1006]);
    v[2880] = lag(100, v[1012], x[48]);
    v[1322] = a.T1(80, d[18]);
}

template <class A>
void GearSetLossesAndGeometry(A& a) {
    // Losses of the gear sets with the mesh geometry
    auto v = a.v;
    auto d = a.d;
    LossBlockOf(a, GearSets[SetS4G4]);
    Radius(a, 1);
    Radius(a, 2);
    Radius(a, 3);
    Radius(a, 4);
    LossBlockOf(a, GearSets[SetS7G7]);
    LossBlockOf(a, GearSets[SetSrevGrev]);
    Radius(a, 5);
    Radius(a, 6);
    Radius(a, 7);
    Radius(a, 8);
    LossBlockOf(a, GearSets[SetS1G1]);
    // angle 1
    v[2907] = 1.0 / (std::fabs(v[385]) + 0.001);
    v[2908] = std::tanh(v[385]);
    v[388] = std::atan(v[1313] * 0.553191489 * v[2907] * v[2908] + v[1292] * 0.893617021 * v[2907] * v[2908] - v[1293] * 0.269636831 * v[2907] * v[2908] + v[1299] * 0.264989 * v[2907] * v[2908] - v[1300] * 0.23746 * v[2907] * v[2908] - v[1314] * 0.180364665 * v[2907] * v[2908]);
    // angle 2
    v[2909] = 1.0 / (std::fabs(v[384]) + 0.001);
    v[2910] = std::tanh(v[384]);
    v[387] = std::atan(v[1313] * 0.44680851099999996 * v[2909] * v[2910] + v[1292] * 0.10638297900000004 * v[2909] * v[2910] + v[1293] * 0.269636831 * v[2909] * v[2910] + v[1299] * 0.7350110000000001 * v[2909] * v[2910] + v[1300] * 0.23746 * v[2909] * v[2910] + v[1314] * 0.180364665 * v[2909] * v[2910]);
    Radius(a, 9);
    Radius(a, 10);
    // angle 3
    v[2914] = 1.0 / (std::fabs(v[366]) + 0.001);
    v[2915] = std::tanh(v[366]);
    v[371] = std::atan(v[1300] * 0.242434 * v[2914] * v[2915] + v[1293] * 0.085141139 * v[2914] * v[2915] + v[1292] * 0.837209302 * v[2914] * v[2915] + v[1299] * 0.112772 * v[2914] * v[2915] + v[1313] * 0.465116279 * v[2914] * v[2915] + v[1314] * 0.182717692 * v[2914] * v[2915]);
    // angle 4
    v[2916] = 1.0 / (std::fabs(v[365]) + 0.001);
    v[2917] = std::tanh(v[365]);
    v[370] = std::atan(v[1313] * 0.5348837209999999 * v[2916] * v[2917] + v[1292] * 0.162790698 * v[2916] * v[2917] - v[1293] * 0.085141139 * v[2916] * v[2917] + v[1299] * 0.887228 * v[2916] * v[2917] - v[1300] * 0.242434 * v[2916] * v[2917] - v[1314] * 0.182717692 * v[2916] * v[2917]);
    Radius(a, 11);
    Radius(a, 12);
    LossBlockOf(a, GearSets[SetS5G5]);
    Radius(a, 13);
    Radius(a, 14);
    Radius(a, 15);
    Radius(a, 16);
    LossBlockOf(a, GearSets[SetS2G2]);
    Radius(a, 17);
    Radius(a, 18);
    Radius(a, 19);
    Radius(a, 20);
    // the torque sum of S2/G2, S6/G6, Srev/Grev and S4/G4
    LossBlockOf(a, GearSets[SetS6G6], [&] { v[1040] = -(d[4] + d[2] + d[10] + d[14]); });
    Radius(a, 21);
    Radius(a, 22);
    Radius(a, 23);
    Radius(a, 24);
    LossBlockOf(a, GearSets[SetS3G3]);
    // angle 5
    v[2927] = 1.0 / (std::fabs(v[404]) + 0.001);
    v[2928] = std::tanh(v[404]);
    v[407] = std::atan(v[1285] * 0.9375 * v[2927] * v[2928] + v[1264] * 0.638297872 * v[2927] * v[2928] - v[1265] * 0.205775476 * v[2927] * v[2928] + v[1271] * 0.541666667 * v[2927] * v[2928] - v[1272] * 0.164059361 * v[2927] * v[2928] + v[1278] * 0.255319149 * v[2927] * v[2928] - v[1279] * 0.233416958 * v[2927] * v[2928] - v[1286] * 0.166101351 * v[2927] * v[2928]);
    // angle 6
    v[2929] = 1.0 / (std::fabs(v[403]) + 0.001);
    v[2930] = std::tanh(v[403]);
    v[406] = std::atan(v[1285] * 0.0625 * v[2929] * v[2930] + v[1264] * 0.361702128 * v[2929] * v[2930] + v[1265] * 0.205775476 * v[2929] * v[2930] + v[1271] * 0.458333333 * v[2929] * v[2930] + v[1272] * 0.164059361 * v[2929] * v[2930] + v[1278] * 0.744680851 * v[2929] * v[2930] + v[1279] * 0.233416958 * v[2929] * v[2930] + v[1286] * 0.166101351 * v[2929] * v[2930]);
    Radius(a, 25);
    Radius(a, 26);
    // angle 7; its tanh of v[363] also serves angle 8
    v[2934] = 1.0 / (std::fabs(v[364]) + 0.001);
    v[2935] = std::tanh(v[363]);
    v[373] = std::atan(v[1279] * 0.124730302 * v[2934] * v[2935] + v[1265] * 0.154943084 * v[2934] * v[2935] + v[1264] * 0.558139535 * v[2934] * v[2935] + v[1271] * 0.465116279 * v[2934] * v[2935] + v[1272] * 0.168677923 * v[2934] * v[2935] + v[1278] * 0.139534884 * v[2934] * v[2935] + v[1285] * 0.906976744 * v[2934] * v[2935] + v[1286] * 0.166398492 * v[2934] * v[2935]);
    // angle 8
    v[2936] = 1.0 / (std::fabs(v[363]) + 0.001);
    v[372] = std::atan(v[1285] * 0.09302325600000005 * v[2936] * v[2935] + v[1264] * 0.441860465 * v[2936] * v[2935] - v[1265] * 0.154943084 * v[2936] * v[2935] + v[1271] * 0.5348837209999999 * v[2936] * v[2935] - v[1272] * 0.168677923 * v[2936] * v[2935] + v[1278] * 0.860465116 * v[2936] * v[2935] - v[1279] * 0.124730302 * v[2936] * v[2935] - v[1286] * 0.166398492 * v[2936] * v[2935]);
    Radius(a, 27);
    // cosine law 1
    v[2937] = std::cos(v[373] + 1.401868869 - v[371]);
    v[362] = std::sqrt(v[358] * (v[348] + v[348]) * v[2937] + v[360] * (v[348] + v[348]) * v[2937] + v[352] * (v[348] + v[348]) * v[2937] + (v[350] + v[350]) * v[360] * v[2937] + (v[350] + v[350]) * v[358] * v[2937] + (v[350] + v[350]) * v[352] * v[2937] + v[354] * (v[352] + v[352]) * v[2937] + v[356] * (v[352] + v[352]) * v[2937] + (v[354] + v[354]) * v[360] * v[2937] + (v[354] + v[354]) * v[358] * v[2937] + (v[356] + v[356]) * v[360] * v[2937] + (v[356] + v[356]) * v[358] * v[2937] + (v[350] + v[348] + v[354] + v[356]) * (v[350] + v[348] + v[354] + v[356]) + (v[352] + v[358] + v[360]) * (v[352] + v[358] + v[360]));
    v[80] = mag(v[362]);
    Radius(a, 28);
    // cosine law 2
    v[2938] = std::cos(v[372] + 1.401868869 - v[370]);
    v[361] = std::sqrt(v[357] * (v[347] + v[347]) * v[2938] + v[359] * (v[347] + v[347]) * v[2938] + v[351] * (v[347] + v[347]) * v[2938] + (v[349] + v[349]) * v[359] * v[2938] + (v[349] + v[349]) * v[357] * v[2938] + (v[349] + v[349]) * v[351] * v[2938] + v[353] * (v[351] + v[351]) * v[2938] + v[355] * (v[351] + v[351]) * v[2938] + (v[353] + v[353]) * v[359] * v[2938] + (v[353] + v[353]) * v[357] * v[2938] + (v[355] + v[355]) * v[359] * v[2938] + (v[355] + v[355]) * v[357] * v[2938] + (v[349] + v[347] + v[353] + v[355]) * (v[349] + v[347] + v[353] + v[355]) + (v[351] + v[357] + v[359]) * (v[351] + v[357] + v[359]));
    v[64] = mag(v[361]);
}

template <class A>
void PairDragsFirstHalves(A& a) {
    // Pair drags SN3, SN2, SN1, T6, T5, T4, T3 (first halves)
    const double* const u = a.u;
    auto v = a.v;
    v[336] = a.T2(189, u[12], v[335]);
    v[321] = a.T2(235, u[12], v[320]);
    v[327] = v[324] + v[321];
    v[1419] = v[327] * v[326];
    v[331] = v[1257] * v[327];
    v[332] = -v[331];
    v[302] = a.T2(132, u[12], v[301]);
    v[309] = v[305] + v[302];
    v[1409] = v[309] * v[308];
    v[313] = v[1256] * v[309];
    v[315] = -v[313];
    v[282] = a.T2(239, u[12], v[281]);
    v[1255] = a.T1(97, v[287]);
    v[265] = a.T2(240, u[12], v[264]);
    v[1254] = a.T1(241, v[270]);
    v[248] = a.T2(116, u[12], v[247]);
    v[255] = v[251] + v[248];
    v[1385] = v[255] * v[254];
    v[1253] = a.T1(54, v[253]);
    v[260] = v[1253] * v[255];
    v[262] = -v[260];
    v[230] = a.T2(85, u[12], v[229]);
    v[237] = v[233] + v[230];
    v[1386] = v[237] * v[236];
    v[1252] = a.T1(243, v[235]);
    v[243] = v[1252] * v[237];
    v[245] = -v[243];
}

template <class A>
void StageG10LossesAndGeometry(A& a) {
    // Losses and geometry of stage G10
    auto v = a.v;
    auto x = a.x;
    auto d = a.d;
    d[16] = v[260] + v[243] - (v[570] + v[508] + v[632] + v[694]);
    v[1003] = -d[16];
    v[998] = x[47] + d[16];
    v[999] = v[998] * (-2.8846153846153846);
    v[987] = mag(d[16]);
    a.ViscosityStack(StackG10, v[987], v[990]);  // stores v[992]
    v[994] = LimiterHomotopy(a, v[992], 0.0, 1000.0);
    v[995] = -(v[994] * v[989]);
    v[2879] = lag(100, v[995], x[47]);
    v[1317] = a.T1(87, d[16]);
    // geometry of stage G10
    // angle 9
    v[2918] = 1.0 / (std::fabs(v[1315] * 0.838709677) + 0.001);
    v[2919] = std::tanh(v[1315] * 0.838709677);
    v[424] = std::atan(v[1316] * 0.838709677 * v[2918] * v[2919] - v[1317] * 0.683819505 * v[2918] * v[2919]);
    // angle 10
    v[2920] = 1.0 / (std::fabs(v[1315] * 0.161290323) + 0.001);
    v[2921] = std::tanh(v[1315] * 0.161290323);
    v[423] = std::atan(v[1317] * 0.683819505 * v[2920] * v[2921] + v[1316] * 0.161290323 * v[2920] * v[2921]);
    Radius(a, 29);
    Radius(a, 30);
    v[405] = v[1317] - (v[1272] + v[1265] + v[1279] + v[1286]);
    // angle 11
    v[2923] = 1.0 / (std::fabs(v[1315] * 0.127659574) + 0.001);
    v[2924] = std::tanh(v[1315] * 0.127659574);
    v[409] = std::atan(v[1316] * 0.127659574 * v[2923] * v[2924] + v[1317] * 0.111123305 * v[2923] * v[2924]);
    // angle 12
    v[2925] = 1.0 / (std::fabs(v[1315] * 0.8723404260000001) + 0.001);
    v[2926] = std::tanh(v[1315] * 0.8723404260000001);
    v[408] = std::atan(v[1316] * 0.8723404260000001 * v[2925] * v[2926] - v[1317] * 0.111123305 * v[2925] * v[2926]);
    Radius(a, 31);
    // cosine law 3
    v[2931] = std::cos(v[407] + 1.0582175275897931 + v[409]);
    v[468] = std::sqrt(v[392] * v[392] - v[396] * (v[392] + v[392]) * v[2931] - v[394] * (v[392] + v[392]) * v[2931] - v[398] * (v[392] + v[392]) * v[2931] - v[400] * (v[392] + v[392]) * v[2931] + (v[394] + v[396] + v[398] + v[400]) * (v[394] + v[396] + v[398] + v[400]));
    v[2822] = lag(20, v[468], x[19]);
    Radius(a, 32);
    // cosine law 4
    v[2932] = std::cos(v[406] + 1.0582175275897931 + v[408]);
    v[472] = std::sqrt(v[391] * v[391] - v[395] * (v[391] + v[391]) * v[2932] - v[393] * (v[391] + v[391]) * v[2932] - v[397] * (v[391] + v[391]) * v[2932] - v[399] * (v[391] + v[391]) * v[2932] + (v[393] + v[395] + v[397] + v[399]) * (v[393] + v[395] + v[397] + v[399]));
    v[2824] = lag(20, v[472], x[21]);
    // blend 1
    v[2933] = std::tanh(v[468] * 0.31269543464665417 - v[472] * 0.29222676797194624 - v[405]);
    v[466] = v[402] + v[405] * 0.5 + v[468] * 0.15634771732332708 + v[472] * 0.14611338398597312 - v[402] * 0.5 * v[2933] + v[402] * 0.5 * v[2933] - v[2933] * v[405] * 0.5 + v[2933] * v[468] * 0.15634771732332708 - v[2933] * v[472] * 0.14611338398597312;
    v[2821] = lag(20, v[466], x[18]);
    v[470] = v[401] - v[405] * 0.5 + v[468] * 0.15634771732332708 + v[472] * 0.14611338398597312 - v[401] * 0.5 * v[2933] + v[401] * 0.5 * v[2933] - v[2933] * v[405] * 0.5 + v[2933] * v[468] * 0.15634771732332708 - v[2933] * v[472] * 0.14611338398597312;
    v[2823] = lag(20, v[470], x[20]);
    v[369] = v[1300] + v[1293] + v[1314] + v[1317] - v[405];
    v[368] = std::fabs(v[369] * 0.5);
    v[81] = mag(v[368]);
    v[367] = std::fabs(v[369] * 0.5);
}

template <class A>
void PairDragsSecondHalves(A& a) {
    // Pair drags SN3 (second half), T2, T1
    const double* const u = a.u;
    auto v = a.v;
    v[338] = a.T2(232, 1000.0, v[367]);
    v[341] = v[338] + v[336];
    v[345] = v[1258] * v[341];
    v[346] = -v[345];
    v[1420] = v[341] * v[340];
    v[213] = a.T2(244, u[12], v[212]);
    v[220] = v[216] + v[213];
    v[1389] = v[220] * v[219];
    v[1251] = a.T1(245, v[218]);
    v[225] = v[1251] * v[220];
    v[227] = -v[225];
    v[195] = a.T2(247, u[12], v[194]);
    v[202] = v[198] + v[195];
    v[1390] = v[202] * v[201];
    v[1250] = a.T1(226, v[200]);
    v[208] = v[1250] * v[202];
    v[210] = -v[208];
}

template <class A>
void StageG9LossesGeometryAndBalance(A& a) {
    // Losses and geometry of stage G9, T6 and T5, input-shaft balance
    auto v = a.v;
    auto x = a.x;
    auto d = a.d;
    d[20] = v[225] + v[208] - (v[817] + v[755] + v[879] + v[939]);
    v[1035] = -d[20];
    v[1030] = x[49] + d[20];
    v[1031] = v[1030] * (-3.75);
    v[1019] = mag(d[20]);
    a.ViscosityStack(StackG9, v[1019], v[1022]);  // stores v[1024]
    v[1026] = LimiterHomotopy(a, v[1024], 0.0, 1000.0);
    v[1027] = -(v[1026] * v[1021]);
    v[2881] = lag(100, v[1027], x[49]);
    v[1327] = a.T1(73, d[20]);
    // geometry of stage G9
    // angle 13
    v[2899] = 1.0 / (std::fabs(v[1325] * 0.838709677) + 0.001);
    v[2900] = std::tanh(v[1325] * 0.838709677);
    v[422] = std::atan(v[1326] * 0.838709677 * v[2899] * v[2900] - v[1327] * 0.684085714 * v[2899] * v[2900]);
    // angle 14
    v[2901] = 1.0 / (std::fabs(v[1325] * 0.161290323) + 0.001);
    v[2902] = std::tanh(v[1325] * 0.161290323);
    v[421] = std::atan(v[1327] * 0.684085714 * v[2901] * v[2902] + v[1326] * 0.161290323 * v[2901] * v[2902]);
    Radius(a, 33);
    // cosine law 5
    v[417] = std::sqrt(std::cos(v[424] + 0.763564773 - v[422]) * (v[411] + v[411]) * v[413] + v[413] * v[413] + v[411] * v[411]);
    v[283] = mag(v[417]);
    Radius(a, 34);
    // cosine law 6
    v[416] = std::sqrt(std::cos(v[423] + 0.763564773 - v[421]) * (v[410] + v[410]) * v[412] + v[412] * v[412] + v[410] * v[410]);
    v[266] = mag(v[416]);
    v[386] = v[1327] - (v[1300] + v[1293] + v[1314]);
    // angle 15
    v[2903] = 1.0 / (std::fabs(v[1325] * 0.125) + 0.001);
    v[2904] = std::tanh(v[1325] * 0.125);
    v[390] = std::atan(v[1326] * 0.125 * v[2903] * v[2904] + v[1327] * 0.140865476 * v[2903] * v[2904]);
    // angle 16
    v[2905] = 1.0 / (std::fabs(v[1325] * 0.875) + 0.001);
    v[2906] = std::tanh(v[1325] * 0.875);
    v[389] = std::atan(v[1326] * 0.875 * v[2905] * v[2906] - v[1327] * 0.140865476 * v[2905] * v[2906]);
    Radius(a, 35);
    // cosine law 7
    v[2911] = std::cos(1.1072161135897933 - (v[390] + v[388]));
    v[460] = std::sqrt(v[381] * v[381] - (v[375] + v[375]) * v[381] * v[2911] - (v[377] + v[377]) * v[381] * v[2911] - (v[379] + v[379]) * v[381] * v[2911] + (v[377] + v[375] + v[379]) * (v[377] + v[375] + v[379]));
    v[2818] = lag(20, v[460], x[15]);
    Radius(a, 36);
    // cosine law 8
    v[2912] = std::cos(1.1072161135897933 - (v[389] + v[387]));
    v[458] = std::sqrt(v[380] * v[380] - (v[374] + v[374]) * v[380] * v[2912] - (v[376] + v[376]) * v[380] * v[2912] - (v[378] + v[378]) * v[380] * v[2912] + (v[376] + v[374] + v[378]) * (v[376] + v[374] + v[378]));
    v[2817] = lag(20, v[458], x[14]);
    // blend 2
    v[2913] = std::tanh(v[460] * 0.31308703819661865 - v[458] * 0.31367628607277287 - v[386]);
    v[464] = v[383] + v[386] * 0.5 + v[458] * 0.15683814303638643 + v[460] * 0.15654351909830932 - v[383] * 0.5 * v[2913] + v[383] * 0.5 * v[2913] - v[2913] * v[386] * 0.5 - v[2913] * v[458] * 0.15683814303638643 + v[2913] * v[460] * 0.15654351909830932;
    v[2820] = lag(20, v[464], x[17]);
    v[462] = v[382] - v[386] * 0.5 + v[458] * 0.15683814303638643 + v[460] * 0.15654351909830932 - v[382] * 0.5 * v[2913] + v[382] * 0.5 * v[2913] - v[2913] * v[386] * 0.5 - v[2913] * v[458] * 0.15683814303638643 + v[2913] * v[460] * 0.15654351909830932;
    v[2819] = lag(20, v[462], x[16]);
    v[420] = -(v[1327] + v[1317]);
    // blend 3
    v[2922] = std::tanh(v[417] * 0.3526093088857546 - v[416] * 0.3526093088857546 - v[420]);
    v[419] = v[415] + v[416] * 0.1763046544428773 + v[417] * 0.1763046544428773 + v[420] * 0.5 - v[415] * 0.5 * v[2922] + v[415] * 0.5 * v[2922] - v[2922] * v[416] * 0.1763046544428773 + v[2922] * v[417] * 0.1763046544428773 - v[2922] * v[420] * 0.5;
    v[284] = mag(v[419]);
    // second halves of T6 and T5, input-shaft balance
    v[285] = a.T2(238, v[283], v[284]);
    v[289] = v[285] + v[282];
    v[294] = v[1255] * v[289];
    v[296] = -v[294];
    v[286] = -(v[1098] + v[294]);
    v[1388] = v[289] * v[288];
    // the blend of v[418]
    v[418] = v[414] + v[416] * 0.1763046544428773 + v[417] * 0.1763046544428773 - v[420] * 0.5 - v[414] * 0.5 * v[2922] + v[414] * 0.5 * v[2922] - v[2922] * v[416] * 0.1763046544428773 + v[2922] * v[417] * 0.1763046544428773 - v[2922] * v[420] * 0.5;
    v[267] = mag(v[418]);
    v[268] = a.T2(234, v[266], v[267]);
    v[272] = v[268] + v[265];
    v[277] = v[1254] * v[272];
    v[279] = -v[277];
    v[269] = -(v[1086] + v[277]);
    // input-shaft balance
    v[1056] = v[1145] - (v[999] + v[269] + v[1031]);
    v[1057] = v[2887] * 0.01 - v[1056];
    v[59] = -(v[1057] + v[286]);
    v[1176] = -v[59];
    v[2892] = lag(100, v[59], v[1165]);
    v[2897] = v[1162] - v[2892];
    v[1387] = v[272] * v[271];
}

template <class A>
void PairDragsAndPowerSums(A& a) {
    // Pair drags N9, N8, N7, N6, N1, A2, A1 and the power sums
    const double* const u = a.u;
    auto v = a.v;
    auto d = a.d;
    v[181] = a.T2(124, u[12], v[180]);
    v[188] = v[184] + v[181];
    v[1413] = v[188] * v[187];
    v[192] = v[1249] * v[188];
    v[193] = -v[192];
    v[163] = a.T2(249, u[12], v[162]);
    v[170] = v[166] + v[163];
    v[1412] = v[170] * v[169];
    v[174] = v[1248] * v[170];
    v[175] = -v[174];
    v[141] = a.T2(114, u[12], v[140]);
    v[149] = v[144] + v[141];
    v[1410] = v[149] * v[148];
    v[154] = v[1247] * v[149];
    v[156] = -v[154];
    v[120] = a.T2(254, u[12], v[119]);
    v[127] = v[123] + v[120];
    v[1411] = v[127] * v[126];
    v[132] = v[1246] * v[127];
    v[134] = -v[132];
    v[100] = a.T2(257, u[12], v[99]);
    v[106] = v[103] + v[100];
    v[1403] = v[106] * v[105];
    v[1062] = v[1404] + v[1403] + v[1405] + v[1406] + v[1407] + v[1408] + v[1409];
    v[111] = v[1245] * v[106];
    v[113] = -v[111];
    v[82] = a.T2(259, v[80], v[81]);
    v[79] = a.T2(22, u[12], v[78]);
    v[86] = v[82] + v[79];
    v[1401] = v[86] * v[85];
    v[1064] = v[1384] + v[1383] + v[1385] + v[1386] + v[1387] + v[1388] + v[1389] + v[1390] + v[1391] + v[1392] + v[1393] + v[1394] + v[1395] + v[1396] + v[1397] + v[1398] + v[1399] + v[1400] + v[1401] + v[1402];
    v[91] = v[1244] * v[86];
    v[93] = -v[91];
    v[1051] = v[91] - (d[6] + d[0] + d[8] + d[12]);
    v[66] = a.T2(248, v[64], 0.0);
    v[63] = a.T2(252, u[12], v[62]);
    v[69] = v[66] + v[63];
    v[1414] = v[69] * v[68];
    v[1063] = v[1411] + v[1410] + v[1412] + v[1413] + v[1414];
    v[1] = v[1063] + v[1062] + v[1064];
    v[74] = v[1243] * v[69];
    v[76] = -v[74];
}

template <class A>
void ClutchStacksAndBalances(A& a) {
    // Clutch stacks and shaft torque balances
    auto v = a.v;
    auto d = a.d;
    a.StoredViscosityStack(StackClutch2);  // stores v[46]
    v[1417] = v[46] * v[45];
    v[51] = v[1242] * v[46];
    v[52] = -v[51];
    v[167] = v[331] + v[51] + v[446] - v[345];
    v[185] = v[174] + v[167];
    v[1050] = v[192] + v[185];
    v[2885] = v[1051] * 100.0 + v[1050] * 100.0;
    a.StoredViscosityStack(StackClutch1);  // stores v[35]
    v[1418] = v[35] * v[34];
    v[3] = v[1416] + v[1415] + v[1417] + v[1418] + v[1419] + v[1420];
    v[40] = v[1241] * v[35];
    v[41] = -v[40];
    v[1046] = -(v[51] + v[40] + v[331] + v[434] + v[446]);
    v[1045] = v[2884] * 0.01 - v[1046];
    v[1122] = v[1157] + v[313] - v[1045];
    v[1121] = -(v[1131] + v[1122]);
    v[1107] = v[1121] - v[1116];
    v[1067] = -(d[18] + v[1107]);
    v[1066] = -(v[1074] + v[1067]);
    v[56] = v[1066] - v[111];
    v[55] = -v[56];
    v[124] = v[345] + v[40] + v[434] - (v[192] + v[174]);
    v[145] = v[132] + v[124];
    v[146] = -(v[154] + v[145]);
    v[1039] = v[74] - v[146];
    v[2882] = v[1040] * 100.0 + v[1039] * 100.0;
}

template <class A>
void DriveLag(A& a) {
    const double* const u = a.u;
    auto v = a.v;
    v[2800] = u[13] * 2.5 + v[16] * 2.5;
}

template <class A>
void MotorGenerator(A& a) {
    // Motor-generator: start value of state 5, losses, current
    const double* const u = a.u;
    auto v = a.v;
    auto x = a.x;
    auto iv = a.iv;
    iv[265] = u[0] >= 0 ? 1 : 0;
    x[5] = iv[265] != 0 ? v[1189] : v[1190];
    v[1191] = x[5];
    v[1188] = x[5] * x[1];
    a.LookUpLayers(StackInverterLoss, x[5], v[1178]);
    a.StoreVoltageBreakpoints();
    a.VoltageStack(StackInverterLoss);  // stores v[4]
    a.LookUpLayers(StackMotorLoss, x[5], v[1178]);
    a.VoltageStack(StackMotorLoss);  // stores v[5]
    v[1177] = v[5] + v[4];
    v[1182] = v[1188] + v[1177];
    v[0] = v[1182] / v[1186];
    v[24] = x[5] - v[16];
    v[28] = -v[24];
    v[2802] = v[24] * 1000.0 - v[56] * 1000.0;
}

template <class A>
void TemperatureOfTheFluid(A& a) {
    const double* const u = a.u;
    auto v = a.v;
    v[1102] = u[15] - 273.15;
}

// The groups in the order of the sorted initial system.
template <class A>
void InitialEquations(A& a) {
    InputBlock(a);
    ClutchCapacities(a);
    RatioBlocks(a);
    OutputShaftLags(a);
    ShaftSpeeds(a);
    SpeedTriples(a);
    StageG9Speed(a);
    SpeedBlocksOnG9Shaft(a);
    StageG10Speed(a);
    SpeedBlocksOnG10Shaft(a);
    StageG11Speed(a);
    ClutchLags(a);
    TemperatureLines(a);
    DragSpeedTriples(a);
    ActuatorLags(a);
    OilPump(a);
    MotorTorqueLimits(a);
    SingleTableDrags(a);
    StageG11Losses(a);
    GearSetLossesAndGeometry(a);
    PairDragsFirstHalves(a);
    StageG10LossesAndGeometry(a);
    PairDragsSecondHalves(a);
    StageG9LossesGeometryAndBalance(a);
    PairDragsAndPowerSums(a);
    ClutchStacksAndBalances(a);
    DriveLag(a);
    MotorGenerator(a);
    TemperatureOfTheFluid(a);
}

// ---- the partition's own arrays -----------------------------------------------------

// Reaches the variables and table objects of one call directly.
struct PartitionAccess {
    PartitionHandle* h;
    ModelWorkspace* w;
    const double* u;
    double* v;
    double* x;
    double* d;
    std::int32_t* iv;

    PartitionAccess(PartitionHandle* handle, ModelWorkspace* workspace)
        : h(handle), w(workspace), u(Own(handle)->inputs.reals), v(Base(handle)->locals.reals),
          x(Base(handle)->states), d(Base(handle)->discrete.reals), iv(Base(handle)->locals.ints) {}

    double Lambda() const { return LambdaHomotopy(h); }
    double Max(double a, double b) const { return RealMax(a, b); }
    double Min(double a, double b) const { return RealMin(a, b); }
    void Reset() const { MemResetContext(&w->statementMemory); }
    double T1(std::int32_t slot, double x1) const {
        const double r = Table1DValue(h, w, Table1DAt(w, slot), 1, x1);
        Reset();
        return r;
    }
    double T2(std::int32_t slot, double x1, double x2) const {
        const double r = Table2DValue(h, w, Table2DAt(w, slot), x1, x2);
        Reset();
        return r;
    }
    MOX_Array& Array(std::int32_t k) const { return Base(h)->arrayVariables[k]; }
    // A real vector of three: {e1, e2, e3}, then elements 2 and 3 again.
    void StoreVector(std::int32_t k, double e1, double e2, double e3) const {
        MOX_Array& a = Array(k);
        a.dims[0] = 3;
        a.realValues[0] = e1;
        a.realValues[1] = e2;
        a.realValues[2] = e3;
    }
    void StoreTail(std::int32_t k, double e2, double e3) const {
        Array(k).realValues[1] = e2;
        Array(k).realValues[2] = e3;
    }
    double First(std::int32_t k) const {
        const double r = FirstElement(h, w, &Array(k), Own(h)->time);
        Reset();
        return r;
    }
    double Second(std::int32_t k) const {
        const double r = SecondElement(h, w, &Array(k), Own(h)->time, 0.0);
        Reset();
        return r;
    }
    // Array variable 7 from v[5873..5877]; array variable 30 from iv[414..418].
    void StoreViscosityBreakpoints() const {
        MOX_Array& a = Array(7);
        a.dims[0] = 5;
        for (std::int32_t k = 0; k < 5; ++k) a.realValues[k] = v[5873 + k];
    }
    void StoreVoltageBreakpoints() const {
        MOX_Array& a = Array(30);
        a.dims[0] = 5;
        for (std::int32_t k = 0; k < 5; ++k) a.intValues[k] = iv[414 + k];
    }
    double ViscosityStack(StackIndex s, double a, double b) const {
        return ViscosityStackValue(h, w, LayeredStacks[s], a, b, ViscosityLayerOf(u[12]));
    }
    double StoredViscosityStack(StackIndex s) const {
        return ViscosityStackValueOfLayers(h, w, LayeredStacks[s], ViscosityLayerOf(u[12]));
    }
    void LookUpLayers(StackIndex s, double a, double b) const { LookUpStackLayers(h, w, LayeredStacks[s], a, b); }
    double VoltageStack(StackIndex s) const { return VoltageStackValue(h, w, LayeredStacks[s], u[20]); }
};

}  // namespace gearbox::initial
