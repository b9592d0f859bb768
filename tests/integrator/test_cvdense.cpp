// Dense linear solver: Jacobian reuse policy, factorisation, solve scaling, the
// difference-quotient Jacobian, getters, flag names and its state image.
#include <cstdlib>
#include <cstring>

#include "cvode_fixture.h"

using namespace cvtest;

namespace {

// Drives the dense linear solver's routines directly, with step counters, gamma and matrices set
// by hand, so that each decision can be checked without a long integration. DenseRecord prepares a
// two-state integrator with the solver attached; SetupAt fakes the integrator state that
// CVDenseSetup reads and keeps the reported Jacobian status in last. Other tests build their own
// integrators to cover solving, difference quotients, attachment and the state image. The Jacobian
// call counter is static because the callback is a plain function, so the constructor resets it
// for every record.
struct DenseRecord {
  Context ctx;
  Integrator in;
  N_Vector y, tmp1, tmp2, tmp3, fy;
  CVDenseMemory* dense = nullptr;
  static inline int jacobianCalls = 0;
  // Writes J = -I, touching only the diagonal; the off-diagonal entries stay as the caller left
  // them.
  static int CountingJacobian(int N, SUNDlsMat J, double, N_Vector, N_Vector, void*, N_Vector,
                              N_Vector, N_Vector) {
    ++jacobianCalls;
    for (int i = 0; i < N; ++i) SUNDLS_DENSE_ELEM(J, i, i) = -1.0;
    return 0;
  }
  // The solver record can be fetched only after Setup has attached it. fy is set to -y by hand, as
  // SetupAt passes it on without evaluating the right-hand side.
  DenseRecord() {
    y = ctx.Vector({1.0, 2.0});
    tmp1 = ctx.Vector({0, 0});
    tmp2 = ctx.Vector({0, 0});
    tmp3 = ctx.Vector({0, 0});
    fy = ctx.Vector({-1.0, -2.0});
    EXPECT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
    dense = static_cast<CVDenseMemory*>(in.mem->linearSolverData);
    jacobianCalls = 0;
  }
  int SetupAt(int numSteps, int convfail, double gamma, double gammaAtSetup) {
    in.mem->numSteps = numSteps;
    in.mem->gamma = gamma;
    in.mem->gammaAtSetup = gammaAtSetup;
    // Starting from -1 makes a setup that never reports a status visible, since neither expected
    // value, 0 or 1, would match.
    int jcur = -1;
    const int r = CVDenseSetup(in.mem, convfail, y, fy, &jcur, tmp1, tmp2, tmp3);
    last = jcur;
    return r;
  }
  int last = -1;
};

}  // namespace

TEST(CVDense, JacobianReusePolicy) {
  DenseRecord d;
  ASSERT_EQ(CVDenseSetJacFn(d.in.mem, DenseRecord::CountingJacobian, nullptr), 0);
  // The user's Jacobian survives this call because it is not NULL; a NULL one would be replaced by
  // the difference quotient.
  CVDenseLinInit(d.in.mem);
  struct Case {
    int numSteps, convfail;
    double gamma;
    bool fresh;
  };
  // The order matters, as each case starts from the Jacobian the earlier ones left. The last
  // evaluation before the final two cases is at step 25, so step 75 is exactly 50 later and reuses
  // it, while step 76 is 51 later and does not.
  const Case cases[] = {
      {0, 0, 0.1, true},    // first step
      {10, 0, 0.1, false},  // reused
      {10, 1, 0.11, true},  // stale Jacobian, gamma changed by 10 %
      {20, 1, 0.2, false},  // stale, but gamma changed too much for a new one to help
      {25, 2, 0.2, true},   // another convergence failure
      {75, 0, 0.2, false},  // 50 steps after the last one: not yet
      {76, 0, 0.2, true},   // more than 50 steps
  };
  double gammaAtSetup = 0.1;
  for (const Case& c : cases) {
    const int before = DenseRecord::jacobianCalls;
    EXPECT_EQ(d.SetupAt(c.numSteps, c.convfail, c.gamma, gammaAtSetup), 0);
    EXPECT_EQ(DenseRecord::jacobianCalls - before, c.fresh ? 1 : 0) << c.numSteps;
    EXPECT_EQ(d.last, c.fresh ? 1 : 0);
    // The next case measures its gamma change against this one: 0.11 / 0.1 is a 10 % change,
    // whereas 0.2 / 0.11 is about 82 %.
    gammaAtSetup = c.gamma;
  }
  int n = 0;
  CVDenseGetNumJacEvals(d.in.mem, &n);
  // Four of the seven setups evaluate a Jacobian, but all seven factor, since M is rebuilt even
  // from a reused Jacobian.
  EXPECT_EQ(n, 4);
  CVDenseGetNumDecomp(d.in.mem, &n);
  EXPECT_EQ(n, 7);
  // M = I - gamma J with J = -I, factored in place: diagonal 1 + gamma.
  EXPECT_DOUBLE_EQ(SUNDLS_DENSE_ELEM(d.dense->M, 0, 0), 1.2);
  // The saved copy holds J itself, untouched by the in-place factorisation, so a later setup can
  // form M from it with another gamma.
  EXPECT_DOUBLE_EQ(SUNDLS_DENSE_ELEM(d.dense->savedJacobian, 1, 1), -1.0);
}

TEST(CVDense, SingularMatrixAndJacobianFailures) {
  DenseRecord d;
  CVDenseSetJacFn(
      d.in.mem,
      [](int, SUNDlsMat J, double, N_Vector, N_Vector, void*, N_Vector, N_Vector, N_Vector) {
        // J = I / gamma makes column 2 of I - gamma J zero.
        SUNDLS_DENSE_ELEM(J, 1, 1) = 10.0;
        SUNDLS_DENSE_ELEM(J, 0, 0) = 1.0;
        return 0;
      },
      nullptr);
  // With gamma 0.1 the second diagonal entry is 1 - 0.1 * 10 = 0. Step 0 forces a Jacobian
  // evaluation, here and in the calls below, so the callback is really reached.
  EXPECT_EQ(d.SetupAt(0, 0, 0.1, 0.1), 1);
  int flag = 0;
  CVDenseGetLastFlag(d.in.mem, &flag);
  // The flag is the one-based column of the zero pivot, hence 2 for index 1.
  EXPECT_EQ(flag, 2);

  // A positive callback result is recoverable and makes setup return 1; the negative one further
  // down makes it return -1 and report a message.
  CVDenseSetJacFn(d.in.mem,
                  [](int, SUNDlsMat, double, N_Vector, N_Vector, void*, N_Vector, N_Vector,
                     N_Vector) { return 1; },
                  nullptr);
  EXPECT_EQ(d.SetupAt(0, 0, 0.1, 0.1), 1);
  CVDenseGetLastFlag(d.in.mem, &flag);
  EXPECT_EQ(flag, CVDENSE_JACFUNC_RECVR);
  CVDenseSetJacFn(d.in.mem,
                  [](int, SUNDlsMat, double, N_Vector, N_Vector, void*, N_Vector, N_Vector,
                     N_Vector) { return -1; },
                  nullptr);
  EXPECT_EQ(d.SetupAt(0, 0, 0.1, 0.1), -1);
  EXPECT_EQ(d.in.LastText(), "The Jacobian routine failed in an unrecoverable manner.");
  EXPECT_EQ(d.in.messages.back().module, "CVDENSE");
  CVDenseGetLastFlag(d.in.mem, &flag);
  EXPECT_EQ(flag, CVDENSE_JACFUNC_UNRECVR);
}

TEST(CVDense, SolveScalesOnlyForBdfWithChangedGamma) {
  Context ctx;
  for (int lmm : {CV_BDF, CV_ADAMS}) {
    for (double ratio : {1.0, 1.5}) {
      Integrator in(lmm, CV_NEWTON, 5);
      N_Vector y = ctx.Vector({1.0});
      ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
      auto* dense = static_cast<CVDenseMemory*>(in.mem->linearSolverData);
      // A 1x1 matrix is its own factorisation, and pivot 0 means no row exchange, so the plain
      // solution is 2 / 4 = 0.5.
      SUNDLS_DENSE_ELEM(dense->M, 0, 0) = 4.0;
      dense->pivots[0] = 0;
      in.mem->gammaRatio = ratio;
      N_Vector b = ctx.Vector({2.0});
      EXPECT_EQ(CVDenseLinSolve(in.mem, b, nullptr, nullptr, nullptr), 0);
      // For BDF with ratio 1.5 the factor is 2 / 2.5 = 0.8, giving 0.4; the other three
      // combinations keep 0.5.
      const double scale = (lmm == CV_BDF && ratio != 1.0) ? 2.0 / (1.0 + ratio) : 1.0;
      EXPECT_DOUBLE_EQ(NV_Ith_S(b, 0), 0.5 * scale);
    }
  }
}

TEST(CVDense, DifferenceJacobianIsAccurateAndRestoresThePrediction) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.5, 0.25});
  ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-6, 1e-10), 0);
  double t = 0;
  // One real step gives the record the step size and error weights that the increments below are
  // computed from.
  ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
  N_Vector yp = ctx.Vector({0.9, 3e-5, 0.1}), fy = ctx.Vector({0, 0, 0});
  N_Vector t1 = ctx.Vector({0, 0, 0}), t2 = ctx.Vector({0, 0, 0}), t3 = ctx.Vector({0, 0, 0});
  // fy must be the right-hand side at yp exactly, because it is the base value of every
  // difference.
  Robertson(0.0, yp, fy, nullptr);
  SUNDlsMat J = SUNDlsMat_NewDenseMat(3, 3);
  // The work vector must come back with its own storage, both after success and after the failed
  // evaluation at the end.
  double* ownData = NV_DATA_S(t2);
  ASSERT_EQ(CVDenseDifferenceJacobian(3, J, 0.0, yp, fy, in.mem, t1, t2, t3), 0);
  EXPECT_EQ(NV_DATA_S(t2), ownData);
  // Analytic derivatives at yp; for example, entry (1,1) is -1000 - 1800 = -2800.
  const double exact[3][3] = {{-0.04, 1e4 * 0.1, 1e4 * 3e-5},
                              {0.04, -1e4 * 0.1 - 6e7 * 3e-5, -1e4 * 3e-5},
                              {0.0, 6e7 * 3e-5, 0.0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(SUNDLS_DENSE_ELEM(J, i, j), exact[i][j], 1e-5 * (std::fabs(exact[i][j]) + 1));
  // Each column is the difference of the two evaluations divided by the increment,
  // bitwise (not the difference of the two quotients).
  const double fnorm = N_VWrmsNorm(fy, in.mem->ewt);
  const double minInc = 1000.0 * std::fabs(in.mem->h) * in.mem->unitRoundoff * 3 * fnorm;
  for (int j = 0; j < 3; ++j) {
    N_Vector shifted = ctx.Vector({0.9, 3e-5, 0.1}), fs = ctx.Vector({0, 0, 0});
    // The increment is relative to the component, with a floor scaled by its error weight so that
    // a component near zero still gets a usable step.
    const double inc = std::fmax(std::sqrt(in.mem->unitRoundoff) * std::fabs(NV_Ith_S(yp, j)),
                                 minInc / NV_Ith_S(in.mem->ewt, j));
    // Each column starts from a fresh copy of the prediction, so no rounding residue of an earlier
    // shift spoils the exact comparison.
    NV_Ith_S(shifted, j) += inc;
    Robertson(0.0, shifted, fs, nullptr);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(SUNDLS_DENSE_ELEM(J, i, j), (NV_Ith_S(fs, i) - NV_Ith_S(fy, i)) / inc) << i << j;
  }
  int evals = 0;
  CVDenseGetNumRhsEvals(in.mem, &evals);
  // One evaluation per column; only a lower bound, since the step taken above may have added its
  // own.
  EXPECT_GE(evals, 3);
  // A failing evaluation ends the loop and leaves the prediction as it was.
  in.mem->f = [](double, N_Vector, N_Vector, void*) { return 1; };
  EXPECT_EQ(CVDenseDifferenceJacobian(3, J, 0.0, yp, fy, in.mem, t1, t2, t3), 1);
  // Exact equality requires the saved value to be put back; subtracting the increment could leave
  // a rounding error.
  EXPECT_EQ(NV_Ith_S(yp, 0), 0.9);
  EXPECT_EQ(NV_DATA_S(t2), ownData);
  SUNDlsMat_DestroyMat(J);
}

TEST(CVDense, AttachChecksGettersAndNames) {
  Context ctx;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVDense(nullptr, 2), CVDENSE_MEM_NULL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Integrator memory is NULL."),
            std::string::npos);
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 2.0});
  // The final false leaves the linear solver unattached, which the getter errors below depend on.
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10, false), 0);
  int n = 0, m = 0;
  EXPECT_EQ(CVDenseGetNumJacEvals(in.mem, &n), CVDENSE_LMEM_NULL);
  EXPECT_EQ(in.LastText(), "CVDENSE memory is NULL.");
  EXPECT_EQ(in.messages.back().function, "CVDenseGetNumJacEvals");
  EXPECT_EQ(CVDense(in.mem, 3), CVDENSE_ILL_INPUT);  // does not match the vectors
  // A rejected attach must not leave a solve hook installed.
  EXPECT_EQ(in.mem->linearSolve, nullptr);
  ASSERT_EQ(CVDense(in.mem, 2), 0);
  EXPECT_EQ(in.mem->setupPresent, 1);
  EXPECT_EQ(CVDenseGetWorkSpace(in.mem, &n, &m), 0);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(m, 2);
  // Re-attaching releases the previous record (checked by the leak sanitizer).
  ASSERT_EQ(CVDense(in.mem, 2), 0);
  // A second CVodeMalloc releases the attached solver with its hooks: no record is
  // orphaned and no image part names a solver that is gone.
  {
    Integrator again;
    N_Vector y2 = ctx.Vector({1.0, 2.0});
    ASSERT_EQ(again.Setup(Decay, 0.0, y2, 1e-6, 1e-10), 0);
    // Taken while the solver is attached, so the difference after the second CVodeMalloc is
    // exactly the solver's part: 112 bytes, the size StateImageIsExactAndChecked expects for two
    // states.
    const int withDense = CVodeStateSize(again.mem);
    double atol = 1e-10;
    ASSERT_EQ(CVodeMalloc(again.mem, Decay, 0.0, y2, CV_SS, 1e-6, &atol), 0);
    EXPECT_EQ(again.mem->setupPresent, 0);
    EXPECT_EQ(again.mem->lsStateSize, nullptr);
    EXPECT_EQ(CVodeStateSize(again.mem), withDense - (4 + 2 * (8 + 32) + 8 + 20));
  }
  // A NULL Jacobian keeps the data; the next init restores the default.
  auto* dense = static_cast<CVDenseMemory*>(in.mem->linearSolverData);
  int marker = 0;
  CVDenseSetJacFn(in.mem, DenseRecord::CountingJacobian, &marker);
  EXPECT_EQ(dense->jacobianData, &marker);
  // With a NULL function the data argument is ignored too, so the marker stays until the next
  // init.
  CVDenseSetJacFn(in.mem, nullptr, nullptr);
  EXPECT_EQ(dense->jacobianData, &marker);
  CVDenseLinInit(in.mem);
  EXPECT_EQ(dense->jacobianFunction, CVDenseDifferenceJacobian);
  // The difference quotient needs the integrator itself as its data, so the init replaces the
  // user's pointer along with the function.
  EXPECT_EQ(dense->jacobianData, in.mem);

  // Codes without a name, here -7 and the positive 1, map to "NONE".
  const std::pair<int, const char*> names[] = {
      {0, "CVDENSE_SUCCESS"},   {-1, "CVDENSE_MEM_NULL"},        {-2, "CVDENSE_LMEM_NULL"},
      {-3, "CVDENSE_ILL_INPUT"}, {-4, "CVDENSE_MEM_FAIL"},       {-5, "CVDENSE_JACFUNC_UNRECVR"},
      {-6, "CVDENSE_JACFUNC_RECVR"}, {-7, "NONE"},               {1, "NONE"},
  };
  for (const auto& [flag, name] : names) {
    char* text = CVDenseFlagName(flag);
    EXPECT_STREQ(text, name);
    // The name is returned in allocated memory that the caller must free, for "NONE" as well.
    std::free(text);
  }
}

TEST(CVDense, StateImageIsExactAndChecked) {
  DenseRecord d;
  double t = 0;
  ASSERT_EQ(CVode(d.in.mem, 1.0, d.y, &t, CV_ONE_STEP), CV_SUCCESS);
  const int size = CVDenseStateSize(d.dense);
  EXPECT_EQ(size, 4 + (8 + 32) + 8 + (8 + 32) + 20);
  std::vector<char> image(static_cast<size_t>(size));
  char* c = image.data();
  EXPECT_EQ(CVDenseWriteState(d.dense, &c), 0);
  // The cursor must advance by exactly the announced size, as the caller allocates from that
  // number.
  EXPECT_EQ(c, image.data() + size);
  c = image.data();
  EXPECT_EQ(CVDenseReadState(d.dense, &c, image.size()), 0);
  EXPECT_EQ(c, image.data() + size);
  std::vector<char> again(image.size());
  c = again.data();
  CVDenseSerialize(CV_STATE_WRITE, d.dense, &c, 0);
  // Writing again after the read must give the same bytes, which shows that reading restored
  // everything the image holds.
  EXPECT_EQ(again, image);
  c = image.data();
  // One byte too few is refused with a negative result, and the cursor stays at the start.
  EXPECT_LT(CVDenseReadState(d.dense, &c, image.size() - 1), 0);
  EXPECT_EQ(c, image.data());
}
