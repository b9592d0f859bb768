// The consistent initial values recomputed row by row: every statement of the
// gear sets, the gear stages, the radius, angle and cosine-law rows of the
// mesh geometry, from its own operands, on the distinct data set (a wrong
// slot, file or argument order changes a value) and from distinct start
// values (a wrong state index changes one too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "InitialEquationRows.h"
#include "InitialStatementRows.h"
#include "StartValueRows.h"
#include "TableObjectRows.h"
#include "driver/ZeroCrossings.h"
#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace {

using initial_rows::Ref;
using model_kit::ModelInstance;
using model_kit::Profile;

constexpr double K = 9.549296585513721;

double mag(double a) { return a >= 0.0 ? a * 1.0 : a * -1.0; }
double lag(double k, double a, double b) { return a * k - b * k; }
double Clamp(double s, double lo, double hi) { return s - hi > 0 ? hi : 0 > s - lo ? lo : s; }
// The inline sign tables: 1 below -band, -1 above band, linear between.
double Sign(double u, double band) { return u <= -band ? 1.0 : u >= band ? -1.0 : -u / band; }

std::string Layer(int k) { return "tab" + std::to_string(k); }

struct OperatingPoint {
    const char* name;
    double startScale;   // of the distinct start values
    double speedFactor;  // on the start values of the shaft speeds and the drive-shaft twist rate, states 0 to 4
    double outputSpeed;  // u[14]
    double viscosity;    // u[12]
};

// Slow shafts inside the sign bands between the first viscosity layers;
// turning shafts between two other layers; shafts below the speed floor of
// 1e-6 rpm, where every ratio is its own speed over the floor (elsewhere the
// ratios of shafts turning the same way are all 1), on a layer.
const OperatingPoint Points[] = {
    {"SlowInTheBands", 1.0, 0.01, 0.0005, 9.1e-06},
    {"Turning", 40.0, 1.0, 4.0, 2.6e-05},
    {"BelowTheSpeedFloor", 1.0, 2e-7, -1.5e-8, 3.4e-05},
};

class InitialEquationRows : public ::testing::TestWithParam<OperatingPoint> {
protected:
    void SetUp() override {
        m.LoadProfile(Profile::Distinct);
        m.base().externalObjectsHeld = 1;
        for (auto slot : {&ModelInterface::InitializeConstants, &ModelInterface::InitializeDependentParameters,
                          &ModelInterface::InitializeTunableParameters})
            ASSERT_EQ(m.Call(slot), 0) << Messages();
        for (const start_values::StartRow& r : start_values::StartRows)
            m.v(r.parameter) = start_values::DistinctStart(r.state, GetParam().startScale) *
                               (r.state <= 4 ? GetParam().speedFactor : 1.0);
        ASSERT_EQ(m.Call(&ModelInterface::InitializeModel), 0) << Messages();
        BeforeConsistentValues();
        // Inputs all different and non-zero.
        for (int k = 0; k < 21; ++k) m.u(k) = 0.75 + 0.5 * k;
        m.u(0) = 35.0;
        m.u(12) = GetParam().viscosity;
        m.u(14) = GetParam().outputSpeed;
        m.u(15) = 353.15;
        m.u(20) = 360.0;
        m.base().iterationReals[0] = 1.0;  // the homotopy parameter
        ASSERT_EQ(m.Call(&ModelInterface::ComputeConsistentInitialValues), 0) << Messages();
    }
    virtual void BeforeConsistentValues() {}
    std::string Messages() {
        std::string all;
        for (const std::string& s : m.StoredMessages()) all += s + "\n";
        return all;
    }
    double Get(Ref r) {
        switch (r.kind) {
            case 'u': return m.u(r.k);
            case 'x': return m.x(r.k);
            case 'd': return m.d(r.k);
            default: return m.v(r.k);
        }
    }
    double V(int k) { return m.v(k); }
    friend struct StatementCheck;
    static double Band(int slot) {
        const table_layout::TableObjectRow& row = table_layout::TableObjectRows[slot];
        EXPECT_EQ(row.file, nullptr) << "slot " << slot << " is no sign table";
        return row.band;
    }
    ModelInstance m;
};

void Near(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected) + 1e-15) << what;
}

TEST_P(InitialEquationRows, GearSets) {
    const double nu = m.u(12);
    for (const initial_rows::GearSetRow& r : initial_rows::GearSetRows) {
        SCOPED_TRACE(r.name);
        auto at = [&](Ref ref) { return "v[" + std::to_string(ref.k) + "]"; };
        auto check = [&](Ref target, double expected) { Near(Get(target), expected, at(target)); };
        // Ratio block.
        check(r.h, lag(100, Get(r.forceInput), Get(r.forceLag)));
        check(r.floor, Clamp(Get(r.floorSource), 1e-6, 10000));
        check(r.ratio, Get(r.numerator) / Get(r.floor));
        check(r.negRatio, -Get(r.ratio));
        // Speed block.
        const double wsh = Get(r.shaftSpeed), wg = Get(r.gearSpeed), xD = Get(r.dragState);
        check(r.nAbs, std::fabs(wsh) * K);
        check(r.dw1, wsh - wg);
        check(r.nRel, (wsh - wg) * K);
        check(r.p, (wsh - wg) * xD);
        check(r.pm, mag(Get(r.p)));
        check(r.dw2, wsh - wg);
        check(r.a, -(wsh - wg));
        check(r.b, -(wsh - wg));
        const Ref dw3 = r.dw3.kind == '-' ? r.dw2 : r.dw3;
        check(dw3, wsh - wg);
        check(r.nr3, Get(dw3) * K);
        check(r.nr3m, mag(Get(r.nr3)));
        check(r.dw3m, mag(Get(dw3)));
        // Loss block: the synchroniser stack at (nAbs, nRel).
        const double nAbs = Get(r.nAbs), nRel = Get(r.nRel);
        for (int k = 1; k <= 5; ++k) {
            Near(V(r.sFirstLayer + k - 1), model_kit::Distinct2D(r.sFile, Layer(k).c_str(), nAbs, nRel),
                 std::string(r.sFile) + " layer " + std::to_string(k));
            EXPECT_EQ(m.A(r.sArray).realValues[k - 1], V(r.sFirstLayer + k - 1)) << "array " << r.sArray;
        }
        check(r.sD, model_kit::DistinctViscosityStack(r.sFile, nAbs, nRel, nu));
        check(r.sT, Get(r.sOff) + Get(r.sD));
        check(r.sSg, Sign(Get(r.dw1), Band(r.signSlot1)));
        check(r.sTq, Get(r.sSg) * Get(r.sT));
        check(r.hS, lag(100, Get(r.sTq), xD));
        check(r.g, model_kit::Distinct2D(r.sgFile, "tab1", Get(r.gIn), nu));
        check(r.gP, Get(r.g) * Get(r.gPf));
        check(r.gT, Get(r.gTf) * Get(r.g));
        check(r.negGT, -Get(r.gT));
        check(r.nD, model_kit::Distinct2D(r.nFile, "tab1", nu, Get(r.nr3m)));
        check(r.nT, Get(r.nOff) + Get(r.nD));
        check(r.nP, Get(r.nT) * Get(r.dw3m));
        check(r.q, Get(r.gP) + Get(r.nP) + Get(r.q3) + Get(r.pm));
        check(r.nSg, Sign(Get(r.nr3), Band(r.signSlot2)));
        check(r.nTq, Get(r.nSg) * Get(r.nT));
        check(r.negNTq, -Get(r.nTq));
        check(r.tA, -(xD + Get(r.nTq)));
        check(r.tB, Get(r.gT) + Get(r.tA));
        const double xG = Get(r.gearState);
        if (r.tC.kind == '-') {
            check(r.d, -(xG + Get(r.tB)));
        } else {
            check(r.tC, Get(r.tB) * r.c);
            check(r.d, Get(r.tC) - xG);
        }
        check(r.negD, -Get(r.d));
        check(r.dm, mag(Get(r.d)));
        // The efficiency stack at (dm, floor source), limited, times the ratio.
        const double dm = Get(r.dm), floorSource = Get(r.floorSource);
        for (int k = 1; k <= 5; ++k)
            Near(V(r.gFirstLayer + k - 1), model_kit::Distinct2D(r.gFile, Layer(k).c_str(), dm, floorSource),
                 std::string(r.gFile) + " layer " + std::to_string(k));
        check(r.e, model_kit::DistinctViscosityStack(r.gFile, dm, floorSource, nu));
        check(r.eL, Clamp(Get(r.e), 0, 1000));
        check(r.gTq, -(Get(r.eL) * Get(r.ratio)));
        check(r.hG, lag(100, Get(r.gTq), xG));
        check(r.k3, model_kit::Distinct1D(r.kFile, "tab3", Get(r.d)));
        // The sign slots hold the narrow band, the table slots their own files.
        for (int slot : {r.sgSlot, r.nSlot, r.kSlot}) EXPECT_NE(table_layout::TableObjectRows[slot].file, nullptr);
        EXPECT_STREQ(table_layout::TableObjectRows[r.sgSlot].file, r.sgFile);
        EXPECT_STREQ(table_layout::TableObjectRows[r.nSlot].file, r.nFile);
        EXPECT_STREQ(table_layout::TableObjectRows[r.kSlot].file, r.kFile);
        for (int k = 0; k < 5; ++k) {
            EXPECT_STREQ(table_layout::TableObjectRows[r.sSlots[k]].file, r.sFile);
            EXPECT_STREQ(table_layout::TableObjectRows[r.gSlots[k]].file, r.gFile);
        }
    }
}

// The gear stages G9 and G10 on their shafts, G11 at the input.
struct StageRow {
    const char* name;
    double shaftFactor;
    int shaft, state, p, pm, n, nm, floor, ratio, negRatio;
    int added[2], subtracted[4];  // the torque d = added - (subtracted)
    int d, negD, t, tf, dm;
    const char* file;
    int firstLayer, e, eL, torque, rate, k3;
    const char* kFile;
};
const StageRow StageRows[] = {
    {"G9", 3.75, 2808, 49, 1032, 1391, 1028, 1022, 1023, 1021, 1025, {225, 208}, {817, 755, 879, 939},
     20, 1035, 1030, 1031, 1019, "G9.txt", 2051, 1024, 1026, 1027, 2881, 1327, "G9K.txt"},
    {"G10", 2.8846153846153846, 2809, 47, 1000, 1392, 996, 990, 991, 989, 993, {260, 243}, {570, 508, 632, 694},
     16, 1003, 998, 999, 987, "G10.txt", 2041, 992, 994, 995, 2879, 1317, "G10K.txt"},
};

TEST_P(InitialEquationRows, GearStages) {
    const double nu = m.u(12);
    for (const StageRow& r : StageRows) {
        SCOPED_TRACE(r.name);
        const double w = V(2886) * r.shaftFactor, xS = m.x(r.state);
        Near(V(r.shaft), w, "shaft speed");
        Near(V(r.p), w * xS, "p");
        Near(V(r.pm), mag(V(r.p)), "mag p");
        Near(V(r.n), w * K, "n");
        Near(V(r.nm), mag(V(r.n)), "nm");
        Near(V(r.floor), Clamp(V(r.nm), 1e-6, 10000), "floor");
        Near(V(r.ratio), V(r.n) / V(r.floor), "ratio");
        Near(V(r.negRatio), -V(r.ratio), "-ratio");
        const double d = V(r.added[0]) + V(r.added[1]) -
                         (V(r.subtracted[0]) + V(r.subtracted[1]) + V(r.subtracted[2]) + V(r.subtracted[3]));
        Near(m.d(r.d), d, "d");
        Near(V(r.negD), -m.d(r.d), "-d");
        Near(V(r.t), xS + m.d(r.d), "t");
        Near(V(r.tf), V(r.t) * -r.shaftFactor, "t times factor");
        Near(V(r.dm), mag(m.d(r.d)), "dm");
        for (int k = 1; k <= 5; ++k)
            Near(V(r.firstLayer + k - 1), model_kit::Distinct2D(r.file, Layer(k).c_str(), V(r.dm), V(r.nm)),
                 "layer " + std::to_string(k));
        Near(V(r.e), model_kit::DistinctViscosityStack(r.file, V(r.dm), V(r.nm), nu), "stack");
        Near(V(r.eL), Clamp(V(r.e), 0, 1000), "limited");
        Near(V(r.torque), -(V(r.eL) * V(r.ratio)), "torque");
        Near(V(r.rate), lag(100, V(r.torque), xS), "rate");
        Near(V(r.k3), model_kit::Distinct1D(r.kFile, "tab3", m.d(r.d)), "tab3");
    }
    // G11: the input-side stage.
    Near(V(2816), lag(100, V(2891), m.x(13)), "G11 lag");
    Near(V(1008), Clamp(V(1007), 1e-6, 10000), "G11 floor");
    Near(V(1006), V(1013) / V(1008), "G11 ratio");
    Near(V(1010), -V(1006), "G11 -ratio");
    Near(m.d(18), -(m.x(48) + V(494)), "G11 d");
    Near(V(1018), -m.d(18), "G11 -d");
    Near(V(1004), mag(m.d(18)), "G11 dm");
    for (int k = 1; k <= 5; ++k)
        Near(V(2046 + k - 1), model_kit::Distinct2D("G11.txt", Layer(k).c_str(), V(1004), V(1007)), "G11 layer");
    Near(V(1009), model_kit::DistinctViscosityStack("G11.txt", V(1004), V(1007), nu), "G11 stack");
    Near(V(1011), Clamp(V(1009), 0, 1000), "G11 limited");
    Near(V(1012), -(V(1011) * V(1006)), "G11 torque");
    Near(V(2880), lag(100, V(1012), m.x(48)), "G11 rate");
    Near(V(1322), model_kit::Distinct1D("G11K.txt", "tab3", m.d(18)), "G11K tab3");
}

TEST_P(InitialEquationRows, RadiusAndAngleRows) {
    for (const initial_rows::RadiusRow& r : initial_rows::RadiusRows) {
        const double s = V(r.p1) * r.f1 + r.sign * (V(r.p2) * r.f2);
        Near(V(r.result), std::sqrt(V(r.a) * r.c1 * V(r.a) + s * s), "radius v[" + std::to_string(r.result) + "]");
    }
    double previousT = 0.0;
    for (const initial_rows::AngleRow& r : initial_rows::AngleRows) {
        SCOPED_TRACE("angle v[" + std::to_string(r.result) + "]");
        const double z = r.zFactor == 0.0 ? V(r.z) : V(r.z) * r.zFactor;
        const double h = 1.0 / (std::fabs(z) + 0.001);
        double t = previousT;
        if (r.y >= 0) t = std::tanh(r.yFactor == 0.0 ? V(r.y) : V(r.y) * r.yFactor);
        Near(V(r.h), h, "h");
        Near(V(r.t), t, "t");
        double sum = 0.0;
        for (int i = 0; i < r.nTerms; ++i) sum += r.terms[i].sign * (V(r.terms[i].p) * r.terms[i].c * h * t);
        Near(V(r.result), std::atan(sum), "angle");
        previousT = t;
    }
}

// Law of cosines: the side opposite the angle, from two summed lengths A
// and B: sqrt(A² + B² + 2·A·B·cs) ("sum"), or sqrt(a² − 2·a·B·cs + B²).
struct CosineRow {
    int result;
    int cosine;  // stored cosine, -1 none
    int p;
    int pSign;
    double constant;
    int q;
    int qSign;  // angle = pSign·v[p] + constant + qSign·v[q]
    bool sum;
    int a[4];   // A's members (or a), -1 unused
    int b[4];   // B's members
    int follower;
    int lagState;  // -1: follower = mag(result), else lag(20, result, x[lagState])
};
const CosineRow CosineRows[] = {
    {362, 2937, 373, 1, 1.401868869, 371, -1, true, {350, 348, 354, 356}, {352, 358, 360, -1}, 80, -1},
    {361, 2938, 372, 1, 1.401868869, 370, -1, true, {349, 347, 353, 355}, {351, 357, 359, -1}, 64, -1},
    {468, 2931, 407, 1, 1.0582175275897931, 409, 1, false, {392, -1, -1, -1}, {394, 396, 398, 400}, 2822, 19},
    {472, 2932, 406, 1, 1.0582175275897931, 408, 1, false, {391, -1, -1, -1}, {393, 395, 397, 399}, 2824, 21},
    {417, -1, 424, 1, 0.763564773, 422, -1, true, {411, -1, -1, -1}, {413, -1, -1, -1}, 283, -1},
    {416, -1, 423, 1, 0.763564773, 421, -1, true, {410, -1, -1, -1}, {412, -1, -1, -1}, 266, -1},
    {460, 2911, 390, -1, 1.1072161135897933, 388, -1, false, {381, -1, -1, -1}, {377, 375, 379, -1}, 2818, 15},
    {458, 2912, 389, -1, 1.1072161135897933, 387, -1, false, {380, -1, -1, -1}, {376, 374, 378, -1}, 2817, 14},
};

TEST_P(InitialEquationRows, CosineLaws) {
    for (const CosineRow& r : CosineRows) {
        SCOPED_TRACE("cosine law v[" + std::to_string(r.result) + "]");
        const double cs = std::cos(r.pSign * V(r.p) + r.constant + r.qSign * V(r.q));
        if (r.cosine >= 0) Near(V(r.cosine), cs, "cosine");
        double a = 0.0, b = 0.0;
        for (int k : r.a)
            if (k >= 0) a += V(k);
        for (int k : r.b)
            if (k >= 0) b += V(k);
        const double square = r.sum ? a * a + b * b + 2 * a * b * cs : a * a - 2 * a * b * cs + b * b;
        EXPECT_NEAR(V(r.result), std::sqrt(square), 1e-10 * std::sqrt(square));
        const double follower = r.lagState < 0 ? mag(V(r.result)) : lag(20, V(r.result), m.x(r.lagState));
        Near(V(r.follower), follower, "follower");
    }
}

// The single statements, each from its operands; table slots by their file
// and table in the layout, sign tables by their band.
struct StatementCheck {
    InitialEquationRows& t;
    int checked = 0;
    bool lookedUp = false;  // far outside its grid a table extrapolates with rounding of its own
    void Check(const char* name, double actual, double expected) {
        ++checked;
        EXPECT_NEAR(actual, expected, (lookedUp ? 1e-10 : 1e-12) * std::fabs(expected) + 1e-15) << name;
        lookedUp = false;
    }
    double V(int k) { return t.m.v(k); }
    double X(int k) { return t.m.x(k); }
    double U(int k) { return t.m.u(k); }
    double D(int k) { return t.m.d(k); }
    double T2(int slot, double a, double b) {
        const table_layout::TableObjectRow& row = table_layout::TableObjectRows[slot];
        EXPECT_EQ(row.dimension, 2) << "slot " << slot;
        lookedUp = true;
        return model_kit::Distinct2D(row.file, row.table, a, b);
    }
    double S1(int slot, double a) {
        const table_layout::TableObjectRow& row = table_layout::TableObjectRows[slot];
        EXPECT_EQ(row.dimension, 1) << "slot " << slot;
        lookedUp = true;
        return row.file == nullptr ? Sign(a, row.band) : model_kit::Distinct1D(row.file, row.table, a);
    }
};

TEST_P(InitialEquationRows, SingleStatements) {
    StatementCheck check{*this};
    initial_statements::CheckStatements(check);
    EXPECT_EQ(check.checked, 282);
    // The clutch stacks and the oil-pump stack over the layers InitializeModel looked up.
    const double nu = m.u(12);
    Near(V(46), model_kit::DistinctViscosityStack("CL2.txt", V(42), V(43), nu), "CL2 stack");
    Near(V(35), model_kit::DistinctViscosityStack("CL1.txt", V(31), V(32), nu), "CL1 stack");
}

INSTANTIATE_TEST_SUITE_P(Points, InitialEquationRows, ::testing::ValuesIn(Points),
                         [](const auto& info) { return std::string(info.param.name); });

// The output's two splash elements read one table by design, so a swap of
// their balance terms shows only with another table in one of them.
class OutputSplashRows : public InitialEquationRows {
protected:
    void BeforeConsistentValues() override { ASSERT_EQ(m.ReplaceTable1D(58, "G9K.txt", "tab3"), 0); }
};

TEST_P(OutputSplashRows, EachLossInItsOwnBalanceTerm) {
    ASSERT_NE(V(1098), V(1086));
    Near(V(286), -(V(1098) + V(294)), "v[286]");
    Near(V(269), -(V(1086) + V(277)), "v[269]");
}

INSTANTIATE_TEST_SUITE_P(Points, OutputSplashRows, ::testing::ValuesIn(Points),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
