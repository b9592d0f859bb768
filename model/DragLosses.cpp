// Drag and bearing losses: a table value at the speed (and the bearing loads)
// times a smoothed sign of the speed; the clutch drags and the oil pump.
// The rows they run over are in DerivativeFamilies.h.
#include <cmath>

#include "model/DerivativeFamilies.h"

namespace gearbox {

// ---- pair elements ---------------------------------------------------------------

void PairSpeed(Equations& e, const PairElement& p) { e.v[p.speedRpm] = e.VariableValue(p.speedRadPerS) * K; }

void PairSign(Equations& e, const PairElement& p) {
    const double input = p.signInput == SignOf::Rpm ? e.v[p.speedRpm] : e.VariableValue(p.speedRadPerS);
    e.v[p.sign] = e.SignTable(p.signSlot, input);
}

void PairLoadMagnitude(Equations& e, const PairElement& p, std::int32_t k) { PairLoadMagnitudeAt(e, p, k); }

namespace {

double LoadOf(const Equations& e, const PairLoad& load) {
    switch (load.from) {
        case LoadFrom::MagnitudeOfSource: return e.v[load.variable];
        case LoadFrom::Source: return e.VariableValue(load.source);
        case LoadFrom::Constant: break;
    }
    return load.constant;
}

// |rpm| and the speed drag looked up at it and the viscosity, both stored into
// v (the caller's e.v, kept in a register across the look-up); the drag returned.
[[gnu::always_inline]] inline double SpeedDragOf(Equations& e, double* v, const PairElement& p, double rpm) {
    const double magnitude = mag(rpm);
    v[p.speedRpmMagnitude] = magnitude;
    const double speedDrag = e.T2(p.dragSlot, e.u[12], magnitude);
    v[p.speedDrag] = speedDrag;
    return speedDrag;
}

}  // namespace

void PairLoadDrag(Equations& e, const PairElement& p) {
    e.v[p.loadDrag] = e.T2(p.loadSlot, LoadOf(e, p.load[0]), LoadOf(e, p.load[1]));
}

void PairSpeedDrag(Equations& e, const PairElement& p) {
    e.v[p.speedRpmMagnitude] = mag(e.v[p.speedRpm]);
    e.v[p.speedDrag] = e.T2(p.dragSlot, e.u[12], e.v[p.speedRpmMagnitude]);
}

void PairLoss(Equations& e, const PairElement& p) {
    e.v[p.drag] = e.v[p.loadDrag] + e.v[p.speedDrag];
    e.v[p.loss] = e.v[p.sign] * e.v[p.drag];
}

void PairElementConstantLoads(Equations& e, const PairElement& p) {
    double* v = e.v;
    const double w = e.VariableValue(p.speedRadPerS);
    const double rpm = w * K;
    v[p.speedRpm] = rpm;
    const double loadDrag = e.T2(p.loadSlot, LoadOf(e, p.load[0]), LoadOf(e, p.load[1]));
    v[p.loadDrag] = loadDrag;
    const double sign = e.SignTable(p.signSlot, p.signInput == SignOf::Rpm ? rpm : w);
    v[p.sign] = sign;
    const double drag = loadDrag + SpeedDragOf(e, v, p, rpm);
    v[p.drag] = drag;
    v[p.loss] = sign * drag;
}

void PairElementLaggedLoads(Equations& e, const PairElement& p) {
    double* v = e.v;
    const double w = e.VariableValue(p.speedRadPerS);
    const double rpm = w * K;
    v[p.speedRpm] = rpm;
    const double sign = e.SignTable(p.signSlot, p.signInput == SignOf::Rpm ? rpm : w);
    v[p.sign] = sign;
    PairLoadMagnitude(e, p, 0);
    PairLoadMagnitude(e, p, 1);
    const double loadDrag = e.T2(p.loadSlot, LoadOf(e, p.load[0]), LoadOf(e, p.load[1]));
    v[p.loadDrag] = loadDrag;
    const double drag = loadDrag + SpeedDragOf(e, v, p, rpm);
    v[p.drag] = drag;
    v[p.loss] = sign * drag;
}

void PairElementSpeedHalf(Equations& e, const PairElement& p) {
    double* v = e.v;
    const double w = e.VariableValue(p.speedRadPerS);
    const double rpm = w * K;
    v[p.speedRpm] = rpm;
    const double sign = e.SignTable(p.signSlot, p.signInput == SignOf::Rpm ? rpm : w);
    v[p.sign] = sign;
    SpeedDragOf(e, v, p, rpm);
}

// ---- single-table elements -------------------------------------------------------

void SingleLossElement(Equations& e, const SingleElement& s) {
    double* v = e.v;
    const double w = e.VariableValue(s.speedRadPerS);
    const double rpm = w * K;
    const double magnitude = mag(rpm);
    v[s.speedRpm] = rpm;
    v[s.speedRpmMagnitude] = magnitude;
    double tableValue = 0;
    switch (s.lookUp) {
        case LookUpAt::SpeedViscosity: tableValue = e.T2(s.slot, magnitude, e.u[12]); break;
        case LookUpAt::PressureSpeed: tableValue = e.T2(s.slot, v[s.pressure], magnitude); break;
        case LookUpAt::Speed: tableValue = e.T1(s.slot, magnitude); break;
    }
    v[s.tableValue] = tableValue;
    const double sign = e.SignTable(s.signSlot, w);
    v[s.sign] = sign;
    v[s.loss] = sign * tableValue;
}

// ---- clutch drags and oil pump ---------------------------------------------------

void ClutchDragElements(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    // clutch 2
    v[2805] = x[3] - v[2883];
    v[44] = v[2883] * K;
    v[43] = v[2805] * K;
    v[1242] = e.SignTable(215, v[2805]);
    v[42] = mag(v[44]);
    v[46] = e.ViscosityStack(StackClutch2, v[42], v[43]);
    v[51] = v[1242] * v[46];
    // clutch 1 (its speed difference v[2804] comes with the clutch torque)
    v[33] = v[2883] * K;
    v[32] = v[2804] * K;
    v[1241] = e.SignTable(72, v[2804]);
    v[31] = mag(v[33]);
    v[35] = e.ViscosityStack(StackClutch1, v[31], v[32]);
    v[40] = v[1241] * v[35];
}

void OilPumpTorque(Equations& e) {
    double* v = e.v;
    v[1195] = v[2883] * K;
    // the input speed in rpm, not its magnitude, and the pump pressure
    v[1198] = e.ViscosityStack(StackOilPump, v[1195], e.x[58]);
    v[1199] = v[2883] * (-10);
    v[1200] = e.Tanh(TanhSiteOilPump, v[1199]);
    v[494] = v[1200] * v[1198];
}

}  // namespace gearbox
