// The model's three-input tables: five 2-D layers of one file at the same two
// abscissae, interpolated linearly over a third input (the oil viscosity, or
// the machine voltage for the two loss maps).
#include "model/GearboxModel.h"
#include "runtime/ArrayAccess.h"

namespace gearbox {

const LayeredStack LayeredStacks[LayeredStackCount] = {
    {.fileName = "S4.txt", .slot = {38, 91, 93, 89, 84}, .firstLayerVariable = 2036, .arrayVariable = 10,
        .resultVariable = 976},  // 1: S4/G4 at (v[974], v[975])
    {.fileName = "S7.txt", .slot = {104, 105, 106, 107, 108}, .firstLayerVariable = 2026, .arrayVariable = 12,
        .resultVariable = 914},  // 2: S7/G7 at (v[912], v[913])
    {.fileName = "Srev.txt", .slot = {127, 30, 33, 128, 129}, .firstLayerVariable = 2016, .arrayVariable = 14,
        .resultVariable = 854},  // 3: Srev/Grev at (v[852], v[853])
    {.fileName = "S1.txt", .slot = {145, 147, 45, 120, 150}, .firstLayerVariable = 2006, .arrayVariable = 16,
        .resultVariable = 792},  // 4: S1/G1 at (v[790], v[791])
    {.fileName = "S5.txt", .slot = {168, 169, 26, 170, 171}, .firstLayerVariable = 1996, .arrayVariable = 18,
        .resultVariable = 731},  // 5: S5/G5 at (v[729], v[730])
    {.fileName = "S2.txt", .slot = {155, 153, 183, 184, 185}, .firstLayerVariable = 1986, .arrayVariable = 20,
        .resultVariable = 669},  // 6: S2/G2 at (v[667], v[668])
    {.fileName = "S6.txt", .slot = {203, 204, 205, 206, 207}, .firstLayerVariable = 1976, .arrayVariable = 22,
        .resultVariable = 607},  // 7: S6/G6 at (v[605], v[606])
    {.fileName = "S3.txt", .slot = {162, 219, 198, 220, 13}, .firstLayerVariable = 1966, .arrayVariable = 24,
        .resultVariable = 545},  // 8: S3/G3 at (v[543], v[544])
    {.fileName = "OP.txt", .slot = {5, 4, 12, 10, 16}, .firstLayerVariable = 2066, .arrayVariable = 8,
        .resultVariable = 1198},  // 9: oil pump at (v[1195], x[58])
    {.fileName = "G11.txt", .slot = {15, 74, 75, 31, 76}, .firstLayerVariable = 2046, .arrayVariable = 9,
        .resultVariable = 1009},  // 10: G11 at (v[1004], v[1007])
    {.fileName = "CL2.txt", .slot = {262, 263, 1, 77, 218}, .firstLayerVariable = 1956, .arrayVariable = 28,
        .resultVariable = 46},  // 11: clutch 2 drag at (v[42], v[43])
    {.fileName = "CL1.txt", .slot = {264, 265, 266, 148, 146}, .firstLayerVariable = 1951, .arrayVariable = 29,
        .resultVariable = 35},  // 12: clutch 1 drag at (v[31], v[32])
    {.fileName = "G4.txt", .slot = {96, 46, 98, 66, 99}, .firstLayerVariable = 2031, .arrayVariable = 11,
        .resultVariable = 946},  // 13: S4/G4 at (v[941], v[944])
    {.fileName = "G7.txt", .slot = {111, 113, 115, 118, 119}, .firstLayerVariable = 2021, .arrayVariable = 13,
        .resultVariable = 886},  // 14: S7/G7 at (v[881], v[884])
    {.fileName = "Grev.txt", .slot = {133, 134, 136, 137, 138}, .firstLayerVariable = 2011, .arrayVariable = 15,
        .resultVariable = 824},  // 15: Srev/Grev at (v[819], v[822])
    {.fileName = "G1.txt", .slot = {154, 156, 157, 158, 159}, .firstLayerVariable = 2001, .arrayVariable = 17,
        .resultVariable = 762},  // 16: S1/G1 at (v[757], v[760])
    {.fileName = "G9.txt", .slot = {62, 63, 64, 69, 70}, .firstLayerVariable = 2051, .arrayVariable = 27,
        .resultVariable = 1024},  // 17: G9 at (v[1019], v[1022])
    {.fileName = "G5.txt", .slot = {19, 11, 175, 176, 177}, .firstLayerVariable = 1991, .arrayVariable = 19,
        .resultVariable = 701},  // 18: S5/G5 at (v[696], v[699])
    {.fileName = "G2.txt", .slot = {191, 174, 192, 193, 194}, .firstLayerVariable = 1981, .arrayVariable = 21,
        .resultVariable = 639},  // 19: S2/G2 at (v[634], v[637])
    {.fileName = "G6.txt", .slot = {210, 65, 211, 212, 213}, .firstLayerVariable = 1971, .arrayVariable = 23,
        .resultVariable = 577},  // 20: S6/G6 at (v[572], v[575])
    {.fileName = "G3.txt", .slot = {223, 224, 40, 225, 227}, .firstLayerVariable = 1961, .arrayVariable = 25,
        .resultVariable = 515},  // 21: S3/G3 at (v[510], v[513])
    {.fileName = "G10.txt", .slot = {71, 82, 67, 83, 18}, .firstLayerVariable = 2041, .arrayVariable = 26,
        .resultVariable = 992},  // 22: G10 at (v[987], v[990])
    {.fileName = "Inverter_LossMap.txt", .slot = {9, 7, 17, 20, 21}, .firstLayerVariable = 2061,
        .arrayVariable = 31, .resultVariable = 4},  // 23: inv_loss at (x[5], v[1178])
    {.fileName = "Motor_LossMap.txt", .slot = {23, 29, 32, 34, 36}, .firstLayerVariable = 2056,
        .arrayVariable = 32, .resultVariable = 5},  // 24: mg_loss at (x[5], v[1178])
};

namespace {

constexpr std::int32_t ViscosityBreakpointsArray = 7;
constexpr std::int32_t VoltageBreakpointsArray = 30;
constexpr std::int32_t ViscosityInput = 12;

void ResetStatementMemory(ModelWorkspace* w) { MemResetContext(&w->statementMemory); }

// Element k (1-based) of the stack's array variable = layer k. The elements
// are the array's own storage, never the locals: all five are read before
// any is written.
// Returns the array.
const MOX_Array* StoreLayersInArray(PartitionHandle* h, const LayeredStack& stack) {
    PartitionInstance* b = Base(h);
    MOX_Array& a = b->arrayVariables[stack.arrayVariable];
    a.dims[0] = StackLayerCount;  // the records start without a shape
    MOX_real* elements = a.realValues;
    const double* layer = b->locals.reals + stack.firstLayerVariable;
    const double l1 = layer[0], l2 = layer[1], l3 = layer[2], l4 = layer[3], l5 = layer[4];
    elements[0] = l1;
    elements[1] = l2;
    elements[2] = l3;
    elements[3] = l4;
    elements[4] = l5;
    return &a;
}

}  // namespace

StackLayer ViscosityLayerOf(double viscosity) {
    if (viscosity >= ViscosityLowerBreakpoint && viscosity < ViscosityUpperBreakpoint) return StackLayer::Interpolated;
    if (viscosity < ViscosityLowerBreakpoint) return StackLayer::First;
    return StackLayer::Last;
}

void LookUpStackLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double a, double b) {
    // Layer k at layer[k - 1]; slot i holds "tab<5 - i>", layer 5 - i.
    double* layer5 = Base(h)->locals.reals + stack.firstLayerVariable + (StackLayerCount - 1);
    // One register for the five stores across the calls (rather than a base,
    // an index and a spilled sum).
    asm("" : "+r"(layer5));
    // The look-ups leave the table objects where they are: the slots are read once.
    void* const* objects = w->externalObjects;
#pragma GCC unroll 5
    for (std::int32_t i = 0; i < StackLayerCount; ++i) {
        *(layer5 - i) = Table2DValue(h, w, static_cast<InterpolationTable2D*>(objects[stack.slot[i]]), a, b);
        ResetStatementMemory(w);
    }
}

namespace {

// One frame for the look-ups and the value of the layers in the derivatives.
[[gnu::always_inline]] inline double ValueOfLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack,
                                                   StackLayer layer) {
    const MOX_Array* layers = StoreLayersInArray(h, stack);
    PartitionInstance* base = Base(h);
    double* v = base->locals.reals;
    double result;
    if (layer == StackLayer::Interpolated) {
        MOX_int interval = 1;
        InterpolateVector(h, w, &base->arrayVariables[ViscosityBreakpointsArray], layers,
                          Own(h)->inputs.reals[ViscosityInput], 1, &result, &interval);
    } else if (layer == StackLayer::First) {
        result = v[stack.firstLayerVariable];
    } else {
        result = v[stack.firstLayerVariable + StackLayerCount - 1];
    }
    v[stack.resultVariable] = result;
    ResetStatementMemory(w);
    return result;
}

}  // namespace

double ViscosityStackValue(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double a, double b,
                           StackLayer layer) {
    LookUpStackLayers(h, w, stack, a, b);
    return ValueOfLayers(h, w, stack, layer);
}

double ViscosityStackValueOfLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack,
                                   StackLayer layer) {
    return ValueOfLayers(h, w, stack, layer);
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
