// The rules a tuning's description must keep beyond its run's: the orders,
// the gains searched and the worker processes (fields orders, gains, jobs),
// each written once for every door (run/run_check.h says how).
#ifndef CORVEL_SIM_TUNE_CHECK_H
#define CORVEL_SIM_TUNE_CHECK_H

#include <optional>
#include <string>

#include "run/run_check.h"
#include "tune/tune_description.h"

namespace corvel::sim {

// As run_rule_of, broken_run_rule and check_run, the run's rules included.
std::string tune_rule_of(const std::string& field);
std::string broken_tune_rule(const TuneDescription& tune, const std::string& field);
std::optional<Refusal> check_tune(const TuneDescription& tune);

}  // namespace corvel::sim

#endif
