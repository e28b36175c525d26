// The rules of a run's and a tuning's descriptions, each once: which field a
// value breaks, by which rule, and the edges each rule still takes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tune/tune_check.h"

namespace corvel::sim {
namespace {

const double kInf = std::numeric_limits<double>::infinity(), kNaN = std::nan("");

TEST(DescriptionCheck, TheDefaultsKeepEveryRule) {
  EXPECT_FALSE(check_tune(TuneDescription{}).has_value());
  EXPECT_FALSE(check_run(RunDescription{}).has_value());
}

TEST(DescriptionCheck, EachFieldIsRefusedByItsOwnRuleAndTakenAtItsEdges) {
  struct Case {
    const char* field;
    std::function<void(TuneDescription&)> set;
    bool taken;
  };
  const Case cases[] = {
      {"noise", [](TuneDescription& d) { d.noise = -1e-300; }, false},
      {"noise", [](TuneDescription& d) { d.noise = kInf; }, false},
      {"noise", [](TuneDescription& d) { d.noise = kNaN; }, false},
      {"noise", [](TuneDescription& d) { d.noise = 0.0; }, true},
      {"snr", [](TuneDescription& d) { d.snr_given = true, d.snr_db = kNaN; }, false},
      {"snr", [](TuneDescription& d) { d.snr_given = true, d.snr_db = -kInf; }, false},
      {"snr", [](TuneDescription& d) { d.snr_given = true, d.snr_db = -40.0; }, true},
      {"warmup", [](TuneDescription& d) { d.warmup = -0.5; }, false},
      {"warmup", [](TuneDescription& d) { d.warmup = kInf; }, false},
      {"warmup", [](TuneDescription& d) { d.warmup = kNaN; }, false},
      {"warmup", [](TuneDescription& d) { d.warmup = 0.0; }, true},
      {"time_tolerance", [](TuneDescription& d) { d.time_tolerance = 1.0; }, false},
      {"time_tolerance", [](TuneDescription& d) { d.time_tolerance = -1e-9; }, false},
      {"time_tolerance", [](TuneDescription& d) { d.time_tolerance = 0.0; }, true},
      {"orders", [](TuneDescription& d) { d.first_order = 0; }, false},
      {"orders", [](TuneDescription& d) { d.last_order = 11; }, false},
      {"orders", [](TuneDescription& d) { d.first_order = 4, d.last_order = 3; }, false},
      {"orders", [](TuneDescription& d) { d.first_order = 10, d.last_order = 10; }, true},
      {"gains", [](TuneDescription& d) { d.gain_low = -1.0, d.gain_high = 5.0; }, false},
      {"gains", [](TuneDescription& d) { d.gain_low = 5.0, d.gain_high = 5.0; }, false},
      {"gains", [](TuneDescription& d) { d.gain_low = 1.0, d.gain_high = kInf; }, false},
      {"gains", [](TuneDescription& d) { d.gain_low = 0.0, d.gain_high = 5.0; }, false},
      {"gains", [](TuneDescription& d) { d.gain_low = -9.0, d.gain_high = -1.0; }, true},
      {"jobs", [](TuneDescription& d) { d.jobs = 0; }, false},
      {"jobs", [](TuneDescription& d) { d.jobs = 257; }, false},
      {"jobs", [](TuneDescription& d) { d.jobs = 256; }, true},
      {"jobs", [](TuneDescription& d) { d.jobs = 1; }, true},
  };
  for (const Case& c : cases) {
    TuneDescription d;
    c.set(d);
    const std::optional<Refusal> refusal = check_tune(d);
    const std::string broken = broken_tune_rule(d, c.field);
    if (c.taken) {
      EXPECT_FALSE(refusal.has_value()) << c.field << ": " << refusal->rule;
      EXPECT_EQ(broken, "") << c.field;
      continue;
    }
    ASSERT_TRUE(refusal.has_value()) << c.field;
    EXPECT_EQ(refusal->fields, std::vector<std::string>{c.field});
    EXPECT_EQ(refusal->rule, tune_rule_of(c.field));
    EXPECT_EQ(broken, refusal->rule);
  }
  EXPECT_EQ(tune_rule_of("noise"), "must be 0 or more");
  EXPECT_EQ(tune_rule_of("jobs"), "must be a whole number from 1 to 256");
  EXPECT_EQ(tune_rule_of("gain"), "");  // no rule here: the block says what it refuses
}

TEST(DescriptionCheck, NoiseSetTwoWaysIsRefusedNamingBothAfterEachFieldsOwnRule) {
  TuneDescription d;
  d.noise = 0.1;
  d.snr_given = true;
  d.snr_db = 30.0;
  std::optional<Refusal> refusal = check_run(d);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->fields, (std::vector<std::string>{"noise", "snr"}));
  EXPECT_EQ(refusal->rule, "both set the noise: give one of them");
  d.noise = 0.0;  // no noise of its own: the ratio sets it
  EXPECT_FALSE(check_run(d).has_value());
  d.noise = -1.0;  // a field's own rule is said first
  refusal = check_tune(d);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->fields, std::vector<std::string>{"noise"});
}

}  // namespace
}  // namespace corvel::sim
