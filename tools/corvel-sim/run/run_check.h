// The rules a run's description must keep, each written once, whichever door
// filled it in. A refusal names the fields by the description's own names
// (noise, snr, warmup, time_tolerance); each door says them in its own words
// (--noise on the command line, noise= in Python) around the same rule.
#ifndef CORVEL_SIM_RUN_CHECK_H
#define CORVEL_SIM_RUN_CHECK_H

#include <optional>
#include <string>
#include <vector>

#include "run/run_description.h"

namespace corvel::sim {

// A rule broken: by one field ("must be 0 or more", said of its value), or by
// two together ("both set the noise: give one of them", said of both).
struct Refusal {
  std::vector<std::string> fields;
  std::string rule;
};

// The rule of a field, as a refusal says it (for a door's own reading of a
// value, a whole number say, to fail with the same words); empty for a field
// with no rule here.
std::string run_rule_of(const std::string& field);

// The rule `run`'s field breaks; empty: none (or no rule for the field).
std::string broken_run_rule(const RunDescription& run, const std::string& field);

// The first rule `run` breaks: each field's in turn, then those between fields.
std::optional<Refusal> check_run(const RunDescription& run);

}  // namespace corvel::sim

#endif
