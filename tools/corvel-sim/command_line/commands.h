// What corvel-sim's command line does with what it parsed: a run or a
// tuning of one record, printed; a fleet of them.
#ifndef CORVEL_SIM_COMMANDS_H
#define CORVEL_SIM_COMMANDS_H

#include <string>

#include "command_line/options.h"
#include "fleet/fleet_description.h"

namespace corvel::sim {

// corvel-sim run of one record: the run, then its line and (for a built-in
// signal) the error table on standard output. Returns the exit status.
int run_command(const SimOptions& options);

// corvel-sim tune of one record: the tuning, then its tables, recommendations
// and commands on standard output. Returns the exit status; throws
// UsageError, InputError, OutputError or TuneError.
int tune_command(const SimOptions& options);

// A fleet as the command line describes it, and corvel-sim over it.
FleetDescription fleet_description(const SimOptions& options, Subcommand subcommand);
int fleet_command(const SimOptions& options, Subcommand subcommand);

}  // namespace corvel::sim

#endif
