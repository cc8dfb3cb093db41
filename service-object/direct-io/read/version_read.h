#pragma once
// CHAN_DI_VERSIONREAD: the machine's version data as text in ten comma-separated groups of 8,
// 4, 4, 4, 4, 8, 4, 4, 4 and 4 characters. pData goes into the log only. One run.

#include <string>
#include <string_view>

#include "service-object/direct-io/direct_io_command.h"

// The version text of a reply (its two length characters, then the data characters): each pair
// of data characters makes one byte (high nibble, low nibble), taken as text up to the first
// zero byte, cut into the ten groups and joined with commas.
std::string VersionText(std::string_view reply);

class DirectIOVersionRead final : public DirectIOCommand {
 public:
  DirectIOVersionRead();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
