#pragma once
// CRestorePipe: the pair of message pipes between the service object and the error-restore
// helper. Each side serves one pipe and writes into the other's: the service object (role 0)
// serves "Ostrel", where the helper's 4-byte replies arrive, and writes its 28-byte messages
// into the helper's "Sarnox"; the helper (role 1) does the opposite. A served pipe takes one
// client, of the same user only, and a message of any other size is refused whole.
//
// One thread at a time. Read waits in steps of 10 ms on the given clock and looks at the stop
// flag at each step, so that a closing service is not held up by a silent helper.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/pipe/pipe.h"
#include "service-object/guidance/restore_message.h"

class CRestorePipe {
 public:
  static constexpr std::string_view kHelperPipeName = "\\\\.\\pipe\\Sarnox";
  static constexpr std::string_view kOwnPipeName = "\\\\.\\pipe\\Ostrel";
  static constexpr uint8_t kServiceRole = 0;
  static constexpr uint8_t kHelperRole = 1;

  explicit CRestorePipe(platform::Clock& clock) : clock_(clock) {}

  // Sets the role and clears the message and the reply.
  void Init(uint8_t role);
  // Creates the served pipe, then opens the peer if it is not open (a failure leaves it
  // closed). 1 when the served pipe exists.
  int32_t Open();
  // Opens the peer if it is not open; creates both when the served pipe is missing. 1 when the
  // served pipe exists.
  int32_t Connect();
  // Sends the message (role 0) or the reply (role 1) to the peer; nonzero on success.
  int32_t Write();
  // Waits up to ms for the reply (role 0) or the message (role 1) on the served pipe: the bytes
  // read (4 or 28), or 0 when nothing came in time or *stop was set. A peer that went away is
  // dropped and both pipes made afresh.
  int32_t Read(int32_t ms, const std::atomic<int32_t>* stop = nullptr);
  // Closes the served pipe then the peer; CloseAll the peer then the served pipe.
  void Close();
  void CloseAll();

  bool HasPeer() const { return peer_ != nullptr; }

  RestoreMessage message;
  int32_t reply = 0;

 private:
  std::string_view ServedName() const;
  std::string_view PeerName() const;
  size_t IncomingSize() const;

  platform::Clock& clock_;
  uint8_t role_ = kServiceRole;
  std::unique_ptr<platform::MessagePipeServer> served_;
  std::unique_ptr<platform::MessagePipe> peer_;
};
