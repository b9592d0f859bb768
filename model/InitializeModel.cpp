// Start values, the equations that depend only on states and parameters, and
// the construction of the 268 table objects with their abscissa ranges and
// first look-ups: one function per group, called in order. Everything that
// depends on the inputs is left to ComputeConsistentInitialValues.
// The statements are the generated model's, carried over as they stand.
#include <cmath>

#include "model/DerivativeFamilies.h"
#include "model/GearboxModel.h"
#include "model/TableConstruction.h"

namespace gearbox {

namespace {

// The layer breakpoints of the stacks: oil viscosities into v[5873..5877],
// machine voltages into iv[414..418].
constexpr double ViscosityBreakpoints[StackLayerCount] = {8.5e-06, 1.06e-05, 1.78e-05, 3.4e-05, 7.81e-05};
constexpr std::int32_t VoltageBreakpoints[StackLayerCount] = {100, 300, 350, 400, 600};

// Fixed start values, among them the layer breakpoints of the stacks.
void FixedStartValues(const TablePass& pass) {
    double* const v = pass.m.v;
    double* const x = pass.m.x;
    std::int32_t* const iv = pass.m.iv;
    double* const d = pass.m.d;
    std::int32_t* const di = pass.m.di;
    std::int32_t* const preDi = pass.m.preDi;
    for (std::int32_t k = 0; k < StackLayerCount; ++k) v[5873 + k] = ViscosityBreakpoints[k];
    for (std::int32_t k = 0; k < StackLayerCount; ++k) iv[414 + k] = VoltageBreakpoints[k];
    x[6] = v[17];
    x[8] = v[25];
    preDi[2] = iv[104];
    di[2] = preDi[2];
    preDi[0] = iv[70];
    di[0] = preDi[0];
    preDi[1] = iv[87];
    di[1] = preDi[1];
    preDi[3] = iv[121];
    di[3] = preDi[3];
    preDi[4] = iv[138];
    di[4] = preDi[4];
    preDi[9] = iv[215];
    di[9] = preDi[9];
    preDi[6] = iv[172];
    di[6] = preDi[6];
    preDi[5] = iv[155];
    di[5] = preDi[5];
    preDi[7] = iv[189];
    di[7] = preDi[7];
    preDi[8] = iv[205];
    di[8] = preDi[8];
    preDi[10] = iv[225];
    di[10] = preDi[10];
    di[11] = 0;
    di[12] = 0;
    di[13] = 0;
    di[14] = 0;
    di[15] = 0;
    di[16] = 0;
    di[17] = 0;
    di[18] = 0;
    di[19] = 0;
    di[20] = 0;
    di[21] = 0;
    di[22] = 0;
    di[23] = 0;
    di[24] = 0;
    di[25] = 0;
    di[26] = 0;
    di[27] = 0;
    di[28] = 0;
    di[29] = 0;
    di[30] = 0;
    di[31] = 0;
    di[32] = 0;
    d[1] = 0.0;
    d[3] = 0.0;
    d[5] = 0.0;
    d[7] = 0.0;
    d[9] = 0.0;
    d[11] = 0.0;
    d[13] = 0.0;
    d[15] = 0.0;
    d[17] = 0.0;
    d[19] = 0.0;
    d[21] = 0.0;
}

// The other constant start values: three states at zero and the locals that do not start at zero.
void ConstantStartValues(const TablePass& pass) {
    double* const v = pass.m.v;
    double* const x = pass.m.x;
    x[52] = 0.0;
    x[53] = 0.0;
    x[55] = 0.0;
    v[425] = -350.0;
    v[427] = -350.0;
    v[436] = -350.0;
    v[438] = -350.0;
    v[1180] = 0.1;
    v[1185] = 0.1;
    v[95] = 1000.0;
    v[96] = 1000.0;
    v[97] = 1000.0;
    v[98] = 1000.0;
    v[101] = 1000.0;
    v[102] = 1000.0;
    v[115] = 1000.0;
    v[116] = 1000.0;
    v[117] = 1000.0;
    v[118] = 1000.0;
    v[121] = 1000.0;
    v[122] = 1000.0;
    v[136] = 1000.0;
    v[137] = 1000.0;
    v[138] = 1000.0;
    v[139] = 1000.0;
    v[142] = 1000.0;
    v[143] = 1000.0;
    v[158] = 1000.0;
    v[159] = 1000.0;
    v[160] = 1000.0;
    v[161] = 1000.0;
    v[164] = 1000.0;
    v[165] = 1000.0;
    v[176] = 1000.0;
    v[177] = 1000.0;
    v[178] = 1000.0;
    v[179] = 1000.0;
    v[182] = 1000.0;
    v[183] = 1000.0;
    v[298] = 1000.0;
    v[299] = 1000.0;
    v[300] = 1000.0;
    v[303] = 1000.0;
    v[304] = 1000.0;
    v[317] = 1000.0;
    v[318] = 1000.0;
    v[319] = 1000.0;
    v[322] = 1000.0;
    v[323] = 1000.0;
    v[333] = 1000.0;
    v[334] = 1000.0;
    v[337] = 1000.0;
    v[450] = 1000.0;
    v[451] = 1000.0;
    v[452] = 1000.0;
    v[453] = 1000.0;
    v[454] = 1000.0;
    v[455] = 1000.0;
}

// The locals that start at zero, in the order they are set.
constexpr std::int32_t ZeroStartLocals[335] = {
    37, 38, 39, 48, 49, 50, 54, 58, 60, 61, 65, 70, 71, 72, 73, 75, 77, 83, 87, 88, 89, 90, 92, 94, 107, 108, 109,
    110, 112, 114, 128, 129, 130, 131, 133, 135, 150, 151, 152, 153, 155, 157, 172, 173, 190, 191, 199, 204, 205,
    206, 207, 209, 211, 217, 221, 222, 223, 224, 226, 228, 234, 239, 240, 241, 242, 244, 246, 252, 256, 257, 258,
    259, 261, 263, 273, 274, 275, 276, 278, 280, 290, 291, 292, 293, 295, 297, 306, 310, 311, 312, 314, 316, 329,
    330, 343, 344, 430, 431, 442, 443, 448, 449, 475, 476, 477, 478, 479, 480, 481, 482, 483, 484, 485, 486, 487,
    488, 489, 490, 491, 492, 493, 503, 504, 507, 520, 524, 528, 529, 535, 536, 537, 538, 540, 542, 554, 555, 565,
    566, 569, 582, 586, 590, 591, 597, 598, 599, 600, 602, 604, 616, 617, 627, 628, 631, 644, 648, 652, 653, 659,
    660, 661, 662, 664, 666, 678, 679, 689, 690, 693, 706, 710, 714, 715, 721, 722, 723, 724, 726, 728, 740, 741,
    750, 751, 754, 767, 771, 775, 776, 782, 783, 784, 785, 787, 789, 801, 802, 812, 813, 816, 829, 833, 837, 838,
    844, 845, 846, 847, 849, 851, 863, 864, 874, 875, 878, 891, 894, 898, 899, 904, 905, 906, 907, 909, 911, 923,
    924, 934, 935, 938, 951, 955, 959, 960, 966, 967, 968, 969, 971, 973, 985, 986, 997, 1001, 1014, 1016, 1029,
    1033, 1070, 1071, 1072, 1073, 1075, 1077, 1079, 1082, 1083, 1084, 1085, 1087, 1089, 1091, 1094, 1095, 1096,
    1097, 1099, 1101, 1112, 1113, 1114, 1115, 1117, 1119, 1127, 1128, 1129, 1130, 1132, 1134, 1135, 1136, 1141,
    1142, 1143, 1144, 1146, 1148, 1153, 1154, 1155, 1156, 1158, 1160, 1164, 1179, 1183, 1202, 1203, 1207, 1208,
    1212, 1213, 1217, 1218, 1222, 1223, 1227, 1228, 1232, 1233, 1237, 1238, 1318, 1319, 1323, 1324, 1328, 1329,
    1341, 1349, 1351, 1359, 1364, 1369, 1371, 1376, 1381, 1382, 1421, 1429, 1431, 1439, 1441, 1449, 2799,
};

void ZeroStartValues(const TablePass& pass) {
    for (const std::int32_t k : ZeroStartLocals) pass.m.v[k] = 0.0;
}

// Table group 1 (G11K), before anything reads the states.
void TablesOfG11KFirst(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    tables.BuildThrough(2);
    v[1321] = LookUp1D(pass, 2, 0.0);
    tables.BuildThrough(3);
    v[1320] = LookUp1D(pass, 3, 0.0);
}

// State start values, and the negated states of the synchroniser torques.
void StateStartValues(const TablePass& pass) {
    double* const v = pass.m.v;
    double* const x = pass.m.x;
    x[12] = v[456];
    x[13] = v[457];
    x[54] = v[1166];
    x[56] = v[1173];
    x[23] = v[511];
    x[26] = v[573];
    x[29] = v[635];
    x[32] = v[697];
    x[35] = v[758];
    x[38] = v[820];
    x[41] = v[882];
    x[44] = v[942];
    x[47] = v[988];
    x[48] = v[1005];
    x[49] = v[1020];
    x[4] = v[1175];
    x[58] = v[1197];
    x[22] = v[474];
    x[7] = v[22];
    x[9] = v[30];
    x[14] = v[459];
    x[16] = v[463];
    x[15] = v[461];
    x[17] = v[465];
    x[21] = v[473];
    x[20] = v[471];
    x[19] = v[469];
    x[18] = v[467];
    x[10] = v[426];
    x[11] = v[437];
    x[25] = v[547];
    x[28] = v[609];
    x[31] = v[671];
    x[34] = v[733];
    x[37] = v[794];
    x[40] = v[856];
    x[43] = v[916];
    x[46] = v[978];
    x[57] = v[1193];
    x[0] = v[19];
    x[1] = v[27];
    v[2888] = x[1];
    x[2] = v[1038];
    x[50] = v[1036];
    x[51] = v[1047];
    x[3] = v[1049];
    x[24] = v[546];
    v[548] = -x[24];
    x[27] = v[608];
    v[610] = -x[27];
    x[30] = v[670];
    v[672] = -x[30];
    x[33] = v[732];
    v[734] = -x[33];
    x[36] = v[793];
    v[795] = -x[36];
    x[39] = v[855];
    v[857] = -x[39];
    x[42] = v[915];
    v[917] = -x[42];
    x[45] = v[977];
    v[979] = -x[45];
}

// Per synchroniser set, in the order of SynchroSets: the loss power of its
// gear mesh (loss torque times shaft speed), its magnitude, and the gear
// speed magnitude in rad/s.
struct SetStartPowers {
    std::int32_t lossPower, lossPowerMagnitude, gearSpeedMagnitude;
};
constexpr SetStartPowers SetStartPowerRows[SynchroSetCount] = {
    {.lossPower = 954, .lossPowerMagnitude = 1310, .gearSpeedMagnitude = 963},  // S4/G4
    {.lossPower = 893, .lossPowerMagnitude = 1303, .gearSpeedMagnitude = 902},  // S7/G7
    {.lossPower = 832, .lossPowerMagnitude = 1296, .gearSpeedMagnitude = 841},  // Srev/Grev
    {.lossPower = 770, .lossPowerMagnitude = 1289, .gearSpeedMagnitude = 779},  // S1/G1
    {.lossPower = 709, .lossPowerMagnitude = 1282, .gearSpeedMagnitude = 718},  // S5/G5
    {.lossPower = 647, .lossPowerMagnitude = 1275, .gearSpeedMagnitude = 656},  // S2/G2
    {.lossPower = 585, .lossPowerMagnitude = 1268, .gearSpeedMagnitude = 594},  // S6/G6
    {.lossPower = 523, .lossPowerMagnitude = 1261, .gearSpeedMagnitude = 532},  // S3/G3
};

// The equations that depend only on states and parameters.
void StateEquations(const TablePass& pass) {
    PartitionHandle* const h = pass.h;
    ModelWorkspace* const w = pass.w;
    const ModelVariables& m = pass.m;
    double* const v = pass.m.v;
    double* const x = pass.m.x;
    MOX_Array* const A = pass.m.A;
    OutputShaftSpeedTerms(v, x);
    v[1178] = x[1] * K;
    v[1172] = x[4] * 1000.0;
    v[1171] = x[56] * 10000.0;
    v[1165] = -(v[1172] + v[1171]);
    v[1169] = -v[1165];
    v[1124] = x[22] * 0.001;
    v[1109] = x[22] * 0.001;
    // Per synchroniser set: shift force, the loss power of its mesh, gear and shaft speeds.
    for (std::int32_t set = 0; set < SynchroSetCount; ++set) {
        const SynchroSet& s = SynchroSets[set];
        const GearLoss& mesh = GearLosses[s.mesh];
        const SetStartPowers& p = SetStartPowerRows[set];
        v[s.F5] = x[s.forceState] * 5.0;
        v[p.lossPower] = x[mesh.lossState] * x[s.shaft];
        if (s.gearSpeedRadPerS >= 0) {
            v[s.gearSpeedRadPerS] = x[s.shaft] * s.ratio;
            v[s.gearSpeedRpm] = v[s.gearSpeedRadPerS] * K;
            v[s.gearSpeedRpmMagnitude] = mag(v[s.gearSpeedRpm]);
            v[p.gearSpeedMagnitude] = mag(v[s.gearSpeedRadPerS]);
        } else {
            v[s.gearSpeedRpm] = x[s.shaft] * K;
            v[s.gearSpeedRpmMagnitude] = mag(v[s.gearSpeedRpm]);
            v[p.gearSpeedMagnitude] = mag(x[s.shaft]);
        }
        v[mesh.n] = x[s.shaft] * K;
        v[mesh.nm] = mag(v[mesh.n]);
        v[p.lossPowerMagnitude] = mag(v[p.lossPower]);
    }
    v[2884] = 100.0 * x[1] - 100.0 * x[12];
    v[53] = v[2884];
    SetVectorOfThree(pass, 2, 0.0, x[1], v[2884]);
    v[1041] = FirstElement(h, w, &A[2], m.time);
    v[47] = x[51] - v[1041];
    v[328] = x[51] - v[1041];
    v[36] = x[50] - v[1041];
    v[441] = x[51] - v[1041];
    SetVectorOfThree(pass, 2, 0.0, x[1], v[2884]);
    v[2883] = SecondElement(h, w, &A[2], m.time, 0.0);
    v[1195] = v[2883] * K;
    v[1199] = v[2883] * (-10.0);
    v[1200] = std::tanh(v[1199]);
    v[1150] = v[2883] * K;
    v[1149] = mag(v[1150]);
    v[1151] = mag(v[2883]);
    v[1123] = v[2883] * K;
    v[1120] = mag(v[1123]);
    v[1125] = mag(v[2883]);
    v[1108] = v[2883] * K;
    v[1106] = mag(v[1108]);
    v[1110] = mag(v[2883]);
    v[1068] = v[2883] * K;
    v[1065] = mag(v[1068]);
    v[1069] = mag(v[2883]);
    v[1015] = v[2883] * x[48];
    v[1406] = mag(v[1015]);
    v[1013] = v[2883] * K;
    v[1007] = mag(v[1013]);
    v[2815] = 100.0 * x[1] - 100.0 * x[12];
    v[2814] = x[3] - v[2883];
    v[444] = v[2814] * (-350.0);
    v[445] = std::tanh(v[444]);
    v[446] = x[11] * v[445];
    v[447] = -v[446];
    v[439] = mag(v[2814]);
    v[440] = v[446] * v[439];
    v[1415] = mag(v[440]);
    v[2804] = x[2] - v[2883];
    v[432] = v[2804] * (-350.0);
    v[433] = std::tanh(v[432]);
    v[434] = x[10] * v[433];
    v[435] = -v[434];
    v[428] = mag(v[2804]);
    v[429] = v[434] * v[428];
    v[1416] = mag(v[429]);
    v[2811] = x[2] - x[3];
    v[339] = v[2811] * K;
    v[335] = mag(v[339]);
    v[340] = mag(v[2811]);
    v[2810] = x[3] - v[2883];
    v[325] = v[2810] * K;
    v[320] = mag(v[325]);
    v[326] = mag(v[2810]);
    v[307] = v[2883] * K;
    v[301] = mag(v[307]);
    v[308] = mag(v[2883]);
    v[249] = mag(x[19]);
    v[250] = mag(x[18]);
    v[231] = mag(x[21]);
    v[232] = mag(x[20]);
    v[214] = mag(x[15]);
    v[215] = mag(x[17]);
    v[196] = mag(x[14]);
    v[197] = mag(x[16]);
    v[2807] = x[3] - x[2];
    v[186] = v[2807] * K;
    v[180] = mag(v[186]);
    v[187] = mag(v[2807]);
    v[2806] = x[3] - x[2];
    v[168] = v[2806] * K;
    v[162] = mag(v[168]);
    v[169] = mag(v[2806]);
    v[147] = x[2] * K;
    v[140] = mag(v[147]);
    v[148] = mag(x[2]);
    v[125] = x[2] * K;
    v[119] = mag(v[125]);
    v[126] = mag(x[2]);
    v[104] = v[2883] * K;
    v[99] = mag(v[104]);
    v[105] = mag(v[2883]);
    v[84] = x[3] * K;
    v[78] = mag(v[84]);
    v[85] = mag(x[3]);
    v[67] = x[2] * K;
    v[62] = mag(v[67]);
    v[68] = mag(x[2]);
    v[2805] = x[3] - v[2883];
    v[44] = v[2883] * K;
    v[43] = v[2805] * K;
    v[45] = mag(v[2805]);
    v[42] = mag(v[44]);
    v[33] = v[2883] * K;
    v[32] = v[2804] * K;
    v[34] = mag(v[2804]);
    v[31] = mag(v[33]);
    v[29] = x[1] - x[0];
}

// Table groups 2 to 5: oil pump, inverter and motor loss maps, motor torque limits.
void MotorAndOilPumpTables(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    double* const x = pass.m.x;
    // 2 OP: "tab5", "tab4", "tab3", "tab2", "tab1"
    tables.BuildThrough(5);
    v[2070] = LookUp2D(pass, 5, v[1195], x[58]);
    tables.BuildThrough(4);
    v[2069] = LookUp2D(pass, 4, v[1195], x[58]);
    tables.BuildThrough(12);
    v[2068] = LookUp2D(pass, 12, v[1195], x[58]);
    tables.BuildThrough(10);
    v[2067] = LookUp2D(pass, 10, v[1195], x[58]);
    tables.BuildThrough(16);
    v[2066] = LookUp2D(pass, 16, v[1195], x[58]);
    // 3 Inverter_LossMap: "tab5", "tab4", "tab3", "tab2", "tab1"
    // 4 Motor_LossMap: "tab5", "tab4", "tab3", "tab2", "tab1"
    // 5 Motor_MaxTrqMap: "Regeneration", "powring"
    tables.BuildThrough(39);
}

// Table groups 6 to 19: the single loss elements (IP1, DF1, SR, OS) and their signs.
void SingleElementTables(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    // 6 IP1: "tab1"
    // 7 inline sign table: slot 50
    tables.BuildThrough(50);
    v[1339] = LookUp1D(pass, 50, v[2883]);
    // 8 DF1: "tab1"
    // 9 inline sign table: slot 27
    // 10 SR: "tab1"
    tables.BuildThrough(52);
    v[1126] = LookUp2D(pass, 52, v[1124], v[1120]);
    v[1408] = v[1126] * v[1125];
    // 11 inline sign table: slot 24
    tables.BuildThrough(24);
    v[1337] = LookUp1D(pass, 24, v[2883]);
    v[1131] = v[1337] * v[1126];
    v[1133] = -v[1131];
    // 12 SR: "tab1"
    tables.BuildThrough(53);
    v[1111] = LookUp2D(pass, 53, v[1109], v[1106]);
    v[1407] = v[1111] * v[1110];
    // 13 inline sign table: slot 55
    tables.BuildThrough(55);
    v[1336] = LookUp1D(pass, 55, v[2883]);
    v[1116] = v[1336] * v[1111];
    v[1118] = -v[1116];
    // 14 inline sign table: slot 41
    // 15 OS: "tab1"
    // 16 inline sign table: slot 57
    // 17 OS: "tab1"
    // 18 inline sign table: slot 60
    tables.BuildThrough(60);
    v[1331] = LookUp1D(pass, 60, v[2883]);
    // 19 OS: "tab1"
    tables.BuildThrough(48);
    v[1330] = LookUp1D(pass, 48, v[1065]);
    v[1074] = v[1331] * v[1330];
    v[1076] = -v[1074];
    v[1404] = v[1330] * v[1069];
}

// Table groups 20 to 25: the gear stages G9, G11 and G10.
void StageTables(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    // 20 G9: "tab5", "tab4", "tab3", "tab2", "tab1"
    // 21 G9K: "tab1", "tab2", "tab3"
    tables.BuildThrough(28);
    v[1325] = LookUp1D(pass, 28, 0.0);
    tables.BuildThrough(25);
    v[1326] = LookUp1D(pass, 25, 0.0);
    // 22 G11: "tab5", "tab4", "tab3", "tab2", "tab1"
    // 23 G11K: "tab3"
    // 24 G10: "tab5", "tab4", "tab3", "tab2", "tab1"
    // 25 G10K: "tab1", "tab2", "tab3"
    tables.BuildThrough(79);
    v[1315] = LookUp1D(pass, 79, 0.0);
    tables.BuildThrough(0);
    v[1316] = LookUp1D(pass, 0, 0.0);
    tables.BuildThrough(87);
}

// Table groups 26 to 89, eight per synchroniser gear set (S4/G4 first, in
// the order of SynchroSets): synchroniser stack, its sign, SG drag, the gear
// sign, gear stack, K file, N file and the N file's sign. The sign at the
// gear speed and the K file's "tab1" and "tab2" are looked up here, and the N
// file's load drag at their magnitudes.
void GearSetTables(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    const double* const x = pass.m.x;
    for (const SynchroSet& s : SynchroSets) {
        const GearLoss& mesh = GearLosses[s.mesh];
        tables.BuildThrough(s.gearSignSlot);
        v[s.gearSign] = LookUp1D(pass, s.gearSignSlot, s.gearSpeedRadPerS < 0 ? x[s.shaft] : v[s.gearSpeedRadPerS]);
        tables.BuildThrough(mesh.tab1.slot);
        v[mesh.tab1.factor] = LookUp1D(pass, mesh.tab1.slot, 0.0);
        v[mesh.tab1.magnitude] = mag(v[mesh.tab1.factor]);
        // The bearing-load sums that wait for this set's first factor.
        if (s.mesh == MeshS1) {
            v[385] = v[1298] * 0.264989 + v[1291] * 0.893617021 + v[1312] * 0.553191489;
            v[384] = v[1291] * 0.10638297900000004 + v[1298] * 0.7350110000000001 + v[1312] * 0.44680851099999996;
            v[366] = v[1291] * 0.837209302 + v[1298] * 0.112772 + v[1312] * 0.465116279;
            v[365] = v[1291] * 0.162790698 + v[1298] * 0.887228 + v[1312] * 0.5348837209999999;
        } else if (s.mesh == MeshS3) {
            v[404] = v[1263] * 0.638297872 + v[1270] * 0.541666667 + v[1277] * 0.255319149 + v[1284] * 0.9375;
            v[403] = v[1263] * 0.361702128 + v[1270] * 0.458333333 + v[1277] * 0.744680851 + v[1284] * 0.0625;
            v[364] = v[1263] * 0.558139535 + v[1270] * 0.465116279 + v[1277] * 0.139534884 + v[1284] * 0.906976744;
            v[363] = v[1263] * 0.441860465 + v[1270] * 0.5348837209999999 + v[1277] * 0.860465116 + v[1284] * 0.09302325600000005;
        }
        tables.BuildThrough(mesh.tab2.slot);
        v[mesh.tab2.factor] = LookUp1D(pass, mesh.tab2.slot, 0.0);
        v[mesh.tab2.magnitude] = mag(v[mesh.tab2.factor]);
        tables.BuildThrough(s.loadDragSlot);
        v[s.loadDrag] = LookUp2D(pass, s.loadDragSlot, v[mesh.tab1.magnitude], v[mesh.tab2.magnitude]);
        tables.BuildThrough(s.dragSignSlot);
    }
}

// The pair elements whose first look-ups run here, where their inputs are
// already known: the load drag (at constant loads or at magnitudes of states),
// and the sign. The others are first looked up with the consistent initial values.
constexpr PairElementIndex LoadDragsLookedUp[] = {PairSN2, PairSN1, PairT4, PairT3, PairT2, PairT1,
                                                   PairN9,  PairN8,  PairN7, PairN6, PairN1};
constexpr PairElementIndex SignsLookedUp[] = {PairSN3, PairSN2, PairSN1, PairN9, PairN8,
                                               PairN7,  PairN6,  PairN1,  PairA2, PairA1};

template <std::size_t N>
constexpr bool Lists(const PairElementIndex (&list)[N], std::int32_t element) {
    for (const PairElementIndex e : list)
        if (e == element) return true;
    return false;
}

// What those look-ups read: no load that is a variable itself, no sign at a
// speed other than a real variable.
consteval bool FirstPairLookUpsReadKnownValues() {
    for (std::int32_t e = 0; e < PairElementCount; ++e) {
        const PairElement& p = PairElements[e];
        if (Lists(LoadDragsLookedUp, e))
            for (const PairLoad& load : p.load)
                if (load.from == LoadFrom::Source) return false;
        if (Lists(SignsLookedUp, e) && p.signInput == SignOf::RadPerSecond && p.speedRadPerS.kind != 'v') return false;
    }
    return true;
}
static_assert(FirstPairLookUpsReadKnownValues());

double FirstLoad(const double* v, const PairLoad& load) {
    return load.from == LoadFrom::Constant ? load.constant : v[load.variable];
}

// Table groups 90 to 121, two per pair element in the order of PairElements:
// its "tab2" and "tab1", then its sign.
void PairElementTables(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    for (std::int32_t e = 0; e < PairElementCount; ++e) {
        const PairElement& p = PairElements[e];
        tables.BuildThrough(p.loadSlot);
        if (Lists(LoadDragsLookedUp, e))
            v[p.loadDrag] = LookUp2D(pass, p.loadSlot, FirstLoad(v, p.load[0]), FirstLoad(v, p.load[1]));
        tables.BuildThrough(p.signSlot);
        if (Lists(SignsLookedUp, e))
            v[p.sign] = LookUp1D(pass, p.signSlot, p.signInput == SignOf::Rpm ? v[p.speedRpm] : v[p.speedRadPerS.index]);
    }
}

// Table groups 122 to 126: the two clutches and the last sign tables.
void ClutchTables(const TablePass& pass, TableBuilder& tables) {
    double* const v = pass.m.v;
    double* const x = pass.m.x;
    // 122 CL2: "tab5", "tab4", "tab3", "tab2", "tab1"
    tables.BuildThrough(262);
    v[1960] = LookUp2D(pass, 262, v[42], v[43]);
    tables.BuildThrough(263);
    v[1959] = LookUp2D(pass, 263, v[42], v[43]);
    tables.BuildThrough(1);
    v[1958] = LookUp2D(pass, 1, v[42], v[43]);
    tables.BuildThrough(77);
    v[1957] = LookUp2D(pass, 77, v[42], v[43]);
    tables.BuildThrough(218);
    v[1956] = LookUp2D(pass, 218, v[42], v[43]);
    // 123 inline sign table: slot 215
    tables.BuildThrough(215);
    v[1242] = LookUp1D(pass, 215, v[2805]);
    // 124 CL1: "tab5", "tab4", "tab3", "tab2", "tab1"
    tables.BuildThrough(264);
    v[1955] = LookUp2D(pass, 264, v[31], v[32]);
    tables.BuildThrough(265);
    v[1954] = LookUp2D(pass, 265, v[31], v[32]);
    tables.BuildThrough(266);
    v[1953] = LookUp2D(pass, 266, v[31], v[32]);
    tables.BuildThrough(148);
    v[1952] = LookUp2D(pass, 148, v[31], v[32]);
    tables.BuildThrough(146);
    v[1951] = LookUp2D(pass, 146, v[31], v[32]);
    // 125 inline sign table: slot 72
    tables.BuildThrough(72);
    v[1241] = LookUp1D(pass, 72, v[2804]);
    // 126 inline sign table: slot 267
    tables.BuildThrough(267);
    v[1340] = LookUp1D(pass, 267, v[29]);
    v[16] = -(x[9] * v[1340]);
    v[21] = -v[16];
}

}  // namespace

std::int32_t InitializeModel(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::Masked, [&] {
        const ModelVariables m = VariablesOf(h, w);
        const TablePass pass{h, w, m};
        TableBuilder tables(pass);
        FixedStartValues(pass);
        ConstantStartValues(pass);
        ZeroStartValues(pass);
        TablesOfG11KFirst(pass, tables);
        StateStartValues(pass);
        StateEquations(pass);
        MotorAndOilPumpTables(pass, tables);
        SingleElementTables(pass, tables);
        StageTables(pass, tables);
        GearSetTables(pass, tables);
        PairElementTables(pass, tables);
        ClutchTables(pass, tables);
        tables.RequireAllBuilt();
    });
}

}  // namespace gearbox
