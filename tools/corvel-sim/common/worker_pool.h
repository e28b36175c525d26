// Work spread over worker processes, each with a pipe for its requests and
// one for its replies. The block's kernel state is module-wide, so two runs
// cannot share a process: each worker is a process of its own, with its own
// copy of what the parent had loaded when it started. A tuning's block runs
// and a fleet's recordings both go through it.
#ifndef CORVEL_SIM_WORKER_POOL_H
#define CORVEL_SIM_WORKER_POOL_H

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvel::sim {

class WorkerPool {
 public:
  // What a worker makes of one request: its reply. What it throws goes back
  // as the failure's text, and the worker ends there (whatever it holds may
  // be half-changed); the next request starts a fresh one.
  using Work = std::function<std::string(const std::string& request)>;

  // How a worker meets an interrupt: it dies of it at once (it writes no
  // files), or it runs this process's handlers, which remove the files it
  // has not finished and exit with 128 + the signal.
  enum class Interrupts { kDie, kRemoveOwnOutputs };

  // `jobs` workers at most, started as requests come (1, or where processes
  // cannot be forked: every request is made here, one after another, and
  // what the work throws comes out of next_result as it is).
  WorkerPool(Work work, int jobs, Interrupts interrupts = Interrupts::kDie);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a request; `tag` comes back with its result.
  void submit(size_t tag, std::string request);

  struct Result {
    enum class Status { kDone, kFailed, kWorkerEnded };
    size_t tag = 0;
    Status status = Status::kDone;
    std::string text;  // the reply; the failure's text; why the worker ended (a signal, say)
    long pid = 0;      // the worker process that had it; 0: made here
  };
  // Waits for the next result, whichever it is; idle workers take queued
  // requests first. False when none came within `timeout_ms` (-1: no limit)
  // or a signal woke the wait. Only while requests are queued or running.
  bool next_result(Result* result, int timeout_ms = -1);
  bool idle() const { return queue_.empty() && running_ == 0; }
  int jobs() const { return jobs_; }

  // Whether this build can run workers at all.
  static bool parallel_supported();

 private:
  struct Worker {
    long pid = 0;  // 0: none (not started yet, or ended)
    int to_worker = -1;
    int from_worker = -1;
    bool busy = false;
    size_t tag = 0;
  };
  struct Queued {
    size_t tag;
    std::string request;
  };
  bool start(Worker& worker);
  void start_queued();
  void end(Worker& worker, bool kill_it, int* status);
  void stop_workers();

  Work work_;
  int jobs_;
  Interrupts interrupts_;
  std::vector<Worker> workers_;  // empty: every request made here
  std::deque<Queued> queue_;
  size_t running_ = 0;
  std::shared_ptr<void> pipe_signal_;  // while workers may run: SIGPIPE ignored, then as it was
};

}  // namespace corvel::sim

#endif
