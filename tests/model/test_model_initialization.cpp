// InitializeModel of the real model over a predictable data set: start
// values, state-dependent values, the 268 table objects, their abscissa
// ranges and first look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <functional>
#include <string>
#include <vector>

#include "GearAngleRows.h"
#include "StartValueRows.h"
#include "TableFileSet.h"
#include "TableObjectRows.h"
#include "model/GearboxModel.h"
#include "model/ModelData.h"
#include "model/kit/ModelKit.h"
#include "tables/SharedTableCache.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tables/TableTypes.h"
#include "tools/resources/ResourceProfiles.h"

namespace {

using gear_angles::GearAngleRow;
using gear_angles::GearAngleRows;
using model_kit::ModelInstance;
using table_files::TableFileSet;

// Factor between a speed and its scaled copy in the model: a speed of 10 becomes
// 95.49296585513721. Most checks with it are exact, so every digit counts.
constexpr double K = 9.549296585513721;

class ModelInitialization : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory has to be known before a slot runs, because the file-name variables are
        // checked later against full paths in it.
        m.SetResourceDirectory(files.Directory());
        m.base().externalObjectsHeld = 1;  // as the driver sets it before InitializeModel
    }

    // Runs the three slots in this order and stops at the first that returns non-zero. Tests that
    // want their own start values write them after this call and before InitializeModel; written
    // earlier, they could be overwritten by the slots.
    std::int32_t RunParameterSlots() {
        for (auto slot : {&ModelInterface::InitializeConstants, &ModelInterface::InitializeDependentParameters,
                          &ModelInterface::InitializeTunableParameters})
            if (std::int32_t r = m.Call(slot)) return r;
        return 0;
    }
    // For tests that keep the default parameters. Returns the first non-zero status, or 0 when all
    // four slots succeed.
    std::int32_t RunAll() {
        if (std::int32_t r = RunParameterSlots()) return r;
        return m.Call(&ModelInterface::InitializeModel);
    }

    // Joins the stored messages, one to a line, so that a failed initialization shows its reason
    // in the test output.
    std::string Messages() {
        std::string all;
        for (const std::string& s : m.StoredMessages()) all += s + "\n";
        return all;
    }

    // Declared before the model instance and so destroyed after it: the files are there for as
    // long as the instance lives.
    TableFileSet files;
    ModelInstance m;
};

// -0.0 compares equal to 0.0, so a plain equality check would miss a lost sign; signbit sees it.
bool NegativeZero(double a) { return a == 0.0 && std::signbit(a); }

TEST_F(ModelInitialization, StartValuesOverwriteWhatTheVariablesHeld) {
    ASSERT_EQ(RunParameterSlots(), 0);
    // These variables and the states are filled with values that are not their start values, so
    // one that InitializeModel leaves alone shows.
    for (int k : {5873, 425, 1180, 95, 2799}) m.v(k) = 123.0;
    m.iv(414) = -5;
    for (int s = 0; s < 59; ++s) m.x(s) = 7.0;
    // State 5 is the exception: it must keep what it held, so it gets a value unlike the 7.0 of
    // the others.
    m.x(5) = 3.5;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    const double breakpoints[5] = {8.5e-06, 1.06e-05, 1.78e-05, 3.4e-05, 7.81e-05};
    const std::int32_t intBreakpoints[5] = {100, 300, 350, 400, 600};
    // Each set of five breakpoints lies in consecutive variables: the viscosities from v[5873],
    // the integer voltages from iv[414].
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.v(5873 + i), breakpoints[i]) << i;
        EXPECT_EQ(m.iv(414 + i), intBreakpoints[i]) << i;
    }
    for (int k : {425, 427, 436, 438}) EXPECT_EQ(m.v(k), -350.0) << k;
    EXPECT_EQ(m.v(1180), 0.1);
    EXPECT_EQ(m.v(1185), 0.1);
    for (int k : {95, 98, 101, 333, 337, 450, 455}) EXPECT_EQ(m.v(k), 1000.0) << k;
    for (int k : {37, 448, 2799, 1449}) EXPECT_EQ(m.v(k), 0.0) << k;
    for (int s = 0; s < 59; ++s) {
        if (s == 5) continue;
        EXPECT_EQ(m.x(s), 0.0) << "state " << s;
    }
    EXPECT_EQ(m.x(5), 3.5);
    EXPECT_TRUE(NegativeZero(m.v(1199)));
    EXPECT_TRUE(NegativeZero(m.v(1200)));
    EXPECT_EQ(m.v(2883), 0.0);
    EXPECT_EQ(m.v(1041), 0.0);
    EXPECT_EQ(m.v(1151), 0.0);
    // The motor-speed vector {0, x[1], v[2884]}.
    EXPECT_EQ(m.A(2).nDims, 1);
    EXPECT_EQ(m.A(2).dims[0], 3);
}

TEST_F(ModelInitialization, DiscreteStartValuesComeFromTheirParameters) {
    ASSERT_EQ(RunParameterSlots(), 0);
    // Entry k is the integer parameter that discrete variable k starts from. The values 10 + k are
    // all different, so two swapped sources would show.
    const int sources[11] = {70, 87, 104, 121, 138, 155, 172, 189, 205, 215, 225};
    for (int k = 0; k < 11; ++k) m.iv(sources[k]) = 10 + k;
    // -1 is never expected, neither for the first 11 nor for the remaining 22, which must become
    // 0.
    for (int k = 0; k < 33; ++k) m.di(k) = -1;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(m.di(k), 10 + k) << k;
        // The start value must also reach the stored previous value, not just the current one.
        EXPECT_EQ(m.base().pre.ints[k], 10 + k) << k;
    }
    for (int k = 11; k < 33; ++k) EXPECT_EQ(m.di(k), 0) << k;
}

// Every state but 5 takes the parameter its descriptor names; 52, 53 and 55 start at 0.
TEST_F(ModelInitialization, StatesStartFromTheirDescriptorsParameters) {
    ASSERT_EQ(RunParameterSlots(), 0);
    // The index of the start parameter is read from the model's own descriptor table. The value
    // 100 + state number tells the states apart, so state 7 must start at 107.
    for (const StateDescriptor& row : gearbox::StateDescriptorTable)
        m.v(row.entries[StateEntryStart]) = 100.0 + row.entries[StateEntryIndex];
    m.x(5) = -1.0;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    for (int s = 0; s < 59; ++s) {
        const double expected = s == 5 ? -1.0 : (s == 52 || s == 53 || s == 55) ? 0.0 : 100.0 + s;
        EXPECT_EQ(m.x(s), expected) << "state " << s;
    }
}

// Each state from its own parameter, all of them distinct, so that two
// swapped indices show; 52, 53 and 55 start at 0 whatever their parameters.
TEST_F(ModelInitialization, EveryStateStartsFromItsOwnParameter) {
    ASSERT_EQ(RunParameterSlots(), 0);
    // Here the parameters come from StartRows and not from the model's descriptors, which makes
    // the check independent of the previous test. The rows must leave out states 5, 52, 53 and 55,
    // which have their own expectations below.
    for (const start_values::StartRow& r : start_values::StartRows) m.v(r.parameter) = 100.0 + r.state;
    // These three parameters are made non-zero on purpose: states 52, 53 and 55 must be 0 all the
    // same.
    for (int k : {1058, 1059, 1170}) m.v(k) = 55.0;
    m.x(5) = -1.0;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    for (const start_values::StartRow& r : start_values::StartRows) EXPECT_EQ(m.x(r.state), 100.0 + r.state) << r.state;
    for (int s : {52, 53, 55}) EXPECT_EQ(m.x(s), 0.0) << s;
    EXPECT_EQ(m.x(5), -1.0);
}

// The state-dependent rows of the synchroniser gear sets and clutches,
// recomputed from distinct start values.
struct GearSpeedRow {
    // Each number from f5 on is the index of a real variable. The shaft speed w is multiplied by
    // the ratio to give wr. Both speeds are then scaled by K, and the mag entries hold the
    // magnitudes. f5 is 5 times the synchroniser lag, and lw is the loss lag times w.
    const char* set;
    int shaft;  // state of the shaft speed w
    double ratio;
    int f, l;   // states: synchroniser lag, loss lag
    int f5, lw, wr, wrK, magWrK, magWr, wK, magWK, magLw;  // -1: w itself
};
// Upper7 has ratio 1 and no variable of its own for wr, hence the -1. Upper6 is the only row with
// a negative ratio, so its wr has the opposite sign of its shaft speed and the magnitudes are
// tried on both signs.
const GearSpeedRow GearSpeedRows[] = {
    {"Upper8", 2, 0.9803921568627451, 46, 44, 980, 954, 2875, 962, 961, 963, 950, 944, 1310},
    {"Upper7", 3, 1, 43, 41, 918, 893, -1, 901, 900, 902, 890, 884, 1303},
    {"Upper6", 2, -0.3492063492063492, 40, 38, 858, 832, 2862, 840, 839, 841, 828, 822, 1296},
    {"Upper3", 3, 0.2857142857142857, 37, 35, 796, 770, 2855, 778, 777, 779, 766, 760, 1289},
    {"Lower5", 3, 0.9777777777777777, 34, 32, 735, 709, 2849, 717, 716, 718, 705, 699, 1282},
    {"Lower4", 2, 0.360655737704918, 31, 29, 673, 647, 2842, 655, 654, 656, 643, 637, 1275},
    {"Lower2", 2, 1.1904761904761905, 28, 26, 611, 585, 2835, 593, 592, 594, 581, 575, 1268},
    {"Lower1", 3, 0.54, 25, 23, 549, 523, 2828, 531, 530, 532, 519, 513, 1261},
};
// Negated lag states (the gear angles are in GearAngleRows.h).
const int NegatedStates[8][2] = {{548, 24}, {610, 27}, {672, 30}, {734, 33}, {795, 36}, {857, 39}, {917, 42}, {979, 45}};
// The first two entries are states, the others variables computed one from another. With a shaft
// at 3 and the motor at 1 the slip s is 2, y is -700 and t is -1. The torque is then minus the
// capacity, the power is -2 times the capacity and magPower is 2 times the capacity.
struct ClutchRow {
    int shaft, capacity, s, y, t, torque, negTorque, magS, power, magPower;
};
const ClutchRow ClutchRows[] = {
    {3, 11, 2814, 444, 445, 446, 447, 439, 440, 1415},
    {2, 10, 2804, 432, 433, 434, 435, 428, 429, 1416},
};

double Mag(double a) { return a >= 0.0 ? a * 1.0 : a * -1.0; }

TEST_F(ModelInitialization, GearSetAndClutchRowsFollowTheirOwnStates) {
    ASSERT_EQ(RunParameterSlots(), 0);
    // Different start values keep the rows apart: a row that reads the state of another gear set
    // gives a different number.
    for (const start_values::StartRow& r : start_values::StartRows)
        m.v(r.parameter) = start_values::DistinctStart(r.state, 20.0);
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    for (const GearSpeedRow& r : GearSpeedRows) {
        SCOPED_TRACE(r.set);
        const double w = m.x(r.shaft), l = m.x(r.l);
        // wr is taken from the model, or is w itself where the row has no variable for it. The
        // products below therefore start from the same rounded number as the model's.
        const double wr = r.wr < 0 ? w : m.v(r.wr);
        if (r.wr >= 0) {
            EXPECT_EQ(m.v(r.wr), w * r.ratio);
        }
        // These comparisons are exact, so the factors must be grouped as in the model. wr * K with
        // wr already rounded can differ in the last bit from w times a combined factor.
        EXPECT_EQ(m.v(r.f5), m.x(r.f) * 5.0);
        EXPECT_EQ(m.v(r.lw), l * w);
        EXPECT_EQ(m.v(r.wrK), wr * K);
        EXPECT_EQ(m.v(r.magWrK), Mag(wr * K));
        EXPECT_EQ(m.v(r.magWr), Mag(wr));
        EXPECT_EQ(m.v(r.wK), w * K);
        EXPECT_EQ(m.v(r.magWK), Mag(w * K));
        EXPECT_EQ(m.v(r.magLw), Mag(l * w));
    }
    for (const GearAngleRow& r : GearAngleRows) EXPECT_EQ(m.v(r.angle), m.x(r.shaftAngle) * r.ratio) << r.angle;
    for (const auto& [variable, state] : NegatedStates) EXPECT_EQ(m.v(variable), -m.x(state)) << variable;
    // State 1 is the motor speed, which both clutches subtract from their shaft speed.
    const double motor = m.x(1);
    EXPECT_EQ(m.v(2883), motor);
    for (const ClutchRow& r : ClutchRows) {
        SCOPED_TRACE(r.s);
        const double s = m.x(r.shaft) - motor;
        EXPECT_EQ(m.v(r.s), s);
        EXPECT_EQ(m.v(r.y), s * -350.0);
        EXPECT_EQ(m.v(r.t), std::tanh(s * -350.0));
        // The state named by capacity scales the tanh, so the torque never exceeds it in magnitude
        // and opposes the slip when the capacity is positive.
        EXPECT_EQ(m.v(r.torque), m.x(r.capacity) * std::tanh(s * -350.0));
        EXPECT_EQ(m.v(r.negTorque), -m.v(r.torque));
        EXPECT_EQ(m.v(r.magS), Mag(s));
        EXPECT_EQ(m.v(r.power), m.v(r.torque) * Mag(s));
        EXPECT_EQ(m.v(r.magPower), Mag(m.v(r.power)));
    }
}

TEST_F(ModelInitialization, StateDependentValuesFollowTheStates) {
    ASSERT_EQ(RunParameterSlots(), 0);
    // Only x[2] is moved. The figures below follow from it: 10 * K = 95.49296585513721, and with
    // the Upper8 ratio 10 * 0.98039 = 9.80392, which times K is 93.62055.
    m.v(1038) = 10.0;  // start of x[2]
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    EXPECT_EQ(m.x(2), 10.0);
    EXPECT_EQ(m.v(147), 95.49296585513721);
    EXPECT_EQ(m.v(125), 95.49296585513721);
    EXPECT_EQ(m.v(67), 95.49296585513721);
    EXPECT_EQ(m.v(2875), 9.80392156862745);
    EXPECT_EQ(m.v(962), 93.62055475993843);
    EXPECT_EQ(m.v(2811), 10.0);
    EXPECT_EQ(m.v(2807), -10.0);
    EXPECT_EQ(m.v(47), m.x(51));
    EXPECT_EQ(m.v(36), m.x(50));
}

// ---- the table objects -------------------------------------------------------

double SignTable(double u, double band) {
    // (-1, 1), (-band, 1), (0, 0), (band, -1), (1, -1), flat outside.
    if (u <= -band) return 1.0;
    if (u >= band) return -1.0;
    // Inside the band the table is a falling straight line through 0: with a band of 0.1, u = 0.05
    // gives -0.5.
    return -u / band;
}

TEST_F(ModelInitialization, EverySlotHoldsItsOwnObject) {
    ASSERT_EQ(RunAll(), 0) << Messages();
    // The set drops repeated pointers, so a size of 268 proves that no two slots hold the same
    // object.
    std::set<void*> distinct;
    int oneD = 0, twoD = 0;
    for (const gearbox::TableObject& o : gearbox::TableObjects) {
        void* object = m.object(o.slot);
        ASSERT_NE(object, nullptr) << "slot " << o.slot;
        distinct.insert(object);
        if (o.dimension == 1) {
            ++oneD;
            // The slot is an untyped pointer. The dimension in the object list is what decides the
            // cast, so the list must be right before any field can be read.
            auto* t = static_cast<InterpolationTable1D*>(object);
            EXPECT_EQ(t->colCount, 2u) << "slot " << o.slot;
            // A table given inline has no file and so no cache key. It holds the five points of
            // the sign function, where the one-dimensional tables from files have three rows.
            if (o.fileName == nullptr) {
                EXPECT_EQ(t->key, nullptr) << "slot " << o.slot;
                EXPECT_EQ(t->rowCount, 5u) << "slot " << o.slot;
                continue;
            }
            EXPECT_EQ(t->rowCount, 3u) << "slot " << o.slot;
            ASSERT_NE(t->key, nullptr);
            EXPECT_EQ(SharedTableKeyFileName(t->key), files.Path(o.fileName)) << "slot " << o.slot;
            EXPECT_STREQ(SharedTableKeyTableName(t->key), o.tableName) << "slot " << o.slot;
        } else {
            ++twoD;
            auto* t = static_cast<InterpolationTable2D*>(object);
            EXPECT_EQ(t->rowCount, 4u) << "slot " << o.slot;
            EXPECT_EQ(t->colCount, 4u) << "slot " << o.slot;
            ASSERT_NE(t->key, nullptr);
            EXPECT_EQ(SharedTableKeyFileName(t->key), files.Path(o.fileName)) << "slot " << o.slot;
            EXPECT_STREQ(SharedTableKeyTableName(t->key), o.tableName) << "slot " << o.slot;
        }
    }
    EXPECT_EQ(distinct.size(), 268u);
    EXPECT_EQ(oneD, 86);
    EXPECT_EQ(twoD, 182);
    auto* slot0 = static_cast<InterpolationTable1D*>(m.object(0));
    EXPECT_EQ(SharedTableKeyFileName(slot0->key), files.Path("G10K.txt"));
    EXPECT_STREQ(SharedTableKeyTableName(slot0->key), "tab2");
    // The three objects on OS.txt and the two on SR.txt share one copy each.
    EXPECT_EQ(SharedTableReferences(files.Path("OS.txt").c_str(), "tab1"), 3u);
    EXPECT_EQ(SharedTableReferences(files.Path("SR.txt").c_str(), "tab1"), 2u);
}

// Every slot against the layout table: file and table (the cache key), the
// file-name variable it was resolved from, settings, column, an inline
// table's band, and who looks it up first.
TEST_F(ModelInitialization, EveryObjectHasItsKeySettingsAndColumn) {
    ASSERT_EQ(RunAll(), 0) << Messages();
    for (const table_layout::TableObjectRow& row : table_layout::TableObjectRows) {
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        void* object = m.object(row.slot);
        ASSERT_NE(object, nullptr);
        // Set in both branches, so that the file and table checks below serve both dimensions.
        SharedTableKey* key;
        if (row.dimension == 1) {
            auto* t = static_cast<InterpolationTable1D*>(object);
            EXPECT_EQ(t->smoothness, SmoothLinear);
            EXPECT_EQ(t->extrapolation, row.extrapolation);
            ASSERT_EQ(t->nColumns, 1u);
            // Columns count from 1: column 1 holds the abscissa, and column 2 is the only one
            // looked up.
            EXPECT_EQ(t->columns[0], 2);
            key = t->key;
            if (row.file == nullptr) {
                // (-1, 1), (-band, 1), (0, 0), (band, -1), (1, -1), row by row.
                const double matrix[10] = {-1.0, 1.0, -row.band, 1.0, 0.0, 0.0, row.band, -1.0, 1.0, -1.0};
                ASSERT_EQ(t->rowCount, 5u);
                ASSERT_EQ(t->colCount, 2u);
                for (int k = 0; k < 10; ++k) EXPECT_EQ(t->data[k], matrix[k]) << k;
            }
        } else {
            auto* t = static_cast<InterpolationTable2D*>(object);
            EXPECT_EQ(t->smoothness, SmoothLinear);
            EXPECT_EQ(t->extrapolation, row.extrapolation);
            key = t->key;
        }
        // An inline table ends here, as it has neither a key nor a file name to compare.
        if (row.file == nullptr) {
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(SharedTableKeyFileName(key), files.Path(row.file));
        EXPECT_STREQ(SharedTableKeyTableName(key), row.table);
        const std::string name = m.s(row.fileNameVariable);
        // For this one file the variable still holds the unresolved name, while the key checked
        // above already has the full path.
        if (std::string(row.file) == "Motor_MaxTrqMap.txt")
            EXPECT_EQ(name, "fmu://resources/Motor_MaxTrqMap.txt");  // resolved only at the construction
        else
            EXPECT_EQ(name, files.Path(row.file));
    }
}

// The object list the kit and the instrumented passes build on says the same.
TEST_F(ModelInitialization, ObjectListAgreesWithTheLayoutTable) {
    int listed = 0;
    for (const gearbox::TableObject& o : gearbox::TableObjects) {
        // The slot is used as an index into the layout rows next, so its range is tested with
        // ASSERT. The rows must be sorted by slot for that index to find the right one.
        ASSERT_GE(o.slot, 0);
        ASSERT_LT(o.slot, 268);
        const table_layout::TableObjectRow& row = table_layout::TableObjectRows[o.slot];
        ASSERT_EQ(row.slot, o.slot);
        SCOPED_TRACE("slot " + std::to_string(o.slot));
        ++listed;
        EXPECT_EQ(o.dimension, row.dimension);
        EXPECT_EQ(o.fileNameVariable, row.fileNameVariable);
        EXPECT_EQ(o.first == gearbox::FirstEvaluation::InitializeModel, row.lookedUpByInitializeModel);
        if (row.file == nullptr) {
            EXPECT_EQ(o.fileName, nullptr);
            // Inline tables use two matrices: array 4 for the band of 0.2 and array 3 for the
            // others.
            EXPECT_EQ(o.matrixArray, row.band == 0.2 ? 4 : 3);
        } else {
            ASSERT_NE(o.fileName, nullptr);
            EXPECT_STREQ(o.fileName, row.file);
            EXPECT_STREQ(o.tableName, row.table);
            // Holding the end value outside the grid goes with one family: a table object from a
            // file must have both or neither.
            EXPECT_EQ(o.family == gearbox::TableFamily::NamedTablePair2D, row.extrapolation == ExtrapolateHold);
        }
    }
    EXPECT_EQ(listed, 268);
}

TEST_F(ModelInitialization, InlineSignTablesFallThroughTheirBand) {
    ASSERT_EQ(RunAll(), 0) << Messages();
    // The 1 picks the first of the selected columns, which is column 2 of the matrix.
    auto at = [&](int slot, double u) {
        return Table1DGetValue(static_cast<InterpolationTable1D*>(m.object(slot)), 1, u);
    };
    // Slot 267 has the wider band of 0.2, so 0.1 gives -0.1 / 0.2 = -0.5. The other inline tables
    // reach -0.5 at 0.05, and the loop skips this slot for that reason.
    EXPECT_DOUBLE_EQ(at(267, 0.1), -0.5);
    EXPECT_DOUBLE_EQ(at(267, -5.0), 1.0);
    int inline_ = 0;
    for (const gearbox::TableObject& o : gearbox::TableObjects) {
        if (o.fileName != nullptr || o.slot == 267) continue;
        ++inline_;
        EXPECT_DOUBLE_EQ(at(o.slot, 0.05), -0.5) << "slot " << o.slot;
        EXPECT_DOUBLE_EQ(at(o.slot, -0.05), 0.5) << "slot " << o.slot;
        EXPECT_EQ(at(o.slot, 0.0), 0.0) << "slot " << o.slot;
        EXPECT_DOUBLE_EQ(at(o.slot, 5.0), -1.0) << "slot " << o.slot;
    }
    // Together with slot 267 that makes 50 inline tables.
    EXPECT_EQ(inline_, 49);
}

// The abscissa range of one table of a data set.
struct Range {
    // The order counts, because the ranges are filled by position: both lower ends first, then
    // both upper ends.
    double minU1, minU2, maxU1, maxU2;
};
using RangeOf = std::function<Range(const std::string& file, const std::string& table)>;

// The 182 two-dimensional objects keep their ranges downward from v[2798]:
// 20 variables per stack, 4 per other object, in construction order.
void CheckAbscissaRanges(ModelInstance& m, const RangeOf& rangeOf) {
    // upper is the highest variable not yet checked and moves down. array is the next pair of
    // range vectors and moves up, but only for tables outside the stacks. A failed ASSERT leaves
    // this function only, not the test that called it.
    int upper = 2798, array = 36, values = 0, queries = 0;
    for (const gearbox::TableObject& o : gearbox::TableObjects) {
        if (o.dimension != 2) continue;
        if (o.family == gearbox::TableFamily::CombiTable3D) {
            // The five layers of a stack are five objects, and "tab5" comes first among them. The
            // other four are skipped, since the loop below covers all layers at once.
            if (std::strcmp(o.tableName, "tab5") != 0) continue;  // a stack is walked at its first layer
            for (int k = 1; k <= 5; ++k) {
                const Range r = rangeOf(o.fileName, "tab" + std::to_string(k));
                // Within a stack the variables rise with the layer, lower ends above upper ends.
                // With upper at 2798, layer 1 has its lower ends in 2789 and 2790 and layer 5 in
                // 2797 and 2798. The upper ends lie 10 lower, from 2779 to 2788.
                const int row = upper - 9 + 2 * (k - 1);
                EXPECT_EQ(m.v(row), r.minU1) << o.fileName << " layer " << k;
                EXPECT_EQ(m.v(row + 1), r.minU2) << o.fileName << " layer " << k;
                EXPECT_EQ(m.v(row - 10), r.maxU1) << o.fileName << " layer " << k;
                EXPECT_EQ(m.v(row - 9), r.maxU2) << o.fileName << " layer " << k;
                values += 4;
            }
            // One query for the lower and one for the upper ends of each of the five layers.
            queries += 10;
            upper -= 20;
            continue;
        }
        const Range r = rangeOf(o.fileName, o.tableName);
        // Outside the stacks the order runs downward from u2 to u1, lower ends first.
        EXPECT_EQ(m.v(upper), r.minU2) << "slot " << o.slot;
        EXPECT_EQ(m.v(upper - 1), r.minU1) << "slot " << o.slot;
        EXPECT_EQ(m.v(upper - 2), r.maxU2) << "slot " << o.slot;
        EXPECT_EQ(m.v(upper - 3), r.maxU1) << "slot " << o.slot;
        // The same ends are also kept as vectors, in the order u1, u2: the lower ones in this
        // array, the upper ones in the next.
        const MOX_Array& minimum = m.A(array);
        const MOX_Array& maximum = m.A(array + 1);
        ASSERT_EQ(minimum.dims[0], 2);
        EXPECT_EQ(minimum.realValues[0], r.minU1) << "slot " << o.slot;
        EXPECT_EQ(minimum.realValues[1], r.minU2) << "slot " << o.slot;
        EXPECT_EQ(maximum.realValues[0], r.maxU1) << "slot " << o.slot;
        EXPECT_EQ(maximum.realValues[1], r.maxU2) << "slot " << o.slot;
        values += 4;
        queries += 2;
        upper -= 4;
        array += 2;
    }
    // The totals prove that nothing was skipped: 182 objects with 2 queries and 4 values each give
    // 364 and 728. The ranges then end above 2798 - 728 = 2070, and the 62 tables outside the
    // stacks use the arrays from 36 to 159.
    EXPECT_EQ(queries, 364);
    EXPECT_EQ(values, 728);
    EXPECT_EQ(upper, 2070);
    EXPECT_EQ(array, 160);
}

Range RangeOfTestSet(const std::string& file, const std::string& table) {
    // A negative index means that the data set has no such table, so the name is printed with the
    // failure.
    const int i = table_files::PairIndex(file, table);
    EXPECT_GE(i, 0) << file << " " << table;
    return {table_files::MinU1(i), table_files::MinU2(i), table_files::MaxU1(i), table_files::MaxU2(i)};
}

// Every object of the test set has its own range, so a range stored in the
// wrong variables shows.
TEST_F(ModelInitialization, AbscissaRangesOfEveryTwoDimensionalObject) {
    ASSERT_EQ(RunAll(), 0) << Messages();
    CheckAbscissaRanges(m, RangeOfTestSet);
}

// The 84 first look-ups, each against the data set's closed form at the
// inputs the model computed before it.
struct FileLookUp {
    // result is the variable that must hold the looked-up value. An input of -59 stands for state
    // 58. For a one-dimensional table u2 is not read, so the 0 there does not mean v[0].
    int result;
    const char* file;
    const char* table;
    int u1;  // input variable: >= 0 real variable, < 0 state -(k + 1); kNone: the look-up's fixed point
    int u2;
};
constexpr int kZero = 100000;     // at 0
constexpr int kThousand = 100001; // at 1000

// These 59 rows and the 25 inline ones make up the 84. A stack appears with all five layers, the
// lowest variable holding "tab1".
const FileLookUp FileLookUps[] = {
    // stacks
    {2066, "OP.txt", "tab1", 1195, -59}, {2067, "OP.txt", "tab2", 1195, -59}, {2068, "OP.txt", "tab3", 1195, -59},
    {2069, "OP.txt", "tab4", 1195, -59}, {2070, "OP.txt", "tab5", 1195, -59},
    {1956, "CL2.txt", "tab1", 42, 43}, {1957, "CL2.txt", "tab2", 42, 43}, {1958, "CL2.txt", "tab3", 42, 43},
    {1959, "CL2.txt", "tab4", 42, 43}, {1960, "CL2.txt", "tab5", 42, 43},
    {1951, "CL1.txt", "tab1", 31, 32}, {1952, "CL1.txt", "tab2", 31, 32}, {1953, "CL1.txt", "tab3", 31, 32},
    {1954, "CL1.txt", "tab4", 31, 32}, {1955, "CL1.txt", "tab5", 31, 32},
    // gear-loss triples at 0
    {1320, "G11K.txt", "tab1", kZero, 0}, {1321, "G11K.txt", "tab2", kZero, 0},
    {1325, "G9K.txt", "tab1", kZero, 0}, {1326, "G9K.txt", "tab2", kZero, 0},
    {1315, "G10K.txt", "tab1", kZero, 0}, {1316, "G10K.txt", "tab2", kZero, 0},
    {1312, "G4K.txt", "tab1", kZero, 0}, {1313, "G4K.txt", "tab2", kZero, 0},
    {1305, "G7K.txt", "tab1", kZero, 0}, {1306, "G7K.txt", "tab2", kZero, 0},
    {1298, "GrevK.txt", "tab1", kZero, 0}, {1299, "GrevK.txt", "tab2", kZero, 0},
    {1291, "G1K.txt", "tab1", kZero, 0}, {1292, "G1K.txt", "tab2", kZero, 0},
    {1284, "G5K.txt", "tab1", kZero, 0}, {1285, "G5K.txt", "tab2", kZero, 0},
    {1277, "G2K.txt", "tab1", kZero, 0}, {1278, "G2K.txt", "tab2", kZero, 0},
    {1270, "G6K.txt", "tab1", kZero, 0}, {1271, "G6K.txt", "tab2", kZero, 0},
    {1263, "G3K.txt", "tab1", kZero, 0}, {1264, "G3K.txt", "tab2", kZero, 0},
    // pairs, "tab2"
    {929, "N11.txt", "tab2", 927, 928}, {869, "N5.txt", "tab2", 867, 868}, {807, "N2.txt", "tab2", 805, 806},
    {746, "N12.txt", "tab2", 744, 745}, {684, "N4.txt", "tab2", 682, 683}, {622, "N10.txt", "tab2", 620, 621},
    {560, "N3.txt", "tab2", 558, 559}, {499, "N13.txt", "tab2", 497, 498}, {251, "T4.txt", "tab2", 249, 250},
    {233, "T3.txt", "tab2", 231, 232}, {216, "T2.txt", "tab2", 214, 215}, {198, "T1.txt", "tab2", 196, 197},
    {324, "SN2.txt", "tab2", kThousand, kThousand}, {305, "SN1.txt", "tab2", kThousand, kThousand},
    {184, "N9.txt", "tab2", kThousand, kThousand}, {166, "N8.txt", "tab2", kThousand, kThousand},
    {144, "N7.txt", "tab2", kThousand, kThousand}, {123, "N6.txt", "tab2", kThousand, kThousand},
    {103, "N1.txt", "tab2", kThousand, kThousand},
    // single tables
    {1126, "SR.txt", "tab1", 1124, 1120}, {1111, "SR.txt", "tab1", 1109, 1106}, {1330, "OS.txt", "tab1", 1065, 0},
};

// The expected value needs no file: SignTable gives it from the input and the band.
struct InlineLookUp {
    int result;
    int u;  // as FileLookUp::u1
    double band;
};
// Several rows share the motor speed v[2883]. The row with -4 reads state 3 directly, where its
// neighbours read a geared speed from a variable.
const InlineLookUp InlineLookUps[] = {
    {1339, 2883, 0.1}, {1337, 2883, 0.1}, {1336, 2883, 0.1}, {1331, 2883, 0.1}, {1239, 2875, 0.1},
    {1234, -4, 0.1},   {1229, 2862, 0.1}, {1224, 2855, 0.1}, {1219, 2849, 0.1}, {1214, 2842, 0.1},
    {1209, 2835, 0.1}, {1204, 2828, 0.1}, {1258, 2811, 0.1}, {1257, 2810, 0.1}, {1256, 2883, 0.1},
    {1249, 186, 0.1},  {1248, 168, 0.1},  {1247, 147, 0.1},  {1246, 125, 0.1},  {1245, 104, 0.1},
    {1244, 84, 0.1},   {1243, 67, 0.1},   {1242, 2805, 0.1}, {1241, 2804, 0.1}, {1340, 29, 0.2},
};

// The closed form of a data set's table at (u1, u2); u2 is 0 for 1-D tables.
using ClosedForm = std::function<double(const std::string& file, const std::string& table, int dimension, double u1,
                                        double u2)>;

double InputOf(ModelInstance& m, int k) {
    // Both markers are positive, so they must be tested before the sign decides between variable
    // and state.
    if (k == kZero) return 0.0;
    if (k == kThousand) return 1000.0;
    // The shift by 1 lets state 0 be written as -1, since -0 could not be told from variable 0: -4
    // gives x[3].
    return k >= 0 ? m.v(k) : m.x(-k - 1);
}

// Finds the dimension by file and table name in the model's own object list. 0 means that no
// object uses this table, and the caller stops on it.
int DimensionOf(const std::string& file, const std::string& table) {
    for (const gearbox::TableObject& o : gearbox::TableObjects)
        if (o.fileName != nullptr && file == o.fileName && table == o.tableName) return o.dimension;
    return 0;
}

void CheckFirstLookUps(ModelInstance& m, const ClosedForm& closed) {
    // Collects the result variables of both lists, so that a variable listed twice makes the final
    // count fall short of 84.
    std::set<int> results;
    for (const FileLookUp& l : FileLookUps) {
        const int dimension = DimensionOf(l.file, l.table);
        ASSERT_NE(dimension, 0) << l.file << " " << l.table;
        // The inputs are read back from the initialized model, so this tests the look-up for the
        // inputs it had. Whether the inputs themselves are right is tested separately.
        const double expected =
            closed(l.file, l.table, dimension, InputOf(m, l.u1), dimension == 2 ? InputOf(m, l.u2) : 0.0);
        // The tolerance grows with the value: at an expected 99 it is 1e-10. The sign tables stay
        // between -1 and 1, so a fixed 1e-12 does for them.
        EXPECT_NEAR(m.v(l.result), expected, 1e-12 * (1.0 + std::fabs(expected))) << "v[" << l.result << "]";
        results.insert(l.result);
    }
    for (const InlineLookUp& l : InlineLookUps) {
        EXPECT_NEAR(m.v(l.result), SignTable(InputOf(m, l.u), l.band), 1e-12) << "v[" << l.result << "]";
        results.insert(l.result);
    }
    EXPECT_EQ(results.size(), 84u);
}

double ClosedFormOfTestSet(const std::string& file, const std::string& table, int dimension, double u1, double u2) {
    // The index selects the table's own coefficients, so a look-up in the wrong file or table
    // gives a different value.
    const int i = table_files::PairIndex(file, table);
    return dimension == 1 ? table_files::Affine1D(i, u1) : table_files::Affine2D(i, u1, u2);
}

// Non-zero shaft speeds, so that the inputs differ from look-up to look-up.
void SetNonZeroSpeeds(ModelInstance& m) {
    // These are start parameters, not states: they must be written after the parameter slots and
    // before InitializeModel. The motor's 0.05 stays within the band of 0.1, so its sign tables
    // give -0.5 and not an end value.
    m.v(27) = 0.05;    // x[1], the motor
    m.v(1038) = 0.02;  // x[2]
    m.v(1049) = -0.03; // x[3]
    m.v(1197) = 0.5;   // x[58]
}

TEST_F(ModelInitialization, FirstLookUpsGiveTheClosedForms) {
    ASSERT_EQ(RunParameterSlots(), 0);
    SetNonZeroSpeeds(m);
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    CheckFirstLookUps(m, ClosedFormOfTestSet);
    // The inputs are what the model computed, not zero.
    EXPECT_EQ(m.v(2883), 0.05);
    EXPECT_EQ(m.v(1195), 0.05 * K);
    // The input is x[3] - x[1] = -0.03 - 0.05 = -0.08, which gives 0.8. The subtraction rounds,
    // hence the small tolerance.
    EXPECT_NEAR(m.v(1257), SignTable(-0.08, 0.1), 1e-15);
    // The looked-up gear loss is itself an input of the "N11.txt" look-up, so the gear-loss tables
    // have to be evaluated first.
    EXPECT_EQ(m.v(927), std::fabs(m.v(1312)));
    // The weighted sums over the gear-loss values, left to right.
    EXPECT_EQ(m.v(385), m.v(1298) * 0.264989 + m.v(1291) * 0.893617021 + m.v(1312) * 0.553191489);
    EXPECT_EQ(m.v(363), m.v(1263) * 0.441860465 + m.v(1270) * 0.5348837209999999 + m.v(1277) * 0.860465116 +
                            m.v(1284) * 0.09302325600000005);
    EXPECT_EQ(m.v(1408), m.v(1126) * m.v(1125));
    EXPECT_EQ(m.v(1074), m.v(1331) * m.v(1330));
    // The sign table with the 0.2 band gives the direction, state 9 the size, and the product is
    // negated.
    EXPECT_EQ(m.v(16), -(m.x(9) * m.v(1340)));
}

// The affine set the build ships: f + k + 0.5 u1 + 0.25 u2 (f the file's
// position among the sorted names, k the table's number), one grid for all.
TEST_F(ModelInitialization, ShippedAffineSetGivesItsClosedForms) {
    // SetUp chose the other data set; this replaces it and must come before the parameter slots.
    // The closed forms below hold for this set alone.
    m.LoadProfile(model_kit::Profile::Affine);
    ASSERT_EQ(RunParameterSlots(), 0);
    SetNonZeroSpeeds(m);
    ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
    std::vector<std::string> names = TableFileSet::Files();
    std::sort(names.begin(), names.end());
    auto f = [&](const std::string& file) {
        // Counts from 1, and a name that is not in the list would give the number of files plus 1.
        return static_cast<double>(std::find(names.begin(), names.end(), file) - names.begin() + 1);
    };
    CheckFirstLookUps(m, [&](const std::string& file, const std::string& table, int dimension, double u1, double u2) {
        // For a one-dimensional "tab2" in the third file, u1 = 0.05 gives 3 + 2 + 0.025 = 5.025.
        const double c = f(file) + resources::AffineTableNumber(table.c_str());
        if (file == "Motor_MaxTrqMap.txt") return c;
        return dimension == 1 ? c + 0.5 * u1 : c + 0.5 * u1 + 0.25 * u2;
    });
    // The names are ignored because the grid is the same for each table: u1 from -2 to 4 and u2
    // from -1 to 3. A swapped end would still show, as all four numbers differ, but a swap between
    // two tables would not.
    CheckAbscissaRanges(m, [](const std::string&, const std::string&) { return Range{-2.0, -1.0, 4.0, 3.0}; });
}

}  // namespace
