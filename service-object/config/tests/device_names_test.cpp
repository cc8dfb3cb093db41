/*
 * Runs one table of names through two checks: ModelOfDeviceName, which gives a number from 0 to 6
 * for an exact spelling only, and the DeviceName value rule, which also takes other letter cases.
 * A name can therefore be accepted as a value and still have no model number.
 */
#include "service-object/config/device_names.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceNamesTest, ModelNumberNeedsTheExactNameWhileTheValueIgnoresCase) {
  struct Case {
    const char* name;
    std::optional<int32_t> model;
    // Whether the value rule accepts the name; "belmiqn-710" is true here with no model.
    bool any_case;
  };
  const Case cases[] = {
      {"BelmiVEK-90-E/QN-90", 0, true},
      {"BelmiQN-520", 1, true},
      {"BelmiVEK-520/QN-520", 2, true},
      {"BelmiVEK-520/QN-90", 3, true},
      {"BelmiVEK-90-E/QN-520", 4, true},
      {"BelmiVEK/QN-710", 5, true},
      {"BelmiQN-710", 6, true},
      {"belmiqn-710", std::nullopt, true},
      {"BELMIVEK/QN-710", std::nullopt, true},
      {"BelmiQN-710 ", std::nullopt, false},
      {"BelmiQN-71", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ModelOfDeviceName(c.name), c.model);
    // The DeviceName value itself is taken in any letter case.
    const value_rules::Outcome read =
        value_rules::ReadValue(value_rules::Rule(value_rules::ValueId::kDeviceName), c.name, {});
    EXPECT_EQ(read.verdict == value_rules::Verdict::kAccepted, c.any_case);
  }
}

}  // namespace
