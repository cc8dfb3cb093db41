#pragma once
// The control object's side in the service object's tests: the three event methods, recording
// what the event window delivers on the opening thread.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/messages/messages.h"

class TestControlObject final : public platform::DispatchObject<TestControlObject> {
 public:
  static const platform::DispatchTable<TestControlObject>& DispatchMap() {
    static const auto table = platform::DispatchTable<TestControlObject>()
                                  .Method("SOData", &TestControlObject::SOData)
                                  .Method("SODirectIO", &TestControlObject::SODirectIO)
                                  .Method("SOStatusUpdate", &TestControlObject::SOStatusUpdate);
    return table;
  }
  void SOData(int32_t status) { events_.push_back({'D', status}); }
  void SODirectIO(int32_t number, int32_t*, std::string*) { events_.push_back({'I', number}); }
  void SOStatusUpdate(int32_t status) { events_.push_back({'S', status}); }

  // Events so far of a kind: 'D' data, 'I' DirectIO, 'S' status update.
  int Count(char kind) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const auto& e) { return e.first == kind; }));
  }
  // Pumps this thread's messages (real time, generously) until such an event came.
  bool WaitFor(char kind, int32_t number) {
    return platform::MessageQueue::Current().PumpUntil(
        [&] {
          return std::any_of(events_.begin(), events_.end(), [&](const auto& e) {
            return e.first == kind && e.second == number;
          });
        },
        20000);
  }
  bool WaitForAny(char kind) {
    return platform::MessageQueue::Current().PumpUntil([&] { return Count(kind) > 0; }, 20000);
  }

 private:
  std::vector<std::pair<char, int32_t>> events_;
};
