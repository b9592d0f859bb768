// The gear-loss blocks of the eleven gear meshes and the synchroniser gear
// sets: statements of the derivative function over their instance rows.
// The rows they run over are in DerivativeFamilies.h.
#include <cmath>

#include "model/DerivativeFamilies.h"

namespace gearbox {

// ---- gear-loss blocks ------------------------------------------------------------

void GearSpeedBlock(Equations& e, const GearLoss& m) {
    double* v = e.v;
    const double n = e.VariableValue(m.speed) * K;
    const double nm = mag(n);
    v[m.n] = n;
    v[m.nm] = nm;
    // A hysteresis offset (or old signs) can pick the pass-through branch at
    // nm = 0, as at the start of a run from rest: the divisor never goes below
    // the lower bound, so the sign of a shaft at rest is 0, not 0/0.
    const double limited = e.Limited(m.speedUpper, m.speedLower, nm, SpeedLimitLow, SpeedLimitHigh);
    const double nL = limited < SpeedLimitLow ? SpeedLimitLow : limited;
    v[m.nL] = nL;
    // The sign of the speed, proportional below 1e-06 rpm.
    v[m.r] = n / nL;
}

namespace {

void MeshFactorAt(Equations& e, const MeshFactor& f, double held) {
    double* v = e.v;
    v[f.hold] = held;
    const double factor = e.T1(f.slot, held);
    v[f.factor] = factor;
    if (f.magnitude >= 0) v[f.magnitude] = mag(factor);
}

}  // namespace

void GearMeshFactors(Equations& e, const GearLoss& m) {
    // The tables do not write the discrete values: one read serves both.
    const double held = e.d[m.held];
    MeshFactorAt(e, m.tab2, held);
    MeshFactorAt(e, m.tab1, held);
}

void GearLossMagnitude(Equations& e, const GearLoss& m) { e.v[m.Mm] = mag(e.d[m.meshTorque]); }

namespace {

// In line in the whole block, which runs it for ten meshes.
[[gnu::always_inline]] inline void StackLimitAndLag(Equations& e, const GearLoss& m) {
    double* v = e.v;
    const double P = e.ViscosityStack(m.stack, v[m.Mm], v[m.nm]);
    v[m.P] = P;
    const double PL = e.Limited(m.lossUpper, m.lossLower, P, LossLimitLow, LossLimitHigh);
    const double T = -(PL * v[m.r]);
    v[m.PL] = PL;
    v[m.T] = T;
    v[m.lagRate] = (T - e.x[m.lossState]) * 100;
}

}  // namespace

void GearLossStackLimitAndLag(Equations& e, const GearLoss& m) { StackLimitAndLag(e, m); }

void GearLossTab3(Equations& e, const GearLoss& m) { e.v[m.k3] = e.T1(m.tab3Slot, e.d[m.meshTorque]); }

void GearLossBlock(Equations& e, const GearLoss& m) {
    GearLossMagnitude(e, m);
    StackLimitAndLag(e, m);
    GearLossTab3(e, m);
}

// ---- synchroniser gear sets ------------------------------------------------------

void SynchroDragBlock(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const double* x = e.x;
    const double force = x[s.forceState];
    v[s.F5] = force * 5;
    v[s.forceRate] = (e.u[s.forceInput] - force) * 100;
    double gearSign, gearDrag;
    if (s.gearSpeedRadPerS < 0) {
        // Ratio 1: the shaft speed itself, and the sign before the magnitude.
        const double shaft = x[s.shaft];
        const double rpm = shaft * K;
        v[s.gearSpeedRpm] = rpm;
        gearSign = e.SignTable(s.gearSignSlot, shaft);
        v[s.gearSign] = gearSign;
        const double rpmMagnitude = mag(rpm);
        v[s.gearSpeedRpmMagnitude] = rpmMagnitude;
        gearDrag = e.T2(s.gearDragSlot, rpmMagnitude, e.u[12]);
        v[s.gearDrag] = gearDrag;
    } else {
        const double speed = x[s.shaft] * s.ratio;
        const double rpm = speed * K;
        const double rpmMagnitude = mag(rpm);
        v[s.gearSpeedRadPerS] = speed;
        v[s.gearSpeedRpm] = rpm;
        v[s.gearSpeedRpmMagnitude] = rpmMagnitude;
        gearDrag = e.T2(s.gearDragSlot, rpmMagnitude, e.u[12]);
        v[s.gearDrag] = gearDrag;
        gearSign = e.SignTable(s.gearSignSlot, speed);
        v[s.gearSign] = gearSign;
    }
    v[s.gearDragTorque] = gearSign * gearDrag;
}

void SynchroBlock(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const double wo = v[s.outputSpeed];
    const double wg = s.gearSpeedRadPerS < 0 ? e.x[s.shaft] : v[s.gearSpeedRadPerS];
    const double outputRpmMagnitude = std::fabs(wo) * K;
    const double dw = wo - wg;
    const double slipRpm = dw * K;
    v[s.outputSpeedRpmMagnitude] = outputRpmMagnitude;
    v[s.dw] = dw;
    v[s.slipRpm] = slipRpm;
    const double sD = e.ViscosityStack(s.stack, outputRpmMagnitude, slipRpm);
    v[s.sD] = sD;
    const double sT = v[s.F5] + sD;
    v[s.sT] = sT;
    const double slipSign = e.SignTable(s.slipSignSlot, dw);
    const double sTq = slipSign * sT;
    v[s.slipSign] = slipSign;
    v[s.sTq] = sTq;
    v[s.torqueRate] = (sTq - e.x[s.torqueState]) * 100;
    double dragSlipRpm;
    if (s.reversedSlip) {
        const double slip = wg - wo;
        dragSlipRpm = slip * (-K);
        v[s.dragSlipRadPerS] = slip;
    } else {
        const double slip = wo - wg;
        dragSlipRpm = slip * K;
        v[s.dragSlipRadPerS] = slip;
    }
    v[s.dragSlipRpm] = dragSlipRpm;
    const double dragSign = e.SignTable(s.dragSignSlot, dragSlipRpm);
    const double dragSlipRpmMagnitude = mag(dragSlipRpm);
    v[s.dragSign] = dragSign;
    v[s.dragSlipRpmMagnitude] = dragSlipRpmMagnitude;
    v[s.speedDrag] = e.T2(s.speedDragSlot, e.u[12], dragSlipRpmMagnitude);
}

void SynchroMeshTorque(Equations& e, const SynchroSet& s) {
    double* v = e.v;
    const GearLoss& mesh = GearLosses[s.mesh];
    const double loadDrag = e.T2(s.loadDragSlot, v[mesh.tab1.magnitude], v[mesh.tab2.magnitude]);
    const double drag = loadDrag + v[s.speedDrag];
    const double nTq = v[s.dragSign] * drag;
    const double tA = -(e.x[s.torqueState] + nTq);
    const double tB = v[s.gearDragTorque] + tA;
    v[s.loadDrag] = loadDrag;
    v[s.drag] = drag;
    v[s.nTq] = nTq;
    v[s.tA] = tA;
    v[s.tB] = tB;
    if (s.tC < 0) {
        e.d[s.meshTorque] = -(tB + e.x[s.lossState]);
    } else {
        const double tC = tB * s.c;
        v[s.tC] = tC;
        e.d[s.meshTorque] = tC - e.x[s.lossState];
    }
}

}  // namespace gearbox
