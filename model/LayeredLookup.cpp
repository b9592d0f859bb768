// The model's three-input tables: five 2-D layers of one file at the same two
// abscissae, interpolated linearly over a third input (the oil viscosity, or
// the machine voltage for the two loss maps).
#include "model/GearboxModel.h"
#include "runtime/ArrayAccess.h"

namespace gearbox {

// file, slots "tab5".."tab1", first layer variable, array variable, result
const LayeredStack LayeredStacks[LayeredStackCount] = {
    {"S4.txt", {38, 91, 93, 89, 84}, 2036, 10, 976},  // 1: S4/G4 at (v[974], v[975])
    {"S7.txt", {104, 105, 106, 107, 108}, 2026, 12, 914},  // 2: S7/G7 at (v[912], v[913])
    {"Srev.txt", {127, 30, 33, 128, 129}, 2016, 14, 854},  // 3: Srev/Grev at (v[852], v[853])
    {"S1.txt", {145, 147, 45, 120, 150}, 2006, 16, 792},  // 4: S1/G1 at (v[790], v[791])
    {"S5.txt", {168, 169, 26, 170, 171}, 1996, 18, 731},  // 5: S5/G5 at (v[729], v[730])
    {"S2.txt", {155, 153, 183, 184, 185}, 1986, 20, 669},  // 6: S2/G2 at (v[667], v[668])
    {"S6.txt", {203, 204, 205, 206, 207}, 1976, 22, 607},  // 7: S6/G6 at (v[605], v[606])
    {"S3.txt", {162, 219, 198, 220, 13}, 1966, 24, 545},  // 8: S3/G3 at (v[543], v[544])
    {"OP.txt", {5, 4, 12, 10, 16}, 2066, 8, 1198},  // 9: oil pump at (v[1195], x[58])
    {"G11.txt", {15, 74, 75, 31, 76}, 2046, 9, 1009},  // 10: G11 at (v[1004], v[1007])
    {"CL2.txt", {262, 263, 1, 77, 218}, 1956, 28, 46},  // 11: clutch 2 drag at (v[42], v[43])
    {"CL1.txt", {264, 265, 266, 148, 146}, 1951, 29, 35},  // 12: clutch 1 drag at (v[31], v[32])
    {"G4.txt", {96, 46, 98, 66, 99}, 2031, 11, 946},  // 13: S4/G4 at (v[941], v[944])
    {"G7.txt", {111, 113, 115, 118, 119}, 2021, 13, 886},  // 14: S7/G7 at (v[881], v[884])
    {"Grev.txt", {133, 134, 136, 137, 138}, 2011, 15, 824},  // 15: Srev/Grev at (v[819], v[822])
    {"G1.txt", {154, 156, 157, 158, 159}, 2001, 17, 762},  // 16: S1/G1 at (v[757], v[760])
    {"G9.txt", {62, 63, 64, 69, 70}, 2051, 27, 1024},  // 17: G9 at (v[1019], v[1022])
    {"G5.txt", {19, 11, 175, 176, 177}, 1991, 19, 701},  // 18: S5/G5 at (v[696], v[699])
    {"G2.txt", {191, 174, 192, 193, 194}, 1981, 21, 639},  // 19: S2/G2 at (v[634], v[637])
    {"G6.txt", {210, 65, 211, 212, 213}, 1971, 23, 577},  // 20: S6/G6 at (v[572], v[575])
    {"G3.txt", {223, 224, 40, 225, 227}, 1961, 25, 515},  // 21: S3/G3 at (v[510], v[513])
    {"G10.txt", {71, 82, 67, 83, 18}, 2041, 26, 992},  // 22: G10 at (v[987], v[990])
    {"Inverter_LossMap.txt", {9, 7, 17, 20, 21}, 2061, 31, 4},  // 23: inv_loss at (x[5], v[1178])
    {"Motor_LossMap.txt", {23, 29, 32, 34, 36}, 2056, 32, 5},  // 24: mg_loss at (x[5], v[1178])
};

namespace {

constexpr std::int32_t ViscosityBreakpointsArray = 7;
constexpr std::int32_t VoltageBreakpointsArray = 30;
constexpr std::int32_t ViscosityInput = 12;

void ResetStatementMemory(ModelWorkspace* w) { MemResetContext(&w->statementMemory); }

// Element k (1-based) of the stack's array variable = layer k.
void StoreLayersInArray(PartitionHandle* h, const LayeredStack& stack) {
    PartitionInstance* b = Base(h);
    MOX_Array& a = b->arrayVariables[stack.arrayVariable];
    a.dims[0] = StackLayerCount;  // the records start without a shape
    MOX_real* elements = a.realValues;
    const double* layer = b->locals.reals + stack.firstLayerVariable;
    for (std::int32_t k = 0; k < StackLayerCount; ++k) elements[k] = layer[k];
}

}  // namespace

StackLayer ViscosityLayerOf(double viscosity) {
    if (viscosity >= ViscosityLowerBreakpoint && viscosity < ViscosityUpperBreakpoint) return StackLayer::Interpolated;
    if (viscosity < ViscosityLowerBreakpoint) return StackLayer::First;
    return StackLayer::Last;
}

void LookUpStackLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double a, double b) {
    double* v = Base(h)->locals.reals;
    for (std::int32_t i = 0; i < StackLayerCount; ++i) {
        // slot i holds "tab<5 - i>", layer 5 - i
        v[stack.firstLayerVariable + StackLayerCount - 1 - i] = Table2DValue(h, w, Table2DAt(w, stack.slot[i]), a, b);
        ResetStatementMemory(w);
    }
}

double ViscosityStackValue(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double a, double b,
                           StackLayer layer) {
    LookUpStackLayers(h, w, stack, a, b);
    return ViscosityStackValueOfLayers(h, w, stack, layer);
}

double ViscosityStackValueOfLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack,
                                   StackLayer layer) {
    StoreLayersInArray(h, stack);
    PartitionInstance* base = Base(h);
    double* v = base->locals.reals;
    double result;
    if (layer == StackLayer::Interpolated) {
        MOX_int interval = 1;
        InterpolateVector(h, w, &base->arrayVariables[ViscosityBreakpointsArray],
                          &base->arrayVariables[stack.arrayVariable], Own(h)->inputs.reals[ViscosityInput], 1, &result,
                          &interval);
    } else if (layer == StackLayer::First) {
        result = v[stack.firstLayerVariable];
    } else {
        result = v[stack.firstLayerVariable + StackLayerCount - 1];
    }
    v[stack.resultVariable] = result;
    ResetStatementMemory(w);
    return result;
}

double VoltageStackValue(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double voltage) {
    StoreLayersInArray(h, stack);
    PartitionInstance* base = Base(h);
    // The breakpoints are integers; the real copy lives in the call memory.
    const MOX_Array breakpoints = CastArray(ContextOf(h), &w->callMemory,
                                            base->arrayVariables[VoltageBreakpointsArray], ArrayTypeReal);
    double result = 0.0;
    MOX_int interval = 1;
    InterpolateVector(h, w, &breakpoints, &base->arrayVariables[stack.arrayVariable], voltage, 1, &result, &interval);
    base->locals.reals[stack.resultVariable] = result;
    ResetStatementMemory(w);
    return result;
}

}  // namespace gearbox
