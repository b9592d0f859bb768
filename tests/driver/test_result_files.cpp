/*
 * Checks the writers of result files, counter files, progress lines and traces by comparing the
 * text they produce with the expected text. That text is read back from temporary streams and
 * files, taken from captured standard output, or collected by a logger that appends to g_logged.
 * The simpler writers get plain arrays; those that read a simulation instance run on
 * ResultFixture, which builds a small partition by hand and empties g_logged when it is
 * constructed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/ResultFiles.h"

namespace {

// Returns the whole stream from its start and leaves it open for the caller. The flush and rewind
// are needed since a stream that was written must be flushed or repositioned before it is read.
std::string Contents(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char chunk[256];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
    }
    return text;
}

std::string FileContents(const char* name)
{
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) {
        return "<missing>";
    }
    std::string text = Contents(f);
    std::fclose(f);
    return text;
}

std::string ResultName(const char* name, int runIndex)
{
    char out[ResultFileNameSize + 16];
    std::memset(out, '#', sizeof out);
    MakeResultFileName(out + 8, name, runIndex);
    // Nothing is written before the buffer or after its 260 characters.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], '#');
    }
    EXPECT_EQ(out[8 + ResultFileNameSize], '#');
    return out + 8;
}

} // namespace

TEST(ResultFiles, MakeResultFileName)
{
    // The run index counts from 0 and is printed plus one, so 41 gives 42, while -1 adds no
    // number. The number goes before the last '.' of the file name, or at the end if there is no
    // extension.
    struct Case {
        const char* name;
        int runIndex;
        const char* expected;
    } cases[] = {
        {nullptr, -1, "outputs.txt"},
        {nullptr, 0, "outputs1.txt"},
        {nullptr, 41, "outputs42.txt"},
        {"res/run.csv", 9, "res/run10.csv"},
        {"res/run.csv", -1, "res/run.csv"},
        {"run", 2, "run3"},
        {"a.dir/run", 0, "a.dir/run1"},       // the '.' of a directory is no extension
        {"a.dir\\run", 0, "a.dir\\run1"},
        {"a.dir/run.x.txt", 0, "a.dir/run.x1.txt"},
        {"", 0, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultName(c.name, c.runIndex), c.expected) << (c.name ? c.name : "NULL");
    }
}

TEST(ResultFiles, MakeResultFileNameAtTheLimit)
{
    // 259 characters without extension: the last character becomes the number.
    std::string name(259, 'n');
    std::string got = ResultName(name.c_str(), 0);
    ASSERT_EQ(got.size(), 259u);
    EXPECT_EQ(got.substr(0, 258), name.substr(0, 258));
    EXPECT_EQ(got.back(), '1');
    // Longer names are cut to 259 characters first; the number and extension
    // move to the front so that the whole ends at the 259th character.
    std::string withExt = std::string(300, 'b') + ".csv";
    got = ResultName(withExt.c_str(), 99);
    // The 300 letters are cut to 259 and lose ".csv". "100" takes the last three places, which
    // leaves 259 - 3 = 256 letters.
    EXPECT_EQ(got.size(), 259u);
    EXPECT_EQ(got.substr(0, 259 - 3), std::string(256, 'b'));
    EXPECT_EQ(got.substr(256), "100");  // the cut name has no extension left
    std::string fits = std::string(250, 'c') + ".csv";
    got = ResultName(fits.c_str(), 12344);
    EXPECT_EQ(got, std::string(250, 'c') + "12345.csv");
    // Here 254 + 5 + 4 = 263 is four too many. The number starts four places further left and
    // overwrites the last four letters, so the extension stays whole.
    got = ResultName((std::string(254, 'c') + ".csv").c_str(), 12344);
    EXPECT_EQ(got, std::string(250, 'c') + "12345.csv");
    // An extension longer than the buffer never moves the text before it.
    std::string longExt = "x." + std::string(258, 'e');
    // INT_MAX - 1 is the largest index that can be raised by one without overflow. The ten digits
    // and the '.' are the 11 characters at the front: the 'x' is overwritten and the extension is
    // cut at its end.
    got = ResultName(longExt.c_str(), INT_MAX - 1);
    EXPECT_EQ(got.size(), 259u);
    EXPECT_EQ(got.substr(0, 11), "2147483647.");
}

TEST(ResultFiles, DecimalDigits)
{
    const double cases[][2] = {{0.001, 3}, {0.5, 1}, {2.0, 0}, {0.0, 0}, {1e-8, 8}, {0.25, 2},
                               {-0.01, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalDigits(c[0]), static_cast<int>(c[1])) << c[0];
    }
}

TEST(ResultFiles, RootCounterFileConsumesCountsInOrder)
{
    char name[] = "/tmp/rootCounterXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The largest count is written first and then cleared: 5 at index 2, then the tied 3s with the
    // lower index first. The zero is not listed, so the sum is 5 + 3 + 3 = 11 and 3 of 4 roots
    // switched.
    int counts[4] = {3, 0, 5, 3};
    EXPECT_EQ(WriteRootCounterFile(name, counts, 4), 0);
    EXPECT_EQ(FileContents(name),
              "zero(2)\t5\nzero(0)\t3\nzero(3)\t3\nSum = 11\n3 from 4 roots switched\n");
    for (int c : counts) {
        EXPECT_EQ(c, 0);
    }
    std::remove(name);
    EXPECT_EQ(IndexOfLargest(counts, 4), -1);
    const int ties[] = {-1, 2, 7, 7};
    EXPECT_EQ(IndexOfLargest(ties, 4), 2);
}

TEST(ResultFiles, RootCounterFileThatCannotBeOpenedIsReported)
{
    int counts[2] = {1, 2};
    testing::internal::CaptureStdout();
    EXPECT_EQ(WriteRootCounterFile("/nonexistent-dir/rootCounter.txt", counts, 2), -1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("/nonexistent-dir/rootCounter.txt"), std::string::npos);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
}

TEST(ResultFiles, ProgressDisplayPrintsOncePerSecondUnlessForced)
{
    std::int32_t last = INT_MIN / 2;  // long ago
    testing::internal::CaptureStdout();
    // The first call prints because the last output is long ago, and it updates last. The second
    // comes within the same second and is dropped, while the nonzero last argument forces the
    // third.
    ProgressDisplay(&last, 0.5, 2.0, 0);
    ProgressDisplay(&last, 0.6, 2.0, 0);
    ProgressDisplay(&last, 0.7, 2.0, 1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "0.500 / 2.000\r0.700 / 2.000\r");
}

TEST(ResultFiles, TableHeaderAndRows)
{
    std::FILE* f = std::tmpfile();
    // The numbers are the column counts of the three names. Here a group of one has a bare name, a
    // larger one is numbered from 0 and an empty one is left out.
    WriteTableHeader(f, "x", "y", "z", 2, 1, 0);
    EXPECT_EQ(Contents(f), "x0\tx1\ty\n");
    std::fclose(f);

    f = std::tmpfile();
    WriteTableHeader(f, "t", "q", "r", 1, 0, 3);
    EXPECT_EQ(Contents(f), "t\tr0\tr1\tr2\n");
    std::fclose(f);

    f = std::tmpfile();
    const double p[] = {1.0, 2.5};
    const double q[] = {3.14159};
    const double r[] = {9.0};
    // Three counts are followed by the decimals of each group: p gets 1 and q gets 3, so 3.14159
    // becomes 3.142. In the second call p has 2 decimals and r none, giving 1.00 and 9.
    WriteTableRow(f, p, q, r, 2, 1, 0, 1, 3, 2);
    WriteTableRow(f, p, q, r, 0, 0, 1, 2, 3, 0);  // group P always writes its first value
    EXPECT_EQ(Contents(f), "1.0\t2.5\t3.142\n1.00\t9\n");
    std::fclose(f);
}

TEST(ResultFiles, SignChangeTrace)
{
    std::FILE* f = std::tmpfile();
    const double values[] = {2.0, -1.0, 0.0, 3.0};
    // Only indices 1 and 3 differ: -1 against 1, and 1 against NaN, which equals nothing. The new
    // signs are stored back, so the repeated call finds no change and returns 0.
    double signs[] = {1.0, 1.0, 0.0, NAN};
    EXPECT_EQ(WriteSignChangeTrace(values, signs, 4, f, 7u), 1);
    EXPECT_EQ(Contents(f),
              "Event Iteration step 7: sign_zero(1) = -1\told_sign_zf = 1\n"
              "Event Iteration step 7: sign_zero(3) = 1\told_sign_zf = nan\n");
    EXPECT_EQ(signs[1], -1.0);
    EXPECT_EQ(signs[3], 1.0);
    EXPECT_EQ(WriteSignChangeTrace(values, signs, 4, f, 8u), 0);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Writers that read a simulation instance: a hand-made partition with two
// states, one integer and two real outputs, and a logger that records.

#include "driver/SimulationInstance.h"
#include "driver/SimulationSettings.h"

namespace {

struct LoggedMessage {
    RuntimeMessageType type;
    std::string category;
    std::string message;
};
std::vector<LoggedMessage> g_logged;

void RecordingLogger(void*, RuntimeMessageType type, const char* category, const char* message,
                     RuntimeContext*)
{
    g_logged.push_back({type, category ? category : "", message ? message : ""});
}

// The partition points into the arrays of this object, so a test changes an array to change what a
// writer sees, and the object must not be copied. The arrays are members, so the destructor frees
// just the block of p.
struct ResultFixture {
    SimulationInstance instance{};
    PartitionHandle handle{};
    PartitionInstance* p;
    ResultFileHost host{};
    double states[2] = {1.5, -2.0};
    double derivatives[2] = {0.25, 0.0};
    char nameA[2] = "x";
    char nameB[5] = "y.v";
    char* names[2] = {nameA, nameB};
    std::int32_t intOut[1] = {7};
    double realOut[2] = {0.5, 1.0 / 3.0};
    // The last two fields choose the integer or real outputs and the index in them. speed takes
    // real 1 and torque real 0, so a writer that ignored the index would swap them.
    OutputDescriptor columns[3] = {
        {"gear", "", "1", "", 0, 0}, {"speed", "", "rad/s", "", 1, 1}, {"torque", "", "N.m", "", 1, 0}};
    std::int32_t z[2] = {1, 2};
    std::int32_t preZ[2] = {1, 3};
    double zr[1] = {0.5};
    double preZr[1] = {0.5};
    char* strs[1] = {nullptr};
    char* preStrs[1] = {nullptr};
    char sNow[4] = "on";
    char sBefore[4] = "off";

    ResultFixture()
    {
        g_logged.clear();
        p = static_cast<PartitionInstance*>(std::calloc(1, sizeof(PartitionInstance)));
        p->sizes.nStates = 2;
        p->sizes.nIntOutputs = 1;
        p->sizes.nRealOutputs = 2;
        p->sizes.nDiscreteInts = 2;
        p->sizes.nDiscreteReals = 1;
        p->sizes.nDiscreteStrings = 1;
        p->states = states;
        p->derivatives = derivatives;
        p->stateNames = names;
        p->derivativeNames = names;
        p->outputs.ints = intOut;
        p->outputs.reals = realOut;
        p->discrete.ints = z;
        p->pre.ints = preZ;
        p->discrete.reals = zr;
        p->pre.reals = preZr;
        strs[0] = sNow;
        preStrs[0] = sBefore;
        p->discrete.strings = strs;
        p->pre.strings = preStrs;
        p->time = 0.125;
        p->context.logger = RecordingLogger;
        handle = {0, p, nullptr, nullptr, p};
        instance.handles = &handle;
        instance.outputDescriptors = columns;
        SetDefaultSettings(&instance.settings);
        instance.settings.SaveMask = 2 << 1;
        host.runIndex = -1;
        SetFmuComponent(&instance, reinterpret_cast<FmuComponent*>(&host));
    }
    ~ResultFixture() { std::free(p); }
};

} // namespace

TEST(ResultFiles, ResultFileThroughTheHostLink)
{
    ResultFixture fx;
    EXPECT_EQ(GetFmuComponent(&fx.instance), reinterpret_cast<FmuComponent*>(&fx.host));
    std::string name = testing::TempDir() + "result.txt";
    fx.host.resultFileName = name.c_str();
    // Index 1 is printed as 2, so the file is result2.txt. The values follow the column order:
    // real 1 (1/3) comes before real 0 (0.5).
    fx.host.runIndex = 1;
    OpenResultFile(0, &fx.instance);
    ASSERT_NE(fx.host.resultFile, nullptr);
    EXPECT_EQ(fx.host.timeDigits, 3);  // dtProtMin 0.001 with the bit of saveMode 1
    WriteResultLine(0, &fx.instance);
    CloseResultFile(&fx.instance);
    EXPECT_EQ(fx.host.resultFile, nullptr);
    std::string file = testing::TempDir() + "result2.txt";
    EXPECT_EQ(FileContents(file.c_str()),
              "t [s]\tgear [1]\tspeed [rad/s]\ttorque [N.m]\n"
              "0.125\t7\t0.333333333333333\t0.500000000000000\n");
    std::remove(file.c_str());

    // With the bit of mode 7 the time gets 17 digits instead of 3. The open fails and leaves
    // resultFile null, and the later write and close must accept that.
    fx.instance.settings.SaveMask = 2 << 7;
    fx.host.resultFileName = "/nonexistent-dir/out.txt";
    fx.host.runIndex = -1;
    OpenResultFile(0, &fx.instance);
    EXPECT_EQ(fx.host.timeDigits, 17);
    EXPECT_EQ(fx.host.resultFile, nullptr);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].type, RuntimeMessageError);
    EXPECT_NE(g_logged[0].message.find("/nonexistent-dir/out.txt"), std::string::npos);
    WriteResultLine(0, &fx.instance);  // skipped
    CloseResultFile(&fx.instance);
}

TEST(ResultFiles, StepCallbackAndProgress)
{
    ResultFixture fx;
    // A static local can be used without a capture, which a lambda must not have if it is to
    // convert to a function pointer. The value -1 marks first and third arguments that are
    // different pointers.
    static double seen = 0.0;
    fx.host.stepCallback = [](void* a, double t, void* b, void*) {
        seen = (a == b) ? t : -1.0;
    };
    int token = 0;
    EXPECT_EQ(NotifyStepCallback(&fx.instance, 0.75, &token, nullptr), 0);
    EXPECT_EQ(seen, 0.75);
    fx.host.lastProgressClock = INT_MIN / 2;
    testing::internal::CaptureStdout();
    ShowProgress(0, &fx.instance);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.125 / 1.000\r");
}

TEST(ResultFiles, DiscreteChangeTraceToStream)
{
    ResultFixture fx;
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(WriteDiscreteChangeTrace(fx.p, 2, 1, f, 3u), 1);
    EXPECT_EQ(Contents(f), "Event Iteration step 3: z_int[1] = 2\tpre_z_int = 3\n");
    // The integers now agree, while a previous value of NaN equals nothing and so counts as a
    // change.
    fx.preZ[1] = 2;
    fx.preZr[0] = NAN;
    std::fclose(f);
    f = std::tmpfile();
    EXPECT_EQ(WriteDiscreteChangeTrace(fx.p, 2, 1, f, 4u), 1);
    EXPECT_EQ(Contents(f),
              "Event Iteration step 4: z_real[0] = 0.500000000000\tpre_z_real = nan\n");
    std::fclose(f);
    EXPECT_EQ(WriteDiscreteChangeTrace(nullptr, 2, 1, nullptr, 0u), 0);
}

TEST(ResultFiles, LoggerTraces)
{
    ResultFixture fx;
    TraceStates(fx.p, nullptr, "pre ");
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].type, RuntimeMessageDebug);
    EXPECT_EQ(g_logged[0].category, "pre states at time t=0.125 s:\n");
    EXPECT_EQ(g_logged[0].message, "x\t1.5\ny.v\t-2\n");
    TraceDerivatives(fx.p, nullptr, "");
    EXPECT_EQ(g_logged[1].category, "derivatives at time t=0.125 s:\n");
    EXPECT_EQ(g_logged[1].message, "x\t0.25\ny.v\t0\n");

    // A null flag pointer leaves a trace on; a pointer to 0 turns it off.
    const int off = 0;
    TraceStates(fx.p, &off, "");
    TraceDummyDerivativePivoting(fx.p, &off);
    EXPECT_EQ(g_logged.size(), 2u);

    // This trace prints the step plus one, so 4 appears as 5, unlike WriteDiscreteChangeTrace,
    // which prints the number as given.
    TraceDiscreteChanges(fx.p, nullptr, 4u);
    ASSERT_EQ(g_logged.size(), 3u);
    EXPECT_EQ(g_logged[2].category,
              "Time: 0.125 s: Event Iteration step 5: A discrete variable has changed its value.");
    EXPECT_EQ(g_logged[2].message, "intData[1]\t from 3 to 2.\nstrData[0]\t from \"off\" to \"on\".\n");
    fx.preZ[1] = 2;
    fx.preStrs[0] = fx.sNow;
    TraceDiscreteChanges(fx.p, nullptr, 5u);  // nothing differs: nothing sent
    EXPECT_EQ(g_logged.size(), 3u);

    TraceDummyDerivativePivoting(fx.p, nullptr);
    EXPECT_EQ(g_logged[3].category, "Time: 0.125 s: Dummy derivative pivoting.\n");
    EXPECT_EQ(g_logged[3].message, "");
}

TEST(ResultFiles, LoggerTracesSplitAndCutLongText)
{
    ResultFixture fx;
    // Long state names: every line is about 3000 characters, so the text goes
    // out in pieces below 10000 characters.
    std::string longName(3000, 'n');
    std::vector<char*> names(5, longName.data());
    std::vector<double> values(5, 1.0);
    fx.p->sizes.nStates = 5;
    fx.p->states = values.data();
    fx.p->stateNames = names.data();
    TraceStates(fx.p, nullptr, "");
    ASSERT_EQ(g_logged.size(), 2u);
    // A line is 3000 + 3 characters with tab, value and line break. Three make 9009; a fourth
    // would reach 12012, past the limit, so the other two go into a second message.
    EXPECT_EQ(g_logged[0].message.size(), 3u * 3003u);
    EXPECT_EQ(g_logged[1].message.size(), 2u * 3003u);
    EXPECT_EQ(g_logged[0].category, g_logged[1].category);

    // A single line longer than the buffer is cut, not overflowed.
    g_logged.clear();
    std::string huge(20000, 'h');
    // Assigning fewer elements keeps the storage of the vector, so stateNames, set from
    // names.data() above, stays valid.
    names.assign(1, huge.data());
    fx.p->sizes.nStates = 1;
    TraceStates(fx.p, nullptr, "");
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].message.size(), 9999u);
    EXPECT_EQ(g_logged[0].message, huge.substr(0, 9999));
}

TEST(ResultFiles, ZeroCrossingSignTrace)
{
    ResultFixture fx;
    double values[3] = {0.5, -1.0, 2.0};
    double saved[3] = {-0.5, -1.0, 0.0};
    fx.p->sizes.nZeroCrossings = 3;
    fx.p->zeroCrossings.values = values;
    fx.p->zeroCrossings.savedValues = saved;
    // The flags decide which lines appear, not a comparison of the signs: with all flags 0 the
    // same values give no line. The signs are those of the saved and the new value, so -0.5 and
    // 0.5 print as -1 -> 1.
    const int flags[3] = {1, 0, 1};
    TraceZeroCrossingSigns(fx.p, nullptr, flags);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].category, "Time: 0.125 s: Sign change of zerofunctions.");
    EXPECT_EQ(g_logged[0].message,
              "zero(0) = 0.5\tpre_zero = -0.5, sign: -1 -> 1\n"
              "zero(2) = 2\tpre_zero = 0, sign: 0 -> 1\n");
    const int none[3] = {0, 0, 0};
    TraceZeroCrossingSigns(fx.p, nullptr, none);  // sent even without lines
    ASSERT_EQ(g_logged.size(), 2u);
    EXPECT_EQ(g_logged[1].message, "");
}
