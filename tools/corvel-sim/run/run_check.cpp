#include "run/run_check.h"

#include <cmath>

namespace corvel::sim {

namespace {

struct Rule {
  const char* field;
  const char* text;
  bool (*holds)(const RunDescription&);
};

const Rule kRules[] = {
    {"noise", "must be 0 or more", [](const RunDescription& r) { return r.noise >= 0.0 && !std::isinf(r.noise); }},
    {"snr", "must be a finite number of decibels",
     [](const RunDescription& r) { return !r.snr_given || std::isfinite(r.snr_db); }},
    {"warmup", "must be 0 or more seconds",
     [](const RunDescription& r) {
       return r.warmup == kWarmupFirstThird || (r.warmup >= 0.0 && !std::isinf(r.warmup));
     }},
    {"time_tolerance", "must be a relative tolerance from 0 to below 1",
     [](const RunDescription& r) { return r.time_tolerance >= 0.0 && r.time_tolerance < 1.0; }},
};

// Noise of a standard deviation, or at a signal-to-noise ratio: one way.
constexpr const char* kNoiseTwice = "both set the noise: give one of them";

}  // namespace

std::string run_rule_of(const std::string& field) {
  for (const Rule& rule : kRules) {
    if (field == rule.field) return rule.text;
  }
  return "";
}

std::string broken_run_rule(const RunDescription& run, const std::string& field) {
  for (const Rule& rule : kRules) {
    if (field == rule.field) return rule.holds(run) ? "" : rule.text;
  }
  return "";
}

std::optional<Refusal> check_run(const RunDescription& run) {
  for (const Rule& rule : kRules) {
    if (!rule.holds(run)) return Refusal{{rule.field}, rule.text};
  }
  if (run.snr_given && run.noise != 0.0) return Refusal{{"noise", "snr"}, kNoiseTwice};
  return std::nullopt;
}

}  // namespace corvel::sim
