// A fleet, as a door onto it describes it: the recordings, where their
// outputs go, what is done again, the share of a Slurm array's task, and how
// each recording is run or tuned (its input and outputs the fleet's own).
#ifndef CORVEL_SIM_FLEET_DESCRIPTION_H
#define CORVEL_SIM_FLEET_DESCRIPTION_H

#include <string>
#include <vector>

#include "tune/tune_description.h"

namespace corvel::sim {

enum class FleetWork { kRun, kTune };

struct FleetDescription {
  FleetWork work = FleetWork::kRun;
  // Each recording's run or tuning; its plot names the kind of figure (empty:
  // none), its jobs are a run fleet's worker processes (a tuning's are its own).
  TuneDescription each;
  std::vector<std::string> inputs;  // the recordings named one by one, in order
  std::string inputs_from;          // a file of paths, one a line
  std::string out_dir;
  bool force = false;                    // redo recordings whose outputs are current
  int shard_index = 0, shard_count = 0;  // the recordings i with i % N == I, and no summary
  bool summary_only = false;             // the summary from what earlier runs left, running nothing
  bool quiet = false;                    // no progress line
  // What decides a recording's outputs, as one line in the door's own words:
  // a record made with another line is not taken as current.
  std::string options_line;
  bool tune() const { return work == FleetWork::kTune; }
};

}  // namespace corvel::sim

#endif
