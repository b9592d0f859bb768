/*
 * Stores a matrix by columns, fills it from a list given by rows, and offers a product, a norm and
 * a repeatable number sequence for test data.
 */
#pragma once
// Small dense helpers for checking factorisations and solutions.
#include <cmath>
#include <cstdint>
#include <vector>

namespace nltest {

struct Matrix {
  int rows = 0, cols = 0;
  std::vector<double> v;  // column-major
  Matrix() = default;
  Matrix(int r, int c) : rows(r), cols(c), v(static_cast<size_t>(r) * c, 0.0) {}
  // With 3 rows, element (1, 2) is v[2 * 3 + 1] = v[7].
  double& operator()(int i, int j) { return v[static_cast<size_t>(j) * rows + i]; }  // 0-based
  double operator()(int i, int j) const { return v[static_cast<size_t>(j) * rows + i]; }
  double* data() { return v.data(); }
};

inline Matrix FromRows(int r, int c, std::initializer_list<double> rowMajor) {
  Matrix m(r, c);
  int k = 0;
  for (double x : rowMajor) {
    // With c = 3, the fifth value (k = 4) goes to (1, 1); the list must not hold more than r * c
    // values.
    m(k / c, k % c) = x;
    ++k;
  }
  return m;
}

inline std::vector<double> Multiply(const Matrix& a, const std::vector<double>& x) {
  std::vector<double> y(a.rows, 0.0);
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) y[i] += a(i, j) * x[j];
  return y;
}

inline double Norm2(const std::vector<double>& x) {
  double s = 0;
  for (double e : x) s += e * e;
  return std::sqrt(s);
}

// Deterministic pseudo-random entries in [-1, 1).
inline double Pseudo(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // The shift leaves 24 bits, so the quotient lies in [0, 2) before 1 is taken off.
  return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
}

}  // namespace nltest
