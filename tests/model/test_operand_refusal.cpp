// A row operand that is not a variable (a constant) is refused where the
// statements read a variable: the model function fails with a message.
#include <gtest/gtest.h>

#include <string>

#include "DerivativeFixture.h"
#include "model/DerivativeFamilies.h"

namespace {

using derivative_kit::DerivativeTest;

class OperandRefusal : public DerivativeTest {};

TEST_F(OperandRefusal, ConstantOperandFailsTheFrameWithAMessage) {
    Prepare(model_kit::Profile::Plausible);
    m.v(5) = 4.5;
    double read = 0.0;
    ASSERT_EQ(gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn, [&] {
                  gearbox::Equations e(m.handle(), m.workspace());
                  read = e.Value({'v', 5});
              }),
              0);
    EXPECT_EQ(read, 4.5);
    EXPECT_NE(gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn, [&] {
                  gearbox::Equations e(m.handle(), m.workspace());
                  read = e.Value({'c', 5});
              }),
              0);
    EXPECT_EQ(read, 4.5);  // nothing was read
    std::string all;
    for (const std::string& s : Messages()) all += s;
    EXPECT_NE(all.find("operand 'c' 5, which is not a variable"), std::string::npos) << all;
}

}  // namespace
