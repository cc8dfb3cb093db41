/*
 * Checks which queue entry may go next and how entries keep their ids. The first test feeds
 * hand-built entry lists to FindDeliverable and compares the index returned; the second drives a
 * CEventQueue through appends, the removal of data events and takes by id. Neither uses a window
 * or a thread.
 */
#include "service-object/events/event_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One letter per entry: d data, i DirectIO, s status update, x an unknown kind.
std::deque<QueuedEvent> MakeEntries(const std::string& kinds) {
  std::deque<QueuedEvent> entries;
  uint64_t id = 1;
  for (char c : kinds) {
    std::unique_ptr<COPOSEvent> event;
    if (c == 'd') event = std::make_unique<CDataEvent>();
    if (c == 'i') event = std::make_unique<CDirectIOEvent>(CHAN_DIEVT_PULLOUT, 0, "");
    if (c == 's') event = std::make_unique<CStatusUpdateEvent>(CHAN_STATUS_JAM);
    // Kind 3 matches none of the three event kinds (1, 2 and 5).
    if (c == 'x') event = std::make_unique<COPOSEvent>(3, 0);
    entries.push_back(QueuedEvent{id++, std::move(event)});
  }
  return entries;
}

TEST(FindDeliverable, FollowsDataEventEnabledAndTheHoldOption) {
  struct Case {
    const char* name;
    std::string kinds;
    bool data_event_enabled;
    bool holds_only_data;
    std::optional<size_t> want;
  };
  // In "dds" with data events off and the option on, indexes 0 and 1 are passed over and 2 is
  // returned; without the option the first d would end the search with nothing.
  const Case cases[] = {
      {"empty queue", "", true, false, std::nullopt},
      {"data event while enabled", "ds", true, false, 0},
      {"held data event blocks all behind it", "ds", false, false, std::nullopt},
      {"held data event lets others pass with the option", "dds", false, true, 2},
      {"only data events with the option", "dd", false, true, std::nullopt},
      {"events before a held data event go", "sd", false, false, 0},
      {"DirectIO at the head", "id", false, false, 0},
      {"unknown kinds are passed over", "xxs", false, false, 2},
      {"unknown kind then data while enabled", "xd", true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::deque<QueuedEvent> entries = MakeEntries(c.kinds);
    EXPECT_EQ(FindDeliverable(entries, DeliveryRules{c.data_event_enabled, c.holds_only_data}),
              c.want);
  }
}

TEST(EventQueue, NamesEntriesByIdsThatSurviveRemovals) {
  CEventQueue queue;
  queue.Append(std::make_unique<CDataEvent>());
  const uint64_t status = queue.Append(std::make_unique<CStatusUpdateEvent>(CHAN_STATUS_FULL));
  const uint64_t data = queue.Append(std::make_unique<CDataEvent>());
  ASSERT_NE(status, data);

  EXPECT_EQ(queue.RemoveDataEvents(), 2u);
  EXPECT_EQ(queue.Find(data), nullptr);
  EXPECT_EQ(queue.Take(data), nullptr);

  // Only the status event is left now; this append makes two entries, and taking the status event
  // leaves one.
  const uint64_t later = queue.Append(std::make_unique<CDataEvent>());
  EXPECT_NE(later, data) << "ids are never reused";
  const std::unique_ptr<COPOSEvent> taken = queue.Take(status);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Value(), CHAN_STATUS_FULL);
  EXPECT_EQ(queue.Size(), 1u);
}

}  // namespace
