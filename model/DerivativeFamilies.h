#pragma once
// The statement families of the derivative function: their instance rows
// (one per component, named by it) and the kernels over those rows. The
// rows give model variable numbers (v[] unless said otherwise), table slots
// and zero-crossing numbers.
// The rows' numbers are the generated model's, carried over as they stand.

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "driver/SimulationInstance.h"
#include "driver/ZeroCrossings.h"
#include "model/GearboxModel.h"
#include "runtime/CallSiteMemo.h"

namespace gearbox {

// A variable number, table slot or zero-crossing number in an instance row:
// two bytes each (every number of the model fits), so that the rows the
// evaluation reads take as few cache lines as they can.
using RowIndex = std::int16_t;

// A number as a row holds it; a number that does not fit stops the build.
consteval RowIndex RowIndexOf(std::int32_t number) {
    if (number < INT16_MIN || number > INT16_MAX) throw "the number does not fit in a row";
    return static_cast<RowIndex>(number);
}

// A variable the statements read: 'u' input, 'x' state, 'v' real variable.
struct Operand {
    char kind;
    RowIndex index;
};
constexpr bool IsVariable(Operand o) { return o.kind == 'u' || o.kind == 'x' || o.kind == 'v'; }
static_assert(('x' & 3) == 0 && ('u' & 3) == 1 && ('v' & 3) == 2);

// Leaves the model function with an error naming the operand (a row that
// reads something other than a variable); NaN should the frame let it return.
double RefuseOperand(PartitionHandle* h, Operand o);

// One call's view of the partition, with the statement helpers.
class Equations {
public:
    Equations(PartitionHandle* handle, ModelWorkspace* workspace);

    PartitionHandle* h;
    ModelWorkspace* w;
    const double* u;
    const double* x;
    double* der;
    double* v;
    std::int32_t* iv;
    double* d;
    std::int32_t* di;
    const double* preD;
    const std::int32_t* preDi;
    MOX_Array* A;
    ZeroCrossingState* crossings;
    double time;
    CallSiteMemo* memo;

    // atan, tanh and cos of the statements, each at its own call site.
    double Atan(std::int32_t site, double a) { return RememberedAtan(memo, site, a); }
    double Tanh(std::int32_t site, double a) { return RememberedTanh(memo, site, a); }
    double Cos(std::int32_t site, double a) { return RememberedCos(memo, site, a); }

    // The variables by kind, at the kind's two low bits: 'x' 0, 'u' 1, 'v' 2.
    const double* variablesOfKind[4];
    // An operand of an instance row, which the rows' check below has found to
    // be a variable: one read, without a branch on its kind.
    double VariableValue(Operand o) const { return variablesOfKind[o.kind & 3][o.index]; }

    double Value(Operand o) const {
        switch (o.kind) {
            case 'u': return u[o.index];
            case 'x': return x[o.index];
            case 'v': return v[o.index];
            default: return RefuseOperand(h, o);
        }
    }

    // The workspace's table objects and statement memory, which stay where
    // they are for the whole evaluation: one read each instead of two.
    void** objects;
    MemoryContext* statementMemory;

    void ResetStatementMemory() { MemResetContext(statementMemory); }
    // Look-ups, each followed by the reset of the statement memory; in line at
    // every statement, as the statements' own calls of the two functions.
    double T2(std::int32_t slot, double a, double b) {
        const double value = Table2DValue(h, w, static_cast<InterpolationTable2D*>(objects[slot]), a, b);
        ResetStatementMemory();
        return value;
    }
    double T1(std::int32_t slot, double a) {
        const double value = Table1DValue(h, w, static_cast<InterpolationTable1D*>(objects[slot]), 1, a);
        ResetStatementMemory();
        return value;
    }
    // A smoothed negative sign held in an inline table.
    double SignTable(std::int32_t slot, double a) { return T1(slot, a); }

    // The relation's flags after its evaluation. Both arrays are read before
    // either byte is stored, since a byte store may alias every other object.
    static void MarkEvaluated(ZeroCrossingState* z, std::int32_t i) {
        std::uint8_t* const pending = z->pending;
        std::uint8_t* const active = z->active;
        pending[i] = 1;
        active[i] = 1;
    }

    // Zero crossings: evaluated through the driver, or skipped.
    void Cross(std::int32_t i, double a, double b);
    void Skip(std::int32_t i) { crossings->active[i] = 0; }
    std::int32_t Sign(std::int32_t i) const { return crossings->currentSign[i]; }

    // Limiters: the crossings of source s (upper s > hi, lower s < lo, the lower
    // one skipped while the upper holds), then the output from their signs.
    // The bound that holds: 1 the upper one, -1 the lower one, 0 neither (the
    // sign of the upper crossing as just evaluated decides, which the
    // evaluation of the lower one leaves as it is).
    [[gnu::always_inline]] int LimiterCrossings(std::int32_t upper, std::int32_t lower, double s, double lo,
                                                double hi) {
        // The driver's evaluation leaves the partition and its crossing state where they are.
        PartitionInstance* const partition = h->basePartition;
        ZeroCrossingState* const z = crossings;
        ZeroCrossing(s, hi, upper, partition);
        MarkEvaluated(z, upper);
        if (z->currentSign[upper] > 0) {
            z->active[lower] = 0;
            return 1;
        }
        ZeroCrossing(s, lo, lower, partition);
        MarkEvaluated(z, lower);
        return z->currentSign[lower] < 0 ? -1 : 0;
    }
    // Both at once where the output follows the crossings directly.
    [[gnu::always_inline]] double Limited(std::int32_t upper, std::int32_t lower, double s, double lo, double hi) {
        const int bound = LimiterCrossings(upper, lower, s, lo, hi);
        return bound > 0 ? hi : bound < 0 ? lo : s;
    }
    double LimiterOutput(std::int32_t upper, std::int32_t lower, double s, double lo, double hi) const {
        if (Sign(upper) > 0) return hi;
        if (Sign(lower) < 0) return lo;
        return s;
    }

    // Which value the viscosity stacks give, from crossings 0, 1 and 2.
    // Crossing 0: u[12] < 8.5e-06, crossing 1: u[12] >= 7.81e-05, crossing 2: u[12] < 8.5e-06.
    StackLayer ViscosityLayer() const {
        if (Sign(0) >= 0 && Sign(1) < 0) return StackLayer::Interpolated;
        if (Sign(2) < 0) return StackLayer::First;
        return StackLayer::Last;
    }
    // The layer as crossings 0 to 2 give it, taken when the evaluation begins
    // and again once they are evaluated; nothing else evaluates them.
    StackLayer viscosityLayer;
    double ViscosityStack(std::int32_t stack, double a, double b) {
        return ViscosityStackValue(h, w, LayeredStacks[stack], a, b, viscosityLayer);
    }

    // The sampled hold j: flag copy and the value held since the last sample.
    [[gnu::always_inline]] void Hold(std::int32_t j) {
        di[12 + 2 * j] = di[11 + 2 * j];
        if (di[12 + 2 * j] != 0 && preDi[12 + 2 * j] == 0)
            d[2 * j + 1] = preD[2 * j];
        else
            d[2 * j + 1] = preD[2 * j + 1];
    }
};

// Call sites of atan, tanh and cos (Equations::Atan and the others): the
// smoothed angles of the bearing geometry first, in evaluation order, each
// with one tanh and one atan site of the same number.
constexpr std::int32_t SmoothedAngleCount = 14;
enum AtanSite : std::int32_t { AtanSiteOddShaft373 = SmoothedAngleCount, AtanSiteOddShaft372 };
enum TanhSite : std::int32_t {
    TanhSiteOddShaft = SmoothedAngleCount, TanhSiteFinalDrive1Split, TanhSiteOutputShaftSplit,
    TanhSiteFinalDrive2Split, TanhSiteClutch2, TanhSiteClutch1, TanhSiteOilPump,
};
static_assert(AtanSiteOddShaft372 < CallSiteMemoAtanSites && TanhSiteOilPump < CallSiteMemoTanhSites);
constexpr std::int32_t CosSiteCount = 8;
static_assert(CosSiteCount <= CallSiteMemoCosSites);

// ---- gear-loss blocks ------------------------------------------------------------

constexpr double SpeedLimitLow = 1e-06;
constexpr double SpeedLimitHigh = 10000;
constexpr double LossLimitLow = 0;
constexpr double LossLimitHigh = 1000;

// Field names are the statements' variable names; v[] unless said otherwise.
struct MeshFactor {
    RowIndex slot;       // 1-D table of the mesh's K file
    RowIndex hold;       // copy of the held mesh torque
    RowIndex factor;     // the table's value at it
    RowIndex magnitude;  // |factor|; -1: none (the gear stages)
};
struct GearLoss {
    const char* name;
    RowIndex lossState;  // x[]: the lagged loss torque
    Operand speed;           // shaft speed, rad/s
    RowIndex n, nm, nL, r;  // speed in rpm, |n|, |n| limited, sign n / nL
    RowIndex speedUpper, speedLower;  // crossings of the speed limiter
    RowIndex meshTorque, held;  // d[]: mesh torque and its sampled hold
    RowIndex Mm, P, PL, T;  // |mesh torque|, stack loss, loss limited, loss torque
    RowIndex lossUpper, lossLower;  // crossings of the loss limiter
    RowIndex lagRate;    // derivative of lossState
    RowIndex stack;      // viscosity stack of the loss, at (Mm, nm)
    MeshFactor tab2, tab1;
    RowIndex tab3Slot, k3;  // "tab3" of the K file at the mesh torque, and its value
};
enum GearMesh : std::int32_t { MeshS4, MeshS7, MeshSrev, MeshS1, MeshS5, MeshS2, MeshS6, MeshS3, MeshG9, MeshG10, MeshG11 };
constexpr std::int32_t GearMeshCount = 11;

inline constexpr GearLoss GearLosses[GearMeshCount] = {
    {.name = "S4/G4", .lossState = 44, .speed = {'x', 2}, .n = 950, .nm = 944, .nL = 945, .r = 943,
        .speedUpper = 31, .speedLower = 32, .meshTorque = 14, .held = 15, .Mm = 941, .P = 946, .PL = 948, .T = 949,
        .lossUpper = 33, .lossLower = 34, .lagRate = 2873, .stack = StackG4,
        .tab2 = {.slot = 8, .hold = 1238, .factor = 1313, .magnitude = 928},
        .tab1 = {.slot = 100, .hold = 1237, .factor = 1312, .magnitude = 927}, .tab3Slot = 101, .k3 = 1314},  // G4K.txt
    {.name = "S7/G7", .lossState = 41, .speed = {'x', 3}, .n = 890, .nm = 884, .nL = 885, .r = 883,
        .speedUpper = 27, .speedLower = 28, .meshTorque = 12, .held = 13, .Mm = 881, .P = 886, .PL = 888, .T = 889,
        .lossUpper = 29, .lossLower = 30, .lagRate = 2867, .stack = StackG7,
        .tab2 = {.slot = 88, .hold = 1233, .factor = 1306, .magnitude = 868},
        .tab1 = {.slot = 121, .hold = 1232, .factor = 1305, .magnitude = 867}, .tab3Slot = 122, .k3 = 1307},  // G7K.txt
    {.name = "Srev/Grev", .lossState = 38, .speed = {'x', 2}, .n = 828, .nm = 822, .nL = 823, .r = 821,
        .speedUpper = 23, .speedLower = 24, .meshTorque = 10, .held = 11, .Mm = 819, .P = 824, .PL = 826, .T = 827,
        .lossUpper = 25, .lossLower = 26, .lagRate = 2860, .stack = StackGrev,
        .tab2 = {.slot = 140, .hold = 1228, .factor = 1299, .magnitude = 806},
        .tab1 = {.slot = 139, .hold = 1227, .factor = 1298, .magnitude = 805}, .tab3Slot = 141, .k3 = 1300},  // GrevK.txt
    {.name = "S1/G1", .lossState = 35, .speed = {'x', 3}, .n = 766, .nm = 760, .nL = 761, .r = 759,
        .speedUpper = 19, .speedLower = 20, .meshTorque = 8, .held = 9, .Mm = 757, .P = 762, .PL = 764, .T = 765,
        .lossUpper = 21, .lossLower = 22, .lagRate = 2853, .stack = StackG1,
        .tab2 = {.slot = 163, .hold = 1223, .factor = 1292, .magnitude = 745},
        .tab1 = {.slot = 161, .hold = 1222, .factor = 1291, .magnitude = 744}, .tab3Slot = 164, .k3 = 1293},  // G1K.txt
    {.name = "S5/G5", .lossState = 32, .speed = {'x', 3}, .n = 705, .nm = 699, .nL = 700, .r = 698,
        .speedUpper = 15, .speedLower = 16, .meshTorque = 6, .held = 7, .Mm = 696, .P = 701, .PL = 703, .T = 704,
        .lossUpper = 17, .lossLower = 18, .lagRate = 2847, .stack = StackG5,
        .tab2 = {.slot = 178, .hold = 1218, .factor = 1285, .magnitude = 683},
        .tab1 = {.slot = 78, .hold = 1217, .factor = 1284, .magnitude = 682}, .tab3Slot = 179, .k3 = 1286},  // G5K.txt
    {.name = "S2/G2", .lossState = 29, .speed = {'x', 2}, .n = 643, .nm = 637, .nL = 638, .r = 636,
        .speedUpper = 11, .speedLower = 12, .meshTorque = 4, .held = 5, .Mm = 634, .P = 639, .PL = 641, .T = 642,
        .lossUpper = 13, .lossLower = 14, .lagRate = 2840, .stack = StackG2,
        .tab2 = {.slot = 196, .hold = 1213, .factor = 1278, .magnitude = 621},
        .tab1 = {.slot = 195, .hold = 1212, .factor = 1277, .magnitude = 620}, .tab3Slot = 197, .k3 = 1279},  // G2K.txt
    {.name = "S6/G6", .lossState = 26, .speed = {'x', 2}, .n = 581, .nm = 575, .nL = 576, .r = 574,
        .speedUpper = 7, .speedLower = 8, .meshTorque = 2, .held = 3, .Mm = 572, .P = 577, .PL = 579, .T = 580,
        .lossUpper = 9, .lossLower = 10, .lagRate = 2833, .stack = StackG6,
        .tab2 = {.slot = 144, .hold = 1208, .factor = 1271, .magnitude = 559},
        .tab1 = {.slot = 214, .hold = 1207, .factor = 1270, .magnitude = 558}, .tab3Slot = 216, .k3 = 1272},  // G6K.txt
    {.name = "S3/G3", .lossState = 23, .speed = {'x', 3}, .n = 519, .nm = 513, .nL = 514, .r = 512,
        .speedUpper = 3, .speedLower = 4, .meshTorque = 0, .held = 1, .Mm = 510, .P = 515, .PL = 517, .T = 518,
        .lossUpper = 5, .lossLower = 6, .lagRate = 2826, .stack = StackG3,
        .tab2 = {.slot = 230, .hold = 1203, .factor = 1264, .magnitude = 498},
        .tab1 = {.slot = 228, .hold = 1202, .factor = 1263, .magnitude = 497}, .tab3Slot = 190, .k3 = 1265},  // G3K.txt
    {.name = "G9", .lossState = 49, .speed = {'v', 2808}, .n = 1028, .nm = 1022, .nL = 1023, .r = 1021,
        .speedUpper = 43, .speedLower = 44, .meshTorque = 20, .held = 21, .Mm = 1019, .P = 1024, .PL = 1026,
        .T = 1027, .lossUpper = 45, .lossLower = 46, .lagRate = 2881, .stack = StackG9,
        .tab2 = {.slot = 25, .hold = 1329, .factor = 1326, .magnitude = -1},
        .tab1 = {.slot = 28, .hold = 1328, .factor = 1325, .magnitude = -1}, .tab3Slot = 73, .k3 = 1327},  // G9K.txt
    {.name = "G10", .lossState = 47, .speed = {'v', 2809}, .n = 996, .nm = 990, .nL = 991, .r = 989,
        .speedUpper = 35, .speedLower = 36, .meshTorque = 16, .held = 17, .Mm = 987, .P = 992, .PL = 994, .T = 995,
        .lossUpper = 37, .lossLower = 38, .lagRate = 2879, .stack = StackG10,
        .tab2 = {.slot = 0, .hold = 1319, .factor = 1316, .magnitude = -1},
        .tab1 = {.slot = 79, .hold = 1318, .factor = 1315, .magnitude = -1}, .tab3Slot = 87, .k3 = 1317},  // G10K.txt
    {.name = "G11", .lossState = 48, .speed = {'v', 2883}, .n = 1013, .nm = 1007, .nL = 1008, .r = 1006,
        .speedUpper = 39, .speedLower = 40, .meshTorque = 18, .held = 19, .Mm = 1004, .P = 1009, .PL = 1011,
        .T = 1012, .lossUpper = 41, .lossLower = 42, .lagRate = 2880, .stack = StackG11,
        .tab2 = {.slot = 2, .hold = 1324, .factor = 1321, .magnitude = -1},
        .tab1 = {.slot = 3, .hold = 1323, .factor = 1320, .magnitude = -1}, .tab3Slot = 80, .k3 = 1322},  // G11K.txt
};

// The sampled hold of a mesh: d[2j + 1] holds d[2j].
constexpr std::int32_t HoldOf(const GearLoss& mesh) { return (mesh.held - 1) / 2; }

void GearSpeedBlock(Equations& e, const GearLoss& mesh);
void GearMeshFactors(Equations& e, const GearLoss& mesh);
void GearLossMagnitude(Equations& e, const GearLoss& mesh);
// Loss from the viscosity stack at (|mesh torque|, |n|), limited, times the
// speed sign, and the rate of the loss state.
void GearLossStackLimitAndLag(Equations& e, const GearLoss& mesh);
// Its earlier name, which the model tests still call.
inline void GearLossLag(Equations& e, const GearLoss& mesh) { GearLossStackLimitAndLag(e, mesh); }
void GearLossTab3(Equations& e, const GearLoss& mesh);
// The whole loss block in order.
void GearLossBlock(Equations& e, const GearLoss& mesh);

// ---- synchroniser gear sets ------------------------------------------------------

struct SynchroSet {
    const char* name;
    const char* component;
    RowIndex forceState, forceInput;  // x[], u[]: the lagged shift force and its demand
    RowIndex F5, forceRate;  // 5 x force, derivative of forceState
    RowIndex shaft;  // x[]: shaft speed, rad/s
    double ratio;        // gear speed over shaft speed
    RowIndex gearSpeedRadPerS;  // gear speed, rad/s; -1: the shaft speed itself (no ratio)
    RowIndex gearSpeedRpm, gearSpeedRpmMagnitude;  // gear speed in rpm and its magnitude
    RowIndex gearDragSlot, gearDrag;  // gear drag table (SG file) at (|gear speed| in rpm, viscosity), its value
    RowIndex gearSignSlot, gearSign;  // sign table at the gear speed in rad/s, its value
    RowIndex gearDragTorque;  // gearSign * gearDrag
    RowIndex torqueState;  // x[]: the lagged synchroniser torque
    RowIndex outputSpeed;  // speed of the set's output side, rad/s
    RowIndex outputSpeedRpmMagnitude, dw, slipRpm;  // |output speed| in rpm, slip in rad/s and in rpm
    RowIndex stack;  // synchroniser viscosity stack at (outputSpeedRpmMagnitude, slipRpm)
    RowIndex sD, sT;  // its value, F5 + sD
    RowIndex slipSignSlot, slipSign;  // sign table at the slip in rad/s, its value
    RowIndex sTq, torqueRate;  // synchroniser torque slipSign * sT, derivative of torqueState
    RowIndex dragSlipRadPerS, dragSlipRpm;  // slip of the drags in rad/s and in rpm
    RowIndex dragSignSlot, dragSign;  // sign table at dragSlipRpm, its value
    RowIndex dragSlipRpmMagnitude;  // |dragSlipRpm|
    RowIndex speedDragSlot, speedDrag;  // speed drag table (N file) at (viscosity, dragSlipRpmMagnitude), its value
    RowIndex loadDragSlot, loadDrag;  // load drag table (N file) at the mesh magnitudes, its value
    RowIndex drag, nTq, tA, tB;  // loadDrag + speedDrag, dragSign * drag, -(torqueState + nTq), gearDragTorque + tA
    double c;        // 0: none
    RowIndex tC; // -1: none, the mesh torque is -(tB + x_L)
    RowIndex meshTorque;  // d[]
    RowIndex lossState;   // x[]
    bool reversedSlip;  // dragSlipRadPerS = gear - output speed, dragSlipRpm = it * (-K)
    GearMesh mesh;      // the set's gear mesh in GearLosses
};
constexpr std::int32_t SynchroSetCount = 8;

inline constexpr SynchroSet SynchroSets[SynchroSetCount] = {
    {.name = "S4/G4", .component = "gear_Synchro_Set_Upper8", .forceState = 46, .forceInput = 4, .F5 = 980,
        .forceRate = 2877, .shaft = 2, .ratio = 0.9803921568627451, .gearSpeedRadPerS = 2875, .gearSpeedRpm = 962,
        .gearSpeedRpmMagnitude = 961, .gearDragSlot = 95, .gearDrag = 964, .gearSignSlot = 59, .gearSign = 1239,
        .gearDragTorque = 970, .torqueState = 45, .outputSpeed = 2808, .outputSpeedRpmMagnitude = 974, .dw = 2878,
        .slipRpm = 975, .stack = StackS4, .sD = 976, .sT = 981, .slipSignSlot = 94, .slipSign = 1240, .sTq = 982,
        .torqueRate = 2876, .dragSlipRadPerS = 2872, .dragSlipRpm = 930, .dragSignSlot = 103, .dragSign = 1236,
        .dragSlipRpmMagnitude = 925, .speedDragSlot = 35, .speedDrag = 926, .loadDragSlot = 102, .loadDrag = 929,
        .drag = 932, .nTq = 936, .tA = 939, .tB = 953, .c = -0.9803921568627451, .tC = 952, .meshTorque = 14,
        .lossState = 44, .reversedSlip = false, .mesh = MeshS4},  // SG4.txt, N11.txt
    {.name = "S7/G7", .component = "gear_Synchro_Set_Upper7", .forceState = 43, .forceInput = 11, .F5 = 918,
        .forceRate = 2870, .shaft = 3, .ratio = 1.0, .gearSpeedRadPerS = -1, .gearSpeedRpm = 901,
        .gearSpeedRpmMagnitude = 900, .gearDragSlot = 110, .gearDrag = 903, .gearSignSlot = 86, .gearSign = 1234,
        .gearDragTorque = 908, .torqueState = 42, .outputSpeed = 2808, .outputSpeedRpmMagnitude = 912, .dw = 2871,
        .slipRpm = 913, .stack = StackS7, .sD = 914, .sT = 919, .slipSignSlot = 109, .slipSign = 1235, .sTq = 920,
        .torqueRate = 2869, .dragSlipRadPerS = 2866, .dragSlipRpm = 870, .dragSignSlot = 126, .dragSign = 1231,
        .dragSlipRpmMagnitude = 865, .speedDragSlot = 125, .speedDrag = 866, .loadDragSlot = 123, .loadDrag = 869,
        .drag = 872, .nTq = 876, .tA = 879, .tB = 892, .c = 0.0, .tC = -1, .meshTorque = 12, .lossState = 41,
        .reversedSlip = false, .mesh = MeshS7},  // SG7.txt, N5.txt
    {.name = "Srev/Grev", .component = "gear_Synchro_Set_Upper6", .forceState = 40, .forceInput = 10, .F5 = 858,
        .forceRate = 2864, .shaft = 2, .ratio = -0.3492063492063492, .gearSpeedRadPerS = 2862, .gearSpeedRpm = 840,
        .gearSpeedRpmMagnitude = 839, .gearDragSlot = 131, .gearDrag = 842, .gearSignSlot = 14, .gearSign = 1229,
        .gearDragTorque = 848, .torqueState = 39, .outputSpeed = 2808, .outputSpeedRpmMagnitude = 852, .dw = 2865,
        .slipRpm = 853, .stack = StackSrev, .sD = 854, .sT = 859, .slipSignSlot = 130, .slipSign = 1230, .sTq = 860,
        .torqueRate = 2863, .dragSlipRadPerS = 2859, .dragSlipRpm = 808, .dragSignSlot = 47, .dragSign = 1226,
        .dragSlipRpmMagnitude = 803, .speedDragSlot = 143, .speedDrag = 804, .loadDragSlot = 142, .loadDrag = 807,
        .drag = 810, .nTq = 814, .tA = 817, .tB = 831, .c = 0.3492063492063492, .tC = 830, .meshTorque = 10,
        .lossState = 38, .reversedSlip = false, .mesh = MeshSrev},  // SGrev.txt, N2.txt
    {.name = "S1/G1", .component = "gear_Synchro_Set_Upper3", .forceState = 37, .forceInput = 7, .F5 = 796,
        .forceRate = 2857, .shaft = 3, .ratio = 0.2857142857142857, .gearSpeedRadPerS = 2855, .gearSpeedRpm = 778,
        .gearSpeedRpmMagnitude = 777, .gearDragSlot = 90, .gearDrag = 780, .gearSignSlot = 152, .gearSign = 1224,
        .gearDragTorque = 786, .torqueState = 36, .outputSpeed = 2808, .outputSpeedRpmMagnitude = 790, .dw = 2858,
        .slipRpm = 791, .stack = StackS1, .sD = 792, .sT = 797, .slipSignSlot = 151, .slipSign = 1225, .sTq = 798,
        .torqueRate = 2856, .dragSlipRadPerS = 756, .dragSlipRpm = 747, .dragSignSlot = 167, .dragSign = 1221,
        .dragSlipRpmMagnitude = 742, .speedDragSlot = 166, .speedDrag = 743, .loadDragSlot = 165, .loadDrag = 746,
        .drag = 749, .nTq = 752, .tA = 755, .tB = 769, .c = -0.2857142857142857, .tC = 768, .meshTorque = 8,
        .lossState = 35, .reversedSlip = true, .mesh = MeshS1},  // SG1.txt, N12.txt
    {.name = "S5/G5", .component = "gear_Synchro_Set_Lower5", .forceState = 34, .forceInput = 9, .F5 = 735,
        .forceRate = 2851, .shaft = 3, .ratio = 0.9777777777777777, .gearSpeedRadPerS = 2849, .gearSpeedRpm = 717,
        .gearSpeedRpmMagnitude = 716, .gearDragSlot = 172, .gearDrag = 719, .gearSignSlot = 173, .gearSign = 1219,
        .gearDragTorque = 725, .torqueState = 33, .outputSpeed = 2809, .outputSpeedRpmMagnitude = 729, .dw = 2852,
        .slipRpm = 730, .stack = StackS5, .sD = 731, .sT = 736, .slipSignSlot = 68, .slipSign = 1220, .sTq = 737,
        .torqueRate = 2850, .dragSlipRadPerS = 2846, .dragSlipRpm = 685, .dragSignSlot = 182, .dragSign = 1216,
        .dragSlipRpmMagnitude = 680, .speedDragSlot = 181, .speedDrag = 681, .loadDragSlot = 180, .loadDrag = 684,
        .drag = 687, .nTq = 691, .tA = 694, .tB = 708, .c = -0.9777777777777777, .tC = 707, .meshTorque = 6,
        .lossState = 32, .reversedSlip = false, .mesh = MeshS5},  // SG5.txt, N4.txt
    {.name = "S2/G2", .component = "gear_Synchro_Set_Lower4", .forceState = 31, .forceInput = 8, .F5 = 673,
        .forceRate = 2844, .shaft = 2, .ratio = 0.360655737704918, .gearSpeedRadPerS = 2842, .gearSpeedRpm = 655,
        .gearSpeedRpmMagnitude = 654, .gearDragSlot = 187, .gearDrag = 657, .gearSignSlot = 188, .gearSign = 1214,
        .gearDragTorque = 663, .torqueState = 30, .outputSpeed = 2809, .outputSpeedRpmMagnitude = 667, .dw = 2845,
        .slipRpm = 668, .stack = StackS2, .sD = 669, .sT = 674, .slipSignSlot = 186, .slipSign = 1215, .sTq = 675,
        .torqueRate = 2843, .dragSlipRadPerS = 2839, .dragSlipRpm = 623, .dragSignSlot = 202, .dragSign = 1211,
        .dragSlipRpmMagnitude = 618, .speedDragSlot = 201, .speedDrag = 619, .loadDragSlot = 200, .loadDrag = 622,
        .drag = 625, .nTq = 629, .tA = 632, .tB = 646, .c = -0.360655737704918, .tC = 645, .meshTorque = 4,
        .lossState = 29, .reversedSlip = false, .mesh = MeshS2},  // SG2.txt, N10.txt
    {.name = "S6/G6", .component = "gear_Synchro_Set_Lower2", .forceState = 28, .forceInput = 6, .F5 = 611,
        .forceRate = 2837, .shaft = 2, .ratio = 1.1904761904761905, .gearSpeedRadPerS = 2835, .gearSpeedRpm = 593,
        .gearSpeedRpmMagnitude = 592, .gearDragSlot = 199, .gearDrag = 595, .gearSignSlot = 209, .gearSign = 1209,
        .gearDragTorque = 601, .torqueState = 27, .outputSpeed = 2809, .outputSpeedRpmMagnitude = 605, .dw = 2838,
        .slipRpm = 606, .stack = StackS6, .sD = 607, .sT = 612, .slipSignSlot = 208, .slipSign = 1210, .sTq = 613,
        .torqueRate = 2836, .dragSlipRadPerS = 2832, .dragSlipRpm = 561, .dragSignSlot = 117, .dragSign = 1206,
        .dragSlipRpmMagnitude = 556, .speedDragSlot = 61, .speedDrag = 557, .loadDragSlot = 217, .loadDrag = 560,
        .drag = 563, .nTq = 567, .tA = 570, .tB = 584, .c = -1.1904761904761905, .tC = 583, .meshTorque = 2,
        .lossState = 26, .reversedSlip = false, .mesh = MeshS6},  // SG6.txt, N3.txt
    {.name = "S3/G3", .component = "gear_Synchro_Set_Lower1", .forceState = 25, .forceInput = 5, .F5 = 549,
        .forceRate = 2830, .shaft = 3, .ratio = 0.54, .gearSpeedRadPerS = 2828, .gearSpeedRpm = 531,
        .gearSpeedRpmMagnitude = 530, .gearDragSlot = 221, .gearDrag = 533, .gearSignSlot = 222, .gearSign = 1204,
        .gearDragTorque = 539, .torqueState = 24, .outputSpeed = 2809, .outputSpeedRpmMagnitude = 543, .dw = 2831,
        .slipRpm = 544, .stack = StackS3, .sD = 545, .sT = 550, .slipSignSlot = 44, .slipSign = 1205, .sTq = 551,
        .torqueRate = 2829, .dragSlipRadPerS = 509, .dragSlipRpm = 500, .dragSignSlot = 231, .dragSign = 1201,
        .dragSlipRpmMagnitude = 495, .speedDragSlot = 135, .speedDrag = 496, .loadDragSlot = 229, .loadDrag = 499,
        .drag = 502, .nTq = 505, .tA = 508, .tB = 522, .c = -0.54, .tC = 521, .meshTorque = 0, .lossState = 23,
        .reversedSlip = true, .mesh = MeshS3},  // SG3.txt, N13.txt
};

// The gear mesh of synchroniser set `set`.
inline const GearLoss& MeshOf(std::int32_t set) { return GearLosses[SynchroSets[set].mesh]; }

void SynchroDragBlock(Equations& e, const SynchroSet& set);
void SynchroBlock(Equations& e, const SynchroSet& set);
void SynchroMeshTorque(Equations& e, const SynchroSet& set);

// ---- bearing forces --------------------------------------------------------------

// F = sqrt((k1 a) k1 + (k2 b + sign k3 c)^2) of one mesh.
struct ForceMagnitude {
    std::int32_t F, k1, k2, k3;
    double a, b, sign, c;
};
constexpr std::int32_t ForceMagnitudeCount = 36;
inline constexpr ForceMagnitude ForceMagnitudes[ForceMagnitudeCount] = {
    {.F = 379, .k1 = 1312, .k2 = 1313, .k3 = 1314, .a = 0.3060208235020372, .b = 0.553191489, .sign = -1.0,
        .c = 0.180364665},  // S4/G4
    {.F = 378, .k1 = 1312, .k2 = 1313, .k3 = 1314, .a = 0.1996378455020371, .b = 0.44680851099999996, .sign = 1.0,
        .c = 0.180364665},  // S4/G4
    {.F = 360, .k1 = 1312, .k2 = 1313, .k3 = 1314, .a = 0.21633315299080585, .b = 0.465116279, .sign = 1.0,
        .c = 0.182717692},  // S4/G4
    {.F = 359, .k1 = 1312, .k2 = 1313, .k3 = 1314, .a = 0.28610059499080576, .b = 0.5348837209999999,
        .sign = -1.0, .c = 0.182717692},  // S4/G4
    {.F = 377, .k1 = 1298, .k2 = 1299, .k3 = 1300, .a = 0.07021917012099999, .b = 0.264989, .sign = -1.0,
        .c = 0.23746},  // Srev/Grev
    {.F = 376, .k1 = 1298, .k2 = 1299, .k3 = 1300, .a = 0.5402411701210001, .b = 0.7350110000000001, .sign = 1.0,
        .c = 0.23746},  // Srev/Grev
    {.F = 358, .k1 = 1298, .k2 = 1299, .k3 = 1300, .a = 0.012717523984, .b = 0.112772, .sign = 1.0,
        .c = 0.242434},  // Srev/Grev
    {.F = 357, .k1 = 1298, .k2 = 1299, .k3 = 1300, .a = 0.787173523984, .b = 0.887228, .sign = -1.0,
        .c = 0.242434},  // Srev/Grev
    {.F = 375, .k1 = 1291, .k2 = 1292, .k3 = 1293, .a = 0.7985513802209143, .b = 0.893617021, .sign = -1.0,
        .c = 0.269636831},  // S1/G1
    {.F = 374, .k1 = 1291, .k2 = 1292, .k3 = 1293, .a = 0.01131733822091445, .b = 0.10638297900000004,
        .sign = 1.0, .c = 0.269636831},  // S1/G1
    {.F = 352, .k1 = 1291, .k2 = 1292, .k3 = 1293, .a = 0.7009194153553272, .b = 0.837209302, .sign = 1.0,
        .c = 0.085141139},  // S1/G1
    {.F = 351, .k1 = 1291, .k2 = 1292, .k3 = 1293, .a = 0.026500811355327208, .b = 0.162790698, .sign = -1.0,
        .c = 0.085141139},  // S1/G1
    {.F = 400, .k1 = 1284, .k2 = 1285, .k3 = 1286, .a = 0.87890625, .b = 0.9375, .sign = -1.0, .c = 0.166101351},  // S5/G5
    {.F = 399, .k1 = 1284, .k2 = 1285, .k3 = 1286, .a = 0.00390625, .b = 0.0625, .sign = 1.0, .c = 0.166101351},  // S5/G5
    {.F = 356, .k1 = 1284, .k2 = 1285, .k3 = 1286, .a = 0.8226068141568414, .b = 0.906976744, .sign = 1.0,
        .c = 0.166398492},  // S5/G5
    {.F = 355, .k1 = 1284, .k2 = 1285, .k3 = 1286, .a = 0.008653326156841546, .b = 0.09302325600000005,
        .sign = -1.0, .c = 0.166398492},  // S5/G5
    {.F = 398, .k1 = 1277, .k2 = 1278, .k3 = 1279, .a = 0.06518786784608421, .b = 0.255319149, .sign = -1.0,
        .c = 0.233416958},  // S2/G2
    {.F = 397, .k1 = 1277, .k2 = 1278, .k3 = 1279, .a = 0.5545495698460843, .b = 0.744680851, .sign = 1.0,
        .c = 0.233416958},  // S2/G2
    {.F = 354, .k1 = 1277, .k2 = 1278, .k3 = 1279, .a = 0.019469983852893457, .b = 0.139534884, .sign = 1.0,
        .c = 0.124730302},  // S2/G2
    {.F = 353, .k1 = 1277, .k2 = 1278, .k3 = 1279, .a = 0.7404002158528934, .b = 0.860465116, .sign = -1.0,
        .c = 0.124730302},  // S2/G2
    {.F = 396, .k1 = 1270, .k2 = 1271, .k3 = 1272, .a = 0.2934027781388889, .b = 0.541666667, .sign = -1.0,
        .c = 0.164059361},  // S6/G6
    {.F = 395, .k1 = 1270, .k2 = 1271, .k3 = 1272, .a = 0.2100694441388889, .b = 0.458333333, .sign = 1.0,
        .c = 0.164059361},  // S6/G6
    {.F = 350, .k1 = 1270, .k2 = 1271, .k3 = 1272, .a = 0.21633315299080585, .b = 0.465116279, .sign = 1.0,
        .c = 0.168677923},  // S6/G6
    {.F = 349, .k1 = 1270, .k2 = 1271, .k3 = 1272, .a = 0.28610059499080576, .b = 0.5348837209999999,
        .sign = -1.0, .c = 0.168677923},  // S6/G6
    {.F = 394, .k1 = 1263, .k2 = 1264, .k3 = 1265, .a = 0.40742417339972836, .b = 0.638297872, .sign = -1.0,
        .c = 0.205775476},  // S3/G3
    {.F = 393, .k1 = 1263, .k2 = 1264, .k3 = 1265, .a = 0.13082842939972839, .b = 0.361702128, .sign = 1.0,
        .c = 0.205775476},  // S3/G3
    {.F = 348, .k1 = 1263, .k2 = 1264, .k3 = 1265, .a = 0.31151974053001624, .b = 0.558139535, .sign = 1.0,
        .c = 0.154943084},  // S3/G3
    {.F = 347, .k1 = 1263, .k2 = 1264, .k3 = 1265, .a = 0.1952406705300162, .b = 0.441860465, .sign = -1.0,
        .c = 0.154943084},  // S3/G3
    {.F = 413, .k1 = 1325, .k2 = 1326, .k3 = 1327, .a = 0.7034339222934443, .b = 0.838709677, .sign = -1.0,
        .c = 0.684085714},  // G9
    {.F = 412, .k1 = 1325, .k2 = 1326, .k3 = 1327, .a = 0.026014568293444333, .b = 0.161290323, .sign = 1.0,
        .c = 0.684085714},  // G9
    {.F = 381, .k1 = 1325, .k2 = 1326, .k3 = 1327, .a = 0.015625, .b = 0.125, .sign = 1.0, .c = 0.140865476},  // G9
    {.F = 380, .k1 = 1325, .k2 = 1326, .k3 = 1327, .a = 0.765625, .b = 0.875, .sign = -1.0, .c = 0.140865476},  // G9
    {.F = 411, .k1 = 1315, .k2 = 1316, .k3 = 1317, .a = 0.7034339222934443, .b = 0.838709677, .sign = -1.0,
        .c = 0.683819505},  // G10
    {.F = 410, .k1 = 1315, .k2 = 1316, .k3 = 1317, .a = 0.026014568293444333, .b = 0.161290323, .sign = 1.0,
        .c = 0.683819505},  // G10
    {.F = 392, .k1 = 1315, .k2 = 1316, .k3 = 1317, .a = 0.016296966833861476, .b = 0.127659574, .sign = 1.0,
        .c = 0.111123305},  // G10
    {.F = 391, .k1 = 1315, .k2 = 1316, .k3 = 1317, .a = 0.7609778188338616, .b = 0.8723404260000001, .sign = -1.0,
        .c = 0.111123305},  // G10
};
// First row of each mesh's four.
enum MagnitudeGroup : std::int32_t {
    MagnitudesS4 = 0, MagnitudesSrev = 4, MagnitudesS1 = 8, MagnitudesS5 = 12, MagnitudesS2 = 16,
    MagnitudesS6 = 20, MagnitudesS3 = 24, MagnitudesG9 = 28, MagnitudesG10 = 32,
};

// In line at each statement, whose row is a constant: its numbers and
// factors become part of the code instead of reads of the row table.
[[gnu::always_inline]] inline void ForceMagnitudeAt(Equations& e, const ForceMagnitude& f) {
    double* v = e.v;
    const double side = f.sign < 0 ? v[f.k2] * f.b - v[f.k3] * f.c : v[f.k2] * f.b + v[f.k3] * f.c;
    v[f.F] = std::sqrt((v[f.k1] * f.a) * v[f.k1] + side * side);
}
template <std::int32_t Row>
[[gnu::always_inline]] inline void ForceMagnitudeOf(Equations& e) {
    static_assert(Row >= 0 && Row < ForceMagnitudeCount);
    ForceMagnitudeAt(e, ForceMagnitudes[Row]);
}
// The same for a row chosen at run time.
void ForceMagnitudeOf(Equations& e, std::int32_t row);
void TemperaturePreloads(Equations& e);
// Pinion shaft of final drive 1: angles, resultants, axial split, load lags.
void FinalDrive1Geometry(Equations& e);
// Output shaft: the loads up to the T6 inputs, then the one T5 needs.
void OutputShaftLoads(Equations& e);
void OutputShaftLoadT5(Equations& e);
// Axial sums of final drive 2 and of the input shafts, its angles and magnitudes.
void FinalDrive2AndInputShaftAxialSums(Equations& e);
// Pinion shaft of final drive 2: angles, resultants, axial split, load lags.
void FinalDrive2Loads(Equations& e);
// Radial resultants of the two input shafts (with the A2 and A1 load inputs).
void OddShaftResultant(Equations& e);
void EvenShaftResultant(Equations& e);

// ---- drag and bearing losses -----------------------------------------------------

// The sign tables read rad/s for some elements, rpm for others.
enum class SignOf : std::int32_t { RadPerSecond, Rpm };

// A load input of a bearing table.
enum class LoadFrom : std::int32_t { Constant, Source, MagnitudeOfSource };
struct PairLoad {
    LoadFrom from;
    RowIndex variable;  // MagnitudeOfSource: where mag(source) is stored
    Operand source;
    double constant;
};
constexpr PairLoad ConstantLoad(double value) { return {LoadFrom::Constant, -1, {'v', -1}, value}; }
constexpr PairLoad SourceLoad(Operand source) { return {LoadFrom::Source, -1, source, 0.0}; }
consteval PairLoad MagnitudeLoad(std::int32_t variable, Operand source) {
    return {LoadFrom::MagnitudeOfSource, RowIndexOf(variable), source, 0.0};
}
struct PairElement {
    const char* name;
    Operand speedRadPerS;
    RowIndex speedRpm;
    RowIndex signSlot;
    SignOf signInput;  // what the sign table reads: the speed in rad/s or in rpm
    RowIndex sign;
    RowIndex loadSlot;  // "tab2": load drag at the two loads
    PairLoad load[2];
    RowIndex loadDrag;
    RowIndex speedRpmMagnitude;
    RowIndex dragSlot;  // "tab1": speed drag at (viscosity, speedRpmMagnitude)
    RowIndex speedDrag;
    RowIndex drag, loss;  // loadDrag + speedDrag, sign * drag
};
enum PairElementIndex : std::int32_t {
    PairSN3, PairSN2, PairSN1, PairT6, PairT5, PairT4, PairT3, PairT2, PairT1, PairN9, PairN8, PairN7, PairN6,
    PairN1, PairA2, PairA1,
};
constexpr std::int32_t PairElementCount = 16;

inline constexpr PairElement PairElements[PairElementCount] = {
    {.name = "SN3", .speedRadPerS = {'v', 2811}, .speedRpm = 339, .signSlot = 43,
        .signInput = SignOf::RadPerSecond, .sign = 1258, .loadSlot = 232,
        .load = {ConstantLoad(1000.0), SourceLoad({'v', 367})}, .loadDrag = 338, .speedRpmMagnitude = 335,
        .dragSlot = 189, .speedDrag = 336, .drag = 341, .loss = 345},
    {.name = "SN2", .speedRadPerS = {'v', 2810}, .speedRpm = 325, .signSlot = 149,
        .signInput = SignOf::RadPerSecond, .sign = 1257, .loadSlot = 233,
        .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 324, .speedRpmMagnitude = 320,
        .dragSlot = 235, .speedDrag = 321, .drag = 327, .loss = 331},
    {.name = "SN1", .speedRadPerS = {'v', 2883}, .speedRpm = 307, .signSlot = 237,
        .signInput = SignOf::RadPerSecond, .sign = 1256, .loadSlot = 236,
        .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 305, .speedRpmMagnitude = 301,
        .dragSlot = 132, .speedDrag = 302, .drag = 309, .loss = 313},
    {.name = "T6", .speedRadPerS = {'v', 2886}, .speedRpm = 287, .signSlot = 97, .signInput = SignOf::Rpm,
        .sign = 1255, .loadSlot = 238, .load = {MagnitudeLoad(283, {'v', 417}), MagnitudeLoad(284, {'v', 419})},
        .loadDrag = 285, .speedRpmMagnitude = 281, .dragSlot = 239, .speedDrag = 282, .drag = 289, .loss = 294},
    {.name = "T5", .speedRadPerS = {'v', 2886}, .speedRpm = 270, .signSlot = 241, .signInput = SignOf::Rpm,
        .sign = 1254, .loadSlot = 234, .load = {MagnitudeLoad(266, {'v', 416}), MagnitudeLoad(267, {'v', 418})},
        .loadDrag = 268, .speedRpmMagnitude = 264, .dragSlot = 240, .speedDrag = 265, .drag = 272, .loss = 277},
    {.name = "T4", .speedRadPerS = {'v', 2809}, .speedRpm = 253, .signSlot = 54, .signInput = SignOf::Rpm,
        .sign = 1253, .loadSlot = 112, .load = {MagnitudeLoad(249, {'x', 19}), MagnitudeLoad(250, {'x', 18})},
        .loadDrag = 251, .speedRpmMagnitude = 247, .dragSlot = 116, .speedDrag = 248, .drag = 255, .loss = 260},
    {.name = "T3", .speedRadPerS = {'v', 2809}, .speedRpm = 235, .signSlot = 243, .signInput = SignOf::Rpm,
        .sign = 1252, .loadSlot = 242, .load = {MagnitudeLoad(231, {'x', 21}), MagnitudeLoad(232, {'x', 20})},
        .loadDrag = 233, .speedRpmMagnitude = 229, .dragSlot = 85, .speedDrag = 230, .drag = 237, .loss = 243},
    {.name = "T2", .speedRadPerS = {'v', 2808}, .speedRpm = 218, .signSlot = 245, .signInput = SignOf::Rpm,
        .sign = 1251, .loadSlot = 92, .load = {MagnitudeLoad(214, {'x', 15}), MagnitudeLoad(215, {'x', 17})},
        .loadDrag = 216, .speedRpmMagnitude = 212, .dragSlot = 244, .speedDrag = 213, .drag = 220, .loss = 225},
    {.name = "T1", .speedRadPerS = {'v', 2808}, .speedRpm = 200, .signSlot = 226, .signInput = SignOf::Rpm,
        .sign = 1250, .loadSlot = 246, .load = {MagnitudeLoad(196, {'x', 14}), MagnitudeLoad(197, {'x', 16})},
        .loadDrag = 198, .speedRpmMagnitude = 194, .dragSlot = 247, .speedDrag = 195, .drag = 202, .loss = 208},
    {.name = "N9", .speedRadPerS = {'v', 2807}, .speedRpm = 186, .signSlot = 6, .signInput = SignOf::Rpm,
        .sign = 1249, .loadSlot = 160, .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 184,
        .speedRpmMagnitude = 180, .dragSlot = 124, .speedDrag = 181, .drag = 188, .loss = 192},
    {.name = "N8", .speedRadPerS = {'v', 2806}, .speedRpm = 168, .signSlot = 250, .signInput = SignOf::Rpm,
        .sign = 1248, .loadSlot = 49, .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 166,
        .speedRpmMagnitude = 162, .dragSlot = 249, .speedDrag = 163, .drag = 170, .loss = 174},
    {.name = "N7", .speedRadPerS = {'x', 2}, .speedRpm = 147, .signSlot = 253, .signInput = SignOf::Rpm,
        .sign = 1247, .loadSlot = 251, .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 144,
        .speedRpmMagnitude = 140, .dragSlot = 114, .speedDrag = 141, .drag = 149, .loss = 154},
    {.name = "N6", .speedRadPerS = {'x', 2}, .speedRpm = 125, .signSlot = 255, .signInput = SignOf::Rpm,
        .sign = 1246, .loadSlot = 81, .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 123,
        .speedRpmMagnitude = 119, .dragSlot = 254, .speedDrag = 120, .drag = 127, .loss = 132},
    {.name = "N1", .speedRadPerS = {'v', 2883}, .speedRpm = 104, .signSlot = 258, .signInput = SignOf::Rpm,
        .sign = 1245, .loadSlot = 256, .load = {ConstantLoad(1000.0), ConstantLoad(1000.0)}, .loadDrag = 103,
        .speedRpmMagnitude = 99, .dragSlot = 257, .speedDrag = 100, .drag = 106, .loss = 111},
    {.name = "A2", .speedRadPerS = {'x', 3}, .speedRpm = 84, .signSlot = 260, .signInput = SignOf::Rpm,
        .sign = 1244, .loadSlot = 259, .load = {MagnitudeLoad(80, {'v', 362}), MagnitudeLoad(81, {'v', 368})},
        .loadDrag = 82, .speedRpmMagnitude = 78, .dragSlot = 22, .speedDrag = 79, .drag = 86, .loss = 91},
    {.name = "A1", .speedRadPerS = {'x', 2}, .speedRpm = 67, .signSlot = 261, .signInput = SignOf::Rpm,
        .sign = 1243, .loadSlot = 248, .load = {MagnitudeLoad(64, {'v', 361}), ConstantLoad(0.0)}, .loadDrag = 66,
        .speedRpmMagnitude = 62, .dragSlot = 252, .speedDrag = 63, .drag = 69, .loss = 74},
};

// Steps of a pair element, in the orders its row of statements gives.
void PairSpeed(Equations& e, const PairElement& p);         // speedRpm
void PairSign(Equations& e, const PairElement& p);          // sign
[[gnu::always_inline]] inline void PairLoadMagnitudeAt(Equations& e, const PairElement& p, std::int32_t k) {
    const PairLoad& load = p.load[k];
    e.v[load.variable] = mag(e.VariableValue(load.source));
}
// In line where element and load are constants: their numbers become part of the code.
template <std::int32_t Element, std::int32_t Load>
[[gnu::always_inline]] inline void PairLoadMagnitudeOf(Equations& e) {
    static_assert(PairElements[Element].load[Load].from == LoadFrom::MagnitudeOfSource);
    PairLoadMagnitudeAt(e, PairElements[Element], Load);
}
void PairLoadMagnitude(Equations& e, const PairElement& p, std::int32_t k);
void PairLoadDrag(Equations& e, const PairElement& p);      // loadDrag
void PairSpeedDrag(Equations& e, const PairElement& p);     // speedRpmMagnitude, speedDrag
void PairLoss(Equations& e, const PairElement& p);          // drag, loss
// speed, load drag, sign, speed drag, loss
void PairElementConstantLoads(Equations& e, const PairElement& p);
// speed, sign, loads, load drag, speed drag, loss
void PairElementLaggedLoads(Equations& e, const PairElement& p);
// speed, sign, speed drag: the half before the bearing loads are known
void PairElementSpeedHalf(Equations& e, const PairElement& p);

enum class LookUpAt : std::int32_t { SpeedViscosity, Speed, PressureSpeed };
struct SingleElement {
    const char* name;
    Operand speedRadPerS;
    RowIndex speedRpm, speedRpmMagnitude;
    LookUpAt lookUp;
    RowIndex slot;
    RowIndex pressure;  // -1: none
    RowIndex tableValue;
    RowIndex signSlot, sign;  // sign table at the speed in rad/s, its value
    RowIndex loss;  // sign * tableValue
};
enum SingleElementIndex : std::int32_t { SingleDF1, SingleOS56, SingleOS58, SingleIP1, SingleSR52, SingleSR53, SingleOS48 };
constexpr std::int32_t SingleElementCount = 7;

inline constexpr SingleElement SingleElements[SingleElementCount] = {
    {.name = "DF1", .speedRadPerS = {'v', 2886}, .speedRpm = 1138, .speedRpmMagnitude = 1137,
        .lookUp = LookUpAt::SpeedViscosity, .slot = 51, .pressure = -1, .tableValue = 1140, .signSlot = 27,
        .sign = 1338, .loss = 1145},  // stage 9
    {.name = "OS (slot 56)", .speedRadPerS = {'v', 2886}, .speedRpm = 1092, .speedRpmMagnitude = 1090,
        .lookUp = LookUpAt::Speed, .slot = 56, .pressure = -1, .tableValue = 1334, .signSlot = 41, .sign = 1335,
        .loss = 1098},  // stage 9
    {.name = "OS (slot 58)", .speedRadPerS = {'v', 2886}, .speedRpm = 1080, .speedRpmMagnitude = 1078,
        .lookUp = LookUpAt::Speed, .slot = 58, .pressure = -1, .tableValue = 1332, .signSlot = 57, .sign = 1333,
        .loss = 1086},  // stage 9
    {.name = "IP1", .speedRadPerS = {'v', 2883}, .speedRpm = 1150, .speedRpmMagnitude = 1149,
        .lookUp = LookUpAt::SpeedViscosity, .slot = 42, .pressure = -1, .tableValue = 1152, .signSlot = 50,
        .sign = 1339, .loss = 1157},  // stage 16
    {.name = "SR (slot 52)", .speedRadPerS = {'v', 2883}, .speedRpm = 1123, .speedRpmMagnitude = 1120,
        .lookUp = LookUpAt::PressureSpeed, .slot = 52, .pressure = 1124, .tableValue = 1126, .signSlot = 24,
        .sign = 1337, .loss = 1131},  // stage 16
    {.name = "SR (slot 53)", .speedRadPerS = {'v', 2883}, .speedRpm = 1108, .speedRpmMagnitude = 1106,
        .lookUp = LookUpAt::PressureSpeed, .slot = 53, .pressure = 1109, .tableValue = 1111, .signSlot = 55,
        .sign = 1336, .loss = 1116},  // stage 16
    {.name = "OS (slot 48)", .speedRadPerS = {'v', 2883}, .speedRpm = 1068, .speedRpmMagnitude = 1065,
        .lookUp = LookUpAt::Speed, .slot = 48, .pressure = -1, .tableValue = 1330, .signSlot = 60, .sign = 1331,
        .loss = 1074},  // stage 16
};

// speed, look-up, sign, loss
void SingleLossElement(Equations& e, const SingleElement& element);
void ClutchDragElements(Equations& e);
void OilPumpTorque(Equations& e);

// ---- derivative stores -----------------------------------------------------------

// Where each state's derivative comes from.
inline constexpr Operand DerivativeSources[StateCount] = {
    // state: source of its derivative
    {'v', 2800},  // der[0]
    {'v', 2802},  // der[1]
    {'v', 2882},  // der[2]
    {'v', 2885},  // der[3]
    {'v', 2897},  // der[4]
    {'v', 2799},  // der[5]
    {'x', 0},  // der[6]
    {'v', 2801},  // der[7]
    {'x', 1},  // der[8]
    {'v', 2803},  // der[9]
    {'v', 2812},  // der[10]
    {'v', 2813},  // der[11]
    {'v', 2815},  // der[12]
    {'v', 2816},  // der[13]
    {'v', 2817},  // der[14]
    {'v', 2818},  // der[15]
    {'v', 2819},  // der[16]
    {'v', 2820},  // der[17]
    {'v', 2821},  // der[18]
    {'v', 2822},  // der[19]
    {'v', 2823},  // der[20]
    {'v', 2824},  // der[21]
    {'v', 2825},  // der[22]
    {'v', 2826},  // der[23]
    {'v', 2829},  // der[24]
    {'v', 2830},  // der[25]
    {'v', 2833},  // der[26]
    {'v', 2836},  // der[27]
    {'v', 2837},  // der[28]
    {'v', 2840},  // der[29]
    {'v', 2843},  // der[30]
    {'v', 2844},  // der[31]
    {'v', 2847},  // der[32]
    {'v', 2850},  // der[33]
    {'v', 2851},  // der[34]
    {'v', 2853},  // der[35]
    {'v', 2856},  // der[36]
    {'v', 2857},  // der[37]
    {'v', 2860},  // der[38]
    {'v', 2863},  // der[39]
    {'v', 2864},  // der[40]
    {'v', 2867},  // der[41]
    {'v', 2869},  // der[42]
    {'v', 2870},  // der[43]
    {'v', 2873},  // der[44]
    {'v', 2876},  // der[45]
    {'v', 2877},  // der[46]
    {'v', 2879},  // der[47]
    {'v', 2880},  // der[48]
    {'v', 2881},  // der[49]
    {'x', 2},  // der[50]
    {'x', 3},  // der[51]
    {'v', 2888},  // der[52]
    {'v', 2889},  // der[53]
    {'v', 2890},  // der[54]
    {'v', 2893},  // der[55]
    {'x', 4},  // der[56]
    {'v', 2894},  // der[57]
    {'v', 2895},  // der[58]
};

// Every operand the rows read is a variable (a constant is refused at compile time).
consteval bool RowsReadOnlyVariables() {
    for (const GearLoss& m : GearLosses)
        if (!IsVariable(m.speed)) return false;
    for (const PairElement& p : PairElements) {
        if (!IsVariable(p.speedRadPerS)) return false;
        for (const PairLoad& l : p.load)
            if (l.from != LoadFrom::Constant && !IsVariable(l.source)) return false;
    }
    for (const SingleElement& s : SingleElements)
        if (!IsVariable(s.speedRadPerS)) return false;
    for (const Operand& o : DerivativeSources)
        if (!IsVariable(o)) return false;
    return true;
}
static_assert(RowsReadOnlyVariables());

// The kernels keep the values they store in registers and read them from
// there: that gives what a read of the variable gives only while every
// variable a row names is a variable of its own.
consteval bool AllDistinct(std::initializer_list<std::int32_t> numbers) {
    for (const std::int32_t* a = numbers.begin(); a != numbers.end(); ++a)
        for (const std::int32_t* b = a + 1; b != numbers.end(); ++b)
            if (*a >= 0 && *a == *b) return false;
    return true;
}
consteval bool RowsNameDistinctVariables() {
    for (const GearLoss& m : GearLosses)
        if (!AllDistinct({m.speed.kind == 'v' ? m.speed.index : -1, m.n, m.nm, m.nL, m.r, m.Mm, m.P, m.PL, m.T,
                          m.lagRate, m.tab2.hold, m.tab2.factor, m.tab2.magnitude, m.tab1.hold, m.tab1.factor,
                          m.tab1.magnitude, m.k3}))
            return false;
    for (const SynchroSet& s : SynchroSets)
        if (!AllDistinct({s.F5, s.forceRate, s.gearSpeedRadPerS, s.gearSpeedRpm, s.gearSpeedRpmMagnitude, s.gearDrag,
                          s.gearSign, s.gearDragTorque, s.outputSpeed, s.outputSpeedRpmMagnitude, s.dw, s.slipRpm,
                          s.sD, s.sT, s.slipSign, s.sTq, s.torqueRate, s.dragSlipRadPerS, s.dragSlipRpm, s.dragSign,
                          s.dragSlipRpmMagnitude, s.speedDrag, s.loadDrag, s.drag, s.nTq, s.tA, s.tB, s.tC,
                          GearLosses[s.mesh].tab1.magnitude, GearLosses[s.mesh].tab2.magnitude}))
            return false;
    for (const PairElement& p : PairElements)
        if (!AllDistinct({p.speedRadPerS.kind == 'v' ? p.speedRadPerS.index : -1, p.speedRpm, p.sign,
                          p.load[0].variable, p.load[1].variable, p.loadDrag, p.speedRpmMagnitude, p.speedDrag, p.drag,
                          p.loss}))
            return false;
    for (const SingleElement& s : SingleElements)
        if (!AllDistinct({s.speedRadPerS.kind == 'v' ? s.speedRadPerS.index : -1, s.speedRpm, s.speedRpmMagnitude,
                          s.pressure, s.tableValue, s.sign, s.loss}))
            return false;
    return true;
}
static_assert(RowsNameDistinctVariables());

}  // namespace gearbox
