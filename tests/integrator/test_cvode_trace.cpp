// Iteration traces: nothing without a trace function; table formats; the reports of an
// accepted step and of the linear solver's matrices.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "cvode_fixture.h"
#include "platform/CLocale.h"
#include "integrator/CVodeInternal.h"

using namespace cvtest;

namespace {

// Collects reports as pairs of title and text. Sink has the form of traceFunction and gets the
// object back through traceData, so traceData must point to a live Reports before the integrator
// reports anything.
struct Reports {
  std::vector<std::pair<std::string, std::string>> items;
  static int Sink(const char* title, const char* text, void* data) {
    // The pair holds std::string, so both texts are copied and stay readable after the caller
    // releases its buffers.
    static_cast<Reports*>(data)->items.emplace_back(title, text);
    return 0;
  }
};

const char* kStateNames[] = {"x1", "x2"};
const char* kDerivativeNames[] = {"der(x1)", "der(x2)"};

// x1' = x2 and x2' = -x1. The Jacobian {{0, 1}, {-1, 0}} is the matrix that TableFormats fills in
// by hand.
int Oscillator(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 1) = -NV_Ith_S(y, 0);
  return 0;
}

// getline drops the newlines, and a final newline gives no extra empty entry, so the size is the
// number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// One tab stands before each value, so the count equals the number of value columns after the
// name.
size_t Tabs(const std::string& line) { return std::count(line.begin(), line.end(), '\t'); }

}  // namespace

TEST(CVodeTrace, NoTraceFunctionNoBuffers) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.0});
  ASSERT_EQ(in.Setup(Oscillator, 0.0, y, 1e-6, 1e-10), 0);
  in.mem->traceIterationStates = in.mem->traceValidSteps = 1;  // switches alone do nothing
  double t = 0;
  ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(in.mem->traceBuffersAllocated, 0);
  EXPECT_EQ(in.mem->stateTrace, nullptr);
}

TEST(CVodeTrace, TableFormats) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.0});
  ASSERT_EQ(in.Setup(Oscillator, 0.0, y, 1e-6, 1e-10), 0);
  IntegratorMemory* m = in.mem;
  m->traceFunction = Reports::Sink;
  // No step is run in this test, so the buffers that CVode would allocate on its own are requested
  // here and filled by hand.
  ASSERT_EQ(CVAllocTraceBuffers(m), 0);
  m->stateNames = kStateNames;
  m->derivativeNames = kDerivativeNames;
  // The widths right-align the names: 4 turns "x1" into "  x1", and 8 puts one blank before the
  // seven characters of "der(x1)".
  m->stateNameWidth = 4;
  m->derivativeNameWidth = 8;
  m->correctorIterations = 2;
  // The buffers hold one row of two components per iteration, so entry k is row k / 2, component k
  // % 2; the 7 is row 3, component 1.
  for (int k = 0; k < 8; ++k) m->stateTrace[k] = m->derivativeTrace[k] = m->newtonUpdateTrace[k] = k;

  char* states = CVFormatIterationTable(m, m->stateTrace, 0);
  auto lines = Lines(states);
  ASSERT_EQ(lines.size(), 3u);
  // "%25s" and "%23s %1d": the labels are right-aligned in 25 characters.
  EXPECT_EQ(lines[0], "    \t   predictor, iteration 0\t   corrector, iteration 1\t   corrector, "
                      "iteration 2\t   corrector, iteration 3");
  EXPECT_EQ(Tabs(lines[1]), 4u);  // name + four values
  EXPECT_EQ(lines[1].substr(0, 5), "  x1\t");
  EXPECT_NE(lines[2].find("                        7"), std::string::npos);  // row 3, component 1
  std::free(states);

  char* derivatives = CVFormatIterationTable(m, m->derivativeTrace, 1);
  lines = Lines(derivatives);
  EXPECT_EQ(Tabs(lines[0]), 3u);
  EXPECT_EQ(Tabs(lines[1]), 3u);  // predictor and two corrector columns
  EXPECT_EQ(lines[1].substr(0, 9), " der(x1)\t");
  std::free(derivatives);

  // Kind 2 has no predictor column: its three columns start at iteration 1.
  char* updates = CVFormatIterationTable(m, m->newtonUpdateTrace, 2);
  lines = Lines(updates);
  EXPECT_EQ(lines[0], "    \t   corrector, iteration 1\t   corrector, iteration 2\t   corrector, "
                      "iteration 3");
  EXPECT_EQ(lines[1].substr(0, 5), "  x1\t");  // labelled with the state names
  std::free(updates);

  // The vector table shows one row of the buffer. With two corrector iterations and kind 0 that is
  // row 3, entries 6 and 7.
  char* vector = CVFormatVectorTable(m, m->stateTrace, 0);
  EXPECT_STREQ(vector, "  x1\t                        6\n  x2\t                        7\n");
  std::free(vector);

  SUNDlsMat a = SUNDlsMat_NewDenseMat(2, 2);
  SUNDlsMat_SetToZero(a);
  SUNDLS_DENSE_ELEM(a, 0, 1) = 1.0;
  SUNDLS_DENSE_ELEM(a, 1, 0) = -1.0;
  // The 6 counts "Type\n" with its terminator. The five bytes copied next leave the terminator
  // out, which would otherwise end the string before the table.
  char* matrix = CVFormatMatrixTable(m, a, 6);
  std::memcpy(matrix, "Type\n", 5);
  lines = Lines(matrix);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Type");
  EXPECT_EQ(lines[1], std::string(8, ' ') + "\t" + std::string(23, ' ') + "x1\t" +
                          std::string(23, ' ') + "x2");
  EXPECT_EQ(lines[2].substr(0, 9), " der(x1)\t");
  EXPECT_NE(lines[3].find("-1"), std::string::npos);
  std::free(matrix);
  SUNDlsMat_DestroyMat(a);
}

TEST(CVodeTrace, ReportsOfAnIntegration) {
  Context ctx;
  Integrator in;
  Reports reports;
  N_Vector y = ctx.Vector({1.0, 0.0});
  ASSERT_EQ(in.Setup(Oscillator, 0.0, y, 1e-6, 1e-10), 0);
  IntegratorMemory* m = in.mem;
  m->traceFunction = Reports::Sink;
  m->traceData = &reports;
  m->stateNames = kStateNames;
  m->derivativeNames = kDerivativeNames;
  m->stateNameWidth = 4;
  m->derivativeNameWidth = 8;
  m->traceValidSteps = m->traceIterationStates = m->traceCorrectorStates = 1;
  m->traceJacobianMatrices = 1;
  double t = 0;
  // One accepted step is enough, and tcur then still is the time named in the title of that step's
  // report.
  ASSERT_EQ(CVode(m, 1.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
  EXPECT_EQ(m->traceBuffersAllocated, 1);
  std::map<std::string, int> kinds;
  // Titles are grouped by the part before their time. A title without " at t =" is kept whole,
  // because substr then gets npos.
  for (const auto& [title, text] : reports.items) kinds[title.substr(0, title.find(" at t ="))]++;
  EXPECT_EQ(kinds["Computation of Jacobian"], 1);
  EXPECT_EQ(kinds["Computation of iteration matrix"], 1);
  EXPECT_EQ(kinds["ODE solver, predictor corrector iteration, states"], 1);
  EXPECT_EQ(kinds["Corrector, states"], 1);
  char title[64];
  SnprintfC(title, sizeof title, "Valid step (t = %.16g).", m->tcur);
  bool valid = false;
  for (const auto& [t2, text] : reports.items) {
    if (t2 == title) {
      valid = true;
      EXPECT_EQ(text.rfind("Current simulation time\t", 0), 0u);
      EXPECT_NE(text.find("New method order       \t"), std::string::npos);
    }
  }
  // Without this flag a missing report would pass, as the loop would simply find nothing to check.
  EXPECT_TRUE(valid);
  for (const auto& [t2, text] : reports.items) {
    if (t2.rfind("Computation of Jacobian", 0) == 0) {
      EXPECT_EQ(text.rfind("Type: der(F,x)\n", 0), 0u);
    }
  }
}
