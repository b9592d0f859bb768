// The 1-D Brusselator (interleaved u, v on a grid: a banded problem of a few
// hundred states) through the CVode API, once with CVSparse and the grouped
// sparse difference quotient, once with CVDense and its column-by-column
// difference quotient. Prints the column groups, right-hand-side calls per
// Jacobian, code generations and replays, steps and time per step.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nvector/nvector_serial.h>

#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVDense.h"
#include "integrator/CVSparse.h"
#include "integrator/CVode.h"
#include "integrator/JacobianColumnGroups.h"

namespace {

// Solves one stiff reaction-diffusion system with both linear solvers on three grid sizes and
// prints their work side by side. In the sparse case Pattern marks the nonzero Jacobian entries,
// BuildColumnGroups groups the columns, and GroupedSparseJacobian, called back from within CVode,
// fills the matrix with one right-hand-side call per group. Both cases share the right-hand side,
// the start values and the tolerances, so the counters can be compared directly.
constexpr double kA = 1.0, kB = 3.0, kDiffusion = 0.02;

struct Problem {
    int grid;  // interior points; the state count is twice that
    // Diffusion divided by the squared grid spacing 1 / (grid + 1); for 100 points it is 0.02 *
    // 101 * 101 = 204.02. It grows with the square of the grid, and the stiffness with it.
    double alpha;
};

int Brusselator(double, N_Vector y, N_Vector ydot, void* data) {
    const auto* p = static_cast<const Problem*>(data);
    const double* x = N_VGetArrayPointer(y);
    double* d = N_VGetArrayPointer(ydot);
    const int m = p->grid;
    for (int i = 0; i < m; ++i) {
        const double u = x[2 * i], v = x[2 * i + 1];
        // Outside the grid the neighbours are the fixed boundary values u = 1 and v = 3, so the
        // end points need no equations of their own.
        const double ul = i > 0 ? x[2 * i - 2] : 1.0, ur = i + 1 < m ? x[2 * i + 2] : 1.0;
        const double vl = i > 0 ? x[2 * i - 1] : 3.0, vr = i + 1 < m ? x[2 * i + 3] : 3.0;
        d[2 * i] = kA + u * u * v - (kB + 1.0) * u + p->alpha * (ul - 2.0 * u + ur);
        d[2 * i + 1] = kB * u - u * u * v + p->alpha * (vl - 2.0 * v + vr);
    }
    return 0;
}

std::vector<unsigned char> Pattern(int m) {
    const int n = 2 * m;
    // One byte per entry at row * n + column. It must cover every dependence in Brusselator: an
    // entry left out would never be filled in the sparse Jacobian.
    std::vector<unsigned char> p(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < m; ++i) {
        const int ru = 2 * i, rv = 2 * i + 1;
        p[ru * n + ru] = p[ru * n + rv] = 1;
        p[rv * n + ru] = p[rv * n + rv] = 1;
        // Diffusion couples u only with u and v only with v, and in the interleaved order the same
        // quantity at the next point is 2 away. An inner row thus has 4 entries.
        if (i > 0) p[ru * n + ru - 2] = p[rv * n + rv - 2] = 1;
        if (i + 1 < m) p[ru * n + ru + 2] = p[rv * n + rv + 2] = 1;
    }
    return p;
}

// Grouped difference quotient into the sparse matrix (the partition layer's
// callback without the model around it).
struct SparseJacobianData {
    IntegratorMemory* mem;
    JacobianColumnGroups* groups;
};

// Perturbs all columns of a group at once and takes their difference quotients from a single call.
// This is right only if no two columns of a group have an entry in the same row; otherwise their
// changes would add up in that row.
int GroupedSparseJacobian(int N, double, N_Vector y, N_Vector fy, void* data, N_Vector tmp1, N_Vector, N_Vector) {
    auto* j = static_cast<SparseJacobianData*>(data);
    IntegratorMemory* mem = j->mem;
    JacobianColumnGroups* g = j->groups;
    auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
    const double uround = mem->unitRoundoff, srur = std::sqrt(uround);
    const double fnorm = N_VWrmsNorm(fy, mem->ewt);
    // A lower bound for the increments that grows with the step size and the norm of f; with f = 0
    // it would vanish, so 1 is used instead.
    const double minInc = fnorm != 0.0 ? 1000.0 * std::fabs(mem->h) * uround * N * fnorm : 1.0;
    double* yd = N_VGetArrayPointer(y);
    const double* ewt = N_VGetArrayPointer(mem->ewt);
    const double* f0 = N_VGetArrayPointer(fy);
    const double* f1 = N_VGetArrayPointer(tmp1);
    for (int grp = 0; grp < g->groupCount; ++grp) {
        // Every group has N slots in groupMembers, of which the first groupSizes[grp] are in use.
        const int* members = g->groupMembers + static_cast<size_t>(grp) * N;
        for (int k = 0; k < g->groupSizes[grp]; ++k) {
            const int c = members[k];
            g->savedColumnStates[c] = yd[c];
            // Dividing by the error weight scales the bound to the tolerance of this component.
            // The last fmax keeps the increment above zero even for a zero state, since it is a
            // divisor below.
            g->columnIncrements[c] = std::fmax(std::fmax(srur * std::fabs(yd[c]), minInc / ewt[c]), uround);
            yd[c] += g->columnIncrements[c];
        }
        s->NumRhsEvals += 1;
        const int r = mem->f(mem->tcur, y, tmp1, mem->rhsData);
        // Restored before r is tested, so that y is intact on failure too. The saved values are
        // copied back because subtracting the increment could leave a rounding error.
        for (int k = 0; k < g->groupSizes[grp]; ++k) yd[members[k]] = g->savedColumnStates[members[k]];
        if (r != 0) return r;
        for (int k = 0; k < g->groupSizes[grp]; ++k) {
            const int c = members[k];
            const int* rows = g->columnRows + static_cast<size_t>(c) * N;
            // The l-th entry here belongs to the l-th entry of rows, so both lists must keep the
            // same order within a column.
            const int* positions = s->map + s->colstart[c];
            for (int l = 0; l < g->columnRowCounts[c]; ++l)
                s->M.value[positions[l]] = (f1[rows[l]] - f0[rows[l]]) / g->columnIncrements[c];
        }
    }
    return 0;
}

struct Result {
    int steps = 0, jacobians = 0, jacobianRhs = 0, codeGen = 0, replays = 0, solves = 0, groups = 0;
    double seconds = 0.0, u0 = 0.0;
    int flag = 0;
};

// Silences the solver's messages; a failure still shows in the flag column.
void Quiet(int, const char*, const char*, char*, void*) {}

Result Integrate(int grid, bool sparse, double tEnd) {
    Result res;
    const int n = 2 * grid;
    Problem problem{grid, kDiffusion * (grid + 1.0) * (grid + 1.0)};
    N_Vector y = N_VNew_Serial(n, BdfVectorContext());
    double* x = N_VGetArrayPointer(y);
    for (int i = 0; i < grid; ++i) {
        const double s = (i + 1.0) / (grid + 1.0);
        // The sine is zero at both ends, so the start profile meets the boundary value 1, as v = 3
        // meets its own.
        x[2 * i] = 1.0 + std::sin(2.0 * M_PI * s);
        x[2 * i + 1] = 3.0;
    }
    // Declared outside the sparse branch because the Jacobian callback uses both through jacData
    // while CVode runs.
    JacobianColumnGroups groups{};
    SparseJacobianData jacData{};
    const auto start = std::chrono::steady_clock::now();
    IntegratorMemory* mem = CVodeCreate(CV_BDF, CV_NEWTON, 5);
    double atol = 1e-8;
    CVodeMalloc(mem, Brusselator, 0.0, y, CV_SS, 1e-6, &atol);
    CVodeSetFdata(mem, &problem);
    CVodeSetErrHandlerFn(mem, Quiet, nullptr);
    CVodeSetMaxNumSteps(mem, 100000);
    if (sparse) {
        CVSparse(mem, n);
        // Valid only after CVSparse has attached its memory; the grouping, the map and the
        // structure copy all work on it.
        auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
        // Gone at the end of this branch, before CVode runs, so nothing built from it may keep a
        // pointer into it.
        std::vector<unsigned char> pattern = Pattern(grid);
        BuildColumnGroups(s, &groups, pattern.data(), n, &res.groups);
        CVSparseBuildColumnMap(s);
        CVSparseCopyStructure(s);
        jacData = {mem, &groups};
        CVSparseSetJacFn(mem, GroupedSparseJacobian, &jacData);
    } else {
        CVDense(mem, n);
    }
    double t = 0.0;
    res.flag = CVode(mem, tEnd, y, &t, CV_NORMAL);
    res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CVodeGetNumSteps(mem, &res.steps);
    if (sparse) {
        CVSparseGetNumJacEvals(mem, &res.jacobians);
        CVSparseGetNumRhsEvals(mem, &res.jacobianRhs);
        CVSparseGetNumCodeGen(mem, &res.codeGen);
        CVSparseGetNumDecomp(mem, &res.replays);
        CVSparseGetNumElim(mem, &res.solves);
    } else {
        CVDenseGetNumJacEvals(mem, &res.jacobians);
        CVDenseGetNumRhsEvals(mem, &res.jacobianRhs);
        CVDenseGetNumDecomp(mem, &res.replays);
        CVDenseGetNumElim(mem, &res.solves);
    }
    // x points into y, so the value is read before y is destroyed.
    res.u0 = x[0];
    CVodeDestroy(&mem);
    FreeJacobianColumnGroups(&groups);
    N_VDestroy(y);
    return res;
}

}  // namespace

int main() {
    const double tEnd = 10.0;
    std::printf("1-D Brusselator to t = %g, BDF order <= 5, rtol 1e-6, atol 1e-8\n", tEnd);
    std::printf("%-8s %6s %6s %7s %6s %9s %8s %8s %8s %8s %12s %10s\n", "solver", "states", "flag", "steps", "jacs",
                "rhs/jac", "groups", "codegen", "decomp", "solves", "us/step", "u[0]");
    for (int grid : {100, 200, 400}) {
        for (bool sparse : {true, false}) {
            const Result r = Integrate(grid, sparse, tEnd);
            // The dense quotient perturbs one column per call, so its group count is the number of
            // states, 200 for a grid of 100. Its codegen column stays 0. The ratios print 0 when
            // there was no Jacobian or no step.
            std::printf("%-8s %6d %6d %7d %6d %9.1f %8d %8d %8d %8d %12.1f %10.6f\n", sparse ? "CVSparse" : "CVDense",
                        2 * grid, r.flag, r.steps, r.jacobians,
                        r.jacobians > 0 ? static_cast<double>(r.jacobianRhs) / r.jacobians : 0.0,
                        sparse ? r.groups : 2 * grid, r.codeGen, r.replays, r.solves,
                        r.steps > 0 ? 1e6 * r.seconds / r.steps : 0.0, r.u0);
        }
    }
    return 0;
}
