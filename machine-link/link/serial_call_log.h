#pragma once
// The serial call log: one line per platform call that the serial link makes, appended to a
// file that is rotated by size through ".bak" and numbered generations. It observes the link:
// Serial reports each call when it returns. A line that cannot be written is lost; the log
// never makes a call of the link fail. Called by whichever thread holds the link.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"

// One platform call of the link, as it returned.
struct SerialCall {
  const char* label = "";          // "CreateFile", "SetCommState", ..., "ReadFile", "WriteFile"
  platform::LocalTime started;     // when the operation began
  uint32_t elapsed_ms = 0;
  uint32_t result = 0;             // 0, or the platform's error code
  bool has_data = false;           // a data call (ReadFile, WriteFile): bytes instead of text
  std::string text;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
};

class SerialCallObserver {
 public:
  virtual ~SerialCallObserver() = default;
  virtual void OnSerialCall(const SerialCall& call) = 0;
};

class SerialCallLog final : public SerialCallObserver {
 public:
  // An empty path switches the log off. size_kb and history are 1 to 32767.
  void Configure(const std::string& path, int32_t size_kb, int32_t history);
  const std::string& Path() const { return path_; }

  void OnSerialCall(const SerialCall& call) override;
  // The line of a call, with its CR LF.
  static std::string FormatLine(const SerialCall& call, uint32_t thread_id);

 private:
  void Rotate();

  std::string path_;
  int32_t size_kb_ = 20;
  int32_t history_ = 1;
};

// The rotated names of a call log: the path without the extension of its file name (a dot in
// a folder name is not an extension).
std::string CallLogBaseName(const std::string& path);
