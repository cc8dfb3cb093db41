#pragma once
// The completion threads of one service: each follows one job (a movement the machine has
// accepted) to its end, named "completion". Start moves the job to a new thread, with the line
// session it may carry: the line is handed to the thread before the thread's body begins, and
// the thread ends the session once the body has returned. Join waits for every thread started so
// far; the service joins them before anything they use goes away.
//
// Start and Join from the caller's thread (the one that opened the service); Count from any.

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "service-object/core/completion_job.h"

class CompletionThreads {
 public:
  using Body = std::function<void(CompletionJob& job)>;

  CompletionThreads() = default;
  ~CompletionThreads() { Join(); }
  CompletionThreads(const CompletionThreads&) = delete;
  CompletionThreads& operator=(const CompletionThreads&) = delete;

  // False when no thread could be created: the job is dropped on the calling thread (a line
  // session it carried ends there) and the body never runs.
  bool Start(CompletionJob job, Body body);
  void Join();
  size_t Count() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::thread> threads_;  // guarded by mu_
};
