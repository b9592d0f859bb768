// Derivatives against central differences: for every curve kind and continuation,
// the three-curve operations, and tables of one, two and three axes, the first
// and second derivatives agree with differences of the value and of the first
// derivative.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "CurveTestSupport.h"
#include "curves/CurveFamilies.h"
#include "curves/TableMapInterface.h"

namespace {

// Central difference of f at x with step h.
double Central(const std::function<double(double)>& f, double x, double h) {
    // The truncation error grows with h squared and the rounding error shrinks with h. At h = 1e-6
    // and values near 1, rounding adds about 1e-16 / 1e-6 = 1e-10, far below the tolerance in
    // ExpectAgrees. Both x - h and x + h have to lie on the same smooth piece, or the quotient
    // mixes two slopes.
    return (f(x + h) - f(x - h)) / (2.0 * h);
}

// The tolerance is absolute near zero and relative for large derivatives: an exact value of 0
// allows 2e-6, one of 50 allows 2e-6 · 51 = 1.02e-4. It scales with the exact argument only, so
// the two numbers are not interchangeable.
void ExpectAgrees(double exact, double difference, const std::string& what) {
    EXPECT_NEAR(exact, difference, 2e-6 * (1.0 + std::fabs(exact))) << what;
}

// Breakpoints 0, 1, 2.5, 4 with segment data for every kind: node slopes (or
// moments), and corners rounded over about 0.2 around each node.
CurveSetData CurveOfKind(CurveKind kind, std::uint8_t flags, std::size_t curves = 1) {
    std::vector<std::vector<double>> y;
    // The ordinates depend on k, so the curves of a set differ and mixing them up changes the
    // result: curve 0 gets 0, 1, 0.5, 2 and curve 2 gets 0.2, 0.4, 0.9, 1.8.
    for (std::size_t k = 0; k < curves; ++k)
        y.push_back({0.1 * k, 1.0 - 0.3 * k, 0.5 + 0.2 * k, 2.0 - 0.1 * k});
    CurveSetData data({0, 1, 2.5, 4}, y, kind, flags);
    for (std::size_t k = 0; k < curves; ++k) {
        // Stores one coefficient array of curve k, with one entry per breakpoint. The coefficients
        // are the same for every k; only the ordinates tell the curves apart.
        auto set = [&](int array, std::vector<double> v) { data.Coef(k, array) = v; };
        switch (kind) {
            case KindCubic: set(0, {0.8, -0.3, 0.6, 1.1}); break;
            case KindHyperbolicCorner:
                set(0, {0.3, 0.3, 0.3, 0.3});
                set(1, {2, 2, 2, 2});
                set(2, {0.08, 0.08, 0.08, 0.08});
                set(3, {0.2, 0.2, 0.2, 0.2});
                set(4, {0.5, -0.5, 0.5, 0.5});
                break;
            case KindCircularCorner: {
                // A circle of radius r that touches two lines of slope -1 and 1 through the origin
                // has its centre at height r·√2 (0.283) and meets them at x = ±r/√2 (±0.141).
                // Changing r alone keeps these numbers consistent. The second node is the same
                // corner upside down, hence its opposite signs.
                const double r = 0.2, t = r / std::sqrt(2.0);
                set(0, {-1, 1, -1, -1});
                set(1, {1, -1, 1, 1});
                set(2, {0, 0, 0, 0});
                set(3, {r * std::sqrt(2.0), -r * std::sqrt(2.0), r * std::sqrt(2.0), r * std::sqrt(2.0)});
                set(4, {r * r, r * r, r * r, r * r});
                set(5, {-t, -t, -t, -t});
                set(6, {t, t, t, t});
                break;
            }
            // Each entry of the second array repeats the following node's entry in the first one
            // (2, -0.5, 1), so neighbouring corners agree about the segment between them.
            case KindParabolicCorner:
                set(0, {-1, 2, -0.5, 1});
                set(1, {2, -0.5, 1, 1.5});
                set(2, {0.2, 0.2, 0.2, 0.2});
                break;
            // The linear and constant kinds get no coefficient arrays; breakpoints and ordinates
            // are all that is set for them.
            default: break;
        }
    }
    return data;
}

// Points away from breakpoints, corner zone edges and the node switch midway.
const double Inside[] = {0.07, 0.93, 1.06, 1.4, 2.0, 2.44, 2.58, 3.0, 3.6, 3.95};

// One way of continuing a curve, with the x values to test under it. The points are tied to the
// flags and to the breakpoints 0 to 4, so a change to either calls for new points.
struct Continuation {
    const char* name;
    std::uint8_t flags;
    std::vector<double> points;
};

const Continuation Continuations[] = {
    {"inside", 0, {std::begin(Inside), std::end(Inside)}},
    {"extrapolated", FlagExtrapolate, {4.6, 5.5, -0.7, -2.0}},
    {"periodic", FlagPeriodic, {4.93, 5.4, 7.6, -5.56, -1.0, -3.07}},
    {"mirrored", FlagPointSymmetric, {-0.93, -1.4, -2.44, -3.6, -3.0}},
    {"mirrored and extrapolated", FlagPointSymmetric | FlagExtrapolate, {-0.93, -2.44, -4.6, -6.0}},
};

struct Properties : ::testing::Test {
    CurveContext owned;
    // Members are initialised in declaration order, so owned has to stay above this line.
    RuntimeContext* context = owned.context;
    // One state goes through all evaluations of a test, across rebuilt sets and jumps in x, and is
    // not reset between them. Each test starts with a new one, since the framework constructs a
    // fixture per test.
    CurveState state{-1, 0, 0, 0};
};

TEST_F(Properties, CurveDerivatives) {
    Trapped(context, [&] {
        for (CurveKind kind : {KindLinear, KindCubic, KindConstant, KindHyperbolicCorner, KindCircularCorner,
                               KindParabolicCorner})
            for (const Continuation& c : Continuations) {
                CurveSetData data = CurveOfKind(kind, c.flags);
                // The test never frees this pointer; data stays in scope for as long as set is
                // used.
                const CurveSet* set = data.Build();
                auto value = [&](double x) { return CurveValue(set, &state, context, nullptr, x, 0, false); };
                auto first = [&](double x) { return CurveDerivative(set, &state, context, nullptr, x, 0, false); };
                auto second = [&](double x) { return CurveSecondDerivative(set, &state, context, nullptr, x, 0); };
                for (double x : c.points) {
                    // The kind appears as its enumerator number in failure messages.
                    std::string what = "kind " + std::to_string(kind) + ", " + c.name + ", x = " + std::to_string(x);
                    Trapped(context, [&] {
                        ExpectAgrees(first(x), Central(value, x, 1e-6), what + " (first)");
                        // The second derivative is compared with differences of the exact first
                        // derivative, not with a second difference of the value. Dividing rounding
                        // of 1e-16 by h² = 1e-12 would leave an error near 1e-4, above the
                        // tolerance. A failure here is therefore only meaningful once the check
                        // above passes.
                        ExpectAgrees(second(x), Central(first, x, 1e-6), what + " (second)");
                        return 0;
                    });
                }
            }
    });
}

// Branches relative to a point-symmetric centre, and the centre, on both sides.
TEST_F(Properties, ThreeCurveDerivatives) {
    Trapped(context, [&] {
        for (CurveKind kind : {KindCubic, KindParabolicCorner, KindLinear}) {
            CurveSetData data = CurveOfKind(kind, FlagPointSymmetric | FlagExtrapolate, 3);
            const CurveSet* set = data.Build(CurveSetTypeHysteresis);
            using Op = double (*)(double, std::int32_t, const CurveSet*, CurveState*, RuntimeContext*, double*);
            // Wrapping each call in a function of x alone lets operations with different parameter
            // lists share one loop. The cast to Op fixes which signature of
            // SymmetricBranchDerivative is called.
            struct {
                const char* name;
                std::function<double(double)> value, first, second;
            } ops[] = {
                {"branch 1", [&](double x) { return SymmetricBranch1Value(x, set, &state, context); },
                 [&](double x) { return SymmetricBranch1Derivative(x, set, &state, context); },
                 [&](double x) { return SymmetricBranch1SecondDerivative(x, set, &state, context); }},
                {"branch 2", [&](double x) { return SymmetricBranchValue(x, 0, set, &state, context, nullptr); },
                 [&](double x) { return static_cast<Op>(SymmetricBranchDerivative)(x, 0, set, &state, context, nullptr); },
                 [&](double x) { return SymmetricBranchSecondDerivative(x, 0, set, &state, context, nullptr); }},
                {"centre", [&](double x) { return SymmetricCentreValue(x, set, &state, context, nullptr); },
                 [&](double x) { return SymmetricCentreDerivative(x, set, &state, context, nullptr); },
                 [&](double x) { return SymmetricCentreSecondDerivative(x, set, &state, context, nullptr); }},
            };
            // The points cover the original range, its mirror image, and -5.0 beyond the mirrored
            // end at -4, where the extrapolation flag matters.
            for (auto& op : ops)
                for (double x : {1.4, 2.44, 3.6, -0.93, -1.4, -3.6, -5.0}) {
                    std::string what = std::string(op.name) + ", kind " + std::to_string(kind) + ", x = " + std::to_string(x);
                    Trapped(context, [&] {
                        ExpectAgrees(op.first(x), Central(op.value, x, 1e-6), what + " (first)");
                        ExpectAgrees(op.second(x), Central(op.first, x, 1e-6), what + " (second)");
                        return 0;
                    });
                }
        }
    });
}

// Tables over u in {0, 1, 2.5}, v in {10, 20, 35}, w in {-1, 1, 2}.
TableMapData MapOf(std::size_t axes, CurveKind firstKind, std::uint8_t firstFlags, std::uint8_t laterFlags) {
    std::vector<double> u{0, 1, 2.5}, v{10, 20, 35}, w{-1, 1, 2};
    // A table of one axis keeps a single v entry, so the value loops below still run once for v.
    if (axes < 2) v = {15};
    if (axes < 3) w = {};
    // An empty w counts as one layer, giving 3, 9 or 27 values for one, two or three axes.
    std::size_t n2 = w.empty() ? 1 : w.size();
    std::vector<double> y;
    // u runs fastest and w slowest, so the value for (i, j, k) sits at i + 3·(j + 3·k) in the full
    // table. The sine of a sum and the i·j term couple the axes, which keeps the mixed partials
    // from vanishing throughout.
    for (std::size_t k = 0; k < n2; ++k)
        for (std::size_t j = 0; j < v.size(); ++j)
            for (std::size_t i = 0; i < u.size(); ++i)
                y.push_back(3.0 * std::sin(1.3 * i + 0.7 * j + 0.4 * k + 0.2) + double(i * j) + 0.5 * k);
    TableMapData data(u, v, w, y);
    // Only the first axis changes its kind; the later ones are linear in every table.
    data.axes = {TableAxisDescriptor{firstKind, firstFlags}, TableAxisDescriptor{KindLinear, laterFlags},
                 TableAxisDescriptor{KindLinear, laterFlags}};
    // Three entries, one per u breakpoint. The middle one changes with l, from -0.4 upwards, so
    // the lines differ in shape as well as in height.
    for (std::size_t l = 0; l < data.lines.size(); ++l) data.Coef(l, 0) = {0.5, -0.4 + 0.1 * l, 0.9};
    return data;
}

TEST_F(Properties, TableMapPartials) {
    Trapped(context, [&] {
        struct Point {
            double u, v, w;
        };
        const Point inside[] = {{0.3, 13, 0.2}, {1.7, 27, 1.5}, {2.2, 31, -0.4}};
        // The first point is above the range on every axis, the second below it.
        const Point extrapolated[] = {{2.9, 38, 2.6}, {-0.6, 7, -1.7}};
        // The first two points are below the range on all axes, the third only in v, and the last
        // in u and w, so mirrored and ordinary coordinates also occur together.
        const Point mirrored[] = {{-0.3, 7, -1.8}, {-1.7, -20, -3.5}, {2.2, 4, 0.5}, {-3.1, 13, -5.2}};
        // points is a bare pointer, so count must not exceed the length of its array. A smaller
        // count uses just the leading points: the periodic case takes only u = 2.9, which is 0.4
        // after one period of 2.5.
        struct Case {
            const char* name;
            std::uint8_t firstFlags, laterFlags;
            const Point* points;
            std::size_t count;
        } cases[] = {
            {"inside", 0, 0, inside, 3},
            {"extrapolated", FlagExtrapolate, FlagExtrapolate, extrapolated, 2},
            {"mirrored", FlagExtrapolate | FlagPointSymmetric, FlagExtrapolate | FlagPointSymmetric, mirrored, 4},
            {"periodic first axis", FlagPeriodic, 0, extrapolated, 1},
        };
        // The v axis spans 25 against 2.5 and 3 for the others, so its step is ten times larger.
        const double hu = 1e-6, hv = 1e-5, hw = 1e-6;
        for (std::size_t axes : {1u, 2u, 3u})
            for (CurveKind kind : {KindLinear, KindConstant, KindCubic})
                for (const Case& c : cases) {
                    TableMapData data = MapOf(axes, kind, c.firstFlags, c.laterFlags);
                    const TableMap* t = data.Build();
                    auto ref = data.Ref();
                    for (std::size_t p = 0; p < c.count; ++p) {
                        const Point at = c.points[p];
                        std::string what = std::to_string(axes) + " axes, kind " + std::to_string(kind) + ", " + c.name +
                                           " at (" + std::to_string(at.u) + ", " + std::to_string(at.v) + ", " +
                                           std::to_string(at.w) + ")";
                        Trapped(context, [&] {
                            // Tables of one axis also go through the two-axis functions, and at.w
                            // is then unused apart from the message.
                            if (axes < 3) {
                                auto f = [&](double u, double v) { return TableMapValue2D(u, v, t, ref, nullptr, context); };
                                auto fu = [&](double u, double v) {
                                    return TableMapPartials2D(t, ref, context, nullptr, u, v, 1, 0);
                                };
                                auto fv = [&](double u, double v) {
                                    return TableMapPartials2D(t, ref, context, nullptr, u, v, 0, 1);
                                };
                                // A single flag asks for the second partial along that axis, and
                                // two flags for the mixed one: (1, 0) is compared with f_uu and
                                // (1, 1) with f_uv.
                                auto fuu = TableMapSecondPartials2D(t, ref, context, nullptr, at.u, at.v, 1, 0);
                                auto fuv = TableMapSecondPartials2D(t, ref, context, nullptr, at.u, at.v, 1, 1);
                                ExpectAgrees(fu(at.u, at.v), Central([&](double u) { return f(u, at.v); }, at.u, hu),
                                             what + " f_u");
                                ExpectAgrees(fv(at.u, at.v), Central([&](double v) { return f(at.u, v); }, at.v, hv),
                                             what + " f_v");
                                ExpectAgrees(fuu, Central([&](double u) { return fu(u, at.v); }, at.u, hu), what + " f_uu");
                                // The mixed partial comes from varying v in f_u, so it takes the
                                // step of v, not of u.
                                ExpectAgrees(fuv, Central([&](double v) { return fu(at.u, v); }, at.v, hv), what + " f_uv");
                            } else {
                                auto f = [&](double u, double v, double w) {
                                    return TableMapValue3D(t, ref, context, nullptr, u, v, w);
                                };
                                // Turns an axis number into the three flags, exactly one of which
                                // is 1.
                                auto partial = [&](double u, double v, double w, int axis) {
                                    return TableMapPartials3D(t, ref, context, nullptr, u, v, w, axis == 0, axis == 1,
                                                              axis == 2);
                                };
                                // The flags follow the two-axis pattern: (1, 0, 0) is f_uu, (0, 1,
                                // 1) is f_vw. The point is fixed at the current one, since second
                                // partials are not differenced further.
                                auto second = [&](int a, int b, int cc) {
                                    return TableMapSecondPartials3D(t, ref, context, nullptr, at.u, at.v, at.w, a, b, cc);
                                };
                                ExpectAgrees(partial(at.u, at.v, at.w, 0),
                                             Central([&](double u) { return f(u, at.v, at.w); }, at.u, hu), what + " f_u");
                                ExpectAgrees(partial(at.u, at.v, at.w, 1),
                                             Central([&](double v) { return f(at.u, v, at.w); }, at.v, hv), what + " f_v");
                                ExpectAgrees(partial(at.u, at.v, at.w, 2),
                                             Central([&](double w) { return f(at.u, at.v, w); }, at.w, hw), what + " f_w");
                                ExpectAgrees(second(1, 0, 0),
                                             Central([&](double u) { return partial(u, at.v, at.w, 0); }, at.u, hu),
                                             what + " f_uu");
                                ExpectAgrees(second(1, 1, 0),
                                             Central([&](double v) { return partial(at.u, v, at.w, 0); }, at.v, hv),
                                             what + " f_uv");
                                ExpectAgrees(second(1, 0, 1),
                                             Central([&](double w) { return partial(at.u, at.v, w, 0); }, at.w, hw),
                                             what + " f_uw");
                                // The one mixed partial without u, so the difference is taken of
                                // f_v rather than f_u.
                                ExpectAgrees(second(0, 1, 1),
                                             Central([&](double w) { return partial(at.u, at.v, w, 1); }, at.w, hw),
                                             what + " f_vw");
                            }
                            return 0;
                        });
                    }
                }
    });
}

}  // namespace
