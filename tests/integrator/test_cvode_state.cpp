// Integrator state images: exact sizes, repeatable round trips, bitwise continuation and
// rejection of images that do not fit the record.
#include <cstring>

#include "cvode_fixture.h"

using namespace cvtest;

namespace {

constexpr int kStates = 59;
constexpr int kRoots = 52;

// A linear stiff-ish chain: y_i' = -(i + 1) y_i + y_{i-1}.
int Chain(double, N_Vector y, N_Vector ydot, void*) {
  const sunindextype n = N_VGetLength(y);
  for (sunindextype i = 0; i < n; ++i)
    NV_Ith_S(ydot, i) = -(1.0 + 10.0 * i) * NV_Ith_S(y, i) + (i > 0 ? NV_Ith_S(y, i - 1) : 1.0);
  return 0;
}

int ChainRoots(double t, N_Vector y, double* g, void*, int mode) {
  if (mode != 0) return 0;
  for (int i = 0; i < kRoots; ++i) g[i] = NV_Ith_S(y, i % kStates) - 0.01 * (i + 1) - 0.001 * t;
  return 0;
}

struct ChainRun {
  Context& ctx;
  Integrator in;
  N_Vector y;
  std::vector<int> signs = std::vector<int>(kRoots, 0);
  ChainRun(Context& c, bool dense, int roots = kRoots) : ctx(c) {
    y = ctx.Vector(std::vector<double>(kStates, 0.0));
    N_Vector atol = ctx.Vector(std::vector<double>(kStates, 1e-8));
    EXPECT_EQ(CVodeMalloc(in.mem, Chain, 0.0, y, CV_SV, 1e-6, atol), 0);
    if (dense) {
      EXPECT_EQ(CVDense(in.mem, kStates), 0);
    }
    if (roots > 0) {
      EXPECT_EQ(CVodeRootInit(in.mem, roots, ChainRoots, nullptr), 0);
      CVodeSetRootSigns(in.mem, signs.data());
    }
    CVodeSetStopTime(in.mem, 10.0);
  }
  std::vector<char> Image() {
    std::vector<char> image(static_cast<size_t>(CVodeStateSize(in.mem)));
    char* cursor = image.data();
    EXPECT_EQ(CVodeWriteState(in.mem, &cursor), static_cast<int>(image.size()));
    EXPECT_EQ(cursor, image.data() + image.size());
    return image;
  }
  int Read(std::vector<char>& image, size_t available) {
    char* cursor = image.data();
    return CVodeReadState(in.mem, &cursor, available);
  }
  // n one-step calls; returns (t, y...) after each.
  std::vector<double> Steps(int n) {
    std::vector<double> trace;
    double t = 0;
    for (int k = 0; k < n; ++k) {
      const int flag = CVode(in.mem, 10.0, y, &t, CV_ONE_STEP_TSTOP);
      trace.push_back(flag);
      trace.push_back(t);
      for (int i = 0; i < kStates; ++i) trace.push_back(NV_Ith_S(y, i));
    }
    return trace;
  }
};

}  // namespace

TEST(CVodeState, SizesMatchTheLayout) {
  Context ctx;
  ChainRun s(ctx, false);
  EXPECT_EQ(CVodeStateSize(s.in.mem), 8376);
  ASSERT_EQ(CVDense(s.in.mem, kStates), 0);
  EXPECT_EQ(CVodeStateSize(s.in.mem), 64348);
  EXPECT_EQ(s.Image().size(), 64348u);
  ChainRun noRoots(ctx, false, 0);
  EXPECT_EQ(CVodeStateSize(noRoots.in.mem), 8376 - (4 * 52 + 24 * 52 + 4 * 52 + 12 * 52));
  EXPECT_EQ(CVodeStateSize(nullptr), 0);
  EXPECT_EQ(CVodeWriteState(nullptr, nullptr), 0);
}

TEST(CVodeState, WriteReadWriteIsIdenticalAndContinuationIsBitwise) {
  Context ctx;
  ChainRun a(ctx, true);
  a.Steps(40);
  std::vector<char> image = a.Image();
  EXPECT_EQ(a.Read(image, image.size()), static_cast<int>(image.size()));
  EXPECT_EQ(a.Image(), image);

  const std::vector<double> uninterrupted = a.Steps(60);
  // Back into the same record, and into a fresh record of the same configuration.
  ASSERT_EQ(a.Read(image, image.size()), static_cast<int>(image.size()));
  EXPECT_EQ(a.Steps(60), uninterrupted);
  ChainRun b(ctx, true);
  ASSERT_EQ(b.Read(image, image.size()), static_cast<int>(image.size()));
  EXPECT_EQ(b.Image(), image);
  EXPECT_EQ(b.Steps(60), uninterrupted);
  bool sawRoot = false;
  for (size_t k = 0; k < uninterrupted.size(); k += 2 + kStates) sawRoot |= uninterrupted[k] == 2;
  EXPECT_TRUE(sawRoot);
}

TEST(CVodeState, ShortLongAndAlteredImagesAreRejectedUnread) {
  Context ctx;
  ChainRun s(ctx, true);
  s.Steps(30);
  std::vector<char> image = s.Image();
  const std::vector<char> before = image;
  // Every truncation of the integrator part, then a sample of the linear solver's part.
  for (size_t length = 0; length < image.size(); length += (length < 8500 ? 1 : 97)) {
    ASSERT_EQ(s.Read(image, length), CV_ILL_INPUT) << length;
  }
  EXPECT_EQ(s.Read(image, image.size() - 1), CV_ILL_INPUT);
  EXPECT_EQ(s.Image(), before);
  // A longer buffer: the image's own bytes are read and counted; the caller sees the rest.
  std::vector<char> longer = image;
  longer.resize(image.size() + 64, 'x');
  EXPECT_EQ(s.Read(longer, longer.size()), static_cast<int>(image.size()));

  // Altered configuration, lengths, counts and indices.
  struct Alteration {
    size_t offset;
    int value;
  };
  const size_t vector0 = 8 + 12 + 8 + (4 + 8 * kStates);  // history[0] length field
  const size_t orderAt = vector0 + 10 * (4 + 8 * kStates) + 16;
  const size_t denseAt = 8376;
  const Alteration alterations[] = {
      {8, 1},                           // lmm
      {16, 3},                          // itol
      {28, kStates + 1},                // vectorAbstol length
      {vector0, kStates - 1},           // history[0] length
      {orderAt, 6},                     // order above the allocation
      {orderAt, 0},                     // order 0
      {orderAt, 2147483647},            // an order whose successor overflows
      {orderAt + 16, 9},                // historyLength
      {denseAt, kStates + 1},           // the dense solver's dimension
      {denseAt + 4, 3},                 // its matrix rows
      {denseAt + 12 + 8 * kStates * kStates + 4 * 5, 2},  // pivot 5 below its row
      {denseAt + 12 + 8 * kStates * kStates + 4 * 7, kStates},  // pivot out of range
  };
  for (const Alteration& a : alterations) {
    std::vector<char> altered = image;
    std::memcpy(altered.data() + a.offset, &a.value, 4);
    EXPECT_EQ(s.Read(altered, altered.size()), CV_ILL_INPUT) << a.offset;
    EXPECT_EQ(s.Image(), before) << a.offset;
  }
  // A history length inside the allocation but not order + 1: the next order increase
  // would write a history vector that does not exist.
  {
    int order = 0;
    std::memcpy(&order, image.data() + orderAt, 4);
    const int length = order == 5 ? 5 : order + 2;
    std::vector<char> altered = image;
    std::memcpy(altered.data() + orderAt + 16, &length, 4);
    EXPECT_EQ(s.Read(altered, altered.size()), CV_ILL_INPUT) << order;
    EXPECT_EQ(s.Image(), before);
  }
  // A step size that is not finite would stall the step logic.
  {
    std::vector<char> altered = image;
    const double nan = std::nan("");
    std::memcpy(altered.data() + orderAt + 20 + 8, &nan, 8);
    EXPECT_EQ(s.Read(altered, altered.size()), CV_ILL_INPUT);
    EXPECT_EQ(s.Image(), before);
  }
  // A step size of 0 after steps were taken: every later step would be 0 and the
  // integration would never advance.
  {
    std::vector<char> altered = image;
    const double zero = 0.0;
    std::memcpy(altered.data() + orderAt + 20 + 8, &zero, 8);
    EXPECT_EQ(s.Read(altered, altered.size()), CV_ILL_INPUT);
    EXPECT_EQ(s.Image(), before);
  }
  // Root section: the count, an active index, a sign at the high end.
  const size_t rootCountAt = denseAt - (4 * 52 + 24 + 24 * 52 + 16 + 12 + 4 * 52 + 4 + 12 * 52 + 48 + 4 + 8) - 4;
  const Alteration rootAlterations[] = {
      {rootCountAt, kRoots - 1},
      {rootCountAt + 4 + 4 * 52 + 24 + 24 * 52 + 16 + 12, kRoots},
      {rootCountAt + 4 + 4 * 52 + 24 + 24 * 52 + 16 + 12 + 4 * 52 + 4 + 4 * 52, 5},
  };
  for (const Alteration& a : rootAlterations) {
    std::vector<char> altered = image;
    std::memcpy(altered.data() + a.offset, &a.value, 4);
    EXPECT_EQ(s.Read(altered, altered.size()), CV_ILL_INPUT) << a.offset;
    EXPECT_EQ(s.Image(), before) << a.offset;
  }
  // An unaltered image still reads.
  EXPECT_EQ(s.Read(image, image.size()), static_cast<int>(image.size()));
}

TEST(CVodeState, VectorAndMatrixImages) {
  Context ctx;
  N_Vector v = ctx.Vector({1.0, -2.5, 3.25});
  N_Vector w = ctx.Vector({0.0, 0.0, 0.0});
  N_Vector shorter = ctx.Vector({0.0, 0.0});
  std::vector<char> bytes(static_cast<size_t>(SerialVectorSize(v)));
  char* c = bytes.data();
  EXPECT_EQ(WriteSerialVector(&c, v), 28);
  c = bytes.data();
  EXPECT_EQ(ReadSerialVector(&c, w, bytes.size()), 28);
  EXPECT_EQ(NV_Ith_S(w, 1), -2.5);
  c = bytes.data();
  EXPECT_LT(ReadSerialVector(&c, shorter, bytes.size()), 0);
  EXPECT_LT(ReadSerialVector(&c, w, 27), 0);
  EXPECT_EQ(c, bytes.data());

  SUNDlsMat a = SUNDlsMat_NewDenseMat(2, 3), b = SUNDlsMat_NewDenseMat(2, 3), d = SUNDlsMat_NewDenseMat(3, 2);
  for (int k = 0; k < 6; ++k) a->data[k] = k * 1.5, b->data[k] = 0;
  std::vector<char> mbytes(static_cast<size_t>(DenseMatrixSize(a)));
  c = mbytes.data();
  EXPECT_EQ(WriteDenseMatrix(&c, a), 56);
  c = mbytes.data();
  EXPECT_EQ(ReadDenseMatrix(&c, b, mbytes.size()), 56);
  EXPECT_EQ(std::memcmp(a->data, b->data, 6 * sizeof(double)), 0);
  c = mbytes.data();
  EXPECT_LT(ReadDenseMatrix(&c, d, mbytes.size()), 0);
  SUNDlsMat_DestroyMat(a);
  SUNDlsMat_DestroyMat(b);
  SUNDlsMat_DestroyMat(d);
}

// The absolute tolerances an image brings replace those the record had checked
// before: a zero one there is seen at once.
TEST(CVodeState, RestoredTolerancesAreCheckedAfresh) {
  Context ctx;
  ChainRun a(ctx, true), b(ctx, true);
  N_Vector withZero = ctx.Vector(std::vector<double>(kStates, 0.0));
  ASSERT_EQ(CVodeSetTolerances(a.in.mem, CV_SV, 1e-6, withZero), 0);
  std::vector<char> image = a.Image();
  N_Vector zeroState = ctx.Vector(std::vector<double>(kStates, 0.0));
  EXPECT_EQ(CVDefaultErrorWeights(zeroState, b.in.mem->ewt, b.in.mem), 0);
  ASSERT_GT(b.Read(image, image.size()), 0);
  EXPECT_EQ(CVDefaultErrorWeights(zeroState, b.in.mem->ewt, b.in.mem), -1);
}
