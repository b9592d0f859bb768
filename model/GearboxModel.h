#pragma once
// The gearbox model's own header: how its functions reach the variables, the
// frame every equation and initialisation function runs in, and the model
// functions the generated statements call.
//
// Layout of model/ (one static library, reached by the runtime only through
// GearboxModelEntryPoints(), ModelSizes, the interface slots and the
// partition descriptor):
//   GearboxModel.h              this header
//   ModelData.h                 constant data: description tables, table-object layout
//   DescriptionTables.cpp       zero crossings, state/array/input/output descriptors,
//                               state and derivative names, Jacobian pattern (data)
//   TableLayout.cpp             resource names and files, the 268 table objects, stacks,
//                               release order (data)
//   ModelRegistration.cpp       GetModelSizes, FillModelInterface, partition descriptor,
//                               instance buffer, empty hooks and framed empty bodies
//   DescriptionFunctions.cpp    SetStateNames, JacobianSparsityPattern, InitSampleTimes
//   ModelFrame.cpp              input check, frame filter
//   ModelFunctions.cpp          table wrappers, InterpolateVector, string functions, element reads
//   LayeredLookup.cpp           the 24 three-input table stacks (data and look-up)
//   TerminateModel.cpp          release of every table object
//   InitializeConstants.cpp     InitializeConstants, InitializeDependentParameters,
//                               InitializeTunableParameters
//   InitializeModel.cpp         InitializeModel (start values, table construction)
//   ConsistentInitialValues.cpp ComputeConsistentInitialValues
//   InitialEquations.h          its initial equations, one template per group (gear sets,
//                               stages, drags, mesh geometry, balances)
//   Derivatives.cpp             ComputeDerivatives: stage order, torque path, derivative stores
//   DerivativeFamilies.h        instance rows and kernels of the derivative families:
//   GearMeshes.cpp                gear-loss blocks, synchroniser gear sets
//   BearingForces.cpp             bearing-force magnitudes, angles, resultants, axial split
//   DragLosses.cpp                drag and bearing losses, clutch drags, oil pump
//   Outputs.cpp                 ComputeOutputs, CopyOutputs
//   GearboxUnit.cpp             the unit's variables for the FMI layer (library gb_gearbox_unit)
//
// Variables use the model's own zero-based numbering, as value references do:
//   u[k] real input, x[k] state, der[k] derivative, v[k] real, iv[k] integer,
//   s[k] string (capacity sCap[k]), d[k] discrete real, di[k] discrete integer,
//   y[k] real output, A[k] array variable, objects[k] table object slot.
// Every array comes from the handle's base partition; the real inputs, the
// model time and the names from the handle's own partition (one and the same
// in this model). Nothing here is process-wide: all state is the instance's.

#include <cstdint>

#include "driver/ModelInterface.h"
#include "driver/SimulationInstance.h"
#include "model/ModelData.h"
#include "runtime/Array.h"
#include "runtime/MemoryPool.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"
#include "runtime/Types.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"


namespace gearbox {

constexpr const char* ModelName = "GEARBOXPLANT";

// rad/s to rpm.
constexpr double K = 9.549296585513721;

// |a| as a multiplication: mag(-0.0) is -0.0, mag(NaN) is NaN.
inline double mag(double a) { return a >= 0 ? a * 1.0 : a * -1.0; }

// The variable arrays of one call.
struct ModelVariables {
    double* u;
    double* x;
    double* der;
    double* v;
    std::int32_t* iv;
    char** s;
    std::uint64_t* sCap;
    double* d;
    std::int32_t* di;
    double* preD;
    std::int32_t* preDi;
    double* y;
    MOX_Array* A;
    double* iterationReals;  // [0] is lambdaHomotopy
    std::int32_t* sampleHits;
    void** objects;
    RuntimeContext* context;
    double time;
};

inline PartitionInstance* Base(PartitionHandle* h) { return h->basePartition; }
inline PartitionInstance* Own(PartitionHandle* h) { return h->ownPartition; }
inline RuntimeContext* ContextOf(PartitionHandle* h) { return &h->basePartition->context; }

inline ModelVariables VariablesOf(PartitionHandle* h, ModelWorkspace* w) {
    PartitionInstance* b = h->basePartition;
    PartitionInstance* o = h->ownPartition;
    return {o->inputs.reals,   b->states,          b->derivatives,   b->locals.reals,
            b->locals.ints,    b->locals.strings,  b->locals.capacities,
            b->discrete.reals, b->discrete.ints,   b->pre.reals,     b->pre.ints,
            b->outputs.reals,  b->arrayVariables,  b->iterationReals, b->sampleHits,
            w->externalObjects, &b->context,       o->time};
}

inline double LambdaHomotopy(PartitionHandle* h) { return h->basePartition->iterationReals[0]; }

// Table object in a slot.
inline InterpolationTable1D* Table1DAt(ModelWorkspace* w, std::int32_t slot) {
    return static_cast<InterpolationTable1D*>(w->externalObjects[slot]);
}
inline InterpolationTable2D* Table2DAt(ModelWorkspace* w, std::int32_t slot) {
    return static_cast<InterpolationTable2D*>(w->externalObjects[slot]);
}

// ---- the frame ---------------------------------------------------------------

// Traps on: invalid operation, division by zero and overflow end the call with
// 1. Masked: they give Inf and NaN silently (the initialisation functions).
enum class FrameMode { TrapsOn, Masked };

// Raises a model error for the first real input that is infinite or NaN.
void CheckRealInputs(PartitionHandle* h);

// Runs body(); returns 0, or 1 when a runtime assert, a model error or a
// floating-point trap left it. The caller's floating-point control is restored
// on both ways out. What the body wrote stays written.
template <class Body>
std::int32_t RunFramed(PartitionHandle* h, FrameMode mode, Body&& body) {
    return RunGuardedModelFunction(ContextOf(h),
                                   mode == FrameMode::TrapsOn ? FloatingPointTraps::Enable
                                                              : FloatingPointTraps::Disable,
                                   [&] { body(); });
}

// ---- model functions (no frame of their own) -----------------------------------

InterpolationTable1D* CreateTable1D(PartitionHandle* h, ModelWorkspace* w, const char* tableName,
                                    const char* fileName, const MOX_Array* table, const MOX_Array* columns,
                                    MOX_int smoothness, MOX_int extrapolation, MOX_int verboseRead);
InterpolationTable2D* CreateTable2D(PartitionHandle* h, ModelWorkspace* w, const char* tableName,
                                    const char* fileName, const MOX_Array* table, MOX_int smoothness,
                                    MOX_int extrapolation, MOX_int verboseRead);
void DestroyTable1D(PartitionHandle* h, ModelWorkspace* w, InterpolationTable1D* table);
void DestroyTable2D(PartitionHandle* h, ModelWorkspace* w, InterpolationTable2D* table);
// The look-ups of every statement, straight to the table functions.
inline MOX_real Table1DValue(PartitionHandle*, ModelWorkspace*, InterpolationTable1D* table, MOX_int icol, MOX_real u) {
    return Table1DGetValue(table, icol, u);
}
inline MOX_real Table2DValue(PartitionHandle*, ModelWorkspace*, InterpolationTable2D* table, MOX_real u1,
                             MOX_real u2) {
    return Table2DGetValue(table, u1, u2);
}
MOX_real Table1DDerivativeValue(PartitionHandle* h, ModelWorkspace* w, InterpolationTable1D* table, MOX_int icol,
                                MOX_real u, MOX_real der_u);
MOX_real Table2DDerivativeValue(PartitionHandle* h, ModelWorkspace* w, InterpolationTable2D* table, MOX_real u1,
                                MOX_real u2, MOX_real der_u1, MOX_real der_u2);
// Both return a vector of two reals {first input, second input} in the
// statement memory, valid until the caller resets it.
MOX_Array Table2DAbscissaMin(PartitionHandle* h, ModelWorkspace* w, InterpolationTable2D* table);
MOX_Array Table2DAbscissaMax(PartitionHandle* h, ModelWorkspace* w, InterpolationTable2D* table);

// Linear interpolation in (x, y) starting the search at interval iLast (1-based).
void InterpolateVector(PartitionHandle* h, ModelWorkspace* w, const MOX_Array* x, const MOX_Array* y, MOX_real xi,
                       MOX_int iLast, MOX_real* yi, MOX_int* iNew);

MOX_int StringIsEmpty(PartitionHandle* h, ModelWorkspace* w, const char* s);
MOX_int SkipWhiteSpace(PartitionHandle* h, ModelWorkspace* w, const char* s, MOX_int start);
MOX_int StringLength(PartitionHandle* h, ModelWorkspace* w, const char* s);

// Elements 1 and 2 of a real vector, read without a bounds test; t and r are not read.
MOX_real FirstElement(PartitionHandle* h, ModelWorkspace* w, const MOX_Array* v, MOX_real t);
MOX_real SecondElement(PartitionHandle* h, ModelWorkspace* w, const MOX_Array* v, MOX_real t, MOX_real r);

// ---- layered look-ups (LayeredLookup.cpp) ------------------------------------

// Five 2-D layers "tab1".."tab5" of one file over a third input.
struct LayeredStack {
    const char* fileName;
    std::int32_t slot[StackLayerCount];  // "tab5" first, in look-up order
    std::int32_t firstLayerVariable;     // v[first + k - 1] holds layer k
    std::int32_t arrayVariable;          // element k = layer k
    std::int32_t resultVariable;
};
constexpr std::int32_t LayeredStackCount = 24;
// In the order the derivatives evaluate them; the last two are the loss maps
// over the machine voltage.
extern const LayeredStack LayeredStacks[LayeredStackCount];
enum StackIndex : std::int32_t {
    StackS4, StackS7, StackSrev, StackS1, StackS5, StackS2, StackS6, StackS3,
    StackOilPump, StackG11, StackClutch2, StackClutch1,
    StackG4, StackG7, StackGrev, StackG1, StackG9, StackG5, StackG2, StackG6, StackG3, StackG10,
    StackInverterLoss, StackMotorLoss,
};

// The viscosity layers' outer breakpoints.
constexpr double ViscosityLowerBreakpoint = 8.5e-06;
constexpr double ViscosityUpperBreakpoint = 7.81e-05;

// Which value a viscosity stack gives: interpolated between the breakpoints,
// layer 1 below them, layer 5 at or above the last.
enum class StackLayer { Interpolated, First, Last };
// The choice by direct comparison (the initial equations; the derivatives
// read it from the relations' signs).
StackLayer ViscosityLayerOf(double viscosity);

// The five layers at (a, b) into the stack's layer variables.
void LookUpStackLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double a, double b);
// Layers at (a, b), array variable, then the chosen value over the viscosity
// breakpoints (array variable 7) at u[12]; stored in the result variable.
double ViscosityStackValue(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double a, double b,
                           StackLayer layer);
// The same from layers set before (by InitializeModel, say).
double ViscosityStackValueOfLayers(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack,
                                   StackLayer layer);
// From layers looked up before: array variable, then the value over the
// voltage breakpoints (array variable 30) at the voltage, without a range
// test; stored in the result variable.
double VoltageStackValue(PartitionHandle* h, ModelWorkspace* w, const LayeredStack& stack, double voltage);

// ---- slot functions ------------------------------------------------------------

std::int32_t InitializeModel(PartitionHandle* h, ModelWorkspace* w);
std::int32_t InitializeConstants(PartitionHandle* h, ModelWorkspace* w);
std::int32_t InitializeDependentParameters(PartitionHandle* h, ModelWorkspace* w);
std::int32_t InitializeTunableParameters(PartitionHandle* h, ModelWorkspace* w);
std::int32_t ComputeConsistentInitialValues(PartitionHandle* h, ModelWorkspace* w);
std::int32_t ComputeDerivatives(PartitionHandle* h, ModelWorkspace* w);
std::int32_t ComputeOutputs(PartitionHandle* h, ModelWorkspace* w);
std::int32_t CopyOutputs(PartitionHandle* h, ModelWorkspace* w);
std::int32_t ValidStep(PartitionHandle* h, ModelWorkspace* w);
std::int32_t TerminateModel(PartitionHandle* h, ModelWorkspace* w);
std::int32_t PartitionExchangeIn(PartitionHandle* h, ModelWorkspace* w);
std::int32_t PartitionExchangeOut(PartitionHandle* h, ModelWorkspace* w);
std::int32_t ClockInferencePrologue(PartitionHandle* h, ModelWorkspace* w);
std::int32_t ClockInferenceEpilogue(PartitionHandle* h, ModelWorkspace* w);
std::int32_t InitSampleTimes(PartitionHandle* h, ModelWorkspace* w);
void InitClocksHook(PartitionHandle* h, ModelWorkspace* w);
void InitEquationBlockHook(EquationBlock* blocks);
void EventIterationHook(PartitionHandle* h, ModelWorkspace* w);
void StepCompletedHook(PartitionHandle* h, ModelWorkspace* w);
void SetStateNames(PartitionHandle* h);
void JacobianSparsityPattern(PartitionHandle* h, ModelWorkspace* w, char* pattern);
void ClearPartitionFlag(std::int16_t* flag);

// ---- registration ----------------------------------------------------------------

void GetModelSizes(ModelAllocator allocate, ModelSizes* sizes);
void FillModelInterface(ModelInterface* interfaces);
void RegisterInitializationFunctions(ModelInterface* interface);
void RegisterEquationFunctions(ModelInterface* interface);
void SetModelDataTables(ModelInterface* interface);
void InitPartitionDescriptors(PartitionHandle* h, ModelWorkspace* w);
void AllocInstanceBuffer(PartitionHandle* h);
void FreeInstanceBuffer(PartitionHandle* h, ModelWorkspace* w);
std::int32_t GetStateCount();
std::int32_t GetConstant8();
std::int32_t GetConstant0();

// The model's entry points (constant data).
const ModelEntryPoints* GearboxModelEntryPoints();

// The relative speed of the two output shafts and the gear speeds they
// drive, as InitializeModel and the outputs both compute them.
inline void OutputShaftSpeedTerms(double* v, const double* x) {
    v[171] = x[51] - x[50];
    v[189] = x[51] - x[50];
    v[342] = x[50] - x[51];
    v[534] = x[51] * 0.54;
    v[596] = x[50] * 1.1904761904761905;
    v[658] = x[50] * 0.360655737704918;
    v[720] = x[51] * 0.9777777777777777;
    v[781] = x[51] * 0.2857142857142857;
    v[843] = x[50] * (-0.3492063492063492);
    v[965] = x[50] * 0.9803921568627451;
}

}  // namespace gearbox
