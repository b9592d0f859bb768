#pragma once
// Minimum-norm least-squares solver split into set-up, factorisation and
// repeated solves (the phases of LAPACK's DGELSY), so that one factorised
// Jacobian serves several right-hand sides.

#include <cstdint>

struct LeastSquaresSolver {
  double* a;            // m x n, leading dimension m; kept scaled after the factorisation
  double* b;            // right-hand side (m) on entry, solution (n) on return; ldb entries
  double* workArray;    // lwork doubles; the first minMN hold the QR Householder scalars
  double* rzScalars;    // view of workArray + minMN
  double* tailWork;     // view of workArray + 2 * minMN
  std::int32_t* jpvt;   // n column pivots of the QR factorisation
  double bigNumber;
  double smallNumber;
  double normA;
  std::int32_t m;
  std::int32_t n;
  std::int32_t ldb;
  std::int32_t lwork;
  std::int32_t rank;
  std::int32_t minMN;
  double rcond;
  std::int32_t scaling;  // 0 none, 1 scaled up to smallNumber, 2 scaled down to bigNumber
};

void LeastSquaresSolver_Setup(LeastSquaresSolver* solver);
// jpvt must be zero in all n entries on entry.
void LeastSquaresSolver_Factor(LeastSquaresSolver* solver);
// Requires rank >= 1; b holds m values on entry, the n solution values on return.
void LeastSquaresSolver_Solve(LeastSquaresSolver* solver);
// As LeastSquaresSolver_Solve; without rank the n solution values are zero.
void LeastSquaresSolver_SolveOrZero(LeastSquaresSolver* solver, std::int32_t n);
