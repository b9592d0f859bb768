// Runs a drive scenario on the GEARBOXPLANT unit linked in and prints the
// integrator's work: the counts of the main job's summary.
// Usage: gearbox_scenario RESOURCES INPUTS.csv [--stop T] [--step H] [--tolerance TOL]
//        [--max-order Q] [--no-input-derivatives]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/fmusim/CommandLine.h"
#include "tools/scenario/GearboxScenario.h"

// Parses options into plain locals, then drives one Run through a fixed order:
// PassInputDerivatives, Start, equal Steps, Finish, work. Exit code 2 means a bad command line, 1
// a failed Start or Step, and 0 a printed summary.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gearbox_scenario RESOURCES INPUTS.csv [--stop T] [--step H] [--tolerance TOL]"
                             " [--max-order Q] [--no-input-derivatives]\n");
        return 2;
    }
    double stop = 10.0, step = 0.001, tolerance = 0.0, maxOrder = 0.0;
    bool inputDerivatives = true;
    // Options are read as name and value pairs, hence the stride of two. The valueless flag steps
    // i back by one, so a flag at index 3 leads on to index 4.
    for (int i = 3; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--no-input-derivatives") {
            inputDerivatives = false;
            --i;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "gearbox_scenario: %s needs a value\n", argv[i]);
            return 2;
        }
        double value = 0.0;
        // Writing the test as !(value > 0.0) rejects zero and negatives alike, so a tolerance or
        // maxOrder of 0 reaching Start from an absent option can't be typed explicitly.
        if (!fmusim::ParseFiniteNumber(argv[i + 1], value) || !(value > 0.0) ||
            (a != "--stop" && a != "--step" && a != "--tolerance" && a != "--max-order")) {
            std::fprintf(stderr, "gearbox_scenario: bad argument %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
        (a == "--stop" ? stop : a == "--step" ? step : a == "--tolerance" ? tolerance : maxOrder) = value;
    }
    // A relative folder is taken from the working directory (the run makes it absolute).
    std::string resources = argv[1];
    // An empty argument stays empty, since adding a slash would turn it into the root folder.
    if (!resources.empty() && resources.back() != '/') resources += '/';
    gearbox_scenario::Run run(resources, argv[2]);
    run.PassInputDerivatives(inputDerivatives);
    if (!run.Start(stop, tolerance, static_cast<int>(maxOrder))) {
        std::fprintf(stderr, "gearbox_scenario: %s\n", run.error().c_str());
        return 1;
    }
    // Rounds to the nearest whole count, so a quotient just under an integer doesn't lose a step.
    // With stop 1 and step 0.3, 3.33 gives 3 steps, ending at 0.9.
    const long long steps = static_cast<long long>(stop / step + 0.5);
    for (long long k = 0; k < steps; ++k)
        if (!run.Step(step)) {
            // A failed step ends the run here, skipping Finish and the summary.
            std::fprintf(stderr, "gearbox_scenario: %s\n", run.error().c_str());
            return 1;
        }
    run.Finish();
    const gearbox_scenario::Work& w = run.work();
    // A wall time of zero prints a factor of 0 instead of dividing by it; 10 s simulated in 0.5 s
    // gives 20.
    std::printf("simulated_s %.6g\nwall_s %.6g\nreal_time_factor %.4g\ncommunication_steps %lld\n"
                "integrator_steps %lld\nrhs_evaluations %lld\njacobians %lld\nstate_events %lld\n"
                "time_events %lld\nevent_iterations %lld\n",
                w.simulated, w.wall, w.wall > 0 ? w.simulated / w.wall : 0.0, w.communicationSteps,
                w.integratorSteps, w.rhsEvaluations, w.jacobians, w.stateEvents, w.timeEvents, w.eventIterations);
    return 0;
}
