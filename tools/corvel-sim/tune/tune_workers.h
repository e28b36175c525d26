// The block runs of a tuning, spread over worker processes (common's
// WorkerPool): a request is a gain and an order, its reply their score.
#ifndef CORVEL_SIM_TUNE_WORKERS_H
#define CORVEL_SIM_TUNE_WORKERS_H

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/worker_pool.h"
#include "tune/tune.h"

namespace corvel::sim {

struct TuneRequest {
  int order;
  double gain;
};

// Which run a result answers: the search (one per order) and the run's place
// in that search's batch. Any number of either.
struct RunTag {
  size_t search;
  size_t place;
};

// A run that failed inside a worker process: the text is the failure's own.
class TuneRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EvaluationPool {
 public:
  // One run of the block at a request's order and gain, scored.
  using Evaluator = std::function<Evaluation(const TuneRequest&)>;
  // `jobs` workers (1: every run in this process), each making its runs with
  // `evaluate` (and its own copy of what that holds). Where processes cannot
  // be forked (Windows) the runs are made here, one after another.
  EvaluationPool(const Evaluator& evaluate, int jobs);

  // Queues a run; `tag` comes back with its evaluation.
  void submit(RunTag tag, const TuneRequest& request);
  // Waits for the next run to finish, whichever it is, and returns its tag
  // and evaluation. Only while runs are queued or running. A run that failed
  // in a worker throws TuneRunError with the failure's own text (the block's
  // message, say); one whose worker ended throws TuneError. The pool's
  // workers end with it.
  std::pair<RunTag, Evaluation> next_result();
  bool idle() const { return pool_.idle(); }
  int jobs() const { return pool_.jobs(); }

  // Whether this build can run workers at all.
  static bool parallel_supported() { return WorkerPool::parallel_supported(); }

 private:
  WorkerPool pool_;
  std::vector<RunTag> tags_;  // by the pool's tag
  std::vector<double> gains_;
};

}  // namespace corvel::sim

#endif
