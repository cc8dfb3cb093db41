#pragma once
// "CommLibrary": the log reader's own serial port. Its reads never wait, and every operation
// takes the object's recursive lock, so the reader's worker and the thread that stops it may
// call it at the same time.

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/serial/serial.h"

namespace vosik {

// The library's version record.
struct CommLibraryVersion {
  const char* version = "Ver1.0";
  const char* name = "CommLibrary";
  const char* build_date = __DATE__;
  const char* build_time = __TIME__;
};
const CommLibraryVersion& GetCommLibraryVersion();

class CComBaseIF {
 public:
  virtual ~CComBaseIF() = default;
  virtual bool Connect() = 0;
  virtual bool IsConnected() = 0;
  virtual void DisConnect() = 0;
  virtual int Send(const uint8_t* bytes, int count) = 0;
  virtual int Receive(uint8_t* buffer, int count) = 0;
  virtual int GetType() = 0;
  virtual void Hook(int first, int second) = 0;
  virtual void HookA() = 0;
  virtual void HookB() = 0;
  virtual bool IsBusy() = 0;
  virtual std::string GetFuncName() = 0;
};

class CComSerial final : public CComBaseIF {
 public:
  using DeviceOpener =
      std::function<std::unique_ptr<platform::SerialDevice>(const std::string& path, int* error)>;

  // 9600 bit/s, 7 data bits, even parity, one stop bit, not connected. The opener defaults to
  // the real serial devices.
  explicit CComSerial(DeviceOpener opener = nullptr);
  ~CComSerial() override;

  // A name by the tool's port-name rule (IsToolPortName): "COM" (any case) and at most three
  // digits, whose device is the name itself ("COM5") or, for longer names, "\\.\" + name; or a
  // device path, which is its own device. Other names: false, the device unchanged.
  bool SetComName(const std::string& name);
  // Stored; when connected, written as 2400, 4800, 19200, 38400 or 115200, any other rate as
  // 9600.
  bool SetBaudRate(int rate);
  bool SetParity(int code);
  bool SetByteSize(int bits);  // 7 or 8 only
  bool SetStopBits(int code);
  // The read time-up in ms; fails when not connected.
  bool SetTimeouts(int time_up_ms);
  // Name, rate, 7 data bits, even parity, one stop bit; stops at the first failure.
  bool SetConfig(const std::string& name, int rate);

  bool Connect() override;
  bool IsConnected() override;
  void DisConnect() override;
  // The number written, or -1 when not connected or the write failed.
  int Send(const uint8_t* bytes, int count) override;
  // Never waits: up to count of the bytes waiting; 0 when none are or a line error is pending
  // (the error is cleared, the bytes stay); -1 when not connected or the read failed.
  int Receive(uint8_t* buffer, int count) override;
  int GetType() override { return 1; }
  void Hook(int, int) override {}
  void HookA() override {}
  void HookB() override {}
  bool IsBusy() override;
  std::string GetFuncName() override;

  std::string DevicePath();
  // What the port was last set to (a pty cannot show its framing).
  platform::LineSettings Requested();

 private:
  class Guard;
  bool WriteSettings();
  platform::LineSettings Settings() const;

  std::recursive_mutex lock_;
  DeviceOpener opener_;
  std::unique_ptr<platform::SerialDevice> device_;
  bool connected_ = false;
  int time_up_ms_ = 15;
  int baud_rate_ = 9600;
  int byte_size_ = 7;
  int parity_ = 2;
  int stop_bits_ = 0;
  std::string device_path_;
  // Read without the lock, so that another thread can see who holds it.
  std::atomic<int> busy_{0};
  std::atomic<const char*> holder_{nullptr};
};

}  // namespace vosik
