#include "tune/tune_workers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace corvel::sim {

namespace {

// A request on the wire: the order, then the gain; a reply: the error RMS,
// the count of derivative RMS, then each of them.
template <typename T>
void put(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool take(const std::string& bytes, size_t* at, T* value) {
  if (bytes.size() - *at < sizeof *value) return false;
  std::memcpy(value, bytes.data() + *at, sizeof *value);
  *at += sizeof *value;
  return true;
}

std::string request_bytes(const TuneRequest& request) {
  std::string bytes;
  put(bytes, static_cast<std::int32_t>(request.order));
  put(bytes, request.gain);
  return bytes;
}

TuneRequest request_of(const std::string& bytes) {
  std::int32_t order = 0;
  TuneRequest request{0, 0.0};
  size_t at = 0;
  if (!take(bytes, &at, &order) || !take(bytes, &at, &request.gain)) throw TuneError("a tuning request came garbled");
  request.order = order;
  return request;
}

std::string evaluation_bytes(const Evaluation& e) {
  std::string bytes;
  put(bytes, e.error_rms);
  put(bytes, static_cast<std::uint32_t>(e.derivative_rms.size()));
  for (const double d : e.derivative_rms) put(bytes, d);
  return bytes;
}

bool evaluation_of(const std::string& bytes, double gain, Evaluation* e) {
  size_t at = 0;
  std::uint32_t count = 0;
  *e = Evaluation{gain, 0.0, {}};
  if (!take(bytes, &at, &e->error_rms) || !take(bytes, &at, &count) || count > 64) return false;
  e->derivative_rms.resize(count);
  for (double& d : e->derivative_rms) {
    if (!take(bytes, &at, &d)) return false;
  }
  return at == bytes.size();
}

}  // namespace

EvaluationPool::EvaluationPool(const Evaluator& evaluate, int jobs)
    : pool_([evaluate](const std::string& request) { return evaluation_bytes(evaluate(request_of(request))); },
            jobs) {}

void EvaluationPool::submit(RunTag tag, const TuneRequest& request) {
  tags_.push_back(tag);
  gains_.push_back(request.gain);
  pool_.submit(tags_.size() - 1, request_bytes(request));
}

std::pair<RunTag, Evaluation> EvaluationPool::next_result() {
  WorkerPool::Result result;
  while (!pool_.next_result(&result)) {
  }
  if (result.status == WorkerPool::Result::Status::kFailed) throw TuneRunError(result.text);
  Evaluation e;
  if (result.status != WorkerPool::Result::Status::kDone || !evaluation_of(result.text, gains_[result.tag], &e)) {
    throw TuneError("a tuning worker process ended unexpectedly");
  }
  return {tags_[result.tag], std::move(e)};
}

}  // namespace corvel::sim
