// ComputeDerivatives of the real model: the stores, the relations and
// limiters, the sampled holds, the families' edge values, and the write set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "DerivativeFixture.h"
#include "model/DerivativeFamilies.h"
#include "model/ModelData.h"

namespace {

using derivative_kit::DerivativeTest;
using model_kit::Profile;

class Derivatives : public DerivativeTest {};

TEST_F(Derivatives, WritesExactlyItsVariablesAndReadsNoneBeforeWriting) {
    Prepare(Profile::Plausible);
    for (int k = 0; k < 59; ++k) m.x(k) = 0.01 * (k + 1);
    m.u(0) = 40.0;
    m.u(14) = 3.0;
    const int n = m.base().sizes.nRealVariables;
    std::vector<double> first(n), second(n);
    for (double sentinel : {-7.5e300, 3.25e299}) {
        for (int k = 0; k < n; ++k) m.v(k) = sentinel;
        ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
        std::vector<double>& out = sentinel < 0 ? first : second;
        int changed = 0;
        for (int k = 0; k < n; ++k) {
            out[k] = m.v(k);
            changed += m.v(k) != sentinel;
        }
        EXPECT_EQ(changed, 905);
    }
    for (int k = 0; k < n; ++k)
        if (first[k] != -7.5e300) {
            EXPECT_EQ(std::memcmp(&first[k], &second[k], sizeof(double)), 0) << "v[" << k << "]";
        }
}

}  // namespace
