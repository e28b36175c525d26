#include "command_line/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/file_kinds.h"
#include "common/number_text.h"
#include "fleet/fleet_command.h"
#include "input/missing_samples.h"
#include "output/error_table.h"
#include "output/output_file.h"
#include "run/prediction_score.h"
#include "run/run_recording.h"
#include "run/simulate.h"
#include "tune/tune_recording.h"

namespace corvel::sim {

namespace {

// `what` names the score: "error RMS", or for columns tuned together the sum
// of their error RMS each over its own RMS about its mean.
// The header says what the block sees: with a sample time of k rows, one row
// in k, at k times the record's step.
void print_table(std::FILE* out, const TuneResult& result, const Input& input, int last_order, double block_step,
                 const std::string& what = "error RMS") {
  const long every = std::max(1L, steps_per_sample_hit(block_step, input.solver_step));
  const size_t samples = input.u.empty() ? 0 : (input.u.size() - 1) / static_cast<size_t>(every) + 1;
  std::fprintf(out, "corvel-sim tune: %s, %zu samples at %g s", input.description.c_str(), samples,
              input.solver_step * static_cast<double>(every));
  if (every > 1) std::fprintf(out, " (one row in %ld of %zu)", every, input.u.size());
  if (result.parts > 0) {
    // A long record: the search's runs are over parts of it.
    std::fprintf(out, ", %ld block runs (the search on %zu parts of %zu samples, then each order's gain over the whole)",
                 result.runs, result.parts, result.part_samples);
    std::fprintf(out, "; %s from t = %g s on\n", what.c_str(), result.warmup_end);
  } else {
    std::fprintf(out, ", %ld block runs; %s from t = %g s on\n", result.runs, what.c_str(), result.warmup_end);
  }
  const bool truth = !input.truth.empty();
  std::fprintf(out, "  %5s %12s %14s", "order", "best gain", what == "error RMS" ? "error RMS" : "score");
  if (truth) {
    for (int j = 1; j <= last_order; ++j) std::fprintf(out, " %11s", ("d" + std::to_string(j) + " RMS").c_str());
  }
  std::fprintf(out, "\n");
  for (const OrderResult& r : result.orders) {
    std::fprintf(out, "  %5d %12.6g %14.6g", r.order, r.best_gain, r.best_error_rms);
    for (double d : r.derivative_rms) std::fprintf(out, " %11.4g", d);
    std::fprintf(out, "\n");
  }
  for (const OrderResult& r : result.orders) {
    if (r.flat_from != 0.0) {
      std::fprintf(out, "  order %d: from gain %.6g on the estimate no longer changes (%s within 0.1 %%)\n", r.order,
                  r.flat_from, what == "error RMS" ? "error RMS" : "score");
    }
  }
}

}  // namespace

int run_command(const SimOptions& options) {
  const RunReport r = run_recording(options);
  // With the log or a plot on standard output, what corvel-sim says goes to
  // standard error, never into the data.
  bool data_on_stdout = is_standard_output(options.out);
  for (const std::string& plot : r.plots) data_on_stdout = data_on_stdout || is_standard_output(plot);
  std::ostream& out = data_on_stdout ? std::cerr : std::cout;
  out << "corvel-sim: " << r.rows << " samples of " << r.description;
  if (r.signals.size() > 1) {
    out << " (" << r.signals.size() << " columns, a block each" << (r.multirate ? " at its own rate" : "") << ")";
  }
  out << ", order " << r.order << ", log in " << r.log;
  for (size_t p = 0; p < r.plots.size(); ++p) {
    out << (p == 0 ? ", plot in " : ", ") << r.plots[p];
    if (p == 2 && r.plots.size() > 4) {
      out << " and " << r.plots.size() - 3 << " more";
      break;
    }
  }
  out << '\n';
  if (!r.errors.empty()) print_error_table(out, r.errors, r.errors_from);
  for (const SignalReport& signal : r.signals) {
    const std::string name = signal.name.empty() ? r.description : "'" + signal.name + "'";
    if (signal.filled > 0) {
      out << "corvel-sim: " << signal.filled << " of the " << signal.rows << " inputs of " << name
          << " fill gaps (--missing " << missing_word(options.missing) << "): marked in the log (filled)"
          << (r.plots.empty() ? "" : " and shaded in the figure") << '\n';
    }
  }
  // A recording has no true derivatives to score the gain by; but an error
  // output (the one-step prediction error) larger than the input's own change
  // from one sample to the next predicts worse than holding the last sample
  // would: the estimates lag the signal (a gain too low) or follow its
  // noise (too high).
  for (const SignalReport& signal : r.signals) {
    if (!r.errors.empty() || !signal.worse_than_holding) continue;
    const std::string name = signal.name.empty() ? r.description : "'" + signal.name + "'";
    out << "corvel-sim: note: "
        << unsuited_gain_note(name, signal.error_rms, signal.change_rms, number_text(options.gain),
                              tune_command_line(options))
        << '\n';
    break;
  }
  return 0;
}

int tune_command(const SimOptions& options) {
  const TuningReport report = tune_recording(options, !options.quiet);
  const std::vector<Input>& inputs = report.inputs;
  const Input& input = inputs.front();
  const std::vector<TuneResult>& each = report.each;
  const TuneResult& result = report.together;
  const OrderResult& best = result.orders[result.recommended];
  const std::string& plot = report.plot;
  const bool plotted = !plot.empty();
  // With a plot on standard output, the tables go to standard error.
  bool on_stdout = plotted && is_standard_output(plot);
  for (const std::string& each_plot : report.column_plots) on_stdout = on_stdout || is_standard_output(each_plot);
  std::FILE* out = on_stdout ? stderr : stdout;
  for (size_t c = 0; c < each.size(); ++c) {
    print_table(out, each[c], inputs[c], options.last_order, options.step);
    const OrderResult& own = each[c].orders[each[c].recommended];
    std::fprintf(out, "Recommended for %s: order %d, gain %.6g", inputs[c].signal_name.c_str(), own.order, own.best_gain);
    if (!inputs[c].column.empty()) {
      SimOptions alone = options;
      for (auto& [name, value] : alone.typed) {
        if (name == "--column") value = inputs[c].column;
      }
      std::fprintf(out, ". To run it:\n  %s", run_command_line(alone, own.best_gain, own.order).c_str());
    }
    std::fprintf(out, "\n\n");
  }
  if (inputs.size() > 1) {
    Input together = input;
    together.description = options.input + ", " + std::to_string(inputs.size()) + " columns together";
    print_table(out, result, together, options.last_order, options.step, "the sum of each column's error RMS over its RMS about its mean");
    std::fprintf(out, "Recommended for all %zu columns, one parameter set: order %d, gain %.6g. To run it:\n  %s\n",
                inputs.size(), best.order, best.best_gain, run_command_line(options, best.best_gain, best.order).c_str());
  } else {
    print_table(out, result, input, options.last_order, options.step);
    std::fprintf(out, "Recommended: order %d, gain %.6g. To run it:\n  %s\n", best.order, best.best_gain,
                run_command_line(options, best.best_gain, best.order).c_str());
  }
  if (plotted && report.column_plots.empty()) std::fprintf(out, "Plot of error RMS against gain: %s\n", plot.c_str());
  if (plotted && !report.column_plots.empty()) {
    std::fprintf(out, "Plot of the score against gain, the columns together: %s; each column alone:", plot.c_str());
    for (const std::string& each_plot : report.column_plots) std::fprintf(out, " %s", each_plot.c_str());
    std::fprintf(out, "\n");
  }
  return 0;
}

FleetDescription fleet_description(const SimOptions& options, Subcommand subcommand) {
  FleetDescription fleet;
  fleet.work = subcommand == Subcommand::kTune ? FleetWork::kTune : FleetWork::kRun;
  fleet.each = options;
  fleet.inputs = options.inputs;
  fleet.inputs_from = options.inputs_from;
  fleet.out_dir = options.out_dir;
  fleet.force = options.force;
  fleet.shard_index = options.shard_index;
  fleet.shard_count = options.shard_count;
  fleet.summary_only = options.summary_only;
  fleet.quiet = options.quiet;
  fleet.options_line = fleet_options_line(options);
  return fleet;
}

int fleet_command(const SimOptions& options, Subcommand subcommand) {
  return run_fleet(fleet_description(options, subcommand));
}

}  // namespace corvel::sim
