/*
 * Turns a hexadecimal request text into bytes, sends them as one command and gives the answer back
 * as text. Decoding and the time-out check come first, so a malformed text or a time-out of zero
 * or less ends in 106 with nothing sent. A data reply is then received and printed byte by byte,
 * while another answer becomes one byte.
 */
#include "service-object/direct-io/line/raw_string.h"

#include <cstring>

#include "machine-link/link/line_link.h"
#include "machine-link/link/serial.h"
#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

namespace {

// The request buffer holds DC1, the letter, the two length characters and the data.
constexpr size_t kMaxDataLength = kRequestBufferSize - 4;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Refuse(DirectIOCall& call) {
  call.Record().SetResult(106, 0, 0);
  return false;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeRawRequest(const std::string& text) {
  const size_t c = text.size();
  // Six characters is the shortest text that passes, which also keeps positions 3 and 5 in range.
  if (c % 2 != 0 || c <= 5) return std::nullopt;
  const int high = HexDigit(text[3]);
  const int low = HexDigit(text[5]);
  if (high < 0 || low < 0) return std::nullopt;
  // For "443130" the digits are 1 and 0, so the length is 16 and the text needs 2 * (16 + 3) = 38
  // characters. Pairs beyond that are ignored.
  const size_t length = static_cast<size_t>(16 * high + low);
  if (length > kMaxDataLength || c < 2 * (length + 3)) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < length + 3; ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(16 * hi + lo));
  }
  return bytes;
}

DirectIOString::DirectIOString() : DirectIOCommand({.method_id = kMethodDiString}) {}

std::string DirectIOString::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%d,%s", request.Data(),
                          request.text != nullptr ? request.text->c_str() : "");
}

bool DirectIOString::Execute(DirectIOCall& call) {
  const std::optional<std::vector<uint8_t>> bytes =
      DecodeRawRequest(call.request.text != nullptr ? *call.request.text : "");
  const int32_t time_out = call.request.Data();
  if (!bytes || time_out <= 0) return Refuse(call);
  // A plain command: any reply length, the default mask, and no settings copy, so that the
  // request goes out as given (never as the short dispense frame).
  CCommon command;
  // Index 0 is left for DC1; the longest decoded request, kRequestBufferSize - 1 bytes, just fills
  // the rest.
  std::memcpy(command.request + 1, bytes->data(), bytes->size());
  command.data_length = static_cast<uint32_t>(bytes->size() - 3);
  command.time_out = static_cast<uint32_t>(time_out);
  LineLink& link = call.core.link;
  command.reply_kind = -1;
  const int32_t kind = link.Transact(command);
  // Still the -1 set before sending, so no answer was recorded: 107 for a time-out, 114 with 205
  // for other line errors.
  if (command.reply_kind == -1) {
    const bool timed_out = link.Link().ErrorWord() == kSerialErrorTimeout;
    call.Record().SetResult(timed_out ? 107 : 114, timed_out ? 0 : 205, 0);
    return false;
  }
  std::string text;
  if (kind == kDle) {
    if (!link.ReceiveResponse(command)) return Refuse(call);
    // The cast drops the upper nibble of the first character: 0x31 and 0x30 give 0x310, cut to
    // 0x10, 16 bytes.
    const size_t length = static_cast<uint8_t>((command.reply[0] << 4) | (command.reply[1] & 0x0F));
    for (size_t i = 0; i < length && 2 + i < kReplyBufferSize; ++i) {
      text += platform::Format("%02x", command.reply[2 + i]);
    }
  } else {
    text = platform::Format("%02X", static_cast<unsigned>(kind) & 0xFF);
  }
  call.SetText(text);
  return true;
}
