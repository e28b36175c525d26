// A tuning of a record: the gain and order chosen from the data, and the
// error RMS against the gain plotted.
#ifndef CORVEL_SIM_TUNE_RECORDING_H
#define CORVEL_SIM_TUNE_RECORDING_H

#include "output/output_file.h"
#include "tune/tune_description.h"
#include "tune/tune.h"

namespace corvel::sim {

// What a tuning found: each signal's inputs, each one's own search when
// there are several, the search of all together (the one search of a single
// signal), and the plot it put in place (empty: none).
struct TuningReport {
  std::vector<Input> inputs;
  std::vector<TuneResult> each;
  TuneResult together;
  std::string plot;
  std::vector<std::string> column_plots;  // each column's own search, when several were tuned together
};

// The tuning a description asks for, its plot (`plot`, empty: none) put in
// place. Throws as a run does, and TuneError for data it cannot tune on.
// `before_placing` runs before the plots are put in place (OutputSet::commit).
TuningReport tune_recording(TuneDescription options, bool progress, const CommitCheck& before_placing = {});

}  // namespace corvel::sim

#endif
