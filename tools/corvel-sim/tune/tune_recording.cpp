#include "tune/tune_recording.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/number_text.h"
#include "common/progress.h"
#include "host/mex_module.h"
#include "output/output_file.h"
#include "output/figure_names.h"
#include "output/figure_render.h"
#include "tune/tune_plot.h"
#include "run/sample_span.h"
#include "run/simulate.h"
#include "tune/tune.h"
#include "tune/tune_workers.h"

namespace corvel::sim {

namespace {

// The samples from t0 to t1 of a record (both included).
Input window_of(const Input& whole, double t0, double t1) {
  const SampleSpan span =
      samples_within(whole.t0, whole.solver_step, whole.u.size(), t0, t1, "--window", whole.description);
  Input part = whole;
  const auto b = static_cast<long>(span.first), e = static_cast<long>(span.last) + 1;
  part.u.assign(whole.u.begin() + b, whole.u.begin() + e);
  if (!whole.truth.empty()) part.truth.assign(whole.truth.begin() + b, whole.truth.begin() + e);
  part.t0 = sample_time(whole.t0, whole.solver_step, span.first);
  part.description = whole.description + " from t = " + number_text(part.t0) + " s";
  return part;
}

}  // namespace

TuningReport tune_recording(TuneDescription options, bool progress, const CommitCheck& before_placing) {
  TuningReport report;
  const std::string plot = options.plot;
  std::vector<NamedPath> read;
  if (!options.input.empty()) read.push_back({"--input", options.input});
  if (!options.mex.empty()) read.push_back({"--mex", options.mex});
  if (!plot.empty()) refuse_shared_files(read, {{"--plot", plot}});
  if (!plot.empty() && is_html_path(plot)) {
    throw UsageError("--plot " + plot + ": tune draws a figure, .svg, .png or .pdf, not a page");
  }
  if (!plot.empty()) refuse_unwritable_figure(plot, "--plot");
  OutputSet outputs;
  OutputFile* plot_file = plot.empty() ? nullptr : &outputs.open(plot, "tuning plot");

  std::vector<Input> inputs = make_inputs(options);
  // Several columns: each one's search drawn beside the joint one.
  std::vector<OutputFile*> column_plots;
  if (plot_file != nullptr && inputs.size() > 1) {
    std::vector<std::string> names;
    for (const Input& each : inputs) names.push_back(each.signal_name);
    const std::vector<std::string> paths = figure_paths(plot, names);
    std::vector<NamedPath> written{{"--plot", plot}};
    for (const std::string& path : paths) written.push_back({"--plot", path});
    refuse_shared_files(read, written);
    for (const std::string& path : paths) column_plots.push_back(&outputs.open(path, "tuning plot"));
  }
  for (Input& input : inputs) {
    if (options.window_start < options.window_end) input = window_of(input, options.window_start, options.window_end);
  }
  const Input& input = inputs.front();
  corvel::host::MexModule mex(options.mex.empty() ? default_mex_path() : options.mex);
  if (options.jobs == kJobsOnePerCore) options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (options.jobs > 1 && !EvaluationPool::parallel_supported()) {
    std::cerr << "corvel-sim: this build makes its block runs one after another, on one core\n";
    options.jobs = 1;
  }

  // Each search its own bar.
  std::optional<ProgressBar> bar;
  size_t bar_search = 0;
  const auto finish = [&] {
    if (bar) bar->finish();
    bar.reset();
  };
  RecordTuning tuning;
  try {
    tuning = tune_record(mex.entry(), options, inputs, [&](size_t search, long done, long expected) {
      if (!bar || search != bar_search) {
        finish();
        bar.emplace("runs", progress && ProgressBar::terminal_watching());
        bar_search = search;
      }
      bar->update(done, expected);
    });
    finish();
  } catch (...) {
    finish();
    throw;
  }
  std::vector<TuneResult>& each = tuning.each;
  const TuneResult& result = tuning.together;

  const auto draw = [&](OutputFile& file, const TuneResult& r, const std::string& title, std::string score) {
    if (r.parts > 0) score += " on " + std::to_string(r.parts) + " parts of the record";
    std::vector<TuneCurve> curves;
    for (const OrderResult& o : r.orders) {
      // The curves are the search's own scores (over parts of a long record).
      TuneCurve curve{o.order, {}, o.best_gain, o.searched_error_rms};
      for (const Evaluation& e : o.evaluations) curve.points.emplace_back(e.gain, e.error_rms);
      curves.push_back(std::move(curve));
    }
    std::ostringstream svg;
    write_tune_svg(svg, curves, r.orders[r.recommended].best_gain, title, score);
    write_figure(file, svg.str());
  };
  // An input's description names its column when the record has several.
  const auto named = [&](const Input& one) {
    const bool said = one.signal_name.empty() || one.description.find("[" + one.signal_name + "]") != std::string::npos;
    return one.description + (said ? "" : " [" + one.signal_name + "]");
  };
  if (plot_file != nullptr && inputs.size() == 1) {
    draw(*plot_file, result, "corvel-sim tune: " + named(input), "RMS of the error output");
  } else if (plot_file != nullptr) {
    const std::string source = options.input.empty() ? input.description : options.input;
    draw(*plot_file, result, "corvel-sim tune: " + source + ", " + std::to_string(inputs.size()) + " columns together",
         "sum of each column's error RMS over its variation");
    for (size_t c = 0; c < inputs.size(); ++c) {
      draw(*column_plots[c], each[c], "corvel-sim tune: " + named(inputs[c]) + ", alone", "RMS of the error output");
    }
  }
  outputs.commit(before_placing);
  report.inputs = std::move(inputs);
  report.each = std::move(each);
  report.together = result;
  report.plot = plot_file != nullptr ? plot : "";
  for (const OutputFile* file : column_plots) report.column_plots.push_back(file->path());
  return report;
}

}  // namespace corvel::sim
