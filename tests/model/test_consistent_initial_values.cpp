// The consistent initial values of the real model: the start value of state 5,
// the speeds at rest, the limiters along the homotopy parameter, the stacks'
// layer choice, the failures, and one instrumented pass that counts every
// write, every look-up per slot and every read of the stored first look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "StartValueRows.h"
#include "TableFileSet.h"
#include "driver/PartitionInitialization.h"
#include "driver/ZeroCrossings.h"
#include "model/GearboxModel.h"
#include "model/InitialEquations.h"
#include "model/ModelData.h"
#include "model/kit/ModelKit.h"
#include "tables/Table2D.h"
#include "runtime/MemoryPool.h"

namespace {

using model_kit::ModelInstance;
using model_kit::Profile;

constexpr double K = 9.549296585513721;

// Inputs inside the plausible ranges, all different from zero.
const double PlausibleInputs[21] = {
    35.0,     // Tm_tgt
    0.5,      // 1
    220.0,    // tau_clutch_cap[1]
    130.0,    // tau_clutch_cap[2]
    10.0,  20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0,  // f_synchro_n[1..8]
    2.4e-05,  // nu_oil_m2ps
    15.0,     // 13
    42.0,     // 14, output shaft speed
    353.15,   // 15, temperature
    250.0,    // 16
    0.3,      // 17
    0.7,      // 18
    1.5,      // 19
    360.0,    // Vm
};

class ConsistentInitialValues : public ::testing::Test {
protected:
    // With a start scale, every state starts from its own non-zero value.
    void Initialize(Profile profile, double startScale = 0.0) {
        m.LoadProfile(profile);
        m.base().externalObjectsHeld = 1;
        for (auto slot : {&ModelInterface::InitializeConstants, &ModelInterface::InitializeDependentParameters,
                          &ModelInterface::InitializeTunableParameters})
            ASSERT_EQ(m.Call(slot), 0) << Messages();
        if (startScale != 0.0)
            for (const start_values::StartRow& r : start_values::StartRows)
                m.v(r.parameter) = start_values::DistinctStart(r.state, startScale);
        ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
        for (int k = 0; k < 21; ++k) m.u(k) = PlausibleInputs[k];
        SetLambda(1.0);
    }
    void SetLambda(double lambda) { m.base().iterationReals[0] = lambda; }
    std::int32_t Run() { return m.Call(&ModelInterface::ComputeConsistentInitialValues); }

    std::string Messages() {
        std::string all;
        for (const std::string& s : m.StoredMessages()) all += s + "\n";
        return all;
    }
    std::vector<double> Reals() {
        const double* v = m.base().locals.reals;
        return std::vector<double>(v, v + m.base().sizes.nRealVariables);
    }
    double Table2D(int slot, double u1, double u2) {
        return Table2DGetValue(static_cast<InterpolationTable2D*>(m.object(slot)), u1, u2);
    }

    ModelInstance m;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// At rest every speed follows the output shaft through the two stage ratios.
class SpeedsAtRest : public ConsistentInitialValues, public ::testing::WithParamInterface<Profile> {};

TEST_P(SpeedsAtRest, FollowTheOutputShaft) {
    Initialize(GetParam());
    ASSERT_EQ(Run(), 0) << Messages();
    const double w = m.u(14);
    EXPECT_EQ(m.x(1), 0.0);  // outputs 0 and 17
    EXPECT_EQ(m.x(0), 0.0);  // output 12
    EXPECT_EQ(m.v(2891), w);  // output 1
    EXPECT_EQ(m.v(448), 0.0);  // outputs 2 and 10
    EXPECT_EQ(m.v(1165), 0.0);  // output 13
    for (int k : {756, 818, 880, 940}) EXPECT_DOUBLE_EQ(m.v(k), -3.75 * w) << k;  // outputs 5, 8, 9, 11
    for (int k : {509, 571, 633, 695}) EXPECT_DOUBLE_EQ(m.v(k), -2.8846153846153846 * w) << k;  // outputs 3, 4, 6, 7
    EXPECT_EQ(m.v(2808), w * 3.75);
    EXPECT_EQ(m.v(2809), w * 2.8846153846153846);
    EXPECT_EQ(m.v(2886), w);
    EXPECT_EQ(m.v(1052), 0.0);
    EXPECT_EQ(m.v(1163), 0.0);
    EXPECT_EQ(m.v(2896), w);
    if (GetParam() == Profile::Plausible) {
        EXPECT_EQ(m.v(3), 0.0);  // output 14
        EXPECT_EQ(m.v(2), 0.0);  // output 16
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SpeedsAtRest, ::testing::Values(Profile::Affine, Profile::Plausible),
                         [](const auto& info) { return info.param == Profile::Affine ? "Affine" : "Plausible"; });

// State 5 takes the torque demand bounded by the maps at 0 rpm and Vm.
TEST_F(ConsistentInitialValues, StateFiveIsTheTorqueDemandWithinTheMotorMaps) {
    Initialize(Profile::Plausible);
    const double regeneration = Table2D(37, m.v(1178), m.u(20));
    const double motoring = Table2D(39, m.v(1178), m.u(20));
    ASSERT_LT(regeneration, 0.0);
    ASSERT_GT(motoring, 0.0);
    struct Case {
        double demand, state;
        std::int32_t motoringBranch;
    };
    const Case cases[] = {
        {0.0, 0.0, 1},
        {-0.0, -0.0, 1},
        {0.5 * motoring, 0.5 * motoring, 1},
        {motoring, motoring, 1},
        {motoring + 1000.0, motoring, 1},
        {0.5 * regeneration, 0.5 * regeneration, 0},
        {regeneration, regeneration, 0},
        {regeneration - 1000.0, regeneration, 0},
    };
    for (const Case& c : cases) {
        m.u(0) = c.demand;
        ASSERT_EQ(Run(), 0) << Messages();
        EXPECT_TRUE(SameBits(m.x(5), c.state)) << c.demand << " gives " << m.x(5);
        EXPECT_EQ(m.iv(265), c.motoringBranch) << c.demand;
        EXPECT_EQ(m.v(1184), regeneration);
        EXPECT_EQ(m.v(1187), motoring);
        EXPECT_TRUE(SameBits(m.v(1191), m.x(5)));
    }
}

// Im = (mg_loss + inv_loss) / max(0.1, Vm) at rest, the loss stacks over Vm.
TEST_F(ConsistentInitialValues, CurrentIsTheLossesOverTheFlooredVoltage) {
    Initialize(Profile::Plausible);
    for (double volts : {360.0, 350.0, 0.1, 0.05, 0.0, -20.0}) {
        m.u(20) = volts;
        ASSERT_EQ(Run(), 0) << Messages();
        const double losses = m.v(5) + m.v(4);
        EXPECT_EQ(m.v(0), losses / std::max(0.1, volts)) << volts;
        EXPECT_EQ(m.v(1186), std::max(0.1, volts));
        EXPECT_EQ(m.v(1188), m.x(5) * 0.0);
    }
    // At a breakpoint the stacks give their third layer.
    m.u(20) = 350.0;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(m.v(4), m.v(2063));
    EXPECT_EQ(m.v(5), m.v(2058));
    EXPECT_EQ(m.A(30).intValues[4], 600);
}

TEST_F(ConsistentInitialValues, ClutchCapacityLimiterAlongTheHomotopy) {
    Initialize(Profile::Plausible);
    struct Case {
        double lambda, demand, capacity;
    };
    // lambda 0 fails later in the pass (the ratio floors are 0), after the limiters ran.
    const Case cases[] = {{1.0, 600.0, 500.0}, {1.0, -5.0, 0.0},   {1.0, 250.0, 250.0}, {0.5, 600.0, 550.0},
                          {0.5, -5.0, -2.5},   {0.0, 600.0, 600.0}, {0.0, -5.0, -5.0}};
    for (const Case& c : cases) {
        SetLambda(c.lambda);
        m.u(2) = c.demand;
        m.u(3) = c.demand;
        Run();
        EXPECT_EQ(m.v(1061), c.capacity) << c.lambda << " " << c.demand;
        EXPECT_EQ(m.v(1060), c.capacity) << c.lambda << " " << c.demand;
    }
}

// Layer choice of the viscosity stacks, on the affine set whose layers differ.
TEST_F(ConsistentInitialValues, ViscosityChoosesLayerOneFiveOrTheInterpolation) {
    Initialize(Profile::Affine);
    // S4/G4's drag stack and the clutch 1 stack (layers from the initialisation).
    m.u(12) = 8.5e-06;
    ASSERT_EQ(Run(), 0) << Messages();
    EXPECT_NE(m.v(2036), m.v(2037));
    EXPECT_EQ(m.v(976), m.v(2036));
    EXPECT_EQ(m.v(35), m.v(1951));
    m.u(12) = 7.81e-05;
    ASSERT_EQ(Run(), 0) << Messages();
    EXPECT_EQ(m.v(976), m.v(2040));
    EXPECT_EQ(m.v(35), m.v(1955));
    m.u(12) = 2.0;
    ASSERT_EQ(Run(), 0) << Messages();
    EXPECT_EQ(m.v(976), m.v(2040));
    m.u(12) = (1.06e-05 + 1.78e-05) / 2;
    ASSERT_EQ(Run(), 0) << Messages();
    EXPECT_DOUBLE_EQ(m.v(976), (m.v(2037) + m.v(2038)) / 2);
    EXPECT_DOUBLE_EQ(m.v(35), (m.v(1952) + m.v(1953)) / 2);
    // Below the range no interpolation runs: breakpoints that would fail it do no harm.
    for (int k = 5874; k <= 5877; ++k) m.v(k) = m.v(5873);
    m.u(12) = 8.4e-06;
    ASSERT_EQ(Run(), 0) << Messages();
    EXPECT_EQ(m.v(976), m.v(2036));
    EXPECT_EQ(m.v(1198), m.v(2066));
    EXPECT_EQ(m.A(7).realValues[1], m.v(5873));
    m.u(12) = 8.5e-06;
    m.SetAssertsActive(true);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(Messages().find("Abscissa table vector values must be increasing"), std::string::npos) << Messages();
}

TEST_F(ConsistentInitialValues, InvalidInputFailsBeforeAnyWrite) {
    Initialize(Profile::Plausible);
    const std::vector<double> before = Reals();
    const double state5 = m.x(5);
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        m.ClearStoredMessages();
        m.u(7) = bad;
        EXPECT_EQ(Run(), 1);
        EXPECT_NE(Messages().find("Input u[7] to the model is not valid (Inf or NaN)."), std::string::npos)
            << Messages();
        EXPECT_TRUE(Reals() == before);
        EXPECT_TRUE(SameBits(m.x(5), state5));
    }
}

TEST_F(ConsistentInitialValues, StartOfTheHomotopyPathFailsAtTheFirstRatio) {
    Initialize(Profile::Plausible);
    const double sentinel = 12345.0;
    m.v(943) = sentinel;   // S4/G4 ratio
    m.v(2870) = sentinel;  // S7/G7 force lag, the next ratio block
    SetLambda(0.0);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(Messages().find("*** Floating Point exception! ***\n*** Invalid Operation ***"), std::string::npos)
        << Messages();
    EXPECT_EQ(m.v(945), 0.0);  // the floor passes its source unlimited
    EXPECT_EQ(m.v(2877), m.u(4) * 100.0 - m.x(46) * 100.0);
    EXPECT_EQ(m.v(943), sentinel);
    EXPECT_EQ(m.v(2870), sentinel);
    // With homotopyZeroActual set every limiter result is 0, also at lambda 1.
    SetLambda(1.0);
    m.iv(413) = 1;
    m.ClearStoredMessages();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m.v(1061), 0.0);
    EXPECT_NE(Messages().find("*** Floating Point exception! ***"), std::string::npos);
    m.iv(413) = 0;
    m.ClearStoredMessages();
    EXPECT_EQ(Run(), 0) << Messages();
}

TEST_F(ConsistentInitialValues, EqualInputsWriteBitIdenticalValues) {
    Initialize(Profile::Plausible);
    ASSERT_EQ(Run(), 0) << Messages();
    const std::vector<double> first = Reals();
    const double state5 = m.x(5);
    std::vector<double> discrete(m.base().discrete.reals, m.base().discrete.reals + 22);
    ASSERT_EQ(Run(), 0) << Messages();
    const std::vector<double> second = Reals();
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
    EXPECT_TRUE(SameBits(m.x(5), state5));
    EXPECT_EQ(std::memcmp(discrete.data(), m.base().discrete.reals, 22 * sizeof(double)), 0);
    EXPECT_TRUE(m.StoredMessages().empty());
    // Every statement gave its temporaries back.
    const MemoryContext& statement = m.workspace()->statementMemory;
    EXPECT_EQ(statement.realCurrent, statement.realFirst);
    EXPECT_EQ(statement.intCurrent, statement.intFirst);
    for (const MemoryBlock* b : {statement.intFirst, statement.realFirst, statement.charFirst})
        if (b != nullptr) {
            EXPECT_EQ(b->top, b->base);
        }
}

// ---- the instrumented pass ----------------------------------------------------------

struct Tally {
    std::vector<int> writes, reads, readsBeforeWrite;
    explicit Tally(std::size_t n) : writes(n), reads(n), readsBeforeWrite(n) {}
};

// Out of line: thousands of inlined counters make the pass slow to compile.
template <class T>
struct Counted {
    T* p;
    int* w;
    int* r;
    int* early;
    [[gnu::noinline]] operator T() const {
        ++*r;
        if (*w == 0) ++*early;
        return *p;
    }
    [[gnu::noinline]] Counted& operator=(T value) {
        ++*w;
        *p = value;
        return *this;
    }
    Counted& operator=(const Counted& other) { return *this = static_cast<T>(other); }
};

template <class T>
struct CountedArray {
    T* data;
    Tally* tally;
    Counted<T> operator[](std::int32_t k) const {
        return {data + k, &tally->writes[k], &tally->reads[k], &tally->readsBeforeWrite[k]};
    }
};

// Runs the equations on the partition's arrays and counts, per variable, the
// writes and reads, and per slot the look-ups (stacks by their layer slots).
struct CountingAccess {
    gearbox::initial::PartitionAccess base;
    Tally vt, xt, dt, it;
    std::map<int, int> lookUps;
    const double* u;
    CountedArray<double> v, x, d;
    CountedArray<std::int32_t> iv;

    CountingAccess(PartitionHandle* h, ModelWorkspace* w, const ModelSizes& sizes)
        : base(h, w), vt(sizes.nRealVariables), xt(sizes.nStates), dt(sizes.nDiscreteReals), it(sizes.nIntVariables),
          u(base.u), v{base.v, &vt}, x{base.x, &xt}, d{base.d, &dt}, iv{base.iv, &it} {}

    double Lambda() const { return base.Lambda(); }
    double Max(double a, double b) const { return base.Max(a, b); }
    double Min(double a, double b) const { return base.Min(a, b); }
    double T1(std::int32_t slot, double a) {
        ++lookUps[slot];
        return base.T1(slot, a);
    }
    double T2(std::int32_t slot, double a, double b) {
        ++lookUps[slot];
        return base.T2(slot, a, b);
    }
    void StoreVector(std::int32_t k, double a, double b, double c) { base.StoreVector(k, a, b, c); }
    void StoreTail(std::int32_t k, double b, double c) { base.StoreTail(k, b, c); }
    double First(std::int32_t k) { return base.First(k); }
    double Second(std::int32_t k) { return base.Second(k); }
    void StoreViscosityBreakpoints() { base.StoreViscosityBreakpoints(); }
    void StoreVoltageBreakpoints() { base.StoreVoltageBreakpoints(); }
    // The stack functions write the layer and result variables themselves.
    void Layers(gearbox::StackIndex s) {
        const gearbox::LayeredStack& stack = gearbox::LayeredStacks[s];
        for (int k = 0; k < 5; ++k) {
            ++lookUps[stack.slot[k]];
            ++vt.writes[stack.firstLayerVariable + k];
        }
    }
    void Result(gearbox::StackIndex s, bool readsLayers) {
        const gearbox::LayeredStack& stack = gearbox::LayeredStacks[s];
        ++vt.writes[stack.resultVariable];
        if (readsLayers)
            for (int k = 0; k < 5; ++k) ++vt.reads[stack.firstLayerVariable + k];
    }
    double ViscosityStack(gearbox::StackIndex s, double a, double b) {
        Layers(s);
        Result(s, false);
        return base.ViscosityStack(s, a, b);
    }
    double StoredViscosityStack(gearbox::StackIndex s) {
        Result(s, true);
        return base.StoredViscosityStack(s);
    }
    void LookUpLayers(gearbox::StackIndex s, double a, double b) {
        Layers(s);
        base.LookUpLayers(s, a, b);
    }
    double VoltageStack(gearbox::StackIndex s) {
        Result(s, false);
        return base.VoltageStack(s);
    }
};

std::set<int> Written(const Tally& t) {
    std::set<int> out;
    for (std::size_t k = 0; k < t.writes.size(); ++k)
        if (t.writes[k] > 0) out.insert(static_cast<int>(k));
    return out;
}

// The 84 results InitializeModel looked up and stored.
std::vector<int> StoredFirstLookUps() {
    std::vector<int> out;
    for (int first : {2066, 1956, 1951})
        for (int k = 0; k < 5; ++k) out.push_back(first + k);
    for (int k : {1320, 1321, 1325, 1326, 1315, 1316, 1312, 1313, 1305, 1306, 1298, 1299, 1291, 1292, 1284, 1285,
                  1277, 1278, 1270, 1271, 1263, 1264})
        out.push_back(k);
    for (int a : {927, 867, 805, 744, 682, 620, 558, 497, 249, 231, 214, 196}) out.push_back(a + 2);
    for (int k : {324, 305, 184, 166, 144, 123, 103, 1126, 1111, 1330}) out.push_back(k);
    for (int k : {1339, 1337, 1336, 1331, 1239, 1234, 1229, 1224, 1219, 1214, 1209, 1204, 1258, 1257, 1256, 1249,
                  1248, 1247, 1246, 1245, 1244, 1243, 1242, 1241, 1340})
        out.push_back(k);
    return out;
}

TEST_F(ConsistentInitialValues, EveryTargetWrittenOnceEverySlotLookedUpOnce) {
    Initialize(Profile::Plausible);
    const std::vector<double> before = Reals();
    CountingAccess access(m.handle(), m.workspace(), m.base().sizes);
    std::int32_t result = gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn,
                                             [&] { gearbox::initial::InitialEquations(access); });
    MemResetContext(&m.workspace()->callMemory);
    ASSERT_EQ(result, 0) << Messages();

    const std::set<int> reals = Written(access.vt);
    EXPECT_EQ(reals.size(), 870u);
    // Each written once, and never read before the pass wrote it.
    for (int k : reals) {
        EXPECT_EQ(access.vt.writes[k], 1) << "v[" << k << "]";
        EXPECT_EQ(access.vt.readsBeforeWrite[k], 0) << "v[" << k << "]";
    }
    for (int k : {0, 1, 2, 3, 4, 5, 2800, 2898, 2046, 2050, 1961, 2065, 1040}) EXPECT_EQ(reals.count(k), 1u) << k;
    // Nothing outside the counted set changed.
    const std::vector<double> after = Reals();
    for (std::size_t k = 0; k < after.size(); ++k)
        if (!SameBits(before[k], after[k])) {
            EXPECT_EQ(reals.count(static_cast<int>(k)), 1u) << "v[" << k << "]";
        }

    // Read and not written; of the states only those InitializeModel fixed.
    int readOnly = 0;
    for (std::size_t k = 0; k < access.vt.reads.size(); ++k)
        readOnly += access.vt.reads[k] > 0 && access.vt.writes[k] == 0;
    // 177 parameters, start values and stored results, and nine gear and motor
    // speeds that InitializeModel set.
    for (int k : {2828, 2835, 2842, 2849, 2855, 2862, 2875, 2883, 2884}) {
        EXPECT_GT(access.vt.reads[k], 0) << k;
        EXPECT_EQ(access.vt.writes[k], 0) << k;
    }
    EXPECT_EQ(readOnly, 177 + 9);
    std::set<int> fixedStates = {1, 3, 4, 7, 9, 10, 11, 51, 54, 56, 57, 58, 5};
    for (int k = 13; k <= 49; ++k) fixedStates.insert(k);
    for (std::size_t k = 0; k < access.xt.reads.size(); ++k)
        if (access.xt.reads[k] > 0) {
            EXPECT_EQ(fixedStates.count(static_cast<int>(k)), 1u) << "x[" << k << "]";
        }
    EXPECT_EQ(Written(access.xt), std::set<int>{5});
    EXPECT_EQ(access.xt.writes[5], 1);
    EXPECT_EQ(Written(access.it), std::set<int>{265});
    EXPECT_EQ(access.it.writes[265], 1);
    EXPECT_EQ(Written(access.dt), (std::set<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
    for (int k = 0; k <= 20; k += 2) EXPECT_EQ(access.dt.writes[k], 1) << k;

    // The stored first look-ups are read, never written: 73 of the 84.
    int read = 0;
    const std::vector<int> stored = StoredFirstLookUps();
    ASSERT_EQ(stored.size(), 84u);
    for (int k : stored) {
        EXPECT_EQ(access.vt.writes[k], 0) << "v[" << k << "]";
        read += access.vt.reads[k] > 0;
    }
    EXPECT_EQ(read, 73);

    // Each slot InitializeModel left is looked up once; together they are all 268.
    std::set<int> left;
    for (const gearbox::TableObject& o : gearbox::TableObjects)
        if (o.first == gearbox::FirstEvaluation::ConsistentInitialValues) left.insert(o.slot);
    ASSERT_EQ(left.size(), 184u);
    std::set<int> looked;
    for (const auto& [slot, count] : access.lookUps) {
        EXPECT_EQ(count, 1) << "slot " << slot;
        looked.insert(slot);
    }
    EXPECT_EQ(looked, left);
}

// ---- closed forms on the affine set -----------------------------------------------

// The shipped affine set: f + k + 0.5 u1 + 0.25 u2 (f the file's position
// among the sorted names, k the table's number; 1-D tables f + k + 0.5 u).
class AffineClosedForms : public ConsistentInitialValues {
protected:
    void SetUp() override {
        Initialize(Profile::Affine);
        m.u(12) = 1.78e-05;  // the third viscosity layer
        m.u(20) = 350.0;     // the third voltage layer
        ASSERT_EQ(Run(), 0) << Messages();
    }
    static double F(const std::string& file) {
        std::vector<std::string> names = table_files::TableFileSet::Files();
        std::sort(names.begin(), names.end());
        return static_cast<double>(std::find(names.begin(), names.end(), file) - names.begin() + 1);
    }
    static double T2(const std::string& file, int k, double u1, double u2) {
        return F(file) + k + 0.5 * u1 + 0.25 * u2;
    }
    static double T1(const std::string& file, int k, double u) { return F(file) + k + 0.5 * u; }
    static void Near(double actual, double expected, const char* what) {
        EXPECT_NEAR(actual, expected, 1e-11 * (1.0 + std::fabs(expected))) << what;
    }
};

TEST_F(AffineClosedForms, GearSetsAndStages) {
    const double w = m.u(14), nu = m.u(12);
    // S4/G4 on the shaft of stage G9.
    const double shaft = 3.75 * w;
    const double nAbs = std::fabs(shaft) * K, nRel = (shaft - m.v(2875)) * K;
    Near(m.v(976), T2("S4.txt", 3, nAbs, nRel), "S4 drag stack, layer 3");
    Near(m.v(981), m.v(980) + T2("S4.txt", 3, nAbs, nRel), "S4 drag torque");
    Near(m.v(964), T2("SG4.txt", 1, m.v(961), nu), "SG4");
    Near(m.v(926), T2("N11.txt", 1, nu, std::fabs((shaft - m.v(2875)) * K)), "N11 tab1");
    Near(m.v(946), T2("G4.txt", 3, std::fabs(m.d(14)), m.v(944)), "G4 efficiency stack");
    Near(m.v(948), std::min(1000.0, std::max(0.0, m.v(946))), "G4 efficiency limited");
    Near(m.v(1314), T1("G4K.txt", 3, m.d(14)), "G4K tab3");
    // S7/G7: ratio -1, d = tB * (-1) - x_G.
    Near(m.d(12), -m.v(892) - m.x(41), "S7/G7 torque");
    // S3/G3 on stage G10's shaft, its third difference is the second.
    Near(m.v(500), (2.8846153846153846 * w - m.v(2828)) * K, "S3/G3 relative speed");
    // The stages.
    Near(m.v(1327), T1("G9K.txt", 3, m.d(20)), "G9K tab3");
    Near(m.v(1317), T1("G10K.txt", 3, m.d(16)), "G10K tab3");
    Near(m.v(992), T2("G10.txt", 3, std::fabs(m.d(16)), std::fabs(2.8846153846153846 * w * K)), "G10 stack");
    Near(m.v(1024), T2("G9.txt", 3, std::fabs(m.d(20)), std::fabs(3.75 * w * K)), "G9 stack");
    Near(m.v(1009), T2("G11.txt", 3, m.v(1004), m.v(1007)), "G11 stack");
    Near(m.v(1322), T1("G11K.txt", 3, m.d(18)), "G11K tab3");
}

TEST_F(AffineClosedForms, DragsClutchesAndTheMotor) {
    const double w = m.u(14), nu = m.u(12);
    Near(m.v(302), T2("SN1.txt", 1, nu, m.v(301)), "SN1 tab1");
    Near(m.v(338), T2("SN3.txt", 2, 1000.0, m.v(367)), "SN3 tab2 at the fixed speed");
    Near(m.v(285), T2("T6.txt", 2, m.v(283), m.v(284)), "T6 tab2");
    Near(m.v(282), T2("T6.txt", 1, nu, std::fabs(w * K)), "T6 tab1");
    Near(m.v(66), T2("A1.txt", 2, m.v(64), 0.0), "A1 tab2");
    Near(m.v(1152), T2("IP1.txt", 1, m.v(1149), nu), "IP1");
    Near(m.v(1334), T1("OS.txt", 1, std::fabs(w * K)), "OS");
    Near(m.v(35), T2("CL1.txt", 3, m.v(31), m.v(32)), "CL1 stack, layer 3");
    Near(m.v(46), T2("CL2.txt", 3, m.v(42), m.v(43)), "CL2 stack, layer 3");
    Near(m.v(1198), T2("OP.txt", 3, m.v(1195), m.x(58)), "OP stack, layer 3");
    // The motor maps are constant: both limits are positive here.
    EXPECT_EQ(m.v(1184), F("Motor_MaxTrqMap.txt") + 1);
    EXPECT_EQ(m.v(1187), F("Motor_MaxTrqMap.txt") + 2);
    EXPECT_EQ(m.x(5), std::min(m.u(0), m.v(1187)));
    Near(m.v(4), T2("Inverter_LossMap.txt", 3, m.x(5), m.v(1178)), "inverter loss, layer 3");
    Near(m.v(5), T2("Motor_LossMap.txt", 3, m.x(5), m.v(1178)), "motor loss, layer 3");
    Near(m.v(0), (m.x(5) * m.x(1) + m.v(5) + m.v(4)) / 350.0, "Im");
}

TEST_F(AffineClosedForms, MeshGeometry) {
    const double g4k1 = F("G4K.txt") + 1, g4k2 = F("G4K.txt") + 2, g4k3 = T1("G4K.txt", 3, m.d(14));
    EXPECT_EQ(m.v(1312), g4k1);
    EXPECT_EQ(m.v(1313), g4k2);
    const double s1 = g4k2 * 0.553191489 - g4k3 * 0.180364665;
    Near(m.v(379), std::sqrt(g4k1 * g4k1 * 0.3060208235020372 + s1 * s1), "radius 1");
    // Angle 13 over the G9K values.
    const double a = F("G9K.txt") + 1, b = F("G9K.txt") + 2, c = T1("G9K.txt", 3, m.d(20));
    const double h = 1.0 / (std::fabs(a * 0.838709677) + 0.001), t = std::tanh(a * 0.838709677);
    Near(m.v(422), std::atan((b * 0.838709677 - c * 0.684085714) * h * t), "angle 13");
    // Cosine law: the side opposite the angle between the radii 29 and 33.
    const double r29 = m.v(411), r33 = m.v(413), angle = m.v(424) + 0.763564773 - m.v(422);
    Near(m.v(417) * m.v(417), r29 * r29 + r33 * r33 + 2 * r29 * r33 * std::cos(angle), "cosine law 5");
    EXPECT_EQ(m.v(283), m.v(417));
    // Angles 7 and 8 share the tanh of v[363].
    EXPECT_EQ(m.v(2935), std::tanh(m.v(363)));
    EXPECT_EQ(m.v(2934), 1.0 / (std::fabs(m.v(364)) + 0.001));
    EXPECT_EQ(m.v(2936), 1.0 / (std::fabs(m.v(363)) + 0.001));
    // The blends' lags.
    EXPECT_EQ(m.v(2822), m.v(468) * 20.0 - m.x(19) * 20.0);
    EXPECT_EQ(m.v(284), std::fabs(m.v(419)));
}

// ---- plausible profile: the square roots over the mesh-torque range ---------------

// Every gear state (the gear sets' torques x_G) and stage state swept over
// the plausible mesh torques, with the output shaft at rest and turning: the
// cosine-law and radius arguments stay non-negative.
TEST_F(ConsistentInitialValues, SquareRootsHoldOverThePlausibleMeshTorques) {
    Initialize(Profile::Plausible);
    const int gearStates[] = {44, 41, 38, 35, 32, 29, 26, 23, 47, 48, 49};
    int calls = 0;
    for (double speed : {0.0, 42.0, -30.0, 400.0}) {
        m.u(14) = speed;
        for (double torque = -2000.0; torque <= 2000.0; torque += 50.0) {
            for (int pattern = 0; pattern < 3; ++pattern) {
                for (int i = 0; i < 11; ++i) {
                    const double sign = pattern == 0 ? 1.0 : pattern == 1 ? (i % 2 ? -1.0 : 1.0) : (i < 5 ? -1.0 : 1.0);
                    m.x(gearStates[i]) = sign * torque;
                }
                ASSERT_EQ(Run(), 0) << "speed " << speed << " torque " << torque << " pattern " << pattern << "\n"
                                    << Messages();
                ++calls;
            }
        }
    }
    EXPECT_EQ(calls, 4 * 81 * 3);
}

// ---- the homotopy fallback through the driver ------------------------------------

TEST_F(ConsistentInitialValues, HomotopyFallbackFailsCleanlyAtItsStartPoint) {
    Initialize(Profile::Plausible);
    // The plain pass fails at the first stack (breakpoints that do not increase).
    for (int k = 5874; k <= 5877; ++k) m.v(k) = m.v(5873);
    m.u(12) = 8.5e-06;
    m.context().assertOn = 1;
    EXPECT_EQ(RunInitialEquations(0, m.instance()), SolverStatusInitFailed);
    std::string logged;
    for (const model_kit::Logged& l : m.log()) logged += l.text + "\n";
    logged += Messages();
    EXPECT_NE(logged.find("*** Floating Point exception! ***\n*** Invalid Operation ***"), std::string::npos)
        << logged;
    EXPECT_NE(
        logged.find(
            "Error: Cannot compute consistent initial values of the start point of the curve for lambdaHomotopy=0.0."),
        std::string::npos)
        << logged;
    EXPECT_NE(logged.find("Computation of consistent initial values failed."), std::string::npos) << logged;
    // The continuation stopped at its start: the S4/G4 ratio floor passed 0.
    EXPECT_EQ(m.v(945), 0.0);
}

// ---- against the derivative and output equations ---------------------------------

TEST_F(ConsistentInitialValues, DerivativesAndOutputsRecomputeTheSameValuesAtTheInitialPoint) {
    Initialize(Profile::Plausible);
    m.u(0) = 35.0;
    ASSERT_EQ(Run(), 0) << Messages();
    const std::vector<double> initial = Reals();
    UseNewSigns(&m.base());
    ResetHysteresisEpsilons(&m.base());
    ASSERT_EQ(m.Call(&ModelInterface::ComputeDerivatives), 0) << Messages();
    ASSERT_EQ(m.Call(&ModelInterface::ComputeOutputs), 0) << Messages();
    const std::vector<double> derivative = Reals();
    auto same = [&](int k) {
        const double a = initial[k], b = derivative[k];
        EXPECT_NEAR(a, b, 8 * 2.220446049250313e-16 * std::max(std::fabs(a), std::fabs(b)) + 1e-300) << "v[" << k << "]";
    };
    for (int k = 0; k <= 5; ++k) same(k);
    for (const gearbox::LayeredStack& s : gearbox::LayeredStacks) {
        for (int k = 0; k < 5; ++k) same(s.firstLayerVariable + k);
        same(s.resultVariable);
    }
    for (int k : {2801, 2803, 2812, 2813, 2817, 2818, 2819, 2820, 2821, 2822, 2823, 2824, 2825, 2826, 2829, 2833,
                  2836, 2840, 2843, 2847, 2850, 2853, 2856, 2860, 2863, 2867, 2869, 2873, 2876, 2877, 2879, 2880,
                  2881, 2882, 2885, 2887, 2890, 2892, 2894, 2895})
        same(k);
}

// Every variable that both the initial equations and the derivative and
// output equations write, on a fresh instance per data set, from distinct
// start values: slow and fast shafts.
struct CrossCheckCase {
    Profile profile;
    double startScale;
    double outputSpeed = 42.0;  // u[14]
};

class EveryCommonVariable : public ConsistentInitialValues, public ::testing::WithParamInterface<CrossCheckCase> {};

TEST_P(EveryCommonVariable, AgreesBetweenInitialAndDerivativeEquations) {
    Initialize(GetParam().profile, GetParam().startScale);
    m.u(14) = GetParam().outputSpeed;
    ASSERT_EQ(Run(), 0) << Messages();
    const std::vector<double> initial = Reals();
    // What the initial equations write, counted on a second pass that must
    // leave the same values.
    CountingAccess access(m.handle(), m.workspace(), m.base().sizes);
    ASSERT_EQ(gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn,
                                 [&] { gearbox::initial::InitialEquations(access); }),
              0)
        << Messages();
    MemResetContext(&m.workspace()->callMemory);
    const std::vector<double> again = Reals();
    ASSERT_EQ(std::memcmp(initial.data(), again.data(), initial.size() * sizeof(double)), 0);
    const std::set<int> initialWrites = Written(access.vt);

    // What the derivative and output equations write: everything they leave
    // different from a sentinel (they read no real variable they do not write).
    const int n = m.base().sizes.nRealVariables;
    const double sentinel = -7.5e300;
    for (int k = 0; k < n; ++k) m.v(k) = sentinel;
    UseNewSigns(&m.base());
    ResetHysteresisEpsilons(&m.base());
    ASSERT_EQ(m.Call(&ModelInterface::ComputeDerivatives), 0) << Messages();
    ASSERT_EQ(m.Call(&ModelInterface::ComputeOutputs), 0) << Messages();
    int common = 0;
    for (int k : initialWrites) {
        const double a = initial[k], b = m.v(k);
        if (b == sentinel) continue;
        ++common;
        EXPECT_NEAR(a, b, 1e-9 * std::max(std::fabs(a), std::fabs(b)) + 1e-300) << "v[" << k << "]";
    }
    // 25 of the 870 belong to the initial equations alone (ratio rows, negated inputs, balances).
    EXPECT_EQ(initialWrites.size(), 870u);
    EXPECT_EQ(common, 845);
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryCommonVariable,
                         ::testing::Values(CrossCheckCase{Profile::Affine, 1.0}, CrossCheckCase{Profile::Affine, 40.0},
                                           CrossCheckCase{Profile::Plausible, 1.0},
                                           CrossCheckCase{Profile::Plausible, 40.0},
                                           CrossCheckCase{Profile::Distinct, 1.0}, CrossCheckCase{Profile::Distinct, 40.0},
                                           // below the speed floor of the ratios (1e-6 rpm)
                                           CrossCheckCase{Profile::Distinct, 1e-7, 1e-8}),
                         [](const auto& info) {
                             const Profile p = info.param.profile;
                             return std::string(p == Profile::Affine      ? "Affine"
                                                : p == Profile::Plausible ? "Plausible"
                                                                          : "Distinct") +
                                    (info.param.startScale > 1.0   ? "Fast"
                                     : info.param.startScale < 1.0 ? "AtTheSpeedFloor"
                                                                   : "Slow");
                         });

}  // namespace
