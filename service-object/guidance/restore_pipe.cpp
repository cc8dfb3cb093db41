/*
 * Runs either end of the two-pipe link, the role deciding which pipe is served, which is written
 * to and what size is expected. Write and every waiting step of Read go through Connect first, so
 * a peer that starts late is picked up without a separate call. Init changes only the role and the
 * two payloads and leaves open pipes as they are.
 */
#include "service-object/guidance/restore_pipe.h"

#include <array>

namespace {

constexpr int32_t kStepMs = 10;

}  // namespace

std::string_view CRestorePipe::ServedName() const {
  return role_ == kServiceRole ? kOwnPipeName : kHelperPipeName;
}

std::string_view CRestorePipe::PeerName() const {
  return role_ == kServiceRole ? kHelperPipeName : kOwnPipeName;
}

size_t CRestorePipe::IncomingSize() const {
  return role_ == kServiceRole ? kRestoreReplySize : kRestoreMessageSize;
}

void CRestorePipe::Init(uint8_t role) {
  role_ = role;
  message = RestoreMessage{};
  reply = 0;
}

int32_t CRestorePipe::Open() {
  int error = 0;
  served_ = platform::ServeMessagePipe(ServedName(), &error);
  if (served_ == nullptr) return 0;
  if (peer_ == nullptr) peer_ = platform::ConnectMessagePipe(PeerName(), &error);
  return 1;
}

int32_t CRestorePipe::Connect() {
  if (served_ == nullptr) {
    // The old peer goes as well, so that Open connects both directions afresh.
    peer_.reset();
    return Open();
  }
  int error = 0;
  if (peer_ == nullptr) peer_ = platform::ConnectMessagePipe(PeerName(), &error);
  return 1;
}

int32_t CRestorePipe::Write() {
  Connect();
  if (peer_ == nullptr) return 0;
  int error = 0;
  if (role_ == kServiceRole) {
    const auto bytes = EncodeRestoreMessage(message);
    return peer_->Send(bytes.data(), bytes.size(), &error) ? 1 : 0;
  }
  const auto bytes = EncodeRestoreReply(reply);
  return peer_->Send(bytes.data(), bytes.size(), &error) ? 1 : 0;
}

int32_t CRestorePipe::Read(int32_t ms, const std::atomic<int32_t>* stop) {
  std::array<uint8_t, kRestoreMessageSize> buffer{};
  const size_t size = IncomingSize();
  // Time is counted in steps, not read from the clock: 25 ms gives three looks (25, 15, 5), and 0
  // or less returns 0 without one.
  for (; ms > 0; ms -= kStepMs) {
    if (stop != nullptr && stop->load() != 0) return 0;
    Connect();
    int error = 0;
    const platform::MessageResult got =
        served_ != nullptr ? served_->Receive(buffer.data(), size, 0, &error)
                           : platform::MessageResult::kNone;
    if (got == platform::MessageResult::kMessage) {
      if (role_ == kServiceRole) {
        reply = DecodeRestoreReply({buffer[0], buffer[1], buffer[2], buffer[3]});
      } else {
        message = DecodeRestoreMessage(buffer);
      }
      return static_cast<int32_t>(size);
    }
    if (got == platform::MessageResult::kClosed) {
      CloseAll();
      Open();
    }
    // A step that remade the pipes is also charged, so a peer that keeps closing cannot stretch
    // the wait.
    clock_.Sleep(kStepMs);
  }
  return 0;
}

void CRestorePipe::Close() {
  served_.reset();
  peer_.reset();
}

void CRestorePipe::CloseAll() {
  peer_.reset();
  served_.reset();
}
