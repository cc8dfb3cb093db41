/*
 * Turns the machine's version reply into ten comma-joined text groups and hands them to the caller
 * and the log. Execute runs the command once, bounds the reply at its first zero character or the
 * buffer's end, and passes it to VersionText.
 */
#include "service-object/direct-io/read/version_read.h"

#include <cstring>

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

std::string VersionText(std::string_view reply) {
  // Nine commas are ten empty groups, so a caller that splits the text still finds every field.
  if (reply.size() < 2) return std::string(9, ',');
  // The cast drops the high nibble of the first character: 0x31 0x34 gives 0x314, then 0x14, so 20
  // data characters.
  const size_t length = static_cast<uint8_t>((reply[0] << 4) | (reply[1] & 0x0F));
  const std::string_view data = reply.substr(2, std::min(length, reply.size() - 2));
  std::string bytes;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto byte = static_cast<char>(static_cast<uint8_t>(data[i] << 4) | (data[i + 1] & 0x0F));
    if (byte == 0) break;
    bytes += byte;
  }
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 4, 8, 4, 4, 4, 4};
  std::string text;
  size_t at = 0;
  for (size_t g = 0; g < std::size(kGroups); ++g) {
    if (g > 0) text += ',';
    if (at < bytes.size()) text += bytes.substr(at, kGroups[g]);
    // Advances past the end too, so missing groups stay empty.
    at += kGroups[g];
  }
  return text;
}

DirectIOVersionRead::DirectIOVersionRead() : DirectIOCommand({.method_id = kMethodDiVersionRead}) {}

std::string DirectIOVersionRead::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%04X", static_cast<unsigned>(request.Data()));
}

void DirectIOVersionRead::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(64);
}

bool DirectIOVersionRead::Execute(DirectIOCall& call) {
  CVersionRead read;
  read.SetSSWInfo(call.core.machine.settings);
  if (!call.core.exec.ExecVersionRead(read, call.Record())) return false;
  const char* reply = reinterpret_cast<const char*>(read.reply);
  const std::string text = VersionText(std::string_view(reply, ::strnlen(reply, sizeof(read.reply))));
  call.SetText(text);
  call.Record().SetParameterText(
      platform::Format("%04x,%s", static_cast<unsigned>(call.request.Data()), text.c_str()));
  return true;
}
