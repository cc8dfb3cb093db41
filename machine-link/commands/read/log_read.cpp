/*
 * Builds the request of one of three log reads, judges the bytes the machine answers with, and
 * takes a block reply apart. The setters choose the kind and its arguments, Prepare checks them
 * and writes the request, and after the exchange ParseBlock copies the reply into data_, where
 * GetByte reads it. Read block 0 first: later blocks leave the count it stored unchanged.
 */
#include "machine-link/commands/read/log_read.h"

#include <algorithm>

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr size_t kFirstBlockHeader = 10;
constexpr size_t kBlockHeader = 6;

}  // namespace

const LogReadEntry* FindLogReadEntry(int32_t mask) {
  for (const LogReadEntry& entry : LogReadTable) {
    if (entry.mask == mask) return &entry;
  }
  return nullptr;
}

void CLogRead::Init() {
  if (kind_ == 0) {
    InitRequest(*this, '}', 2, 1500);
  } else if (kind_ == 1) {
    InitRequest(*this, '}', 10, 1500);
  } else {
    InitRequest(*this, '=', 6, 1500);
  }
}

bool CLogRead::CheckArguments() {
  if (kind_ == 0) return true;
  if (kind_ == 1) return parameter_ >= 0;
  if (kind_ != 2) return false;
  const LogReadEntry* entry = FindLogReadEntry(log_mask_);
  if (entry == nullptr || (entry->unit == 2 && MachineProfile::Current().CoinOnly710())) return false;
  log_number_ = entry->number;
  return true;
}

bool CLogRead::Prepare() {
  Init();
  if (!CheckArguments()) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  if (kind_ == 2) {
    PutDigits(*this, 0, static_cast<uint32_t>(log_number_), 2);
    PutNibbles(*this, 2, block_number_, 4);
    return true;
  }
  PutDigits(*this, 0, static_cast<uint32_t>(kind_), 2);
  if (kind_ == 1) PutNibbles(*this, 2, static_cast<uint32_t>(parameter_), 8);
  return true;
}

bool CLogRead::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc2, kDc3, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CLogRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

void CLogRead::ParseBlock() {
  if (kind_ != 2) return;
  const std::string_view data = ReplyData(*this);
  const size_t header = block_number_ == 0 ? kFirstBlockHeader : kBlockHeader;
  if (block_number_ == 0) {
    block_count_ = 0;
    if (data.size() >= kFirstBlockHeader) {
      for (size_t k = kBlockHeader; k < kFirstBlockHeader; ++k) {
        // Each character adds its low nibble, so "003:" gives 0, 0, 3 and 0xA, a count of 0x3A
        // (58).
        block_count_ = (block_count_ << 4) | (data[k] & 0x0F);
      }
    }
  }
  // Clearing first keeps characters of an earlier, longer block from remaining behind a short one.
  data_.fill(0);
  // A block longer than the data area keeps only what fits, but its length is the reply's, so
  // that a caller can tell a block it cannot take whole.
  const std::string_view block = data.size() > header ? data.substr(header) : std::string_view{};
  const size_t kept = std::min(block.size(), kDataAreaSize);
  std::copy_n(block.begin(), kept, data_.begin());
  data_length_ = static_cast<int32_t>(block.size());
}

int32_t CLogRead::GetByte(int32_t position) const {
  // A byte needs two characters, hence the length less one; 127 is a separate limit because
  // data_length_ can exceed the 128 characters kept.
  if (position < 0 || position >= data_length_ - 1 || position >= 127) return -1;
  const size_t p = static_cast<size_t>(position);
  // For "1?" the shift and the cast leave 0x10, and the low nibble of '?' adds 0x0F, giving 0x1F.
  return static_cast<uint8_t>((data_[p] << 4) | (data_[p + 1] & 0x0F));
}

std::string CLogRead::GetFileName() const {
  const LogReadEntry* entry = FindLogReadEntry(log_mask_);
  return entry == nullptr ? std::string() : std::string(entry->file_name);
}
