#pragma once
// The frame that every DirectIO command of the table runs in, so that a handler only says what
// is its own: its method id, the models it exists on and whether that test comes before the
// common refusals, its parameter text, its no-device answer and its machine work.
//
// The frame: the call record with the method id and parameter text, the START line, the model
// test and the common refusals in the command's order (a model the command does not exist on
// ends the call with 106 and sends nothing), the no-device answer, then the machine work under a
// DeviceCall (line, busy flag, properties copied into the record), and the END line.
//
// The caller's thread, one call at a time.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "machine-link/commands/common.h"
#include "machine-link/records/method_record.h"
#include "service-object/core/device_call.h"
#include "service-object/core/service_core.h"
#include "service-object/direct-io/direct_io_handler.h"

// One model set: bit n for model n.
using ModelSet = uint8_t;
inline constexpr ModelSet kAllModels = 0x7F;
constexpr ModelSet ModelsOf(std::initializer_list<int> models) {
  ModelSet set = 0;
  for (int model : models) set = static_cast<ModelSet>(set | (1u << model));
  return set;
}
// The model of the machine the service drives, tested against a set.
bool ModelIn(ModelSet models);

// What a command's machine work has at hand: the service, the call's arguments, the call with
// its line and record.
struct DirectIOCall {
  DirectIOService& service;
  ServiceCore& core;
  const DirectIORequest& request;
  DeviceCall& device;

  CMethodRecord& Record() { return device.Record(); }
  // Replaces pString (when the caller passed one).
  void SetText(const std::string& text) const;
};

class DirectIOCommand : public DirectIOHandler {
 public:
  enum class ModelTest {
    kAfterChecks,   // the common refusals first
    kBeforeChecks,  // a model the command does not exist on gives 106 even on a closed object
  };
  struct Frame {
    int32_t method_id = 0;
    ModelSet models = kAllModels;
    ModelTest model_test = ModelTest::kAfterChecks;
    // The command runs on the link even in no-device mode (and fails there).
    bool runs_without_device = false;
  };

  int32_t Run(DirectIOService& service, const DirectIORequest& request) final;

 protected:
  explicit DirectIOCommand(Frame frame) : frame_(frame) {}

  // The parameter text of the START line.
  virtual std::string ParameterText(const DirectIORequest& /*request*/) const { return {}; }
  // Runs after the model test and before the common refusals; false ends the call with 106.
  virtual bool PrepareBeforeChecks(DirectIOService& /*service*/,
                                   const DirectIORequest& /*request*/) {
    return true;
  }
  // The answer in no-device mode, which then ends with 0; by default pString stays as it came.
  virtual void AnswerWithoutMachine(ServiceCore& /*core*/, const DirectIORequest& /*request*/) {}
  // The machine work. True: the call ends with 0. False: the record holds the call's result
  // (a failure, or the end of a movement that a completion thread reported into it).
  virtual bool Execute(DirectIOCall& call) = 0;

 private:
  int32_t EndWith(DirectIOService& service, CMethodRecord& record, int32_t code);

  Frame frame_;
};

// The reads that are tried again when they fail: runs `run` up to `tries` times, until it
// succeeds. After the last failure, when `command` stored a reply of more than one character,
// the parameter text becomes `failure_text` of that reply's nibble text.
bool ReadWithRetries(DirectIOCall& call, const CCommon& command, const std::function<bool()>& run,
                     const std::function<std::string(const std::string&)>& failure_text,
                     int tries = 4);

// The stored reply of a command holds more than one character.
bool HasStoredReply(const CCommon& command);

// A text of `digits` zeros: the answer of a read in no-device mode.
std::string ZeroText(int digits);
