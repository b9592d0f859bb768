// FMU state snapshots: sizes per state, an exact replay after a restore, the
// byte array round trip and the refusal of images that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FmiHarness.h"
#include "fmi/FmuState.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVode.h"

using harness::Component;
using harness::Log;
namespace fu = fixture_unit;

namespace {

// The fixture's model part: the fields of the snapshot layout (time, states,
// real inputs, parameters with the text "fixture", pre values, one zero
// crossing, permutation count, sample-time count, word count, one counter) ...
constexpr std::int64_t LayoutBytes = 8 + 16 + 16 + 40 + 4 + 8 + 8 + 8 + 54 + 4 + 4 + 4 + 12;
// ... and the time-event schedule and current discrete values after them.
constexpr std::int64_t ScheduleBytes = 4 + 12 + 12 + 16 + 12 + 16 + 48 + 4 + 8 + 4 + 8 + 4 + 8 + 8;
// The slave part is 52 fixed bytes and three arrays with one double per real input, each led by a
// 4-byte length: 52 + 3 * (4 + 8n) = 64 + 24n. With the fixture's two inputs that is 112 bytes.
// The byte offsets written in the tests below depend on this order, so a change of the slave's
// fields has to be carried into them as well.
constexpr std::int64_t SlaveBytes = 64 + 24 * fu::RealInputs;

// The size is asked first because fmi2SerializeFMUstate accepts no other length. The bytes are an
// independent copy, and the state handle still belongs to the caller, who has to free it. EXPECT
// is used since ASSERT cannot return from a function that has a result.
std::vector<char> Serialize(fmi2Component c, fmi2FMUstate state) {
    size_t size = 0;
    EXPECT_EQ(fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    std::vector<char> bytes(size);
    EXPECT_EQ(fmi2SerializeFMUstate(c, state, bytes.data(), size), fmi2OK);
    return bytes;
}

// The integrator's share is asked from the running solver of partition 0 instead of being written
// as a constant. The component must therefore have a solver when this is called.
std::int64_t IntegratorBytes(Component& c) { return CVodeStateSize(BdfSolverOf(c.slave()->instance, 0)->integrator); }

TEST(FmuState, SizesPerState) {
    // The expected size is put together from the parts a state carries. For a state with a model
    // part but no integrator part it is 112 + 186 + 164 = 462 bytes.
    for (std::int32_t s = 0; s < SlaveStateCount; ++s) {
        Component c(harness::InState(s));
        ASSERT_NE(c.c, nullptr);
        fmi2FMUstate state = nullptr;
        ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
        std::int64_t expected = SlaveBytes;
        if (SlaveStateHasModelPart(s)) expected += LayoutBytes + ScheduleBytes;
        if (SlaveStateHasIntegratorPart(s)) expected += IntegratorBytes(c);
        size_t size = 0;
        ASSERT_EQ(fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
        EXPECT_EQ(static_cast<std::int64_t>(size), expected) << "state " << s;
        // The model's own size is the same in all states, including those whose snapshot leaves
        // the model part out.
        EXPECT_EQ(GetModelStateSize(c.slave()->instance), LayoutBytes + ScheduleBytes);
        EXPECT_EQ(fmi2FreeFMUstate(c, &state), fmi2OK);
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(fmi2FreeFMUstate(c, &state), fmi2OK);  // NULL is accepted
    }
}

// The reals are compared as bytes, which is stricter than ==: 0.0 and -0.0 count as different, and
// a NaN equals itself when its bits agree. The sizes are compared first, so memcmp does not read
// past the end of the shorter vector.
struct Outputs {
    std::vector<double> reals;
    std::vector<fmi2Integer> ints;
    bool operator==(const Outputs& o) const {
        return reals.size() == o.reals.size() &&
               std::memcmp(reals.data(), o.reals.data(), reals.size() * sizeof(double)) == 0 && ints == o.ints;
    }
};

Outputs StepRecording(fmi2Component c, double from, double to, double h) {
    Outputs out;
    const fmi2ValueReference reals[3] = {fu::Y, fu::V, fu::Sampled};
    // Adding 0.5 before the cut to int rounds to the nearest count. (0.6 - 0.5) / 0.01 comes out
    // slightly below 10 and would otherwise give 9 steps.
    const int steps = static_cast<int>((to - from) / h + 0.5);
    for (int k = 0; k < steps; ++k) {
        // Each point is computed as from + k * h and not by repeated addition, so two recordings
        // of the same interval pass exactly the same numbers to fmi2DoStep.
        EXPECT_EQ(fmi2DoStep(c, from + k * h, h, fmi2True), fmi2OK);
        double v[3];
        fmi2Integer n = 0;
        EXPECT_EQ(fmi2GetReal(c, reals, 3, v), fmi2OK);
        EXPECT_EQ(fmi2GetInteger(c, &fu::Crossings, 1, &n), fmi2OK);
        out.reals.insert(out.reals.end(), v, v + 3);
        out.ints.push_back(n);
    }
    return out;
}

// Snapshot at 0.5, record to 0.6, run on to 0.8, put the snapshot back through
// a byte array and replay 0.5 to 0.6: bit for bit the same.
TEST(FmuState, RestoredRunReplaysExactly) {
    Component c(harness::Instantiate());
    ASSERT_TRUE(harness::Initialize(c));
    const fmi2Integer one = 1;
    const double slope = 0.5;
    // The input gets a slope, so that the replay also depends on the input derivative being in the
    // snapshot and not just on the input's value.
    ASSERT_EQ(fmi2SetRealInputDerivatives(c, &fu::U, 1, &one, &slope), fmi2OK);
    const double h = 0.01;
    StepRecording(c, 0.0, 0.5, h);
    fmi2FMUstate snapshot = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(c, &snapshot), fmi2OK);
    const Outputs first = StepRecording(c, 0.5, 0.6, h);
    // Running on to 0.8 moves the states, the sample schedule and the integrator's history away
    // from the snapshot, so the restore has something to undo.
    StepRecording(c, 0.6, 0.8, h);
    ASSERT_GT(first.ints.back(), 0);  // the replay crosses the zero crossing's level

    const std::vector<char> bytes = Serialize(c, snapshot);
    fmi2FMUstate copy = nullptr;
    ASSERT_EQ(fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &copy), fmi2OK);
    ASSERT_EQ(fmi2SetFMUstate(c, copy), fmi2OK);
    EXPECT_EQ(c.state(), SlaveStepping);
    EXPECT_EQ(c.slave()->stepEnd, 0.5);
    const Outputs again = StepRecording(c, 0.5, 0.6, h);
    EXPECT_TRUE(again == first);
    // The comparison above says whether the runs agree; this loop names the first value that
    // differs. Three values are stored per step, so index 7 is the second value, V, of the third
    // step.
    for (size_t k = 0; k < first.reals.size(); ++k) ASSERT_EQ(again.reals[k], first.reals[k]) << k;
    fmi2FreeFMUstate(c, &snapshot);
    fmi2FreeFMUstate(c, &copy);
}

// An image of an instantiated slave holds the slave part alone. Since this component has not
// initialised its model, no reset is needed either: the input goes back to 0.0, while K keeps the
// 9.0 that was set after the snapshot.
TEST(FmuState, InstantiatedSnapshotRestoresOnlyTheSlave) {
    Component c(harness::InState(SlaveInstantiated));
    const double u = 4.0;
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
    ASSERT_EQ(fmi2SetReal(c, &fu::U, 1, &u), fmi2OK);
    const double k = 9.0;
    ASSERT_EQ(fmi2SetReal(c, &fu::K, 1, &k), fmi2OK);
    ASSERT_EQ(fmi2SetFMUstate(c, state), fmi2OK);
    EXPECT_EQ(N_VGetArrayPointer(c.slave()->inputValues)[0], 0.0);  // slave field: back
    EXPECT_EQ(c.partition()->parameters.reals[0], 9.0);            // model variable: kept
    fmi2FreeFMUstate(c, &state);
}

TEST(FmuState, ExistingStateIsResized) {
    Component c(harness::InState(SlaveInitializationMode));
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
    const std::int64_t small = static_cast<FmuState*>(state)->size;
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    // A handle that is not null asks fmi2GetFMUstate to reuse that state. The second variable
    // makes a replaced pointer visible, and because both name one object, it is freed once.
    fmi2FMUstate same = state;
    ASSERT_EQ(fmi2GetFMUstate(c, &same), fmi2OK);
    EXPECT_EQ(same, state);
    // The first snapshot was taken in initialisation mode, without an integrator part. Leaving
    // that mode starts the integrator, so the same state object has to grow by exactly its share.
    EXPECT_EQ(static_cast<FmuState*>(state)->size, small + IntegratorBytes(c));
    fmi2FreeFMUstate(c, &state);
}

TEST(FmuState, TextsComeBackLongerOrShorter) {
    Component c(harness::InState(SlaveInitializationMode));
    const std::string longText(300, 'L');
    // The first round overwrites the short default text with 300 characters, so the restore has to
    // shorten it. The second round starts from the long text and overwrites it with one character,
    // so the restore has to lengthen it.
    for (const char* later : {longText.c_str(), "s"}) {
        fmi2String before = nullptr;
        ASSERT_EQ(fmi2GetString(c, &fu::Label, 1, &before), fmi2OK);
        // The text is copied, because the returned pointer refers to the component's own memory,
        // which the following calls may change or release.
        const std::string stored = before;
        fmi2FMUstate state = nullptr;
        ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
        ASSERT_EQ(fmi2SetString(c, &fu::Label, 1, &later), fmi2OK);
        ASSERT_EQ(fmi2SetFMUstate(c, state), fmi2OK);
        fmi2String after = nullptr;
        ASSERT_EQ(fmi2GetString(c, &fu::Label, 1, &after), fmi2OK);
        EXPECT_EQ(stored, after);
        fmi2FreeFMUstate(c, &state);
        ASSERT_EQ(fmi2SetString(c, &fu::Label, 1, &later), fmi2OK);  // next round stores this one
    }
}

TEST(FmuState, SerializeRefusesAnotherSize) {
    Component c(harness::InState(SlaveStepping));
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
    const std::int64_t size = static_cast<FmuState*>(state)->size;
    // The buffer is 16 bytes larger than the state, so that the call with too large a size would
    // stay within the vector even if it wrote the full length.
    std::vector<char> bytes(static_cast<size_t>(size) + 16);
    EXPECT_EQ(fmi2SerializeFMUstate(c, state, bytes.data(), bytes.size()), fmi2Error);
    EXPECT_EQ(fmi2SerializeFMUstate(c, state, bytes.data(), static_cast<size_t>(size) - 1), fmi2Error);
    // A wrong size is an error of the call alone: the slave goes on stepping and does not enter
    // SlaveError.
    EXPECT_EQ(c.state(), SlaveStepping);
    fmi2FreeFMUstate(c, &state);
}

// These few values come from the slave and from the model, so an image that was copied in part
// before being refused would show up as a difference.
struct SlaveView {
    std::int32_t state;
    double point;
    double x0, x1;
    bool operator==(const SlaveView& o) const {
        return state == o.state && point == o.point && x0 == o.x0 && x1 == o.x1;
    }
};
SlaveView View(Component& c) {
    return {c.state(), c.slave()->communicationPoint, c.partition()->states[0], c.partition()->states[1]};
}

// The bytes are copied with memcpy because the offsets need not be multiples of 4: with two inputs
// the relation code lies at byte 238.
void Put32(std::vector<char>& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Images that do not fit are refused and leave the slave as it was.
TEST(FmuState, MalformedImagesAreRefused) {
    Component source(harness::InState(SlaveStepping));
    fmi2FMUstate good = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(source, &good), fmi2OK);
    const std::vector<char> image = Serialize(source, good);
    const std::size_t model = static_cast<std::size_t>(SlaveBytes);
    // These are the terms of LayoutBytes up to the zero crossing: time, states, inputs, five real
    // parameters, the text's length, the text with its ending zero, and 16 bytes more. They have
    // to follow LayoutBytes when the fixture changes, or the cases below would alter other fields
    // than their names say.
    const std::size_t zeroCrossing = model + 8 + 16 + 16 + 40 + 4 + 8 + 8 + 8;
    const std::size_t relation = zeroCrossing + 8 + 1 + 1 + 4 + 4 + 4;
    const std::size_t counts = zeroCrossing + 54;  // permutation count, sample times, word count
    struct Case {
        const char* name;
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a new copy of the valid image, so it carries one fault and the faults
    // do not add up.
    auto altered = [&](const char* name, auto change) {
        std::vector<char> b = image;
        change(b);
        cases.push_back({name, b});
    };
    altered("short", [](std::vector<char>& b) { b.pop_back(); });
    altered("long", [](std::vector<char>& b) { b.push_back(0); });
    altered("empty", [](std::vector<char>& b) { b.clear(); });
    // 40 bytes end inside the slave part, before the first input length at byte 52.
    altered("slave part only", [](std::vector<char>& b) { b.resize(40); });
    altered("state 7", [](std::vector<char>& b) { Put32(b, 12, 7); });
    altered("state -1", [](std::vector<char>& b) { Put32(b, 12, -1); });
    // This state carries no model part, so the bytes after the slave part have no place in the
    // image and its size no longer fits.
    altered("instantiated with model bytes", [](std::vector<char>& b) { Put32(b, 12, SlaveInstantiated); });
    altered("flag 2", [](std::vector<char>& b) { Put32(b, 8, 2); });
    altered("input length", [](std::vector<char>& b) { Put32(b, 52, fu::RealInputs + 1); });
    // The second array's length follows the first array: its 4-byte length at 52 and two doubles,
    // so 52 + 4 + 16 = 72.
    altered("input length negative", [](std::vector<char>& b) { Put32(b, 52 + 4 + 16, -3); });
    altered("relation code", [&](std::vector<char>& b) { Put32(b, relation, 77); });
    altered("permutation count", [&](std::vector<char>& b) { Put32(b, counts, 5); });
    altered("sample time count", [&](std::vector<char>& b) { Put32(b, counts + 4, 2); });
    altered("word count", [&](std::vector<char>& b) { Put32(b, counts + 8, 4); });
    // The layout part ends 24 bytes after the counts begin (4 + 4 + 4 + 12), so this is the first
    // field of the time-event schedule.
    altered("counter count", [&](std::vector<char>& b) { Put32(b, counts + 24, 9); });
    altered("cut in a text", [&](std::vector<char>& b) {
        // Initialisation mode needs no integrator part, so the image is not refused for lacking
        // one. What remains wrong is that it ends three bytes into the text.
        Put32(b, 12, SlaveInitializationMode);
        b.resize(model + 8 + 16 + 16 + 40 + 4 + 3);
    });
    altered("integrator part", [&](std::vector<char>& b) {
        // The integrator part comes last, so its start is found by counting back from the end.
        // Filled with 0xFF, its doubles read as NaN and its 32-bit integers as -1, while the total
        // size stays right.
        const std::size_t at = image.size() - static_cast<std::size_t>(IntegratorBytes(source));
        std::memset(b.data() + at, 0xFF, b.size() - at);
    });
    for (const Case& k : cases) {
        Log log;
        Component c(harness::InState(SlaveStepping, &log));
        const SlaveView before = View(c);
        fmi2FMUstate state = nullptr;
        // An image may be refused when it is read in or when it is put back, and either is
        // accepted here. If reading in already refuses it, the state handle has to stay null.
        const fmi2Status deserialised = fmi2DeSerializeFMUstate(c, k.bytes.data(), k.bytes.size(), &state);
        if (deserialised == fmi2OK) {
            EXPECT_EQ(fmi2SetFMUstate(c, state), fmi2Error) << k.name;
        } else {
            EXPECT_EQ(deserialised, fmi2Error) << k.name;
            EXPECT_EQ(state, nullptr);
            // The same bytes handed to fmi2SetFMUstate directly are refused too.
            FmuState raw{static_cast<std::int64_t>(k.bytes.size()), const_cast<char*>(k.bytes.data())};
            EXPECT_EQ(fmi2SetFMUstate(c, &raw), fmi2Error) << k.name;
        }
        EXPECT_TRUE(View(c) == before) << k.name;
        EXPECT_EQ(c.state(), SlaveStepping) << k.name;
        // A further step shows that the integrator still works after the refusal, which the
        // compared values alone would not tell.
        EXPECT_EQ(fmi2DoStep(c, harness::NextPoint(c), 0.01, 1), fmi2OK) << k.name;
        fmi2FreeFMUstate(c, &state);
    }
    fmi2FreeFMUstate(source, &good);
}

// A restore whose evaluation of the model fails answers fmi2Error.
TEST(FmuState, FailedEvaluationAfterARestore) {
    Component c(harness::Instantiate());
    ASSERT_TRUE(harness::Initialize(c));
    StepRecording(c, 0.0, 0.3, 0.01);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
    // failAfter, the third real parameter, made 0.05 in the image: the
    // derivatives at t = 0.3 fail.
    const double failAfter = 0.05;
    // The offset passes the slave part, the time (8), the states (16), the inputs (16) and two
    // real parameters (16). The image stays well formed, so it is copied in before the evaluation
    // fails; that is why the slave ends in SlaveError here, whereas a malformed image leaves it as
    // it was.
    std::memcpy(static_cast<FmuState*>(state)->buffer + SlaveBytes + 8 + 16 + 16 + 16, &failAfter, 8);
    Log log;
    Component d(harness::InState(SlaveStepping, &log));
    EXPECT_EQ(fmi2SetFMUstate(d, state), fmi2Error);
    EXPECT_TRUE(log.Has("The model could not be evaluated at the restored state."));
    EXPECT_EQ(d.state(), SlaveError);
    fmi2FreeFMUstate(c, &state);
}

// An image is put back only into a component that has reached the stage it
// needs (and whose model it would not initialise twice).
TEST(FmuState, ImagesNeedTheirStage) {
    struct Case {
        std::int32_t image, component;
        bool accepted;
        const char* reason;
    } cases[] = {
        {SlaveStepping, SlaveInstantiated, false, "has not initialised its model"},
        {SlaveStepping, SlaveInitializationMode, false, "has not started its integrator"},
        {SlaveStepping, SlaveTerminated, false, "or has terminated it"},
        {SlaveInitializationMode, SlaveInstantiated, false, "has not initialised its model"},
        {SlaveInstantiated, SlaveStepping, true, nullptr},
        {SlaveInstantiated, SlaveInitializationMode, true, nullptr},
        {SlaveStepping, SlaveTerminationRequested, true, nullptr},
        {SlaveInitializationMode, SlaveStepping, true, nullptr},
        {SlaveTerminated, SlaveInstantiated, true, nullptr},
        {SlaveError, SlaveInstantiated, true, nullptr},
    };
    for (const Case& k : cases) {
        Component source(harness::InState(k.image));
        fmi2FMUstate state = nullptr;
        ASSERT_EQ(fmi2GetFMUstate(source, &state), fmi2OK);
        const std::vector<char> bytes = Serialize(source, state);
        fmi2FreeFMUstate(source, &state);
        Log log;
        Component target(harness::InState(k.component, &log));
        // The image travels as bytes from one component to another, so it cannot depend on
        // pointers into its source. The handle was set to null by the free above and is used again
        // here.
        ASSERT_EQ(fmi2DeSerializeFMUstate(target, bytes.data(), bytes.size(), &state), fmi2OK);
        EXPECT_EQ(fmi2SetFMUstate(target, state), k.accepted ? fmi2OK : fmi2Error) << k.image << " into " << k.component;
        // An accepted image brings its own state with it, SlaveError included; a refused one
        // leaves the target in the state it had.
        EXPECT_EQ(target.state(), k.accepted ? k.image : k.component);
        if (k.reason) {
            EXPECT_TRUE(log.Has(k.reason)) << k.reason;
        }
        fmi2FreeFMUstate(target, &state);
    }
}

}  // namespace

namespace {

// A snapshot of a fresh component put back into one that has initialised
// its model: the component is reset first and then runs again from the
// start, as a fresh one does.
TEST(FmuState, AFreshImageResetsAnInitialisedComponent) {
    Component fresh(harness::Instantiate());
    const double u0 = 0.25;
    ASSERT_EQ(fmi2SetReal(fresh, &fu::U, 1, &u0), fmi2OK);
    fmi2FMUstate image = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(fresh, &image), fmi2OK);

    Component c(harness::InState(SlaveStepping));
    // The count includes the object of the stepping component. The fresh one has not initialised
    // its model and adds none, so the reset has to lower the count by exactly one.
    const int liveBefore = fixture_unit::LiveObjects();
    const double k = 9.0;
    ASSERT_EQ(fmi2SetReal(c, &fu::K, 1, &k), fmi2OK);
    ASSERT_EQ(fmi2SetFMUstate(c, image), fmi2OK);
    EXPECT_EQ(c.state(), SlaveInstantiated);
    EXPECT_EQ(fixture_unit::LiveObjects(), liveBefore - 1) << "the model's objects were released by the reset";
    EXPECT_EQ(N_VGetArrayPointer(c.slave()->inputValues)[0], 0.25) << "the image's input came back";
    // It runs as the fresh component does, and its parameters are the defaults again.
    ASSERT_TRUE(harness::Initialize(c, 10.0));
    ASSERT_TRUE(harness::Initialize(fresh, 10.0));
    double kNow = 0.0;
    ASSERT_EQ(fmi2GetReal(c, &fu::K, 1, &kNow), fmi2OK);
    // K was set to 9.0 before the restore. The reset rebuilds the model with its default 4.0,
    // unlike the restore into a component that was never initialised, where the set value stays.
    EXPECT_EQ(kNow, 4.0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(fmi2DoStep(c, 0.01 * i, 0.01, fmi2True), fmi2OK);
        ASSERT_EQ(fmi2DoStep(fresh, 0.01 * i, 0.01, fmi2True), fmi2OK);
    }
    // The two start values differ, so the final comparison cannot pass on variables that were
    // never written.
    double a = 0.0, b = 1.0;
    ASSERT_EQ(fmi2GetReal(c, &fu::Y, 1, &a), fmi2OK);
    ASSERT_EQ(fmi2GetReal(fresh, &fu::Y, 1, &b), fmi2OK);
    EXPECT_EQ(a, b);
    fmi2FreeFMUstate(c, &image);
}

// A model that asks to terminate while its initial values are computed leaves
// the slave in SlaveTerminationRequested with no integrator started: its
// snapshot has an empty integrator part and can be put back, but not into a
// slave whose integrator runs, nor can a stepping image go into it.
TEST(FmuState, TerminationRequestedBeforeTheIntegratorStarted) {
    Component c(harness::InState(SlaveInitializationMode));
    // The state is set by hand because initialisation mode already has an initialised model and no
    // integrator, which is the combination needed here.
    c.slave()->state = SlaveTerminationRequested;  // as EnsureInitialValues leaves it
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(c, &state), fmi2OK);
    const std::vector<char> bytes = Serialize(c, state);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), SlaveBytes + GetModelStateSize(c.slave()->instance));
    fmi2FMUstate copy = nullptr;
    ASSERT_EQ(fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &copy), fmi2OK);
    EXPECT_EQ(fmi2SetFMUstate(c, copy), fmi2OK);
    EXPECT_EQ(c.state(), SlaveTerminationRequested);
    // The same image claiming a slave that may step lacks its integrator.
    for (std::int32_t claimed : {SlaveInitialized, SlaveStepping}) {
        std::vector<char> altered = bytes;
        // The state field lies at byte 12 of the image. Both claimed states need an integrator
        // part, which these bytes do not contain, so the image is refused and the slave keeps its
        // state.
        std::memcpy(altered.data() + 12, &claimed, sizeof claimed);
        FmuState raw{static_cast<std::int64_t>(altered.size()), altered.data()};
        EXPECT_EQ(fmi2SetFMUstate(c, &raw), fmi2Error) << claimed;
        EXPECT_EQ(c.state(), SlaveTerminationRequested);
    }

    // The reverse direction: the state alone would allow the restore, but this slave has a running
    // integrator for which the image holds no data. The stepping image below fails for the
    // opposite reason, as its integrator part has no integrator to go to.
    Component stepping(harness::InState(SlaveStepping));
    EXPECT_EQ(fmi2SetFMUstate(stepping, copy), fmi2Error);
    EXPECT_EQ(stepping.state(), SlaveStepping);
    fmi2FMUstate running = nullptr;
    ASSERT_EQ(fmi2GetFMUstate(stepping, &running), fmi2OK);
    EXPECT_EQ(fmi2SetFMUstate(c, running), fmi2Error);
    EXPECT_EQ(c.state(), SlaveTerminationRequested);
    // One component frees all three states, although the last was taken from the other one.
    for (fmi2FMUstate* s : {&state, &copy, &running}) fmi2FreeFMUstate(c, s);
}

}  // namespace
