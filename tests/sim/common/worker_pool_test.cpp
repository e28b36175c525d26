// Work spread over worker processes: every request answered once, by its
// tag, whichever worker had it; a failure's text and a worker's death are
// that request's result and the others go on; a wait can end on the clock;
// with one job the work is done here.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <stdexcept>
#include <string>

#include "common/worker_pool.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace corvel::sim {
namespace {

using Status = WorkerPool::Result::Status;

// "fail" throws, "die" kills its worker, "slow" takes a while; any other
// request comes back reversed.
std::string answer(const std::string& request) {
  if (request == "fail") throw std::runtime_error("the request failed as asked");
#if !defined(_WIN32)
  if (request == "die") raise(SIGKILL);
  if (request == "slow") usleep(300000);
#endif
  return std::string(request.rbegin(), request.rend());
}

std::map<size_t, WorkerPool::Result> all_results(WorkerPool& pool) {
  std::map<size_t, WorkerPool::Result> results;
  while (!pool.idle()) {
    WorkerPool::Result r;
    if (pool.next_result(&r)) {
      EXPECT_EQ(results.count(r.tag), 0u) << "tag " << r.tag << " answered twice";
      results[r.tag] = r;
    }
  }
  return results;
}

TEST(WorkerPool, EveryRequestIsAnsweredOnceByItsTagAndAFailureOrDeathIsThatRequestsAlone) {
  if (!WorkerPool::parallel_supported()) GTEST_SKIP() << "no worker processes in this build";
  WorkerPool pool(answer, 3);
  const std::string requests[] = {"abc", "fail", "x", "die", std::string(200000, 'q') + "z", "", "after"};
  for (size_t i = 0; i < std::size(requests); ++i) pool.submit(i, requests[i]);
  const std::map<size_t, WorkerPool::Result> results = all_results(pool);
  ASSERT_EQ(results.size(), std::size(requests));
  for (size_t i = 0; i < std::size(requests); ++i) {
    const WorkerPool::Result& r = results.at(i);
    EXPECT_NE(r.pid, 0) << i;
    if (requests[i] == "fail") {
      EXPECT_EQ(r.status, Status::kFailed);
      EXPECT_EQ(r.text, "the request failed as asked");
    } else if (requests[i] == "die") {
      EXPECT_EQ(r.status, Status::kWorkerEnded);
      EXPECT_EQ(r.text.rfind("the worker process running it was ended by signal 9", 0), 0u) << r.text;
    } else {
      EXPECT_EQ(r.status, Status::kDone) << i;
      EXPECT_EQ(r.text, std::string(requests[i].rbegin(), requests[i].rend())) << i;
    }
  }
  EXPECT_EQ(pool.jobs(), 3);
}

TEST(WorkerPool, AWaitEndsOnTheClockAndTheResultStillComes) {
  if (!WorkerPool::parallel_supported()) GTEST_SKIP() << "no worker processes in this build";
  WorkerPool pool(answer, 2);
  pool.submit(7, "slow");
  WorkerPool::Result r;
  EXPECT_FALSE(pool.next_result(&r, 10));
  EXPECT_FALSE(pool.idle());
  while (!pool.next_result(&r, 50)) {
  }
  EXPECT_EQ(r.tag, 7u);
  EXPECT_EQ(r.text, "wols");
  EXPECT_TRUE(pool.idle());
}

TEST(WorkerPool, OneJobIsDoneHereAndWhatItThrowsComesOutAsItIs) {
  WorkerPool pool(answer, 1);
  pool.submit(3, "ab");
  pool.submit(4, "fail");
  WorkerPool::Result r;
  ASSERT_TRUE(pool.next_result(&r));
  EXPECT_EQ(r.tag, 3u);
  EXPECT_EQ(r.text, "ba");
  EXPECT_EQ(r.pid, 0);
  EXPECT_THROW(pool.next_result(&r), std::runtime_error);
  EXPECT_TRUE(pool.idle());
}

}  // namespace
}  // namespace corvel::sim
