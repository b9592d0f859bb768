// The derivative families row by row on the distinct data set, where every
// (file, table) pair has its own value: each row's expected value is computed
// here from the row's own numbers and its formula, at the values its operands
// took in the same call, so a row that reads a neighbour's input, table, ratio
// or sign fails. Three probe points: creeping shafts (every smoothed sign and
// tanh in its linear range), slow shafts inside the rad/s sign bands, turning
// shafts, and shafts so slow that the gear-loss speed limiters hold their lower
// bound; the viscosity between layers, on a breakpoint, above the last one and
// below the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DerivativeFixture.h"
#include "model/GearboxModel.h"
#include "runtime/ResourceNames.h"

namespace {

using model_kit::Distinct1D;
using model_kit::Distinct2D;
using model_kit::DistinctHeld2D;
using model_kit::DistinctViscosityStack;
using model_kit::Profile;

// Converts rad/s to rpm: it is 60/(2π), so 1 rad/s gives about 9.55 rpm. The rows below multiply
// by it at the point where the model does, because sign bands and limiters apply to whichever unit
// the row holds at that step.
constexpr double K = 9.549296585513721;

// A model quantity: state, real variable, input or discrete real.
struct Ref {
    // A default-constructed Ref has kind 0 and marks an empty column, so the tests look at kind
    // before they read through such a column. Passing one to R() records a test failure.
    char kind = 0;  // 'x', 'v', 'u', 'd'; 0: none
    int index = 0;
};

// Builds the label for failure messages in the model's own notation: {'v', 980} becomes "v[980]".
std::string NameOf(Ref r) {
    std::ostringstream s;
    s << r.kind << "[" << r.index << "]";
    return s.str();
}

// The smoothed negative sign of the inline tables: 1 up to -band, -1 from band on.
double Sgn(double a, double band = 0.1) {
    if (a <= -band) return 1.0;
    if (a >= band) return -1.0;
    return -a / band;
}
// Multiplies by 1.0 or -1.0 rather than calling std::fabs, in line with the rule that the rows
// repeat the model's arithmetic; rows that need std::fabs call it themselves.
double Mag(double a) { return a >= 0 ? a * 1.0 : a * -1.0; }
// Bounds are inclusive and the upper one is tested first. A NaN fails both comparisons and comes
// back unchanged, so it is not hidden as a bound.
double Limit(double s, double lo, double hi) { return s > hi ? hi : s < lo ? lo : s; }

// One operating point for Load(). The aggregate is filled by position in the instantiation at the
// end, so the field order matters.
struct Probe {
    const char* name;
    double speed;      // scale of all shaft speeds (rad/s)
    double viscosity;  // u[12]
    double demand;     // Tm_tgt
    // Element 0 goes to u[2] and element 1 to u[3]. The model limits both to 0..500, so the probes
    // hold values below, inside, on and above that range.
    double clutchCapacity[2];
};

// Each TEST_P below runs once per probe on a freshly prepared model. The pattern is shared:
// Evaluate() loads the probe and runs the model once, then the rows read the resulting variables
// back and compare them with values rebuilt from their operands.
class Families : public derivative_kit::DerivativeTest, public ::testing::WithParamInterface<Probe> {
protected:
    // The data set has to be in place before a test body starts, because a body may still exchange
    // single tables before it calls Evaluate().
    void SetUp() override { Prepare(Profile::Distinct); }

    // Distinct non-zero states, inputs and held mesh torques.
    void Load(const Probe& p) {
        // One scale drives the shaft speeds, while the factors differ in size and sign. The
        // differences that the model forms are therefore distinct too: x[3] - x[2] is 1.44 s, x[3]
        // - x[1] is 0.14 s and x[2] - x[1] is -1.30 s, so a row with swapped operands gets another
        // value.
        const double s = p.speed;
        m.x(0) = 0.61 * s;   // flywheel
        m.x(1) = 0.83 * s;   // rotor, gearbox input
        m.x(2) = -0.47 * s;  // even shaft
        m.x(3) = 0.97 * s;   // odd shaft
        m.x(4) = -0.22 * s;  // spring-damper relative speed
        m.u(14) = 0.35 * s;  // drive shaft: output 0.57 s
        m.x(5) = 12.5;
        m.x(6) = 0.4;
        m.x(7) = 0.8;
        m.x(8) = 0.9;
        m.x(9) = 42.0;
        m.x(10) = 130.0;
        m.x(11) = 95.0;
        // Reads x[1], so it must come after that assignment. It leaves x[1] - x[12] = 0.83 s -
        // 0.737 s = 0.093 s, a non-zero input for the filter rates v[2815] and v[2884].
        m.x(12) = 0.9 * m.x(1) - 0.01 * s;
        m.x(13) = 0.43 * s;
        const double loads[8] = {3.1, -4.3, 5.7, 2.2, -6.6, 4.9, 7.3, -1.8};
        for (int k = 0; k < 8; ++k) m.x(14 + k) = loads[k];
        m.x(22) = 1.2e6;
        for (int j = 0; j < 8; ++j) {
            // The sign alternates with j and the size grows with it, and the torque lag on the
            // next line alternates the other way round. A row that reads the state of a
            // neighbouring gear, or the other lag of its own gear, thus meets a different number.
            m.x(23 + 3 * j) = 0.013 * (j + 1) * (j % 2 ? -1 : 1);   // gear-loss lag
            m.x(24 + 3 * j) = 0.021 * (j + 2) * (j % 2 ? 1 : -1);   // synchroniser torque lag
            m.x(25 + 3 * j) = 1.7 + 0.9 * j;                         // synchroniser force lag
        }
        m.x(47) = 0.031;
        m.x(48) = -0.044;
        m.x(49) = 0.057;
        const double angles[7] = {0.11, -0.23, 0.37, -0.41, 0.0052, 0.63, 0.0013};
        for (int k = 0; k < 7; ++k) m.x(50 + k) = angles[k];
        m.x(57) = 3.3;
        m.x(58) = 1.45;
        m.u(0) = p.demand;
        m.u(1) = 60.0;
        m.u(2) = p.clutchCapacity[0];
        m.u(3) = p.clutchCapacity[1];
        for (int k = 0; k < 8; ++k) m.u(4 + k) = 100.0 + 37.0 * k;
        m.u(12) = p.viscosity;
        m.u(13) = 15.0;
        m.u(15) = 318.15;
        m.u(16) = 1.5e6;
        m.u(17) = 1.1;
        m.u(18) = 3.7;
        m.u(19) = 12.6;
        m.u(20) = 350.0;
        // Outside a sample instant the holds keep their pre values.
        const double held[11] = {0.3, -0.9, 0.45, -0.2, 0.7, -1.1, 0.15, 0.55, -0.35, 0.25, 0.6};
        // Odd indices receive the held mesh torques that the factor look-ups read; even indices
        // receive the previous values of the current mesh torques. The even ones get 2, 3, 4 and
        // so on, so that a stale value taken for a freshly computed torque stands out.
        for (int j = 0; j < 11; ++j) {
            m.base().pre.reals[2 * j] = 2.0 + j;
            m.base().pre.reals[2 * j + 1] = held[j];
        }
    }

    // Any change of tables has to be made before this call, since the model runs here. The ASSERT
    // needs a void function and, when it fails, returns from this helper alone; the calling test
    // still goes on to its rows.
    void Evaluate() {
        Load(GetParam());
        ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
    }

    // Reads the model as it stands after the run, so an expected value built from R(), V() or X()
    // uses the operands of that same evaluation.
    double R(Ref r) {
        switch (r.kind) {
            case 'x': return m.x(r.index);
            case 'v': return m.v(r.index);
            case 'u': return m.u(r.index);
            case 'd': return m.d(r.index);
        }
        ADD_FAILURE() << "no quantity";
        return 0.0;
    }
    double V(int k) { return m.v(k); }
    double X(int k) { return m.x(k); }

    // Table look-ups agree with their closed forms up to rounding; every other
    // row repeats the model's arithmetic.
    void Expect(Ref r, double expected, const std::string& what) {
        const double actual = R(r);
        EXPECT_NEAR(actual, expected, 1e-9 * std::fabs(expected) + 1e-14)
            << what << ": " << NameOf(r) << " at " << GetParam().name;
    }
    // Shorthand for the 'v' array, where most results live. A discrete real or a state needs the
    // Ref form: a plain 20 would check v[20], not d[20].
    void Expect(int v, double expected, const std::string& what) { Expect(Ref{'v', v}, expected, what); }

    // Rebuilds one 2-D slot from another file table, so that two elements that
    // read equal tables by design differ.
    void ReplaceTable2D(int slot, const char* file, const char* table) {
        ASSERT_EQ(m.ReplaceTable2D(slot, file, table), 0);
    }
    void ReplaceTable1D(int slot, const char* file, const char* table) {
        ASSERT_EQ(m.ReplaceTable1D(slot, file, table), 0);
    }
};

// ---- mesh factors: k1 = "tab1", k2 = "tab2" at the held torque, k3 = "tab3" ----

struct MeshFactorRow {
    // The columns are crossed: h1 is the abscissa of k2 and h2 that of k1. Both carry the same
    // held torque, so exchanging them in a row would still give the right factors but check the
    // wrong variables.
    const char* mesh;
    const char* file;
    int h1, k2, k2m, h2, k1, k1m, k3;  // k2m, k1m -1: the stage has none
    int hold;                           // d index of the held torque
    int torque;                         // d index of the current mesh torque
};
// Shared by two tests: GearLossBlocksAndMeshFactors checks these variables, and BearingForces then
// reads k1, k2 and k3 from them by mesh name through FactorsOf(). The names must match those in
// the bearing tables exactly.
const MeshFactorRow MeshFactors[] = {
    {"S4/G4", "G4K.txt", 1238, 1313, 928, 1237, 1312, 927, 1314, 15, 14},
    {"S7/G7", "G7K.txt", 1233, 1306, 868, 1232, 1305, 867, 1307, 13, 12},
    {"Srev/Grev", "GrevK.txt", 1228, 1299, 806, 1227, 1298, 805, 1300, 11, 10},
    {"S1/G1", "G1K.txt", 1223, 1292, 745, 1222, 1291, 744, 1293, 9, 8},
    {"S5/G5", "G5K.txt", 1218, 1285, 683, 1217, 1284, 682, 1286, 7, 6},
    {"S2/G2", "G2K.txt", 1213, 1278, 621, 1212, 1277, 620, 1279, 5, 4},
    {"S6/G6", "G6K.txt", 1208, 1271, 559, 1207, 1270, 558, 1272, 3, 2},
    {"S3/G3", "G3K.txt", 1203, 1264, 498, 1202, 1263, 497, 1265, 1, 0},
    {"G9", "G9K.txt", 1329, 1326, -1, 1328, 1325, -1, 1327, 21, 20},
    {"G10", "G10K.txt", 1319, 1316, -1, 1318, 1315, -1, 1317, 17, 16},
    {"G11", "G11K.txt", 1324, 1321, -1, 1323, 1320, -1, 1322, 19, 18},
};
// Linear search by name content. A misspelt mesh in a bearing table throws, which the test
// framework reports as a failure, instead of silently using another mesh's factors.
const MeshFactorRow& FactorsOf(const std::string& mesh) {
    for (const MeshFactorRow& r : MeshFactors)
        if (mesh == r.mesh) return r;
    throw std::invalid_argument(mesh);
}

// ---- synchroniser gear sets ----

struct DragRow {
    const char* set;
    Ref xF, uF;
    int F5, A2;
    Ref shaft;
    // A zero means that the loose gear turns with the shaft itself; wg then names the shaft state
    // and no speed product is checked. A negative ratio reverses the direction, as for Srev/Grev.
    double ratio;  // 0: none (the shaft itself)
    Ref wg;
    int ng, ngm;
    const char* sgFile;
    int g, gs, Td;
};
// The order of these rows is binding: Synchros and MeshTorques list the same eight sets in the
// same order, and the test pairs them by index. Inserting or moving a row in one table means doing
// the same in the other two.
const DragRow Drags[] = {
    {"S4/G4", {'x', 46}, {'u', 4}, 980, 2877, {'x', 2}, 0.9803921568627451, {'v', 2875}, 962, 961, "SG4.txt", 964, 1239, 970},
    {"S7/G7", {'x', 43}, {'u', 11}, 918, 2870, {'x', 3}, 0.0, {'x', 3}, 901, 900, "SG7.txt", 903, 1234, 908},
    {"Srev/Grev", {'x', 40}, {'u', 10}, 858, 2864, {'x', 2}, -0.3492063492063492, {'v', 2862}, 840, 839, "SGrev.txt", 842, 1229, 848},
    {"S1/G1", {'x', 37}, {'u', 7}, 796, 2857, {'x', 3}, 0.2857142857142857, {'v', 2855}, 778, 777, "SG1.txt", 780, 1224, 786},
    {"S5/G5", {'x', 34}, {'u', 9}, 735, 2851, {'x', 3}, 0.9777777777777777, {'v', 2849}, 717, 716, "SG5.txt", 719, 1219, 725},
    {"S2/G2", {'x', 31}, {'u', 8}, 673, 2844, {'x', 2}, 0.360655737704918, {'v', 2842}, 655, 654, "SG2.txt", 657, 1214, 663},
    {"S6/G6", {'x', 28}, {'u', 6}, 611, 2837, {'x', 2}, 1.1904761904761905, {'v', 2835}, 593, 592, "SG6.txt", 595, 1209, 601},
    {"S3/G3", {'x', 25}, {'u', 5}, 549, 2830, {'x', 3}, 0.54, {'v', 2828}, 531, 530, "SG3.txt", 533, 1204, 539},
};

struct SynchroRow {
    const char* set;
    // Here xT is the state of the synchroniser torque lag and wo the speed on the output side:
    // v[2808] for the first four sets, v[2809] for the last four.
    Ref xT, wo;
    int no, dw, ndw;
    const char* sFile;
    int sD, sT, ss, sTq, B8, dwS, nS, sS, nSm;
    const char* nFile;
    int nD;
};
const SynchroRow Synchros[] = {
    {"S4/G4", {'x', 45}, {'v', 2808}, 974, 2878, 975, "S4.txt", 976, 981, 1240, 982, 2876, 2872, 930, 1236, 925, "N11.txt", 926},
    {"S7/G7", {'x', 42}, {'v', 2808}, 912, 2871, 913, "S7.txt", 914, 919, 1235, 920, 2869, 2866, 870, 1231, 865, "N5.txt", 866},
    {"Srev/Grev", {'x', 39}, {'v', 2808}, 852, 2865, 853, "Srev.txt", 854, 859, 1230, 860, 2863, 2859, 808, 1226, 803, "N2.txt", 804},
    {"S1/G1", {'x', 36}, {'v', 2808}, 790, 2858, 791, "S1.txt", 792, 797, 1225, 798, 2856, 756, 747, 1221, 742, "N12.txt", 743},
    {"S5/G5", {'x', 33}, {'v', 2809}, 729, 2852, 730, "S5.txt", 731, 736, 1220, 737, 2850, 2846, 685, 1216, 680, "N4.txt", 681},
    {"S2/G2", {'x', 30}, {'v', 2809}, 667, 2845, 668, "S2.txt", 669, 674, 1215, 675, 2843, 2839, 623, 1211, 618, "N10.txt", 619},
    {"S6/G6", {'x', 27}, {'v', 2809}, 605, 2838, 606, "S6.txt", 607, 612, 1210, 613, 2836, 2832, 561, 1206, 556, "N3.txt", 557},
    {"S3/G3", {'x', 24}, {'v', 2809}, 543, 2831, 544, "S3.txt", 545, 550, 1205, 551, 2829, 509, 500, 1201, 495, "N13.txt", 496},
};

struct MeshTorqueRow {
    const char* set;
    int nL, k1m, k2m, nT, nTq, tA, tB;
    // The negative of the set's speed ratio in Drags: a loose gear at 0.54 times the shaft speed
    // returns -0.54 times its torque to the shaft. For Srev/Grev the ratio is negative, so this
    // factor is positive.
    double c;  // 0: none (S7/G7)
    int tC, M;
    Ref xL;
};
const MeshTorqueRow MeshTorques[] = {
    {"S4/G4", 929, 927, 928, 932, 936, 939, 953, -0.9803921568627451, 952, 14, {'x', 44}},
    {"S7/G7", 869, 867, 868, 872, 876, 879, 892, 0.0, -1, 12, {'x', 41}},
    {"Srev/Grev", 807, 805, 806, 810, 814, 817, 831, 0.3492063492063492, 830, 10, {'x', 38}},
    {"S1/G1", 746, 744, 745, 749, 752, 755, 769, -0.2857142857142857, 768, 8, {'x', 35}},
    {"S5/G5", 684, 682, 683, 687, 691, 694, 708, -0.9777777777777777, 707, 6, {'x', 32}},
    {"S2/G2", 622, 620, 621, 625, 629, 632, 646, -0.360655737704918, 645, 4, {'x', 29}},
    {"S6/G6", 560, 558, 559, 563, 567, 570, 584, -1.1904761904761905, 583, 2, {'x', 26}},
    {"S3/G3", 499, 497, 498, 502, 505, 508, 522, -0.54, 521, 0, {'x', 23}},
};

TEST_P(Families, SynchroniserSets) {
    Evaluate();
    const double nu = m.u(12);
    // First pass: loose-gear speed and its drag. It comes first because the two later loops use
    // wg, F5 and Td of the same set. The speed is the first axis of this table and the viscosity
    // the second, the reverse of the speed drag further down.
    for (const DragRow& r : Drags) {
        const std::string set = r.set;
        Expect(r.F5, R(r.xF) * 5, set + " F5");
        Expect(r.A2, (R(r.uF) - R(r.xF)) * 100, set + " force lag rate");
        if (r.ratio != 0.0) Expect(r.wg, R(r.shaft) * r.ratio, set + " loose-gear speed");
        const double wg = R(r.wg);
        Expect(r.ng, wg * K, set + " ng");
        Expect(r.ngm, Mag(V(r.ng)), set + " |ng|");
        Expect(r.g, Distinct2D(r.sgFile, "tab1", V(r.ngm), nu), set + " gear drag");
        Expect(r.gs, Sgn(wg), set + " gear drag sign");
        Expect(r.Td, V(r.gs) * V(r.g), set + " Td");
    }
    for (int i = 0; i < 8; ++i) {
        const SynchroRow& r = Synchros[i];
        const std::string set = r.set;
        const double wg = R(Drags[i].wg), wo = R(r.wo);
        // These two sets form the speed difference the other way round and make up for it with -K,
        // so nS has the same sign in both forms: with wo - wg = 0.02 rad/s, dwS is -0.02 and nS is
        // -0.02 * -9.549 = 0.191 rpm. The intermediate dwS still has to be checked with its own
        // sign.
        const bool reversed = set == "S1/G1" || set == "S3/G3";
        Expect(r.no, std::fabs(wo) * K, set + " no");
        Expect(r.dw, wo - wg, set + " dw");
        Expect(r.ndw, V(r.dw) * K, set + " ndw");
        // The slip enters the stack with its sign, whereas the first abscissa is a magnitude.
        // Taking |ndw| here would read the wrong side of the table for a negative slip.
        Expect(r.sD, DistinctViscosityStack(r.sFile, V(r.no), V(r.ndw), nu), set + " synchroniser drag");
        Expect(r.sT, V(Drags[i].F5) + V(r.sD), set + " sT");
        Expect(r.ss, Sgn(V(r.dw)), set + " synchroniser sign");
        Expect(r.sTq, V(r.ss) * V(r.sT), set + " synchroniser torque");
        Expect(r.B8, (V(r.sTq) - R(r.xT)) * 100, set + " torque lag rate");
        Expect(r.dwS, reversed ? wg - wo : wo - wg, set + " dwS");
        Expect(r.nS, reversed ? V(r.dwS) * -K : V(r.dwS) * K, set + " nS");
        // The band of 0.1 applies to rpm here, while the synchroniser sign above takes rad/s. A
        // difference of 0.02 rad/s lies inside the band above and gives -0.2, yet as 0.191 rpm it
        // has already reached -1.
        Expect(r.sS, Sgn(V(r.nS)), set + " sign of nS (rpm)");
        Expect(r.nSm, Mag(V(r.nS)), set + " |nS|");
        Expect(r.nD, Distinct2D(r.nFile, "tab1", nu, V(r.nSm)), set + " speed drag");
    }
    for (int i = 0; i < 8; ++i) {
        const MeshTorqueRow& r = MeshTorques[i];
        const std::string set = r.set;
        // The load drag depends on the factors at the held torque, not on the mesh torque computed
        // a few lines below. That keeps the mesh torque from depending on itself within one
        // evaluation.
        Expect(r.nL, Distinct2D(Synchros[i].nFile, "tab2", V(r.k1m), V(r.k2m)), set + " load drag");
        Expect(r.nT, V(r.nL) + V(Synchros[i].nD), set + " nT");
        Expect(r.nTq, V(Synchros[i].sS) * V(r.nT), set + " nTq");
        Expect(r.tA, -(R(Synchros[i].xT) + V(r.nTq)), set + " tA");
        Expect(r.tB, V(Drags[i].Td) + V(r.tA), set + " tB");
        if (r.c != 0.0) {
            Expect(r.tC, V(r.tB) * r.c, set + " tC");
            // The gear loss enters through its lag state xL and not through the loss torque of
            // this call, which is itself looked up at this mesh torque.
            Expect(Ref{'d', r.M}, V(r.tC) - R(r.xL), set + " mesh torque");
        } else {
            // The set without a ratio behaves as if c were -1, but the model negates the sum in
            // one step and stores no product, hence tC is -1 in its row.
            Expect(Ref{'d', r.M}, -(V(r.tB) + R(r.xL)), set + " mesh torque");
        }
    }
}

// ---- gear-loss blocks, mesh factors and the stages' mesh torques ----

struct GearLossRow {
    const char* mesh;
    Ref xL, w;
    int n, nm, nL, r;
    int M, hold, Mm, P, PL, T, lagRate;
    const char* stack;
};
// Covers the eight gear sets and the three further meshes. The first eight take the speed of the
// shaft they sit on; G9 and G10 take the pinion speeds v[2808] and v[2809], and G11 takes v[2883].
const GearLossRow GearLosses[] = {
    {"S4/G4", {'x', 44}, {'x', 2}, 950, 944, 945, 943, 14, 15, 941, 946, 948, 949, 2873, "G4.txt"},
    {"S7/G7", {'x', 41}, {'x', 3}, 890, 884, 885, 883, 12, 13, 881, 886, 888, 889, 2867, "G7.txt"},
    {"Srev/Grev", {'x', 38}, {'x', 2}, 828, 822, 823, 821, 10, 11, 819, 824, 826, 827, 2860, "Grev.txt"},
    {"S1/G1", {'x', 35}, {'x', 3}, 766, 760, 761, 759, 8, 9, 757, 762, 764, 765, 2853, "G1.txt"},
    {"S5/G5", {'x', 32}, {'x', 3}, 705, 699, 700, 698, 6, 7, 696, 701, 703, 704, 2847, "G5.txt"},
    {"S2/G2", {'x', 29}, {'x', 2}, 643, 637, 638, 636, 4, 5, 634, 639, 641, 642, 2840, "G2.txt"},
    {"S6/G6", {'x', 26}, {'x', 2}, 581, 575, 576, 574, 2, 3, 572, 577, 579, 580, 2833, "G6.txt"},
    {"S3/G3", {'x', 23}, {'x', 3}, 519, 513, 514, 512, 0, 1, 510, 515, 517, 518, 2826, "G3.txt"},
    {"G9", {'x', 49}, {'v', 2808}, 1028, 1022, 1023, 1021, 20, 21, 1019, 1024, 1026, 1027, 2881, "G9.txt"},
    {"G10", {'x', 47}, {'v', 2809}, 996, 990, 991, 989, 16, 17, 987, 992, 994, 995, 2879, "G10.txt"},
    {"G11", {'x', 48}, {'v', 2883}, 1013, 1007, 1008, 1006, 18, 19, 1004, 1009, 1011, 1012, 2880, "G11.txt"},
};

TEST_P(Families, GearLossBlocksAndMeshFactors) {
    Evaluate();
    const double nu = m.u(12);
    for (const GearLossRow& g : GearLosses) {
        const std::string mesh = g.mesh;
        Expect(g.n, R(g.w) * K, mesh + " n");
        Expect(g.nm, Mag(V(g.n)), mesh + " nm");
        // The bounded speed serves as divisor in the next row, so the lower bound prevents 0/0 at
        // standstill and lets the sign factor fade out. At the slowest probe, S4/G4 has n =
        // -2.24e-7 rpm, the divisor stays at 1e-6 and r becomes -0.224; at ordinary speeds r is 1
        // or -1.
        Expect(g.nL, Limit(V(g.nm), 1e-06, 10000), mesh + " speed limiter");
        Expect(g.r, V(g.n) / V(g.nL), mesh + " sign factor");
        const double M = m.d(g.M);
        Expect(g.Mm, Mag(M), mesh + " Mm");
        // The stack takes the unlimited magnitude nm; the limited speed nL serves the sign factor
        // alone. Its result is then kept within 0..1000 before the sign is applied.
        Expect(g.P, DistinctViscosityStack(g.stack, V(g.Mm), V(g.nm), nu), mesh + " efficiency stack");
        Expect(g.PL, Limit(V(g.P), 0, 1000), mesh + " loss limiter");
        Expect(g.T, -(V(g.PL) * V(g.r)), mesh + " loss torque");
        Expect(g.lagRate, (V(g.T) - R(g.xL)) * 100, mesh + " loss lag rate");
    }
    for (const MeshFactorRow& f : MeshFactors) {
        const std::string mesh = f.mesh;
        const double held = m.d(f.hold);
        // Exact comparison, because a hold outside a sample instant must hand on the previous
        // value unchanged. A difference means that the model sampled during the call or that a row
        // names the wrong hold.
        EXPECT_EQ(held, m.base().pre.reals[f.hold]) << mesh;
        Expect(f.h1, held, mesh + " h1");
        Expect(f.k2, Distinct1D(f.file, "tab2", V(f.h1)), mesh + " k2");
        Expect(f.h2, held, mesh + " h2");
        Expect(f.k1, Distinct1D(f.file, "tab1", V(f.h2)), mesh + " k1");
        if (f.k2m >= 0) Expect(f.k2m, Mag(V(f.k2)), mesh + " |k2|");
        if (f.k1m >= 0) Expect(f.k1m, Mag(V(f.k1)), mesh + " |k1|");
        // Unlike k1 and k2, this factor is looked up at the current mesh torque, so it is the one
        // of the three that follows the torque within the same evaluation.
        Expect(f.k3, Distinct1D(f.file, "tab3", m.d(f.torque)), mesh + " k3");
    }
    // The stages' speeds and mesh torques.
    Expect(2808, V(2886) * 3.75, "G9 pinion speed");
    Expect(2809, V(2886) * 2.8846153846153846, "G10 pinion speed");
    // Subtracts the tA values of the four sets whose output-side speed is v[2808], after adding
    // the losses of T2.txt and T1.txt, whose elements turn at that speed. The G10 balance below
    // does the same for v[2809] with T4.txt and T3.txt.
    Expect(Ref{'d', 20}, V(225) + V(208) - (V(817) + V(755) + V(879) + V(939)), "G9 mesh torque");
    Expect(1030, X(49) + m.d(20), "G9 v[1030]");
    // The same ratio as for the pinion speed, with the sign turned: the speed goes from the output
    // to the pinion, the torque comes back as a reaction.
    Expect(1031, V(1030) * -3.75, "G9 output torque");
    Expect(Ref{'d', 16}, V(260) + V(243) - (V(570) + V(508) + V(632) + V(694)), "G10 mesh torque");
    Expect(998, X(47) + m.d(16), "G10 v[998]");
    Expect(999, V(998) * -2.8846153846153846, "G10 output torque");
    Expect(Ref{'d', 18}, -(V(494) + X(48)), "G11 mesh torque");
}

// ---- the layered look-ups: every layer of every stack at its abscissae ----

struct StackRow {
    const char* file;
    Ref a, b;
    // The five layers occupy consecutive variables from firstLayer on, so tab3 of S4.txt is
    // v[2038]. A result of -1 skips the interpolated value and checks the layers alone.
    int firstLayer, result;
};
const StackRow Stacks[] = {
    {"S4.txt", {'v', 974}, {'v', 975}, 2036, 976},
    {"S7.txt", {'v', 912}, {'v', 913}, 2026, 914},
    {"Srev.txt", {'v', 852}, {'v', 853}, 2016, 854},
    {"S1.txt", {'v', 790}, {'v', 791}, 2006, 792},
    {"S5.txt", {'v', 729}, {'v', 730}, 1996, 731},
    {"S2.txt", {'v', 667}, {'v', 668}, 1986, 669},
    {"S6.txt", {'v', 605}, {'v', 606}, 1976, 607},
    {"S3.txt", {'v', 543}, {'v', 544}, 1966, 545},
    {"OP.txt", {'v', 1195}, {'x', 58}, 2066, 1198},
    {"G11.txt", {'v', 1004}, {'v', 1007}, 2046, 1009},
    {"CL2.txt", {'v', 42}, {'v', 43}, 1956, 46},
    {"CL1.txt", {'v', 31}, {'v', 32}, 1951, 35},
    {"G4.txt", {'v', 941}, {'v', 944}, 2031, 946},
    {"G7.txt", {'v', 881}, {'v', 884}, 2021, 886},
    {"Grev.txt", {'v', 819}, {'v', 822}, 2011, 824},
    {"G1.txt", {'v', 757}, {'v', 760}, 2001, 762},
    {"G9.txt", {'v', 1019}, {'v', 1022}, 2051, 1024},
    {"G5.txt", {'v', 696}, {'v', 699}, 1991, 701},
    {"G2.txt", {'v', 634}, {'v', 637}, 1981, 639},
    {"G6.txt", {'v', 572}, {'v', 575}, 1971, 577},
    {"G3.txt", {'v', 510}, {'v', 513}, 1961, 515},
    {"G10.txt", {'v', 987}, {'v', 990}, 2041, 992},
    {"Inverter_LossMap.txt", {'x', 5}, {'v', 1178}, 2061, -1},  // interpolated by the outputs
    {"Motor_LossMap.txt", {'x', 5}, {'v', 1178}, 2056, -1},
};

// Checking the layers one by one also catches a wrong table in a layer to which the probe's
// viscosity gives no weight; the interpolated result alone would not show it.
TEST_P(Families, EveryLayerOfEveryStack) {
    Evaluate();
    const char* layers[5] = {"tab1", "tab2", "tab3", "tab4", "tab5"};
    for (const StackRow& s : Stacks) {
        for (int k = 0; k < 5; ++k)
            Expect(s.firstLayer + k, Distinct2D(s.file, layers[k], R(s.a), R(s.b)), std::string(s.file) + " " + layers[k]);
        if (s.result >= 0)
            Expect(s.result, DistinctViscosityStack(s.file, R(s.a), R(s.b), m.u(12)), std::string(s.file) + " result");
    }
}

// ---- bearing forces ----

struct MagnitudeRow {
    // F is the length of a force with the components k1·b and k2·b ± k3·c; a is b squared, stored
    // as its own number. For a mesh, the two neighbouring rows have b values that add up to 1 and
    // opposite signs for c, as when a load is shared between two bearings.
    int F;
    const char* mesh;
    double a, b;
    int sign;
    double c;
};
// With k1 = 2, k2 = 1 and k3 = 1 the row of v[381] gives sqrt(4 * 0.015625 + 0.265865²) = 0.365.
// The values b and c come back in Angles() with the same signs, so a changed coefficient has to be
// changed in both tables.
const MagnitudeRow Magnitudes[] = {
    {379, "S4/G4", 0.3060208235020372, 0.553191489, -1, 0.180364665},
    {378, "S4/G4", 0.1996378455020371, 0.44680851099999996, 1, 0.180364665},
    {360, "S4/G4", 0.21633315299080585, 0.465116279, 1, 0.182717692},
    {359, "S4/G4", 0.28610059499080576, 0.5348837209999999, -1, 0.182717692},
    {377, "Srev/Grev", 0.07021917012099999, 0.264989, -1, 0.23746},
    {376, "Srev/Grev", 0.5402411701210001, 0.7350110000000001, 1, 0.23746},
    {358, "Srev/Grev", 0.012717523984, 0.112772, 1, 0.242434},
    {357, "Srev/Grev", 0.787173523984, 0.887228, -1, 0.242434},
    {375, "S1/G1", 0.7985513802209143, 0.893617021, -1, 0.269636831},
    {374, "S1/G1", 0.01131733822091445, 0.10638297900000004, 1, 0.269636831},
    {352, "S1/G1", 0.7009194153553272, 0.837209302, 1, 0.085141139},
    {351, "S1/G1", 0.026500811355327208, 0.162790698, -1, 0.085141139},
    {400, "S5/G5", 0.87890625, 0.9375, -1, 0.166101351},
    {399, "S5/G5", 0.00390625, 0.0625, 1, 0.166101351},
    {356, "S5/G5", 0.8226068141568414, 0.906976744, 1, 0.166398492},
    {355, "S5/G5", 0.008653326156841546, 0.09302325600000005, -1, 0.166398492},
    {398, "S2/G2", 0.06518786784608421, 0.255319149, -1, 0.233416958},
    {397, "S2/G2", 0.5545495698460843, 0.744680851, 1, 0.233416958},
    {354, "S2/G2", 0.019469983852893457, 0.139534884, 1, 0.124730302},
    {353, "S2/G2", 0.7404002158528934, 0.860465116, -1, 0.124730302},
    {396, "S6/G6", 0.2934027781388889, 0.541666667, -1, 0.164059361},
    {395, "S6/G6", 0.2100694441388889, 0.458333333, 1, 0.164059361},
    {350, "S6/G6", 0.21633315299080585, 0.465116279, 1, 0.168677923},
    {349, "S6/G6", 0.28610059499080576, 0.5348837209999999, -1, 0.168677923},
    {394, "S3/G3", 0.40742417339972836, 0.638297872, -1, 0.205775476},
    {393, "S3/G3", 0.13082842939972839, 0.361702128, 1, 0.205775476},
    {348, "S3/G3", 0.31151974053001624, 0.558139535, 1, 0.154943084},
    {347, "S3/G3", 0.1952406705300162, 0.441860465, -1, 0.154943084},
    {413, "G9", 0.7034339222934443, 0.838709677, -1, 0.684085714},
    {412, "G9", 0.026014568293444333, 0.161290323, 1, 0.684085714},
    {381, "G9", 0.015625, 0.125, 1, 0.140865476},
    {380, "G9", 0.765625, 0.875, -1, 0.140865476},
    {411, "G10", 0.7034339222934443, 0.838709677, -1, 0.683819505},
    {410, "G10", 0.026014568293444333, 0.161290323, 1, 0.683819505},
    {392, "G10", 0.016296966833861476, 0.127659574, 1, 0.111123305},
    {391, "G10", 0.7609778188338616, 0.8723404260000001, -1, 0.111123305},
};

// One term k_which(mesh)·coefficient of an angle's denominator or numerator.
struct FactorTerm {
    const char* mesh;
    int which;  // 1, 2 or 3
    double coefficient;
};
struct AngleRow {
    int theta, q, t;
    // If given, the test checks this variable against the sum of the denominator terms and goes on
    // with the stored value; otherwise the sum built here is used directly.
    int D;  // variable holding the denominator, -1: not stored
    std::vector<FactorTerm> denominator, numerator;
};
// The rows hold vectors of different lengths, so the table is built once, on the first call, and
// lives until the program ends. Callers may keep the reference.
const std::vector<AngleRow>& Angles() {
    static const std::vector<AngleRow> rows = {
        {422, 2899, 2900, -1, {{"G9", 1, 0.838709677}}, {{"G9", 2, 0.838709677}, {"G9", 3, -0.684085714}}},
        {421, 2901, 2902, -1, {{"G9", 1, 0.161290323}}, {{"G9", 3, 0.684085714}, {"G9", 2, 0.161290323}}},
        {390, 2903, 2904, -1, {{"G9", 1, 0.125}}, {{"G9", 2, 0.125}, {"G9", 3, 0.140865476}}},
        {389, 2905, 2906, -1, {{"G9", 1, 0.875}}, {{"G9", 2, 0.875}, {"G9", 3, -0.140865476}}},
        {424, 2918, 2919, -1, {{"G10", 1, 0.838709677}}, {{"G10", 2, 0.838709677}, {"G10", 3, -0.683819505}}},
        {423, 2920, 2921, -1, {{"G10", 1, 0.161290323}}, {{"G10", 3, 0.683819505}, {"G10", 2, 0.161290323}}},
        {409, 2923, 2924, -1, {{"G10", 1, 0.127659574}}, {{"G10", 2, 0.127659574}, {"G10", 3, 0.111123305}}},
        {408, 2925, 2926, -1, {{"G10", 1, 0.8723404260000001}}, {{"G10", 2, 0.8723404260000001}, {"G10", 3, -0.111123305}}},
        {388, 2907, 2908, 385,
         {{"Srev/Grev", 1, 0.264989}, {"S4/G4", 1, 0.553191489}, {"S1/G1", 1, 0.893617021}},
         {{"Srev/Grev", 2, 0.264989}, {"Srev/Grev", 3, -0.23746}, {"S1/G1", 3, -0.269636831}, {"S4/G4", 3, -0.180364665},
          {"S4/G4", 2, 0.553191489}, {"S1/G1", 2, 0.893617021}}},
        {387, 2909, 2910, 384,
         {{"S4/G4", 1, 0.44680851099999996}, {"S1/G1", 1, 0.10638297900000004}, {"Srev/Grev", 1, 0.7350110000000001}},
         {{"Srev/Grev", 3, 0.23746}, {"S4/G4", 3, 0.180364665}, {"S1/G1", 2, 0.10638297900000004}, {"S1/G1", 3, 0.269636831},
          {"S4/G4", 2, 0.44680851099999996}, {"Srev/Grev", 2, 0.7350110000000001}}},
        {371, 2914, 2915, 366,
         {{"Srev/Grev", 1, 0.112772}, {"S4/G4", 1, 0.465116279}, {"S1/G1", 1, 0.837209302}},
         {{"S4/G4", 3, 0.182717692}, {"S1/G1", 3, 0.085141139}, {"Srev/Grev", 2, 0.112772}, {"Srev/Grev", 3, 0.242434},
          {"S4/G4", 2, 0.465116279}, {"S1/G1", 2, 0.837209302}}},
        {370, 2916, 2917, 365,
         {{"S1/G1", 1, 0.162790698}, {"S4/G4", 1, 0.5348837209999999}, {"Srev/Grev", 1, 0.887228}},
         {{"S1/G1", 2, 0.162790698}, {"S4/G4", 3, -0.182717692}, {"Srev/Grev", 3, -0.242434}, {"S1/G1", 3, -0.085141139},
          {"S4/G4", 2, 0.5348837209999999}, {"Srev/Grev", 2, 0.887228}}},
        {407, 2927, 2928, 404,
         {{"S2/G2", 1, 0.255319149}, {"S6/G6", 1, 0.541666667}, {"S3/G3", 1, 0.638297872}, {"S5/G5", 1, 0.9375}},
         {{"S2/G2", 2, 0.255319149}, {"S3/G3", 3, -0.205775476}, {"S2/G2", 3, -0.233416958}, {"S5/G5", 3, -0.166101351},
          {"S6/G6", 3, -0.164059361}, {"S6/G6", 2, 0.541666667}, {"S3/G3", 2, 0.638297872}, {"S5/G5", 2, 0.9375}}},
        {406, 2929, 2930, 403,
         {{"S5/G5", 1, 0.0625}, {"S3/G3", 1, 0.361702128}, {"S6/G6", 1, 0.458333333}, {"S2/G2", 1, 0.744680851}},
         {{"S3/G3", 2, 0.361702128}, {"S6/G6", 3, 0.164059361}, {"S5/G5", 2, 0.0625}, {"S5/G5", 3, 0.166101351},
          {"S3/G3", 3, 0.205775476}, {"S2/G2", 3, 0.233416958}, {"S6/G6", 2, 0.458333333}, {"S2/G2", 2, 0.744680851}}},
        // The input-shaft pair shares the tangent of v[363].
        {373, 2934, 2935, 364,
         {{"S2/G2", 1, 0.139534884}, {"S6/G6", 1, 0.465116279}, {"S3/G3", 1, 0.558139535}, {"S5/G5", 1, 0.906976744}},
         {{"S6/G6", 3, 0.168677923}, {"S2/G2", 2, 0.139534884}, {"S2/G2", 3, 0.124730302}, {"S3/G3", 3, 0.154943084},
          {"S5/G5", 3, 0.166398492}, {"S6/G6", 2, 0.465116279}, {"S3/G3", 2, 0.558139535}, {"S5/G5", 2, 0.906976744}}},
        {372, 2936, 2935, 363,
         {{"S3/G3", 1, 0.441860465}, {"S5/G5", 1, 0.09302325600000005}, {"S6/G6", 1, 0.5348837209999999}, {"S2/G2", 1, 0.860465116}},
         {{"S5/G5", 2, 0.09302325600000005}, {"S6/G6", 3, -0.168677923}, {"S5/G5", 3, -0.166398492}, {"S3/G3", 3, -0.154943084},
          {"S2/G2", 3, -0.124730302}, {"S3/G3", 2, 0.441860465}, {"S6/G6", 2, 0.5348837209999999}, {"S2/G2", 2, 0.860465116}}},
    };
    return rows;
}

TEST_P(Families, BearingForces) {
    Evaluate();
    // Returns the value the model computed for the factor, not a new table look-up. An error in a
    // factor therefore shows in the mesh-factor rows and does not spread through the bearing rows.
    auto k = [&](const char* mesh, int which) {
        const MeshFactorRow& f = FactorsOf(mesh);
        return V(which == 1 ? f.k1 : which == 2 ? f.k2 : f.k3);
    };
    // Preloads over the oil temperature in degrees Celsius.
    Expect(1105, m.u(15) - 273.15, "temperature");
    Expect(1104, m.u(15) - 273.15, "temperature");
    Expect(1103, m.u(15) - 273.15, "temperature");
    // At the loaded 318.15 K the temperature is 45 °C, so this preload is 5114.9 - 45 * 52.914 =
    // 2733.77. The three temperature variables are equal; each feeds its own pair of preloads.
    Expect(415, 5114.9 - V(1105) * 52.914, "preload");
    Expect(414, 5114.9 - V(1105) * 52.914, "preload");
    Expect(402, 8598.2 - V(1104) * 79.911, "preload");
    Expect(401, 8598.2 - V(1104) * 79.911, "preload");
    Expect(383, 9809.4 - V(1103) * 73.806, "preload");
    Expect(382, 9809.4 - V(1103) * 73.806, "preload");
    for (const MagnitudeRow& r : Magnitudes) {
        const double k1 = k(r.mesh, 1), k2 = k(r.mesh, 2), k3 = k(r.mesh, 3);
        // The sign belongs to the k3 term alone. With the wrong one, the two rows of a pair would
        // change places in that term and both magnitudes would be off.
        const double second = k2 * r.b + r.sign * (k3 * r.c);
        Expect(r.F, std::sqrt((k1 * r.a) * k1 + second * second), std::string(r.mesh) + " force magnitude");
    }
    for (const AngleRow& r : Angles()) {
        double D = 0.0, N = 0.0;
        for (const FactorTerm& t : r.denominator) D += k(t.mesh, t.which) * t.coefficient;
        for (const FactorTerm& t : r.numerator) N += k(t.mesh, t.which) * t.coefficient;
        if (r.D >= 0) {
            Expect(r.D, D, "angle denominator");
            D = V(r.D);
        }
        // The product t·q stands in for 1/D: tanh(D) supplies the sign and |D| + 0.001 keeps the
        // division finite at D = 0. With D = 2 and N = 1 the angle is atan(0.964 * 0.4998) =
        // 0.449, against 0.464 for the exact quotient. The pair 373 and 372 takes its tangent from
        // one variable, but each keeps its own q.
        const double tangent = r.theta == 373 || r.theta == 372 ? std::tanh(V(363)) : std::tanh(D);
        Expect(r.q, 1 / (std::fabs(D) + 0.001), "angle q");
        Expect(r.t, tangent, "angle t");
        Expect(r.theta, std::atan(N * (V(r.t) * V(r.q))), "angle");
    }
    // Resultants by the cosine law.
    auto resultant = [&](int F, int cosine, double S) {
        return std::sqrt(V(F) * V(F) - ((V(F) + V(F)) * V(cosine)) * S + S * S);
    };
    Expect(2911, std::cos(1.1072161135897933 - (V(390) + V(388))), "cos v[2911]");
    Expect(460, resultant(381, 2911, V(377) + V(375) + V(379)), "resultant");
    Expect(2912, std::cos(1.1072161135897933 - (V(389) + V(387))), "cos v[2912]");
    Expect(458, resultant(380, 2912, V(376) + V(374) + V(378)), "resultant");
    Expect(2931, std::cos(V(407) + 1.0582175275897931 + V(409)), "cos v[2931]");
    Expect(468, resultant(392, 2931, V(396) + V(394) + V(398) + V(400)), "resultant");
    Expect(2932, std::cos(V(406) + 1.0582175275897931 + V(408)), "cos v[2932]");
    Expect(472, resultant(391, 2932, V(395) + V(393) + V(397) + V(399)), "resultant");
    Expect(417, std::sqrt(std::cos(V(424) + 0.763564773 - V(422)) * ((V(411) + V(411)) * V(413)) + V(411) * V(411) + V(413) * V(413)),
           "output-shaft resultant");
    Expect(416, std::sqrt(std::cos(V(423) + 0.763564773 - V(421)) * ((V(410) + V(410)) * V(412)) + V(410) * V(410) + V(412) * V(412)),
           "output-shaft resultant");
    auto inputResultant = [&](int cosine, double S1, double S2) {
        return std::sqrt(((V(cosine) + V(cosine)) * S1) * S2 + S1 * S1 + S2 * S2);
    };
    Expect(2937, std::cos(V(373) + 1.401868869 - V(371)), "cos v[2937]");
    Expect(362, inputResultant(2937, V(350) + V(348) + V(354) + V(356), V(358) + V(352) + V(360)), "input-shaft resultant");
    Expect(2938, std::cos(V(372) + 1.401868869 - V(370)), "cos v[2938]");
    Expect(361, inputResultant(2938, V(349) + V(347) + V(353) + V(355), V(357) + V(351) + V(359)), "input-shaft resultant");
    // Axial split.
    Expect(386, V(1327) - (V(1300) + V(1293) + V(1314)), "axial v[386]");
    // Acts as a smooth switch between two load cases. Towards 1, v[464] is v[460] * 0.31309 +
    // v[383]; towards -1 it is v[458] * 0.31368 + v[386] + v[383]. The constants in the load rows
    // are half of those here, because 1 + t and 1 - t each reach 2.
    Expect(2913, std::tanh(V(460) * 0.31308703819661865 - V(458) * 0.31367628607277287 - V(386)), "axial tanh");
    const double t1 = V(2913);
    Expect(464, (V(458) * 0.15683814303638643 + V(386) * 0.5) * (1 - t1) + ((V(460) * 0.15654351909830932) * (t1 + 1) + V(383)),
           "pinion 1 load v[464]");
    // The axial force acts on this side with the opposite sign and the complementary weight. For
    // any t1, v[464] - v[462] is v[386] plus the difference of the two preloads, which gives a
    // quick check when either formula is edited.
    Expect(462, (V(460) * 0.15654351909830932) * (t1 + 1) + V(382) + (V(458) * 0.15683814303638643) * (1 - t1) +
                    (-1 - t1) * (V(386) * 0.5),
           "pinion 1 load v[462]");
    Expect(405, V(1317) - (V(1272) + V(1265) + V(1279) + V(1286)), "axial v[405]");
    Expect(2933, std::tanh(V(468) * 0.31269543464665417 - V(472) * 0.29222676797194624 - V(405)), "axial tanh");
    const double t2 = V(2933);
    Expect(466, (V(472) * 0.14611338398597312 + V(405) * 0.5) * (1 - t2) + ((t2 + 1) * (V(468) * 0.15634771732332708) + V(402)),
           "pinion 2 load v[466]");
    Expect(470, (V(472) * 0.14611338398597312) * (1 - t2) + V(401) + (t2 + 1) * (V(468) * 0.15634771732332708) +
                    (-1 - t2) * (V(405) * 0.5),
           "pinion 2 load v[470]");
    Expect(420, -(V(1327) + V(1317)), "axial v[420]");
    // The same switch for the output shaft, where one constant serves both resultants. Towards 1
    // the loads follow v[417], towards -1 they follow v[416], and v[420] goes to v[419] or is
    // taken off v[418] accordingly.
    Expect(2922, std::tanh((V(417) - V(416)) * 0.3526093088857546 - V(420)), "axial tanh");
    const double t3 = V(2922);
    Expect(419, ((t3 + 1) * V(417) + (1 - t3) * V(416)) * 0.1763046544428773 + V(415) + (V(420) * 0.5) * (1 - t3),
           "output load v[419]");
    Expect(418, ((t3 + 1) * V(417) + (1 - t3) * V(416)) * 0.1763046544428773 + V(414) + (-1 - t3) * (V(420) * 0.5),
           "output load v[418]");
    Expect(369, V(1300) + V(1293) + V(1314) + V(1317) - V(405), "axial v[369]");
    // The remaining axial force is split in equal halves. These are magnitudes already, which is
    // why the SN3.txt row of the bearing losses reads v[367] directly; v[368] is the second load
    // of the A2.txt row.
    Expect(368, std::fabs(V(369) * 0.5), "axial v[368]");
    Expect(367, std::fabs(V(369) * 0.5), "axial v[367]");
    // Load lags, time constant 0.05 s.
    const int targets[8] = {458, 460, 462, 464, 466, 468, 470, 472};
    for (int i = 0; i < 8; ++i) Expect(2817 + i, (V(targets[i]) - X(14 + i)) * 20, "load lag rate");
}

// ---- drag and bearing losses ----

// A load of a pair element's "tab2" look-up: a constant, a value read as it
// stands, or the magnitude of a source stored in its own variable first.
struct PairLoad {
    // Three cases share this struct: kind 0 yields the constant, a source with stored at -1 is
    // used as it is, and otherwise |source| must first be found in v[stored].
    double constant;
    int stored;  // -1: none
    Ref source;  // kind 0: the constant
};
struct PairRow {
    const char* file;
    Ref w, a, b;  // w = a - b where a is given
    int n;
    // Decides the unit of the sign band: some rows give the speed in rad/s, others the rpm value
    // n. SN1.txt and N1.txt both turn at v[2883]; at 0.0332 rad/s the first gives -0.332, while
    // the second sees 0.317 rpm and gives -1.
    Ref signInput;
    int s;
    PairLoad loadA, loadB;
    int L, nm, D, sum, loss;
};
const PairRow Pairs[] = {
    {"SN3.txt", {'v', 2811}, {'x', 2}, {'x', 3}, 339, {'v', 2811}, 1258, {1000, -1, {}}, {0.0, -1, {'v', 367}}, 338, 335, 336, 341, 345},
    {"SN2.txt", {'v', 2810}, {'x', 3}, {'v', 2883}, 325, {'v', 2810}, 1257, {1000, -1, {}}, {1000, -1, {}}, 324, 320, 321, 327, 331},
    {"SN1.txt", {'v', 2883}, {}, {}, 307, {'v', 2883}, 1256, {1000, -1, {}}, {1000, -1, {}}, 305, 301, 302, 309, 313},
    {"T6.txt", {'v', 2886}, {}, {}, 287, {'v', 287}, 1255, {0.0, 283, {'v', 417}}, {0.0, 284, {'v', 419}}, 285, 281, 282, 289, 294},
    {"T5.txt", {'v', 2886}, {}, {}, 270, {'v', 270}, 1254, {0.0, 266, {'v', 416}}, {0.0, 267, {'v', 418}}, 268, 264, 265, 272, 277},
    {"T4.txt", {'v', 2809}, {}, {}, 253, {'v', 253}, 1253, {0.0, 249, {'x', 19}}, {0.0, 250, {'x', 18}}, 251, 247, 248, 255, 260},
    {"T3.txt", {'v', 2809}, {}, {}, 235, {'v', 235}, 1252, {0.0, 231, {'x', 21}}, {0.0, 232, {'x', 20}}, 233, 229, 230, 237, 243},
    {"T2.txt", {'v', 2808}, {}, {}, 218, {'v', 218}, 1251, {0.0, 214, {'x', 15}}, {0.0, 215, {'x', 17}}, 216, 212, 213, 220, 225},
    {"T1.txt", {'v', 2808}, {}, {}, 200, {'v', 200}, 1250, {0.0, 196, {'x', 14}}, {0.0, 197, {'x', 16}}, 198, 194, 195, 202, 208},
    {"N9.txt", {'v', 2807}, {'x', 3}, {'x', 2}, 186, {'v', 186}, 1249, {1000, -1, {}}, {1000, -1, {}}, 184, 180, 181, 188, 192},
    {"N8.txt", {'v', 2806}, {'x', 3}, {'x', 2}, 168, {'v', 168}, 1248, {1000, -1, {}}, {1000, -1, {}}, 166, 162, 163, 170, 174},
    {"N7.txt", {'x', 2}, {}, {}, 147, {'v', 147}, 1247, {1000, -1, {}}, {1000, -1, {}}, 144, 140, 141, 149, 154},
    {"N6.txt", {'x', 2}, {}, {}, 125, {'v', 125}, 1246, {1000, -1, {}}, {1000, -1, {}}, 123, 119, 120, 127, 132},
    {"N1.txt", {'v', 2883}, {}, {}, 104, {'v', 104}, 1245, {1000, -1, {}}, {1000, -1, {}}, 103, 99, 100, 106, 111},
    {"A2.txt", {'x', 3}, {}, {}, 84, {'v', 84}, 1244, {0.0, 80, {'v', 362}}, {0.0, 81, {'v', 368}}, 82, 78, 79, 86, 91},
    {"A1.txt", {'x', 2}, {}, {}, 67, {'v', 67}, 1243, {0.0, 64, {'v', 361}}, {0, -1, {}}, 66, 62, 63, 69, 74},
};

enum class SingleKind { SpeedViscosity, PressureSpeed, Speed1D };
struct SingleRow {
    const char* file;
    SingleKind kind;
    int pressure;  // v index of the line pressure, for PressureSpeed
    Ref w;
    int n, nm, value;
    Ref signInput;
    int s, loss;
};
// The rows come in pairs of equal tables for OS.txt and SR.txt, so several differ in nothing but
// their variables. The full index of the loss is therefore added to the failure text.
const SingleRow Singles[] = {
    {"DF1.txt", SingleKind::SpeedViscosity, -1, {'v', 2886}, 1138, 1137, 1140, {'v', 2886}, 1338, 1145},
    {"OS.txt", SingleKind::Speed1D, -1, {'v', 2886}, 1092, 1090, 1334, {'v', 2886}, 1335, 1098},
    {"OS.txt", SingleKind::Speed1D, -1, {'v', 2886}, 1080, 1078, 1332, {'v', 2886}, 1333, 1086},
    {"IP1.txt", SingleKind::SpeedViscosity, -1, {'v', 2883}, 1150, 1149, 1152, {'v', 2883}, 1339, 1157},
    {"SR.txt", SingleKind::PressureSpeed, 1124, {'v', 2883}, 1123, 1120, 1126, {'v', 2883}, 1337, 1131},
    {"SR.txt", SingleKind::PressureSpeed, 1109, {'v', 2883}, 1108, 1106, 1111, {'v', 2883}, 1336, 1116},
    {"OS.txt", SingleKind::Speed1D, -1, {'v', 2883}, 1068, 1065, 1330, {'v', 2883}, 1331, 1074},
};

TEST_P(Families, DragAndBearingLosses) {
    Evaluate();
    const double nu = m.u(12);
    // Checks the stored magnitude on the way and returns the model's value, so the bearing-loss
    // row that follows uses exactly what the model looked up.
    auto load = [&](const PairLoad& l, const std::string& what) {
        if (l.source.kind == 0) return l.constant;
        if (l.stored < 0) return R(l.source);
        Expect(l.stored, Mag(R(l.source)), what + " load magnitude");
        return V(l.stored);
    };
    for (const PairRow& p : Pairs) {
        const std::string e = p.file;
        // The speed is checked here if the row names its two operands; otherwise it is a state or
        // a variable that another row covers.
        if (p.a.kind) Expect(p.w, R(p.a) - R(p.b), e + " speed");
        Expect(p.n, R(p.w) * K, e + " n");
        Expect(p.s, Sgn(R(p.signInput)), e + " sign");
        Expect(p.nm, Mag(V(p.n)), e + " nm");
        // For the pair elements the viscosity is the first axis of "tab1" and the speed the
        // second. The second table depends on the two loads alone.
        Expect(p.D, Distinct2D(p.file, "tab1", nu, V(p.nm)), e + " drag");
        const double a = load(p.loadA, e), b = load(p.loadB, e);
        Expect(p.L, Distinct2D(p.file, "tab2", a, b), e + " bearing loss");
        Expect(p.sum, V(p.L) + V(p.D), e + " L + D");
        Expect(p.loss, V(p.s) * V(p.sum), e + " loss");
    }
    for (const SingleRow& r : Singles) {
        const std::string e = std::string(r.file) + " v[" + std::to_string(r.loss) + "]";
        Expect(r.n, R(r.w) * K, e + " n");
        Expect(r.nm, Mag(V(r.n)), e + " nm");
        const double nm = V(r.nm);
        // The axis order changes with the kind: speed before viscosity, but pressure before speed.
        // The one-dimensional kind ignores both pressure and viscosity.
        const double value = r.kind == SingleKind::SpeedViscosity  ? Distinct2D(r.file, "tab1", nm, nu)
                             : r.kind == SingleKind::PressureSpeed ? Distinct2D(r.file, "tab1", V(r.pressure), nm)
                                                                   : Distinct1D(r.file, "tab1", nm);
        Expect(r.value, value, e + " table");
        Expect(r.s, Sgn(R(r.signInput)), e + " sign");
        Expect(r.loss, V(r.s) * V(r.value), e + " loss");
    }
    // The clutch drag stacks.
    Expect(2805, X(3) - V(2883), "clutch 2 slip");
    Expect(44, V(2883) * K, "clutch 2 v[44]");
    Expect(43, V(2805) * K, "clutch 2 slip rpm");
    Expect(1242, Sgn(V(2805)), "clutch 2 drag sign");
    // The input speed enters the stack as a magnitude, the slip with its sign. The drag sign comes
    // from the slip in rad/s, not from its rpm value.
    Expect(42, Mag(V(44)), "clutch 2 |rpm|");
    Expect(46, DistinctViscosityStack("CL2.txt", V(42), V(43), nu), "clutch 2 drag");
    Expect(51, V(1242) * V(46), "clutch 2 drag torque");
    Expect(33, V(2883) * K, "clutch 1 v[33]");
    Expect(32, V(2804) * K, "clutch 1 slip rpm");
    Expect(1241, Sgn(V(2804)), "clutch 1 drag sign");
    Expect(31, Mag(V(33)), "clutch 1 |rpm|");
    Expect(35, DistinctViscosityStack("CL1.txt", V(31), V(32), nu), "clutch 1 drag");
    Expect(40, V(1241) * V(35), "clutch 1 drag torque");
    // The oil pump: the signed input speed in rpm and the pump pressure.
    Expect(1195, V(2883) * K, "pump speed");
    Expect(1198, DistinctViscosityStack("OP.txt", V(1195), X(58), nu), "pump stack");
    // The pump uses a tanh in place of the banded sign: at 0.0332 rad/s the argument is -0.332 and
    // the factor -0.320. The stack itself gets the signed speed, with no magnitude taken first.
    Expect(1199, V(2883) * -10, "pump v[1199]");
    Expect(1200, std::tanh(V(1199)), "pump tanh");
    Expect(494, V(1200) * V(1198), "pump torque");
    // The output-side sums of the splash and bearing losses.
    Expect(286, -(V(1098) + V(294)), "v[286]");
    Expect(269, -(V(1086) + V(277)), "v[269]");
}

// ---- balances of the input, the shafts and the output ----

TEST_P(Families, ShaftAndInputBalances) {
    // The two seal elements and the two output splash elements read one
    // table each by design; other tables in their slots tell them apart.
    ReplaceTable2D(53, "SN1.txt", "tab2");
    ReplaceTable1D(58, "G9K.txt", "tab3");
    ASSERT_NE(m.object(53), nullptr);
    ASSERT_NE(m.object(58), nullptr);
    Evaluate();
    // Guards the purpose of the replacements: if the losses came out equal, the balances below
    // could not tell the terms apart, so the test stops here instead of passing without meaning.
    ASSERT_NE(V(1131), V(1116));
    ASSERT_NE(V(1098), V(1086));
    // Start of a chain of partial sums that runs to the rotor load v[56]. Each link flips or keeps
    // the sign as the model stores it. Followed through, the clutch torques and drags reach v[56]
    // with a plus sign, opposite to their effect on the shaft accelerations below.
    Expect(1046, -(V(51) + V(40) + V(331) + V(434) + V(446)), "B1");
    // v[2884] is 100 times x[1] - x[12], so this product restores that difference: at the Turning
    // probe 279 * 0.01 = 2.79.
    Expect(1045, V(2884) * 0.01 - V(1046), "B2");
    Expect(1122, V(1157) + V(313) - V(1045), "B3");
    Expect(1121, -(V(1131) + V(1122)), "B4");
    Expect(1107, V(1121) - V(1116), "B5");
    Expect(1067, -(m.d(18) + V(1107)), "B6");
    Expect(1066, -(V(1074) + V(1067)), "B7");
    Expect(56, V(1066) - V(111), "B8 rotor load");
    Expect(29, X(1) - X(0), "K0 slip");
    // This sign has a band of 0.2, twice the default. At the Turning probe the slip is 6.6 rad/s,
    // so the sign is -1 and the torque 42: the rotor gets 12.5 - 42 = -29.5 and the flywheel (15 +
    // 42) * 2.5 = 142.5. The same torque thus brakes one side and drives the other.
    Expect(1340, Sgn(V(29), 0.2), "K0 sign");
    Expect(16, -(X(9) * V(1340)), "K0 torque");
    Expect(24, X(5) - V(16), "rotor torque");
    Expect(2802, (V(24) - V(56)) * 1000, "rotor acceleration");
    Expect(2800, (m.u(13) + V(16)) * 2.5, "flywheel acceleration");
    // Odd shaft.
    Expect(167, V(331) + V(51) + V(446) - V(345), "E1");
    Expect(185, V(174) + V(167), "E2");
    Expect(1050, V(192) + V(185), "E3");
    // Sums the mesh torques of S5, S3, S1 and S7, the sets whose Drags rows name x[3] as their
    // shaft; E6 takes the four sets on x[2].
    Expect(1051, V(91) - (m.d(6) + m.d(0) + m.d(8) + m.d(12)), "E4");
    Expect(2885, (V(1051) + V(1050)) * 100, "E5 odd-shaft acceleration");
    // Even shaft.
    Expect(1040, -(m.d(4) + m.d(2) + m.d(10) + m.d(14)), "E6");
    Expect(124, V(345) + V(40) + V(434) - (V(192) + V(174)), "E7");
    Expect(145, V(132) + V(124), "E8");
    Expect(146, -(V(154) + V(145)), "E9");
    Expect(1039, V(74) - V(146), "E10");
    Expect(2882, (V(1040) + V(1039)) * 100, "E11 even-shaft acceleration");
    // Output.
    // The output's two splash losses, each through its own balance term.
    Expect(286, -(V(1098) + V(294)), "T6 output loss");
    Expect(269, -(V(1086) + V(277)), "T5 output loss");
    Expect(1056, V(1145) - (V(999) + V(269) + V(1031)), "O11");
    Expect(1057, V(2887) * 0.01 - V(1056), "O12");
    Expect(59, -(V(1057) + V(286)), "O13");
    Expect(2892, (V(59) - V(1165)) * 100, "O14");
    // The rate of the relative speed x[4]: the filtered acceleration of the drive-shaft input
    // minus the output acceleration just computed.
    Expect(2897, V(2898) - V(2892), "O15");
}

// ---- input block, lags, limiters and the derivative stores ----

struct DerivativeRow {
    int der;
    Ref source;
};
// Lists where each of the 59 state derivatives comes from. Entries that name a state are plain
// integrators, such as der[50] = x[2]. The gear sets come in threes, in the order gear-loss,
// torque and force lag.
const DerivativeRow DerivativeStores[] = {
    {0, {'v', 2800}},  {1, {'v', 2802}},  {2, {'v', 2882}},  {3, {'v', 2885}},  {4, {'v', 2897}},  {5, {'v', 2799}},
    {6, {'x', 0}},     {7, {'v', 2801}},  {8, {'x', 1}},     {9, {'v', 2803}},  {10, {'v', 2812}}, {11, {'v', 2813}},
    {12, {'v', 2815}}, {13, {'v', 2816}}, {14, {'v', 2817}}, {15, {'v', 2818}}, {16, {'v', 2819}}, {17, {'v', 2820}},
    {18, {'v', 2821}}, {19, {'v', 2822}}, {20, {'v', 2823}}, {21, {'v', 2824}}, {22, {'v', 2825}},
    {23, {'v', 2826}}, {24, {'v', 2829}}, {25, {'v', 2830}},  // S3/G3
    {26, {'v', 2833}}, {27, {'v', 2836}}, {28, {'v', 2837}},  // S6/G6
    {29, {'v', 2840}}, {30, {'v', 2843}}, {31, {'v', 2844}},  // S2/G2
    {32, {'v', 2847}}, {33, {'v', 2850}}, {34, {'v', 2851}},  // S5/G5
    {35, {'v', 2853}}, {36, {'v', 2856}}, {37, {'v', 2857}},  // S1/G1
    {38, {'v', 2860}}, {39, {'v', 2863}}, {40, {'v', 2864}},  // Srev/Grev
    {41, {'v', 2867}}, {42, {'v', 2869}}, {43, {'v', 2870}},  // S7/G7
    {44, {'v', 2873}}, {45, {'v', 2876}}, {46, {'v', 2877}},  // S4/G4
    {47, {'v', 2879}}, {48, {'v', 2880}}, {49, {'v', 2881}}, {50, {'x', 2}},    {51, {'x', 3}},    {52, {'v', 2888}},
    {53, {'v', 2889}}, {54, {'v', 2890}}, {55, {'v', 2893}}, {56, {'x', 4}},    {57, {'v', 2894}}, {58, {'v', 2895}},
};

TEST_P(Families, InputBlockLimitersAndDerivativeStores) {
    Evaluate();
    const double u0 = m.u(0);
    Expect(1196, m.u(16) * 0.001, "D4 line pressure kPa");
    Expect(2895, (V(1196) - X(58)) * 100, "D5 oil-pump pressure lag");
    Expect(2894, (m.u(18) - X(57)) * 100, "D6 electric-pump lag");
    Expect(1178, X(1) * K, "D7 rotor rpm");
    // Torque limits of the machine, held outside their map.
    Expect(1184, DistinctHeld2D("Motor_MaxTrqMap.txt", "Regeneration", V(1178), m.u(20)), "M1 regeneration limit");
    Expect(1190, std::max(u0, V(1184)), "M2");
    Expect(1187, DistinctHeld2D("Motor_MaxTrqMap.txt", "powring", V(1178), m.u(20)), "M3 motoring limit");
    Expect(1189, std::min(u0, V(1187)), "M4");
    // Zero counts as motoring. A demand of 0 therefore takes v[1189] and a demand of -20 takes
    // v[1190], and the stored condition has to agree with that choice.
    EXPECT_EQ(m.iv(265), u0 >= 0 ? 1 : 0);
    Expect(1191, u0 >= 0 ? V(1189) : V(1190), "B16 limited demand");
    Expect(2799, (V(1191) - X(5)) * 100, "B17 motor lag");
    // Drive shaft and output motion.
    Expect(1172, X(4) * 1000, "O1");
    Expect(1171, X(56) * 10000, "O2");
    Expect(1165, -(V(1172) + V(1171)), "O3 drive-shaft torque");
    Expect(2898, (m.u(14) - X(54)) * 100, "O4");
    Expect(2896, m.u(14), "O5");
    Expect(2889, V(2896) - X(4), "O6 output speed");
    Expect(2890, (m.u(14) - X(54)) * 100, "O6 filter rate");
    // Each triple holds an angle, its speed and a filtered acceleration: x[55] integrates u[14],
    // x[53] integrates v[2889] and x[52] integrates x[1]. The comparison is exact because the
    // values are copied, not computed again.
    const double motions[3][3] = {{X(55), m.u(14), V(2898)}, {X(53), V(2889), V(2887)}, {X(52), X(1), V(2884)}};
    for (int a = 0; a < 3; ++a)
        for (int e = 0; e < 3; ++e) EXPECT_EQ(m.A(33 + a).realValues[e], motions[a][e]) << "A[" << 33 + a << "](" << e + 1 << ")";
    // Line pressure and the clutch-capacity limiters.
    Expect(1124, X(22) * 0.001, "C1");
    Expect(1109, X(22) * 0.001, "C2");
    // The two paths cross the numbering: u[2] goes through v[1061] into x[11], the capacity of
    // clutch 2, and u[3] through v[1060] into x[10], that of clutch 1. A capacity of 600 enters as
    // 500 and one of -5 as 0.
    Expect(1061, Limit(m.u(2), 0, 500), "C3 limiter on u[2]");
    Expect(1060, Limit(m.u(3), 0, 500), "C4 limiter on u[3]");
    Expect(2825, (m.u(16) - X(22)) * 100, "O7");
    Expect(2887, (V(2889) - X(13)) * 100, "O8");
    Expect(2886, V(2889), "O9");
    Expect(2816, (V(2889) - X(13)) * 100, "I1");
    Expect(2884, (X(1) - X(12)) * 100, "I2");
    Expect(2883, X(1), "I3");
    // The clutches.
    Expect(2815, (X(1) - X(12)) * 100, "C5");
    Expect(2814, X(3) - V(2883), "C6");
    // The gain makes the torque change sign smoothly within a few mrad/s of slip. At a slip of
    // 0.0056 rad/s the argument is -1.96 and the tanh -0.961, so clutch 2 carries -91.3 of its 95;
    // at the Turning probe it is fully saturated.
    Expect(444, V(2814) * -350, "C7");
    Expect(445, std::tanh(V(444)), "C8");
    Expect(446, X(11) * V(445), "C9 clutch 2 torque");
    Expect(2813, (V(1061) - X(11)) * 100, "C10");
    Expect(2804, X(2) - V(2883), "C11 slip");
    Expect(432, V(2804) * -350, "C11");
    Expect(433, std::tanh(V(432)), "C11 tanh");
    Expect(434, X(10) * V(433), "C11 clutch 1 torque");
    Expect(2812, (V(1060) - X(10)) * 100, "C12");
    Expect(2893, m.u(14), "drive-shaft integrator rate");
    Expect(2888, X(1), "input integrator rate");
    // This lag is half as fast as its neighbours: (60 - 42) * 50 = 900, whereas the actuator lag
    // multiplies its difference by 100.
    Expect(2803, (m.u(1) - X(9)) * 50, "B9 K0 capacity lag");
    Expect(2801, (m.u(17) - X(7)) * 100, "B13 actuator lag");
    // Speed differences of the drag elements.
    Expect(2811, X(2) - X(3), "v[2811]");
    Expect(2810, X(3) - V(2883), "v[2810]");
    Expect(2807, X(3) - X(2), "v[2807]");
    Expect(2806, X(3) - X(2), "v[2806]");
    // Exact equality, since a derivative must be the stored value itself. This ties the rates
    // checked above to the slots in which the integrator finds them.
    for (const DerivativeRow& r : DerivativeStores)
        EXPECT_EQ(m.der(r.der), R(r.source)) << "der[" << r.der << "] at " << GetParam().name;
}

// The four probes give four runs of each test. The last argument makes the probe name part of the
// test name, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Probes, Families,
    ::testing::Values(Probe{"Creeping", 2e-06, 2.5e-05, 30.0, {600.0, -5.0}},
                      Probe{"InsideTheSignBands", 0.04, 1.78e-05, -20.0, {210.0, 170.0}},
                      Probe{"Turning", 30.0, 9e-05, 1000.0, {-3.0, 700.0}},
                      // Below 1e-06 rpm the speed limiters hold their lower bound.
                      Probe{"AlmostAtRest", 5e-08, 5e-06, 0.0, {500.0, 0.0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
