#pragma once
// The statements with which InitializeModel builds the table objects and
// queries them once: the file-name rule, the four kinds of construction, the
// abscissa ranges and the first look-ups. Each statement resets the statement
// memory when it is done.

#include <cstdint>

#include "model/GearboxModel.h"

namespace gearbox {

// What every table statement of one InitializeModel call works on.
struct TablePass {
    PartitionHandle* h;
    ModelWorkspace* w;
    ModelVariables m;
};

// The file name a constructor receives for string variable k: its resolution
// in the resource directory, or "NoName" for a name that is "NoName", empty or
// only white space (the table library then reports a user table).
const char* TableFileName(const TablePass& p, std::int32_t k);

// Shapes the matrix and column arrays of the file tables (done once, before
// the first construction).
void PrepareFileTableArrays(const TablePass& p);

// A 1-D table "tableName" of the file named by string variable k, column 2.
void BuildFileTable1D(const TablePass& p, std::int32_t slot, const char* tableName, std::int32_t k);
// A 2-D table "tableName" of the file named by string variable k.
void BuildFileTable2D(const TablePass& p, std::int32_t slot, const char* tableName, std::int32_t k,
                      std::int32_t extrapolation);
// The falling sign characteristic with the linear band +-0.1 written into
// array variable 3, or +-0.2 written into array variable 4.
void BuildInlineSignTable(const TablePass& p, std::int32_t slot, std::int32_t matrixArray);

// A null object is a table that could not be had: it must not be left in a
// slot behind a successful initialisation.
void RequireTableObject(const TablePass& p, const void* object, const char* tableName, const char* fileName);

// Minimum and maximum abscissae of a 2-D object into array variables a and
// a + 1 and into v[upper] (minimum, second input) down to v[upper - 3].
void StoreAbscissaRanges(const TablePass& p, std::int32_t slot, std::int32_t a, std::int32_t upper);
// The same for a stack, layers given in construction order ("tab5" first):
// the minima flattened by layer into v[upper - 9 .. upper], the maxima below.
void StoreStackAbscissaRanges(const TablePass& p, const std::int32_t (&layers)[5], std::int32_t upper);

// Builds the table objects in their construction order (TableObjects), each
// with its abscissa ranges by the counting rule: a 2-D object outside a stack
// takes the next two array variables (upwards from FirstRangeArray) and the
// next four range variables (downwards from v[FirstRangeVariable]); a stack
// takes the next twenty once its fifth layer is built.
constexpr std::int32_t FirstRangeArray = 36;
constexpr std::int32_t FirstRangeVariable = 2798;
class TableBuilder {
public:
    explicit TableBuilder(const TablePass& pass) : p_(pass) {}
    // Builds every object up to and including the one in `slot`; a slot that
    // is not ahead in the construction order is a model error.
    void BuildThrough(std::int32_t slot);
    // A model error unless every object has been built.
    void RequireAllBuilt() const;

private:
    std::int32_t BuildNext();  // returns the slot built

    const TablePass& p_;
    std::int32_t next_ = 0;
    std::int32_t rangeArray_ = FirstRangeArray;
    std::int32_t rangeVariable_ = FirstRangeVariable;
    std::int32_t layers_[StackLayerCount] = {};
    std::int32_t layerCount_ = 0;
};

MOX_real LookUp1D(const TablePass& p, std::int32_t slot, MOX_real u);
MOX_real LookUp2D(const TablePass& p, std::int32_t slot, MOX_real u1, MOX_real u2);

// Array variable 2 = {a, b, c}.
void SetVectorOfThree(const TablePass& p, std::int32_t array, MOX_real a, MOX_real b, MOX_real c);

}  // namespace gearbox
