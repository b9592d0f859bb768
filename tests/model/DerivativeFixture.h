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
        const double viscosities[5] = {8.5e-06, 1.06e-05, 1.78e-05, 3.4e-05, 7.81e-05};
        const std::int32_t voltages[5] = {100, 300, 350, 400, 600};
        m.A(7).dims[0] = 5;
        m.A(30).dims[0] = 5;
        for (int k = 0; k < 5; ++k) {
            m.A(7).realValues[k] = viscosities[k];
            m.A(30).intValues[k] = voltages[k];
        }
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
