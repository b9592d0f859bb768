// Accuracy and cost of the default drive scenario (1 ms communication step) for
// each tolerance, against the converged solution: the unit itself at 1e-9.
// For every tolerance: the rows (communication points) at which some output is
// more than 2 % of its range off (each output's range over the reference run,
// floored at 1), the worst output and where, integrator steps, state events in
// the first second and over the run, wall time.
//
// Usage: bench_tolerance_sweep [--stop T] [--max-order Q] [--reference FILE] [TOL...]
//   --stop T          simulated seconds (3.5 by default, as the figures in the README)
//   --max-order Q     the solver setting maxOrder for the runs compared (not the reference)
//   --reference FILE  the reference outputs: read when the file exists, else computed and written
//   TOL...            the tolerances (1e-4 ... 1e-9 by default)
// GEARBOX_SCENARIO_STOP (seconds) overrides --stop, for a smoke run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/ModelData.h"
#include "tools/scenario/GearboxScenario.h"

namespace {

constexpr double Step = 0.001;
constexpr double ReferenceTolerance = 1e-9;
constexpr double RowLimit = 0.02;  // of the output's range
constexpr int Outputs = gearbox::RealOutputCount;

using Rows = std::vector<std::vector<double>>;  // one row of outputs per communication point

struct Result {
    Rows rows;
    gearbox_scenario::Work work;
    long long firstSecondStateEvents = 0;
    std::string error;
};

std::vector<double> OutputsOf(const gearbox_scenario::Run& run) {
    std::vector<double> row(Outputs);
    for (int k = 0; k < Outputs; ++k) row[k] = run.Output(k);
    return row;
}

Result Simulate(double stop, double tolerance, int maxOrder) {
    Result r;
    gearbox_scenario::Run run(GEARBOX_UNIT_RESOURCES, GEARBOX_DEFAULT_SCENARIO);
    if (!run.Start(stop, tolerance, maxOrder)) {
        r.error = run.error();
        return r;
    }
    const long long steps = static_cast<long long>(stop / Step + 0.5);
    r.rows.push_back(OutputsOf(run));
    for (long long k = 0; k < steps; ++k) {
        if (!run.Step(Step)) {
            r.error = run.error();
            return r;
        }
        r.rows.push_back(OutputsOf(run));
        if (k + 1 == 1000) r.firstSecondStateEvents = run.work().stateEvents;
    }
    if (steps < 1000) r.firstSecondStateEvents = run.work().stateEvents;
    r.work = run.work();
    run.Finish();
    return r;
}

bool ReadRows(const std::string& path, Rows& rows) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v = 0.0;
        while (fields >> v) row.push_back(v);
        if (static_cast<int>(row.size()) != Outputs) return false;
        rows.push_back(row);
    }
    return !rows.empty();
}

void WriteRows(const std::string& path, const Rows& rows) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    for (const auto& row : rows) {
        for (int k = 0; k < Outputs; ++k) std::fprintf(f, k ? " %.17g" : "%.17g", row[k]);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

struct Accuracy {
    long long rowsOff = 0;
    double worst = 0.0;  // fraction of the range
    int worstOutput = 0;
    double worstTime = 0.0;
    double worstValue = 0.0, referenceValue = 0.0;
};

Accuracy Compare(const Rows& rows, const Rows& reference) {
    std::vector<double> range(Outputs, 0.0);
    for (int k = 0; k < Outputs; ++k) {
        double lo = reference[0][k], hi = reference[0][k];
        for (const auto& row : reference) {
            lo = std::min(lo, row[k]);
            hi = std::max(hi, row[k]);
        }
        range[k] = std::max(1.0, hi - lo);
    }
    Accuracy a;
    const std::size_t n = std::min(rows.size(), reference.size());
    for (std::size_t i = 0; i < n; ++i) {
        bool off = false;
        for (int k = 0; k < Outputs; ++k) {
            const double e = std::fabs(rows[i][k] - reference[i][k]) / range[k];
            // A NaN output is off by everything.
            if (!(e <= RowLimit)) off = true;
            if (!(e <= a.worst)) {
                a.worst = std::isnan(e) ? HUGE_VAL : e;
                a.worstOutput = k;
                a.worstTime = static_cast<double>(i) * Step;
                a.worstValue = rows[i][k];
                a.referenceValue = reference[i][k];
            }
        }
        if (off) a.rowsOff += 1;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    double stop = 3.5;
    int maxOrder = 0;
    std::string referencePath;
    std::vector<double> tolerances;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--stop" || a == "--max-order" || a == "--reference") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--stop") stop = std::atof(v.c_str());
            else if (a == "--max-order") maxOrder = std::atoi(v.c_str());
            else referencePath = v;
            continue;
        }
        char* end = nullptr;
        const double t = std::strtod(argv[i], &end);
        if (end == argv[i] || *end != '\0' || !(t > 0.0)) {
            std::fprintf(stderr, "bench_tolerance_sweep: bad argument %s\n", argv[i]);
            return 2;
        }
        tolerances.push_back(t);
    }
    if (const char* text = std::getenv("GEARBOX_SCENARIO_STOP")) stop = std::atof(text);
    if (!(stop > 0.0)) stop = 3.5;
    if (tolerances.empty()) tolerances = {1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};

    Rows reference;
    const long long expectedRows = static_cast<long long>(stop / Step + 0.5) + 1;
    if (referencePath.empty() || !ReadRows(referencePath, reference) ||
        static_cast<long long>(reference.size()) != expectedRows) {
        reference.clear();
        Result r = Simulate(stop, ReferenceTolerance, 0);
        if (!r.error.empty()) {
            std::fprintf(stderr, "bench_tolerance_sweep: reference run: %s\n", r.error.c_str());
            return 1;
        }
        reference = r.rows;
        if (!referencePath.empty()) WriteRows(referencePath, reference);
    }

    std::printf("default drive scenario, 0 - %g s at 1 ms, %lld rows; reference: tolerance %g%s\n", stop,
                expectedRows, ReferenceTolerance, maxOrder > 0 ? "" : " (the same settings)");
    if (maxOrder > 0) std::printf("runs compared with maxOrder %d (the reference with the default)\n", maxOrder);
    std::printf("%-9s %9s %10s %-28s %9s %12s %12s %10s %9s\n", "tolerance", "rows_off", "worst_%", "worst_output",
                "at_s", "steps", "rhs", "events_1s", "wall_s");
    for (double tol : tolerances) {
        const Result r = Simulate(stop, tol, maxOrder);
        if (!r.error.empty()) {
            std::printf("%-9g failed: %s\n", tol, r.error.c_str());
            continue;
        }
        const Accuracy a = Compare(r.rows, reference);
        std::printf("%-9g %9lld %10.3g %-28s %9.3f %12lld %12lld %10lld %9.2f\n", tol, a.rowsOff, 100.0 * a.worst,
                    gearbox::OutputDescriptorTable[a.worstOutput].name, a.worstTime, r.work.integratorSteps,
                    r.work.rhsEvaluations, r.firstSecondStateEvents, r.work.wall);
        std::printf("          worst: %.6g where the reference has %.6g; state events over the run %lld\n",
                    a.worstValue, a.referenceValue, r.work.stateEvents);
        std::fflush(stdout);
    }
    return 0;
}
