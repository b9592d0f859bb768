// The continuation inside the driver's initialisation, with the shape of the
// gearbox model: lambdaHomotopy alone and no residuals.

#include <gtest/gtest.h>

#include "driver/PartitionInitialization.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"

TEST(HomotopyInDriver, FailedPlainInitialisationWithoutResidualsEndsWithTheThreeTexts) {
  kit::FixtureModel model;
  // The only iteration variable is lambda itself, at index 0, which leaves no unknown to solve
  // for.
  model.sizes().nIterationReals = 1;
  model.sizes().homotopyParameterIndex = 0;
  model.sizes().nHomotopySavedReals = 1;
  model.sizes().firstSavedIterationReal = 1;
  int calls = 0;
  model.consistentInitialValues = [&](kit::Call& c) -> std::int32_t {
    // The first call is the plain attempt at lambda = 1 and fails. Later calls succeed, so the
    // final failure has to come from the continuation.
    if (calls++ == 0) {
      EXPECT_EQ(c.base.iterationReals[0], 1.0);
      c.Fail("plain attempt failed");
    }
    return 0;
  };
  SimulationInstance* sim = model.Create(kit::RecordingLogger);
  ASSERT_NE(sim, nullptr);
  kit::ApplyTestSettings(sim, kit::TestSettings(7));
  // Drops whatever the creation and the settings logged, so the search below sees the
  // initialisation only.
  kit::ClearLog();
  ASSERT_EQ(kit::EnterInitialization(sim), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunInitialEquations(0, sim), -3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no LAPACK argument error
  std::string all;
  // Joined into one string, so the order of the three texts can be compared by position.
  for (const auto& m : kit::Log()) all += m.category + ": " + m.text + "|";
  const auto svd = all.find("Error: SVD decomposition fails for lambdaHomotopy = 0.\n");
  const auto tangent = all.find("Error: Tangent computation fails for lambdaHomotopy=0.0.\n");
  const auto failed = all.find("Computation of consistent initial values failed.");
  // A text that is not found has the position npos, the largest value, and would pass the order
  // checks below as a late one.
  ASSERT_NE(svd, std::string::npos) << all;
  ASSERT_NE(tangent, std::string::npos) << all;
  ASSERT_NE(failed, std::string::npos) << all;
  EXPECT_LT(svd, tangent);
  EXPECT_LT(tangent, failed);
  // The links of the workspace were cleared with the homotopy workspace.
  EXPECT_EQ(sim->workspace.residuals, nullptr);
  EXPECT_EQ(sim->workspace.variableBounds, nullptr);
  FreeSimulationInstance(sim);
}
