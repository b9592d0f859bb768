#pragma once
// The model's constant data: the description tables handed to the runtime and
// the layout of its table objects over the resource files. Every row names the
// component it belongs to, so that a reader can find it in the model.

#include <array>
#include <cstdint>

#include "driver/ModelInterface.h"

namespace gearbox {

constexpr std::int32_t StateCount = 59;
constexpr std::int32_t RealInputCount = 21;
constexpr std::int32_t RealOutputCount = 21;
constexpr std::int32_t ZeroCrossingCount = 52;
constexpr std::int32_t ArrayVariableCount = 160;
constexpr std::int32_t TableObjectCount = 268;
constexpr std::int32_t TableStackCount = 24;
constexpr std::int32_t StackLayerCount = 5;
constexpr std::int32_t TableFileNameCount = 77;
constexpr std::int32_t JacobianEntryCount = 448;
constexpr std::int32_t ReleaseStepCount = 172;
constexpr std::int32_t ResourceFileCount = 72;

// Description tables (runtime slots 33, 41, 46 and the entry points).
extern const ZeroCrossingDescriptor ZeroCrossingTable[ZeroCrossingCount];
extern const StateDescriptor StateDescriptorTable[StateCount];
extern const ArrayDescriptor ArrayDescriptorTable[ArrayVariableCount];
extern const OutputDescriptor OutputDescriptorTable[RealOutputCount];
extern const InputDescriptor InputDescriptorTable[RealInputCount];
extern const char* const StateNames[StateCount];
extern const char* const DerivativeNames[StateCount];

// Jacobian sparsity: derivative row, state column.
struct JacobianEntry {
    std::int32_t row;
    std::int32_t column;
};
extern const JacobianEntry JacobianPattern[JacobianEntryCount];

// The one sample time.
constexpr double SampleOffset = 0.0;
constexpr double SamplePeriod = 0.01;

// Table families: which tables a group builds from its file.
enum class TableFamily : std::int32_t {
    CombiTable3D,     // five 2-D layers "tab1".."tab5" of a third input
    TableTriple1D,    // 1-D "tab1", "tab2", "tab3"
    TablePair2D,      // 2-D "tab2", "tab1"
    SingleTable2D,    // 2-D "tab1"
    NamedTablePair2D, // 2-D "Regeneration", "powring"
    SingleTable1D,    // 1-D "tab1"
    InlineSignTable,  // 1-D inline sign characteristic
};

// Which model function looks the object up first.
enum class FirstEvaluation : std::int32_t { InitializeModel, ConsistentInitialValues };

// A string variable that InitializeConstants sets to a resource name.
struct TableFileName {
    std::int32_t stringVariable;
    const char* resource;  // "fmu://resources/<file>"
    TableFamily family;
};
extern const TableFileName TableFileNames[TableFileNameCount];

// One table object, in construction order. Inline tables have no file
// (fileName null, fileNameVariable -1) and take their matrix from matrixArray.
struct TableObject {
    std::int32_t slot;
    std::int32_t group;  // construction group, counted from 1
    TableFamily family;
    std::int32_t dimension;  // 1 or 2
    const char* fileName;
    const char* tableName;
    std::int32_t fileNameVariable;
    FirstEvaluation first;
    std::int32_t matrixArray;  // array variable of the matrix argument
};
extern const TableObject TableObjects[TableObjectCount];

// A stack of five 2-D layers over a third input; layerSlot[k - 1] holds "tab<k>".
struct TableStack {
    std::int32_t group;
    const char* fileName;
    std::int32_t layerSlot[StackLayerCount];
    std::int32_t layerFileNameVariable[StackLayerCount];
    FirstEvaluation first;
    std::int32_t loopVariable;        // integer variable of the release loop
    std::int32_t firstLayerVariable;  // five integer variables: layer numbers 5..1
};
extern const TableStack TableStacks[TableStackCount];

// TerminateModel's order: a whole stack (index into TableStacks) or one object (slot).
enum class ReleaseKind : std::int32_t { Stack, Table1D, Table2D };
struct ReleaseStep {
    ReleaseKind kind;
    std::int32_t index;
};
extern const ReleaseStep ReleaseOrder[ReleaseStepCount];

// A resource file and the named tables it must hold (1-D: at least one row and
// two columns, first column strictly increasing, column 2 is read; 2-D: at
// least 2 x 2, first column from row 2 and first row from column 2 strictly
// increasing).
struct ResourceTable {
    const char* name;
    std::int32_t dimension;
};
struct ResourceFile {
    const char* fileName;
    TableFamily family;
    std::int32_t tableCount;
    ResourceTable tables[StackLayerCount];
};
// Derived from TableFileNames: each file once, in the order of its first
// name, with the tables of its family.
extern const std::array<ResourceFile, ResourceFileCount> ResourceFiles;

}  // namespace gearbox
