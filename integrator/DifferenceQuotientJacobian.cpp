// Difference-quotient Jacobians: dense, grouped dense and grouped sparse.
// Every perturbed evaluation starts from the same iteration reals; a failed
// evaluation is retried once with the negated increment, and a Jacobian that
// fails leaves the prediction exactly as it found it.
#include "integrator/DifferenceQuotientJacobian.h"

#include <cmath>

#include <nvector/nvector_serial.h>

#include "driver/DriverSupport.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVDense.h"
#include "integrator/CVSparseMemory.h"
#include "integrator/CVode.h"
#include "integrator/JacobianColumnGroups.h"
#include "runtime/NumericUtilities.h"

namespace {

// Approximates Jacobian columns by changing y in place, evaluating the right-hand side into tmp1
// and dividing its difference from fy by the increment. Each callback builds a Frame, which sets
// the evaluation mode and the increment scale, and must leave through Finish, because no
// destructor undoes the setup. The dense callback moves one column at a time. The grouped ones use
// EvaluateGroup, which on success leaves y perturbed, so the callback restores each member after
// computing its column.
class Frame {
public:
    // jacData must be the IntegratorMemory, with the partition's callback data in rhsData. The
    // array of tmp2 is remembered here, before SetTmp2 can redirect it.
    Frame(int N, double t, N_Vector fy, void* jacData, N_Vector tmp1, N_Vector tmp2, int* rhsCounter)
        : mem_(static_cast<IntegratorMemory*>(jacData)),
          cb_(static_cast<PartitionCallbackData*>(mem_->rhsData)),
          part_(cb_->handle->ownPartition),
          tmp1_(tmp1),
          tmp2_(tmp2),
          tmp2Own_(N_VGetArrayPointer(tmp2)),
          rhsCounter_(rhsCounter) {
        BaseContext(cb_->simulation)->evaluationMode = "jacobian";
        part_->time = t;
        const double uround = mem_->unitRoundoff;
        srur_ = std::sqrt(uround);
        const double fnorm = N_VWrmsNorm(fy, mem_->ewt);
        // Lower scale for increments, growing with the step size and the weighted size of fy. With
        // h = 0.01, unit roundoff 2.2e-16, N = 10 and fnorm = 2 it is 4.4e-14. A zero norm would
        // make it vanish, so 1.0 is used instead.
        minInc_ = fnorm != 0.0 ? 1000.0 * std::fabs(mem_->h) * uround * N * fnorm : 1.0;
        ewt_ = N_VGetArrayPointer(mem_->ewt);
        uround_ = uround;
    }

    // The increment is relative to yj, but bounded below for components near zero. For yj = 2 the
    // first term gives about 3e-8. For yj = 0, a scale of 4.4e-14 and weight 1e6 it would be
    // 4.4e-20, so the last bound lifts it to 2.2e-16. It is therefore positive and can be divided
    // by.
    double Increment(double yj, int j) const {
        double inc = std::fmax(srur_ * std::fabs(yj), minInc_ / ewt_[j]);
        return std::fmax(inc, uround_);
    }

    // Leaves the derivatives in tmp1 and returns the status of the right-hand side, 0 meaning
    // success. The counter goes up before the call, so failed attempts count too.
    int Evaluate(N_Vector y) {
        CopyRealRange(part_->iterationRealsSaved, part_->iterationReals, part_->sizes.firstSavedIterationReal,
                      part_->sizes.nIterationReals);
        *rhsCounter_ += 1;
        return mem_->f(mem_->tcur, y, tmp1_, mem_->rhsData);
    }

    // Call once on every way out. Without it tmp2 would keep pointing into a matrix column and the
    // simulation would stay in jacobian mode. Only a complete Jacobian is counted in the
    // statistics; result is passed through.
    int Finish(int result) {
        N_VSetArrayPointer(tmp2Own_, tmp2_);
        CopyRealRange(part_->iterationRealsSaved, part_->iterationReals, part_->sizes.firstSavedIterationReal,
                      part_->sizes.nIterationReals);
        BaseContext(cb_->simulation)->evaluationMode = "residuals";
        if (result == 0) cb_->simulation->statistics[cb_->handle->partitionIndex].jacobianEvaluations += 1;
        return result;
    }

    // The groups belong to the partition's solver and must have been built before a grouped
    // callback runs.
    JacobianColumnGroups* Groups() const {
        return BdfSolverOf(cb_->simulation, static_cast<int>(cb_->handle->partitionIndex))->columnGroups;
    }
    void SetTmp2(double* array) { N_VSetArrayPointer(array, tmp2_); }

private:
    IntegratorMemory* mem_;
    PartitionCallbackData* cb_;
    PartitionInstance* part_;
    N_Vector tmp1_, tmp2_;
    // The array tmp2 had on entry, put back by Finish.
    double* tmp2Own_;
    int* rhsCounter_;
    double srur_ = 0, minInc_ = 0, uround_ = 0;
    const double* ewt_ = nullptr;
};

// Valid only while the linear solver data is a CVDenseMemory; the sparse callback takes its
// counter from its own record.
int* DenseRhsCounter(void* jacData) {
    auto* mem = static_cast<IntegratorMemory*>(jacData);
    return &static_cast<CVDenseMemory*>(mem->linearSolverData)->NumRhsEvals;
}

// Perturbs every member of group g, evaluates (retrying with negated
// increments), and leaves the members perturbed on success; on failure the
// members are restored and the second result is returned.
int EvaluateGroup(Frame& f, JacobianColumnGroups* g, int grp, int n, double* y, N_Vector yv) {
    // Each group owns a stretch of n slots in groupMembers, of which the first groupSizes[grp] are
    // used.
    const int* members = g->groupMembers + static_cast<size_t>(grp) * n;
    const int size = g->groupSizes[grp];
    for (int k = 0; k < size; ++k) {
        const int c = members[k];
        g->savedColumnStates[c] = y[c];
        g->columnIncrements[c] = f.Increment(y[c], c);
        y[c] += g->columnIncrements[c];
    }
    int r = f.Evaluate(yv);
    if (r == 0) return 0;
    for (int k = 0; k < size; ++k) {
        const int c = members[k];
        // Computed from the saved state, not the perturbed one, so the retry uses exactly the size
        // of the first attempt.
        const double inc = f.Increment(g->savedColumnStates[c], c);
        y[c] = g->savedColumnStates[c] - inc;
        // The sign is stored as well, because the callbacks divide by this value: after a retry
        // with 3e-8 the divisor is -3e-8 and the quotient keeps its proper sign.
        g->columnIncrements[c] = -inc;
    }
    r = f.Evaluate(yv);
    if (r == 0) return 0;
    for (int k = 0; k < size; ++k) y[members[k]] = g->savedColumnStates[members[k]];
    return r;
}

}  // namespace

// Needs one evaluation per column, or two where the first fails. A nonzero return leaves y
// restored, but J only partly filled.
int DenseJacobianCallback(int N, SUNDlsMat J, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1,
                          N_Vector tmp2, N_Vector) {
    Frame f(N, t, fy, jacData, tmp1, tmp2, DenseRhsCounter(jacData));
    double* yd = N_VGetArrayPointer(y);
    const double* fyd = N_VGetArrayPointer(fy);
    // Evaluate writes into this array through tmp1, so f1 shows the newest derivatives without
    // being fetched again.
    const double* f1 = N_VGetArrayPointer(tmp1);
    for (int j = 0; j < N; ++j) {
        double* col = J->cols[j];
        f.SetTmp2(col);
        const double yj = yd[j];
        double inc = f.Increment(yj, j);
        yd[j] = yj + inc;
        int r = f.Evaluate(y);
        if (r != 0) {
            inc = -inc;
            yd[j] = yj + inc;
            r = f.Evaluate(y);
            if (r != 0) {
                yd[j] = yj;
                return f.Finish(r);
            }
        }
        // The saved value is put back instead of subtracting inc, which could leave a rounding
        // error in y for the following columns.
        yd[j] = yj;
        // With fy 1, a perturbed value of 1.00000006 and inc 3e-8 the entry is 2; after a retry,
        // 0.99999994 and -3e-8 give 2 as well.
        for (int i = 0; i < N; ++i) col[i] = (f1[i] - fyd[i]) / inc;
    }
    return f.Finish(0);
}

int GroupedDenseJacobianCallback(int N, SUNDlsMat J, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1,
                                 N_Vector tmp2, N_Vector) {
    Frame f(N, t, fy, jacData, tmp1, tmp2, DenseRhsCounter(jacData));
    JacobianColumnGroups* g = f.Groups();
    double* yd = N_VGetArrayPointer(y);
    const double* fyd = N_VGetArrayPointer(fy);
    const double* f1 = N_VGetArrayPointer(tmp1);
    for (int grp = 0; grp < g->groupCount; ++grp) {
        const int r = EvaluateGroup(f, g, grp, N, yd, y);
        // EvaluateGroup has already restored this group's members, and earlier groups were
        // restored in the loop below, so y is intact here.
        if (r != 0) return f.Finish(r);
        const int* members = g->groupMembers + static_cast<size_t>(grp) * N;
        for (int k = 0; k < g->groupSizes[grp]; ++k) {
            const int c = members[k];
            double* col = J->cols[c];
            f.SetTmp2(col);
            // Only pattern rows are written below, so the rest of the column must be cleared of
            // old content.
            for (int i = 0; i < N; ++i) col[i] = 0.0;
            const int* rows = g->columnRows + static_cast<size_t>(c) * N;
            // Members share no pattern row, so the change in such a row comes from column c alone.
            // If a group holds column 0 with rows 0 and 1 and column 2 with row 3, the difference
            // in row 3 is due to column 2.
            for (int l = 0; l < g->columnRowCounts[c]; ++l) col[rows[l]] = (f1[rows[l]] - fyd[rows[l]]) / g->columnIncrements[c];
            yd[c] = g->savedColumnStates[c];
        }
    }
    return f.Finish(0);
}

// Same scheme as the grouped dense callback, but the quotients go straight into the sparse value
// array. The structure and map must match the groups.
int SparseJacobianCallback(int N, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1, N_Vector tmp2,
                           N_Vector) {
    auto* sparse = static_cast<CVSparseMemory*>(static_cast<IntegratorMemory*>(jacData)->linearSolverData);
    Frame f(N, t, fy, jacData, tmp1, tmp2, &sparse->NumRhsEvals);
    JacobianColumnGroups* g = f.Groups();
    double* yd = N_VGetArrayPointer(y);
    const double* fyd = N_VGetArrayPointer(fy);
    const double* f1 = N_VGetArrayPointer(tmp1);
    double* v = sparse->M.value;
    for (int grp = 0; grp < g->groupCount; ++grp) {
        const int r = EvaluateGroup(f, g, grp, N, yd, y);
        if (r != 0) return f.Finish(r);
        const int* members = g->groupMembers + static_cast<size_t>(grp) * N;
        for (int k = 0; k < g->groupSizes[grp]; ++k) {
            const int c = members[k];
            const int* rows = g->columnRows + static_cast<size_t>(c) * N;
            // map turns the l-th pattern row of column c into an index of the value array, so it
            // must list positions in the order of columnRows. Added diagonals are absent from
            // columnRows and get no quotient here.
            const int* positions = sparse->map + sparse->colstart[c];
            for (int l = 0; l < g->columnRowCounts[c]; ++l)
                v[positions[l]] = (f1[rows[l]] - fyd[rows[l]]) / g->columnIncrements[c];
            yd[c] = g->savedColumnStates[c];
        }
    }
    return f.Finish(0);
}
