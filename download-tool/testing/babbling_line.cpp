#include "download-tool/testing/babbling_line.h"

namespace vosik::testing {

BabblingLine::BabblingLine(platform::ManualClock& clock, uint8_t byte, uint64_t babble_ms)
    : clock_(clock), byte_(byte), until_(clock.MonotonicMs() + babble_ms) {}

bool BabblingLine::Write(const uint8_t* /*data*/, size_t /*n*/, int* /*error*/) { return true; }

platform::ByteStream::ReadResult BabblingLine::ReadByte(uint8_t* byte, uint32_t timeout_ms, int* /*error*/) {
  if (!Babbling()) {
    clock_.Advance(timeout_ms);
    return ReadResult::kTimeout;
  }
  clock_.Advance(1);
  *byte = byte_;
  return ReadResult::kByte;
}

int BabblingLine::Available(int* /*error*/) { return Babbling() ? 1 : 0; }

bool BabblingLine::Configure(const platform::LineSettings& settings, int* /*error*/) {
  settings_ = settings;
  return true;
}

bool BabblingLine::Purge(int* /*error*/) { return true; }

bool BabblingLine::TakeLineErrors(uint32_t* mask, int* /*error*/) {
  *mask = 0;
  return true;
}

}  // namespace vosik::testing
