// The zero crossings, algebraic variables and state derivatives: one pass of
// straight-line statements over the partition's variables. The drivetrain's
// torque path is written out here; the gear meshes, synchroniser sets,
// bearing forces and drag losses run as families over their instance rows
// (DerivativeFamilies.h).
// The statements are the generated model's, carried over as they stand.
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "model/DerivativeFamilies.h"
#include "runtime/NumericUtilities.h"

namespace gearbox {

// ---- statement helpers -------------------------------------------------------------

Equations::Equations(PartitionHandle* handle, ModelWorkspace* workspace)
    : h(handle), w(workspace) {
    PartitionInstance* b = handle->basePartition;
    u = handle->ownPartition->inputs.reals;
    x = b->states;
    der = b->derivatives;
    v = b->locals.reals;
    iv = b->locals.ints;
    d = b->discrete.reals;
    di = b->discrete.ints;
    preD = b->pre.reals;
    preDi = b->pre.ints;
    A = b->arrayVariables;
    crossings = &b->zeroCrossings;
    time = handle->ownPartition->time;
    variablesOfKind[0] = x;
    variablesOfKind[1] = u;
    variablesOfKind[2] = v;
    variablesOfKind[3] = nullptr;
    objects = workspace->externalObjects;
    statementMemory = &workspace->statementMemory;
    memo = &workspace->callSiteMemo;
    PrepareCallSiteMemo(memo);
    viscosityLayer = ViscosityLayer();
}

double RefuseOperand(PartitionHandle* h, Operand o) {
    char text[96];
    std::snprintf(text, sizeof text, "The model reads operand '%c' %d, which is not a variable.\n", o.kind, o.index);
    RaiseModelError(0, text, ContextOf(h));  // leaves the frame
    return std::numeric_limits<double>::quiet_NaN();
}


void Equations::Cross(std::int32_t i, double a, double b) {
    ZeroCrossing(a, b, i, h->basePartition);
    MarkEvaluated(crossings, i);
}


namespace {

constexpr double ClutchCapacityLow = 0;
constexpr double ClutchCapacityHigh = 500;

// ---- stages ------------------------------------------------------------------------

// Torque demand, both clutch capacity limiters and the viscosity range.
void HeadZeroCrossings(Equations& e) {
    const double* u = e.u;
    e.Cross(51, u[0], 0);
    e.ResetStatementMemory();
    e.LimiterCrossings(49, 50, u[2], ClutchCapacityLow, ClutchCapacityHigh);
    e.LimiterCrossings(47, 48, u[3], ClutchCapacityLow, ClutchCapacityHigh);
    e.Cross(0, u[12], 8.5e-06);
    if (e.Sign(0) >= 0)
        e.Cross(1, u[12], 7.81e-05);
    else
        e.Skip(1);
    if (!(e.Sign(0) >= 0 && e.Sign(1) < 0))
        e.Cross(2, u[12], 8.5e-06);
    else
        e.Skip(2);
    e.viscosityLayer = e.ViscosityLayer();
}

void InputConversions(Equations& e) {
    double* v = e.v;
    const double* u = e.u;
    const double* x = e.x;
    v[1105] = u[15] - 273.15;
    v[1104] = u[15] - 273.15;
    v[1103] = u[15] - 273.15;
    v[1196] = u[16] * 0.001;
    v[2895] = (v[1196] - x[58]) * 100;
    v[2894] = (u[18] - x[57]) * 100;
    v[1178] = x[1] * K;
}

// The loss maps' layers at the motor torque and rotor rpm, for the outputs.
void LossMapLayers(Equations& e) {
    LookUpStackLayers(e.h, e.w, LayeredStacks[StackInverterLoss], e.x[5], e.v[1178]);
    LookUpStackLayers(e.h, e.w, LayeredStacks[StackMotorLoss], e.x[5], e.v[1178]);
}

void MotorTorqueLimits(Equations& e) {
    double* v = e.v;
    const double* u = e.u;
    v[1184] = e.T2(37, v[1178], u[20]);
    v[1190] = RealMax(u[0], v[1184]);
    v[1187] = e.T2(39, v[1178], u[20]);
    v[1189] = RealMin(u[0], v[1187]);
}

// A motion triple {angle, speed, acceleration}; its speed read back.
double Motion(Equations& e, std::int32_t array, double angle, double speed, double acceleration) {
    MOX_Array& a = e.A[array];
    a.dims[0] = 3;
    a.realValues[0] = angle;
    a.realValues[1] = speed;
    a.realValues[2] = acceleration;
    const double value = SecondElement(e.h, e.w, &a, 0.0, 0.0);
    e.ResetStatementMemory();
    return value;
}

void DriveShaftMotion(Equations& e) {
    double* v = e.v;
    const double* u = e.u;
    const double* x = e.x;
    v[1172] = x[4] * 1000;
    v[1171] = x[56] * 10000;
    v[1165] = -(v[1172] + v[1171]);
    v[2898] = (u[14] - x[54]) * 100;
    v[2896] = Motion(e, 33, x[55], u[14], v[2898]);
    v[2889] = v[2896] - x[4];
    v[2890] = (u[14] - x[54]) * 100;
}

void LinePressureAndClutchLimits(Equations& e) {
    double* v = e.v;
    const double* u = e.u;
    v[1124] = e.x[22] * 0.001;
    v[1109] = e.x[22] * 0.001;
    // The capacity inputs are cross-named: u[2] feeds clutch 2, u[3] clutch 1.
    v[1061] = e.LimiterOutput(49, 50, u[2], ClutchCapacityLow, ClutchCapacityHigh);
    v[1060] = e.LimiterOutput(47, 48, u[3], ClutchCapacityLow, ClutchCapacityHigh);
}

void GearSetDrags(Equations& e) {
    for (std::int32_t set = 0; set < SynchroSetCount; ++set) {
        SynchroDragBlock(e, SynchroSets[set]);
        GearSpeedBlock(e, MeshOf(set));
    }
}

void OutputMotion(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    v[2825] = (e.u[16] - x[22]) * 100;
    v[2887] = (v[2889] - x[13]) * 100;
    v[2886] = Motion(e, 34, x[53], v[2889], v[2887]);
}

void InputMotion(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    v[2816] = (v[2889] - x[13]) * 100;
    v[2884] = (x[1] - x[12]) * 100;
    v[2883] = Motion(e, 35, x[52], x[1], v[2884]);
}

void Clutches(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    v[2815] = (x[1] - x[12]) * 100;
    v[2814] = x[3] - v[2883];
    v[444] = v[2814] * (-350);
    v[445] = e.Tanh(TanhSiteClutch2, v[444]);
    v[446] = x[11] * v[445];
    v[2813] = (v[1061] - x[11]) * 100;
    v[2804] = x[2] - v[2883];
    v[432] = v[2804] * (-350);
    v[433] = e.Tanh(TanhSiteClutch1, v[432]);
    v[434] = x[10] * v[433];
    v[2812] = (v[1060] - x[10]) * 100;
}

void DragElements(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    v[2811] = x[2] - x[3];
    PairElementSpeedHalf(e, PairElements[PairSN3]);
    v[2810] = x[3] - v[2883];
    PairElementConstantLoads(e, PairElements[PairSN2]);
    PairElementConstantLoads(e, PairElements[PairSN1]);
    PairElementSpeedHalf(e, PairElements[PairT6]);
    PairElementSpeedHalf(e, PairElements[PairT5]);
    PairElementLaggedLoads(e, PairElements[PairT4]);
    PairElementLaggedLoads(e, PairElements[PairT3]);
    PairElementLaggedLoads(e, PairElements[PairT2]);
    PairElementLaggedLoads(e, PairElements[PairT1]);
    v[2807] = x[3] - x[2];
    PairElementConstantLoads(e, PairElements[PairN9]);
    {
        const PairElement& n8 = PairElements[PairN8];
        v[2806] = x[3] - x[2];
        PairSpeed(e, n8);
        PairLoadDrag(e, n8);
        PairSign(e, n8);
        v[2893] = e.u[14];  // rate of the drive-shaft angle
        PairSpeedDrag(e, n8);
        PairLoss(e, n8);
    }
    v[2888] = x[1];  // rate of the gearbox input angle
    PairElementConstantLoads(e, PairElements[PairN7]);
    PairElementConstantLoads(e, PairElements[PairN6]);
    PairElementConstantLoads(e, PairElements[PairN1]);
    PairElementSpeedHalf(e, PairElements[PairA2]);
    PairElementSpeedHalf(e, PairElements[PairA1]);
    ClutchDragElements(e);
}

// Input shaft, K0 clutch, rotor, actuator, flywheel and motor-generator.
void InputShaftAndMotor(Equations& e) {
    double* v = e.v;
    const double* u = e.u;
    const double* x = e.x;
    v[1046] = -(v[51] + v[40] + v[331] + v[434] + v[446]);
    v[1045] = v[2884] * 0.01 - v[1046];
    v[1122] = v[1157] + v[313] - v[1045];
    v[1121] = -(v[1131] + v[1122]);
    v[1107] = v[1121] - v[1116];
    v[1067] = -(e.d[18] + v[1107]);
    v[1066] = -(v[1074] + v[1067]);
    v[56] = v[1066] - v[111];
    v[2803] = (u[1] - x[9]) * 50;
    v[29] = x[1] - x[0];
    v[1340] = e.SignTable(267, v[29]);
    v[16] = -(x[9] * v[1340]);
    v[24] = x[5] - v[16];
    v[2802] = (v[24] - v[56]) * 1000;
    v[2801] = (u[17] - x[7]) * 100;
    v[2800] = (u[13] + v[16]) * 2.5;
    // Tm_tgt >= 0: the motoring limit, else the regeneration limit.
    e.iv[265] = e.Sign(51) >= 0 ? 1 : 0;
    v[1191] = e.iv[265] != 0 ? v[1189] : v[1190];
    v[2799] = (v[1191] - x[5]) * 100;
}

// The start flags of the eleven sampled holds.
void StartFlags(Equations& e) {
    const std::int32_t hit = e.h->basePartition->sampleHits[0];
    for (std::int32_t j = 10; j >= 0; --j) {
        e.di[11 + 2 * j] = hit;
        if (e.di[11 + 2 * j] != 0 && e.preDi[11 + 2 * j] == 0)
            e.di[j] = e.time <= 0.005 ? 1 : 0;  // NaN gives 0
        else
            e.di[j] = e.preDi[j];
    }
}

// A gear set's mesh: hold, mesh factors, mesh torque, loss block.
template <std::int32_t Set>
void GearSetMesh(Equations& e) {
    const GearLoss& mesh = MeshOf(Set);
    e.Hold(HoldOf(mesh));
    GearMeshFactors(e, mesh);
    SynchroMeshTorque(e, SynchroSets[Set]);
    // The even-shaft mesh sum as soon as its last term is known.
    if constexpr (Set == MeshS6) e.v[1040] = -(e.d[4] + e.d[2] + e.d[10] + e.d[14]);
    GearLossBlock(e, mesh);
}

template <std::int32_t First>
void Magnitudes(Equations& e) {
    ForceMagnitudeOf<First>(e);
    ForceMagnitudeOf<First + 1>(e);
    ForceMagnitudeOf<First + 2>(e);
    ForceMagnitudeOf<First + 3>(e);
}

void PairLoadHalf(Equations& e, std::int32_t element) {
    PairLoadDrag(e, PairElements[element]);
    PairLoss(e, PairElements[element]);
}

// Holds, mesh torques, loss blocks, bearing forces and the shaft balances.
void MeshesAndBalances(Equations& e) {
    double* v = e.v;
    double* d = e.d;
    const double* x = e.x;
    e.Hold(HoldOf(GearLosses[MeshG9]));
    GearMeshFactors(e, GearLosses[MeshG9]);
    e.Hold(HoldOf(GearLosses[MeshG11]));
    GearMeshFactors(e, GearLosses[MeshG11]);
    e.Hold(HoldOf(GearLosses[MeshG10]));
    GearMeshFactors(e, GearLosses[MeshG10]);

    GearSetMesh<MeshS4>(e);
    Magnitudes<MagnitudesS4>(e);
    GearSetMesh<MeshS7>(e);
    GearSetMesh<MeshSrev>(e);
    Magnitudes<MagnitudesSrev>(e);
    GearSetMesh<MeshS1>(e);

    // final drive 1
    d[20] = v[225] + v[208] - (v[817] + v[755] + v[879] + v[939]);
    v[1030] = x[49] + d[20];
    v[1031] = v[1030] * (-3.75);
    GearLossBlock(e, GearLosses[MeshG9]);
    FinalDrive1Geometry(e);

    GearSetMesh<MeshS5>(e);
    Magnitudes<MagnitudesS5>(e);
    GearSetMesh<MeshS2>(e);
    Magnitudes<MagnitudesS2>(e);
    GearSetMesh<MeshS6>(e);
    Magnitudes<MagnitudesS6>(e);
    GearSetMesh<MeshS3>(e);

    // final drive 2
    d[16] = v[260] + v[243] - (v[570] + v[508] + v[632] + v[694]);
    v[998] = x[47] + d[16];
    v[999] = v[998] * (-2.8846153846153846);
    GearLossBlock(e, GearLosses[MeshG10]);

    // output shaft: bearings T6 and T5, then its balance
    OutputShaftLoads(e);
    PairLoadHalf(e, PairT6);
    v[286] = -(v[1098] + v[294]);
    OutputShaftLoadT5(e);
    PairLoadMagnitudeOf<PairT5, 1>(e);
    PairLoadMagnitudeOf<PairT5, 0>(e);
    PairLoadHalf(e, PairT5);
    v[269] = -(v[1086] + v[277]);
    v[1056] = v[1145] - (v[999] + v[269] + v[1031]);
    v[1057] = v[2887] * 0.01 - v[1056];
    v[59] = -(v[1057] + v[286]);
    v[2892] = (v[59] - v[1165]) * 100;
    v[2897] = v[2898] - v[2892];

    // final drive 2 pinion, input shafts and their balances
    FinalDrive2AndInputShaftAxialSums(e);
    PairLoadHalf(e, PairSN3);
    v[167] = v[331] + v[51] + v[446] - v[345];
    v[185] = v[174] + v[167];
    v[1050] = v[192] + v[185];
    v[124] = v[345] + v[40] + v[434] - (v[192] + v[174]);
    v[145] = v[132] + v[124];
    v[146] = -(v[154] + v[145]);
    FinalDrive2Loads(e);
    OddShaftResultant(e);
    PairLoadHalf(e, PairA2);
    v[1051] = v[91] - (d[6] + d[0] + d[8] + d[12]);
    v[2885] = (v[1051] + v[1050]) * 100;
    EvenShaftResultant(e);
    PairLoadHalf(e, PairA1);
    v[1039] = v[74] - v[146];
    v[2882] = (v[1040] + v[1039]) * 100;
}

// In state order; written out at compile time, so that each store reads its
// source directly instead of through the operand's kind.
template <std::size_t... K>
void StoreDerivativesOf(Equations& e, std::index_sequence<K...>) {
    ((e.der[K] = e.Value(DerivativeSources[K])), ...);
}

void StoreDerivatives(Equations& e) { StoreDerivativesOf(e, std::make_index_sequence<StateCount>()); }

}  // namespace

// Stages in evaluation order; each needs only what the stages before it wrote.
std::int32_t ComputeDerivatives(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::TrapsOn, [&] {
        CheckRealInputs(h);
        Equations e(h, w);
        HeadZeroCrossings(e);             // 1
        InputConversions(e);              // 2
        LossMapLayers(e);                 // 3
        MotorTorqueLimits(e);             // 4
        DriveShaftMotion(e);              // 5
        LinePressureAndClutchLimits(e);   // 6
        GearSetDrags(e);                  // 7: sets S4, S7, Srev, S1, S5, S2, S6, S3
        OutputMotion(e);                  // 8
        for (std::int32_t s : {SingleDF1, SingleOS56, SingleOS58}) SingleLossElement(e, SingleElements[s]);  // 9
        e.v[2808] = e.v[2886] * 3.75;     // 10: final drive 1
        GearSpeedBlock(e, GearLosses[MeshG9]);
        for (std::int32_t set : {MeshS4, MeshS7, MeshSrev, MeshS1}) SynchroBlock(e, SynchroSets[set]);  // 11
        e.v[2809] = e.v[2886] * 2.8846153846153846;  // 12: final drive 2
        GearSpeedBlock(e, GearLosses[MeshG10]);
        for (std::int32_t set : {MeshS5, MeshS2, MeshS6, MeshS3}) SynchroBlock(e, SynchroSets[set]);  // 13
        InputMotion(e);                   // 14
        OilPumpTorque(e);                 // 15: the pump drives stage G11
        e.d[18] = -(e.v[494] + e.x[48]);
        GearLossMagnitude(e, GearLosses[MeshG11]);
        GearLossTab3(e, GearLosses[MeshG11]);
        for (std::int32_t s : {SingleIP1, SingleSR52, SingleSR53, SingleOS48}) SingleLossElement(e, SingleElements[s]);  // 16
        GearSpeedBlock(e, GearLosses[MeshG11]);  // 17
        GearLossStackLimitAndLag(e, GearLosses[MeshG11]);
        Clutches(e);                      // 18
        TemperaturePreloads(e);           // 19
        DragElements(e);                  // 20
        InputShaftAndMotor(e);            // 21
        StartFlags(e);                    // 22
        MeshesAndBalances(e);             // 23
        StoreDerivatives(e);              // 24
    });
}

}  // namespace gearbox
