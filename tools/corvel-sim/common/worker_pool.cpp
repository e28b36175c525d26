#include "common/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/interrupt.h"

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace corvel::sim {

#if defined(_WIN32)

bool WorkerPool::parallel_supported() { return false; }

WorkerPool::WorkerPool(Work work, int, Interrupts interrupts)
    : work_(std::move(work)), jobs_(1), interrupts_(interrupts) {}
WorkerPool::~WorkerPool() = default;
bool WorkerPool::start(Worker&) { return false; }
void WorkerPool::start_queued() {}
void WorkerPool::end(Worker&, bool, int*) {}
void WorkerPool::stop_workers() {}

void WorkerPool::submit(size_t tag, std::string request) { queue_.push_back({tag, std::move(request)}); }

bool WorkerPool::next_result(Result* result, int) {
  Queued run = std::move(queue_.front());
  queue_.pop_front();
  *result = Result{run.tag, Result::Status::kDone, work_(run.request), 0};
  return true;
}

#else

namespace {

// Whole reads and writes on a pipe, across signals; false when the other end
// has gone.
bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A message on the wire: its status word (a request's is 0), its length and
// its bytes.
constexpr std::uint32_t kDone = 0, kFailed = 1;
constexpr std::uint32_t kLongestMessage = 1u << 28;

bool send(int fd, std::uint32_t status, const std::string& text) {
  const auto length = static_cast<std::uint32_t>(std::min<size_t>(text.size(), kLongestMessage));
  return write_all(fd, &status, sizeof status) && write_all(fd, &length, sizeof length) &&
         write_all(fd, text.data(), length);
}

bool receive(int fd, std::uint32_t* status, std::string* text) {
  std::uint32_t length = 0;
  if (!read_all(fd, status, sizeof *status) || !read_all(fd, &length, sizeof length) || length > kLongestMessage) {
    return false;
  }
  text->assign(length, '\0');
  return read_all(fd, text->data(), length);
}

// Why a worker ended without its reply, from its wait status. One that an
// interrupt reached removed its outputs and exited with 128 + the signal.
std::string worker_end(int status) {
  int signal_number = 0;
  if (WIFSIGNALED(status)) signal_number = WTERMSIG(status);
  else if (WIFEXITED(status) && WEXITSTATUS(status) > 128) signal_number = WEXITSTATUS(status) - 128;
  if (signal_number == 0) return "the worker process running it ended without a result";
  const char* name = strsignal(signal_number);
  return "the worker process running it was ended by signal " + std::to_string(signal_number) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

// The worker's life: requests until they end or one fails. It ends with
// _exit: nothing of the parent's (its exit functions, its buffered output)
// runs in it, only what it wrote itself is flushed.
[[noreturn]] void work(int requests, int replies, const WorkerPool::Work& make) {
  std::uint32_t status = 0;
  std::string request;
  try {
    while (receive(requests, &status, &request)) {
      if (!send(replies, kDone, make(request))) break;
    }
  } catch (const std::exception& e) {
    send(replies, kFailed, e.what());
  } catch (...) {
    send(replies, kFailed, "a worker's request failed");
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

bool WorkerPool::parallel_supported() { return true; }

WorkerPool::WorkerPool(Work work, int jobs, Interrupts interrupts)
    : work_(std::move(work)), jobs_(std::max(1, jobs)), interrupts_(interrupts) {
  if (jobs_ <= 1) return;
  // A worker that has died must not take this process down with a SIGPIPE:
  // the failed write says so. Once the pool is gone, a reader of this
  // process's output that went away ends it as before.
  auto* before = new struct sigaction;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, before);
  pipe_signal_ = std::shared_ptr<void>(before, [](void* p) {
    auto* action = static_cast<struct sigaction*>(p);
    sigaction(SIGPIPE, action, nullptr);
    delete action;
  });
  workers_.resize(static_cast<size_t>(jobs_));
}

WorkerPool::~WorkerPool() {
  stop_workers();
  pipe_signal_.reset();
}

bool WorkerPool::start(Worker& worker) {
  int requests[2], replies[2];
  if (pipe(requests) != 0) return false;
  if (pipe(replies) != 0) {
    close(requests[0]);
    close(requests[1]);
    return false;
  }
  // What this process has buffered is written once, not once more by each worker.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {requests[0], requests[1], replies[0], replies[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    // The parent's other workers and their pipes are not this one's.
    forget_workers();
    if (interrupts_ == Interrupts::kDie) {
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
    }
    for (const Worker& other : workers_) {
      if (other.pid == 0) continue;
      close(other.to_worker);
      close(other.from_worker);
    }
    close(requests[1]);
    close(replies[0]);
    work(requests[0], replies[1], work_);
  }
  close(requests[0]);
  close(replies[1]);
  register_worker(pid);  // an interrupt of this process reaches it, and it is waited for
  worker = Worker{pid, requests[1], replies[0], false, 0};
  return true;
}

void WorkerPool::end(Worker& worker, bool kill_it, int* status) {
  close(worker.to_worker);  // the end of its requests: an idle worker exits
  close(worker.from_worker);
  if (kill_it) kill(static_cast<pid_t>(worker.pid), SIGKILL);
  int ended = 0;
  while (waitpid(static_cast<pid_t>(worker.pid), &ended, 0) < 0 && errno == EINTR) {
  }
  release_worker(worker.pid);
  if (status != nullptr) *status = ended;
  if (worker.busy) --running_;
  worker = Worker{};
}

void WorkerPool::stop_workers() {
  // A worker still running is not waited for: its request is no longer wanted.
  for (Worker& w : workers_) {
    if (w.pid != 0) end(w, w.busy, nullptr);
  }
}

void WorkerPool::submit(size_t tag, std::string request) {
  queue_.push_back({tag, std::move(request)});
  start_queued();
}

void WorkerPool::start_queued() {
  for (Worker& w : workers_) {
    if (queue_.empty()) return;
    if (w.busy) continue;
    if (w.pid == 0 && !start(w)) {
      if (running_ == 0 && std::all_of(workers_.begin(), workers_.end(), [](const Worker& x) { return x.pid == 0; })) {
        throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(errno));
      }
      continue;  // the workers there are take the requests
    }
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    w.busy = true;
    w.tag = next.tag;
    ++running_;
    // A worker gone before its request is read as one that ended with it.
    send(w.to_worker, kDone, next.request);
  }
}

bool WorkerPool::next_result(Result* result, int timeout_ms) {
  if (workers_.empty()) {
    Queued run = std::move(queue_.front());
    queue_.pop_front();
    *result = Result{run.tag, Result::Status::kDone, work_(run.request), 0};
    return true;
  }
  start_queued();
  std::vector<pollfd> waiting;
  std::vector<size_t> which;
  for (size_t w = 0; w < workers_.size(); ++w) {
    if (!workers_[w].busy) continue;
    waiting.push_back({workers_[w].from_worker, POLLIN, 0});
    which.push_back(w);
  }
  while (true) {
    const int ready = poll(waiting.data(), waiting.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("waiting for the worker processes failed: ") + std::strerror(errno));
    }
    if (ready <= 0) {
      if (timeout_ms >= 0) return false;  // the clock, or a signal: the caller looks again
      continue;
    }
    break;
  }
  for (size_t i = 0; i < waiting.size(); ++i) {
    if (waiting[i].revents == 0) continue;
    Worker& w = workers_[which[i]];
    Result r;
    r.tag = w.tag;
    r.pid = w.pid;
    std::uint32_t status = 0;
    if (receive(w.from_worker, &status, &r.text) && (status == kDone || status == kFailed)) {
      w.busy = false;
      --running_;
      if (status == kFailed) {
        r.status = Result::Status::kFailed;
        end(w, false, nullptr);  // it ends after a failure: what it held may be half-changed
      }
    } else {
      int ended = 0;
      end(w, true, &ended);
      r.status = Result::Status::kWorkerEnded;
      r.text = worker_end(ended);
    }
    start_queued();  // the worker goes on at once
    *result = std::move(r);
    return true;
  }
  return false;
}

#endif

}  // namespace corvel::sim
