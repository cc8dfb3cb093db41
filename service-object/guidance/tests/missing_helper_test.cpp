// The error guidance where no helper lies beside the program: this test program is built into a
// folder without ERR/Sarnox.

#include "service-object/guidance/tests/guidance_fixture.h"

namespace guidance_test {
namespace {

TEST_F(GuidanceTest, AMissingHelperIsReportedAsNotStarted) {
  Start(1);
  SetError(true, sim::UnitSide{0x21, 3, 0, 0});
  EXPECT_EQ(Guide(0, ""), 114);
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 207);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
  int32_t data = 0;
  std::string text;
  EXPECT_NE(tassil_->DirectIO(101, &data, &text), 113) << "the line and the busy flag are free";
}

}  // namespace
}  // namespace guidance_test
