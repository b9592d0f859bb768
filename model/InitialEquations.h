/*
 * Computes the start values of a gearbox model by running a fixed sequence of assignments over
 * numbered arrays. InitialEquations calls the groups one after another, and they hand results on
 * through the accessor's arrays, so a group must stay behind those whose slots it reads. Speeds
 * come first, then the losses and torques built on them, then mesh geometry that uses those
 * torques, and finally the shaft balances and the motor-generator. The eight gear sets share the
 * same block functions, driven by the GearSets rows; the radii work likewise from RadiusRows.
 * PartitionAccess ties the equations to one partition's arrays, tables and stacks.
 */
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
// One tagged slot: kind picks the accessor array and index the element in it. Because rows hold
// tags instead of pointers, GearSets can be constexpr and serve whichever accessor the template is
// given.
struct Var {
    Kind kind;
    std::int32_t index;
};
constexpr Var U(std::int32_t k) { return {Kind::Input, k}; }
constexpr Var X(std::int32_t k) { return {Kind::State, k}; }
constexpr Var V(std::int32_t k) { return {Kind::Real, k}; }
constexpr Var D(std::int32_t k) { return {Kind::Discrete, k}; }
// Index -1 marks a slot that a row lacks. Test kind before using such a slot, as SpeedBlockOf does
// for dw3 and LossBlockOf for tC: Get and Set have no case for it, and their default would address
// v[-1].
constexpr Var None() { return {Kind::None, -1}; }

// Real has no case of its own and shares the default, so a new Kind needs its own case here and in
// Set, or it would silently read and write v.
template <class A>
double Get(A& a, Var r) {
    switch (r.kind) {
        case Kind::Input: return a.u[r.index];
        case Kind::State: return a.x[r.index];
        case Kind::Discrete: return a.d[r.index];
        default: return a.v[r.index];
    }
}
// Targets must be State, Discrete or Real. Inputs are read only, so Input has no case, and a U()
// slot passed here would write v at the input's number. The gear set rows use U() for force alone,
// which RatioBlockOf just reads.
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
    // Lambda weighs the two ends against each other. With iv[413] = 0, lo = 1e-06 and hi = 10000,
    // a signal of 20000 gives 20000 at lambda 0, 15000 at 0.5 and 10000 at 1.
    const double lambda = a.Lambda();
    const double clamped = s - hi > 0 ? hi : (0 > s - lo ? lo : s);  // NaN passes through
    // With this flag set the clamped share is dropped, so the result fades to 0 at lambda 1 and
    // not to the limited signal: s = 8 gives 8, 4 and 0 at lambda 0, 0.5 and 1.
    if (a.iv[413] != 0) return (1.0 - lambda) * s;  // homotopyZeroActual
    return (1.0 - lambda) * s + lambda * clamped;
}

// ---- gear sets: ratio, speed and loss blocks ---------------------------------------

struct RatioBlock {
    // The gear set blocks only read numerator and floorSource, so both must hold their values
    // before RatioBlocks runs. floorSource is used twice: limited, it becomes the divisor floor;
    // unlimited, it is the second coordinate of the gear stack in LossBlockOf.
    Var force, forceState, forceLag, floorSource, floor, numerator, ratio, negRatio;
};
// dw1, dw2 and dw3 all receive shaft minus gear, each for its own consumers: dw1 for the drag
// look-ups and the drag power, dw2 for the two negated copies a and b, and dw3 for nr3 and the n
// loss.
struct SpeedBlock {
    Var shaft, gear, dragState;
    Var nAbs, dw1, nRel, power, powerMag, dw2, a, b;
    Var dw3;  // None: the set has no third difference and uses dw2
    Var nr3, nr3Mag, dw3Mag;
};
// Slots of one loss chain. LossBlockOf only reads dragOffset, sgInput, sgPowerFactor,
// sgTorqueFactor, nOffset and q3, so they must be filled beforehand; the other Real and Discrete
// slots are results that it stores itself.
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
    // Factor that turns tB into tC. The block reads it only when tC exists, so the -1.0 of S7/G7
    // is not used in the arithmetic and changing it alone would change nothing.
    double ratio;
    Var tC;  // None: ratio -1, d = -(x_G + tB)
    Var gearState, d, negD, dMag;
    StackIndex gearStack;  // gear efficiency, at (dMag, floor source)
    Var efficiency, gearTorque, gearLag;
    std::int32_t kSlot;  // "tab3" of the set's K file
    // Operand of the mesh geometry: for each set except S7/G7 this slot appears in four rows of
    // RadiusRows and in the angle sums.
    Var k3;
};
// The three parts are filled at different times of the pass, ratio first, then speed, then loss,
// and the loss block reads results of the other two. name is a label that the blocks do not read.
struct GearSet {
    const char* name;
    RatioBlock ratio;
    SpeedBlock speed;
    LossBlock loss;
};

// In the order the ratio and loss blocks run.
enum GearSetIndex : std::int32_t { SetS4G4, SetS7G7, SetSrevGrev, SetS1G1, SetS5G5, SetS2G2, SetS6G6, SetS3G3 };

// A row's position must match its GearSetIndex value, since the blocks fetch rows by that index.
// The first four rows take V(2808) as shaft speed and the last four V(2809); the two speed block
// loops rely on this split. Result slots must stay distinct between rows, or a later set would
// overwrite an earlier one.
inline constexpr GearSet GearSets[8] = {
    {.name = "S4/G4",
        .ratio = {.force = U(4), .forceState = X(46), .forceLag = V(2877), .floorSource = V(944), .floor = V(945),
        .numerator = V(950), .ratio = V(943), .negRatio = V(947)},
        .speed = {.shaft = V(2808), .gear = V(2875), .dragState = X(45), .nAbs = V(974), .dw1 = V(2878),
        .nRel = V(975), .power = V(983), .powerMag = V(1311), .dw2 = V(2874), .a = V(940), .b = V(1450),
        .dw3 = V(2872), .nr3 = V(930), .nr3Mag = V(925), .dw3Mag = V(931)},
        .loss = {.dragStack = StackS4, .dragOffset = V(980), .drag = V(981), .dragSignSlot = 94, .dragSign = V(1240),
        .dragTorque = V(982), .dragLag = V(2876), .sgSlot = 95, .sgInput = V(961), .sg = V(964),
        .sgPowerFactor = V(963), .sgPower = V(1309), .sgTorqueFactor = V(1239), .sgTorque = V(970),
        .negSgTorque = V(972), .nSlot = 35, .n = V(926), .nOffset = V(929), .nTorque = V(932), .nPower = V(1308),
        .q3 = V(1310), .heat = V(1399), .nSignSlot = 103, .nSign = V(1236), .nSignedTorque = V(936),
        .negNSignedTorque = V(937), .tA = V(939), .tB = V(953), .ratio = -0.9803921568627451, .tC = V(952),
        .gearState = X(44), .d = D(14), .negD = V(957), .dMag = V(941), .gearStack = StackG4, .efficiency = V(948),
        .gearTorque = V(949), .gearLag = V(2873), .kSlot = 101, .k3 = V(1314)}},
    {.name = "S7/G7",
        .ratio = {.force = U(11), .forceState = X(43), .forceLag = V(2870), .floorSource = V(884), .floor = V(885),
        .numerator = V(890), .ratio = V(883), .negRatio = V(887)},
        .speed = {.shaft = V(2808), .gear = X(3), .dragState = X(42), .nAbs = V(912), .dw1 = V(2871), .nRel = V(913),
        .power = V(921), .powerMag = V(1304), .dw2 = V(2868), .a = V(880), .b = V(1448), .dw3 = V(2866),
        .nr3 = V(870), .nr3Mag = V(865), .dw3Mag = V(871)},
        .loss = {.dragStack = StackS7, .dragOffset = V(918), .drag = V(919), .dragSignSlot = 109, .dragSign = V(1235),
        .dragTorque = V(920), .dragLag = V(2869), .sgSlot = 110, .sgInput = V(900), .sg = V(903),
        .sgPowerFactor = V(902), .sgPower = V(1302), .sgTorqueFactor = V(1234), .sgTorque = V(908),
        .negSgTorque = V(910), .nSlot = 125, .n = V(866), .nOffset = V(869), .nTorque = V(872), .nPower = V(1301),
        .q3 = V(1303), .heat = V(1397), .nSignSlot = 126, .nSign = V(1231), .nSignedTorque = V(876),
        .negNSignedTorque = V(877), .tA = V(879), .tB = V(892), .ratio = -1.0, .tC = None(), .gearState = X(41),
        .d = D(12), .negD = V(896), .dMag = V(881), .gearStack = StackG7, .efficiency = V(888), .gearTorque = V(889),
        .gearLag = V(2867), .kSlot = 122, .k3 = V(1307)}},
    {.name = "Srev/Grev",
        .ratio = {.force = U(10), .forceState = X(40), .forceLag = V(2864), .floorSource = V(822), .floor = V(823),
        .numerator = V(828), .ratio = V(821), .negRatio = V(825)},
        .speed = {.shaft = V(2808), .gear = V(2862), .dragState = X(39), .nAbs = V(852), .dw1 = V(2865),
        .nRel = V(853), .power = V(861), .powerMag = V(1297), .dw2 = V(2861), .a = V(818), .b = V(1447),
        .dw3 = V(2859), .nr3 = V(808), .nr3Mag = V(803), .dw3Mag = V(809)},
        .loss = {.dragStack = StackSrev, .dragOffset = V(858), .drag = V(859), .dragSignSlot = 130,
        .dragSign = V(1230), .dragTorque = V(860), .dragLag = V(2863), .sgSlot = 131, .sgInput = V(839), .sg = V(842),
        .sgPowerFactor = V(841), .sgPower = V(1295), .sgTorqueFactor = V(1229), .sgTorque = V(848),
        .negSgTorque = V(850), .nSlot = 143, .n = V(804), .nOffset = V(807), .nTorque = V(810), .nPower = V(1294),
        .q3 = V(1296), .heat = V(1400), .nSignSlot = 47, .nSign = V(1226), .nSignedTorque = V(814),
        .negNSignedTorque = V(815), .tA = V(817), .tB = V(831), .ratio = 0.3492063492063492, .tC = V(830),
        .gearState = X(38), .d = D(10), .negD = V(835), .dMag = V(819), .gearStack = StackGrev, .efficiency = V(826),
        .gearTorque = V(827), .gearLag = V(2860), .kSlot = 141, .k3 = V(1300)}},
    {.name = "S1/G1",
        .ratio = {.force = U(7), .forceState = X(37), .forceLag = V(2857), .floorSource = V(760), .floor = V(761),
        .numerator = V(766), .ratio = V(759), .negRatio = V(763)},
        .speed = {.shaft = V(2808), .gear = V(2855), .dragState = X(36), .nAbs = V(790), .dw1 = V(2858),
        .nRel = V(791), .power = V(799), .powerMag = V(1290), .dw2 = V(2854), .a = V(756), .b = V(1444),
        .dw3 = None(), .nr3 = V(747), .nr3Mag = V(742), .dw3Mag = V(748)},
        .loss = {.dragStack = StackS1, .dragOffset = V(796), .drag = V(797), .dragSignSlot = 151, .dragSign = V(1225),
        .dragTorque = V(798), .dragLag = V(2856), .sgSlot = 90, .sgInput = V(777), .sg = V(780),
        .sgPowerFactor = V(779), .sgPower = V(1288), .sgTorqueFactor = V(1224), .sgTorque = V(786),
        .negSgTorque = V(788), .nSlot = 166, .n = V(743), .nOffset = V(746), .nTorque = V(749), .nPower = V(1287),
        .q3 = V(1289), .heat = V(1398), .nSignSlot = 167, .nSign = V(1221), .nSignedTorque = V(752),
        .negNSignedTorque = V(753), .tA = V(755), .tB = V(769), .ratio = -0.2857142857142857, .tC = V(768),
        .gearState = X(35), .d = D(8), .negD = V(773), .dMag = V(757), .gearStack = StackG1, .efficiency = V(764),
        .gearTorque = V(765), .gearLag = V(2853), .kSlot = 164, .k3 = V(1293)}},
    {.name = "S5/G5",
        .ratio = {.force = U(9), .forceState = X(34), .forceLag = V(2851), .floorSource = V(699), .floor = V(700),
        .numerator = V(705), .ratio = V(698), .negRatio = V(702)},
        .speed = {.shaft = V(2809), .gear = V(2849), .dragState = X(33), .nAbs = V(729), .dw1 = V(2852),
        .nRel = V(730), .power = V(738), .powerMag = V(1283), .dw2 = V(2848), .a = V(695), .b = V(1446),
        .dw3 = V(2846), .nr3 = V(685), .nr3Mag = V(680), .dw3Mag = V(686)},
        .loss = {.dragStack = StackS5, .dragOffset = V(735), .drag = V(736), .dragSignSlot = 68, .dragSign = V(1220),
        .dragTorque = V(737), .dragLag = V(2850), .sgSlot = 172, .sgInput = V(716), .sg = V(719),
        .sgPowerFactor = V(718), .sgPower = V(1281), .sgTorqueFactor = V(1219), .sgTorque = V(725),
        .negSgTorque = V(727), .nSlot = 181, .n = V(681), .nOffset = V(684), .nTorque = V(687), .nPower = V(1280),
        .q3 = V(1282), .heat = V(1393), .nSignSlot = 182, .nSign = V(1216), .nSignedTorque = V(691),
        .negNSignedTorque = V(692), .tA = V(694), .tB = V(708), .ratio = -0.9777777777777777, .tC = V(707),
        .gearState = X(32), .d = D(6), .negD = V(712), .dMag = V(696), .gearStack = StackG5, .efficiency = V(703),
        .gearTorque = V(704), .gearLag = V(2847), .kSlot = 179, .k3 = V(1286)}},
    {.name = "S2/G2",
        .ratio = {.force = U(8), .forceState = X(31), .forceLag = V(2844), .floorSource = V(637), .floor = V(638),
        .numerator = V(643), .ratio = V(636), .negRatio = V(640)},
        .speed = {.shaft = V(2809), .gear = V(2842), .dragState = X(30), .nAbs = V(667), .dw1 = V(2845),
        .nRel = V(668), .power = V(676), .powerMag = V(1276), .dw2 = V(2841), .a = V(633), .b = V(1445),
        .dw3 = V(2839), .nr3 = V(623), .nr3Mag = V(618), .dw3Mag = V(624)},
        .loss = {.dragStack = StackS2, .dragOffset = V(673), .drag = V(674), .dragSignSlot = 186, .dragSign = V(1215),
        .dragTorque = V(675), .dragLag = V(2843), .sgSlot = 187, .sgInput = V(654), .sg = V(657),
        .sgPowerFactor = V(656), .sgPower = V(1274), .sgTorqueFactor = V(1214), .sgTorque = V(663),
        .negSgTorque = V(665), .nSlot = 201, .n = V(619), .nOffset = V(622), .nTorque = V(625), .nPower = V(1273),
        .q3 = V(1275), .heat = V(1396), .nSignSlot = 202, .nSign = V(1211), .nSignedTorque = V(629),
        .negNSignedTorque = V(630), .tA = V(632), .tB = V(646), .ratio = -0.360655737704918, .tC = V(645),
        .gearState = X(29), .d = D(4), .negD = V(650), .dMag = V(634), .gearStack = StackG2, .efficiency = V(641),
        .gearTorque = V(642), .gearLag = V(2840), .kSlot = 197, .k3 = V(1279)}},
    {.name = "S6/G6",
        .ratio = {.force = U(6), .forceState = X(28), .forceLag = V(2837), .floorSource = V(575), .floor = V(576),
        .numerator = V(581), .ratio = V(574), .negRatio = V(578)},
        .speed = {.shaft = V(2809), .gear = V(2835), .dragState = X(27), .nAbs = V(605), .dw1 = V(2838),
        .nRel = V(606), .power = V(614), .powerMag = V(1269), .dw2 = V(2834), .a = V(571), .b = V(1443),
        .dw3 = V(2832), .nr3 = V(561), .nr3Mag = V(556), .dw3Mag = V(562)},
        .loss = {.dragStack = StackS6, .dragOffset = V(611), .drag = V(612), .dragSignSlot = 208, .dragSign = V(1210),
        .dragTorque = V(613), .dragLag = V(2836), .sgSlot = 199, .sgInput = V(592), .sg = V(595),
        .sgPowerFactor = V(594), .sgPower = V(1267), .sgTorqueFactor = V(1209), .sgTorque = V(601),
        .negSgTorque = V(603), .nSlot = 61, .n = V(557), .nOffset = V(560), .nTorque = V(563), .nPower = V(1266),
        .q3 = V(1268), .heat = V(1395), .nSignSlot = 117, .nSign = V(1206), .nSignedTorque = V(567),
        .negNSignedTorque = V(568), .tA = V(570), .tB = V(584), .ratio = -1.1904761904761905, .tC = V(583),
        .gearState = X(26), .d = D(2), .negD = V(588), .dMag = V(572), .gearStack = StackG6, .efficiency = V(579),
        .gearTorque = V(580), .gearLag = V(2833), .kSlot = 216, .k3 = V(1272)}},
    {.name = "S3/G3",
        .ratio = {.force = U(5), .forceState = X(25), .forceLag = V(2830), .floorSource = V(513), .floor = V(514),
        .numerator = V(519), .ratio = V(512), .negRatio = V(516)},
        .speed = {.shaft = V(2809), .gear = V(2828), .dragState = X(24), .nAbs = V(543), .dw1 = V(2831),
        .nRel = V(544), .power = V(552), .powerMag = V(1262), .dw2 = V(2827), .a = V(509), .b = V(1442),
        .dw3 = None(), .nr3 = V(500), .nr3Mag = V(495), .dw3Mag = V(501)},
        .loss = {.dragStack = StackS3, .dragOffset = V(549), .drag = V(550), .dragSignSlot = 44, .dragSign = V(1205),
        .dragTorque = V(551), .dragLag = V(2829), .sgSlot = 221, .sgInput = V(530), .sg = V(533),
        .sgPowerFactor = V(532), .sgPower = V(1260), .sgTorqueFactor = V(1204), .sgTorque = V(539),
        .negSgTorque = V(541), .nSlot = 135, .n = V(496), .nOffset = V(499), .nTorque = V(502), .nPower = V(1259),
        .q3 = V(1261), .heat = V(1394), .nSignSlot = 231, .nSign = V(1201), .nSignedTorque = V(505),
        .negNSignedTorque = V(506), .tA = V(508), .tB = V(522), .ratio = -0.54, .tC = V(521), .gearState = X(23),
        .d = D(0), .negD = V(526), .dMag = V(510), .gearStack = StackG3, .efficiency = V(517), .gearTorque = V(518),
        .gearLag = V(2826), .kSlot = 190, .k3 = V(1265)}},
};

// Runs before the set's loss block, which multiplies the efficiency by ratio. At lambda 1 with
// iv[413] = 0, a floorSource of 200 and a numerator of -200 give floor 200, ratio -1 and negRatio
// 1.
template <class A>
void RatioBlockOf(A& a, const GearSet& g) {
    const RatioBlock& r = g.ratio;
    Set(a, r.forceLag, lag(100, Get(a, r.force), Get(a, r.forceState)));
    // Limiting has to come before the division. At lambda 1 with iv[413] = 0 the divisor is at
    // least 1e-06, so floorSource = 0 still gives a finite ratio for a finite numerator; a source
    // of 5e-07 with an equal numerator gives 0.5.
    Set(a, r.floor, LimiterHomotopy(a, Get(a, r.floorSource), 1e-06, 10000.0));
    Set(a, r.ratio, Get(a, r.numerator) / Get(a, r.floor));
    Set(a, r.negRatio, -Get(a, r.ratio));
}

// Needs the shaft speed of the set's stage, so it follows StageG9Speed or StageG10Speed. With
// shaft = 300 and gear = 280 the differences are 20, a and b are -20, nAbs is 300 * K and nRel is
// 20 * K.
template <class A>
void SpeedBlockOf(A& a, const GearSet& g) {
    const SpeedBlock& s = g.speed;
    // nAbs drops the sign of the shaft speed while nRel keeps the sign of the difference. The two
    // are the coordinates of the drag stack, in this order.
    Set(a, s.nAbs, std::fabs(Get(a, s.shaft)) * K);
    Set(a, s.dw1, Get(a, s.shaft) - Get(a, s.gear));
    Set(a, s.nRel, Get(a, s.dw1) * K);
    Set(a, s.power, Get(a, s.dw1) * Get(a, s.dragState));
    Set(a, s.powerMag, mag(Get(a, s.power)));
    Set(a, s.dw2, Get(a, s.shaft) - Get(a, s.gear));
    Set(a, s.a, -Get(a, s.dw2));
    Set(a, s.b, -Get(a, s.dw2));
    // Starting from the dw2 slot lets S1/G1 and S3/G3, which have no third difference, take nr3
    // and dw3Mag from dw2. The other six sets store their own third difference first and read that
    // one.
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
    // One chain per set: the drag, sg and n losses give torques, these add up to tA and tB, tB
    // becomes d, and d in turn fixes the efficiency and k3. RatioBlockOf and SpeedBlockOf must
    // have run for the same set.
    const SpeedBlock& s = g.speed;
    const LossBlock& l = g.loss;
    const double drag = a.ViscosityStack(l.dragStack, Get(a, s.nAbs), Get(a, s.nRel));
    Set(a, l.drag, Get(a, l.dragOffset) + drag);
    Set(a, l.dragSign, a.T1(l.dragSignSlot, Get(a, s.dw1)));
    Set(a, l.dragTorque, Get(a, l.dragSign) * Get(a, l.drag));
    Set(a, l.dragLag, lag(100, Get(a, l.dragTorque), Get(a, s.dragState)));
    // In this table u[12] is the second coordinate, while the n table below takes it as the first.
    // The order belongs to each table's axes and must not be made uniform.
    Set(a, l.sg, a.T2(l.sgSlot, Get(a, l.sgInput), a.u[12]));
    Set(a, l.sgPower, Get(a, l.sg) * Get(a, l.sgPowerFactor));
    Set(a, l.sgTorque, Get(a, l.sgTorqueFactor) * Get(a, l.sg));
    Set(a, l.negSgTorque, -Get(a, l.sgTorque));
    Set(a, l.n, a.T2(l.nSlot, a.u[12], Get(a, s.nr3Mag)));
    Set(a, l.nTorque, Get(a, l.nOffset) + Get(a, l.n));
    Set(a, l.nPower, Get(a, l.nTorque) * Get(a, s.dw3Mag));
    // Adds the two losses formed here to q3 and to the drag power from SpeedBlockOf. The heat of
    // all eight sets is collected later in v[1064].
    Set(a, l.heat, Get(a, l.sgPower) + Get(a, l.nPower) + Get(a, l.q3) + Get(a, s.powerMag));
    Set(a, l.nSign, a.T1(l.nSignSlot, Get(a, s.nr3)));
    Set(a, l.nSignedTorque, Get(a, l.nSign) * Get(a, l.nTorque));
    Set(a, l.negNSignedTorque, -Get(a, l.nSignedTorque));
    // tA is also read outside the block: those of S5/G5, S2/G2, S6/G6 and S3/G3 enter d[16], the
    // other four d[20]. With dragState = 4, nSignedTorque = 1 and sgTorque = 2, tA is -5 and tB is
    // -3.
    Set(a, l.tA, -(Get(a, s.dragState) + Get(a, l.nSignedTorque)));
    Set(a, l.tB, Get(a, l.sgTorque) + Get(a, l.tA));
    // Both branches compute tB * ratio - gearState; the second is the form for ratio -1 and has no
    // tC to store. With tB = -3 and gearState = 1, ratio -0.54 gives tC = 1.62 and d = 0.62, while
    // the second form gives -(1 - 3) = 2.
    if (l.tC.kind != Kind::None) {
        Set(a, l.tC, Get(a, l.tB) * l.ratio);
        Set(a, l.d, Get(a, l.tC) - Get(a, l.gearState));
    } else {
        Set(a, l.d, -(Get(a, l.gearState) + Get(a, l.tB)));
    }
    Set(a, l.negD, -Get(a, l.d));
    // At this point d of this set is stored, but nothing derived from its size is. A callback that
    // also reads d of other sets needs their loss blocks to have run before.
    between();
    Set(a, l.dMag, mag(Get(a, l.d)));
    // The stack takes the size of d and the unlimited floorSource, not the limited floor that
    // served as divisor. Its raw result is limited to 0..1000 before use.
    const double efficiency = a.ViscosityStack(l.gearStack, Get(a, l.dMag), Get(a, g.ratio.floorSource));
    Set(a, l.efficiency, LimiterHomotopy(a, efficiency, 0.0, 1000.0));
    Set(a, l.gearTorque, -(Get(a, l.efficiency) * Get(a, g.ratio.ratio)));
    Set(a, l.gearLag, lag(100, Get(a, l.gearTorque), Get(a, l.gearState)));
    // Looked up with the signed d, unlike the gear stack above. The radius rows read k3, which is
    // why a set's radii can only follow its loss block.
    Set(a, l.k3, a.T1(l.kSlot, Get(a, l.d)));
}

// Form for the sets with nothing to insert: it passes an empty callback, so both forms run the
// same statements in the same order.
template <class A>
void LossBlockOf(A& a, const GearSet& g) {
    LossBlockOf(a, g, [] {});
}

// ---- gear-mesh geometry -----------------------------------------------------------

// R = sqrt(a * c1 * a + s * s), s = p1 * k1 +- p2 * k2.
struct RadiusRow {
    std::int32_t result, a;
    // The square of the coefficient that v[a + 1] has in s, so the first term under the root is
    // (v[a] * coefficient) squared. For R1, 0.553191489 squared is 0.3060208235. Whoever changes
    // that coefficient must change c1 with it.
    double c1;
    std::int32_t p1;
    double k1;
    std::int32_t sign;  // +1 or -1
    std::int32_t p2;
    double k2;
};
// Rows come in pairs that share the values v[a], v[a + 1] and v[a + 2]. Within a pair the
// coefficients of v[a + 1] add up to 1, as 0.553191489 and 0.446808511 do for R1 and R2, while v[a
// + 2] has the same coefficient in both and is subtracted in one and added in the other. Keep this
// when editing a pair. Position counts too, because Radius finds a row by its number.
inline constexpr RadiusRow RadiusRows[36] = {
    {.result = 379, .a = 1312, .c1 = 0.3060208235020372, .p1 = 1313, .k1 = 0.553191489, .sign = -1, .p2 = 1314,
        .k2 = 0.180364665},  // R1
    {.result = 378, .a = 1312, .c1 = 0.1996378455020371, .p1 = 1314, .k1 = 0.180364665, .sign = +1, .p2 = 1313,
        .k2 = 0.44680851099999996},  // R2
    {.result = 360, .a = 1312, .c1 = 0.21633315299080585, .p1 = 1314, .k1 = 0.182717692, .sign = +1, .p2 = 1313,
        .k2 = 0.465116279},  // R3
    {.result = 359, .a = 1312, .c1 = 0.28610059499080576, .p1 = 1313, .k1 = 0.5348837209999999, .sign = -1,
        .p2 = 1314, .k2 = 0.182717692},  // R4
    {.result = 377, .a = 1298, .c1 = 0.07021917012099999, .p1 = 1299, .k1 = 0.264989, .sign = -1, .p2 = 1300,
        .k2 = 0.23746},  // R5
    {.result = 376, .a = 1298, .c1 = 0.5402411701210001, .p1 = 1299, .k1 = 0.7350110000000001, .sign = +1,
        .p2 = 1300, .k2 = 0.23746},  // R6
    {.result = 358, .a = 1298, .c1 = 0.012717523984, .p1 = 1299, .k1 = 0.112772, .sign = +1, .p2 = 1300,
        .k2 = 0.242434},  // R7
    {.result = 357, .a = 1298, .c1 = 0.787173523984, .p1 = 1299, .k1 = 0.887228, .sign = -1, .p2 = 1300,
        .k2 = 0.242434},  // R8
    {.result = 375, .a = 1291, .c1 = 0.7985513802209143, .p1 = 1292, .k1 = 0.893617021, .sign = -1, .p2 = 1293,
        .k2 = 0.269636831},  // R9
    {.result = 374, .a = 1291, .c1 = 0.01131733822091445, .p1 = 1293, .k1 = 0.269636831, .sign = +1, .p2 = 1292,
        .k2 = 0.10638297900000004},  // R10
    {.result = 352, .a = 1291, .c1 = 0.7009194153553272, .p1 = 1293, .k1 = 0.085141139, .sign = +1, .p2 = 1292,
        .k2 = 0.837209302},  // R11
    {.result = 351, .a = 1291, .c1 = 0.026500811355327208, .p1 = 1292, .k1 = 0.162790698, .sign = -1, .p2 = 1293,
        .k2 = 0.085141139},  // R12
    {.result = 400, .a = 1284, .c1 = 0.87890625, .p1 = 1285, .k1 = 0.9375, .sign = -1, .p2 = 1286,
        .k2 = 0.166101351},  // R13
    {.result = 399, .a = 1284, .c1 = 0.00390625, .p1 = 1285, .k1 = 0.0625, .sign = +1, .p2 = 1286,
        .k2 = 0.166101351},  // R14
    {.result = 356, .a = 1284, .c1 = 0.8226068141568414, .p1 = 1286, .k1 = 0.166398492, .sign = +1, .p2 = 1285,
        .k2 = 0.906976744},  // R15
    {.result = 355, .a = 1284, .c1 = 0.008653326156841546, .p1 = 1285, .k1 = 0.09302325600000005, .sign = -1,
        .p2 = 1286, .k2 = 0.166398492},  // R16
    {.result = 398, .a = 1277, .c1 = 0.06518786784608421, .p1 = 1278, .k1 = 0.255319149, .sign = -1, .p2 = 1279,
        .k2 = 0.233416958},  // R17
    {.result = 397, .a = 1277, .c1 = 0.5545495698460843, .p1 = 1278, .k1 = 0.744680851, .sign = +1, .p2 = 1279,
        .k2 = 0.233416958},  // R18
    {.result = 354, .a = 1277, .c1 = 0.019469983852893457, .p1 = 1279, .k1 = 0.124730302, .sign = +1, .p2 = 1278,
        .k2 = 0.139534884},  // R19
    {.result = 353, .a = 1277, .c1 = 0.7404002158528934, .p1 = 1278, .k1 = 0.860465116, .sign = -1, .p2 = 1279,
        .k2 = 0.124730302},  // R20
    {.result = 396, .a = 1270, .c1 = 0.2934027781388889, .p1 = 1271, .k1 = 0.541666667, .sign = -1, .p2 = 1272,
        .k2 = 0.164059361},  // R21
    {.result = 395, .a = 1270, .c1 = 0.2100694441388889, .p1 = 1272, .k1 = 0.164059361, .sign = +1, .p2 = 1271,
        .k2 = 0.458333333},  // R22
    {.result = 350, .a = 1270, .c1 = 0.21633315299080585, .p1 = 1272, .k1 = 0.168677923, .sign = +1, .p2 = 1271,
        .k2 = 0.465116279},  // R23
    {.result = 349, .a = 1270, .c1 = 0.28610059499080576, .p1 = 1271, .k1 = 0.5348837209999999, .sign = -1,
        .p2 = 1272, .k2 = 0.168677923},  // R24
    {.result = 394, .a = 1263, .c1 = 0.40742417339972836, .p1 = 1264, .k1 = 0.638297872, .sign = -1, .p2 = 1265,
        .k2 = 0.205775476},  // R25
    {.result = 393, .a = 1263, .c1 = 0.13082842939972839, .p1 = 1264, .k1 = 0.361702128, .sign = +1, .p2 = 1265,
        .k2 = 0.205775476},  // R26
    {.result = 348, .a = 1263, .c1 = 0.31151974053001624, .p1 = 1265, .k1 = 0.154943084, .sign = +1, .p2 = 1264,
        .k2 = 0.558139535},  // R27
    {.result = 347, .a = 1263, .c1 = 0.1952406705300162, .p1 = 1264, .k1 = 0.441860465, .sign = -1, .p2 = 1265,
        .k2 = 0.154943084},  // R28
    {.result = 411, .a = 1315, .c1 = 0.7034339222934443, .p1 = 1316, .k1 = 0.838709677, .sign = -1, .p2 = 1317,
        .k2 = 0.683819505},  // R29
    {.result = 410, .a = 1315, .c1 = 0.026014568293444333, .p1 = 1317, .k1 = 0.683819505, .sign = +1, .p2 = 1316,
        .k2 = 0.161290323},  // R30
    {.result = 392, .a = 1315, .c1 = 0.016296966833861476, .p1 = 1316, .k1 = 0.127659574, .sign = +1, .p2 = 1317,
        .k2 = 0.111123305},  // R31
    {.result = 391, .a = 1315, .c1 = 0.7609778188338616, .p1 = 1316, .k1 = 0.8723404260000001, .sign = -1,
        .p2 = 1317, .k2 = 0.111123305},  // R32
    {.result = 413, .a = 1325, .c1 = 0.7034339222934443, .p1 = 1326, .k1 = 0.838709677, .sign = -1, .p2 = 1327,
        .k2 = 0.684085714},  // R33
    {.result = 412, .a = 1325, .c1 = 0.026014568293444333, .p1 = 1327, .k1 = 0.684085714, .sign = +1, .p2 = 1326,
        .k2 = 0.161290323},  // R34
    {.result = 381, .a = 1325, .c1 = 0.015625, .p1 = 1326, .k1 = 0.125, .sign = +1, .p2 = 1327,
        .k2 = 0.140865476},  // R35
    {.result = 380, .a = 1325, .c1 = 0.765625, .p1 = 1326, .k1 = 0.875, .sign = -1, .p2 = 1327,
        .k2 = 0.140865476},  // R36
};

// Radius row n (counted from 1).
template <class A>
void Radius(A& a, std::int32_t n) {
    // n must lie in 1..36; it is not checked, and n - 1 is used directly as the index.
    const RadiusRow& r = RadiusRows[n - 1];
    // This copies the accessor's handle, not the values, here and in the groups below. The handle
    // must therefore refer to the shared storage, as the pointer in PartitionAccess does; a
    // container held by value would swallow the writes.
    auto v = a.v;
    const double s = r.sign > 0 ? v[r.p1] * r.k1 + v[r.p2] * r.k2 : v[r.p1] * r.k1 - v[r.p2] * r.k2;
    // Traced for R36 with v[1325] = 2, v[1326] = 1 and v[1327] = 0: s = 0.875, and the result is
    // sqrt(2 * 0.765625 * 2 + 0.765625) = 1.9566.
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
    // Kelvin to degrees Celsius, so 353.15 becomes 80. Each of the three copies feeds its own pair
    // of lines in TemperatureLines.
    v[1105] = u[15] - 273.15;
    v[1104] = u[15] - 273.15;
    v[1103] = u[15] - 273.15;
    v[1196] = u[16] * 0.001;
    v[2895] = lag(100, v[1196], x[58]);
    // One of the three terms of v[2]; OilPump adds it to v[23] and v[1194].
    v[1192] = x[57] * u[19];
    v[2894] = lag(100, u[18], x[57]);
    // The lower bound of 0.1 protects the division by v[1186] in MotorGenerator. The tables and
    // the voltage stack still receive u[20] itself, without the bound.
    v[1186] = a.Max(0.1, u[20]);
    v[1162] = lag(100, u[14], x[54]);
    v[2898] = v[1162];
    // Array 5 needs v[1162], so the lag stands before it. First must follow this store, and Second
    // follows StoreTail, which puts the same two values back into elements 2 and 3.
    a.StoreVector(5, 0.0, u[14], v[1162]);
    v[1163] = a.First(5);
    v[1167] = v[1163] - x[56];
    a.StoreTail(5, u[14], v[1162]);
    v[2896] = a.Second(5);
    // Start of the speed chain: OutputShaftLags turns v[2891] into v[2887], and ShaftSpeeds stores
    // both in array 6 to obtain v[2886].
    v[2891] = v[2896] - x[4];
    v[2889] = v[2891];
    v[2890] = lag(100, u[14], x[54]);
}

// Limits two inputs to 0..500 for ClutchLags. At lambda 1 with iv[413] = 0, 650 becomes 500 and
// -20 becomes 0.
template <class A>
void ClutchCapacities(A& a) {
    // Clutch torque capacities
    const double* const u = a.u;
    auto v = a.v;
    v[1061] = LimiterHomotopy(a, u[2], 0.0, 500.0);
    v[1060] = LimiterHomotopy(a, u[3], 0.0, 500.0);
}

// These blocks read inputs, states and values that earlier groups do not write, so they can run
// before the shaft speeds are known. Only the later loss blocks depend on them.
template <class A>
void RatioBlocks(A& a) {
    // Ratio blocks
    for (const GearSet& g : GearSets) RatioBlockOf(a, g);
}

// Needs v[2891] from InputBlock. v[2887] is used again as the third element of array 6 and, times
// 0.01, in the input-shaft balance.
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
    // v[238] and v[203] are v[1052] times the same two factors that StageG10Speed and StageG9Speed
    // apply to v[2886]. Each is compared with four partners, one of them twice and the others
    // three times; the equal differences go to separate slots, so a change to one must be repeated
    // in its copies.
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
    // Base speed for the rest of the pass: SpeedTriples, both stage shafts and the drag triples
    // scale it, so none of them can move ahead of this group.
    v[2886] = a.Second(6);
}

// Three copies of the same speed, one per drag in SingleTableDrags. There v[1137], v[1090] and
// v[1078] are table coordinates, and the unscaled v[1139], v[1093] and v[1081] turn the table
// values into losses.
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
    // v[2886] = 100 gives 375. The four gear sets on this shaft and two of the drag triples read
    // v[2808], so it must be set before them.
    v[2808] = v[2886] * 3.75;
    v[1032] = v[2808] * x[49];
    v[1391] = mag(v[1032]);
    v[1028] = v[2808] * K;
    v[1022] = mag(v[1028]);
    v[1023] = LimiterHomotopy(a, v[1022], 1e-06, 10000.0);
    // Dividing the speed by its own limited size leaves little more than a sign: v[1028] = -200
    // with v[1022] = 200 gives -1. Below the floor it runs linearly through zero, so 5e-07 gives
    // 0.5 at lambda 1 with iv[413] = 0.
    v[1021] = v[1028] / v[1023];
    v[1025] = -v[1021];
}

template <class A>
void SpeedBlocksOnG9Shaft(A& a) {
    // Speed blocks of S4/G4, S7/G7, Srev/Grev, S1/G1
    for (std::int32_t k = SetS4G4; k <= SetS1G1; ++k) SpeedBlockOf(a, GearSets[k]);
}

// Same steps as for stage G9 with the factor 2.8846: v[2886] = 100 gives about 288.46.
// StageG10LossesAndGeometry reads v[990] and v[989], and the gear sets on this shaft read v[2809].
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

// Unlike the two stages above, this one takes v[1007] and v[1013] as they stand and does not scale
// v[2886]. v[1006] waits for StageG11Losses. v[2816] holds the same lag as v[2887] in a slot of
// its own.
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

// Follows ClutchCapacities, so the rates chase the limited values and not the raw inputs: v[1061]
// belongs to x[11] and v[1060] to x[10].
template <class A>
void ClutchLags(A& a) {
    // Clutch lags
    auto v = a.v;
    auto x = a.x;
    v[2813] = lag(100, v[1061], x[11]);
    v[2812] = lag(100, v[1060], x[10]);
}

// At 80 degrees the lines give 881.78, 2205.32 and 3904.92. Each value is stored twice because
// each of the three blends later builds two sums and starts them from separate slots, for example
// v[466] from v[402] and v[470] from v[401].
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

// Reads v[2808] and v[2809], so both stage speed groups must have run. In each triple the size of
// the scaled speed goes to the T2 table, the signed scaled speed to a T1 factor, and the unscaled
// size multiplies the drag into a loss.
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

// v[23] has to be stored before OilPump adds it to v[2]. The first rate uses k = 50, a time
// constant of 0.02, where the other uses 100, or 0.01.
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
    // Fills array 7 once, ahead of the first viscosity stack call of the pass. The later stack
    // calls do not fill it again, so this line must stay in front of all of them.
    a.StoreViscosityBreakpoints();
    a.StoredViscosityStack(StackOilPump);  // stores v[1198]
    v[1194] = v[2883] * v[1198];
    v[2] = v[1192] + v[23] + v[1194];
    v[494] = v[1200] * v[1198];
    v[1161] = -v[494];
    // With x[48] = 6 and v[494] = 2, d[18] is -8 and v[1018] is 8. StageG11Losses takes both the
    // size v[1004] and the signed d[18]; the shaft balance at the clutches uses d[18] again.
    d[18] = -(x[48] + v[494]);
    v[1018] = -d[18];
    v[1004] = mag(d[18]);
}

// Prepares both limited forms of the request u[0]; MotorGenerator picks one by its sign. With
// table values -200 and 250, a request of 300 gives v[1189] = 250 and one of -300 gives v[1190] =
// -200.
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

// Each drag follows one pattern: a table value times a speed size is a loss, and the same value
// times a factor is a torque, kept with a negated copy. v[1145], v[1098] and v[1086] go to the
// input-shaft balance, v[1157] to the balances at the clutches.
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

// The last part of a gear set's loss chain, without drag and sg terms: it needs the size of d[18]
// from OilPump and v[1006] from StageG11Speed. The stack's value is read from v[1009], not from
// the call's return value.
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
    // Loss blocks and radii alternate because the rows of a set read the k3 its block has just
    // stored. S7/G7 has no rows, so no radii follow it.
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
    // tanh(x) / (|x| + 0.001) takes the place of 1 / x: it keeps the sign, comes close to 1 / x
    // for large x and is 0 at x = 0 without dividing by zero. For x = 2 it is 0.9640 / 2.001 =
    // 0.4818. The other angles use the same device.
    v[2908] = std::tanh(v[385]);
    // The bracket adds up the sums s of R1, R5 and R9, the three radii that cosine law 7 later
    // combines, so their coefficients must agree with the rows. It needs k3 of S4/G4, Srev/Grev
    // and S1/G1, hence its place after the third of them.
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
    // Angles 5 to 8 read v[1265], the k3 stored by this block. They cannot move up, even though
    // their other operands are ready earlier.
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
    // This is A*A + B*B + 2*A*B*cos multiplied out, with A = v[350] + v[348] + v[354] + v[356] and
    // B = v[352] + v[358] + v[360]. A = 3, B = 4 and a cosine of 0.5 give sqrt(37) = 6.083. A
    // further radius would need a cross term with each member of the other group as well as its
    // place in the squares.
    v[362] = std::sqrt(v[358] * (v[348] + v[348]) * v[2937] + v[360] * (v[348] + v[348]) * v[2937] + v[352] * (v[348] + v[348]) * v[2937] + (v[350] + v[350]) * v[360] * v[2937] + (v[350] + v[350]) * v[358] * v[2937] + (v[350] + v[350]) * v[352] * v[2937] + v[354] * (v[352] + v[352]) * v[2937] + v[356] * (v[352] + v[352]) * v[2937] + (v[354] + v[354]) * v[360] * v[2937] + (v[354] + v[354]) * v[358] * v[2937] + (v[356] + v[356]) * v[360] * v[2937] + (v[356] + v[356]) * v[358] * v[2937] + (v[350] + v[348] + v[354] + v[356]) * (v[350] + v[348] + v[354] + v[356]) + (v[352] + v[358] + v[360]) * (v[352] + v[358] + v[360]));
    v[80] = mag(v[362]);
    Radius(a, 28);
    // cosine law 2
    v[2938] = std::cos(v[372] + 1.401868869 - v[370]);
    // The plus form again, now with A = v[349] + v[347] + v[353] + v[355] and B = v[351] + v[357]
    // + v[359]. v[64] later serves as a table coordinate with 0.0 as its partner.
    v[361] = std::sqrt(v[357] * (v[347] + v[347]) * v[2938] + v[359] * (v[347] + v[347]) * v[2938] + v[351] * (v[347] + v[347]) * v[2938] + (v[349] + v[349]) * v[359] * v[2938] + (v[349] + v[349]) * v[357] * v[2938] + (v[349] + v[349]) * v[351] * v[2938] + v[353] * (v[351] + v[351]) * v[2938] + v[355] * (v[351] + v[351]) * v[2938] + (v[353] + v[353]) * v[359] * v[2938] + (v[353] + v[353]) * v[357] * v[2938] + (v[355] + v[355]) * v[359] * v[2938] + (v[355] + v[355]) * v[357] * v[2938] + (v[349] + v[347] + v[353] + v[355]) * (v[349] + v[347] + v[353] + v[355]) + (v[351] + v[357] + v[359]) * (v[351] + v[357] + v[359]));
    v[64] = mag(v[361]);
}

template <class A>
void PairDragsFirstHalves(A& a) {
    // Pair drags SN3, SN2, SN1, T6, T5, T4, T3 (first halves)
    const double* const u = a.u;
    auto v = a.v;
    // v[336], v[282] and v[265] are only first parts. Their partners depend on geometry that comes
    // later, and they are completed as v[341], v[289] and v[272]. The other drags add an offset
    // already in v, so they are finished here.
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
    // Sums the torques on this stage: two drags from the group before, minus tA of S6/G6, S3/G3,
    // S2/G2 and S5/G5. It therefore has to follow both the pair drags and the loss blocks.
    d[16] = v[260] + v[243] - (v[570] + v[508] + v[632] + v[694]);
    v[1003] = -d[16];
    v[998] = x[47] + d[16];
    // The speed factor of the stage with its sign turned. With x[47] = 2 and d[16] = 10, v[998] is
    // 12 and v[999] about -34.615, which then enters the input-shaft balance.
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
    // Angles 9 to 16 take v[1315] or v[1325] times the coefficient of the matching radius row, and
    // guard against zero as angle 1 does. The coefficient appears in both lines and in the row, so
    // all must change together.
    v[2919] = std::tanh(v[1315] * 0.838709677);
    v[424] = std::atan(v[1316] * 0.838709677 * v[2918] * v[2919] - v[1317] * 0.683819505 * v[2918] * v[2919]);
    // angle 10
    v[2920] = 1.0 / (std::fabs(v[1315] * 0.161290323) + 0.001);
    v[2921] = std::tanh(v[1315] * 0.161290323);
    v[423] = std::atan(v[1317] * 0.683819505 * v[2920] * v[2921] + v[1316] * 0.161290323 * v[2920] * v[2921]);
    Radius(a, 29);
    Radius(a, 30);
    // k3 of the stage less those of the four gear sets on it. It shifts one side of blend 1
    // against the other.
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
    // Here the cross terms carry a minus: v[392] squared plus S squared minus 2 * v[392] * S *
    // cos, with S = v[394] + v[396] + v[398] + v[400]. Sides of 3 and 4 with a cosine of 0.5 give
    // sqrt(13) = 3.606, where the plus form of laws 1 and 2 gives 6.083.
    v[468] = std::sqrt(v[392] * v[392] - v[396] * (v[392] + v[392]) * v[2931] - v[394] * (v[392] + v[392]) * v[2931] - v[398] * (v[392] + v[392]) * v[2931] - v[400] * (v[392] + v[392]) * v[2931] + (v[394] + v[396] + v[398] + v[400]) * (v[394] + v[396] + v[398] + v[400]));
    v[2822] = lag(20, v[468], x[19]);
    Radius(a, 32);
    // cosine law 4
    v[2932] = std::cos(v[406] + 1.0582175275897931 + v[408]);
    v[472] = std::sqrt(v[391] * v[391] - v[395] * (v[391] + v[391]) * v[2932] - v[393] * (v[391] + v[391]) * v[2932] - v[397] * (v[391] + v[391]) * v[2932] - v[399] * (v[391] + v[391]) * v[2932] + (v[393] + v[395] + v[397] + v[399]) * (v[393] + v[395] + v[397] + v[399]));
    v[2824] = lag(20, v[472], x[21]);
    // blend 1
    v[2933] = std::tanh(v[468] * 0.31269543464665417 - v[472] * 0.29222676797194624 - v[405]);
    // A smooth maximum: with P = 0.3127 * v[468] and Q = 0.2922 * v[472] it comes close to v[402]
    // + max(P, Q + v[405]), since v[2933] nears 1 when P is the larger and -1 when it is not. P =
    // 300, Q = 100 and v[405] = 50 give v[402] + 300. The two v[402] * 0.5 * v[2933] terms cancel
    // arithmetically.
    v[466] = v[402] + v[405] * 0.5 + v[468] * 0.15634771732332708 + v[472] * 0.14611338398597312 - v[402] * 0.5 * v[2933] + v[402] * 0.5 * v[2933] - v[2933] * v[405] * 0.5 + v[2933] * v[468] * 0.15634771732332708 - v[2933] * v[472] * 0.14611338398597312;
    v[2821] = lag(20, v[466], x[18]);
    // The counterpart, close to v[401] + max(P - v[405], Q): the numbers above give v[401] + 250.
    // Both sums use the same v[2933], so they switch sides together.
    v[470] = v[401] - v[405] * 0.5 + v[468] * 0.15634771732332708 + v[472] * 0.14611338398597312 - v[401] * 0.5 * v[2933] + v[401] * 0.5 * v[2933] - v[2933] * v[405] * 0.5 + v[2933] * v[468] * 0.15634771732332708 - v[2933] * v[472] * 0.14611338398597312;
    v[2823] = lag(20, v[470], x[20]);
    // Substituting v[405] removes v[1317] and leaves the sum of k3 of seven gear sets, all but
    // S7/G7. If each were 10, v[369] would be 70 and both halves 35. v[367] is the coordinate for
    // SN3, and v[81] that of a later pair drag.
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
    // Depends on v[367], which is why this group waits for stage G10. The first coordinate is
    // fixed at 1000.0, where the other table of this drag takes u[12]. The next line joins the
    // result with the first half v[336].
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
    // The counterpart of d[16] for the other shaft: v[225] and v[208] from the group just before,
    // minus tA of Srev/Grev, S1/G1, S7/G7 and S4/G4.
    d[20] = v[225] + v[208] - (v[817] + v[755] + v[879] + v[939]);
    v[1035] = -d[20];
    v[1030] = x[49] + d[20];
    // The factor 3.75 of v[2808] with its sign turned: x[49] = 2 and d[20] = 10 give -45.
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
    // Laws 5 and 6 join angles 13 and 14 with v[424] and v[423], and R33 and R34 with R29 and R30,
    // all of the second kind from stage G10. That stage must be complete before this one.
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
    // k3 of this stage less those of Srev/Grev, S1/G1 and S4/G4; in blend 2 it has the part v[405]
    // has in blend 1.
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
    // The minus form as in law 3, with v[381] against v[377] + v[375] + v[379], the radii R5, R9
    // and R1.
    v[460] = std::sqrt(v[381] * v[381] - (v[375] + v[375]) * v[381] * v[2911] - (v[377] + v[377]) * v[381] * v[2911] - (v[379] + v[379]) * v[381] * v[2911] + (v[377] + v[375] + v[379]) * (v[377] + v[375] + v[379]));
    v[2818] = lag(20, v[460], x[15]);
    Radius(a, 36);
    // cosine law 8
    v[2912] = std::cos(1.1072161135897933 - (v[389] + v[387]));
    v[458] = std::sqrt(v[380] * v[380] - (v[374] + v[374]) * v[380] * v[2912] - (v[376] + v[376]) * v[380] * v[2912] - (v[378] + v[378]) * v[380] * v[2912] + (v[376] + v[374] + v[378]) * (v[376] + v[374] + v[378]));
    v[2817] = lag(20, v[458], x[14]);
    // blend 2
    v[2913] = std::tanh(v[460] * 0.31308703819661865 - v[458] * 0.31367628607277287 - v[386]);
    // The pattern of blend 1: with P = 0.31309 * v[460] and Q = 0.31368 * v[458] this is close to
    // v[383] + max(P, Q + v[386]), and the second sum below to v[382] + max(P - v[386], Q). The
    // factors in the sums are half of those inside the tanh; they must keep that ratio for the
    // blend to reach its two ends.
    v[464] = v[383] + v[386] * 0.5 + v[458] * 0.15683814303638643 + v[460] * 0.15654351909830932 - v[383] * 0.5 * v[2913] + v[383] * 0.5 * v[2913] - v[2913] * v[386] * 0.5 - v[2913] * v[458] * 0.15683814303638643 + v[2913] * v[460] * 0.15654351909830932;
    v[2820] = lag(20, v[464], x[17]);
    v[462] = v[382] - v[386] * 0.5 + v[458] * 0.15683814303638643 + v[460] * 0.15654351909830932 - v[382] * 0.5 * v[2913] + v[382] * 0.5 * v[2913] - v[2913] * v[386] * 0.5 - v[2913] * v[458] * 0.15683814303638643 + v[2913] * v[460] * 0.15654351909830932;
    v[2819] = lag(20, v[462], x[16]);
    v[420] = -(v[1327] + v[1317]);
    // blend 3
    v[2922] = std::tanh(v[417] * 0.3526093088857546 - v[416] * 0.3526093088857546 - v[420]);
    // Here both sides share the factor 0.35261, so the sum is close to v[415] + max(0.35261 *
    // v[417], 0.35261 * v[416] + v[420]). The counterpart v[418] starts from v[414] and has v[420]
    // taken off the first side instead.
    v[419] = v[415] + v[416] * 0.1763046544428773 + v[417] * 0.1763046544428773 + v[420] * 0.5 - v[415] * 0.5 * v[2922] + v[415] * 0.5 * v[2922] - v[2922] * v[416] * 0.1763046544428773 + v[2922] * v[417] * 0.1763046544428773 - v[2922] * v[420] * 0.5;
    v[284] = mag(v[419]);
    // second halves of T6 and T5, input-shaft balance
    v[285] = a.T2(238, v[283], v[284]);
    // Completes T6: v[285] needed the length and blend just computed, while v[282] was looked up
    // before stage G10. T5 is completed in the same way from v[268] and v[265].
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
    // With v[1145] = 10, v[999] = -30, v[269] = -5 and v[1031] = -40, v[1056] is 85. If v[2887] is
    // 0 and v[286] is -3, v[1057] is -85 and v[59] is 88. Both stages and both completed drags
    // must be ready by now.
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
    // The same chain for each drag: a table value plus an offset or a second table value, times a
    // speed for the loss, times a factor for the torque, then a negated copy. The sums in between
    // must follow the last loss they read.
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
    // Collects the heat of all eight gear sets, the power of stages G9 and G10 and the drag
    // losses. v[1401] and v[1387] are its latest terms, so the sum cannot move above them.
    v[1064] = v[1384] + v[1383] + v[1385] + v[1386] + v[1387] + v[1388] + v[1389] + v[1390] + v[1391] + v[1392] + v[1393] + v[1394] + v[1395] + v[1396] + v[1397] + v[1398] + v[1399] + v[1400] + v[1401] + v[1402];
    v[91] = v[1244] * v[86];
    v[93] = -v[91];
    // Takes d of S5/G5, S3/G3, S1/G1 and S7/G7. The other four are in v[1040], summed inside the
    // S6/G6 loss block, so each set counts in exactly one of the two sums.
    v[1051] = v[91] - (d[6] + d[0] + d[8] + d[12]);
    v[66] = a.T2(248, v[64], 0.0);
    v[63] = a.T2(252, u[12], v[62]);
    v[69] = v[66] + v[63];
    v[1414] = v[69] * v[68];
    v[1063] = v[1411] + v[1410] + v[1412] + v[1413] + v[1414];
    // Total of the three loss groups. Each single loss must enter only one of them, or it would
    // count twice here.
    v[1] = v[1063] + v[1062] + v[1064];
    v[74] = v[1243] * v[69];
    v[76] = -v[74];
}

template <class A>
void ClutchStacksAndBalances(A& a) {
    // Clutch stacks and shaft torque balances
    auto v = a.v;
    auto d = a.d;
    // The call takes no coordinates: it works on layer values that already stand in the stack's
    // slots and only picks by u[12]. The same holds for StackClutch1 below.
    a.StoredViscosityStack(StackClutch2);  // stores v[46]
    v[1417] = v[46] * v[45];
    v[51] = v[1242] * v[46];
    v[52] = -v[51];
    v[167] = v[331] + v[51] + v[446] - v[345];
    v[185] = v[174] + v[167];
    v[1050] = v[192] + v[185];
    // Joins the d sum of four gear sets with the torques v[192], v[174] and v[167]. v[2882] at the
    // end of the group does the same for the other four through v[1040].
    v[2885] = v[1051] * 100.0 + v[1050] * 100.0;
    a.StoredViscosityStack(StackClutch1);  // stores v[35]
    v[1418] = v[35] * v[34];
    // Needs v[1418] from the line above, v[1419] from the first halves and v[1420] from the second
    // halves, so it is complete only here.
    v[3] = v[1416] + v[1415] + v[1417] + v[1418] + v[1419] + v[1420];
    v[40] = v[1241] * v[35];
    v[41] = -v[40];
    // Also needs v[40], so it waits for the second clutch stack. From here one chain runs through
    // v[1045], v[1122], v[1121], v[1107], v[1067] and v[1066] to v[56]; each step reads the one
    // before it, and the signs alternate, so no step can be moved or dropped alone.
    v[1046] = -(v[51] + v[40] + v[331] + v[434] + v[446]);
    v[1045] = v[2884] * 0.01 - v[1046];
    v[1122] = v[1157] + v[313] - v[1045];
    v[1121] = -(v[1131] + v[1122]);
    v[1107] = v[1121] - v[1116];
    v[1067] = -(d[18] + v[1107]);
    v[1066] = -(v[1074] + v[1067]);
    // End of the chain above. MotorGenerator subtracts v[56] when it forms v[2802], so this group
    // has to come first.
    v[56] = v[1066] - v[111];
    v[55] = -v[56];
    v[124] = v[345] + v[40] + v[434] - (v[192] + v[174]);
    v[145] = v[132] + v[124];
    v[146] = -(v[154] + v[145]);
    v[1039] = v[74] - v[146];
    // v[1039] works out as v[74] + v[154] + v[132] + v[124], because v[146] is a negated sum that
    // is subtracted again.
    v[2882] = v[1040] * 100.0 + v[1039] * 100.0;
}

// Stands alone: it reads one input and v[16], which no group here assigns, so its place in the
// sequence does not matter to the others.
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
    // Zero counts as positive. A NaN request fails the comparison and gives 0, which selects
    // v[1190].
    iv[265] = u[0] >= 0 ? 1 : 0;
    // The only state that these statements assign; the others are just read. A positive request
    // gets the upper limit and a negative one the lower, so MotorTorqueLimits must have run. The
    // lines below use the new value, not the one the state held before.
    x[5] = iv[265] != 0 ? v[1189] : v[1190];
    v[1191] = x[5];
    v[1188] = x[5] * x[1];
    // Each stack needs its layers looked up before VoltageStack combines them. The breakpoints in
    // array 30 are stored once, ahead of the first VoltageStack call, and serve both stacks.
    a.LookUpLayers(StackInverterLoss, x[5], v[1178]);
    a.StoreVoltageBreakpoints();
    a.VoltageStack(StackInverterLoss);  // stores v[4]
    a.LookUpLayers(StackMotorLoss, x[5], v[1178]);
    a.VoltageStack(StackMotorLoss);  // stores v[5]
    v[1177] = v[5] + v[4];
    // The losses are added with their sign, so they raise a positive power and shrink the size of
    // a negative one: with losses of 1000, 20000 becomes 21000 and -20000 becomes -19000.
    v[1182] = v[1188] + v[1177];
    // The divisor is the bounded u[20] and is at least 0.1 for an ordinary number. A power of
    // 21000 at 300 gives 70.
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
    // Has to lead: v[1061] aside, the lags, speeds, pump sum and temperature lines below start
    // from values that this group stores.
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
    // These four groups interlock. The first halves supply v[260] and v[243] to stage G10, stage
    // G10 supplies v[367] to the second halves, those supply v[225] and v[208] to stage G9, and
    // stage G9 completes T6 and T5.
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
    // The pointers are taken once in the constructor and owned elsewhere. Handle, workspace and
    // arrays must outlive this object and stay in place while it is used.
    PartitionHandle* h;
    ModelWorkspace* w;
    const double* u;
    double* v;
    double* x;
    double* d;
    std::int32_t* iv;

    // Inputs are reached through Own, while locals, states and discrete values come through Base
    // of the same handle. Nothing is copied, so the equations write straight into the partition's
    // storage, even through const methods.
    PartitionAccess(PartitionHandle* handle, ModelWorkspace* workspace)
        : h(handle), w(workspace), u(Own(handle)->inputs.reals), v(Base(handle)->locals.reals),
          x(Base(handle)->states), d(Base(handle)->discrete.reals), iv(Base(handle)->locals.ints) {}

    double Lambda() const { return LambdaHomotopy(h); }
    double Max(double a, double b) const { return RealMax(a, b); }
    double Min(double a, double b) const { return RealMin(a, b); }
    void Reset() const { MemResetContext(&w->statementMemory); }
    double T1(std::int32_t slot, double x1) const {
        // The result is held as a plain double before the statement memory is reset, so nothing
        // returned to the equations points into that memory. T2, First and Second keep the same
        // order.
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
        // The size is set here and not in StoreTail or First, so StoreVector must come first for
        // an array. realValues needs room for three elements.
        a.dims[0] = 3;
        a.realValues[0] = e1;
        a.realValues[1] = e2;
        a.realValues[2] = e3;
    }
    void StoreTail(std::int32_t k, double e2, double e3) const {
        // Element 1 and the size stay as StoreVector left them.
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
        // Copies reals from v, while the voltage version below copies integers from iv into
        // intValues. The two arrays differ in element type, so the loops are not interchangeable.
        for (std::int32_t k = 0; k < 5; ++k) a.realValues[k] = v[5873 + k];
    }
    void StoreVoltageBreakpoints() const {
        MOX_Array& a = Array(30);
        a.dims[0] = 5;
        for (std::int32_t k = 0; k < 5; ++k) a.intValues[k] = iv[414 + k];
    }
    double ViscosityStack(StackIndex s, double a, double b) const {
        // The layer choice is worked out from u[12] at each call, so no stack keeps a choice from
        // an earlier one. a and b are the two coordinates of the look-up.
        return ViscosityStackValue(h, w, LayeredStacks[s], a, b, ViscosityLayerOf(u[12]));
    }
    double StoredViscosityStack(StackIndex s) const {
        // Without coordinates there is no look-up here, so the layer values of s must already be
        // in place.
        return ViscosityStackValueOfLayers(h, w, LayeredStacks[s], ViscosityLayerOf(u[12]));
    }
    // Only prepares the layers and returns nothing. VoltageStack for the same s must follow before
    // a look-up with other coordinates replaces them.
    void LookUpLayers(StackIndex s, double a, double b) const { LookUpStackLayers(h, w, LayeredStacks[s], a, b); }
    double VoltageStack(StackIndex s) const { return VoltageStackValue(h, w, LayeredStacks[s], u[20]); }
};

}  // namespace gearbox::initial
