// The gear-loss blocks of the eleven gear meshes and the synchroniser gear
// sets: statements of the derivative function over their instance rows.
// The rows they run over are in DerivativeFamilies.h.
#include <cmath>

#include "model/DerivativeFamilies.h"

namespace gearbox {

// ---- gear-loss blocks ------------------------------------------------------------

void GearSpeedBlock(Equations& e, const GearLoss& m) {
    double* v = e.v;
    v[m.n] = e.Value(m.speed) * K;
    v[m.nm] = mag(v[m.n]);
    e.LimiterCrossings(m.speedUpper, m.speedLower, v[m.nm], SpeedLimitLow, SpeedLimitHigh);
    // A hysteresis offset (or old signs) can pick the pass-through branch at
    // nm = 0, as at the start of a run from rest: the divisor never goes below
    // the lower bound, so the sign of a shaft at rest is 0, not 0/0.
    const double nL = e.LimiterOutput(m.speedUpper, m.speedLower, v[m.nm], SpeedLimitLow, SpeedLimitHigh);
    v[m.nL] = nL < SpeedLimitLow ? SpeedLimitLow : nL;
    // The sign of the speed, proportional below 1e-06 rpm.
    v[m.r] = v[m.n] / v[m.nL];
}

namespace {

void MeshFactorAt(Equations& e, const MeshFactor& f, double held) {
    double* v = e.v;
    v[f.hold] = held;
    v[f.factor] = e.T1(f.slot, v[f.hold]);
    if (f.magnitude >= 0) v[f.magnitude] = mag(v[f.factor]);
}

}  // namespace

void GearMeshFactors(Equations& e, const GearLoss& m) {
    MeshFactorAt(e, m.tab2, e.d[m.held]);
    MeshFactorAt(e, m.tab1, e.d[m.held]);
}

void GearLossMagnitude(Equations& e, const GearLoss& m) { e.v[m.Mm] = mag(e.d[m.meshTorque]); }

void GearLossStackLimitAndLag(Equations& e, const GearLoss& m) {
    double* v = e.v;
    v[m.P] = e.ViscosityStack(m.stack, v[m.Mm], v[m.nm]);
    e.LimiterCrossings(m.lossUpper, m.lossLower, v[m.P], LossLimitLow, LossLimitHigh);
    v[m.PL] = e.LimiterOutput(m.lossUpper, m.lossLower, v[m.P], LossLimitLow, LossLimitHigh);
    v[m.T] = -(v[m.PL] * v[m.r]);
    v[m.lagRate] = (v[m.T] - e.x[m.lossState]) * 100;
}

void GearLossTab3(Equations& e, const GearLoss& m) { e.v[m.k3] = e.T1(m.tab3Slot, e.d[m.meshTorque]); }

void GearLossBlock(Equations& e, const GearLoss& m) {
    GearLossMagnitude(e, m);
    GearLossStackLimitAndLag(e, m);
    GearLossTab3(e, m);
}

// ---- synchroniser gear sets ------------------------------------------------------

void SynchroDragBlock(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const double* x = e.x;
    v[s.F5] = x[s.forceState] * 5;
    v[s.forceRate] = (e.u[s.forceInput] - x[s.forceState]) * 100;
    if (s.wg < 0) {
        // Ratio 1: the shaft speed itself, and the sign before the magnitude.
        v[s.ng] = x[s.shaft] * K;
        v[s.gs] = e.SignTable(s.gearSignSlot, x[s.shaft]);
        v[s.ngm] = mag(v[s.ng]);
        v[s.g] = e.T2(s.gearDragSlot, v[s.ngm], e.u[12]);
    } else {
        v[s.wg] = x[s.shaft] * s.ratio;
        v[s.ng] = v[s.wg] * K;
        v[s.ngm] = mag(v[s.ng]);
        v[s.g] = e.T2(s.gearDragSlot, v[s.ngm], e.u[12]);
        v[s.gs] = e.SignTable(s.gearSignSlot, v[s.wg]);
    }
    v[s.Td] = v[s.gs] * v[s.g];
}

void SynchroBlock(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const double wo = v[s.outputSpeed];
    const double wg = s.wg < 0 ? e.x[s.shaft] : v[s.wg];
    v[s.no] = std::fabs(wo) * K;
    v[s.dw] = wo - wg;
    v[s.ndw] = v[s.dw] * K;
    v[s.sD] = e.ViscosityStack(s.stack, v[s.no], v[s.ndw]);
    v[s.sT] = v[s.F5] + v[s.sD];
    v[s.ss] = e.SignTable(s.slipSignSlot, v[s.dw]);
    v[s.sTq] = v[s.ss] * v[s.sT];
    v[s.torqueRate] = (v[s.sTq] - e.x[s.torqueState]) * 100;
    if (s.reversedSlip) {
        v[s.dwS] = wg - wo;
        v[s.nS] = v[s.dwS] * (-K);
    } else {
        v[s.dwS] = wo - wg;
        v[s.nS] = v[s.dwS] * K;
    }
    v[s.sS] = e.SignTable(s.dragSignSlot, v[s.nS]);
    v[s.nSm] = mag(v[s.nS]);
    v[s.nD] = e.T2(s.speedDragSlot, e.u[12], v[s.nSm]);
}

void SynchroMeshTorque(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const GearLoss& mesh = GearLosses[s.mesh];
    v[s.nL] = e.T2(s.loadDragSlot, v[mesh.tab1.magnitude], v[mesh.tab2.magnitude]);
    v[s.nT] = v[s.nL] + v[s.nD];
    v[s.nTq] = v[s.sS] * v[s.nT];
    v[s.tA] = -(e.x[s.torqueState] + v[s.nTq]);
    v[s.tB] = v[s.Td] + v[s.tA];
    if (s.tC < 0) {
        e.d[s.meshTorque] = -(v[s.tB] + e.x[s.lossState]);
    } else {
        v[s.tC] = v[s.tB] * s.c;
        e.d[s.meshTorque] = v[s.tC] - e.x[s.lossState];
    }
}

}  // namespace gearbox
