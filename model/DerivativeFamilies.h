#pragma once
// The statement families of the derivative function: their instance rows
// (one per component, named by it) and the kernels over those rows. The
// rows give model variable numbers (v[] unless said otherwise), table slots
// and zero-crossing numbers.
// The rows' numbers are the generated model's, carried over as they stand.

#include <cstdint>

#include "driver/SimulationInstance.h"
#include "driver/ZeroCrossings.h"
#include "model/GearboxModel.h"

namespace gearbox {

// A variable the statements read: 'u' input, 'x' state, 'v' real variable.
struct Operand {
    char kind;
    std::int32_t index;
};
constexpr bool IsVariable(Operand o) { return o.kind == 'u' || o.kind == 'x' || o.kind == 'v'; }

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

    double Value(Operand o) const {
        switch (o.kind) {
            case 'u': return u[o.index];
            case 'x': return x[o.index];
            case 'v': return v[o.index];
            default: return RefuseOperand(h, o);
        }
    }

    void ResetStatementMemory() { MemResetContext(&w->statementMemory); }
    // Look-ups, each followed by the reset of the statement memory.
    double T2(std::int32_t slot, double a, double b);
    double T1(std::int32_t slot, double a);
    // A smoothed negative sign held in an inline table.
    double SignTable(std::int32_t slot, double a) { return T1(slot, a); }

    // Zero crossings: evaluated through the driver, or skipped.
    void Cross(std::int32_t i, double a, double b);
    void Skip(std::int32_t i) { crossings->active[i] = 0; }
    std::int32_t Sign(std::int32_t i) const { return crossings->currentSign[i]; }

    // Limiters: the crossings of source s (upper s > hi, lower s < lo, the lower
    // one skipped while the upper holds), then the output from their signs.
    void LimiterCrossings(std::int32_t upper, std::int32_t lower, double s, double lo, double hi);
    double LimiterOutput(std::int32_t upper, std::int32_t lower, double s, double lo, double hi) const;

    // Which value the viscosity stacks give, from crossings 0, 1 and 2.
    StackLayer ViscosityLayer() const;
    double ViscosityStack(std::int32_t stack, double a, double b);

    // The sampled hold j: flag copy and the value held since the last sample.
    void Hold(std::int32_t j);
};

// ---- gear-loss blocks ------------------------------------------------------------

constexpr double SpeedLimitLow = 1e-06;
constexpr double SpeedLimitHigh = 10000;
constexpr double LossLimitLow = 0;
constexpr double LossLimitHigh = 1000;

struct MeshFactor {
    std::int32_t slot;
    std::int32_t hold;       // copy of the held mesh torque
    std::int32_t factor;
    std::int32_t magnitude;  // -1: none (the gear stages)
};
struct GearLoss {
    const char* name;
    std::int32_t lossState;
    Operand speed;
    std::int32_t n, nm, nL, r;
    std::int32_t speedUpper, speedLower;
    std::int32_t meshTorque, held;  // d[]
    std::int32_t Mm, P, PL, T;
    std::int32_t lossUpper, lossLower;
    std::int32_t lagRate;
    std::int32_t stack;
    MeshFactor tab2, tab1;
    std::int32_t tab3Slot, k3;
};
enum GearMesh : std::int32_t { MeshS4, MeshS7, MeshSrev, MeshS1, MeshS5, MeshS2, MeshS6, MeshS3, MeshG9, MeshG10, MeshG11 };
constexpr std::int32_t GearMeshCount = 11;

inline constexpr GearLoss GearLosses[GearMeshCount] = {
    {"S4/G4", 44, {'x', 2}, 950, 944, 945, 943, 31, 32, 14, 15, 941, 946, 948, 949, 33, 34, 2873, StackG4,
     {8, 1238, 1313, 928}, {100, 1237, 1312, 927}, 101, 1314},  // G4K.txt
    {"S7/G7", 41, {'x', 3}, 890, 884, 885, 883, 27, 28, 12, 13, 881, 886, 888, 889, 29, 30, 2867, StackG7,
     {88, 1233, 1306, 868}, {121, 1232, 1305, 867}, 122, 1307},  // G7K.txt
    {"Srev/Grev", 38, {'x', 2}, 828, 822, 823, 821, 23, 24, 10, 11, 819, 824, 826, 827, 25, 26, 2860, StackGrev,
     {140, 1228, 1299, 806}, {139, 1227, 1298, 805}, 141, 1300},  // GrevK.txt
    {"S1/G1", 35, {'x', 3}, 766, 760, 761, 759, 19, 20, 8, 9, 757, 762, 764, 765, 21, 22, 2853, StackG1,
     {163, 1223, 1292, 745}, {161, 1222, 1291, 744}, 164, 1293},  // G1K.txt
    {"S5/G5", 32, {'x', 3}, 705, 699, 700, 698, 15, 16, 6, 7, 696, 701, 703, 704, 17, 18, 2847, StackG5,
     {178, 1218, 1285, 683}, {78, 1217, 1284, 682}, 179, 1286},  // G5K.txt
    {"S2/G2", 29, {'x', 2}, 643, 637, 638, 636, 11, 12, 4, 5, 634, 639, 641, 642, 13, 14, 2840, StackG2,
     {196, 1213, 1278, 621}, {195, 1212, 1277, 620}, 197, 1279},  // G2K.txt
    {"S6/G6", 26, {'x', 2}, 581, 575, 576, 574, 7, 8, 2, 3, 572, 577, 579, 580, 9, 10, 2833, StackG6,
     {144, 1208, 1271, 559}, {214, 1207, 1270, 558}, 216, 1272},  // G6K.txt
    {"S3/G3", 23, {'x', 3}, 519, 513, 514, 512, 3, 4, 0, 1, 510, 515, 517, 518, 5, 6, 2826, StackG3,
     {230, 1203, 1264, 498}, {228, 1202, 1263, 497}, 190, 1265},  // G3K.txt
    {"G9", 49, {'v', 2808}, 1028, 1022, 1023, 1021, 43, 44, 20, 21, 1019, 1024, 1026, 1027, 45, 46, 2881, StackG9,
     {25, 1329, 1326, -1}, {28, 1328, 1325, -1}, 73, 1327},  // G9K.txt
    {"G10", 47, {'v', 2809}, 996, 990, 991, 989, 35, 36, 16, 17, 987, 992, 994, 995, 37, 38, 2879, StackG10,
     {0, 1319, 1316, -1}, {79, 1318, 1315, -1}, 87, 1317},  // G10K.txt
    {"G11", 48, {'v', 2883}, 1013, 1007, 1008, 1006, 39, 40, 18, 19, 1004, 1009, 1011, 1012, 41, 42, 2880, StackG11,
     {2, 1324, 1321, -1}, {3, 1323, 1320, -1}, 80, 1322},  // G11K.txt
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
    std::int32_t forceState, forceInput;  // x[], u[]
    std::int32_t F5, forceRate;
    std::int32_t shaft;  // x[]
    double ratio;
    std::int32_t wg;  // -1: the shaft speed itself (no ratio)
    std::int32_t ng, ngm;
    std::int32_t gearDragSlot, g;
    std::int32_t gearSignSlot, gs;
    std::int32_t Td;
    std::int32_t torqueState;  // x[]
    std::int32_t outputSpeed;
    std::int32_t no, dw, ndw;
    std::int32_t stack;
    std::int32_t sD, sT;
    std::int32_t slipSignSlot, ss;
    std::int32_t sTq, torqueRate;
    std::int32_t dwS, nS;
    std::int32_t dragSignSlot, sS;
    std::int32_t nSm;
    std::int32_t speedDragSlot, nD;
    std::int32_t loadDragSlot, nL;
    std::int32_t nT, nTq, tA, tB;
    double c;        // 0: none
    std::int32_t tC; // -1: none, the mesh torque is -(tB + x_L)
    std::int32_t meshTorque;  // d[]
    std::int32_t lossState;   // x[]
    bool reversedSlip;  // dwS = wg - w_o, nS = dwS * (-K)
    GearMesh mesh;      // the set's gear mesh in GearLosses
};
constexpr std::int32_t SynchroSetCount = 8;

// gear drag (SG file), synchroniser stack, speed and load drags (N file)
inline constexpr SynchroSet SynchroSets[SynchroSetCount] = {
    {"S4/G4", "gear_Synchro_Set_Upper8", 46, 4, 980, 2877, 2, 0.9803921568627451, 2875, 962, 961, 95, 964, 59, 1239, 970,  // SG4.txt, N11.txt
     45, 2808, 974, 2878, 975, StackS4, 976, 981, 94, 1240, 982, 2876, 2872, 930, 103, 1236, 925, 35,
     926, 102, 929, 932, 936, 939, 953, -0.9803921568627451, 952, 14, 44, false, MeshS4},
    {"S7/G7", "gear_Synchro_Set_Upper7", 43, 11, 918, 2870, 3, 1.0, -1, 901, 900, 110, 903, 86, 1234, 908,  // SG7.txt, N5.txt
     42, 2808, 912, 2871, 913, StackS7, 914, 919, 109, 1235, 920, 2869, 2866, 870, 126, 1231, 865, 125,
     866, 123, 869, 872, 876, 879, 892, 0.0, -1, 12, 41, false, MeshS7},
    {"Srev/Grev", "gear_Synchro_Set_Upper6", 40, 10, 858, 2864, 2, -0.3492063492063492, 2862, 840, 839, 131, 842, 14, 1229, 848,  // SGrev.txt, N2.txt
     39, 2808, 852, 2865, 853, StackSrev, 854, 859, 130, 1230, 860, 2863, 2859, 808, 47, 1226, 803, 143,
     804, 142, 807, 810, 814, 817, 831, 0.3492063492063492, 830, 10, 38, false, MeshSrev},
    {"S1/G1", "gear_Synchro_Set_Upper3", 37, 7, 796, 2857, 3, 0.2857142857142857, 2855, 778, 777, 90, 780, 152, 1224, 786,  // SG1.txt, N12.txt
     36, 2808, 790, 2858, 791, StackS1, 792, 797, 151, 1225, 798, 2856, 756, 747, 167, 1221, 742, 166,
     743, 165, 746, 749, 752, 755, 769, -0.2857142857142857, 768, 8, 35, true, MeshS1},
    {"S5/G5", "gear_Synchro_Set_Lower5", 34, 9, 735, 2851, 3, 0.9777777777777777, 2849, 717, 716, 172, 719, 173, 1219, 725,  // SG5.txt, N4.txt
     33, 2809, 729, 2852, 730, StackS5, 731, 736, 68, 1220, 737, 2850, 2846, 685, 182, 1216, 680, 181,
     681, 180, 684, 687, 691, 694, 708, -0.9777777777777777, 707, 6, 32, false, MeshS5},
    {"S2/G2", "gear_Synchro_Set_Lower4", 31, 8, 673, 2844, 2, 0.360655737704918, 2842, 655, 654, 187, 657, 188, 1214, 663,  // SG2.txt, N10.txt
     30, 2809, 667, 2845, 668, StackS2, 669, 674, 186, 1215, 675, 2843, 2839, 623, 202, 1211, 618, 201,
     619, 200, 622, 625, 629, 632, 646, -0.360655737704918, 645, 4, 29, false, MeshS2},
    {"S6/G6", "gear_Synchro_Set_Lower2", 28, 6, 611, 2837, 2, 1.1904761904761905, 2835, 593, 592, 199, 595, 209, 1209, 601,  // SG6.txt, N3.txt
     27, 2809, 605, 2838, 606, StackS6, 607, 612, 208, 1210, 613, 2836, 2832, 561, 117, 1206, 556, 61,
     557, 217, 560, 563, 567, 570, 584, -1.1904761904761905, 583, 2, 26, false, MeshS6},
    {"S3/G3", "gear_Synchro_Set_Lower1", 25, 5, 549, 2830, 3, 0.54, 2828, 531, 530, 221, 533, 222, 1204, 539,  // SG3.txt, N13.txt
     24, 2809, 543, 2831, 544, StackS3, 545, 550, 44, 1205, 551, 2829, 509, 500, 231, 1201, 495, 135,
     496, 229, 499, 502, 505, 508, 522, -0.54, 521, 0, 23, true, MeshS3},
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
    {379, 1312, 1313, 1314, 0.3060208235020372, 0.553191489, -1.0, 0.180364665},  // S4/G4
    {378, 1312, 1313, 1314, 0.1996378455020371, 0.44680851099999996, 1.0, 0.180364665},  // S4/G4
    {360, 1312, 1313, 1314, 0.21633315299080585, 0.465116279, 1.0, 0.182717692},  // S4/G4
    {359, 1312, 1313, 1314, 0.28610059499080576, 0.5348837209999999, -1.0, 0.182717692},  // S4/G4
    {377, 1298, 1299, 1300, 0.07021917012099999, 0.264989, -1.0, 0.23746},  // Srev/Grev
    {376, 1298, 1299, 1300, 0.5402411701210001, 0.7350110000000001, 1.0, 0.23746},  // Srev/Grev
    {358, 1298, 1299, 1300, 0.012717523984, 0.112772, 1.0, 0.242434},  // Srev/Grev
    {357, 1298, 1299, 1300, 0.787173523984, 0.887228, -1.0, 0.242434},  // Srev/Grev
    {375, 1291, 1292, 1293, 0.7985513802209143, 0.893617021, -1.0, 0.269636831},  // S1/G1
    {374, 1291, 1292, 1293, 0.01131733822091445, 0.10638297900000004, 1.0, 0.269636831},  // S1/G1
    {352, 1291, 1292, 1293, 0.7009194153553272, 0.837209302, 1.0, 0.085141139},  // S1/G1
    {351, 1291, 1292, 1293, 0.026500811355327208, 0.162790698, -1.0, 0.085141139},  // S1/G1
    {400, 1284, 1285, 1286, 0.87890625, 0.9375, -1.0, 0.166101351},  // S5/G5
    {399, 1284, 1285, 1286, 0.00390625, 0.0625, 1.0, 0.166101351},  // S5/G5
    {356, 1284, 1285, 1286, 0.8226068141568414, 0.906976744, 1.0, 0.166398492},  // S5/G5
    {355, 1284, 1285, 1286, 0.008653326156841546, 0.09302325600000005, -1.0, 0.166398492},  // S5/G5
    {398, 1277, 1278, 1279, 0.06518786784608421, 0.255319149, -1.0, 0.233416958},  // S2/G2
    {397, 1277, 1278, 1279, 0.5545495698460843, 0.744680851, 1.0, 0.233416958},  // S2/G2
    {354, 1277, 1278, 1279, 0.019469983852893457, 0.139534884, 1.0, 0.124730302},  // S2/G2
    {353, 1277, 1278, 1279, 0.7404002158528934, 0.860465116, -1.0, 0.124730302},  // S2/G2
    {396, 1270, 1271, 1272, 0.2934027781388889, 0.541666667, -1.0, 0.164059361},  // S6/G6
    {395, 1270, 1271, 1272, 0.2100694441388889, 0.458333333, 1.0, 0.164059361},  // S6/G6
    {350, 1270, 1271, 1272, 0.21633315299080585, 0.465116279, 1.0, 0.168677923},  // S6/G6
    {349, 1270, 1271, 1272, 0.28610059499080576, 0.5348837209999999, -1.0, 0.168677923},  // S6/G6
    {394, 1263, 1264, 1265, 0.40742417339972836, 0.638297872, -1.0, 0.205775476},  // S3/G3
    {393, 1263, 1264, 1265, 0.13082842939972839, 0.361702128, 1.0, 0.205775476},  // S3/G3
    {348, 1263, 1264, 1265, 0.31151974053001624, 0.558139535, 1.0, 0.154943084},  // S3/G3
    {347, 1263, 1264, 1265, 0.1952406705300162, 0.441860465, -1.0, 0.154943084},  // S3/G3
    {413, 1325, 1326, 1327, 0.7034339222934443, 0.838709677, -1.0, 0.684085714},  // G9
    {412, 1325, 1326, 1327, 0.026014568293444333, 0.161290323, 1.0, 0.684085714},  // G9
    {381, 1325, 1326, 1327, 0.015625, 0.125, 1.0, 0.140865476},  // G9
    {380, 1325, 1326, 1327, 0.765625, 0.875, -1.0, 0.140865476},  // G9
    {411, 1315, 1316, 1317, 0.7034339222934443, 0.838709677, -1.0, 0.683819505},  // G10
    {410, 1315, 1316, 1317, 0.026014568293444333, 0.161290323, 1.0, 0.683819505},  // G10
    {392, 1315, 1316, 1317, 0.016296966833861476, 0.127659574, 1.0, 0.111123305},  // G10
    {391, 1315, 1316, 1317, 0.7609778188338616, 0.8723404260000001, -1.0, 0.111123305},  // G10
};
// First row of each mesh's four.
enum MagnitudeGroup : std::int32_t {
    MagnitudesS4 = 0, MagnitudesSrev = 4, MagnitudesS1 = 8, MagnitudesS5 = 12, MagnitudesS2 = 16,
    MagnitudesS6 = 20, MagnitudesS3 = 24, MagnitudesG9 = 28, MagnitudesG10 = 32,
};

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
    std::int32_t variable;  // MagnitudeOfSource: where mag(source) is stored
    Operand source;
    double constant;
};
constexpr PairLoad ConstantLoad(double value) { return {LoadFrom::Constant, -1, {'v', -1}, value}; }
constexpr PairLoad SourceLoad(Operand source) { return {LoadFrom::Source, -1, source, 0.0}; }
constexpr PairLoad MagnitudeLoad(std::int32_t variable, Operand source) {
    return {LoadFrom::MagnitudeOfSource, variable, source, 0.0};
}
struct PairElement {
    const char* name;
    Operand speed;
    std::int32_t n;
    std::int32_t signSlot;
    SignOf signInput;
    std::int32_t s;
    std::int32_t loadSlot;  // "tab2"
    PairLoad load[2];
    std::int32_t L;
    std::int32_t nm;
    std::int32_t dragSlot;  // "tab1"
    std::int32_t D;
    std::int32_t sum, loss;
};
enum PairElementIndex : std::int32_t {
    PairSN3, PairSN2, PairSN1, PairT6, PairT5, PairT4, PairT3, PairT2, PairT1, PairN9, PairN8, PairN7, PairN6,
    PairN1, PairA2, PairA1,
};
constexpr std::int32_t PairElementCount = 16;

// element: speed, n, sign slot and input, s; "tab2" slot, loads, L; nm, "tab1" slot, D; sum, loss
inline constexpr PairElement PairElements[PairElementCount] = {
    {"SN3", {'v', 2811}, 339, 43, SignOf::RadPerSecond, 1258, 232, {ConstantLoad(1000.0), SourceLoad({'v', 367})}, 338, 335, 189, 336, 341, 345},
    {"SN2", {'v', 2810}, 325, 149, SignOf::RadPerSecond, 1257, 233, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 324, 320, 235, 321, 327, 331},
    {"SN1", {'v', 2883}, 307, 237, SignOf::RadPerSecond, 1256, 236, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 305, 301, 132, 302, 309, 313},
    {"T6", {'v', 2886}, 287, 97, SignOf::Rpm, 1255, 238, {MagnitudeLoad(283, {'v', 417}), MagnitudeLoad(284, {'v', 419})}, 285, 281, 239, 282, 289, 294},
    {"T5", {'v', 2886}, 270, 241, SignOf::Rpm, 1254, 234, {MagnitudeLoad(266, {'v', 416}), MagnitudeLoad(267, {'v', 418})}, 268, 264, 240, 265, 272, 277},
    {"T4", {'v', 2809}, 253, 54, SignOf::Rpm, 1253, 112, {MagnitudeLoad(249, {'x', 19}), MagnitudeLoad(250, {'x', 18})}, 251, 247, 116, 248, 255, 260},
    {"T3", {'v', 2809}, 235, 243, SignOf::Rpm, 1252, 242, {MagnitudeLoad(231, {'x', 21}), MagnitudeLoad(232, {'x', 20})}, 233, 229, 85, 230, 237, 243},
    {"T2", {'v', 2808}, 218, 245, SignOf::Rpm, 1251, 92, {MagnitudeLoad(214, {'x', 15}), MagnitudeLoad(215, {'x', 17})}, 216, 212, 244, 213, 220, 225},
    {"T1", {'v', 2808}, 200, 226, SignOf::Rpm, 1250, 246, {MagnitudeLoad(196, {'x', 14}), MagnitudeLoad(197, {'x', 16})}, 198, 194, 247, 195, 202, 208},
    {"N9", {'v', 2807}, 186, 6, SignOf::Rpm, 1249, 160, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 184, 180, 124, 181, 188, 192},
    {"N8", {'v', 2806}, 168, 250, SignOf::Rpm, 1248, 49, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 166, 162, 249, 163, 170, 174},
    {"N7", {'x', 2}, 147, 253, SignOf::Rpm, 1247, 251, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 144, 140, 114, 141, 149, 154},
    {"N6", {'x', 2}, 125, 255, SignOf::Rpm, 1246, 81, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 123, 119, 254, 120, 127, 132},
    {"N1", {'v', 2883}, 104, 258, SignOf::Rpm, 1245, 256, {ConstantLoad(1000.0), ConstantLoad(1000.0)}, 103, 99, 257, 100, 106, 111},
    {"A2", {'x', 3}, 84, 260, SignOf::Rpm, 1244, 259, {MagnitudeLoad(80, {'v', 362}), MagnitudeLoad(81, {'v', 368})}, 82, 78, 22, 79, 86, 91},
    {"A1", {'x', 2}, 67, 261, SignOf::Rpm, 1243, 248, {MagnitudeLoad(64, {'v', 361}), ConstantLoad(0.0)}, 66, 62, 252, 63, 69, 74},
};

// Steps of a pair element, in the orders its row of statements gives.
void PairSpeed(Equations& e, const PairElement& p);         // n
void PairSign(Equations& e, const PairElement& p);          // s
void PairLoadMagnitude(Equations& e, const PairElement& p, std::int32_t k);
void PairLoadDrag(Equations& e, const PairElement& p);      // L
void PairSpeedDrag(Equations& e, const PairElement& p);     // nm, D
void PairLoss(Equations& e, const PairElement& p);          // sum, loss
// n, L, s, nm, D, sum, loss
void PairElementConstantLoads(Equations& e, const PairElement& p);
// n, s, loads, L, nm, D, sum, loss
void PairElementLaggedLoads(Equations& e, const PairElement& p);
// n, s, nm, D: the half before the bearing loads are known
void PairElementSpeedHalf(Equations& e, const PairElement& p);

enum class LookUpAt : std::int32_t { SpeedViscosity, Speed, PressureSpeed };
struct SingleElement {
    const char* name;
    Operand speed;
    std::int32_t n, nm;
    LookUpAt lookUp;
    std::int32_t slot;
    std::int32_t pressure;  // -1: none
    std::int32_t value;
    std::int32_t signSlot, s;
    std::int32_t loss;
};
enum SingleElementIndex : std::int32_t { SingleDF1, SingleOS56, SingleOS58, SingleIP1, SingleSR52, SingleSR53, SingleOS48 };
constexpr std::int32_t SingleElementCount = 7;

// element: speed, n, nm, look-up, slot, pressure, value, sign slot, s, loss
inline constexpr SingleElement SingleElements[SingleElementCount] = {
    {"DF1", {'v', 2886}, 1138, 1137, LookUpAt::SpeedViscosity, 51, -1, 1140, 27, 1338, 1145},  // stage 9
    {"OS (slot 56)", {'v', 2886}, 1092, 1090, LookUpAt::Speed, 56, -1, 1334, 41, 1335, 1098},  // stage 9
    {"OS (slot 58)", {'v', 2886}, 1080, 1078, LookUpAt::Speed, 58, -1, 1332, 57, 1333, 1086},  // stage 9
    {"IP1", {'v', 2883}, 1150, 1149, LookUpAt::SpeedViscosity, 42, -1, 1152, 50, 1339, 1157},  // stage 16
    {"SR (slot 52)", {'v', 2883}, 1123, 1120, LookUpAt::PressureSpeed, 52, 1124, 1126, 24, 1337, 1131},  // stage 16
    {"SR (slot 53)", {'v', 2883}, 1108, 1106, LookUpAt::PressureSpeed, 53, 1109, 1111, 55, 1336, 1116},  // stage 16
    {"OS (slot 48)", {'v', 2883}, 1068, 1065, LookUpAt::Speed, 48, -1, 1330, 60, 1331, 1074},  // stage 16
};

// n, nm, look-up, sign, loss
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
        if (!IsVariable(p.speed)) return false;
        for (const PairLoad& l : p.load)
            if (l.from != LoadFrom::Constant && !IsVariable(l.source)) return false;
    }
    for (const SingleElement& s : SingleElements)
        if (!IsVariable(s.speed)) return false;
    for (const Operand& o : DerivativeSources)
        if (!IsVariable(o)) return false;
    return true;
}
static_assert(RowsReadOnlyVariables());

}  // namespace gearbox
