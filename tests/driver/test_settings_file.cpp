/*
 * Feeds small texts to the settings reader and to the line and number readers beside it, through
 * temporary files. The settings reader takes the key up to a separator, converts the number after
 * it and stores it in the matching field, returning how many lines named a known key. The last
 * number read is carried from line to line, so a line without one reuses it. The other readers
 * share a growing line buffer that belongs to the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/SettingsFile.h"

namespace {

// A seekable stream holding the given text, positioned at its start.
struct TextStream {
    // Owned by the struct; closing a temporary file also deletes it.
    std::FILE* f;
    explicit TextStream(const std::string& text) : f(std::tmpfile())
    {
        std::fwrite(text.data(), 1, text.size(), f);
        // Writing leaves the position at the end, where a reader would find nothing.
        std::rewind(f);
    }
    ~TextStream() { std::fclose(f); }
};

SimulationSettings Defaults()
{
    // Zeroed first because SetDefaultSettings does not touch SaveMask, which would otherwise be
    // indeterminate in the comparison of whole structures.
    SimulationSettings s{};
    SetDefaultSettings(&s);
    return s;
}

} // namespace

TEST(SettingsFile, KeysAndSeparators)
{
    struct Case {
        const char* text;
        // Expected return value; unknown keys are left out of it.
        int recognised;
        double tStart;
        double dtMin;
    } cases[] = {
        {"TSTART = 2\n", 1, 2.0, 1e-8},          // letter case ignored
        {" tStart = 2\n", 0, 0.0, 1e-8},         // a leading blank stays part of the key
        {"dtMin\t1e-6\n", 1, 0.0, 1e-6},         // a tab separates key and value
        {"tStart=3\r\n", 1, 3.0, 1e-8},
        {"tStart   =4\n", 1, 4.0, 1e-8},         // blanks before the separator dropped
        {"=5\n\ttStart=1\n", 0, 0.0, 1e-8},      // lines beginning with a separator skipped
        {"tStart = 7", 1, 7.0, 1e-8},            // last line without line feed
        {"dtMin = 1e-6\ntStart\n", 2, 1e-6, 1e-6},  // no number: the last one read
        {"foo = 9\ntStart = x\n", 1, 9.0, 1e-8},    // also from an unknown key's line
        {"tStart = 1\ntStart = 2\n", 2, 2.0, 1e-8}, // given twice: counted twice, last wins
        {"tStart = 1\nunknown = 2\ndtMin = 1e-7\n", 2, 1.0, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextStream in(c.text);
        SimulationSettings s = Defaults();
        EXPECT_EQ(ReadSettingsFile(in.f, &s), c.recognised);
        EXPECT_EQ(s.tStart, c.tStart);
        EXPECT_EQ(s.dtMin, c.dtMin);
    }
}

// Values are read as "%lg" reads them in the "C" locale.
TEST(SettingsFile, ValuesAsTheCConversionReadsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Hexadecimal values carry a binary exponent: 0X1.8P1 is 1.5 * 2 = 3. Conversion stops at the
    // first character that does not fit, so 1,5 gives 1, and an overflowing 1e400 becomes
    // infinity.
    struct Case {
        const char* text;
        double tStop;
    } cases[] = {
        {"tStop = 0x1p-20\n", 0x1p-20},   {"tStop = 0X1.8P1\n", 3.0},  {"tStop = inf\n", inf},
        {"tStop = -Infinity\n", -inf},    {"tStop = +2.5e+3\n", 2500}, {"tStop =\t \v 7\n", 7.0},
        {"tStop = 1,5\n", 1.0},           {"tStop = .5\n", 0.5},       {"tStop = 1e400\n", inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextStream in(c.text);
        SimulationSettings s = Defaults();
        EXPECT_EQ(ReadSettingsFile(in.f, &s), 1);
        EXPECT_EQ(s.tStop, c.tStop);
    }
    TextStream nan("absTol = nan\nrelTol = NAN(1)\nmaxOrder = nan\n");
    SimulationSettings s = Defaults();
    EXPECT_EQ(ReadSettingsFile(nan.f, &s), 3);
    EXPECT_TRUE(std::isnan(s.absTol));
    EXPECT_TRUE(std::isnan(s.relTol));
    // C++ does not define the conversion of NaN to an integer, so the reader has to settle on 0
    // itself.
    EXPECT_EQ(s.maxOrder, 0);
}

TEST(SettingsFile, FieldTypesTruncateAndWrap)
{
    // Fractions are cut towards zero, 3.9 to 3 and -2.7 to -2. One-byte fields keep the low 8
    // bits: 300 - 256 = 44, 200 - 256 = -56 as a signed value, and 256 becomes 0.
    TextStream in("maxOrder = 3.9\nadaptFactor = 300\nadaptThreshold=200\nthreadLimit = -2.7\n"
                  "hysteresis = 256\nepsilon = 1e-12\neffJac = 1e30\nEVENTHANDLINGMODE = 1\n"
                  "maxStepNumberBetweenJacobianEvaluations = 7\n");
    SimulationSettings s = Defaults();
    EXPECT_EQ(ReadSettingsFile(in.f, &s), 9);
    EXPECT_EQ(s.maxOrder, 3);
    EXPECT_EQ(s.adaptFactor, 44);
    EXPECT_EQ(s.adaptThreshold, -56);
    EXPECT_EQ(s.threadLimit, -2);
    EXPECT_EQ(s.hysteresis, 0);
    EXPECT_EQ(s.epsilon, 1e-12);
    EXPECT_EQ(s.effJac, 2147483647);  // out of range saturates
    EXPECT_EQ(s.EventHandlingMode, 1);
    EXPECT_EQ(s.maxStepNumberBetweenJacobianEvaluations, 7);
}

TEST(SettingsFile, NullEmptyAndNoNumberYet)
{
    SimulationSettings s = Defaults();
    TextStream some("tStart = 2\n");
    // A null stream or null settings counts as nothing recognised.
    EXPECT_EQ(ReadSettingsFile(nullptr, &s), 0);
    EXPECT_EQ(ReadSettingsFile(some.f, nullptr), 0);
    TextStream empty("");
    EXPECT_EQ(ReadSettingsFile(empty.f, &s), 0);
    // A key before any readable number sets nothing and is not counted.
    TextStream noNumber("tStart\ntStop = 5\n");
    EXPECT_EQ(ReadSettingsFile(noNumber.f, &s), 1);
    EXPECT_EQ(s.tStart, 0.0);
    EXPECT_EQ(s.tStop, 5.0);
    SimulationSettings d = Defaults();
    d.tStop = 5.0;
    // Comparing all bytes shows that neither the calls returning 0 nor the skipped key changed
    // another field.
    EXPECT_EQ(std::memcmp(&s, &d, sizeof s), 0);
}

TEST(SettingsFile, ReadLineGrowsTheBuffer)
{
    std::string longLine(300, 'a');
    TextStream in(longLine + "\nshort\nlast");
    // A null buffer with capacity 0 is a valid start; ReadLine allocates and enlarges it, and
    // later calls reuse it.
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ASSERT_EQ(ReadLine(&buffer, &capacity, in.f), 0);
    EXPECT_EQ(std::string(buffer), longLine);
    // 300 characters plus the terminating zero; the line feed is not kept.
    EXPECT_GE(capacity, 301u);
    EXPECT_EQ(ReadLine(&buffer, &capacity, in.f), 0);
    EXPECT_STREQ(buffer, "short");
    EXPECT_EQ(ReadLine(&buffer, &capacity, in.f), 0);
    EXPECT_STREQ(buffer, "last");
    // Only a read with nothing left reports the end; the last line counted although it had no line
    // feed.
    EXPECT_EQ(ReadLine(&buffer, &capacity, in.f), -1);
    std::free(buffer);
}

TEST(SettingsFile, ReadNumberLine)
{
    TextStream in("text only\n1 2.5\tx -3e2\r\n4\n//comment\n5\n");
    char* buffer = nullptr;
    std::size_t capacity = 0;
    double* values = nullptr;
    // A value that is neither 0 nor 1, so the check below proves that it is written.
    int comment = 7;
    // The line without numbers is skipped, so the count is that of the second line. Each
    // successful call hands over a new array that the caller must free.
    ASSERT_EQ(ReadNumberLine(&buffer, &capacity, in.f, &values, &comment), 3);
    EXPECT_EQ(comment, 0);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.5);
    EXPECT_EQ(values[2], -300.0);
    std::free(values);
    ASSERT_EQ(ReadNumberLine(&buffer, &capacity, in.f, &values, &comment), 1);
    EXPECT_EQ(values[0], 4.0);
    std::free(values);
    // A comment line ends the call instead of being skipped; values is set to null, so the array
    // freed above is no longer reachable through it.
    EXPECT_EQ(ReadNumberLine(&buffer, &capacity, in.f, &values, &comment), 0);
    EXPECT_EQ(comment, 1);
    EXPECT_EQ(values, nullptr);
    ASSERT_EQ(ReadNumberLine(&buffer, &capacity, in.f, &values, &comment), 1);
    std::free(values);
    // The end of the file also returns 0; only the comment flag tells the two apart.
    EXPECT_EQ(ReadNumberLine(&buffer, &capacity, in.f, &values, &comment), 0);
    EXPECT_EQ(comment, 0);
    EXPECT_EQ(ReadNumberLine(&buffer, &capacity, nullptr, &values, &comment), 0);
    std::free(buffer);
}

TEST(SettingsFile, CountDataLinesRestoresPosition)
{
    TextStream in("header\n// a word\n1 2 3\nx\n4\n");
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ASSERT_EQ(ReadLine(&buffer, &capacity, in.f), 0);
    // Counting reads ahead to the end of the stream, so the position must be put back for the
    // caller to go on with the next line.
    long at = std::ftell(in.f);
    // Three of the four lines after the header count; the header was already consumed.
    EXPECT_EQ(CountDataLines(in.f), 3);
    EXPECT_EQ(std::ftell(in.f), at);
    ASSERT_EQ(ReadLine(&buffer, &capacity, in.f), 0);
    EXPECT_STREQ(buffer, "// a word");
    std::free(buffer);
    // "12a" does not convert completely.
    TextStream partial("12a\n 7\n");
    EXPECT_EQ(CountDataLines(partial.f), 1);
}
