// The frame of the generated functions: input check, floating-point modes,
// results 0 and 1, and the caller's floating-point control afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"
#include "platform/FloatingPointEnvironment.h"

namespace {

using namespace gearbox;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The function field is a pointer to a member of ModelInterface, so one test body can run against
// either slot. The slot field only supplies the readable test name.
struct InputCase {
    const char* slot;
    ModelFunction ModelInterface::*function;
};

class InputCheck : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputCheck, FirstInvalidInputEndsTheCallWithItsMessage) {
    // Here first is the index of the invalid input that must be reported, and second is a later
    // invalid one, or -1 for none. In {3, Inf, 7} both u[3] and u[7] are invalid, yet the message
    // may name only u[3]. Between them the cases cover NaN, both infinities and both ends of the
    // range, 0 and 20.
    struct {
        int first;
        double value;
        int second;
    } cases[] = {{0, NaN, -1}, {3, Inf, 7}, {20, -Inf, -1}, {12, NaN, 13}};
    for (const auto& c : cases) {
        model_kit::ModelInstance m;
        for (int k = 0; k < 21; ++k) m.u(k) = 1.0;
        m.u(c.first) = c.value;
        if (c.second >= 0) m.u(c.second) = NaN;
        // A marker value: finding 42.0 again after the call shows that the rejected call did not
        // write this derivative.
        m.der(0) = 42.0;
        const std::uint32_t before = FpReadControlWord();
        EXPECT_EQ(m.Call(GetParam().function), 1);
        EXPECT_EQ(FpReadControlWord(), before);
        // Comparing the whole vector also demands that exactly one message is stored, so a second
        // report for c.second would fail here.
        EXPECT_EQ(m.StoredMessages(), (std::vector<std::string>{"Error: Error: Input u[" + std::to_string(c.first) +
                                                                "] to the model is not valid (Inf or NaN).\n"}));
        EXPECT_EQ(m.context().terminateRequested, 1);
        EXPECT_EQ(m.der(0), 42.0);
    }
}

TEST_P(InputCheck, ZeroSubnormalAndFiniteInputsPass) {
    model_kit::ModelInstance m;
    const double values[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e308, 1e308};
    // With 21 inputs and five values, each value reaches at least four inputs; the subnormal, for
    // example, goes to u[2], u[7], u[12] and u[17].
    for (int k = 0; k < 21; ++k) m.u(k) = values[k % 5];
    // The equations behind the check may overflow on such inputs; the check
    // itself lets every one of them through.
    m.Call(GetParam().function);
    // The return value is ignored above and only the input check's own text is searched for, so a
    // message from the equations does not fail the test.
    for (const std::string& s : m.StoredMessages()) EXPECT_EQ(s.find("Input u["), std::string::npos) << s;
    EXPECT_EQ(m.context().terminateRequested, 0);
}

INSTANTIATE_TEST_SUITE_P(Slots, InputCheck,
                         ::testing::Values(InputCase{"ComputeDerivatives", &ModelInterface::ComputeDerivatives},
                                           InputCase{"ComputeConsistentInitialValues",
                                                     &ModelInterface::ComputeConsistentInitialValues}),
                         [](const auto& info) { return std::string(info.param.slot); });

// Being volatile, it must be read at run time, which keeps the compiler from folding the divisions
// below into constants. They have to execute inside the frame for the trap mode to matter.
volatile double zero = 0.0;

TEST(Frame, DivisionByZeroTrapsWithTrapsOnAndGivesInfWhenMasked) {
    model_kit::ModelInstance m;
    // Caller's own mode: a directed rounding and masked traps must survive both ways out.
    const std::uint32_t original = FpReadControlWord();
    FpWriteControlWord(FpwRoundDown, FpwRoundingMask);
    // Read after the change, so the later comparisons expect the directed rounding and not the
    // mode the test started with.
    const std::uint32_t before = FpReadControlWord();

    double result = 0.0;
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn, [&] { result = 1.0 / zero; }), 1);
    EXPECT_EQ(FpReadControlWord(), before);
    EXPECT_EQ(m.StoredMessages(),
              (std::vector<std::string>{"Warning: *** Floating Point exception! ***\n*** Divide by zero ***"}));
    // Without this the warning from the trapped run would still be stored when the masked run is
    // checked for having none.
    m.ClearStoredMessages();

    EXPECT_EQ(RunFramed(m.handle(), FrameMode::Masked, [&] { result = 1.0 / zero; }), 0);
    EXPECT_EQ(result, Inf);
    EXPECT_EQ(FpReadControlWord(), before);
    EXPECT_TRUE(m.StoredMessages().empty());

    // Invalid operation and overflow trap as well.
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn, [&] { result = std::sqrt(-1.0 - zero); }), 1);
    // The product is about 1e309, above the largest double of about 1.8e308.
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn, [&] { result = 1e308 * (10.0 + zero); }), 1);
    EXPECT_EQ(FpReadControlWord(), before);
    // Nothing is cleared between the two trapped runs, so their warnings stand in call order:
    // invalid operation, then overflow.
    const auto messages = m.StoredMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Warning: *** Floating Point exception! ***\n*** Invalid Operation ***");
    EXPECT_EQ(messages[1], "Warning: *** Floating Point exception! ***\n*** Overflow ***");
    // Underflow and inexact stay masked.
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn, [&] { result = 1e-308 * (1e-10 + zero); }), 0);
    // Ends the directed rounding set above, so that it does not carry over into tests run later in
    // the same process.
    FpLoadControlWordClearingStatus(original);
}

TEST(Frame, ModelErrorsAndAssertsLeaveWithTheirOwnMessageOnly) {
    model_kit::ModelInstance m;
    const std::uint32_t before = FpReadControlWord();
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn,
                        [&] { RaiseModelError(0, "stop here", ContextOf(m.handle())); }),
              1);
    // Switched on before the second run, which leaves through ReportAssert; the first run leaves
    // through RaiseModelError.
    m.SetAssertsActive(true);
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::Masked,
                        [&] {
                            ReportAssert(0, "a>b", "a must exceed b", ContextOf(m.handle()), 0, 0, 0.0, ModelName);
                        }),
              1);
    EXPECT_EQ(FpReadControlWord(), before);
    const auto messages = m.StoredMessages();
    // Exactly two messages also means that neither exit added a floating-point warning of its own.
    // The condition text "a>b" is not part of the expected assert message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Error: Error: stop here");
    EXPECT_EQ(messages[1], "Error: In model GEARBOXPLANT\na must exceed b\nHelp: Modelica.Assert");
}

// Every framed slot returns 0 on an empty instance (InitializeModel, which
// finds no table files, 1) and leaves the caller's mode as it was.
TEST(Frame, EveryFramedSlotRestoresTheCallersControl) {
    model_kit::ModelInstance m;
    // As the homotopy set-up leaves it before the consistent initial values
    // (at 0 their first ratio divides 0 by 0).
    m.base().iterationReals[0] = 1.0;
    const std::uint32_t before = FpReadControlWord();
    ModelFunction ModelInterface::*framed[] = {
        &ModelInterface::InitializeModel,    &ModelInterface::InitializeConstants,
        &ModelInterface::InitializeDependentParameters, &ModelInterface::InitializeTunableParameters,
        &ModelInterface::ComputeConsistentInitialValues, &ModelInterface::ComputeDerivatives,
        &ModelInterface::ComputeOutputs,     &ModelInterface::CopyOutputs,
        &ModelInterface::ValidStep,          &ModelInterface::TerminateModel,
        &ModelInterface::PartitionExchangeIn, &ModelInterface::PartitionExchangeOut};
    // All slots run in this order on the same instance, so each later one must still return 0
    // after InitializeModel has returned 1. The control word is compared after every call, so a
    // slot that changes it is caught at once.
    for (auto slot : framed) {
        EXPECT_EQ(m.Call(slot), slot == &ModelInterface::InitializeModel ? 1 : 0);
        EXPECT_EQ(FpReadControlWord(), before);
    }
}

}  // namespace
