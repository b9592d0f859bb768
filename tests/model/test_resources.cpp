// The table data sets: both profiles hold every table the model builds, the
// affine one follows its closed form, the plausible one has the documented
// shapes, and the generator writes the same bytes every time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tools/resources/ResourceProfiles.h"

namespace {

using namespace gearbox;
using model_kit::Profile;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ResourceData, GeneratorIsDeterministicAndMatchesTheBuiltFolders) {
    for (auto [profile, kit] : {std::pair{resources::Profile::Affine, Profile::Affine},
                                std::pair{resources::Profile::Plausible, Profile::Plausible},
                                std::pair{resources::Profile::Distinct, Profile::Distinct}}) {
        const auto first = resources::MakeResourceFiles(profile);
        const auto second = resources::MakeResourceFiles(profile);
        ASSERT_EQ(first.size(), 72u);
        std::set<std::string> names;
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].text, second[i].text);
            EXPECT_EQ(first[i].text.rfind("#1\n", 0), 0u);
            EXPECT_TRUE(names.insert(first[i].name).second);
            EXPECT_EQ(ReadFile(model_kit::ProfileDirectory(kit) + "/" + first[i].name), first[i].text)
                << first[i].name;
        }
        // Exact, case-sensitive names, among them the ones with capitals.
        for (const char* name : {"Motor_MaxTrqMap.txt", "Inverter_LossMap.txt", "Grev.txt", "GrevK.txt",
                                 "SGrev.txt", "Srev.txt", "CL1.txt", "OS.txt"})
            EXPECT_TRUE(names.count(name)) << name;
    }
}

class ProfileLoad : public ::testing::TestWithParam<Profile> {};

TEST_P(ProfileLoad, EveryTableTheModelAsksForLoads) {
    model_kit::ModelInstance m;
    m.LoadProfile(GetParam());
    m.context().loggingOn = 1;  // the reader reports each file table it reads
    EXPECT_EQ(m.BuildTableObjects(), 0);
    for (const std::string& message : m.StoredMessages()) ADD_FAILURE() << message;
    int loads = 0;
    for (const model_kit::Logged& l : m.log()) {
        const std::string line = l.category + l.text;
        if (line.find("... loading") != std::string::npos)
            ++loads;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(m.LiveObjects(), 268);
    // Each (file, table) key is read once: 120 stack layers, 33 mesh factors,
    // 48 pair tables, 11 single 2-D, 2 torque limits and 1 single 1-D table;
    // the three OS.txt and two SR.txt objects share theirs.
    EXPECT_EQ(loads, 120 + 33 + 48 + 11 + 2 + 1);
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
    EXPECT_EQ(m.LiveObjects(), 0);
}

// The same through the model's own initialisation; freed without termination,
// the driver's release path gives every object back (a leak fails the sanitizer build).
TEST_P(ProfileLoad, ModelInitialisationBuildsEveryObject) {
    auto* m = new model_kit::ModelInstance();
    m->LoadProfile(GetParam());
    for (auto slot : {&ModelInterface::InitializeConstants, &ModelInterface::InitializeDependentParameters,
                      &ModelInterface::InitializeTunableParameters, &ModelInterface::InitializeModel})
        EXPECT_EQ(m->Call(slot), 0);
    for (const std::string& message : m->StoredMessages()) ADD_FAILURE() << message;
    EXPECT_EQ(m->LiveObjects(), 268);
    m->base().externalObjectsHeld = 1;
    delete m;
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileLoad, ::testing::Values(Profile::Affine, Profile::Plausible, Profile::Distinct),
                         [](const auto& info) {
                             return info.param == Profile::Affine      ? "Affine"
                                    : info.param == Profile::Plausible ? "Plausible"
                                                                       : "Distinct";
                         });

// f: position of the file in the byte order of the 72 names; k: the table's number.
TEST(AffineProfile, EveryFileTableFollowsItsClosedForm) {
    model_kit::ModelInstance m;
    m.LoadProfile(Profile::Affine);
    ASSERT_EQ(m.BuildTableObjects(), 0);
    std::set<std::string> files;
    for (const TableObject& o : TableObjects)
        if (o.fileName) files.insert(o.fileName);
    ASSERT_EQ(files.size(), 72u);
    const std::map<std::string, double> number = {{"tab1", 1}, {"tab2", 2}, {"tab3", 3}, {"tab4", 4},
                                                  {"tab5", 5}, {"Regeneration", 1}, {"powring", 2}};
    std::set<TableFamily> families;
    const double points[][2] = {{1, 2}, {-3, 5}, {10, -4}, {0.5, 0.25}, {-100, 1000}};
    for (const TableObject& o : TableObjects) {
        if (!o.fileName) continue;
        families.insert(o.family);
        const double f = static_cast<double>(std::distance(files.begin(), files.find(o.fileName)) + 1);
        const double k = number.at(o.tableName);
        for (const auto& p : points) {
            if (o.dimension == 1) {
                EXPECT_NEAR(Table1DValue(m.handle(), m.workspace(), Table1DAt(m.workspace(), o.slot), 1, p[0]),
                            f + k + 0.5 * p[0], 1e-9)
                    << o.fileName << " " << o.tableName;
            } else {
                // The machine's torque map is constant (held outside its grid).
                const double expected =
                    o.family == TableFamily::NamedTablePair2D ? f + k : f + k + 0.5 * p[0] + 0.25 * p[1];
                // Far outside the grid only rounding separates the two.
                EXPECT_NEAR(Table2DValue(m.handle(), m.workspace(), Table2DAt(m.workspace(), o.slot), p[0], p[1]),
                            expected, 1e-9)
                    << o.fileName << " " << o.tableName;
            }
        }
    }
    EXPECT_EQ(families.size(), 6u);
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
}

// The grid of a 2-D object: first column from row 2, first row from column 2.
struct Grid {
    std::vector<double> u1, u2;
};
Grid GridOf(const InterpolationTable2D* t) {
    Grid g;
    for (std::uint64_t i = 1; i < t->rowCount; ++i) g.u1.push_back(t->data[i * t->colCount]);
    for (std::uint64_t j = 1; j < t->colCount; ++j) g.u2.push_back(t->data[j]);
    return g;
}
bool HasZero(const std::vector<double>& axis) {
    for (double a : axis)
        if (a == 0.0) return true;
    return false;
}

TEST(PlausibleProfile, ShapesOfTheMaps) {
    model_kit::ModelInstance m;
    m.LoadProfile(Profile::Plausible);
    ASSERT_EQ(m.BuildTableObjects(), 0);
    PartitionHandle* h = m.handle();
    ModelWorkspace* w = m.workspace();
    for (const TableObject& o : TableObjects) {
        if (!o.fileName) continue;
        const std::string file = o.fileName;
        if (o.dimension == 1) {
            const InterpolationTable1D* t = Table1DAt(w, o.slot);
            std::vector<double> u;
            for (std::uint64_t i = 0; i < t->rowCount; ++i) u.push_back(t->data[i * t->colCount]);
            EXPECT_TRUE(HasZero(u)) << file;
            for (double x : {0.0, 1.0, 150.0, 1999.0, 2000.0, 2500.0, 9000.0}) {
                const double value = Table1DValue(h, w, Table1DAt(w, o.slot), 1, x);
                if (o.family == TableFamily::TableTriple1D) {
                    // Mesh factors: odd in the torque, 0 at 0.
                    EXPECT_EQ(value, -Table1DValue(h, w, Table1DAt(w, o.slot), 1, -x)) << file << " " << x;
                    if (x == 0.0) {
                        EXPECT_EQ(value, 0.0) << file;
                    }
                } else {
                    EXPECT_GT(value, 0.0) << file;
                    EXPECT_GE(Table1DValue(h, w, Table1DAt(w, o.slot), 1, x + 100.0), value) << file;
                }
            }
            continue;
        }
        const InterpolationTable2D* t = Table2DAt(w, o.slot);
        const Grid g = GridOf(t);
        EXPECT_TRUE(HasZero(g.u1) && HasZero(g.u2)) << file << " " << o.tableName;
        if (o.family == TableFamily::NamedTablePair2D) continue;
        // Losses and drags: non-negative on the grid, growing with the layer.
        for (double a : g.u1)
            for (double b : g.u2) {
                const double value = Table2DValue(h, w, Table2DAt(w, o.slot), a, b);
                EXPECT_GE(value, 0.0) << file << " " << o.tableName << " " << a << " " << b;
                if (file[0] == 'G' && o.family == TableFamily::CombiTable3D) {
                    EXPECT_GT(value, 0.0) << file;
                    EXPECT_LT(value, 1000.0) << file;
                }
            }
    }
    // Layers grow with the viscosity (or voltage) layer.
    for (const TableStack& s : TableStacks)
        for (int k = 1; k < StackLayerCount; ++k)
            EXPECT_GT(Table2DValue(h, w, Table2DAt(w, s.layerSlot[k]), 500.0, 2000.0),
                      Table2DValue(h, w, Table2DAt(w, s.layerSlot[k - 1]), 500.0, 2000.0))
                << s.fileName << " layer " << k + 1;
    // Gear losses grow with torque and speed (slot 99: "tab1" of G4.txt, torque first).
    EXPECT_GT(Table2DValue(h, w, Table2DAt(w, 99), 1500.0, 3000.0), Table2DValue(h, w, Table2DAt(w, 99), 500.0, 3000.0));
    EXPECT_GT(Table2DValue(h, w, Table2DAt(w, 99), 500.0, 9000.0), Table2DValue(h, w, Table2DAt(w, 99), 500.0, 3000.0));
    // Motor losses (slot 36, "tab1" of Motor_LossMap.txt) grow with |torque| and |speed|.
    EXPECT_GT(Table2DValue(h, w, Table2DAt(w, 36), -300.0, 4000.0), Table2DValue(h, w, Table2DAt(w, 36), -100.0, 4000.0));
    EXPECT_GT(Table2DValue(h, w, Table2DAt(w, 36), 200.0, -7000.0), Table2DValue(h, w, Table2DAt(w, 36), 200.0, -2000.0));
    // Machine torque limit: powring >= 0 >= Regeneration; above the base speed it falls.
    for (double n : {-12000.0, -5000.0, 0.0, 1500.0, 4500.0, 9999.0, 20000.0})
        for (double v : {0.0, 120.0, 350.0, 599.0, 800.0}) {
            const double drive = Table2DValue(h, w, Table2DAt(w, 39), n, v);
            const double regen = Table2DValue(h, w, Table2DAt(w, 37), n, v);
            EXPECT_GE(drive, 0.0);
            EXPECT_LE(regen, 0.0);
        }
    EXPECT_GT(Table2DValue(h, w, Table2DAt(w, 39), 4000.0, 100.0), Table2DValue(h, w, Table2DAt(w, 39), 9000.0, 100.0));
    EXPECT_EQ(Table2DValue(h, w, Table2DAt(w, 39), 500.0, 100.0), Table2DValue(h, w, Table2DAt(w, 39), 0.0, 100.0));
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
}

// Every (file, table) pair of the distinct set has its own axes and its own
// value: the kit's closed forms predict each object, inside and outside its
// grid, and no two pairs agree at a common point.
TEST(DistinctProfile, EveryFileTableHasItsOwnAxesAndClosedForm) {
    model_kit::ModelInstance m;
    m.LoadProfile(Profile::Distinct);
    ASSERT_EQ(m.BuildTableObjects(), 0);
    PartitionHandle* h = m.handle();
    ModelWorkspace* w = m.workspace();
    const double points[][2] = {{1.5, 2.25}, {-3, 5}, {10, -4}, {0.375, 0.125}, {-100, 1000}};
    std::map<double, std::string> byValue1D, byValue2D;
    std::set<std::pair<std::vector<double>, std::vector<double>>> axes;
    for (const TableObject& o : TableObjects) {
        if (!o.fileName) continue;
        const std::string key = std::string(o.fileName) + " " + o.tableName;
        const model_kit::DistinctAxes expected = model_kit::DistinctAxesOf(o.fileName, o.tableName);
        if (o.dimension == 1) {
            InterpolationTable1D* t = Table1DAt(w, o.slot);
            std::vector<double> u;
            for (std::uint64_t i = 0; i < t->rowCount; ++i) u.push_back(t->data[i * t->colCount]);
            EXPECT_EQ(u, expected.u1) << key;
            EXPECT_TRUE(expected.u2.empty()) << key;
            for (const auto& p : points)
                EXPECT_NEAR(Table1DValue(h, w, t, 1, p[0]), model_kit::Distinct1D(o.fileName, o.tableName, p[0]), 1e-9)
                    << key;
            const double at = Table1DValue(h, w, t, 1, 0.375);
            auto [it, fresh] = byValue1D.emplace(at, key);
            EXPECT_TRUE(fresh || it->second == key) << key << " and " << it->second;
        } else {
            InterpolationTable2D* t = Table2DAt(w, o.slot);
            const Grid g = GridOf(t);
            EXPECT_EQ(g.u1, expected.u1) << key;
            EXPECT_EQ(g.u2, expected.u2) << key;
            const bool held = o.family == TableFamily::NamedTablePair2D;
            for (const auto& p : points) {
                const double value = held ? model_kit::DistinctHeld2D(o.fileName, o.tableName, p[0], p[1])
                                          : model_kit::Distinct2D(o.fileName, o.tableName, p[0], p[1]);
                EXPECT_NEAR(Table2DValue(h, w, t, p[0], p[1]), value, 1e-9) << key;
            }
            const double at = Table2DValue(h, w, t, 0.375, 0.125);
            auto [it, fresh] = byValue2D.emplace(at, key);
            EXPECT_TRUE(fresh || it->second == key) << key << " and " << it->second;
        }
        axes.insert({expected.u1, expected.u2});
    }
    // 120 layers, 33 mesh factors, 48 pair tables, 11 single 2-D, 2 torque limits, OS.txt.
    EXPECT_EQ(byValue2D.size() + byValue1D.size(), 120u + 33 + 48 + 11 + 2 + 1);
    EXPECT_EQ(axes.size(), byValue2D.size() + byValue1D.size());
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
}

// Objects over one file table share its cached data; one release leaves the others valid.
TEST(ResourceData, SharedFileTablesOutliveOneRelease) {
    model_kit::ModelInstance m;
    m.LoadProfile(Profile::Affine);
    ASSERT_EQ(m.BuildTableObjects(), 0);
    const double before = Table1DValue(m.handle(), m.workspace(), Table1DAt(m.workspace(), 58), 1, 3.0);
    DestroyTable1D(m.handle(), m.workspace(), Table1DAt(m.workspace(), 56));
    m.object(56) = nullptr;
    EXPECT_EQ(Table1DValue(m.handle(), m.workspace(), Table1DAt(m.workspace(), 58), 1, 3.0), before);
    EXPECT_EQ(Table1DValue(m.handle(), m.workspace(), Table1DAt(m.workspace(), 48), 1, 3.0), before);
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
}

}  // namespace
