#pragma once
// The events that the service object raises on its control object: data events, DirectIO events
// and status-update events, and the event numbers that the cash changer uses. An event is made
// on the heap by whoever has something to report, handed to the event queue, and deleted by the
// queue once it has been delivered or dropped.
//
// Threads: an event is a plain value; it belongs to one thread at a time (its maker, then the
// queue under its lock, then the event window that delivers it).

#include <cstdint>
#include <string>

// Event kinds.
inline constexpr int32_t kDataEventKind = 1;
inline constexpr int32_t kDirectIOEventKind = 2;
inline constexpr int32_t kStatusUpdateEventKind = 5;

// DirectIO event numbers.
inline constexpr int32_t CHAN_DIEVT_CASSETTEWAIT = 1;
inline constexpr int32_t CHAN_DIEVT_CHARGING = 2;
inline constexpr int32_t CHAN_DIEVT_DEPOSITERROR = 3;
inline constexpr int32_t CHAN_DIEVT_DEPOSITRJ = 4;
inline constexpr int32_t CHAN_DIEVT_DEPOSITCASSETTEFULL = 5;
inline constexpr int32_t CHAN_DIEVT_DEPOSITSETERROR = 6;
inline constexpr int32_t CHAN_DIEVT_PULLOUT = 7;
inline constexpr int32_t CHAN_DIEVT_DEPOSITREADY = 8;

// Status-update event numbers.
inline constexpr int32_t CHAN_STATUS_EMPTY = 11;
inline constexpr int32_t CHAN_STATUS_NEAREMPTY = 12;
inline constexpr int32_t CHAN_STATUS_EMPTYOK = 13;
inline constexpr int32_t CHAN_STATUS_FULL = 21;
inline constexpr int32_t CHAN_STATUS_NEARFULL = 22;
inline constexpr int32_t CHAN_STATUS_FULLOK = 23;
inline constexpr int32_t CHAN_STATUS_JAM = 31;
inline constexpr int32_t CHAN_STATUS_JAMOK = 32;
inline constexpr int32_t CHAN_STATUS_ASYNC = 91;
inline constexpr int32_t OPOS_SUE_POWER_ONLINE = 2001;
inline constexpr int32_t OPOS_SUE_POWER_OFF = 2002;
inline constexpr int32_t OPOS_SUE_POWER_OFFLINE = 2003;
inline constexpr int32_t OPOS_SUE_POWER_OFF_OFFLINE = 2004;

// The base of the queued events: a kind and a value (the Status of a data or status-update
// event, the EventNumber of a DirectIO event).
class COPOSEvent {
 public:
  COPOSEvent(int32_t kind, int32_t value) : kind_(kind), value_(value) {}
  virtual ~COPOSEvent();
  COPOSEvent(const COPOSEvent&) = delete;
  COPOSEvent& operator=(const COPOSEvent&) = delete;

  int32_t Kind() const { return kind_; }
  int32_t Value() const { return value_; }
  bool IsDataEvent() const { return kind_ == kDataEventKind; }

 private:
  int32_t kind_;
  int32_t value_;
};

// SOData(Status): the Status is always 0.
class CDataEvent final : public COPOSEvent {
 public:
  CDataEvent() : COPOSEvent(kDataEventKind, 0) {}
};

// SODirectIO(EventNumber, Data, String).
class CDirectIOEvent final : public COPOSEvent {
 public:
  CDirectIOEvent(int32_t event_number, int32_t data, std::string text)
      : COPOSEvent(kDirectIOEventKind, event_number), data_(data), text_(std::move(text)) {}

  int32_t Data() const { return data_; }
  // CP932 text.
  const std::string& Text() const { return text_; }

 private:
  int32_t data_;
  std::string text_;
};

// SOStatusUpdate(Status).
class CStatusUpdateEvent final : public COPOSEvent {
 public:
  explicit CStatusUpdateEvent(int32_t status) : COPOSEvent(kStatusUpdateEventKind, status) {}
};
