/*
 * Computes the output of a hysteresis element running between two branch curves, with its first
 * and second derivative in x. Each evaluation starts with Frame::Prepare, which sets up the state
 * on first use and reads both branches, and then sorts them into p and q. HysteresisValue also
 * fills the indicators and, in event mode alone, moves the branch state on; the derivative
 * functions only read what it left, so it has to run first on the same state and arrays.
 */
#include "curves/Hysteresis.h"

#include <cmath>

#include "curves/CurveFamilies.h"

namespace {

// Small enough that in practice only equal branch values count as coinciding.
constexpr double CoincidentBranches = 1e-65;

// Gives 0 for 0, so a direction not yet known shifts nothing.
double Sign(double a) { return a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0); }

// What all three evaluations prepare: the indicator arrays, the first-call state,
// the scales and the two branch values.
struct Frame {
    const CurveSet* set;
    CurveState* curveState;
    HysteresisState* h;
    RuntimeContext* context;
    const HysteresisParameters* par;
    double ownIndicators[HysteresisIndicatorCount] = {};
    double ownPrevious[HysteresisIndicatorCount] = {};
    double* I = nullptr;
    const double* previous = nullptr;
    bool eventMode = false, initialisation = false;
    double b1 = 0.0, b2 = 0.0;

    bool Prepare(double* indicators, const double* previousIndicators, double x, double v) {
        if (set == nullptr || curveState == nullptr || h == nullptr || context == nullptr || par == nullptr)
            return false;
        eventMode = context->eventMode != 0;
        initialisation = context->initialPhase != 0;
        I = indicators != nullptr ? indicators : ownIndicators;
        // In event mode both names refer to the same array: an old indicator has to be read before
        // its new value is written.
        previous = eventMode ? I : (previousIndicators != nullptr ? previousIndicators : ownPrevious);
        // Runs once per state. Mode 0 starts with a held output, the other modes on a full branch
        // chosen by the sign of v, with v = 0 counting as falling.
        if (!h->initialised) {
            for (int i = 0; i < 7; ++i) I[i] = par->transitionMode != 0 ? 1.0 : 0.0;
            h->branchState = par->transitionMode == 0 ? 0 : (v > 0.0 ? 1 : -1);
            h->initialised = 1;
        }
        // Has to precede the branch evaluations below, which read the curves with these scales.
        HysteresisScale(set);
        b1 = SymmetricBranch1Value(x, set, curveState, context);
        b2 = SymmetricBranch2Value(x, set, curveState, context);
        return true;
    }

    // Which branch is P and which Q: by the sign of the branch difference, then
    // exchanged again for blending and for inversion.
    bool Exchanged(double differenceSign) const {
        // A difference of 0 counts as positive. Each condition toggles the result, so blending and
        // inversion together cancel out.
        bool exchanged = differenceSign < 0.0;
        if (par->transitionMode == 2) exchanged = !exchanged;
        if (par->invert) exchanged = !exchanged;
        return exchanged;
    }

    double D1(double x) { return SymmetricBranch1Derivative(x, set, curveState, context); }
    double D2(double x) { return SymmetricBranch2Derivative(x, set, curveState, context); }
};

// Branch states 1 and 2 output q, states -1 and -2 output p.
struct Ordered {
    double p, q;
};

// Values, slopes and curvatures must be sorted with the same flag, or p and q would mix branches.
Ordered Order(bool exchanged, double one, double two) {
    return exchanged ? Ordered{two, one} : Ordered{one, two};
}

struct Blending {
    double w, g, f;
};

// The weight of p is tanh(w)·g + f, which equals f at the switch point. With f = 0.25, state 1
// gives g = 0.75 and, for positive k, a weight rising to 1 as x grows; state -1 gives g = 0.25 and
// a weight falling to 0 as x decreases.
Blending MakeBlending(const HysteresisState* h, double x, double k) {
    Blending b;
    b.w = (x - h->switchPoint) * k;
    b.f = h->blendFraction;
    b.g = h->branchState * (0.5 - b.f) + 0.5;
    return b;
}

// Picks the next state from the indicators; rho = -1 reverses the slope and distance tests for an
// inverted characteristic. States 2 and -2 stay on their branch after the direction has turned,
// state 0 holds the output. The order of the tests is their priority.
std::int32_t NextBranchState(std::int32_t s, std::int32_t mode, double rho, double f, const double* I, double pd,
                             double qd) {
    switch (s) {
        case 0:
            if (rho * I[4] < 0.0) return f > 0.0 ? 1 : -1;
            if (rho * I[1] < 0.0) return f < 0.0 ? 2 : 1;
            if (rho * I[2] < 0.0) return f <= 0.0 ? -1 : -2;
            return s;
        case 1:
            // Written as a negation so that a NaN direction also keeps the state.
            if (!(I[0] < 0.0)) return s;
            // Modes other than 0 switch straight to the other branch. In mode 0 with rho = 1 and a
            // falling direction, pd = 0.2 leads to state 0 if qd = 0.3 and to state 2 if qd =
            // -0.3.
            if (mode != 0 || rho * pd < 0.0) return -1;
            if (rho * qd > 0.0) return 0;
            return 2;
        case -1:
            if (!(I[0] > 0.0)) return s;
            if (mode != 0 || rho * qd < 0.0) return 1;
            if (rho * pd > 0.0) return 0;
            return -2;
        case 2:
            if (I[0] > 0.0) return 1;
            if (rho * I[6] < 0.0) return -1;
            if (rho * I[5] > 0.0) return 0;
            return s;
        case -2:
            if (I[0] < 0.0) return -1;
            if (rho * I[5] < 0.0) return 1;
            if (rho * I[6] > 0.0) return 0;
            return s;
        default:
            return s;
    }
}

// At initialisation with a start value: the branch the start value lies beyond, or
// none when it lies between them.
double StartValueSlope(double b1, double b2, double start, double d1, double d2) {
    // Matches the clamped start output: with branches 1 and 4, start 0 takes the slope of the
    // branch at 1, start 5 that of the branch at 4, and start 2 gives 0, the output being constant
    // there. The second derivative passes curvatures instead.
    bool loIsOne = b1 < b2;
    double lo = loIsOne ? b1 : b2, hi = loIsOne ? b2 : b1;
    if (lo > start) return loIsOne ? d1 : d2;
    if (start > hi) return loIsOne ? d2 : d1;
    return 0.0;
}

}  // namespace

double HysteresisValue(const CurveSet* set, CurveState* curveState, HysteresisState* state, RuntimeContext* context,
                       double* indicators, const double* previousIndicators, double x, double v, double k,
                       const HysteresisParameters* parameters) {
    Frame fr{set, curveState, state, context, parameters};
    if (!fr.Prepare(indicators, previousIndicators, x, v)) return 0.0;
    double* I = fr.I;
    const std::int32_t mode = parameters->transitionMode;
    // Taken now because I[0] may be overwritten further down, and in event mode that is the same
    // element.
    const double previousDirection = fr.previous[0];
    const double eps = std::fmax(1e-10, parameters->directionEpsilon);
    // Shifts v towards the previous direction, so noise around 0 causes no reversal. With eps =
    // 0.01 and a rising direction, v = -0.005 still gives f = 0.005; only a v below -0.01 turns
    // the sign.
    const double f = v + Sign(previousDirection) * eps;

    double output = 0.0;
    if (fr.initialisation) {
        switch (parameters->outputSelector) {
            case 0: output = fr.b1; break;
            case 1: output = fr.b2; break;
            case 2: output = SymmetricCentreValue(x, set, curveState, context, &I[7]); break;
            default: {
                double lo = std::fmin(fr.b1, fr.b2), hi = std::fmax(fr.b1, fr.b2);
                double s = parameters->startValue;
                output = s <= lo ? lo : (s >= hi ? hi : s);
            }
        }
    }
    double gap = std::fabs(fr.b1 - fr.b2);
    double d1 = 0.0, d2 = 0.0;
    bool slopes = false;
    // Branches equal in value but not in slope merely cross, so the slope difference is added
    // before they are judged as coinciding.
    if (gap <= CoincidentBranches) {
        d1 = fr.D1(x);
        d2 = fr.D2(x);
        slopes = true;
        gap += std::fabs(d1 - d2);
    }
    I[3] = fr.b1 - fr.b2;
    // Between events the order follows the stored difference, so p and q do not swap in the middle
    // of a step when the branches cross.
    const bool exchanged = fr.Exchanged(fr.eventMode ? Sign(fr.b1 - fr.b2) : Sign(fr.previous[3]));
    const Ordered pq = Order(exchanged, fr.b1, fr.b2);
    Ordered slope{0.0, 0.0};
    // Only mode 0 needs the slopes here; for states 1 and -1 NextBranchState tests the mode before
    // looking at them.
    if (mode == 0) {
        if (!slopes) {
            d1 = fr.D1(x);
            d2 = fr.D2(x);
        }
        slope = Order(exchanged, d1, d2);
    }

    if (!fr.initialisation) {
        if (mode == 2) {
            // c0 cancels algebraically, leaving weight·(p - q) + q. The call also supplies the
            // centre curve's indicator in I[7].
            double c0 = SymmetricCentreValue(x, set, curveState, context, &I[7]);
            Blending b = MakeBlending(state, x, k);
            output = (std::tanh(b.w) * b.g + b.f) * ((pq.p - c0) - (pq.q - c0)) + (pq.q - c0) + c0;
        } else if (state->branchState >= 1) {
            output = pq.q;
        } else if (state->branchState <= -1) {
            output = pq.p;
        } else {
            output = state->heldOutput;
        }
    }
    state->output = output;

    if (state->branchState == 0) {
        // I[1] and I[2] change sign when the held output meets q or p.
        I[1] = output - pq.q;
        I[2] = pq.p - output;
        // Blends smoothly from the slope of p to that of q as the direction turns from falling to
        // rising: at f = eps, tanh(2) is about 0.964 and q weighs about 0.982.
        double t = std::tanh(2.0 * f / eps);
        I[4] = (0.5 - t / 2.0) * slope.p + (0.5 + t / 2.0) * slope.q;
    } else {
        I[0] = f;
    }
    if (state->branchState == 2 || state->branchState == -2) {
        I[5] = slope.q;
        I[6] = slope.p;
    }
    // Coinciding branches give no direction to follow.
    if (gap <= CoincidentBranches) I[0] = previousDirection;
    // Between events the branch state, switch point and held output stay fixed.
    if (!fr.eventMode) return output;

    const std::int32_t before = state->branchState;
    const double rho = parameters->invert ? -1.0 : 1.0;
    const std::int32_t after = NextBranchState(before, mode, rho, f, I, slope.p, slope.q);
    state->branchState = after;
    if (mode == 2) {
        bool reversal = (before == 1 && I[0] < 0.0) || (before == -1 && I[0] > 0.0);
        if (reversal || fr.initialisation) {
            state->switchPoint = x;
            double range = pq.p - pq.q, r = output - pq.q;
            // Chooses the fraction so that the new blend starts at the present output: p = 10, q =
            // 2 and output 4 give 2 / 8 = 0.25, and 0.25·8 + 2 = 4. An output outside the
            // branches, or a zero range, settles on p for state 1 and on q otherwise.
            if (range == 0.0 || std::fabs(r) > std::fabs(range) || range * r < 0.0)
                state->blendFraction = after == 1 ? 1.0 : 0.0;
            else
                state->blendFraction = r / range;
        }
    }
    // Entering state 0 holds the output where it stands.
    if (after == 0 && (before != 0 || fr.initialisation)) state->heldOutput = output;
    return output;
}

double HysteresisDerivative(const CurveSet* set, CurveState* curveState, HysteresisState* state,
                            RuntimeContext* context, double* indicators, const double* previousIndicators, double x,
                            double v, double k, const HysteresisParameters* parameters) {
    Frame fr{set, curveState, state, context, parameters};
    if (!fr.Prepare(indicators, previousIndicators, x, v)) return 0.0;
    const double d1 = fr.D1(x), d2 = fr.D2(x);
    // In event mode this reads I[3] as HysteresisValue stored it, since this function does not
    // compute it.
    const bool exchanged = fr.Exchanged(Sign(fr.eventMode ? fr.I[3] : fr.previous[3]));
    const Ordered pq = Order(exchanged, fr.b1, fr.b2);
    const Ordered slope = Order(exchanged, d1, d2);
    if (fr.initialisation) {
        switch (parameters->outputSelector) {
            case 0: return d1;
            case 1: return d2;
            case 2: {
                // Takes the centre's indicator so that I[7] keeps its value.
                double unused = 0.0;
                return SymmetricCentreDerivative(x, set, curveState, context, &unused);
            }
            default: return StartValueSlope(fr.b1, fr.b2, parameters->startValue, d1, d2);
        }
    }
    if (parameters->transitionMode == 2) {
        Blending b = MakeBlending(state, x, k);
        double r = (std::tanh(b.w) * b.g + b.f) * (slope.p - slope.q) + slope.q;
        // The added term is the derivative of the tanh weight times p - q. Beyond 340 it is
        // negligible, and the squared cosh would soon overflow.
        if (std::fabs(b.w) < 340.0) {
            double c = std::cosh(b.w);
            r = r + (pq.p - pq.q) * b.g * k / (c * c);
        }
        return r;
    }
    if (state->branchState >= 1) return slope.q;
    if (state->branchState <= -1) return slope.p;
    // The held output is constant, so its slope is 0.
    return 0.0;
}

double HysteresisSecondDerivative(const CurveSet* set, CurveState* curveState, HysteresisState* state,
                                  RuntimeContext* context, double* indicators, const double* previousIndicators,
                                  double x, double v, double k, const HysteresisParameters* parameters) {
    Frame fr{set, curveState, state, context, parameters};
    if (!fr.Prepare(indicators, previousIndicators, x, v)) return 0.0;
    const double d1 = fr.D1(x), d2 = fr.D2(x);
    const double dd1 = SymmetricBranch1SecondDerivative(x, set, curveState, context);
    const double dd2 = SymmetricBranch2SecondDerivative(x, set, curveState, context);
    const bool exchanged = fr.Exchanged(Sign(fr.eventMode ? fr.I[3] : fr.previous[3]));
    const Ordered pq = Order(exchanged, fr.b1, fr.b2);
    const Ordered slope = Order(exchanged, d1, d2);
    const Ordered curvature = Order(exchanged, dd1, dd2);
    if (fr.initialisation) {
        switch (parameters->outputSelector) {
            case 0: return dd1;
            case 1: return dd2;
            case 2: {
                double unused = 0.0;
                return SymmetricCentreSecondDerivative(x, set, curveState, context, &unused);
            }
            default: return StartValueSlope(fr.b1, fr.b2, parameters->startValue, dd1, dd2);
        }
    }
    if (parameters->transitionMode == 2) {
        Blending b = MakeBlending(state, x, k);
        double r = (std::tanh(b.w) * b.g + b.f) * (curvature.p - curvature.q) + curvature.q;
        // Far from the switch point the hyperbolic terms vanish (and would overflow).
        if (std::fabs(b.w) < 340.0) {
            double c = std::cosh(b.w);
            // The product rule yields weight' · (slope of p - slope of q) twice, hence the 2.
            r = r + 2.0 * (slope.p - slope.q) * b.g * k / (c * c);
        }
        // The cubed cosh overflows earlier than the square above, hence the lower limit. The term
        // is the second derivative of the tanh weight times p - q.
        if (std::fabs(b.w) < 230.0) {
            double c = std::cosh(b.w);
            r = r - 2.0 * k * k * b.g * (pq.p - pq.q) * std::sinh(b.w) / (c * c * c);
        }
        return r;
    }
    if (state->branchState >= 1) return curvature.q;
    if (state->branchState <= -1) return curvature.p;
    return 0.0;
}

void HysteresisScale(const CurveSet* set) {
    if (set == nullptr || set->setType != CurveSetTypeHysteresis || set->scaleCache == nullptr) return;
    // Curve 0 is scaled on its own, curves 1 and 2 relative to it. The second bound covers sets
    // with fewer than three curves.
    for (std::int32_t k = 0; k < 3 && k < set->nCurves; ++k) UpdateCurveScale(set, k, k != 0);
}
