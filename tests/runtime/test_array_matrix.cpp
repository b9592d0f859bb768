/*
 * Checks matrix and vector products, transposition and the small matrices built from vectors.
 * Values are listed row by row, so element [i, j] of a matrix with n columns is at i * n + j.
 * Integer operands give integer results and one real operand makes the result real, except that
 * the scalar product is compared as a real throughout. Shape violations are gathered in one table
 * that is run with failed checks recorded and then with asserts active. String operands pass the
 * shape checks but yield no values and no message.
 */
#include "runtime/ArrayMatrix.h"

#include "test_array_fixture.h"

namespace {

using ArrayMatrix = ArrayFixture;

TEST_F(ArrayMatrix, Products) {
  MOX_Array m = Ints({1, 2, 3, 4}, {2, 2});
  // Rows times column: 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39. The inner sizes must agree and the outer
  // ones give the 2 by 1 result.
  MOX_Array p = MatrixMultiply(rc, mc, m, Ints({5, 6}, {2, 1}));
  EXPECT_EQ(Dims(p), (DimVec{2, 1}));
  EXPECT_EQ(p.valueType, ArrayTypeInt);
  EXPECT_EQ(IntValues(p), (IntVec{17, 39}));
  // Non-square operands of different types expose swapped loop limits: the first row 1, 2, 3 gives
  // 1 + 3 = 4 and 2 + 3 = 5.
  MOX_Array q = MatrixMultiply(rc, mc, Reals({1, 2, 3, 4, 5, 6}, {2, 3}), Ints({1, 0, 0, 1, 1, 1}, {3, 2}));
  EXPECT_EQ(RealValues(q), (RealVec{4, 5, 10, 11}));
  MOX_Array mv = MatrixTimesVector(rc, mc, m, Reals({1.0, 1.0}));
  EXPECT_EQ(mv.valueType, ArrayTypeReal);
  EXPECT_EQ(RealValues(mv), (RealVec{3.0, 7.0}));
  // The vector acts as a row, so the columns of m are summed: 1 + 3 = 4 and 2 + 4 = 6.
  MOX_Array vm = VectorTimesMatrix(rc, mc, Ints({1, 1}), m);
  EXPECT_EQ(vm.valueType, ArrayTypeInt);
  EXPECT_EQ(IntValues(vm), (IntVec{4, 6}));
  EXPECT_EQ(ScalarProduct(rc, mc, Ints({1, 2, 3}), Ints({4, 5, 6})), 32.0);
  EXPECT_EQ(ScalarProduct(rc, mc, Reals({0.5}), Ints({4})), 2.0);
  // Both vectors have one element, so the size check passes; the string operand then gives 0.0
  // instead of a report.
  EXPECT_EQ(ScalarProduct(rc, mc, Strs({"a"}), Ints({4})), 0.0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayMatrix, ShapeChecks) {
  // The elements of m23 are not set, because the calls using it are refused for its shape.
  MOX_Array v = Ints({1, 2}), m23 = IntArrayOfSize(mc, 2, 2, 3), m22 = Ints({1, 2, 3, 4}, {2, 2});
  struct Case {
    // The return type void discards the different results, so functions returning arrays and
    // numbers fit one table. The lambdas refer to the local arrays and must run inside this test.
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { MatrixMultiply(rc, mc, v, m22); }, "Matrix multiply requires that both operands are a matrix"},
      {[&] { MatrixMultiply(rc, mc, m23, m23); }, "Matrix multiply requires that inner dimensions of operands match"},
      {[&] { MatrixTimesVector(rc, mc, v, v); }, "Matrix times vector requires that the first operand is a matrix"},
      {[&] { MatrixTimesVector(rc, mc, m22, m22); }, "Matrix times vector requires that the second operand is a vector"},
      {[&] { MatrixTimesVector(rc, mc, m23, v); }, "Matrix times vector requires: a1[j,k] a2[k]"},
      {[&] { VectorTimesMatrix(rc, mc, m22, m22); }, "Vector times matrix requires that the first operand is a vector"},
      {[&] { VectorTimesMatrix(rc, mc, v, v); }, "Vector times matrix requires that the second operand is a matrix"},
      {[&] { VectorTimesMatrix(rc, mc, Ints({1, 2, 3}), m22); }, "Vector times matrix requires: a1[k] a2[k, j]"},
      {[&] { ScalarProduct(rc, mc, m22, v); }, "A scalar product needs a vector as first operand"},
      {[&] { ScalarProduct(rc, mc, v, m22); }, "A scalar product needs a vector as second operand"},
      {[&] { ScalarProduct(rc, mc, v, Ints({1})); }, "A scalar product requires a matching vector size"},
      {[&] { TransposeArray(rc, mc, v); }, "The argument of the transpose function must be at least a matrix."},
      {[&] { OuterProduct(rc, mc, v, m22); }, "The arguments of the function outerProduct must be vectors."},
      {[&] { CrossProduct(rc, mc, m22, v); }, "The arguments of the function cross must be vectors."},
      {[&] { CrossProduct(rc, mc, v, Ints({1, 2, 3})); }, "The first argument of the function cross must be a 3-vector."},
      {[&] { CrossProduct(rc, mc, Ints({1, 2, 3}), v); }, "The second argument of the function cross must be a 3-vector."},
      {[&] { SkewMatrix(rc, mc, v); }, "The argument of the function skew must be a 3-vector."},
      {[&] { SymmetricMatrix(rc, mc, m23); }, "Symmetric function needs square matrix."},
      {[&] { IntDiagonalArray(rc, mc, m22); }, "Diagonal operation needs a vector as input."},
  };
  for (const Case& c : cases) {
    Clear();
    // With asserts off the function must return after its failed check, without working on the
    // mismatched operands.
    c.call();
    EXPECT_EQ(LastMessage(), c.message);
    // The streamed message names the table row when the expectation fails.
    EXPECT_EQ(RaisedBy(c.call), AssertExceptionCode) << c.message;
  }
}

TEST_F(ArrayMatrix, TransposeAndBuiltInMatrices) {
  MOX_Array t = TransposeArray(rc, mc, Ints({1, 2, 3, 4, 5, 6}, {2, 3}));
  EXPECT_EQ(Dims(t), (DimVec{3, 2}));
  EXPECT_EQ(IntValues(t), (IntVec{1, 4, 2, 5, 3, 6}));
  // Only the first two dims are swapped. The blocks (1,2) (3,4) (5,6) (7,8) become (1,2) (5,6)
  // (3,4) (7,8), and the order inside a block is kept.
  MOX_Array t3 = TransposeArray(rc, mc, Reals({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}));  // blocks of 2 move together
  EXPECT_EQ(RealValues(t3), (RealVec{1, 2, 5, 6, 3, 4, 7, 8}));
  MOX_Array a = Ints({1, 2, 3, 4, 5, 6}, {2, 3});
  // Remembers the buffer to prove that the values are rewritten where they are. A 2 by 3 source is
  // the harder case, because the dims change along with the positions.
  MOX_int* storage = a.intValues;
  EXPECT_EQ(TransposeArrayInPlace(rc, mc, &a), &a);
  EXPECT_EQ(a.intValues, storage);
  EXPECT_EQ(Dims(a), (DimVec{3, 2}));
  EXPECT_EQ(IntValues(a), (IntVec{1, 4, 2, 5, 3, 6}));
  // A null array is handed back as null.
  EXPECT_EQ(TransposeArrayInPlace(rc, mc, nullptr), nullptr);

  EXPECT_EQ(IntValues(CrossProduct(rc, mc, Ints({1, 0, 0}), Ints({0, 1, 0}))), (IntVec{0, 0, 1}));
  // The second component is 2*1 - 0*0 = 2. The mixed operands give a real result.
  EXPECT_EQ(RealValues(CrossProduct(rc, mc, Reals({0, 0, 2}), Ints({1, 0, 0}))), (RealVec{0, 2, 0}));
  // The matrix times w equals the cross product of the vector and w. For 1, 2, 3 the first row is
  // 0, -3, 2, and mirrored entries have opposite signs.
  EXPECT_EQ(IntValues(SkewMatrix(rc, mc, Ints({1, 2, 3}))), (IntVec{0, -3, 2, 3, 0, -1, -2, 1, 0}));
  EXPECT_EQ(RealValues(SkewMatrix(rc, mc, Reals({1, 2, 3}))), (RealVec{0, -3, 2, 3, 0, -1, -2, 1, 0}));
  // The upper triangle wins: the 2 at [0, 1] is copied over the 3 at [1, 0].
  EXPECT_EQ(IntValues(SymmetricMatrix(rc, mc, Ints({1, 2, 3, 4}, {2, 2}))), (IntVec{1, 2, 2, 4}));
  // Element [i, j] is a[i] * b[j], so the second row is 2*3, 2*4, 2*5.
  MOX_Array o = OuterProduct(rc, mc, Ints({1, 2}), Ints({3, 4, 5}));
  EXPECT_EQ(Dims(o), (DimVec{2, 3}));
  EXPECT_EQ(IntValues(o), (IntVec{3, 4, 5, 6, 8, 10}));
  EXPECT_EQ(OuterProduct(rc, mc, Ints({1}), Reals({0.5})).valueType, ArrayTypeReal);
  EXPECT_EQ(IntValues(IntDiagonalArray(rc, mc, Ints({1, 2}))), (IntVec{1, 0, 0, 2}));
  EXPECT_EQ(RealValues(RealDiagonalArray(rc, mc, Reals({0.5, 1.5}))), (RealVec{0.5, 0, 0, 1.5}));
  EXPECT_TRUE(Messages().empty());
}

}  // namespace

namespace {

TEST_F(ArrayMatrix, StringOperandsComputeNothing) {
  MOX_Array s = Strs({"a", "b", "c", "d"});
  // Strs builds only vectors, so the header is reshaped by hand. The new dims must multiply to the
  // four elements that exist. They get their own memory because the old dims array has room for
  // one size.
  s.nDims = 2;
  s.dims = MemAllocInt(mc, 2);
  s.dims[0] = s.dims[1] = 2;
  MOX_Array m = Ints({1, 2, 3, 4}, {2, 2});
  // The shapes fit, so the product gets its 2 by 2 dims and the string type, but nothing is
  // computed.
  const MOX_Array product = MatrixMultiply(rc, mc, m, s);
  EXPECT_EQ(product.valueType, ArrayTypeString);
  EXPECT_EQ(Dims(product), (DimVec{2, 2}));
  EXPECT_EQ(product.strValues, nullptr);  // storage only for integer and real results
  EXPECT_EQ(MatrixTimesVector(rc, mc, m, Strs({"a", "b"})).realValues, nullptr);
  EXPECT_EQ(VectorTimesMatrix(rc, mc, Ints({1, 2}), s).realValues, nullptr);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
