// Whatever the machine's units may answer the tool: a whole firmware update (version check,
// download request, bill-unit mode frame, boot-loader commands and blocks), a switch image
// read, a switch list write or a version read, on the test clock, the line delivering the
// input's replies. Nothing may be read or written past a buffer, and every run must end.
//
// Input: the first byte chooses the run and the target; then replies, each a length byte and
// that many bytes, the next one given to the tool each time it writes something; after them
// the line stays silent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/unit/unit_commands.h"
#include "download-tool/update/firmware_update.h"
#include "platform/clock/clock.h"
#include "platform/serial/serial.h"

namespace {

// The units' side as the input scripts it; it outlives each open of the port.
struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  std::deque<uint8_t> line;
};

class ScriptedLine final : public platform::SerialDevice {
 public:
  ScriptedLine(Script& script, platform::ManualClock& clock) : script_(script), clock_(clock) {}
  bool Write(const uint8_t*, size_t, int*) override {
    if (script_.at < script_.size) {
      const size_t n = script_.data[script_.at++];
      for (size_t i = 0; i < n && script_.at < script_.size; ++i) script_.line.push_back(script_.data[script_.at++]);
    }
    return true;
  }
  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int*) override {
    if (script_.line.empty()) {
      clock_.Advance(timeout_ms);
      return ReadResult::kTimeout;
    }
    *byte = script_.line.front();
    script_.line.pop_front();
    return ReadResult::kByte;
  }
  int Available(int*) override { return static_cast<int>(script_.line.size()); }
  bool Configure(const platform::LineSettings& settings, int*) override {
    settings_ = settings;
    return true;
  }
  bool Purge(int*) override {
    script_.line.clear();
    return true;
  }
  bool TakeLineErrors(uint32_t* mask, int*) override {
    *mask = 0;
    return true;
  }
  platform::LineSettings Requested() const override { return settings_; }
  bool IsPseudoTerminal() const override { return false; }

 private:
  Script& script_;
  platform::ManualClock& clock_;
  platform::LineSettings settings_;
};

constexpr int kTargets[] = {0, 1, 2, 3, 5, 6};

void PrepareUpdate(int target, uint8_t options) {
  vosik::DownloadParameters& p = vosik::g_DownloadParams;
  p = vosik::DownloadParameters{};
  p.program_size = 0x400;
  p.address1 = 0x80;
  p.block1 = 0x1234;
  p.check_data = (options & 1) ? "QN710C" : "";
  p.terget_ver = (options & 2) ? "QN-710" : "";
  p.if_type = (options & 4) ? 2 : 0;
  p.snd_all_dldata = (options & 8) ? 1 : 0;
  p.sumck_skip = (options & 16) ? 1 : 0;
  vosik::g_ForceWrite = (options & 32) != 0;
  vosik::g_GuiMode = (options & 64) ? 1 : 0;
  vosik::g_Target = target;
  std::memcpy(vosik::g_TargetVersion, "0101", 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static platform::ManualClock clock;
  static const bool ready = [] {
    vosik::g_LogDir = "/proc/nonexistent";  // the tool's logs are dropped
    vosik::g_ImageBuf.assign(vosik::kImageBufferSize, 0xFF);
    for (uint32_t a = 0x80; a < 0x400; ++a) vosik::g_ImageBuf[a] = static_cast<uint8_t>(a * 13);
    vosik::SetToolClock(&clock);
    return true;
  }();
  (void)ready;
  Script script;
  script.data = data + 2;
  script.size = size - 2;
  vosik::g_CommPort.SetDeviceOpener([&script](const std::string&, int*) {
    return std::make_unique<ScriptedLine>(script, clock);
  });
  vosik::g_ErrorCode = 0;
  vosik::g_PortName = "COM1";
  vosik::g_BaudRate = 9600;
  vosik::g_pfnProgress = nullptr;
  vosik::ResetUnitCommands();
  vosik::ResetFirmwareUpdate();
  const int target = kTargets[(data[0] >> 2) % 6];
  switch (data[0] & 3) {
    case 0:
      PrepareUpdate(target, data[1]);
      vosik::DownloadFirmware(nullptr);
      if (vosik::g_Downloading != 0) std::abort();
      break;
    case 1: {
      uint8_t image[200];
      vosik::ReadUnitSsw(data[1] & 1, image, sizeof image);
      break;
    }
    case 2:
      vosik::g_Target = (data[1] & 1) ? vosik::kTargetBillMain : vosik::kTargetCoinMain;
      vosik::g_SswTable = {{1, data[1]}, {100, 0x5A}, {200, 0xA5}};
      vosik::WriteSswTable();
      break;
    default: {
      vosik::g_Target = target;
      vosik::g_CommPort.Open("COM1", 9600, vosik::kParityEven, 7, vosik::kOneStopBit, vosik::kLineOff, vosik::kLineOff);
      if (vosik::SendVersionRead()) {
        uint8_t chars[144], packed[72];
        vosik::CopyVersionReply(chars, sizeof chars);
        vosik::PackNibbles(packed, chars, 144);
        char version[5];
        vosik::PickUnitVersion(version, packed);
      }
      break;
    }
  }
  vosik::g_CommPort.Close();
  if (vosik::g_RxBuf.count < 0 || vosik::g_RxBuf.count > static_cast<int>(vosik::kFrameBufferSize)) std::abort();
  vosik::g_CommPort.SetDeviceOpener(nullptr);
  return 0;
}
