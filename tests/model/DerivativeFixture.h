#pragma once
// An instance of the real model ready for ComputeDerivatives: table objects
// built from a data set, the breakpoint vectors as the consistent initial
// values leave them, relations read from the new signs without hysteresis.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/ZeroCrossings.h"
#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace derivative_kit {

class DerivativeTest : public ::testing::Test {
protected:
    void Prepare(model_kit::Profile profile) {
        m.LoadProfile(profile);
        ASSERT_EQ(m.BuildTableObjects(), 0);
        m.SetStackBreakpoints();
        UseNewSigns(&m.base());
        ResetHysteresisEpsilons(&m.base());
        // The states live in the solver's vector, which starts unset.
        for (int k = 0; k < m.base().sizes.nStates; ++k) m.x(k) = m.der(k) = 0.0;
        // A warm gearbox at rest.
        m.u(12) = 3e-05;
        m.u(15) = 293.15;
        m.u(20) = 350;
    }
    std::int32_t Run() { return m.Call(&ModelInterface::ComputeDerivatives); }
    std::vector<std::string> Messages() { return m.StoredMessages(); }

    std::int32_t Sign(int i) { return m.base().zeroCrossings.newSign[i]; }
    std::uint8_t Active(int i) { return m.base().zeroCrossings.active[i]; }
    std::uint8_t Pending(int i) { return m.base().zeroCrossings.pending[i]; }

    model_kit::ModelInstance m;
};

}  // namespace derivative_kit
