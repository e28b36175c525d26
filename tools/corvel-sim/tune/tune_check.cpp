#include "tune/tune_check.h"

#include <cmath>

namespace corvel::sim {

namespace {

struct Rule {
  const char* field;
  const char* text;
  bool (*holds)(const TuneDescription&);
};

const Rule kRules[] = {
    {"orders", "must be an order or a range A-B of orders within 1-10",
     [](const TuneDescription& t) { return 1 <= t.first_order && t.first_order <= t.last_order && t.last_order <= 10; }},
    {"gains", "must be a range LO:HI of gains of one sign, LO < HI",
     [](const TuneDescription& t) {
       if (t.gain_low == 0.0 && t.gain_high == 0.0) return true;  // the search's own range
       return t.gain_low * t.gain_high > 0.0 && std::isfinite(t.gain_low) && std::isfinite(t.gain_high) &&
              t.gain_low < t.gain_high;
     }},
    {"jobs", "must be a whole number from 1 to 256",
     [](const TuneDescription& t) { return t.jobs == kJobsOnePerCore || (t.jobs >= 1 && t.jobs <= 256); }},
};

}  // namespace

std::string tune_rule_of(const std::string& field) {
  for (const Rule& rule : kRules) {
    if (field == rule.field) return rule.text;
  }
  return run_rule_of(field);
}

std::string broken_tune_rule(const TuneDescription& tune, const std::string& field) {
  for (const Rule& rule : kRules) {
    if (field == rule.field) return rule.holds(tune) ? "" : rule.text;
  }
  return broken_run_rule(tune, field);
}

std::optional<Refusal> check_tune(const TuneDescription& tune) {
  if (std::optional<Refusal> refusal = check_run(tune)) return refusal;
  for (const Rule& rule : kRules) {
    if (!rule.holds(tune)) return Refusal{{rule.field}, rule.text};
  }
  return std::nullopt;
}

}  // namespace corvel::sim
