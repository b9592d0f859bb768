// The 21 outputs: the equations no derivative needs (voltage loss maps,
// machine current, relative angles, power terms, heat flows, reaction
// torques), then the copy into the output array. Both read what the latest
// ComputeDerivatives wrote at the same point.
// The statements are the generated model's, carried over as they stand.
#include "model/GearboxModel.h"
#include "runtime/NumericUtilities.h"

namespace gearbox {

namespace {

void ResetStatementMemory(ModelWorkspace* w) { MemResetContext(&w->statementMemory); }

// What the output equations read and write.
struct OutputArrays {
    const double* u;
    const double* x;
    double* v;
    const double* d;
    MOX_Array* A;
    double time;
};

// The fluid temperature, the voltage loss maps and the machine current, the
// gear sets' mesh and drag powers, and the speed differences at the shafts.
void LossMapsPowersAndSpeedDifferences(PartitionHandle* h, ModelWorkspace* w, const OutputArrays& arrays) {
    [[maybe_unused]] const auto& [u, x, v, d, A, time] = arrays;
    v[1102] = u[15] - 273.15;
    OutputShaftSpeedTerms(v, x);
    v[1192] = x[57] * u[19];  // electric-pump power
    v[1188] = x[5] * x[1];  // mechanical power of the motor-generator
    v[1186] = RealMax(0.1, u[20]);  // 0.1 when 0.1 >= u[20], else u[20]
    v[4] = VoltageStackValue(h, w, LayeredStacks[StackInverterLoss], u[20]);
    v[5] = VoltageStackValue(h, w, LayeredStacks[StackMotorLoss], u[20]);
    v[1177] = v[5] + v[4];
    v[1182] = v[1188] + v[1177];  // electrical power
    v[0] = v[1182] / v[1186];  // machine current
    A[33].realValues[0] = x[55];
    A[33].realValues[1] = u[14];
    A[33].realValues[2] = v[2898];
    v[1163] = FirstElement(h, w, &A[33], time);
    ResetStatementMemory(w);
    v[1167] = v[1163] - x[56];
    // S4/G4
    v[954] = x[44] * x[2];
    v[963] = mag(v[2875]);
    v[1309] = v[964] * v[963];
    v[1310] = mag(v[954]);
    // S7/G7
    v[902] = mag(x[3]);
    v[1302] = v[903] * v[902];
    v[893] = x[41] * x[3];
    v[1303] = mag(v[893]);
    // Srev/Grev
    v[832] = x[38] * x[2];
    v[841] = mag(v[2862]);
    v[1295] = v[842] * v[841];
    v[1296] = mag(v[832]);
    // S1/G1
    v[770] = x[35] * x[3];
    v[779] = mag(v[2855]);
    v[1288] = v[780] * v[779];
    v[1289] = mag(v[770]);
    // S5/G5
    v[709] = x[32] * x[3];
    v[718] = mag(v[2849]);
    v[1281] = v[719] * v[718];
    v[1282] = mag(v[709]);
    // S2/G2
    v[647] = x[29] * x[2];
    v[656] = mag(v[2842]);
    v[1274] = v[657] * v[656];
    v[1275] = mag(v[647]);
    // S6/G6
    v[585] = x[2] * x[26];
    v[594] = mag(v[2835]);
    v[1267] = v[595] * v[594];
    v[1268] = mag(v[585]);
    // S3/G3
    v[523] = x[23] * x[3];
    v[532] = mag(v[2828]);
    v[1260] = v[533] * v[532];
    v[1261] = mag(v[523]);
    A[34].realValues[0] = x[53];
    A[34].realValues[1] = v[2889];
    A[34].realValues[2] = v[2887];
    v[1052] = FirstElement(h, w, &A[34], time);
    ResetStatementMemory(w);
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
}

// The loss powers of the drag and bearing elements, the inputs of the heat flows.
void LossPowers(PartitionHandle* h, ModelWorkspace* w, const OutputArrays& arrays) {
    [[maybe_unused]] const auto& [u, x, v, d, A, time] = arrays;
    v[1139] = mag(v[2886]);
    v[1402] = v[1140] * v[1139];  // DF1
    v[1093] = mag(v[2886]);
    v[1384] = v[1334] * v[1093];  // OS slot 56
    v[1081] = mag(v[2886]);
    v[1383] = v[1332] * v[1081];  // OS slot 58
    v[1032] = x[49] * v[2808];
    v[1391] = mag(v[1032]);  // G9 loss
    // S4/G4
    v[983] = x[45] * v[2878];
    v[1311] = mag(v[983]);
    v[940] = v[2875] - v[2808];
    v[931] = mag(v[2872]);
    // S7/G7
    v[921] = v[2871] * x[42];
    v[1304] = mag(v[921]);
    v[880] = x[3] - v[2808];
    v[871] = mag(v[2866]);
    // Srev/Grev
    v[861] = v[2865] * x[39];
    v[1297] = mag(v[861]);
    v[818] = v[2862] - v[2808];
    v[809] = mag(v[2859]);
    // S1/G1
    v[799] = v[2858] * x[36];
    v[1290] = mag(v[799]);
    v[748] = mag(-v[756]);
    // G10
    v[1000] = v[2809] * x[47];
    v[1392] = mag(v[1000]);
    // S5/G5
    v[738] = v[2852] * x[33];
    v[1283] = mag(v[738]);
    v[695] = v[2849] - v[2809];
    v[686] = mag(v[2846]);
    // S2/G2
    v[676] = v[2845] * x[30];
    v[1276] = mag(v[676]);
    v[633] = v[2842] - v[2809];
    v[624] = mag(v[2839]);
    // S6/G6
    v[614] = v[2838] * x[27];
    v[1269] = mag(v[614]);
    v[571] = v[2835] - v[2809];
    v[562] = mag(v[2832]);
    // S3/G3
    v[552] = x[24] * v[2831];
    v[1262] = mag(v[552]);
    v[501] = mag(-v[509]);
    A[35].realValues[0] = x[52];
    A[35].realValues[1] = x[1];
    A[35].realValues[2] = v[2884];
    v[1041] = FirstElement(h, w, &A[35], time);
    ResetStatementMemory(w);
    v[47] = x[51] - v[1041];
    v[328] = x[51] - v[1041];
    v[36] = x[50] - v[1041];
    v[441] = x[51] - v[1041];
    v[1194] = v[1198] * v[2883];
    v[1151] = mag(v[2883]);
    v[1405] = v[1152] * v[1151];  // IP1
    v[1125] = mag(v[2883]);
    v[1408] = v[1126] * v[1125];  // SR slot 52
    v[1110] = mag(v[2883]);
    v[1407] = v[1111] * v[1110];  // SR slot 53
    v[1069] = mag(v[2883]);
    v[1404] = v[1330] * v[1069];  // OS slot 48
    v[1015] = x[48] * v[2883];
    v[1406] = mag(v[1015]);  // G11 loss
    v[439] = mag(v[2814]);
    v[440] = v[446] * v[439];
    v[1415] = mag(v[440]);
    v[428] = mag(v[2804]);
    v[429] = v[428] * v[434];
    v[1416] = mag(v[429]);
    v[340] = mag(v[2811]);
    v[326] = mag(v[2810]);
    v[1419] = v[327] * v[326];  // SN2
    v[308] = mag(v[2883]);
    v[1409] = v[309] * v[308];  // SN1
    v[288] = mag(v[2886]);
    v[271] = mag(v[2886]);
    v[254] = mag(v[2809]);
    v[1385] = v[255] * v[254];  // T4
    v[236] = mag(v[2809]);
    v[1386] = v[237] * v[236];  // T3
    v[219] = mag(v[2808]);
    v[1389] = v[220] * v[219];  // T2
    v[201] = mag(v[2808]);
    v[1390] = v[202] * v[201];  // T1
    v[187] = mag(v[2807]);
    v[1413] = v[188] * v[187];  // N9
    v[169] = mag(v[2806]);
    v[1412] = v[170] * v[169];  // N8
    v[148] = mag(x[2]);
    v[1410] = v[149] * v[148];  // N7
    v[126] = mag(x[2]);
    v[1411] = v[127] * v[126];  // N6
    v[105] = mag(v[2883]);
    v[1403] = v[106] * v[105];  // N1
    v[1062] = v[1404] + v[1403] + v[1405] + v[1406] + v[1407] + v[1408] + v[1409];  // input-side losses
    v[85] = mag(x[3]);
    v[68] = mag(x[2]);
    v[45] = mag(v[2805]);
    v[1417] = v[46] * v[45];  // clutch 2 drag
    v[34] = mag(v[2804]);
    v[1418] = v[35] * v[34];  // clutch 1 drag
    v[23] = u[19] * x[7];  // actuator power
    v[2] = v[1192] + v[23] + v[1194];  // hydraulic heat flow
}

// The heat flows of the gear sets, the starting device and the whole gearbox.
void HeatFlows(const OutputArrays& arrays) {
    [[maybe_unused]] const auto& [u, x, v, d, A, time] = arrays;
    // S4/G4
    v[1308] = v[932] * v[931];
    v[1399] = v[1309] + v[1308] + v[1310] + v[1311];
    // S7/G7
    v[1301] = v[872] * v[871];
    v[1397] = v[1302] + v[1301] + v[1303] + v[1304];
    // Srev/Grev
    v[1294] = v[810] * v[809];
    v[1400] = v[1295] + v[1294] + v[1296] + v[1297];
    // S1/G1
    v[1287] = v[749] * v[748];
    v[1398] = v[1288] + v[1287] + v[1289] + v[1290];
    // S5/G5
    v[1280] = v[687] * v[686];
    v[1393] = v[1281] + v[1280] + v[1282] + v[1283];
    // S2/G2
    v[1273] = v[625] * v[624];
    v[1396] = v[1274] + v[1273] + v[1275] + v[1276];
    // S6/G6
    v[1266] = v[563] * v[562];
    v[1395] = v[1267] + v[1266] + v[1268] + v[1269];
    v[1388] = v[289] * v[288];  // T6
    v[1387] = v[272] * v[271];  // T5
    v[1420] = v[341] * v[340];  // SN3
    v[3] = v[1416] + v[1415] + v[1417] + v[1418] + v[1419] + v[1420];  // heat flow of the starting device: the two clutches, their drags and SN2, SN3
    // S3/G3
    v[1259] = v[502] * v[501];
    v[1394] = v[1260] + v[1259] + v[1261] + v[1262];
    v[1401] = v[86] * v[85];  // A2
    v[1064] = v[1384] + v[1383] + v[1385] + v[1386] + v[1387] + v[1388] + v[1389] + v[1390] + v[1391] + v[1392] + v[1393] + v[1394] + v[1395] + v[1396] + v[1397] + v[1398] + v[1399] + v[1400] + v[1401] + v[1402];
    v[1414] = v[69] * v[68];  // A1
    v[1063] = v[1411] + v[1410] + v[1412] + v[1413] + v[1414];
    v[1] = v[1063] + v[1062] + v[1064];  // gearbox heat flow
    v[2891] = v[2889];  // gearbox output speed for output 1
}

// The reaction torques: the negated torques the outputs report.
void ReactionTorques(const OutputArrays& arrays) {
    [[maybe_unused]] const auto& [u, x, v, d, A, time] = arrays;
    v[1159] = -v[1157];
    v[1147] = -v[1145];
    v[1133] = -v[1131];
    v[1118] = -v[1116];
    v[1100] = -v[1098];
    v[1088] = -v[1086];
    v[1076] = -v[1074];
    v[1018] = -d[18];
    v[972] = -v[970];
    v[2874] = -v[940];
    v[910] = -v[908];
    v[2868] = -v[880];
    v[850] = -v[848];
    v[2861] = -v[818];
    v[788] = -v[786];
    v[2854] = -v[756];
    v[727] = -v[725];
    v[2848] = -v[695];
    v[665] = -v[663];
    v[2841] = -v[633];
    v[603] = -v[601];
    v[2834] = -v[571];
    v[541] = -v[539];
    v[2827] = -v[509];
    v[1161] = -v[494];
    v[447] = -v[446];
    v[435] = -v[434];
    v[332] = -v[331];
    v[315] = -v[313];
    v[262] = -v[260];
    v[245] = -v[243];
    v[227] = -v[225];
    v[210] = -v[208];
    v[193] = -v[192];
    v[175] = -v[174];
    v[156] = -v[154];
    v[134] = -v[132];
    v[113] = -v[111];
    v[52] = -v[51];
    v[41] = -v[40];
    v[28] = -v[24];
    v[21] = -v[16];
    v[957] = -d[14];
    v[937] = -v[936];
    v[896] = -d[12];
    v[877] = -v[876];
    v[835] = -d[10];
    v[815] = -v[814];
    v[773] = -d[8];
    v[1035] = -d[20];
    v[753] = -v[752];
    v[712] = -d[6];
    v[692] = -v[691];
    v[650] = -d[4];
    v[630] = -v[629];
    v[588] = -d[2];
    v[568] = -v[567];
    v[526] = -d[0];
    v[296] = -v[294];
    v[279] = -v[277];
    v[346] = -v[345];
    v[1003] = -d[16];
    v[506] = -v[505];
    v[93] = -v[91];
    v[76] = -v[74];
}

void OutputEquations(PartitionHandle* h, ModelWorkspace* w) {
    const ModelVariables m = VariablesOf(h, w);
    const OutputArrays arrays{m.u, m.x, m.v, m.d, m.A, m.time};
    LossMapsPowersAndSpeedDifferences(h, w, arrays);
    LossPowers(h, w, arrays);
    HeatFlows(arrays);
    ReactionTorques(arrays);
}

}  // namespace

std::int32_t ComputeOutputs(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::TrapsOn, [&] { OutputEquations(h, w); });
}

std::int32_t CopyOutputs(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::TrapsOn, [&] {
        const ModelVariables m = VariablesOf(h, w);
        const double* const x = m.x;
        const double* const v = m.v;
        double* const y = m.y;
        y[0] = x[1];
        y[1] = v[2891];
        y[2] = v[448];
        y[3] = v[509];
        y[4] = v[571];
        y[5] = v[756];
        y[6] = v[633];
        y[7] = v[695];
        y[8] = v[818];
        y[9] = v[880];
        y[10] = v[448];
        y[11] = v[940];
        y[12] = x[0];
        y[13] = v[1165];
        y[14] = v[3];
        y[15] = v[1];
        y[16] = v[2];
        y[17] = x[1];
        y[18] = v[0];
        y[19] = v[5];
        y[20] = v[4];
    });
}

}  // namespace gearbox
