// CVSparse attached to an integrator record: set-up by code generation and
// replay, regeneration on a degraded pivot, failure classes, solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>

#include "integrator/BdfPartitionSolver.h"
#include "platform/CLocale.h"
#include "integrator/CVSparse.h"
#include "integrator/CVode.h"
#include "integrator/JacobianColumnGroups.h"

namespace {

// These tests call the set-up and solve routines directly and take no steps; the function is there
// because CVodeMalloc needs a right-hand side.
int ZeroRhs(double, N_Vector, N_Vector ydot, void*) {
    N_VConst(0.0, ydot);
    return 0;
}

// The Jacobian values the test function writes, by value position.
std::vector<double> jacobianValues;
// What TestJacobian returns. A value other than 0 is returned before anything is written: positive
// for a recoverable failure, negative for an unrecoverable one.
int jacobianResult = 0;
// The user data is the integrator record itself, through which the solver record is reached. The
// loop runs over savedJacobian.nel, the length jacobianValues was given in the fixture.
int TestJacobian(int, double, N_Vector, N_Vector, void* data, N_Vector, N_Vector, N_Vector) {
    auto* mem = static_cast<IntegratorMemory*>(data);
    auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
    if (jacobianResult != 0) return jacobianResult;
    for (int e = 0; e < s->savedJacobian.nel; ++e) s->M.value[e] = jacobianValues[e];
    return 0;
}

// An integrator with CVSparse on a tridiagonal pattern of n states.
struct Fixture {
    int n;
    N_Vector y = nullptr;
    IntegratorMemory* mem = nullptr;
    JacobianColumnGroups groups{};
    CVSparseMemory* s = nullptr;
    // Does by hand what must precede a set-up: attach the solver, build the structure from the
    // pattern, map its columns, copy the structure, then set the Jacobian function and initialise.
    // jacobianValues is sized last, when the number of elements is known.
    explicit Fixture(int n_ = 4) : n(n_) {
        y = N_VNew_Serial(n, BdfVectorContext());
        N_VConst(1.0, y);
        mem = CVodeCreate(CV_BDF, CV_NEWTON, 5);
        double atol = 1e-8;
        EXPECT_EQ(CVodeMalloc(mem, ZeroRhs, 0.0, y, CV_SS, 1e-6, &atol), 0);
        EXPECT_EQ(CVSparse(mem, n), 0);
        s = static_cast<CVSparseMemory*>(mem->linearSolverData);
        // The pattern is stored line by line, one byte per position. For n = 4 the band |i - j| <=
        // 1 marks 10 of the 16 positions.
        std::vector<unsigned char> p(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) p[i * n + j] = i - j <= 1 && j - i <= 1;
        int count = 0;
        EXPECT_EQ(BuildColumnGroups(s, &groups, p.data(), n, &count), 0);
        EXPECT_EQ(CVSparseBuildColumnMap(s), 0);
        CVSparseCopyStructure(s);
        EXPECT_EQ(CVSparseSetJacFn(mem, TestJacobian, mem), 0);
        jacobianValues.assign(s->savedJacobian.nel, 0.0);
        // The Jacobian values and result are globals shared by all fixtures, so each new fixture
        // resets them; a failure set by an earlier test would otherwise carry over.
        jacobianResult = 0;
        CVSparseLinInit(mem);
    }
    // s is a borrowed pointer to the integrator's linearSolverData and is therefore not released
    // separately.
    ~Fixture() {
        FreeJacobianColumnGroups(&groups);
        CVodeDestroy(&mem);
        N_VDestroy(y);
    }
    // J with the given diagonal and off-diagonal values.
    void SetJacobian(double diagonal, double off) {
        // Fills the global values by walking the lines of the saved structure. The solver sees
        // them at its next Jacobian evaluation, not before.
        for (int i = 0; i < n; ++i)
            for (int e = s->savedJacobian.startline[i]; e < s->savedJacobian.startline[i + 1]; ++e)
                jacobianValues[e] = s->savedJacobian.col[e] == i ? diagonal : off;
    }
    // TestJacobian ignores its vectors, so y can serve as both predicted state and derivative, and
    // also as work space while yCurrent is null.
    int Setup(int convfail, int* jcur) {
        return CVSparseSetup(mem, convfail, y, y, jcur, mem->correction, mem->yCurrent ? mem->yCurrent : y,
                             mem->workVector);
    }
    // Solves (I - gamma J) x = b and returns x.
    std::vector<double> Solve(std::vector<double> b) {
        // The solve works in place: v holds b on entry and x on return. The null vectors are
        // arguments this solver does without here.
        N_Vector v = N_VNew_Serial(n, BdfVectorContext());
        std::memcpy(N_VGetArrayPointer(v), b.data(), n * sizeof(double));
        EXPECT_EQ(CVSparseLinSolve(mem, v, nullptr, nullptr, nullptr), 0);
        std::vector<double> x(N_VGetArrayPointer(v), N_VGetArrayPointer(v) + n);
        N_VDestroy(v);
        return x;
    }
};

// Residual of (I - gamma J) x = b for the tridiagonal J of SetJacobian.
double Residual(const std::vector<double>& x, const std::vector<double>& b, double gamma, double d, double o) {
    // Largest absolute entry of x - gamma J x - b. With gamma = 0.1, d = -2 and o = 1 an inner
    // line is 1.2 x[i] - 0.1 (x[i-1] + x[i+1]) - b[i]; the first and last lines have one
    // neighbour.
    double worst = 0;
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
        double r = x[i] - gamma * d * x[i];
        if (i > 0) r -= gamma * o * x[i - 1];
        if (i + 1 < n) r -= gamma * o * x[i + 1];
        worst = std::fmax(worst, std::fabs(r - b[i]));
    }
    return worst;
}

}  // namespace

// Takes one record through three set-ups: a first generation, a replay with the saved Jacobian,
// and a replay that fails and falls back to generation. The counters tell which path was taken,
// the residuals that the factors are right.
TEST(CVSparse, GeneratesOnceThenReplaysAndRegeneratesOnSmallPivot) {
    Fixture f;
    f.mem->gamma = 0.1;
    f.mem->gammaAtSetup = 0.0;
    f.mem->gammaRatio = 1.0;
    f.mem->numSteps = 0;
    f.SetJacobian(-2.0, 1.0);
    int jcur = -1;
    ASSERT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 0);
    EXPECT_EQ(jcur, 1);
    int codeGen = -1, decomp = -1, jac = -1;
    CVSparseGetNumCodeGen(f.mem, &codeGen);
    CVSparseGetNumDecomp(f.mem, &decomp);
    CVSparseGetNumJacEvals(f.mem, &jac);
    EXPECT_EQ(codeGen, 1);
    // Generating the code already leaves the factors in the matrix, so the first set-up counts no
    // separate decomposition.
    EXPECT_EQ(decomp, 0);
    EXPECT_EQ(jac, 1);
    std::vector<double> b = {1, 2, 3, 4};
    EXPECT_LT(Residual(f.Solve(b), b, 0.1, -2.0, 1.0), 1e-14);

    // A later step within the Jacobian age: the saved Jacobian, replayed code.
    f.mem->numSteps = 3;
    f.mem->gammaAtSetup = 0.1;
    f.mem->gamma = 0.2;
    f.SetJacobian(99.0, 99.0);  // not evaluated
    ASSERT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 0);
    EXPECT_EQ(jcur, 0);
    CVSparseGetNumCodeGen(f.mem, &codeGen);
    CVSparseGetNumDecomp(f.mem, &decomp);
    EXPECT_EQ(codeGen, 1);
    EXPECT_EQ(decomp, 1);
    // The residual is small only if the saved values -2 and 1 were used with the new gamma, giving
    // 1.4 on the diagonal and -0.2 beside it. The 99s would miss it by far.
    EXPECT_LT(Residual(f.Solve(b), b, 0.2, -2.0, 1.0), 1e-14);

    // gamma = 1 with diagonal 1 makes the first pivot vanish: the replay stops,
    // and the same set-up regenerates from the saved structure.
    f.mem->gamma = 1.0;
    f.mem->gammaAtSetup = 1.0;
    // I - J now has zeros on the diagonal and -0.5 beside it. With four lines this is regular,
    // determinant 1/16, so other pivots exist; an odd number of lines would make it singular.
    f.SetJacobian(1.0, 0.5);
    f.mem->numSteps = 100;  // beyond the age limit: new Jacobian
    ASSERT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 0);
    CVSparseGetNumCodeGen(f.mem, &codeGen);
    CVSparseGetNumDecomp(f.mem, &decomp);
    EXPECT_EQ(codeGen, 2);
    // The replay that stopped at the pivot is counted as a decomposition too.
    EXPECT_EQ(decomp, 2);
    EXPECT_LT(Residual(f.Solve(b), b, 1.0, 1.0, 0.5), 1e-12);
}

TEST(CVSparse, SingularMatrixIsRecoverableAndJacobianFailuresAreClassified) {
    Fixture f;
    f.mem->gamma = 1.0;
    f.mem->gammaRatio = 1.0;
    f.SetJacobian(1.0, 0.0);  // I - J = 0
    int jcur;
    EXPECT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 1);
    int flag;
    CVSparseGetLastFlag(f.mem, &flag);
    EXPECT_EQ(flag, 1);

    jacobianResult = 1;
    // CV_FAIL_OTHER makes the set-up evaluate the Jacobian again, so that jacobianResult takes
    // effect. The sign of the result is kept in the set-up's return value, while the last flag
    // names the cause.
    EXPECT_EQ(f.Setup(CV_FAIL_OTHER, &jcur), 1);
    CVSparseGetLastFlag(f.mem, &flag);
    EXPECT_EQ(flag, CVSPARSE_JACFUNC_RECVR);
    jacobianResult = -1;
    EXPECT_EQ(f.Setup(CV_FAIL_OTHER, &jcur), -1);
    CVSparseGetLastFlag(f.mem, &flag);
    EXPECT_EQ(flag, CVSPARSE_JACFUNC_UNRECVR);

    // A regular matrix again: the lower-rank code is not replayed but generated anew.
    jacobianResult = 0;
    f.mem->gamma = 0.5;
    // I - 0.5 J is 0.5 on the diagonal, so a right-hand side of ones gives x = 2 exactly.
    // gammaRatio is still 1 and adds no scaling.
    f.SetJacobian(1.0, 0.0);
    EXPECT_EQ(f.Setup(CV_FAIL_OTHER, &jcur), 0);
    std::vector<double> b = {1, 1, 1, 1};
    std::vector<double> x = f.Solve(b);
    for (double v : x) EXPECT_DOUBLE_EQ(v, 2.0);

    // Replay failures other than a small pivot end the set-up unrecoverably:
    // a matrix too small for the code (2), a full description (3).
    f.mem->numSteps = 1;
    // A small step count, an unchanged gamma and no failure keep the saved Jacobian, so the next
    // set-ups go to the replay.
    f.mem->gammaAtSetup = f.mem->gamma;
    const int nmax = f.s->M.nmax;
    // Only the stated capacity changes, not the allocation, which is why it must be put back
    // before the record is used further.
    f.s->M.nmax = f.s->code.nonzeros - 1;
    EXPECT_EQ(f.Setup(CV_NO_FAILURES, &jcur), -1);
    f.s->M.nmax = nmax;
    f.s->M.flags |= MA_SPARSE_FULL;
    EXPECT_EQ(f.Setup(CV_NO_FAILURES, &jcur), -1);
    f.s->M.flags &= ~MA_SPARSE_FULL;
    // With both fields restored the same record sets up again: the refused replays did no lasting
    // damage.
    EXPECT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 0);
}

TEST(CVSparse, SolveScalesForBdfGammaRatio) {
    Fixture f;
    f.mem->gamma = 0.0;
    f.SetJacobian(-1.0, 0.0);
    int jcur;
    ASSERT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 0);  // M = I
    f.mem->gammaRatio = 3.0;
    std::vector<double> x = f.Solve({2, 2, 2, 2});
    for (double v : x) EXPECT_DOUBLE_EQ(v, 1.0);  // scaled by 2 / (1 + 3)
    int elim;
    CVSparseGetNumElim(f.mem, &elim);
    EXPECT_EQ(elim, 1);
}

TEST(CVSparse, GettersFlagNamesAndMissingRecords) {
    EXPECT_EQ(CVSparse(nullptr, 3), CVSPARSE_MEM_NULL);
    int v;
    EXPECT_EQ(CVSparseGetNumCodeGen(nullptr, &v), CVSPARSE_MEM_NULL);
    N_Vector y = N_VNew_Serial(2, BdfVectorContext());
    N_VConst(1.0, y);
    IntegratorMemory* mem = CVodeCreate(CV_BDF, CV_NEWTON, 5);
    double atol = 1e-8;
    ASSERT_EQ(CVodeMalloc(mem, ZeroRhs, 0.0, y, CV_SS, 1e-6, &atol), 0);
    // An integrator without an attached solver is told apart from a missing integrator by its own
    // code.
    EXPECT_EQ(CVSparseGetNumDecomp(mem, &v), CVSPARSE_SMEM_NULL);
    EXPECT_EQ(CVSparseSetJacFn(mem, TestJacobian, mem), CVSPARSE_SMEM_NULL);
    // A dimension that does not match the integrator's vectors is refused and
    // attaches nothing: the Jacobian would index past the vectors.
    for (int n : {0, 3}) {
        EXPECT_EQ(CVSparse(mem, n), CVSPARSE_ILL_INPUT);
        EXPECT_EQ(CVSparseGetNumDecomp(mem, &v), CVSPARSE_SMEM_NULL);
    }
    ASSERT_EQ(CVSparse(mem, 2), 0);
    // The -1 shows that both outputs are really written.
    long rw = -1, iw = -1;
    EXPECT_EQ(CVSparseGetWorkSpace(mem, &rw, &iw), 0);
    EXPECT_EQ(rw, 0);
    EXPECT_EQ(iw, 0);
    CVodeDestroy(&mem);
    N_VDestroy(y);

    // The names come back in allocated strings that the caller frees. -7 lies past the last flag
    // and gives "NONE".
    const std::pair<int, const char*> names[] = {{0, "CVSPARSE_SUCCESS"},         {-1, "CVSPARSE_MEM_NULL"},
                                                 {-2, "CVSPARSE_SMEM_NULL"},       {-3, "CVSPARSE_ILL_INPUT"},
                                                 {-4, "CVSPARSE_MEM_FAIL"},        {-5, "CVSPARSE_JACFUNC_UNRECVR"},
                                                 {-6, "CVSPARSE_JACFUNC_RECVR"},   {-7, "NONE"}};
    for (const auto& [flag, name] : names) {
        char* text = CVSparseFlagName(flag);
        EXPECT_STREQ(text, name);
        std::free(text);
    }
}

// Only a is set up. b gets its factors and code from a's image and must then solve without a
// set-up of its own.
TEST(CVSparse, StateSurvivesTheIntegratorImage) {
    Fixture a, b;
    for (Fixture* f : {&a, &b}) {
        f->mem->gamma = 0.1;
        f->SetJacobian(-2.0, 1.0);
    }
    int jcur;
    ASSERT_EQ(a.Setup(CV_NO_FAILURES, &jcur), 0);
    std::vector<char> image(CVodeStateSize(a.mem));
    // Writing and reading advance the pointer they are given, so it is set back to the start in
    // between.
    char* c = image.data();
    ASSERT_EQ(CVodeWriteState(a.mem, &c), static_cast<int>(image.size()));
    c = image.data();
    ASSERT_EQ(CVodeReadState(b.mem, &c, image.size()), static_cast<int>(image.size()));
    std::vector<double> rhs = {1, 2, 3, 4};
    std::vector<double> xa = a.Solve(rhs), xb = b.Solve(rhs);
    // Exact equality is meant: the same factors run through the same operations leave no room for
    // rounding differences.
    EXPECT_EQ(xa, xb);
}

namespace {
std::vector<std::pair<std::string, std::string>> traces;
int CaptureTrace(const char* title, const char* text, void*) {
    traces.emplace_back(title, text);
    return 0;
}
}  // namespace

TEST(CVSparse, JacobianTraceTablesShowTheMatrixByRow) {
    Fixture f(2);
    const char* states[] = {"x", "y"};
    const char* derivatives[] = {"der(x)", "der(y)"};
    f.mem->stateNames = states;
    f.mem->derivativeNames = derivatives;
    // The width is the length of "der(x)", so the names are printed without padding.
    f.mem->derivativeNameWidth = 6;
    f.mem->traceJacobianMatrices = 1;
    f.mem->traceFunction = CaptureTrace;
    // With gamma = 0.5 the iteration matrix is {{2, -0.5}, {-0.5, 2}}. Its second line has unequal
    // entries, so the row compared below also fixes the column order.
    f.mem->gamma = 0.5;
    f.mem->tcur = 0.25;
    f.SetJacobian(-2.0, 1.0);
    traces.clear();
    int jcur;
    ASSERT_EQ(f.Setup(CV_NO_FAILURES, &jcur), 0);
    // One set-up gives two reports, the Jacobian before the matrix formed from it. The assertion
    // guards the indexing below.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].first, "Computation of Jacobian at t = 0.25:");
    EXPECT_EQ(traces[1].first, "Computation of iteration matrix at t = 0.25:");
    char row[200];
    SnprintfC(row, sizeof row, "%*s\t%*.17g\t%*.17g\n", 6, "der(x)", 25, -2.0, 25, 1.0);
    EXPECT_EQ(traces[0].second.rfind("Type: der(F,x)\n", 0), 0u) << traces[0].second;
    EXPECT_NE(traces[0].second.find(row), std::string::npos) << traces[0].second;
    SnprintfC(row, sizeof row, "%*s\t%*.17g\t%*.17g\n", 6, "der(y)", 25, -0.5, 25, 2.0);
    EXPECT_EQ(traces[1].second.rfind("Type: I - gamma * der(F,x)\n", 0), 0u);
    EXPECT_NE(traces[1].second.find(row), std::string::npos) << traces[1].second;
    char header[200];
    SnprintfC(header, sizeof header, "%*s\t%*s\t%*s\n", 6, "", 25, "x", 25, "y");
    EXPECT_NE(traces[0].second.find(header), std::string::npos);
    // The name arrays are declared after f and so end before its destructor runs; the record must
    // not keep pointers to them.
    f.mem->traceFunction = nullptr;
    f.mem->stateNames = nullptr;
    f.mem->derivativeNames = nullptr;
}
