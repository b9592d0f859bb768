// The gear-loss blocks of the eleven gear meshes and the synchroniser gear
// sets: statements of the derivative function over their instance rows.
// The rows they run over are in DerivativeFamilies.h.
#include <cmath>

#include "model/DerivativeFamilies.h"

namespace gearbox {

// ---- gear-loss blocks ------------------------------------------------------------

void GearSpeedBlock(Equations& e, const GearLoss& m) {
    double* v = e.v;
    const double n = e.Value(m.speed) * K;
    const double nm = mag(n);
    v[m.n] = n;
    v[m.nm] = nm;
    e.LimiterCrossings(m.speedUpper, m.speedLower, nm, SpeedLimitLow, SpeedLimitHigh);
    // A hysteresis offset (or old signs) can pick the pass-through branch at
    // nm = 0, as at the start of a run from rest: the divisor never goes below
    // the lower bound, so the sign of a shaft at rest is 0, not 0/0.
    const double limited = e.LimiterOutput(m.speedUpper, m.speedLower, nm, SpeedLimitLow, SpeedLimitHigh);
    const double nL = limited < SpeedLimitLow ? SpeedLimitLow : limited;
    v[m.nL] = nL;
    // The sign of the speed, proportional below 1e-06 rpm.
    v[m.r] = n / nL;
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
    const double P = e.ViscosityStack(m.stack, v[m.Mm], v[m.nm]);
    v[m.P] = P;
    e.LimiterCrossings(m.lossUpper, m.lossLower, P, LossLimitLow, LossLimitHigh);
    const double PL = e.LimiterOutput(m.lossUpper, m.lossLower, P, LossLimitLow, LossLimitHigh);
    const double T = -(PL * v[m.r]);
    v[m.PL] = PL;
    v[m.T] = T;
    v[m.lagRate] = (T - e.x[m.lossState]) * 100;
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
    if (s.gearSpeedRadPerS < 0) {
        // Ratio 1: the shaft speed itself, and the sign before the magnitude.
        v[s.gearSpeedRpm] = x[s.shaft] * K;
        v[s.gearSign] = e.SignTable(s.gearSignSlot, x[s.shaft]);
        v[s.gearSpeedRpmMagnitude] = mag(v[s.gearSpeedRpm]);
        v[s.gearDrag] = e.T2(s.gearDragSlot, v[s.gearSpeedRpmMagnitude], e.u[12]);
    } else {
        v[s.gearSpeedRadPerS] = x[s.shaft] * s.ratio;
        v[s.gearSpeedRpm] = v[s.gearSpeedRadPerS] * K;
        v[s.gearSpeedRpmMagnitude] = mag(v[s.gearSpeedRpm]);
        v[s.gearDrag] = e.T2(s.gearDragSlot, v[s.gearSpeedRpmMagnitude], e.u[12]);
        v[s.gearSign] = e.SignTable(s.gearSignSlot, v[s.gearSpeedRadPerS]);
    }
    v[s.gearDragTorque] = v[s.gearSign] * v[s.gearDrag];
}

void SynchroBlock(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const double wo = v[s.outputSpeed];
    const double wg = s.gearSpeedRadPerS < 0 ? e.x[s.shaft] : v[s.gearSpeedRadPerS];
    v[s.outputSpeedRpmMagnitude] = std::fabs(wo) * K;
    v[s.dw] = wo - wg;
    v[s.slipRpm] = v[s.dw] * K;
    v[s.sD] = e.ViscosityStack(s.stack, v[s.outputSpeedRpmMagnitude], v[s.slipRpm]);
    v[s.sT] = v[s.F5] + v[s.sD];
    v[s.slipSign] = e.SignTable(s.slipSignSlot, v[s.dw]);
    v[s.sTq] = v[s.slipSign] * v[s.sT];
    v[s.torqueRate] = (v[s.sTq] - e.x[s.torqueState]) * 100;
    if (s.reversedSlip) {
        v[s.dragSlipRadPerS] = wg - wo;
        v[s.dragSlipRpm] = v[s.dragSlipRadPerS] * (-K);
    } else {
        v[s.dragSlipRadPerS] = wo - wg;
        v[s.dragSlipRpm] = v[s.dragSlipRadPerS] * K;
    }
    v[s.dragSign] = e.SignTable(s.dragSignSlot, v[s.dragSlipRpm]);
    v[s.dragSlipRpmMagnitude] = mag(v[s.dragSlipRpm]);
    v[s.speedDrag] = e.T2(s.speedDragSlot, e.u[12], v[s.dragSlipRpmMagnitude]);
}

void SynchroMeshTorque(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const GearLoss& mesh = GearLosses[s.mesh];
    v[s.loadDrag] = e.T2(s.loadDragSlot, v[mesh.tab1.magnitude], v[mesh.tab2.magnitude]);
    v[s.drag] = v[s.loadDrag] + v[s.speedDrag];
    v[s.nTq] = v[s.dragSign] * v[s.drag];
    v[s.tA] = -(e.x[s.torqueState] + v[s.nTq]);
    v[s.tB] = v[s.gearDragTorque] + v[s.tA];
    if (s.tC < 0) {
        e.d[s.meshTorque] = -(v[s.tB] + e.x[s.lossState]);
    } else {
        v[s.tC] = v[s.tB] * s.c;
        e.d[s.meshTorque] = v[s.tC] - e.x[s.lossState];
    }
}

}  // namespace gearbox
