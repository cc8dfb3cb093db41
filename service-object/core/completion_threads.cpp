#include "service-object/core/completion_threads.h"

#include <memory>
#include <system_error>
#include <utility>

namespace {

// What the starting thread and the new thread share until the hand-over is done.
struct HandOver {
  explicit HandOver(CompletionJob j) : job(std::move(j)) {}
  CompletionJob job;
  platform::Event handed;
};

void RunHandedJob(HandOver& hand_over, const CompletionThreads::Body& body) {
  platform::SetCurrentThreadName("completion");
  // The line is this thread's only once the starting thread has handed it over.
  hand_over.handed.Wait();
  LineSession line = std::move(hand_over.job.line);
  body(hand_over.job);
}

}  // namespace

bool CompletionThreads::Start(CompletionJob job, Body body) {
  auto hand_over = std::make_shared<HandOver>(std::move(job));
  std::thread thread;
  try {
    thread = std::thread([hand_over, body = std::move(body)] { RunHandedJob(*hand_over, body); });
  } catch (const std::system_error&) {
    return false;
  }
  hand_over->job.line.HandTo(thread.get_id());
  hand_over->handed.Set();
  std::scoped_lock lock(mu_);
  threads_.push_back(std::move(thread));
  return true;
}

void CompletionThreads::Join() {
  std::vector<std::thread> threads;
  {
    std::scoped_lock lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

size_t CompletionThreads::Count() const {
  std::scoped_lock lock(mu_);
  return threads_.size();
}
